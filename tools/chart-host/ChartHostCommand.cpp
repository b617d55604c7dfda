#include "tools/chart-host/ChartHostCommand.h"

#include "host/PluginModule.h"
#include "host/SysFuncs.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/PlotCsv.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/host-simulation/SvgChart.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/FileAccess.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {
namespace {

// The bars file's name without its folder, for the chart's title.
std::string FileTitle(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `value` with `decimals` digits after the point, as printf's "%.*f" writes it.
std::string Fixed(double value, int decimals)
{
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

void PrintStats(const CKXBaseData& base, const RunStats& stats)
{
    const double perBar =
        stats.barsComputed == 0 ? 0.0 : stats.secondsInExecute * 1e9 / stats.barsComputed;
    const std::size_t bytes = SeriesAndPlotBytes(base); // a live session's room included
    std::string text = "bars: " + std::to_string(stats.bars) + "\n";
    text += "Execute calls: " + std::to_string(stats.executeCalls) + "\n";
    text += "bars computed: " + std::to_string(stats.barsComputed) + "\n";
    text += "time in Execute: " + Fixed(stats.secondsInExecute * 1e3, 3) + " ms (" +
            Fixed(perBar, 1) + " ns per bar computed)\n";
    text += "series and plot stores: " + std::to_string(bytes) + " bytes (" +
            Fixed(stats.bars == 0 ? 0.0 : static_cast<double>(bytes) / stats.bars, 1) +
            " per bar)\n";
    WriteError(text);
    if (!stats.liveSession) {
        return;
    }
    std::vector<double> updates = stats.liveUpdateSeconds;
    std::sort(updates.begin(), updates.end());
    if (updates.empty()) {
        WriteError("live updates: 0\n");
    } else {
        double sum = 0.0;
        for (const double seconds : updates) {
            sum += seconds;
        }
        const std::size_t p99 = std::min(updates.size() - 1, updates.size() * 99 / 100);
        WriteError("live updates: " + std::to_string(updates.size()) + ", arrival to plot: mean " +
                   Fixed(sum / static_cast<double>(updates.size()) * 1e9, 0) + " ns, p99 " +
                   Fixed(updates[p99] * 1e9, 0) + " ns, worst " + Fixed(updates.back() * 1e9, 0) +
                   " ns\n");
    }
    WriteError("live session room reserved: " +
               std::to_string(stats.sessionRoomBarBytes + stats.sessionRoomSeriesBytes) +
               " bytes (" + std::to_string(stats.sessionRoomBarBytes) + " in the bars, " +
               std::to_string(stats.sessionRoomSeriesBytes) +
               " in the series and plot stores); vectors reallocated during it: " +
               std::to_string(stats.sessionReallocations) + "\n");
}

int RunWithModule(const Options& options, CPluginModule::ExecuteFunction execute)
{
    // Every output is known to be safe to write before anything is read.
    OutputFiles files;
    files.AddInput(options.bars);
    files.AddInput(options.plugin);
    // Nor may an output overwrite chart-host or the host library it runs on.
    for (const std::string& own :
         {ExecutablePath(), ModulePathOf(reinterpret_cast<const void*>(&EnableHooks))}) {
        if (!own.empty()) {
            files.AddInput(own);
        }
    }
    for (const std::string& data : options.data) {
        files.AddInput(data);
    }
    const std::size_t none = static_cast<std::size_t>(-1);
    // Without --out the values go to standard output, as with "--out -".
    const std::string outPath = options.out.empty() ? "-" : options.out;
    const std::size_t out = files.Add(outPath, "--out");
    const std::size_t trace = options.trace.empty() ? none : files.Add(options.trace, "--trace");
    const std::size_t chart = options.chart.empty() ? none : files.Add(options.chart, "--chart");

    const ReadOptions read = BarsReadOptions(options);
    BarsFile bars = ReadBarsFile(options.bars, read);
    for (const std::string& note : bars.notes) {
        WriteError("chart-host: " + note + "\n");
    }
    std::vector<std::string> sourceNotes;
    std::vector<BarsFile> sources =
        ReadSecondarySources(options.data, bars, ShownName(options.bars), read, sourceNotes);
    for (const std::string& note : sourceNotes) {
        WriteError("chart-host: " + note + "\n");
    }
    const std::size_t count = bars.bars.size();
    if (options.from && *options.from > static_cast<std::int64_t>(count)) {
        throw UsageError("--from " + std::to_string(*options.from) + " is outside 0.." +
                         std::to_string(count) + ": " + ShownName(options.bars) + " has " +
                         std::to_string(count) + " bars");
    }
    files.Open();

    RunOptions run;
    run.schedule = options.mode == Options::Mode::Stream ? Schedule::Stream
                   : options.mode == Options::Mode::Live ? Schedule::Live
                                                         : Schedule::Full;
    if (options.live) {
        run.liveBars = static_cast<std::size_t>(*options.live);
    }
    run.recomputeFrom = options.from.value_or(-1);
    run.trace = trace == none ? nullptr : files.Stream(trace);
    std::vector<std::size_t> sourceBars;
    for (BarsFile& source : sources) {
        sourceBars.push_back(source.bars.size());
        run.sources.push_back(std::move(source.bars));
    }
    if (IsTerminal(2) && count >= 200000) {
        run.progress = [](std::size_t done, std::size_t all) {
            WriteError("\rchart-host: " + std::to_string(done) + " of " + std::to_string(all) +
                       " bars" + (done == all ? "\n" : ""));
        };
    }
    RunStats stats;
    CKXBaseData base;
    try {
        // The bars go into the chart record itself: no copy of them is kept.
        RunPlugin(execute, std::move(bars.bars), run, base, stats);
    } catch (const std::exception& e) {
        if (const std::string limit = LimitWarning(base, SettleLimits(base)); !limit.empty()) {
            WriteError("chart-host: " + limit + "\n");
        }
        std::string message = "chart-host: the plug-in failed at bar " +
                              std::to_string(base.curBar) + ": " + e.what();
        // The shifted call that threw left the data source it named (a
        // negative one, cast, is none to give).
        if (base.curData >= base.dataSources.size() &&
            static_cast<std::int32_t>(base.curData) > 0) {
            message += " (give data source " + std::to_string(base.curData) + " with --data " +
                       std::to_string(base.curData) + "=FILE.csv)";
        }
        WriteError(message + "\n");
        return kFailed; // the outputs' temporary files go with `files`
    }

    if (const std::string limit = LimitWarning(base, stats.valuesWithoutValue); !limit.empty()) {
        WriteError("chart-host: " + limit + "\n");
    }

    // The plotted values are streamed through a fixed buffer into the
    // output's temporary file, which Commit puts in place.
    std::FILE* stream = files.Stream(out);
    WritePlotCsv(bars, base, [stream](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stream); // errors: Commit
    });
    if (chart != none) {
        std::vector<std::string> sourceTitles;
        for (const std::string& data : options.data) {
            sourceTitles.push_back(FileTitle(ShownName(data)));
        }
        files.Write(chart,
                    RenderSvgChart(bars, base, FileTitle(ShownName(options.bars)), sourceTitles));
    }
    files.Commit();
    if (!files.IsDescriptor(out)) {
        WriteError("chart-host: wrote " + options.out + " (" + std::to_string(count) + " bars)\n");
    }
    if (trace != none && !files.IsDescriptor(trace)) {
        WriteError("chart-host: wrote trace " + options.trace + "\n");
    }
    if (chart != none && !files.IsDescriptor(chart)) {
        WriteError("chart-host: wrote chart " + options.chart + "\n");
    }
    if (options.stats) {
        PrintStats(base, stats);
        WriteError(SourceStatsText(base, options.data, sourceBars, stats.lateSourceBars));
    }
    return 0;
}

} // namespace

int RunChartHost(const Options& options, const LoadFailureWords& explainLoadFailure)
{
    CPluginModule module(options.plugin);
    CPluginModule::ExecuteFunction execute = module.Execute();
    if (execute == nullptr) {
        const std::string words = explainLoadFailure ? explainLoadFailure(module) : module.Error();
        WriteError("chart-host: " + words + "\n");
        return kBadInput;
    }
    return RunWithModule(options, execute);
}

} // namespace charthost
