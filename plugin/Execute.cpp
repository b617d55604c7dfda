#include "plugin/Execute.h"

#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The bar count as the signed 32-bit number the walk compares with; a data
// set larger than that is walked as far as a bar index reaches.
std::int32_t BarCount(const CKXBaseData& base)
{
    const std::size_t count = PrimaryBarCount(base);
    constexpr auto widest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(count < widest ? count : widest);
}

} // namespace

extern "C" OBV_EXPORT void Execute(CKXBaseData* base)
{
    // A record that breaks the contract is left as it is: nothing is read
    // through the host and nothing is written. A record without data set 0 of
    // data source 0 counts no bars.
    if (base == nullptr) {
        return;
    }
    CSystemFuncs funcs(base);
    const std::int32_t count = BarCount(*base);
    std::int32_t i = base->curBar;
    if (i < 0) {
        return; // a bar before the first: the series code would write before a column
    }
    // Driven by i alone: callees may move curBar, which is never read back.
    for (; i < count; ++i) {
        base->curBar = i;
        obv::ComputeBar(&funcs, std::string());
        funcs.BarCheckout();
    }
}
