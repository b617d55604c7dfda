// Chaikin money flow over 20 bars: where each bar closed within its range,
// weighted by its volume, summed over the last 20 bars and divided by their
// volume. A bar's multiplier is ((close - low) - (high - close)) / (high -
// low), from -1 (closed at the low) to +1 (closed at the high), and 0 for a
// bar whose high equals its low. The flow (multiplier times volume) is stored
// as "/cmf.flow", the volume as "/cmf.volume", and the money flow plotted as
// "CMF". It is NaN where it is not defined: on the first 19 bars (the window
// is not full yet), where the window's volume is 0, and for 20 bars after a
// bar whose high, low, close or volume is NaN.
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "runtime/BarLoop.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <limits>

namespace {

using namespace formula;

constexpr int kBars = 20;

void ComputeBar(CSysFuncBase* funcs)
{
    CKXBaseData* base = funcs->GetBaseData();
    // The bar's prices and volume through the host, never from the record's
    // bars: a host call is what check can audit, and what a host that keeps
    // its bars elsewhere answers.
    const double high = High(funcs, 0, 0);
    const double low = Low(funcs, 0, 0);
    const double close = Close(funcs, 0, 0);
    const double volume = Vol(funcs, 0, 0);
    // Equal is false for a NaN, which then carries into the flow.
    const double multiplier =
        Equal(high, low) ? 0.0 : ((close - low) - (high - close)) / (high - low);

    // Assigned on every bar, so each starts from 0 rather than carrying the
    // column's newest value.
    CSeriesVar flow(0.0, "/cmf.flow", base, false);
    flow = multiplier * volume;
    CSeriesVar volumes(0.0, "/cmf.volume", base, false);
    volumes = volume;

    // Newest bar first. On the first 19 bars the reads before bar 0 are
    // served from bar 0 and raise the lookback bookkeeping to 19, the reach
    // the host must keep; their sums are not plotted.
    double flowSum = 0.0;
    double volumeSum = 0.0;
    for (int back = 0; back < kBars; ++back) {
        flowSum += flow[back];
        volumeSum += volumes[back];
    }
    const bool full = CurrentBar(funcs, 0, 0) >= kBars - 1;
    const double moneyFlow = full && !Equal(volumeSum, 0.0)
                                 ? flowSum / volumeSum
                                 : std::numeric_limits<double>::quiet_NaN();
    PlotNumeric(funcs, 0, 0, "CMF", moneyFlow, 0.0, -1, 0);
}

} // namespace

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    RunBarLoop(base, ComputeBar);
}
