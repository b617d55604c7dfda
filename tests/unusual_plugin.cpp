// Correct plug-ins that do what the OBV module does not, for chart-host
// check to pass: VARIANT 1 reads far back (raising maxBarsBack) and keeps two
// series under prefixed names and two plots; VARIANT 2 plots nothing on some
// bars, under a name that is only plotted now and then; VARIANT 3 keeps 25
// series; VARIANT 4 allocates 8 MB of scratch on every call and frees it;
// VARIANT 5 keeps its scratch in a thread_local buffer; VARIANT 6 uses the C
// and C++ run-times heavily (streams of its own, locales as objects,
// formatting and parsing, a generator of its own) and changes nothing of
// the process; VARIANT 7 plots the close under 10,000 names on every bar;
// VARIANT 8 asks for more series than a record has slots (32,770 names on
// each call's first bar, of which 32,768 get one) and plots one it was
// refused beside the OBV total.
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace formula;

#if VARIANT == 3
// Smoothed volumes over 1 to 24 bars, each a series of its own; their mean
// is plotted.
constexpr int kAverages = 24;
void ManyAverages(CSysFuncBase* funcs, CKXBaseData* base)
{
    const bool first = Equal(CurrentBar(funcs, 0, 0), 0.0);
    const double volume = Vol(funcs, 0, 0);
    double total = 0.0;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int n = 1; n <= kAverages; ++n) {
            all.push_back("/average" + std::to_string(n));
        }
        return all;
    }();
    for (int n = 1; n <= kAverages; ++n) {
        CSeriesVar average(0.0, names[static_cast<std::size_t>(n - 1)], base, true);
        const double weight = 2.0 / (n + 1.0);
        average = first ? volume : average[1] + weight * (volume - average[1]);
        total += average[0];
    }
    PlotNumeric(funcs, 0, 0, "Mean of averages", total / kAverages, 0.0, -1, 0);
}
#elif VARIANT == 4 || VARIANT == 5
// The mean close of the last 16 bars, through a scratch buffer: 1 MB made
// and freed on every call (4), or one buffer kept per thread (5).
void MeanClose(CSysFuncBase* funcs, std::vector<double>& scratch)
{
    for (std::size_t back = 0; back < 16; ++back) {
        scratch[back] = Close(funcs, 0, static_cast<KXLong>(back));
    }
    double sum = 0.0;
    for (std::size_t back = 0; back < 16; ++back) {
        sum += scratch[back];
    }
    PlotNumeric(funcs, 0, 0, "Mean close", sum / 16.0, 0.0, -1, 0);
}
#elif VARIANT == 6
// The close, formatted and parsed back through streams, strings and
// locales of its own, shuffled and sorted, as a busy formula might: the
// plot is the close, exactly.
void RoundTrip(CSysFuncBase* funcs, std::mt19937& generator)
{
    const double close = Close(funcs, 0, 0);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(17) << std::scientific << close;
    std::istringstream in(out.str());
    in.imbue(std::locale::classic());
    double parsed = 0.0;
    in >> parsed;
    // Formatted to six places and parsed by C: the median of the three is
    // the close.
    char text[64] = {};
    std::to_chars(text, text + sizeof text - 1, parsed, std::chars_format::fixed, 6);
    const double again = std::strtod(text, nullptr);
    std::vector<double> values = {parsed, again, parsed};
    std::shuffle(values.begin(), values.end(), generator);
    std::sort(values.begin(), values.end());
    const std::string name =
        std::use_facet<std::ctype<char>>(std::locale::classic()).is(std::ctype_base::alpha, 'C')
            ? "Close again"
            : "?";
    PlotNumeric(funcs, 0, 0, name, values[1], 0.0, -1, 0);
}
#elif VARIANT == 7
// The close under each of 10,000 names, in the same order on every bar.
constexpr std::size_t kPlots = 10000;
void ManyPlots(CSysFuncBase* funcs)
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (std::size_t n = 0; n < kPlots; ++n) {
            all.push_back("Close " + std::to_string(n));
        }
        return all;
    }();
    const double close = Close(funcs, 0, 0);
    for (const std::string& name : names) {
        PlotNumeric(funcs, 0, 0, name, close, 0.0, -1, 0);
    }
}
#elif VARIANT == 8
// "/v1" and 32,769 more names: the record's slots end one name short of the
// last two, and the last one's value (none, as the runtime reads a series
// without a column) is plotted. The names are asked for on each call's first
// bar of a chart of at most 64 bars only, so that such a chart costs
// milliseconds and check's long edge chart no more than OBV's.
constexpr int kSeries = MaxSeriesPerRecord + 1;
void PastTheLimit(CSysFuncBase* funcs, CKXBaseData* base, bool first)
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int n = 0; n < kSeries; ++n) {
            all.push_back("/s" + std::to_string(n));
        }
        return all;
    }();
    if (first) {
        for (const std::string& name : names) {
            CSeriesVar(0.0, name, base, true);
        }
    }
    CSeriesVar last(0.0, names.back(), base, true);
    last = Close(funcs, 0, 0);
    PlotNumeric(funcs, 0, 0, "Last close", last[0], 0.0, -1, 0);
}
#elif VARIANT == 1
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
#if VARIANT == 4
    // 1 MB, the call's alone, of which only what is used is written.
    std::vector<double> scratch;
    scratch.reserve(128 * 1024);
    scratch.resize(16);
#elif VARIANT == 6
    std::mt19937 generator(static_cast<unsigned>(base->curBar)); // the call's own
#elif VARIANT == 8
    const std::int32_t first = base->curBar;
#endif
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
#if VARIANT == 1
        obv::ComputeBar(&funcs, "/a");
        Momentum(&funcs, base);
#elif VARIANT == 3
        obv::ComputeBar(&funcs, std::string());
        ManyAverages(&funcs, base);
#elif VARIANT == 4
        obv::ComputeBar(&funcs, std::string());
        MeanClose(&funcs, scratch);
#elif VARIANT == 5
        obv::ComputeBar(&funcs, std::string());
        thread_local std::vector<double> kept(16);
        MeanClose(&funcs, kept);
#elif VARIANT == 6
        obv::ComputeBar(&funcs, std::string());
        RoundTrip(&funcs, generator);
#elif VARIANT == 7
        ManyPlots(&funcs);
#elif VARIANT == 8
        obv::ComputeBar(&funcs, std::string());
        PastTheLimit(&funcs, base, i == first && count <= 64);
#else
        if (i % 5 != 0) {
            obv::ComputeBar(&funcs, std::string());
        }
        NewHighs(&funcs, base);
#endif
        funcs.BarCheckout();
    }
}
