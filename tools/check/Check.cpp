#include "tools/check/Check.h"

#include "host/PluginModule.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/CheckRegistry.h"
#include "tools/check/ChildFiles.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/ChildRequest.h"
#include "tools/check/LoadDiagnosis.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/rules/Rules.h"
#include "tools/check/schedules/Schedules.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/FileAccess.h"
#include "tools/support/Processes.h"
#include "tools/support/TextPattern.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace charthost {
namespace {

namespace fs = std::filesystem;

// Runs `schedules` in children, at most `parallel` at once, on charts of
// `held` data sources, and reads what each reported.
std::vector<ScheduleOutcome> RunGroup(const CheckSettings& settings,
                                      const std::vector<ScheduleId>& schedules, unsigned parallel,
                                      std::size_t held)
{
    struct Files
    {
        ChildFile result, progress, log;
    };
    std::vector<Files> files(schedules.size());
    std::vector<ChildLaunch> launches;
    const std::string parent = std::to_string(ThisProcessId());
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        Files& f = files[i];
        CreateProgressFile(f.progress);
        ChildRequest request;
        request.schedule = schedules[i];
        request.plugin = settings.plugin;
        request.bars = settings.barsPath;
        request.data.assign(settings.dataPaths.begin(),
                            settings.dataPaths.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                             held - 1, settings.dataPaths.size())));
        request.skipMissing = settings.skipMissing;
        request.dayOrder = settings.dayOrder;
        request.seed = settings.seed;
        request.result = f.result.ChildName(3);
        request.progress = f.progress.ChildName(4);
        request.parent = parent;
        ChildLaunch launch;
        launch.args = ChildArguments(request);
        launch.log = f.log.Native();
        launch.inherit = {{f.result.Native(), 3}, {f.progress.Native(), 4}};
        launch.progress = [&f] { return ReadProgress(f.progress); };
        launches.push_back(std::move(launch));
    }
    // On a terminal, a line per schedule as it ends: a long run shows that
    // it moves. Elsewhere (a log, CI) check stays quiet.
    const std::function<void(std::size_t)> progress = [&](std::size_t i) {
        WriteError("chart-host check: " + schedules[i].Name() + " done\n");
    };
    const std::vector<ChildEnd> ends =
        RunChildren(settings.program, launches, parallel, settings.stallSeconds,
                    settings.showProgress ? progress : std::function<void(std::size_t)>());
    std::vector<ScheduleOutcome> outcomes;
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        ScheduleOutcome outcome;
        outcome.id = schedules[i];
        outcome.end = ends[i];
        const std::string text = files[i].result.Read();
        if (!text.empty()) {
            try {
                outcome.result = ParseResult(text);
                outcome.reported = true;
            } catch (const std::exception&) {
                outcome.reported = false; // a child that died while writing
            }
        }
        if (!outcome.reported && outcome.end.how == ChildEnd::How::Exited &&
            outcome.end.exitCode == kChildCannotReport) {
            std::string why = files[i].log.Read(4096);
            while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
                why.pop_back();
            }
            throw ToolError(schedules[i].Name() + ": check's child could not report: " + why);
        }
        if (outcome.end.how == ChildEnd::How::NotStarted) {
            // The system's refusal (a path too long, no processes left) is
            // check's own, never a breach of the plug-in.
            throw ToolError(schedules[i].Name() +
                            ": check could not start its child: " + outcome.end.description);
        }
        DescribeEnd(outcome, settings.stallSeconds);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// The schedules over the bars given run first; an edge chart's schedule runs
// only when its kind finished over the bars given, since a plug-in that
// crashes or hangs there would do so on every chart, at a child's cost each.
// The timed schedules run last, alone. Those in `done` have run already.
std::vector<ScheduleOutcome> RunInChildren(const CheckSettings& settings,
                                           const std::vector<ScheduleId>& schedules,
                                           std::map<ScheduleId, ScheduleOutcome> done,
                                           std::size_t held)
{
    const unsigned parallel = settings.parallel != 0 ? settings.parallel : UsableProcessors();
    const auto run = [&](std::vector<ScheduleId> group, unsigned atOnce) {
        group.erase(std::remove_if(group.begin(), group.end(),
                                   [&](const ScheduleId& id) { return done.count(id) != 0; }),
                    group.end());
        for (ScheduleOutcome& outcome : RunGroup(settings, group, atOnce, held)) {
            const ScheduleId id = outcome.id;
            done.emplace(id, std::move(outcome));
        }
    };
    const auto pick = [&](bool edge, bool timed) {
        std::vector<ScheduleId> group;
        for (const ScheduleId& id : schedules) {
            if ((id.chart != EdgeChart::Given) == edge && KindInfo(id.kind).Has(kTimed) == timed) {
                group.push_back(id);
            }
        }
        return group;
    };
    // The edge charts' schedules whose kind finished over the bars given.
    const auto edges = [&](bool timed) {
        std::vector<ScheduleId> group;
        for (const ScheduleId& id : pick(true, timed)) {
            const auto given = done.find(id.OnBarsGiven());
            if (given == done.end() || given->second.problem.empty()) {
                group.push_back(id);
                continue;
            }
            ScheduleOutcome skipped;
            skipped.id = id;
            skipped.problem =
                "not run, as " + given->first.Name() + " did not finish on the bars given";
            done.emplace(id, std::move(skipped));
        }
        return group;
    };
    run(pick(false, false), parallel);
    run(edges(false), parallel);
    run(pick(false, true), 1);
    run(edges(true), 1);

    std::vector<ScheduleOutcome> outcomes;
    for (const ScheduleId& id : schedules) {
        outcomes.push_back(std::move(done.at(id)));
    }
    return outcomes;
}

std::vector<ScheduleOutcome> RunInProcess(const CheckSettings& settings,
                                          const std::vector<ScheduleId>& schedules,
                                          std::map<ScheduleId, ScheduleOutcome> done,
                                          std::size_t held)
{
    const std::vector<std::vector<CKXBar>> sources(
        settings.dataBars.begin(),
        settings.dataBars.begin() +
            static_cast<std::ptrdiff_t>(std::min(held - 1, settings.dataBars.size())));
    std::vector<ScheduleOutcome> outcomes;
    CPluginModule module(settings.plugin);
    CPluginModule::ExecuteFunction execute = module.Execute();
    for (const ScheduleId& id : schedules) {
        if (const auto found = done.find(id); found != done.end()) {
            outcomes.push_back(std::move(found->second));
            continue;
        }
        ScheduleOutcome outcome;
        outcome.id = id;
        outcome.end.how = ChildEnd::How::Exited;
        outcome.reported = true;
        if (execute == nullptr) {
            outcome.result.schedule = id.Name();
            outcome.result.loaded = false;
            outcome.result.Breach(RunsRow().id,
                                  "the module did not load: " + LoadFailureMessage(module));
        } else {
            outcome.result =
                RunSchedule(id, execute, settings.bars, sources, settings.seed, nullptr);
        }
        DescribeEnd(outcome, settings.stallSeconds);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// How many data sources the plug-in is checked with, found from its full run
// over the bars given, whose outcome lands in `done`: every one given with
// --data; else from data source 0 alone, and all that `settings` has once
// its host calls named one beyond (the call that threw for a data source the
// chart lacked included): it may read more where a source is absent or
// filled. So a plug-in that reads data source 0 only costs the full run it
// needs anyway.
std::size_t SourcesToHold(const CheckSettings& settings,
                          std::map<ScheduleId, ScheduleOutcome>& done)
{
    const std::size_t available = 1 + settings.dataPaths.size();
    std::size_t held = settings.holdEveryDataSource ? available : 1;
    while (true) {
        const std::vector<ScheduleId> first = {ScheduleId{ScheduleKind::FullRun}};
        std::vector<ScheduleOutcome> outcomes = settings.inProcess
                                                    ? RunInProcess(settings, first, {}, held)
                                                    : RunInChildren(settings, first, {}, held);
        ScheduleOutcome& outcome = outcomes.front();
        const std::uint64_t read = outcome.reported ? outcome.result.sourcesRead : 0;
        if (read > held && held < available) {
            held = available; // it may read more where a source is absent or filled
            continue;
        }
        done.emplace(outcome.id, std::move(outcome));
        return held;
    }
}

TextPattern Pattern(const std::string& text, const char* option)
{
    try {
        return TextPattern(text);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string(option) + " '" + text +
                         "' is no regular expression: " + e.what());
    }
}

// Where an installation puts a file that comes with chart-host, as seen from
// chart-host's folder (the build folder copies it there too); never a path of
// the build. Empty when chart-host cannot tell its own folder.
std::string BundledPath(const char* fromTools)
{
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        return {};
    }
    return Utf8FromPath((PathFromUtf8(folder) / fromTools).lexically_normal());
}

bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(PathFromUtf8(path), error);
}

} // namespace

std::string DefaultCheckBars()
{
    const std::string path = BundledPath(CHARTHOST_SAMPLE_BARS);
    if (path.empty()) {
        throw InputError("no --bars given, and chart-host cannot tell its own folder to find its "
                         "sample: name the bars with --bars FILE.csv");
    }
    if (!IsRegularFile(path)) {
        throw InputError("no --bars given, and no sample at " + path +
                         ": name the bars with --bars FILE.csv");
    }
    return path;
}

std::string DefaultCheckData()
{
    const std::string path = BundledPath(CHARTHOST_SAMPLE_DATA);
    return IsRegularFile(path) ? path : std::string();
}

CheckReport CheckPlugin(const CheckSettings& settings)
{
    CheckReport report;
    report.plugin = settings.plugin;
    report.bars = settings.barsPath;
    report.barCount = settings.bars.size();
    report.seed = settings.seed;

    ModuleTables tables;
    try {
        tables = ReadModuleTables(settings.plugin);
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
    const bool callable = ExecuteProblem(tables).empty();

    const TextPattern include =
        Pattern(settings.include.empty() ? ".*" : settings.include, "--include");
    const TextPattern exclude =
        Pattern(settings.exclude.empty() ? "$^" : settings.exclude, "--exclude");
    std::vector<const CheckRow*> selected;
    for (const CheckRow* row : CheckRows()) {
        const bool in = include.Finds(row->id) || include.Finds(row->title);
        const bool out = exclude.Finds(row->id) || exclude.Finds(row->title);
        if (in && !out) {
            selected.push_back(row);
        }
    }
    if (selected.empty()) {
        // Running nothing and reporting a pass would tell an author's CI
        // that the module is sound.
        std::string given;
        if (!settings.include.empty()) {
            given += "--include '" + settings.include + "'";
        }
        if (!settings.exclude.empty()) {
            given +=
                std::string(given.empty() ? "" : " with ") + "--exclude '" + settings.exclude + "'";
        }
        throw UsageError(given + " leaves no row to check; check --list names them");
    }

    // The first run decides how many data sources every schedule holds.
    std::map<ScheduleId, ScheduleOutcome> done;
    bool runs = false;
    for (const CheckRow* row : selected) {
        runs = runs || row->input != RowInput::ModuleFile;
    }
    const std::size_t held = callable && runs ? SourcesToHold(settings, done) : 1;
    // A plug-in that reads a data source check has no file for cannot be
    // checked: that is check's input to mend, not the plug-in's breach.
    if (const auto full = done.find(ScheduleId{ScheduleKind::FullRun});
        full != done.end() && full->second.reported && full->second.result.sourcesRead > held) {
        const std::string source = std::to_string(held);
        throw InputError("the plug-in reads data source " + source +
                         ", and check has no file for it: give it with --data " + source +
                         "=FILE.csv, of bars on the dates of " + settings.barsPath +
                         " (the bundled index stands in only on its own days)");
    }
    report.dataPaths.assign(settings.dataPaths.begin(),
                            settings.dataPaths.begin() + static_cast<std::ptrdiff_t>(held - 1));

    const std::vector<ScheduleId> all = ScheduleIds(settings.bars.size(), held);
    std::vector<ScheduleId> needed;
    for (const CheckRow* row : selected) {
        for (const ScheduleId& s : SchedulesFor(*row, all)) {
            if (std::find(needed.begin(), needed.end(), s) == needed.end()) {
                needed.push_back(s);
            }
        }
    }
    // Keep the catalogue's order of schedules.
    std::vector<ScheduleId> schedules;
    for (const ScheduleId& s : all) {
        if (std::find(needed.begin(), needed.end(), s) != needed.end()) {
            schedules.push_back(s);
        }
    }
    // A module that does not load in the first run loads in none: the runs
    // row says why, once, and no other schedule is started.
    std::string unloaded;
    for (const auto& [id, outcome] : done) {
        if (outcome.reported && !outcome.result.loaded) {
            unloaded = FirstFinding(outcome, RunsRow().id);
        }
    }
    std::vector<ScheduleOutcome> outcomes;
    if (!unloaded.empty()) {
        for (auto& [id, outcome] : done) {
            outcomes.push_back(std::move(outcome));
        }
    } else if (callable && !schedules.empty()) {
        outcomes = settings.inProcess ? RunInProcess(settings, schedules, std::move(done), held)
                                      : RunInChildren(settings, schedules, std::move(done), held);
    }
    const bool runsSelected =
        std::find(selected.begin(), selected.end(), &RunsRow()) != selected.end();

    for (const CheckRow* row : selected) {
        if (row->input == RowInput::ModuleFile) {
            report.rows.push_back(row->judgeFile(*row, tables));
        } else if (!callable) {
            report.rows.push_back(row->Result(Verdict::NotRun, "see exports"));
        } else if (!unloaded.empty() && row != &RunsRow()) {
            report.rows.push_back(row->Result(
                Verdict::NotRun, runsSelected ? "the module did not load: see runs" : unloaded));
        } else if (settings.inProcess && row == &HiddenStateRow()) {
            // What a module keeps outside the record carries from schedule to
            // schedule in one process.
            report.rows.push_back(row->Result(
                Verdict::NotRun, "state across records needs a process per schedule: not judged "
                                 "with --in-process"));
        } else {
            Outcomes feeding;
            for (const ScheduleId& s : SchedulesFor(*row, schedules)) {
                for (const ScheduleOutcome& outcome : outcomes) {
                    if (outcome.id == s) {
                        feeding.push_back(&outcome);
                    }
                }
            }
            report.rows.push_back(row->judge(*row, feeding));
        }
    }
    return report;
}

// A child dies with check: told so by the system where it can be (Linux),
// and it never starts when check has already gone. On Windows the job that
// check runs its children in does the same.
bool OrphanedAtStart(const std::string& parent)
{
    return !EndWithParent(parent);
}

int RunCheckChild(const ChildRequest& request)
{
    if (OrphanedAtStart(request.parent)) {
        return 1;
    }
    ProgressBoard board(request.progress);
    const ReadOptions read = request.Read();
    std::vector<CKXBar> bars = ReadBarsFile(request.bars, read).bars;
    std::vector<std::vector<CKXBar>> sources;
    for (const std::string& data : request.data) {
        sources.push_back(ReadDataSourceFile(data, read).bars);
    }
    // What the process holds before the module loads, after (its
    // initialisers, DllMain) and after the schedule.
    const ProcessSnapshot beforeLoad = TakeProcessSnapshot();
    CPluginModule module(request.plugin);
    CPluginModule::ExecuteFunction execute = module.Execute();
    const ProcessSnapshot afterLoad = TakeProcessSnapshot();
    const std::string name = request.schedule.Name();
    ScheduleResult result;
    result.schedule = name;
    int status = 0;
    if (execute == nullptr) {
        result.loaded = false;
        result.Breach(RunsRow().id, "the module did not load: " + LoadFailureMessage(module));
        status = kChildNotLoaded;
    } else {
        result =
            RunSchedule(request.schedule, execute, std::move(bars), sources, request.seed, &board);
        CompareProcessSnapshots(beforeLoad, afterLoad,
                                name + ": loading the module (its initialisers)", result);
        CompareProcessSnapshots(afterLoad, TakeProcessSnapshot(), name + ": its Execute calls",
                                result);
    }
    std::string error;
    if (!WriteChildFile(request.result, SerializeResult(result), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kChildCannotReport;
    }
    return status;
}

std::string ListChecks()
{
    std::string out;
    for (const CheckRow* row : CheckRows()) {
        const std::string id = row->id;
        out += id + std::string(20 - id.size(), ' ') + row->title + "\n" + std::string(20, ' ') +
               row->catches + "\n";
    }
    return out + ListSchedules() +
           "\nWhat each row checks, what a failure means and how to fix it: check.md (in "
           "docs/, or share/doc/OBV/ of the Linux package)\n";
}

} // namespace charthost
