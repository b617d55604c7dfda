// Deliberately faulty plug-ins, one per FAULT value, each a near-correct
// on-balance volume module with one fault that a plug-in author is likely to
// make, for chart-host check to catch. Built only for the tests.
#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#define FAULT_READS_NEXT_BAR 1
#define FAULT_SKIPS_CHECKOUT 2
#define FAULT_STATIC_TOTAL 3
#define FAULT_MOVES_CURBAR_FORWARD 4
#define FAULT_READS_BARS_IN_MEMORY 5
#define FAULT_READS_PAST_LAST_BAR 6
#define FAULT_CACHES_BY_BAR_COUNT 7
#define FAULT_SWALLOWS_HOST_ERRORS 8
#define FAULT_REWRITES_CHECKED_OUT 9
#define FAULT_REPAINTS 10
#define FAULT_RESETS_LOOKBACK 11
#define FAULT_CPP_EXPORT 12
#define FAULT_REREADS_HISTORY 13
#define FAULT_SCANS_SERIES 14
#define FAULT_CRASHES 15
#define FAULT_HANGS 16
#define FAULT_STDCALL_EXPORT 17
#define FAULT_WALKS_HISTORY 18
#define FAULT_CHECKS_OUT_FIRST 19
#define FAULT_FORGETS_CHECKOUTS 20

#if defined(_WIN32)
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif

#if FAULT == FAULT_CPP_EXPORT
#define FAULTY_LINKAGE
#else
#define FAULTY_LINKAGE extern "C"
#endif
// On 32-bit Windows a __stdcall function is exported decorated, as
// "Execute@4"; on 64-bit Windows and elsewhere there is one convention.
#if FAULT == FAULT_STDCALL_EXPORT && defined(_WIN32)
#define FAULTY_CONVENTION __stdcall
#else
#define FAULTY_CONVENTION
#endif

namespace {

using namespace formula;

#if FAULT == FAULT_READS_BARS_IN_MEMORY
// Decides the direction from the next bar's close, read straight from the
// record: an off-by-one that no host call shows.
void ComputeFromMemory(CSystemFuncs& funcs, CKXBaseData* base, std::int32_t i, std::int32_t count)
{
    CSeriesVar obv(0.0, "/v1", base, true);
    const auto at = static_cast<std::size_t>(i);
    if (i == 0) {
        obv = 0.0;
    } else {
        const double now = BarsOf(*base)[at].close;
        const double next = i + 1 < count ? BarsOf(*base)[at + 1].close : now;
        const double total = obv[1];
        obv = next > now   ? total + Vol(&funcs, 0, 0)
              : next < now ? total - Vol(&funcs, 0, 0)
                           : total;
    }
    PlotNumeric(&funcs, 0, 0, "OBV", obv[0], 0.0, -1, 0);
}
#endif

#if FAULT == FAULT_CACHES_BY_BAR_COUNT
// "Nothing changed since the last full run of a chart this long": plots kept
// in the module, keyed by the bar count.
std::map<std::int32_t, std::vector<double>> g_fullRuns;
#endif

} // namespace

FAULTY_LINKAGE FAULTY_EXPORT void FAULTY_CONVENTION Execute(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
#if FAULT == FAULT_RESETS_LOOKBACK
    base->maxBarsBack = 0; // "start clean"
    base->barsBackExceeded = 0;
#endif
#if FAULT == FAULT_REREADS_HISTORY
    // Reads every earlier close on every call: host calls grow with the chart.
    for (std::int32_t back = 1; base->curBar < count && back <= base->curBar; ++back) {
        Close(&funcs, 0, back);
    }
#endif
#if FAULT == FAULT_SCANS_SERIES
    // Looks for a gap in the whole stored total on every call, in memory.
    if (const auto found = base->seriesSlots.find("/v1"); found != base->seriesSlots.end()) {
        double sum = 0.0;
        for (const double value : base->seriesColumns[static_cast<std::size_t>(found->second)]) {
            sum += value;
        }
        if (std::isnan(sum)) {
            return;
        }
    }
#endif
#if FAULT == FAULT_CACHES_BY_BAR_COUNT
    const std::int32_t from = base->curBar;
    if (from == 0) {
        const auto cached = g_fullRuns.find(count);
        if (cached != g_fullRuns.end()) {
            for (std::int32_t i = 0; i < count; ++i) {
                base->curBar = i;
                PlotNumeric(&funcs, 0, 0, "OBV", cached->second[static_cast<std::size_t>(i)], 0.0,
                            -1, 0);
                funcs.BarCheckout();
            }
            return;
        }
    }
#endif
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
#if FAULT == FAULT_CRASHES
        if (i == count / 2) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
#endif
#if FAULT == FAULT_HANGS
        if (i == count / 2) {
            volatile bool forever = true;
            while (forever) {
            }
        }
#endif
#if FAULT == FAULT_READS_NEXT_BAR
        if (i + 1 < count) {
            base->curBar = i + 1; // peeks at a bar the host has not given yet
            funcs.Close();
            base->curBar = i;
        }
#endif
#if FAULT == FAULT_READS_PAST_LAST_BAR
        Close(&funcs, 0, -1); // the next bar's close, unguarded: past the last bar it throws
#endif
#if FAULT == FAULT_WALKS_HISTORY
        // Reads every earlier close on every bar: a full run's host calls
        // grow with the square of the chart's length.
        for (std::int32_t back = 1; back <= i; ++back) {
            Close(&funcs, 0, back);
        }
#endif
#if FAULT == FAULT_CHECKS_OUT_FIRST
        funcs.BarCheckout(); // "claims the bar" before computing it
#endif
#if FAULT == FAULT_STATIC_TOTAL
        // A running total kept in the module instead of the record.
        static double total = 0.0;
        total += funcs.Vol();
        funcs.PlotNumeric("OBV", total, 0.0, -1, 0);
#elif FAULT == FAULT_READS_BARS_IN_MEMORY
        ComputeFromMemory(funcs, base, i, count);
#elif FAULT == FAULT_SWALLOWS_HOST_ERRORS
        try {
            obv::ComputeBar(&funcs, std::string());
        } catch (...) {
            // "never let one bad bar stop the chart"
        }
#else
        obv::ComputeBar(&funcs, std::string());
#endif
#if FAULT == FAULT_REPAINTS
        if (i > 0) {
            // The midpoint of the last two closes, drawn between them: on the
            // bar before, once this bar is known.
            const double previous = Close(&funcs, 0, 1);
            const double current = Close(&funcs, 0, 0);
            PlotNumeric(&funcs, 0, 1, "Mid", (previous + current) / 2.0, 0.0, -1, 0);
        }
#endif
#if FAULT == FAULT_SKIPS_CHECKOUT
        if (i == 3) {
            continue;
        }
#endif
#if FAULT == FAULT_SWALLOWS_HOST_ERRORS
        try {
            funcs.BarCheckout();
        } catch (...) {
        }
#elif FAULT == FAULT_CHECKS_OUT_FIRST || FAULT == FAULT_FORGETS_CHECKOUTS
#else
        funcs.BarCheckout();
#endif
#if FAULT == FAULT_REWRITES_CHECKED_OUT
        // "Tidies" the bar before once this one is done: a checked-out bar's
        // stored value changes.
        if (i > 0) {
            std::vector<double>& column = base->seriesColumns[0];
            column[static_cast<std::size_t>(i) - 1] = column[static_cast<std::size_t>(i)];
        }
#endif
    }
#if FAULT == FAULT_CACHES_BY_BAR_COUNT
    if (count > 0 && from == 0) {
        g_fullRuns[count] = base->plots.plots[0].values;
    }
#endif
#if FAULT == FAULT_MOVES_CURBAR_FORWARD
    base->curBar = count; // one past the last bar
#endif
}
