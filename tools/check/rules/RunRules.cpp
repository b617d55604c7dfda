// What a run shows: every schedule runs to its end; bars streamed,
// recomputed or forming plot what one full run plots; and no bar's value
// depends on a later bar.
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"
#include "tools/check/schedules/ScheduleId.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace charthost {
namespace {

// Execute left by an exception that no schedule asked for.
class RunsWatcher : public CallWatcher
{
public:
    void End(AuditedCall& call, const ExecuteEnd& end) override
    {
        if (end.returned || end.leftByInjected || call.injected) {
            return; // an injected exception is the host-exceptions row's
        }
        // curBar as the exception left it: the shifted calls set it back as
        // they unwind, so it holds the bar the plug-in was computing.
        std::string what = "Execute threw while bar " + std::to_string(call.base.curBar) +
                           " was computed: " + end.failure;
        if (!call.lastCallBreach.empty()) {
            what += " (the host call that failed broke the rule " + call.lastCallBreach + ")";
        }
        call.Breach(RunsRow().id, what);
        if (call.result.threw.empty()) {
            call.result.threw = call.Prefix() + what;
        }
    }
};

CheckResult JudgeRuns(const CheckRow& row, const Outcomes& outcomes)
{
    // A schedule check stopped for its cost did not fail to run: whether it
    // would have run to its end is not known.
    std::string stopped;
    for (const ScheduleOutcome* outcome : outcomes) {
        if (StoppedForCost(*outcome)) {
            stopped = stopped.empty() ? outcome->id.Name() + ": " + outcome->problem : stopped;
        } else if (!outcome->problem.empty()) {
            return row.Result(Verdict::Fail, outcome->id.Name() + ": " + outcome->problem);
        }
    }
    const std::string thrown = FirstFinding(outcomes, row.id);
    if (!thrown.empty()) {
        return row.Result(Verdict::Fail, thrown);
    }
    return stopped.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::NotRun, stopped);
}

// The row's one schedule, beside the full run.
ScheduleKind ComparedSchedule(const CheckRow& row)
{
    return row.schedules.back();
}

// How a detail names the full run on `chart`: "the full run" over the bars
// given, "full run on NaN closes" on an edge chart.
std::string FullRunName(EdgeChart chart)
{
    return chart == EdgeChart::Given ? "the full run"
                                     : ScheduleId{ScheduleKind::FullRun, chart}.Name();
}

// One schedule's record against the full run's, bitwise, on every chart.
CheckResult JudgeAgainstFullRun(const CheckRow& row, const Outcomes& outcomes)
{
    std::string notRun;
    for (const EdgeChart chart : ChartsOf(outcomes)) {
        const ScheduleId schedule{ComparedSchedule(row), chart};
        const ScheduleId fullRun{ScheduleKind::FullRun, chart};
        const ScheduleOutcome* full = Find(outcomes, fullRun);
        const ScheduleOutcome* run = Find(outcomes, schedule);
        if (run == nullptr && chart != EdgeChart::Given) {
            continue; // an edge chart that this schedule does not run over
        }
        if (Finished(full) && run != nullptr && StoppedForCost(*run)) {
            // What it computed before it was stopped, but the last bar,
            // which may have been left half done.
            std::size_t computed = SIZE_MAX;
            if (const RecordPlots* record = run->result.Record("A")) {
                for (const CKXPlot& plot : record->plots) {
                    computed = std::min(computed, plot.values.size());
                }
            }
            if (computed != SIZE_MAX && computed >= 2) {
                const Difference d =
                    FirstDifference(*full->result.Record("A"), *run->result.Record("A"),
                                    static_cast<std::int32_t>(computed - 2));
                if (d.found) {
                    return row.Result(Verdict::Fail,
                                      schedule.Name() + ": " + Words(d, "plotted", "the full run"));
                }
            }
        }
        if (!Finished(full) || !Finished(run)) {
            if (notRun.empty()) {
                notRun =
                    Finished(full) ? Unusable(run, schedule) : Unusable(full, FullRunName(chart));
            }
            continue;
        }
        const Difference d = FirstDifference(*full->result.Record("A"), *run->result.Record("A"));
        if (d.found) {
            return row.Result(Verdict::Fail,
                              schedule.Name() + ": " + Words(d, "plotted", "the full run"));
        }
    }
    return notRun.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::NotRun, notRun);
}

CheckRow AgainstFullRun(const char* id, const char* title, const char* catches,
                        ScheduleKind schedule)
{
    return CheckRow{id,
                    title,
                    catches,
                    RowInput::NamedSchedules,
                    {ScheduleKind::FullRun, schedule},
                    nullptr,
                    JudgeAgainstFullRun,
                    nullptr};
}

// " of data source N" for a call that named a data source beyond 0: every
// data source holds one bar per bar, so a later bar is a look-ahead in any.
std::string OfSource(const CKXTraceEntry& entry)
{
    return entry.curData == 0 ? std::string() : " of data source " + std::to_string(entry.curData);
}

// A host call that reads a later bar than the one being computed. A read
// past the last bar is a breach at once. One within the bars is held until
// the plug-in's next checkout or plot, whose curBar says which bar it was
// computing: an earlier bar than the one read (it read ahead), or that bar
// or a later one (it had moved on, perhaps without checking a bar out, which
// the checkouts row reports). A call that ends with a read unresolved is
// judged by the ahead@k runs alone.
class LookAheadWatcher : public CallWatcher
{
public:
    void Begin(const AuditedCall& call) override
    {
        pending_.clear();
        current_ = call.from;
    }

    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        const bool checkout = entry.method == CKXHostMethod::BarCheckout;
        if (checkout || entry.method == CKXHostMethod::PlotNumeric) {
            // The bar this call is made for.
            if (!pending_.empty() && entry.curBar < pendingBar_) {
                call.Breach(LookAheadRow().id, "while bar " + std::to_string(entry.curBar) +
                                                   " was computed, " + pending_);
            }
            if (!pending_.empty() || checkout) {
                current_ = std::max(current_, checkout ? entry.curBar + 1 : entry.curBar);
            }
            pending_.clear();
            if (checkout) {
                return;
            }
        }
        if (entry.curBar <= current_) {
            return;
        }
        const std::string what = entry.method == CKXHostMethod::PlotNumeric
                                     ? "PlotNumeric \"" + entry.plotName + "\" plotted onto bar " +
                                           std::to_string(entry.curBar) + ", a later bar"
                                     : std::string(HostMethodName(entry.method)) + " read bar " +
                                           std::to_string(entry.curBar) + OfSource(entry);
        if (entry.curBar >= call.barCount) {
            // Nothing can explain a bar the host does not hold.
            call.Breach(LookAheadRow().id, "while bar " + std::to_string(current_) +
                                               " was computed, " + what + ", past the last bar (" +
                                               std::to_string(call.barCount - 1) +
                                               "): the host refused it with an exception");
            call.lastCallBreach = "no look-ahead: " + what + ", past the last bar";
        } else if (pending_.empty()) {
            pending_ = what;
            pendingBar_ = entry.curBar;
        }
    }

private:
    std::string pending_;         // the first read past the bar being computed, unresolved
    std::int32_t pendingBar_ = 0; // the bar it read
    std::int32_t current_ = 0;    // the bar being computed, as checkouts and plots showed it
};

// Fails with what the audit saw read ahead; else compares each ahead@k run,
// whose bars after k were all changed, with the full run up to bar k.
CheckResult JudgeLookAhead(const CheckRow& row, const Outcomes& outcomes)
{
    const std::string traced = FirstFinding(outcomes, row.id);
    if (!traced.empty()) {
        return row.Result(Verdict::Fail, traced);
    }
    std::string notRun;
    for (const ScheduleOutcome* outcome : outcomes) {
        if (outcome->id.kind != ScheduleKind::Ahead) {
            continue;
        }
        const EdgeChart chart = outcome->id.chart;
        const ScheduleId fullRun{ScheduleKind::FullRun, chart};
        const ScheduleOutcome* full = Find(outcomes, fullRun);
        if (!Finished(full) || !Finished(outcome)) {
            notRun = !notRun.empty()  ? notRun
                     : Finished(full) ? Unusable(outcome, outcome->id)
                                      : Unusable(full, FullRunName(chart));
            continue;
        }
        const std::int32_t k = outcome->id.bar;
        const RecordPlots* changed = outcome->result.Record("A");
        if (changed == nullptr) {
            continue;
        }
        const Difference d = FirstDifference(*full->result.Record("A"), *changed, k);
        if (d.found) {
            return row.Result(Verdict::Fail,
                              outcome->id.Name() + ": with every bar after " + std::to_string(k) +
                                  " changed, " + Words(d, "the plot became", "it was") + ": bar " +
                                  std::to_string(d.bar) +
                                  "'s value depends on a later bar, though no host call read "
                                  "one (does it read the record's bars in memory?)");
        }
    }
    return notRun.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::NotRun, notRun);
}

} // namespace

const CheckRow& RunsRow()
{
    static const CheckRow row{
        "runs",
        "every schedule runs to its end",
        "a crash (signal or exception code), a hang (no progress for --stall seconds), a "
        "failed load or an exception from Execute, in any schedule",
        RowInput::EverySchedule,
        {},
        nullptr,
        JudgeRuns,
        WatchWith<RunsWatcher>};
    return row;
}

const CheckRow& StreamRow()
{
    static const CheckRow row = AgainstFullRun(
        "stream", "stream plots the full run's values",
        "bars arriving one at a time give other values than one full run (often: a total, count "
        "or first value kept in a local of Execute, which each call starts again)",
        ScheduleKind::Stream);
    return row;
}

const CheckRow& RecomputeRow()
{
    static const CheckRow row =
        AgainstFullRun("recompute", "recompute plots the full run's values",
                       "recomputing from a later bar (history corrected) gives other values "
                       "(often: a series variable's carryLast start, the column's newest value, "
                       "taken for the bar before's; a total kept in a local or a static)",
                       ScheduleKind::Recompute);
    return row;
}

const CheckRow& FormingRow()
{
    static const CheckRow row = AgainstFullRun(
        "forming", "forming bar plots the full run's values",
        "a last bar that changes before it settles leaves other values (often: a series "
        "variable's carryLast start, the bar's own earlier value, built on as the bar before's)",
        ScheduleKind::FormingBar);
    return row;
}

const CheckRow& LookAheadRow()
{
    static const CheckRow row{
        "look-ahead",
        "no look-ahead",
        "a host call read a later bar, or a bar's value changes when only later bars change "
        "(bars read in memory)",
        RowInput::AuditedSchedules,
        {},
        nullptr,
        JudgeLookAhead,
        WatchWith<LookAheadWatcher>};
    return row;
}

} // namespace charthost
