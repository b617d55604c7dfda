// The lookback bookkeeping: how far before bar 0 formula reads have reached.
//
// A read whose position lies before bar 0 is served from bar 0 and reported
// here with its reach (bars before bar 0). Shifted host calls and series
// reads share this one rule.
#pragma once

#include "host/KXBaseData.h"

#include <cstdint>
#include <limits>

namespace formula {

// When `reach` exceeds base.maxBarsBack (signed comparison), raises
// maxBarsBack to it and sets barsBackExceeded to 1; otherwise changes
// nothing. Never lowers maxBarsBack, never clears the flag. A reach beyond
// the 32-bit range is recorded as the largest 32-bit value.
inline void RecordReach(CKXBaseData& base, std::int64_t reach)
{
    constexpr std::int64_t widest = std::numeric_limits<std::int32_t>::max();
    const auto recorded = static_cast<std::int32_t>(reach < widest ? reach : widest);
    if (base.maxBarsBack < recorded) {
        base.maxBarsBack = recorded;
        base.barsBackExceeded = 1;
    }
}

} // namespace formula
