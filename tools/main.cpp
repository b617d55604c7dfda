// chart-host: runs an indicator plug-in over bars from a CSV file, as a
// charting host does. See kUsage.
#include "host/PluginModule.h"
#include "host/SysFuncs.h"
#include "tools/AtomicFile.h"
#include "tools/BarsCsv.h"
#include "tools/Check.h"
#include "tools/ExecutablePath.h"
#include "tools/HostRun.h"
#include "tools/Options.h"
#include "tools/PlotCsv.h"
#include "tools/SvgChart.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

using namespace charthost;

// Exit status for a run that failed after it could start: the plug-in threw, or an exception
// without a more specific handler reached main.
constexpr int kFailed = 1;
// Exit status for a command line, input file or module that cannot be used.
constexpr int kBadInput = 2;

// Merges two lists into one text: the trace entries, and the marks that say at which entry index
// an Execute began and from which bar. With marks (0, 0) and (3, 1) and five entries, one header
// comes before entry 0 and one before entry 3. The marks must ascend by index, since one lower
// than the current entry would hold back those after it.
std::string TraceText(const CKXBaseData& base, const RunStats& stats)
{
    std::string out;
    if (!base.hooks) {
        return out;
    }
    const std::vector<CKXTraceEntry>& trace = base.hooks->trace;
    std::size_t mark = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // A loop, not a single test: an Execute that recorded nothing shares its index with the
        // next one, and both headers are due here.
        while (mark < stats.traceMarks.size() && stats.traceMarks[mark].first == i) {
            out += "# Execute from bar " + std::to_string(stats.traceMarks[mark].second) + "\n";
            ++mark;
        }
        out += FormatTraceEntry(trace[i]);
        out += '\n';
    }
    return out;
}

void PrintStats(const CKXBaseData& base, const RunStats& stats)
{
    // Nanoseconds per computed bar: 0.002 s over 1000 bars gives 2000. A run that computed no bar
    // prints 0 instead of dividing by zero.
    const double perBar =
        stats.barsComputed == 0 ? 0.0 : stats.secondsInExecute * 1e9 / stats.barsComputed;
    const std::size_t bytes = SeriesAndPlotBytes(base);
    // Goes to stderr, as stdout may be carrying the CSV.
    std::fprintf(stderr,
                 "bars: %zu\nExecute calls: %llu\nbars computed: %llu\n"
                 "time in Execute: %.3f ms (%.1f ns per bar computed)\n"
                 "series and plot stores: %zu bytes (%.1f per bar)\n",
                 stats.bars, static_cast<unsigned long long>(stats.executeCalls),
                 static_cast<unsigned long long>(stats.barsComputed), stats.secondsInExecute * 1e3,
                 perBar, bytes, stats.bars == 0 ? 0.0 : static_cast<double>(bytes) / stats.bars);
}

// Carries one run from the bars file to the outputs. An exception thrown by the plug-in is turned
// into kFailed here, while errors in reading, formatting or writing pass up to main, which picks
// the status.
int Run(const Options& options, CPluginModule::ExecuteFunction execute)
{
    const BarsFile bars = ReadBarsFile(options.bars);

    RunOptions run;
    run.schedule = options.stream ? Schedule::Stream : Schedule::Full;
    run.recomputeFrom = options.from.value_or(-1);
    run.trace = !options.trace.empty();
    // Progress is for a person watching a long run: stderr must be a terminal and the file hold at
    // least 200000 bars. The carriage return redraws one line, and the newline comes only with the
    // last bar.
    if (isatty(2) && bars.bars.size() >= 200000) {
        run.progress = [](std::size_t done, std::size_t all) {
            std::fprintf(stderr, "\rchart-host: %zu of %zu bars%s", done, all,
                         done == all ? "\n" : "");
        };
    }
    RunStats stats;
    // Declared outside the try block so that the handler can still read curBar, the bar the
    // plug-in had reached.
    CKXBaseData base;
    try {
        RunPlugin(execute, bars.bars, run, base, stats);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-host: the plug-in failed at bar %d: %s\n", base.curBar,
                     e.what());
        return kFailed;
    }

    // Everything is formatted before anything is written.
    const std::string csv = FormatPlotCsv(bars, base);
    const std::string trace = run.trace ? TraceText(base, stats) : std::string();
    const std::string chart = options.chart.empty()
                                  ? std::string()
                                  : RenderSvgChart(bars, base, "Bars from " + options.bars);
    // The outputs are written one after another: CSV, trace, chart. Each is replaced on its own,
    // so when a later write throws, the earlier ones stay in place.
    if (options.out.empty()) {
        std::fwrite(csv.data(), 1, csv.size(), stdout);
        std::fflush(stdout);
    } else {
        WriteFileAtomically(options.out, csv);
        std::fprintf(stderr, "chart-host: wrote %s (%zu bars)\n", options.out.c_str(),
                     bars.bars.size());
    }
    if (run.trace) {
        WriteFileAtomically(options.trace, trace);
        std::fprintf(stderr, "chart-host: wrote trace %s\n", options.trace.c_str());
    }
    if (!options.chart.empty()) {
        WriteFileAtomically(options.chart, chart);
        std::fprintf(stderr, "chart-host: wrote chart %s\n", options.chart.c_str());
    }
    if (options.stats) {
        PrintStats(base, stats);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "chart-host: %s\n%s", e.what(), kUsage);
        return kBadInput;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.plugin.empty()) {
        options.plugin = DefaultPluginPath();
    }
    try {
        if (options.check) {
            // check never loads the module itself: its children do.
            return options.runSchedule.empty() ? RunCheck(options) : RunCheckChild(options);
        }
        // Must stay in scope until Run returns, because execute points into the module's code.
        CPluginModule module(options.plugin);
        CPluginModule::ExecuteFunction execute = module.Execute();
        if (execute == nullptr) {
            std::fprintf(stderr, "chart-host: %s\n", module.Error().c_str());
            return kBadInput;
        }
        return Run(options, execute);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const InputError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kFailed;
    }
}
