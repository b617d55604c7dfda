#include "tools/chart-host/CheckCommand.h"

#include "tools/check/Check.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/FileAccess.h"
#include "tools/support/StandardStreams.h"
#include "tools/support/Utf8Paths.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

int RunCheck(const Options& options)
{
    if (options.list) {
        std::fputs(ListChecks().c_str(), stdout);
        return 0;
    }
    CheckSettings settings;
    settings.plugin = options.plugin;
    settings.barsPath = options.bars.empty() ? DefaultCheckBars() : options.bars;
    const ReadOptions read = BarsReadOptions(options);
    BarsFile bars = ReadBarsFile(settings.barsPath, read);
    for (const std::string& note : bars.notes) {
        WriteError("chart-host check: " + note + "\n");
    }
    // The data sources beyond 0: those given, checked as chart-host checks
    // them and held in every schedule; else, for a plug-in that reads data
    // sources beyond 0, the bundled index as each of them (up to
    // kBundledSources), when the bars have dates and it has bars in their
    // range.
    std::vector<std::string> notes;
    settings.dataPaths = options.data;
    settings.holdEveryDataSource = !options.data.empty();
    if (settings.dataPaths.empty() && !bars.dateHeader.empty()) {
        if (const std::string index = DefaultCheckData(); !index.empty()) {
            settings.dataPaths.push_back(index);
        }
    }
    for (BarsFile& source :
         ReadSecondarySources(settings.dataPaths, bars, settings.barsPath, read, notes)) {
        const std::size_t k = settings.dataBars.size();
        // A source all absent, or all its last close, would feed the rows
        // of several sources nothing to check.
        if (!bars.bars.empty() &&
            (source.bars.empty() || source.bars.front().time > bars.bars.back().time ||
             source.bars.back().time < bars.bars.front().time)) {
            if (options.data.empty()) {
                break; // the index's days are not the bars': a plug-in reading it is told
            }
            throw InputError(settings.dataPaths[k] + ": data source " + std::to_string(k + 1) +
                             " has no bar from the first to the last bar of " + settings.barsPath +
                             ", so the rows it feeds would check nothing");
        }
        settings.dataBars.push_back(std::move(source.bars));
    }
    settings.dataPaths.resize(settings.dataBars.size());
    if (options.data.empty() && !settings.dataBars.empty()) {
        settings.dataPaths.assign(kBundledSources, settings.dataPaths.front());
        settings.dataBars.assign(kBundledSources, settings.dataBars.front());
    }
    if (!options.data.empty()) {
        for (const std::string& note : notes) {
            WriteError("chart-host check: " + note + "\n");
        }
    }
    settings.bars = std::move(bars.bars);
    settings.inProcess = options.inProcess;
    settings.stallSeconds = options.stallSeconds;
    settings.parallel = options.jobs;
    settings.include = options.include;
    settings.exclude = options.exclude;
    settings.seed = options.seed;
    settings.budget = options.budget;
    settings.skipMissing = options.skipMissing;
    settings.dayOrder = options.dayOrder;
    settings.program = ExecutablePath();
    settings.showProgress = IsTerminal(2);
    // The JSON report's file is made before any schedule runs, so that a
    // path that cannot be written stops check at once.
    OutputFiles json;
    std::size_t jsonIndex = 0;
    if (!options.json.empty()) {
        json.AddInput(settings.plugin);
        json.AddInput(settings.barsPath);
        for (const std::string& data : settings.dataPaths) {
            json.AddInput(data);
        }
        try {
            jsonIndex = json.Add(options.json, "--json");
            json.Open();
        } catch (const OutputError& e) {
            throw InputError(e.what()); // exit 2, as for any file check cannot use
        }
    }
    const CheckReport report = [&] {
        // A module run in this process prints where its children's would
        // not: never into the report on standard output.
        std::optional<StandardOutputDiverted> diverted;
        if (settings.inProcess) {
            diverted.emplace(!options.json.empty() && json.Descriptor(jsonIndex) == 2);
        }
        return CheckPlugin(settings);
    }();
    const std::string table = RenderTable(report, options.onlyFailed);
    // "--json -" puts the JSON alone on standard output, to be parsed; the
    // table goes to standard error then.
    if (!options.json.empty() && json.IsDescriptor(jsonIndex)) {
        WriteError(table);
    } else {
        std::fwrite(table.data(), 1, table.size(), stdout);
        if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && IsBrokenPipe(1)) {
            return kBrokenPipeStatus; // and no JSON report: the run ends as `| head` ends it
        }
    }
    if (!options.json.empty()) {
        json.Write(jsonIndex, RenderJson(report));
        try {
            json.Commit();
        } catch (const OutputError&) {
            if (json.IsDescriptor(jsonIndex) && IsBrokenPipe(json.Descriptor(jsonIndex))) {
                return kBrokenPipeStatus;
            }
            throw;
        }
    }
    return report.Passed() ? 0 : 1;
}

} // namespace charthost
