// The bar loop of an indicator's Execute: the one place that moves the
// current bar forward.
//
// RunBarLoop builds one CSystemFuncs over `base` for the whole call, takes the
// bar count of data set 0 of data source 0 once (bars the host adds during
// the call are not seen), and from the host's curBar to the last bar writes
// the bar into curBar, calls `computeBar(funcs)` and then BarCheckout. The
// walk is driven by its own index: a callee that moves curBar (a shifted call
// moves it and puts it back) changes neither which bar comes next nor how
// many. After the call curBar holds the last bar computed (N - 1); when no
// bar is computed (curBar at or past N) it is not written.
//
// A null record, or a curBar below 0, is left exactly as it is. Nothing is
// caught: an exception during bar k leaves with bars before k computed and
// checked out and bar k not checked out. Threads: the caller's; the record
// must not be used elsewhere meanwhile.
#pragma once

#include "host/SysFuncs.h"

#include <cstdint>
#include <limits>

namespace formula {

template <typename ComputeBar> void RunBarLoop(CKXBaseData* base, const ComputeBar& computeBar)
{
    if (base == nullptr) {
        return;
    }
    CSystemFuncs funcs(base);
    // The count as the signed 32-bit number the walk compares with; a data
    // set larger than that is walked as far as a bar index reaches.
    const std::size_t bars = PrimaryBarCount(*base);
    constexpr auto widest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    const auto count = static_cast<std::int32_t>(bars < widest ? bars : widest);
    std::int32_t i = base->curBar;
    if (i < 0) {
        return; // a bar before the first: the series code would write before a column
    }
    for (; i < count; ++i) {
        base->curBar = i;
        computeBar(static_cast<CSysFuncBase*>(&funcs));
        funcs.BarCheckout();
    }
}

} // namespace formula
