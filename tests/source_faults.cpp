// Relative-strength plug-ins, one per FAULT value, each near-correct with one
// fault that an author of an indicator over two data sources is likely to
// make, for chart-host check to catch; and one correct plug-in that reads
// data source 2 only where data source 1 is absent. Built only for the tests.
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "runtime/BarLoop.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#define FAULT_READS_NEXT_SOURCE_BAR 1
#define FAULT_COUNTS_FILLS_IN_A_LOCAL 2
#define FAULT_BASES_ON_FIRST_IN_CALL 3
#define FAULT_CACHES_BY_CLOSE 4
#define CORRECT_FALLS_BACK_TO_SOURCE_2 5

namespace {

using namespace formula;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The example's rule: data source 0's close over data source 1's.
[[maybe_unused]] double Strength(double stock, double index)
{
    return std::isnan(index) || Equal(index, 0.0) ? kNone : stock / index;
}

#if FAULT == FAULT_READS_NEXT_SOURCE_BAR
// Reads the index one bar ahead (barsAgo -1, a sign slipped) wherever the
// chart has a later bar.
void ComputeBar(CSysFuncBase* funcs)
{
    const double stock = Close(funcs, 0, 0);
    const CKXBaseData* base = funcs->GetBaseData();
    const bool later = static_cast<std::size_t>(base->curBar) + 1 < PrimaryBarCount(*base);
    const double index = Close(funcs, 1, later ? -1 : 0);
    CSeriesVar rs(0.0, "/rs", funcs->GetBaseData(), true);
    rs = Strength(stock, index);
    PlotNumeric(funcs, 0, 0, "RS", rs[0], 0.0, -1, 0);
}
#elif FAULT == FAULT_CACHES_BY_CLOSE
// Remembers each bar's strength by the stock's close, in the module: a
// close seen before gives the strength computed then, whatever the index
// did since.
void ComputeBar(CSysFuncBase* funcs)
{
    static std::map<double, double> byClose;
    const double stock = Close(funcs, 0, 0);
    const auto known = byClose.find(stock);
    double strength = 0.0;
    if (known != byClose.end()) {
        strength = known->second;
    } else {
        const double index = Close(funcs, 1, 0);
        strength = Strength(stock, index);
        byClose.emplace(stock, strength);
    }
    CSeriesVar rs(0.0, "/rs", funcs->GetBaseData(), true);
    rs = strength;
    PlotNumeric(funcs, 0, 0, "RS", rs[0], 0.0, -1, 0);
}
#elif FAULT == CORRECT_FALLS_BACK_TO_SOURCE_2
// Against a second index where the first has no bar yet: data source 2 is
// read on no bar of a chart whose data source 1 is there from its start.
void ComputeBar(CSysFuncBase* funcs)
{
    const double first = Close(funcs, 1, 0);
    const double index = std::isnan(first) ? Close(funcs, 2, 0) : first;
    CSeriesVar rs(0.0, "/rs", funcs->GetBaseData(), true);
    rs = Strength(Close(funcs, 0, 0), index);
    PlotNumeric(funcs, 0, 0, "RS", rs[0], 0.0, -1, 0);
}
#endif

} // namespace

#if FAULT == FAULT_COUNTS_FILLS_IN_A_LOCAL
// Counts the bars since the index last traded (a filled bar has volume 0)
// in a local of the loop, which every call starts again at 0, and gives no
// strength once the index's close is more than two bars old.
OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    std::int32_t stale = 0;
    RunBarLoop(base, [&stale](CSysFuncBase* funcs) {
        const double stock = Close(funcs, 0, 0);
        const double index = Close(funcs, 1, 0);
        const double traded = Vol(funcs, 1, 0);
        stale = Equal(traded, 0.0) ? stale + 1 : 0;
        CSeriesVar rs(0.0, "/rs", funcs->GetBaseData(), true);
        rs = stale > 2 ? kNone : Strength(stock, index);
        PlotNumeric(funcs, 0, 0, "RS", rs[0], 0.0, -1, 0);
    });
}
#elif FAULT == FAULT_BASES_ON_FIRST_IN_CALL
// The index's performance since bar 0, kept in a series; where the index
// has no close at bar 0 (it starts later), the first close this call meets
// stands in, which a stream meets anew on every bar.
OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    double firstInCall = kNone;
    RunBarLoop(base, [&firstInCall](CSysFuncBase* funcs) {
        const double index = Close(funcs, 1, 0);
        const KXLong bar = CurrentBar(funcs, 0, 0);
        CSeriesVar start(kNone, "/start", funcs->GetBaseData(), true);
        if (Equal(bar, 0.0)) {
            start = index;
        }
        if (std::isnan(firstInCall) && !std::isnan(index)) {
            firstInCall = index;
        }
        const double from = std::isnan(start[0]) ? firstInCall : start[0];
        PlotNumeric(funcs, 0, 0, "Performance", index / from, 0.0, -1, 0);
    });
}
#else
OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    RunBarLoop(base, ComputeBar);
}
#endif
