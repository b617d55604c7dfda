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

bool MeetsContract(const CKXBaseData* base)
{
    return base != nullptr && !base->dataSources.empty() &&
           !base->dataSources.front().dataSets.empty() && base->curBar >= 0;
}

} // namespace

extern "C" OBV_EXPORT void Execute(CKXBaseData* base)
{
    if (!MeetsContract(base)) {
        return;
    }
    CSystemFuncs funcs(base);
    const std::int32_t count = BarCount(*base);
    // Driven by i alone: callees may move curBar, which is never read back.
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
        obv::ComputeBar(&funcs, std::string());
        funcs.BarCheckout();
    }
}
