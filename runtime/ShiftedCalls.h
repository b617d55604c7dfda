// Shifted host calls: a host method run at another data source and bar.
//
// Host methods act on the record's curBar and curData. A shifted call sets
// curData to `data` (and leaves it there), moves curBar `barsAgo` bars back
// for the length of the one host call, and puts curBar back afterwards, also
// when the host method throws. A position before bar 0 is served from bar 0
// and, once the host method has returned, recorded in the lookback
// bookkeeping (RecordReach): during the host call maxBarsBack and
// barsBackExceeded still hold their earlier values.
//
// `funcs` must be the run's CSystemFuncs (or an object derived from it). Any
// other object, or null, is not touched: the call returns 0 and changes
// nothing. A negative `barsAgo` moves the position after the current bar and
// is passed on as such; the host guards its own reads (the stand-in host
// throws std::out_of_range for a bar it does not hold).
//
// The result is the host method's, unchanged. Exceptions from the host
// method pass through. Threads: the caller's; the record must not be used
// elsewhere meanwhile.
#pragma once

#include "host/SysFuncs.h"

#include <cstdint>
#include <string>

namespace formula {

double Close(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo);
double Vol(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo);
KXLong CurrentBar(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo);
double PlotNumeric(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo,
                   const std::string& name, double value, double value2, KXLong arg1, KXLong arg2);

} // namespace formula
