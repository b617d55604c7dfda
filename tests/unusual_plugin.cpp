// Correct plug-ins that do what the OBV module does not, for chart-host
// check to pass: VARIANT 1 reads far back (raising maxBarsBack) and keeps two
// series under prefixed names and two plots; VARIANT 2 plots nothing on some bars, under a name
// that is only plotted now and then.
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <string>

namespace {

using namespace formula;

#if VARIANT == 1
// Momentum over 20 bars, its first bars served from bar 0.
void Momentum(CSysFuncBase* funcs, CKXBaseData* base)
{
    CSeriesVar momentum(0.0, "/momentum", base, true);
    const double now = Close(funcs, 0, 0);
    const double then = Close(funcs, 0, 20);
    momentum = now - then;
    PlotNumeric(funcs, 0, 0, "Momentum", momentum[0], 0.0, -1, 0);
}
#else
// The highest close so far, plotted only on the bars that set it; the OBV
// total is left unplotted on every fifth bar.
void NewHighs(CSysFuncBase* funcs, CKXBaseData* base)
{
    CSeriesVar high(0.0, "/high", base, true);
    const double close = Close(funcs, 0, 0);
    const KXLong bar = CurrentBar(funcs, 0, 0);
    if (Equal(bar, 0.0) || Greater(close, high[1])) {
        high = close;
        PlotNumeric(funcs, 0, 0, "New high", close, 0.0, -1, 0);
    } else {
        high = high[1];
    }
}
#endif

} // namespace

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
#if VARIANT == 1
        obv::ComputeBar(&funcs, "/a");
        Momentum(&funcs, base);
#else
        if (i % 5 != 0) {
            obv::ComputeBar(&funcs, std::string());
        }
        NewHighs(&funcs, base);
#endif
        funcs.BarCheckout();
    }
}
