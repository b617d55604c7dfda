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
#include "tools/check/schedules/EdgeCharts.h"
#include "tools/check/schedules/Schedules.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/FileAccess.h"
#include "tools/support/ProcessProbes.h"
#include "tools/support/Processes.h"
#include "tools/support/TextPattern.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cctype>
#include <chrono>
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

// Times a schedule from its module's load to its end, as its result says:
// wall time, and the CPU time of the thread that runs it.
class ScheduleClock
{
public:
    ScheduleClock() : wall_(std::chrono::steady_clock::now()), cpu_(ThreadCpuSeconds()) {}
    void Stop(ScheduleResult& result) const
    {
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        const std::optional<double> cpu = ThreadCpuSeconds();
        result.cpuSeconds = cpu && cpu_ ? std::max(*cpu - *cpu_, 0.0) : -1.0;
    }

private:
    std::chrono::steady_clock::time_point wall_;
    std::optional<double> cpu_;
};

// How much chart a child's schedules cover at most, counted in bars: a
// child's start costs about as much as a few thousand bars' audit (under
// Wine a third of a second), while the schedules of a long chart are the
// work that runs side by side. A chart of fewer bars counts as kLeastBars:
// its schedule's fixed cost.
constexpr std::size_t kBarsPerChild = 16384;
constexpr std::size_t kLeastBars = 256;

// The schedules of `group` as the children run them: one after another in
// a child, in the group's order, up to kBarsPerChild; a schedule that is
// timed or needs a fresh process in a child of its own. Made from the
// schedules and the chart alone, never from the machine: the same module
// meets the same sequence of schedules in each child everywhere.
std::vector<std::vector<ScheduleId>> ChildBatches(const std::vector<ScheduleId>& group,
                                                  std::size_t givenBars)
{
    std::vector<std::vector<ScheduleId>> batches;
    std::size_t bars = 0;
    bool shared = false; // the last batch takes more
    for (const ScheduleId& id : group) {
        const ScheduleKindInfo& info = KindInfo(id.kind);
        const bool alone = info.Has(kTimed) || info.Has(kFreshProcess);
        const EdgeChartShape* shape = ShapeOf(id.chart);
        const std::size_t cost = std::max(shape != nullptr ? shape->bars : givenBars, kLeastBars);
        if (alone || !shared || bars + cost > kBarsPerChild) {
            batches.emplace_back();
            bars = 0;
        }
        batches.back().push_back(id);
        bars += cost;
        shared = !alone;
    }
    return batches;
}

// Runs each of `batches` in a child, at most `parallel` children at once,
// on charts of `held` data sources, and reads what each schedule reported.
// A child that ended before its batch did (a schedule crashed, hung or left
// the process other than it found it) leaves each schedule after it to a
// child of its own.
std::vector<ScheduleOutcome> RunGroup(const CheckSettings& settings,
                                      std::vector<std::vector<ScheduleId>> batches,
                                      unsigned parallel, std::size_t held)
{
    struct Files
    {
        ChildFile progress, log;
        std::vector<ChildFile> results; // one per schedule of the batch
    };
    const std::string parent = std::to_string(ThisProcessId());
    std::vector<ScheduleOutcome> outcomes;
    while (!batches.empty()) {
        std::vector<Files> files(batches.size());
        std::vector<ChildLaunch> launches;
        for (std::size_t b = 0; b < batches.size(); ++b) {
            Files& f = files[b];
            CreateProgressFile(f.progress);
            ChildRequest request;
            ChildLaunch launch;
            launch.inherit = {{f.progress.Native(), 3}};
            f.results.resize(batches[b].size());
            for (std::size_t i = 0; i < batches[b].size(); ++i) {
                const int slot = 4 + static_cast<int>(i);
                request.schedules.push_back(
                    ChildSchedule{batches[b][i], f.results[i].ChildName(slot)});
                launch.inherit.emplace_back(f.results[i].Native(), slot);
            }
            request.plugin = settings.plugin;
            request.bars = settings.barsPath;
            request.data.assign(
                settings.dataPaths.begin(),
                settings.dataPaths.begin() +
                    static_cast<std::ptrdiff_t>(std::min(held - 1, settings.dataPaths.size())));
            request.skipMissing = settings.skipMissing;
            request.dayOrder = settings.dayOrder;
            request.seed = settings.seed;
            request.budget = settings.budget;
            request.progress = f.progress.ChildName(3);
            request.parent = parent;
            launch.args = ChildArguments(request);
            launch.log = f.log.Native();
            launch.progress = [&f] { return ReadProgress(f.progress); };
            launches.push_back(std::move(launch));
        }
        // On a terminal, a line per schedule as its child ends: a long run
        // shows that it moves. Elsewhere (a log, CI) check stays quiet.
        const std::function<void(std::size_t)> progress = [&](std::size_t b) {
            const std::size_t through = std::min<std::size_t>(
                static_cast<std::size_t>(std::max(ReadProgress(files[b].progress).unit, 0)),
                batches[b].size() - 1);
            for (std::size_t i = 0; i <= through; ++i) {
                WriteError("chart-host check: " + batches[b][i].Name() + " done\n");
            }
        };
        const std::vector<ChildEnd> ends =
            RunChildren(settings.program, launches, parallel, settings.stallSeconds,
                        settings.showProgress ? progress : std::function<void(std::size_t)>());
        std::vector<std::vector<ScheduleId>> rest;
        for (std::size_t b = 0; b < batches.size(); ++b) {
            const std::vector<ScheduleId>& batch = batches[b];
            // Before its first schedule a child runs check's own code alone
            // (it starts and reads the bars): no plug-in to blame.
            if (ends[b].how == ChildEnd::How::Stalled && ends[b].last.begun == 0) {
                throw ToolError(
                    batch.front().Name() +
                    ": check's child did not begin its first schedule within ten times "
                    "--stall, at least a minute (a machine too busy, or check's own fault)");
            }
            // The child's end is the end of the schedule it was at; those
            // before it ran to their end, and those after it did not start.
            const std::size_t at = std::min<std::size_t>(
                static_cast<std::size_t>(std::max(ends[b].last.unit, 0)), batch.size() - 1);
            // A crash, a hang or another exit after an earlier schedule may
            // be what that one left behind: the schedule it ended in runs
            // again, in a child of its own, and owns what happens there.
            const bool clean = ends[b].how == ChildEnd::How::Exited && ends[b].exitCode == 0;
            const std::size_t owned = at > 0 && !clean ? at : at + 1;
            // The module that stopped one child would stop the next at each
            // schedule: the rest run side by side, each in a child of its own.
            for (std::size_t i = owned; i < batch.size(); ++i) {
                rest.push_back({batch[i]});
            }
            for (std::size_t i = 0; i < owned; ++i) {
                ScheduleOutcome outcome;
                outcome.id = batch[i];
                if (i == at) {
                    outcome.end = ends[b];
                } else {
                    outcome.end.how = ChildEnd::How::Exited;
                }
                const std::string text = files[b].results[i].Read();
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
                    std::string why = files[b].log.Read(4096);
                    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
                        why.pop_back();
                    }
                    throw ToolError(batch[i].Name() + ": check's child could not report: " + why);
                }
                if (outcome.end.how == ChildEnd::How::NotStarted) {
                    // The system's refusal (a path too long, no processes
                    // left) is check's own, never a breach of the plug-in.
                    throw ToolError(batch[i].Name() + ": check could not start its child: " +
                                    outcome.end.description);
                }
                DescribeEnd(outcome, settings.stallSeconds);
                outcomes.push_back(std::move(outcome));
            }
        }
        batches = std::move(rest);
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
    // Once a schedule was stopped for its cost, the module's bars cost more
    // the later they come in every schedule that computes as many: those
    // after it get a tenth of the budget, so that a check of such a module
    // takes seconds, not its count of schedules times the budget.
    CheckSettings current = settings;
    const auto lower = [&] {
        for (const auto& [id, outcome] : done) {
            if (StoppedForCost(outcome)) {
                current.budget = std::max(0.01, settings.budget / 10);
            }
        }
    };
    lower();
    const auto run = [&](std::vector<ScheduleId> group, unsigned atOnce) {
        group.erase(std::remove_if(group.begin(), group.end(),
                                   [&](const ScheduleId& id) { return done.count(id) != 0; }),
                    group.end());
        for (ScheduleOutcome& outcome :
             RunGroup(current, ChildBatches(group, settings.bars.size()), atOnce, held)) {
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
    // The edge charts' schedules whose kind finished over the bars given,
    // or was stopped there for its cost: the edge charts are short.
    const auto edges = [&](bool timed) {
        std::vector<ScheduleId> group;
        for (const ScheduleId& id : pick(true, timed)) {
            const auto given = done.find(id.OnBarsGiven());
            if (given == done.end() || given->second.problem.empty() ||
                StoppedForCost(given->second)) {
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
    lower();
    run(edges(false), parallel);
    lower();
    run(pick(false, true), 1);
    lower();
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
    WatchedModule watched(settings.plugin);
    CPluginModule& module = watched.Module();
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
            const ScheduleClock clock;
            outcome.result = RunSchedule(id, execute, settings.bars, sources, settings.seed,
                                         settings.budget, nullptr);
            clock.Stop(outcome.result);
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
    for (const ScheduleOutcome& outcome : outcomes) {
        if (outcome.reported) {
            report.times.push_back(CheckReport::ScheduleTime{
                outcome.id.Name(), outcome.result.seconds, outcome.result.cpuSeconds});
        }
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
    const std::vector<CKXBar> bars = ReadBarsFile(request.bars, read).bars;
    std::vector<std::vector<CKXBar>> sources;
    for (const std::string& data : request.data) {
        sources.push_back(ReadDataSourceFile(data, read).bars);
    }
    // The process as the first schedule finds it. A later schedule runs in
    // this process only when, with the module unloaded, the process is so
    // again: no thread of the module's left, its code gone from memory (so
    // the next load starts its statics afresh), and every item the
    // process-state row compares as it was, once check has put back those
    // it can (a module that changes the locale on every call would need a
    // child per schedule, a third of a second each under Wine).
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer starts a thread of its own with a program's first
    // thread: started here, before the module, so that it is not the module's.
    std::thread([] {}).join();
#endif
    const std::optional<std::vector<std::uint64_t>> threads = ThreadIds();
    const ProcessSnapshot firstState = TakeProcessSnapshot();
    // Where the environment's entries lie while none lies in the module's
    // memory: after an unload, its texts are read only where they still do.
    std::optional<std::vector<const void*>> safeEnvironment = EnvironmentAddresses();
    ProcessSnapshot beforeLoad = firstState;
    const RestorableProcessState restorable;
    for (std::size_t unit = 0; unit < request.schedules.size(); ++unit) {
        board.BeginSchedule(static_cast<std::int32_t>(unit));
        const ChildSchedule& schedule = request.schedules[unit];
        const void* code = nullptr;
        {
            // What the process holds before the module loads (beforeLoad),
            // after (its initialisers, DllMain) and after the schedule.
            const ScheduleClock clock;
            CPluginModule module(request.plugin);
            CPluginModule::ExecuteFunction execute = module.Execute();
            const ProcessSnapshot afterLoad = TakeProcessSnapshot();
            const std::optional<std::vector<std::uint64_t>> loadedThreads = ThreadIds();
            const std::string name = schedule.id.Name();
            ScheduleResult result;
            result.schedule = name;
            ProcessSnapshot afterCalls;
            int status = 0;
            if (execute == nullptr) {
                result.loaded = false;
                result.Breach(RunsRow().id,
                              "the module did not load: " + LoadFailureMessage(module));
                status = kChildNotLoaded;
            } else {
                code = reinterpret_cast<const void*>(execute);
                // Loading's changes first: the calls' would hide them.
                ScheduleResult loading;
                const std::string loadingWhen = name + ": loading the module (its initialisers)";
                CompareProcessSnapshots(beforeLoad, afterLoad, loadingWhen, loading, false);
                ThreadsLeft(threads, loadedThreads, loadingWhen, loading);
                result = RunSchedule(schedule.id, execute, bars, sources, request.seed,
                                     request.budget, &board);
                for (const Finding& found : loading.findings) {
                    std::vector<Finding>& findings = result.findings;
                    findings.erase(
                        std::remove_if(findings.begin(), findings.end(),
                                       [&](const Finding& f) { return f.row == found.row; }),
                        findings.end());
                    findings.insert(findings.begin(), found);
                }
                const std::string callsWhen = name + ": its Execute calls";
                afterCalls = TakeProcessSnapshot();
                CompareProcessSnapshots(afterLoad, afterCalls, callsWhen, result);
                ThreadsLeft(loadedThreads, ThreadIds(), callsWhen, result);
            }
            clock.Stop(result);
            std::string error;
            if (!WriteChildFile(schedule.result, SerializeResult(result), error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return kChildCannotReport;
            }
            board.Reported();
            // A module that left a thread has its breach in the result. Its
            // thread runs on in code that unloading takes away, and exiting
            // would run the module's destructors beside it: what followed
            // would hang or crash as the scheduler chose (Wine x86 has hung
            // there), so the process ends here, as no host would.
            if (threads && ThreadIds() != threads) {
                EndProcessNow(status);
            }
            // The process ends as it would after one schedule: when this
            // was the last, or when the module changed the process in a way
            // check cannot put back.
            if (status != 0 || unit + 1 == request.schedules.size() || !threads) {
                return status;
            }
            // The module and its own dependencies are loaded yet.
            if (!SnapshotChange(firstState, afterCalls, false).empty()) {
                if (!restorable.Restore() ||
                    !SnapshotChange(firstState, TakeProcessSnapshot(), false).empty()) {
                    return status;
                }
                // The environment set back lies elsewhere, none of it in
                // the module (Restore made sure).
                safeEnvironment = EnvironmentAddresses();
            }
        }
        // Unloaded: its code gone, and nothing changed by its unloading (a
        // destructor may have started a thread, or changed an item), the
        // environment's entries first, by where they lie.
        if (InLoadedLibrary(code) || ThreadIds() != threads ||
            EnvironmentAddresses() != safeEnvironment) {
            return 0; // the parent runs the rest in another child
        }
        beforeLoad = TakeProcessSnapshot();
        if (!SnapshotChange(firstState, beforeLoad, true).empty()) {
            return 0;
        }
    }
    return 0;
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
