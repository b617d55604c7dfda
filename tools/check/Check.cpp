#include "tools/check/Check.h"

#include "host/PluginModule.h"
#include "tools/chart-host/BarsCsv.h"
#include "tools/chart-host/OutputFiles.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/CheckRegistry.h"
#include "tools/check/CheckSchedules.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/rules/Rules.h"
#include "tools/support/ExecutablePath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace charthost {
namespace {

namespace fs = std::filesystem;

// A folder of our own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate =
                base / ("chart-host-check-" + std::to_string(random()) + std::to_string(attempt));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a folder for check's children under " +
                                 base.string());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string FileName(std::string schedule)
{
    for (char& c : schedule) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return schedule;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `schedules` in children, at most `parallel` at once, and reads what
// each reported.
std::vector<ScheduleOutcome> RunGroup(const CheckSettings& settings, const ScratchFolder& scratch,
                                      const std::vector<std::string>& schedules, unsigned parallel)
{
    std::vector<ChildLaunch> launches;
    std::vector<std::string> resultFiles;
    for (const std::string& name : schedules) {
        const std::string stem = scratch.File(FileName(name));
        CreateProgressFile(stem + ".progress");
        resultFiles.push_back(stem + ".result");
        launches.push_back(
            ChildLaunch{{"check", "--plugin", settings.plugin, "--bars", settings.barsPath,
                         "--seed", std::to_string(settings.seed), "--run-schedule", name,
                         "--result", resultFiles.back(), "--progress", stem + ".progress"},
                        stem + ".log",
                        stem + ".progress"});
    }
    const std::vector<ChildEnd> ends =
        RunChildren(settings.program, launches, parallel, settings.stallSeconds);
    std::vector<ScheduleOutcome> outcomes;
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        ScheduleOutcome outcome;
        outcome.name = schedules[i];
        outcome.end = ends[i];
        const std::string text = ReadText(resultFiles[i]);
        if (!text.empty()) {
            try {
                outcome.result = ParseResult(text);
                outcome.reported = true;
            } catch (const std::exception&) {
                outcome.reported = false; // a child that died while writing
            }
        }
        DescribeEnd(outcome, settings.stallSeconds);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// The schedules over the bars given run first; an edge chart's schedule runs
// only when its kind finished over the bars given, since a plug-in that
// crashes or hangs there would do so on every chart, at a child's cost each.
// The timed schedules run last, alone.
std::vector<ScheduleOutcome> RunInChildren(const CheckSettings& settings,
                                           const std::vector<std::string>& schedules)
{
    ScratchFolder scratch;
    const unsigned parallel = settings.parallel != 0
                                  ? settings.parallel
                                  : std::max(1u, std::thread::hardware_concurrency());
    std::map<std::string, ScheduleOutcome> done;
    const auto run = [&](const std::vector<std::string>& group, unsigned atOnce) {
        for (ScheduleOutcome& outcome : RunGroup(settings, scratch, group, atOnce)) {
            std::string name = outcome.name;
            done.emplace(std::move(name), std::move(outcome));
        }
    };
    const auto timed = [](const std::string& name) { return KindOf(name) == kTimedKind; };
    const auto pick = [&](bool edge, bool isTimed) {
        std::vector<std::string> group;
        for (const std::string& name : schedules) {
            if (ChartOf(name).empty() != edge && timed(name) == isTimed) {
                group.push_back(name);
            }
        }
        return group;
    };
    // The edge charts' schedules whose kind finished over the bars given.
    const auto edges = [&](bool isTimed) {
        std::vector<std::string> group;
        for (const std::string& name : pick(true, isTimed)) {
            const auto given = done.find(KindOf(name));
            if (given == done.end() || given->second.problem.empty()) {
                group.push_back(name);
                continue;
            }
            ScheduleOutcome skipped;
            skipped.name = name;
            skipped.problem = "not run, as " + given->first + " did not finish on the bars given";
            done.emplace(name, std::move(skipped));
        }
        return group;
    };
    run(pick(false, false), parallel);
    run(edges(false), parallel);
    run(pick(false, true), 1);
    run(edges(true), 1);

    std::vector<ScheduleOutcome> outcomes;
    for (const std::string& name : schedules) {
        outcomes.push_back(std::move(done.at(name)));
    }
    return outcomes;
}

std::vector<ScheduleOutcome> RunInProcess(const CheckSettings& settings,
                                          const std::vector<std::string>& schedules)
{
    std::vector<ScheduleOutcome> outcomes;
    CPluginModule module(settings.plugin);
    CPluginModule::ExecuteFunction execute = module.Execute();
    for (const std::string& name : schedules) {
        ScheduleOutcome outcome;
        outcome.name = name;
        outcome.end.how = ChildEnd::How::Exited;
        outcome.reported = true;
        if (execute == nullptr) {
            outcome.result.schedule = name;
            outcome.result.Breach(RunsRow().id, "the module did not load: " + module.Error());
        } else {
            outcome.result = RunSchedule(name, execute, settings.bars, settings.seed, nullptr);
        }
        DescribeEnd(outcome, settings.stallSeconds);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::regex Pattern(const std::string& text, const char* option)
{
    try {
        return std::regex(text);
    } catch (const std::regex_error& e) {
        throw UsageError(std::string(option) + " '" + text +
                         "' is no regular expression: " + e.what());
    }
}

} // namespace

std::string DefaultCheckBars()
{
    // Where an installation puts the sample, as seen from chart-host's folder
    // (the build folder copies it there too); never a path of the build.
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        throw InputError("no --bars given, and chart-host cannot tell its own folder to find its "
                         "sample: name the bars with --bars FILE.csv");
    }
    const std::string path = (fs::path(folder) / CHARTHOST_SAMPLE_BARS).lexically_normal().string();
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw InputError("no --bars given, and no sample at " + path +
                         ": name the bars with --bars FILE.csv");
    }
    return path;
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

    const std::regex include =
        Pattern(settings.include.empty() ? ".*" : settings.include, "--include");
    const std::regex exclude =
        Pattern(settings.exclude.empty() ? "$^" : settings.exclude, "--exclude");
    std::vector<const CheckRow*> selected;
    for (const CheckRow* row : CheckRows()) {
        const bool in =
            std::regex_search(row->id, include) || std::regex_search(row->title, include);
        const bool out =
            std::regex_search(row->id, exclude) || std::regex_search(row->title, exclude);
        if (in && !out) {
            selected.push_back(row);
        }
    }

    const std::vector<std::string> all = ScheduleNames(settings.bars.size());
    std::vector<std::string> needed;
    for (const CheckRow* row : selected) {
        for (const std::string& s : SchedulesFor(*row, all)) {
            if (std::find(needed.begin(), needed.end(), s) == needed.end()) {
                needed.push_back(s);
            }
        }
    }
    // Keep the catalogue's order of schedules.
    std::vector<std::string> schedules;
    for (const std::string& s : all) {
        if (std::find(needed.begin(), needed.end(), s) != needed.end()) {
            schedules.push_back(s);
        }
    }
    std::vector<ScheduleOutcome> outcomes;
    if (callable && !schedules.empty()) {
        outcomes = settings.inProcess ? RunInProcess(settings, schedules)
                                      : RunInChildren(settings, schedules);
    }

    for (const CheckRow* row : selected) {
        if (row->input == RowInput::ModuleFile) {
            report.rows.push_back(row->judgeFile(*row, tables));
        } else if (!callable) {
            report.rows.push_back(
                row->Result(Verdict::NotRun, "the module has no Execute that the host can call"));
        } else {
            Outcomes feeding;
            for (const std::string& s : SchedulesFor(*row, schedules)) {
                for (const ScheduleOutcome& outcome : outcomes) {
                    if (outcome.name == s) {
                        feeding.push_back(&outcome);
                    }
                }
            }
            report.rows.push_back(row->judge(*row, feeding));
        }
    }
    return report;
}

int RunCheck(const Options& options)
{
    if (options.list) {
        std::fputs(ListChecks().c_str(), stdout);
        return 0;
    }
    CheckSettings settings;
    settings.plugin = options.plugin;
    settings.barsPath = options.bars.empty() ? DefaultCheckBars() : options.bars;
    BarsFile bars = ReadBarsFile(settings.barsPath);
    for (const std::string& note : bars.notes) {
        std::fprintf(stderr, "chart-host check: %s\n", note.c_str());
    }
    settings.bars = std::move(bars.bars);
    settings.inProcess = options.inProcess;
    settings.stallSeconds = options.stallSeconds;
    settings.include = options.include;
    settings.exclude = options.exclude;
    settings.seed = options.seed;
    settings.program = ExecutablePath();
    const CheckReport report = CheckPlugin(settings);
    const std::string table = RenderTable(report, options.onlyFailed);
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
    if (!options.json.empty()) {
        WriteFileAtomically(options.json, RenderJson(report));
    }
    return report.Passed() ? 0 : 1;
}

int RunCheckChild(const Options& options)
{
    ProgressBoard board(options.progress);
    CPluginModule module(options.plugin);
    CPluginModule::ExecuteFunction execute = module.Execute();
    ScheduleResult result;
    result.schedule = options.runSchedule;
    int status = 0;
    if (execute == nullptr) {
        result.Breach(RunsRow().id, "the module did not load: " + module.Error());
        status = 3;
    } else {
        const std::vector<CKXBar> bars = ReadBarsFile(options.bars).bars;
        result = RunSchedule(options.runSchedule, execute, bars, options.seed, &board);
    }
    WriteFileAtomically(options.result, SerializeResult(result));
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
    return out + "\nWhat each row checks, what a failure means and how to fix it: docs/check.md\n";
}

} // namespace charthost
