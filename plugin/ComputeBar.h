// The on-balance volume formula for one bar.
#pragma once

#include "host/SysFuncs.h"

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

} // namespace obv
