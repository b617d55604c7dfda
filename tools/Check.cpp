/*
 * Drives a plug-in's Execute through five schedules, each on a chart record of its own, and turns
 * what happened into result rows. A plan decides which bars the record holds and where each call
 * starts; the audit replays the host's trace after each call and keeps the first breach of each
 * rule. The plots left by the first full run are the reference that the other schedules are
 * compared with, bit for bit. The command then prints the rows and derives the exit code from
 * them.
 */
#include "tools/Check.h"

#include "host/SysFuncs.h"
#include "tools/BarsCsv.h"
#include "tools/HostRun.h"
#include "tools/ModuleExports.h"
#include "tools/PlotCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace charthost {
namespace {

// One schedule's outcome: the record it left and what went wrong on the way.
struct ScheduleRun
{
    std::string name;
    // The record the plug-in works on; its plots are compared once the schedule is over, so it is
    // kept even when Execute threw.
    CKXBaseData base;
    std::string failure; // an exception from Execute, if any
    // Per contract rule, the first breach seen while the schedule ran.
    std::string lookAhead;
    std::string checkouts;
    std::string lookback;
};

// Watches each Execute call of a schedule through the host's trace.
class CallAudit
{
public:
    // One audit serves a whole schedule, and writes its findings straight into `run`, which must
    // outlive it.
    explicit CallAudit(ScheduleRun& run) : run_(run) {}

    // Runs one call from bar `from`, then walks its trace in order. An exception leaves before the
    // walk and ends the schedule in RunSchedule, so the trace of a call that threw is not
    // examined.
    void Execute(CPluginModule::ExecuteFunction execute, std::int32_t from)
    {
        CKXBaseData& base = run_.base;
        CKXHostHooks& hooks = EnableHooks(base);
        hooks.traceCalls = true;
        // Entries of an earlier call would otherwise be measured against this call's bars.
        hooks.trace.clear();
        const std::int32_t count = static_cast<std::int32_t>(PrimaryBarCount(base));
        base.curBar = from;
        execute(&base);

        // Moves on only at a checkout. With 4 expected, a Close traced at bar 5 is a look-ahead;
        // once bar 4 is checked out, the same call is in order.
        std::int32_t expected = from; // the bar whose calls are being seen
        for (const CKXTraceEntry& call : hooks.trace) {
            Lookback(call.maxBarsBack, call.barsBackExceeded, &call);
            if (call.method == CKXHostMethod::BarCheckout) {
                if (call.curBar != expected && run_.checkouts.empty()) {
                    run_.checkouts = "Execute from bar " + std::to_string(from) + ": bar " +
                                     std::to_string(call.curBar) + " checked out where bar " +
                                     std::to_string(expected) + " was due";
                }
                // Follows the bar really checked out, not the one that was due, so after a skipped
                // bar later reads are judged from where the plug-in now is.
                expected = call.curBar + 1;
            } else if (call.curBar > expected && run_.lookAhead.empty()) {
                run_.lookAhead = "bar " + std::to_string(expected) + ": " +
                                 HostMethodName(call.method) + " read bar " +
                                 std::to_string(call.curBar);
            }
        }
        // The walk above sees only checkouts that happened; bars left out at the end show up here.
        if (expected < count && run_.checkouts.empty()) {
            run_.checkouts = "Execute from bar " + std::to_string(from) + ": bar " +
                             std::to_string(expected) + " never checked out";
        }
        // On a chart of 10 bars, a call from bar 4 must end with curBar at 9, while a call from
        // bar 10 has nothing to compute and must leave it at 10.
        const std::int32_t after = from < count ? count - 1 : from;
        if (base.curBar != after && run_.checkouts.empty()) {
            run_.checkouts = "Execute from bar " + std::to_string(from) + ": curBar is " +
                             std::to_string(base.curBar) + " after the call, expected " +
                             std::to_string(after);
        }
        Lookback(base.maxBarsBack, base.barsBackExceeded, nullptr);
    }

private:
    // `at` is the host call that saw the values, or null for the record after
    // the call.
    void Lookback(std::int32_t maxBarsBack, std::int32_t exceeded, const CKXTraceEntry* at)
    {
        // Only the first breach is worded, but the marks below are brought up to date on every
        // call.
        if (run_.lookback.empty()) {
            const std::string where = at ? "at " + std::string(HostMethodName(at->method)) +
                                               " on bar " + std::to_string(at->curBar)
                                         : std::string("after Execute");
            if (maxBarsBack < maxBarsBack_) {
                run_.lookback = "maxBarsBack fell from " + std::to_string(maxBarsBack_) + " to " +
                                std::to_string(maxBarsBack) + " " + where;
            } else if (exceeded == 0 && exceeded_ != 0) {
                run_.lookback = "barsBackExceeded was cleared " + where;
            }
        }
        // The mark keeps the highest value seen, and the flag below keeps its first nonzero value,
        // so both show what the record may not fall back from.
        maxBarsBack_ = std::max(maxBarsBack_, maxBarsBack);
        exceeded_ = exceeded_ != 0 ? exceeded_ : exceeded;
    }

    ScheduleRun& run_;
    // Both marks last from one Execute call to the next, so a value lowered between two calls of a
    // schedule is noticed too.
    std::int32_t maxBarsBack_ = 0;
    std::int32_t exceeded_ = 0;
};

using Plan = void (*)(CallAudit&, CPluginModule::ExecuteFunction, std::vector<CKXBar>&,
                      const std::vector<CKXBar>&);

// Runs one plan on a fresh record. With `startEmpty` the record begins without bars and the plan
// feeds them in from `bars`; otherwise it holds them all from the start.
ScheduleRun RunSchedule(const std::string& name, CPluginModule::ExecuteFunction execute,
                        const std::vector<CKXBar>& bars, bool startEmpty, Plan plan)
{
    ScheduleRun run;
    run.name = name;
    run.base = MakeChartRecord(startEmpty ? std::vector<CKXBar>{} : bars);
    CallAudit audit(run);
    try {
        // The plan gets the record's own bar vector, so a bar it appends or changes is what the
        // plug-in reads in the next call.
        plan(audit, execute, run.base.dataSources[0].dataSets[0].bars, bars);
    } catch (const std::exception& e) {
        run.failure = "Execute threw at bar " + std::to_string(run.base.curBar) + ": " + e.what();
    }
    return run;
}

void FullPlan(CallAudit& audit, CPluginModule::ExecuteFunction execute, std::vector<CKXBar>&,
              const std::vector<CKXBar>&)
{
    audit.Execute(execute, 0);
}

// Each call sees a chart that ends at the bar it computes, as when bars arrive one at a time.
void StreamPlan(CallAudit& audit, CPluginModule::ExecuteFunction execute, std::vector<CKXBar>& live,
                const std::vector<CKXBar>& bars)
{
    for (std::size_t i = 0; i < bars.size(); ++i) {
        live.push_back(bars[i]);
        audit.Execute(execute, static_cast<std::int32_t>(i));
    }
}

void RecomputePlan(CallAudit& audit, CPluginModule::ExecuteFunction execute,
                   std::vector<CKXBar>& live, const std::vector<CKXBar>&)
{
    audit.Execute(execute, 0);
    const auto n = static_cast<std::int32_t>(live.size());
    // The starts jump back and forth over a finished chart: for 9 bars they are 4, 1, 8, 3 and 9,
    // the last of which asks for no bar at all. On an empty chart n - 1 is -1, which the test
    // below drops.
    for (const std::int32_t k : {n / 2, 1, n - 1, n / 3, n}) {
        if (k >= 0) {
            audit.Execute(execute, k);
        }
    }
}

// The last bar forms: each new bar first arrives with other values, changes
// twice, and settles on its final close and volume, with Execute from that
// bar after every change.
void FormingPlan(CallAudit& audit, CPluginModule::ExecuteFunction execute,
                 std::vector<CKXBar>& live, const std::vector<CKXBar>& bars)
{
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const CKXBar& final = bars[i];
        CKXBar forming = final;
        const double open = i > 0 ? bars[i - 1].close : final.close;
        live.push_back(forming);
        for (const double step : {0.0, 1.0, -1.0}) {
            // Starting from the previous close, or from the bar's own on the first bar. With 98
            // before and a final close of 100 the step is 2, so the closes tried are 98, 100 and
            // 96, with a half, three quarters and a quarter of the final volume.
            live.back().close = open + step * (1.0 + std::abs(final.close) * 0.01);
            live.back().volume = final.volume * (step + 2.0) / 4.0;
            audit.Execute(execute, static_cast<std::int32_t>(i));
        }
        // The fourth call on the bar has the final values; whatever the three before it left in
        // series or plots must not show in its result.
        live.back() = final;
        audit.Execute(execute, static_cast<std::int32_t>(i));
    }
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first bar and plot where `run` differs from `reference`, or "".
std::string FirstDifference(const CKXBaseData& reference, const CKXBaseData& run)
{
    // Looked up by name, so the order in which a run first made its plots does not count as a
    // difference.
    std::map<std::string, const CKXPlot*> plots;
    for (const CKXPlot& plot : run.plots.plots) {
        plots[plot.name] = &plot;
    }
    for (const CKXPlot& expected : reference.plots.plots) {
        const auto found = plots.find(expected.name);
        if (found == plots.end()) {
            return "plot \"" + expected.name + "\" never plotted";
        }
        const std::vector<double>& values = found->second->values;
        for (std::size_t bar = 0; bar < std::max(values.size(), expected.values.size()); ++bar) {
            const bool haveA = bar < expected.values.size();
            const bool haveB = bar < values.size();
            // The lengths are tested first, so both vectors are indexed only where both have the
            // bar. A run with fewer or more values than the reference therefore differs at the
            // first bar that only one of them has.
            if (haveA != haveB || !SameBits(expected.values[bar], values[bar])) {
                std::string a;
                std::string b;
                AppendDouble(a, haveA ? expected.values[bar] : std::nan(""));
                AppendDouble(b, haveB ? values[bar] : std::nan(""));
                return "bar " + std::to_string(bar) + ", plot \"" + expected.name + "\": " + b +
                       ", full run " + a;
            }
        }
        // What remains in the map after the loop are plots the reference does not have.
        plots.erase(found);
    }
    if (!plots.empty()) {
        return "plot \"" + plots.begin()->first + "\" not in the full run";
    }
    return {};
}

// An empty breach means the rule held, so the text decides the verdict.
void Add(std::vector<CheckResult>& results, std::string name, const std::string& breach)
{
    results.push_back(CheckResult{std::move(name), breach.empty(), false, breach});
}

// The first breach of one rule over all schedules, named by schedule.
std::string FirstBreach(const std::vector<ScheduleRun>& runs, std::string ScheduleRun::*rule)
{
    for (const ScheduleRun& run : runs) {
        if (!(run.*rule).empty()) {
            return run.name + ": " + run.*rule;
        }
    }
    return {};
}

} // namespace

// A failure to read the export table becomes a failed row and the schedules still run; without a
// function from the loader there is nothing to run, and the rows so far are returned.
std::vector<CheckResult> CheckPlugin(CPluginModule& module, const std::vector<CKXBar>& bars)
{
    std::vector<CheckResult> results;
    CPluginModule::ExecuteFunction execute = module.Execute();
    try {
        const ModuleTables tables = ReadModuleTables(module.Path());
        const bool found = std::find(tables.exports.begin(), tables.exports.end(), "Execute") !=
                           tables.exports.end();
        std::string others;
        for (const std::string& name : tables.exports) {
            if (name != "Execute") {
                others += (others.empty() ? "" : ", ") + name;
            }
        }
        Add(results, "exports Execute", found ? "" : "Execute is not in the export table");
        results.push_back(
            CheckResult{"other exports", true, true, others.empty() ? "none" : others});
    } catch (const std::exception& e) {
        Add(results, "exports Execute", e.what());
    }
    if (execute == nullptr) {
        Add(results, "Execute found by the loader", module.Error());
        return results;
    }

    std::vector<ScheduleRun> runs;
    runs.push_back(RunSchedule("full run", execute, bars, false, FullPlan));
    runs.push_back(RunSchedule("stream", execute, bars, true, StreamPlan));
    runs.push_back(RunSchedule("recompute", execute, bars, false, RecomputePlan));
    runs.push_back(RunSchedule("forming bar", execute, bars, true, FormingPlan));
    // The record is new but the module is the same one, so state the plug-in keeps outside the
    // record would show here.
    runs.push_back(RunSchedule("second full run", execute, bars, false, FullPlan));

    Add(results, "every schedule runs without an exception",
        FirstBreach(runs, &ScheduleRun::failure));
    const CKXBaseData& full = runs[0].base;
    // Indices 1 to 3: the first run is the reference itself, and the last has its own row at the
    // end.
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        Add(results, runs[i].name + " plots the full run's values",
            FirstDifference(full, runs[i].base));
    }
    Add(results, "no look-ahead", FirstBreach(runs, &ScheduleRun::lookAhead));
    Add(results, "each bar checked out once, in order; curBar N-1 after",
        FirstBreach(runs, &ScheduleRun::checkouts));
    Add(results, "maxBarsBack never falls, barsBackExceeded never cleared",
        FirstBreach(runs, &ScheduleRun::lookback));
    Add(results, "a second run on a fresh record plots the same",
        FirstDifference(full, runs.back().base));
    return results;
}

int RunCheck(CPluginModule& module, const Options& options)
{
    const std::string path = options.bars.empty() ? CHARTHOST_SAMPLE_BARS : options.bars;
    const BarsFile bars = ReadBarsFile(path);
    const std::vector<CheckResult> results = CheckPlugin(module, bars.bars);

    std::printf("chart-host check: %s on %s (%zu bars)\n\n", module.Path().c_str(), path.c_str(),
                bars.bars.size());
    std::printf("%-58s %-6s %s\n", "check", "result", "first breach / detail");
    bool passed = true;
    for (const CheckResult& result : results) {
        const char* verdict = result.informational ? "info" : result.passed ? "pass" : "FAIL";
        // Informational rows are made with `passed` set, so they cannot turn the outcome.
        passed = passed && result.passed;
        std::printf("%-58s %-6s %s\n", result.name.c_str(), verdict, result.detail.c_str());
    }
    std::printf("\n%s\n", passed ? "all checks passed" : "some checks FAILED");
    return passed ? 0 : 1;
}

} // namespace charthost
