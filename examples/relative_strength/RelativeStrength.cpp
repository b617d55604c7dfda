// Relative strength: the close of data source 0 divided by the close of data
// source 1 on the same bar, stored as "/rs" and plotted as "RS". A chart of a
// stock (data source 0) against its index (data source 1) shows whether the
// stock leads or lags the market. The value is NaN where data source 1 has no
// close (an absent bar, before that source's first bar) or its close is 0
// within the comparisons' tolerance.
#include "host/SysFuncs.h"
#include "runtime/BarLoop.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(_WIN32)
#define RELATIVE_STRENGTH_EXPORT __declspec(dllexport)
#else
#define RELATIVE_STRENGTH_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using namespace formula;

constexpr std::uint32_t kStock = 0;
constexpr std::uint32_t kIndex = 1;

void ComputeBar(CSysFuncBase* funcs)
{
    // Each host read its own statement: every shifted call sets curData.
    const double stock = Close(funcs, kStock, 0);
    const double index = Close(funcs, kIndex, 0);
    CSeriesVar rs(0.0, "/rs", funcs->GetBaseData(), true);
    rs = std::isnan(index) || Equal(index, 0.0) ? std::numeric_limits<double>::quiet_NaN()
                                                : stock / index;
    PlotNumeric(funcs, kStock, 0, "RS", rs[0], 0.0, -1, 0);
}

} // namespace

extern "C" RELATIVE_STRENGTH_EXPORT void Execute(CKXBaseData* base)
{
    RunBarLoop(base, ComputeBar);
}
