// On-balance volume with a signal line: the running total exactly as the OBV
// module stores ("/v1") and plots ("OBV") it, and its mean over the last ten
// bars, stored as "/signal" and plotted as "Signal".
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

namespace {

using namespace formula;

constexpr int kSignalBars = 10;

void ComputeBar(CSysFuncBase* funcs)
{
    CKXBaseData* base = funcs->GetBaseData();
    // One variable for the total all bar long: a second one of the same name
    // would store its starting value over it.
    CSeriesVar obv(0.0, "/v1", base, true);
    obv::AssignObv(funcs, obv);
    PlotNumeric(funcs, 0, 0, "OBV", obv[0], 0.0, -1, 0);

    // obv[0] + obv[1] + ... + obv[9], in that order. A read before bar 0 is
    // served from bar 0 and raises the lookback bookkeeping, so the first
    // bars average bar 0's total in, and maxBarsBack ends at 9.
    double sum = 0.0;
    for (int back = 0; back < kSignalBars; ++back) {
        const double total = obv[back];
        sum += total;
    }
    CSeriesVar signal(0.0, "/signal", base, true);
    signal = sum / kSignalBars;
    PlotNumeric(funcs, 0, 0, "Signal", signal[0], 0.0, -1, 0);
}

} // namespace

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    RunBarLoop(base, ComputeBar);
}
