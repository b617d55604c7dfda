/*
 * Raises a record's lookback to the largest reach reported, never lowering it, and flags each
 * rise.
 */
#include "runtime/Lookback.h"

#include <limits>

namespace formula {

void RecordReach(CKXBaseData& base, std::int64_t reach)
{
    constexpr std::int64_t widest = std::numeric_limits<std::int32_t>::max();
    // Clamped before narrowing, so 3000000000 records 2147483647 rather than wrapping negative.
    const auto recorded = static_cast<std::int32_t>(reach < widest ? reach : widest);
    // Strict: with 5 held, reach 5 leaves the flag untouched.
    if (base.maxBarsBack < recorded) {
        base.maxBarsBack = recorded;
        base.barsBackExceeded = 1;
    }
}

} // namespace formula
