// The on-balance volume formula for one bar.
#pragma once

#include "host/SysFuncs.h"
#include "runtime/SeriesVar.h"

#include <string>

namespace obv {

// Computes the on-balance volume of the current bar (curBar) into the series
// `prefix` + "/v1" and plots it as "OBV". On the bar whose CurrentBar is 0
// the total is 0; later bars add the volume when the close rose against the
// previous close, take it off when it fell, and keep the total otherwise,
// all by the tolerant comparisons.
//
// `funcs` is the run's CSystemFuncs. Tests nothing and catches nothing: a
// host or container exception passes out, and what the bar stored stays.
void ComputeBar(CSysFuncBase* funcs, const std::string& prefix);

// The rule alone, for formulas built on on-balance volume: assigns the
// current bar's total to `obv`, a series variable constructed at this bar
// (with carryLast), reading the host exactly as ComputeBar does. Plots
// nothing. A formula that needs the total later in the same bar keeps using
// this `obv`: constructing a second variable of the same name would store
// its starting value over the total.
void AssignObv(CSysFuncBase* funcs, formula::CSeriesVar& obv);

} // namespace obv
