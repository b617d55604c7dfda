#include "tools/chart-host/ChartHostCommand.h"

#include "host/PluginModule.h"
#include "host/SysFuncs.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/HtmlChart.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/PlotCsv.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/host-simulation/SvgChart.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/FileAccess.h"
#include "tools/support/PluginEndings.h"
#include "tools/support/StandardStreams.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {
namespace {

// "Open", "High and Low", "Open, High and Low": the host methods of `prices`
// (kNoOpen | kNoHigh | kNoLow).
std::string PriceWords(unsigned prices)
{
    std::vector<std::string> names;
    for (const auto& [bit, name] :
         {std::pair<unsigned, const char*>{kNoOpen, "Open"}, {kNoHigh, "High"}, {kNoLow, "Low"}}) {
        if ((prices & bit) != 0) {
            names.push_back(name);
        }
    }
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i) {
        words += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return words;
}

// The bars file's name without its folder, for the chart's title. A
// backslash separates folders on Windows only: elsewhere it is a character
// of the name ("Q1\2024.csv").
std::string FileTitle(const std::string& path)
{
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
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

// What --stats prints: the run's counts and times, and a live session's.
std::string StatsText(const CKXBaseData& base, const RunStats& stats)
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
    if (!stats.liveSession) {
        return text;
    }
    std::vector<double> updates = stats.liveUpdateSeconds;
    std::sort(updates.begin(), updates.end());
    if (updates.empty()) {
        text += "live updates: 0\n";
    } else {
        double sum = 0.0;
        for (const double seconds : updates) {
            sum += seconds;
        }
        const std::size_t p99 = std::min(updates.size() - 1, updates.size() * 99 / 100);
        text += "live updates: " + std::to_string(updates.size()) + ", arrival to plot: mean " +
                Fixed(sum / static_cast<double>(updates.size()) * 1e9, 0) + " ns, p99 " +
                Fixed(updates[p99] * 1e9, 0) + " ns, worst " + Fixed(updates.back() * 1e9, 0) +
                " ns\n";
    }
    text += "live session room reserved: " +
            std::to_string(stats.sessionRoomBarBytes + stats.sessionRoomSeriesBytes) + " bytes (" +
            std::to_string(stats.sessionRoomBarBytes) + " in the bars, " +
            std::to_string(stats.sessionRoomSeriesBytes) +
            " in the series and plot stores); vectors reallocated during it: " +
            std::to_string(stats.sessionReallocations) + "\n";
    return text;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// chart-host's outputs, each added (and so found writable) before anything
// is read, and the indices of each.
struct Outputs
{
    OutputFiles files;
    std::size_t out = kNone;
    std::size_t trace = kNone;
    std::size_t chart = kNone;

    // Whether an output is written to `descriptor` in place.
    bool Writes(int descriptor) const
    {
        for (const std::size_t index : {out, trace, chart}) {
            if (index != kNone && files.Descriptor(index) == descriptor) {
                return true;
            }
        }
        return false;
    }
    // Whether an output written in place lost its reader.
    bool ReaderGone() const
    {
        for (const std::size_t index : {out, trace, chart}) {
            if (index != kNone && files.IsDescriptor(index) &&
                IsBrokenPipe(files.Descriptor(index))) {
                return true;
            }
        }
        return false;
    }
};

void AddOutputs(const Options& options, Outputs& outputs)
{
    OutputFiles& files = outputs.files;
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
    // Without --out the values go to standard output, as with "--out -".
    outputs.out = files.Add(options.out.empty() ? "-" : options.out, "--out");
    if (!options.trace.empty()) {
        outputs.trace = files.Add(options.trace, "--trace");
    }
    if (!options.chart.empty()) {
        // Said before anything is read or run: the page cannot be written.
        if (IsHtmlChartPath(options.chart)) {
            if (const std::string why = HtmlChartUnavailable(); !why.empty()) {
                throw ToolError("--chart " + options.chart + ": " + why);
            }
        }
        outputs.chart = files.Add(options.chart, "--chart");
    }
}

// What chart-host says once the outputs are in place.
struct RunSummary
{
    std::size_t bars = 0;
    std::string stats; // --stats
};

// Runs the module's `execute` over the bars and writes every output's
// temporary file. Returns the exit status.
int RunWithModule(const Options& options, CPluginModule::ExecuteFunction execute, Outputs& outputs,
                  RunSummary& summary)
{
    OutputFiles& files = outputs.files;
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
    summary.bars = count;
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
    run.trace = outputs.trace == kNone ? nullptr : files.Stream(outputs.trace);
    std::vector<std::size_t> sourceBars;
    // The price columns each data source's file lacks, whose reads the host
    // answers with the close: those the plug-in read so are said after the
    // run. Only then are the host calls watched for it.
    std::vector<unsigned> missing{bars.missingPrices};
    for (const BarsFile& source : sources) {
        missing.push_back(source.missingPrices);
    }
    std::vector<unsigned> priceReads(missing.size(), 0);
    if (std::any_of(missing.begin(), missing.end(), [](unsigned m) { return m != 0; })) {
        run.onEntry = [&priceReads](const CKXBaseData&, const CKXTraceEntry& entry) {
            const unsigned read = entry.method == CKXHostMethod::Open   ? kNoOpen
                                  : entry.method == CKXHostMethod::High ? kNoHigh
                                  : entry.method == CKXHostMethod::Low  ? kNoLow
                                                                        : 0u;
            if (read != 0 && entry.curData < priceReads.size()) {
                priceReads[entry.curData] |= read;
            }
        };
    }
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
    RunStats runStats;
    CKXBaseData base;
    try {
        // The bars go into the chart record itself: no copy of them is kept.
        RunPlugin(execute, std::move(bars.bars), run, base, runStats);
    } catch (...) {
        if (const std::string limit = LimitWarning(base, SettleLimits(base)); !limit.empty()) {
            WriteError("chart-host: " + limit + "\n");
        }
        std::string message = "chart-host: the plug-in failed at bar " +
                              std::to_string(base.curBar) + ": " + CurrentExceptionWords();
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

    if (const std::string limit = LimitWarning(base, runStats.valuesWithoutValue); !limit.empty()) {
        WriteError("chart-host: " + limit + "\n");
    }
    for (std::size_t k = 0; k < missing.size(); ++k) {
        if (const unsigned unheld = priceReads[k] & missing[k]; unheld != 0) {
            const std::string file = ShownName(k == 0 ? options.bars : options.data[k - 1]);
            WriteError("chart-host: " + file + ": note: the plug-in read " + PriceWords(unheld) +
                       (k == 0 ? "" : " of data source " + std::to_string(k)) +
                       ", which the file has no column for: the host answered with each bar's "
                       "close\n");
        }
    }

    // The plotted values are streamed through a fixed buffer into the
    // output's temporary file, which Commit puts in place.
    std::FILE* stream = files.Stream(outputs.out);
    WritePlotCsv(bars, base, [stream](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stream); // errors: Commit
    });
    if (outputs.chart != kNone) {
        std::vector<std::string> sourceTitles;
        for (const std::string& data : options.data) {
            sourceTitles.push_back(FileTitle(ShownName(data)));
        }
        // The extension chooses: the page for .html and .htm, else the SVG.
        const std::string name = FileTitle(ShownName(options.bars));
        files.Write(outputs.chart, IsHtmlChartPath(options.chart)
                                       ? RenderHtmlChart(bars, base, name, sourceTitles)
                                       : RenderSvgChart(bars, base, name, sourceTitles));
    }
    if (options.stats) {
        summary.stats = StatsText(base, runStats) +
                        SourceStatsText(base, options.data, sourceBars, runStats.lateSourceBars);
    }
    return 0;
}

} // namespace

int RunChartHost(const Options& options, const LoadFailureWords& explainLoadFailure)
{
    // Every output is known to be safe to write before anything is read.
    Outputs outputs;
    AddOutputs(options, outputs);
    RunSummary summary;
    {
        // What the plug-in prints, from its load to its unload, never
        // reaches an output on standard output: it goes to standard error,
        // or nowhere when that is an output too. The outputs are put in
        // place once the module is gone.
        std::optional<StandardOutputDiverted> diverted;
        if (outputs.Writes(1)) {
            diverted.emplace(outputs.Writes(2));
        }
        WatchedModule watched(options.plugin);
        CPluginModule& module = watched.Module();
        CPluginModule::ExecuteFunction execute = module.Execute();
        if (execute == nullptr) {
            const std::string words =
                explainLoadFailure ? explainLoadFailure(module) : module.Error();
            WriteError("chart-host: " + words + "\n");
            return kBadInput;
        }
        if (const int status = RunWithModule(options, execute, outputs, summary); status != 0) {
            return status;
        }
    }
    OutputFiles& files = outputs.files;
    // A reader gone already (`| true`) leaves every target as it was.
    if (outputs.ReaderGone()) {
        return kBrokenPipeStatus;
    }
    try {
        files.Commit();
    } catch (const OutputError&) {
        if (outputs.ReaderGone()) {
            return kBrokenPipeStatus; // as quietly as the shell's tools end
        }
        throw;
    }
    if (!files.IsDescriptor(outputs.out)) {
        WriteError("chart-host: wrote " + options.out + " (" + std::to_string(summary.bars) +
                   " bars)\n");
    }
    if (outputs.trace != kNone && !files.IsDescriptor(outputs.trace)) {
        WriteError("chart-host: wrote trace " + options.trace + "\n");
    }
    if (outputs.chart != kNone && !files.IsDescriptor(outputs.chart)) {
        WriteError("chart-host: wrote chart " + options.chart + "\n");
    }
    WriteError(summary.stats);
    return 0;
}

} // namespace charthost
