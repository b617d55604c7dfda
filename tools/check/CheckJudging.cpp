/*
 * Turns the outcomes of schedules into the verdicts and wording of report rows. DescribeEnd
 * condenses how a child ended into the outcome's problem text, and an empty text means that
 * nothing kept the schedule from completing. The other functions rely on that text, so it has to
 * be settled before any row is judged. Rows based on reports take the first one filed under their
 * id, and pass only if no schedule they read has a problem. Rows that compare plots use
 * FirstDifference and put its answer into words with Words.
 */
#include "tools/check/CheckJudging.h"

#include "host/SysFuncs.h"
#include "tools/check/CheckRegistry.h"
#include "tools/check/rules/Rules.h"
#include "tools/check/schedules/Schedules.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace charthost {
namespace {

// A missing plot and a bar past the end of a plot both read as not plotted, so a plot that stops
// early equals one that goes on with unplotted bars.
double At(const CKXPlot* plot, std::size_t bar)
{
    return plot != nullptr && bar < plot->values.size() ? plot->values[bar] : NotPlotted();
}

std::string Shown(double value)
{
    return IsNotPlotted(value) ? "nothing" : Number(value);
}

} // namespace

// Null means the schedule is not among the outcomes; Finished and Unusable both accept that, so
// callers can pass the result straight on.
const ScheduleOutcome* Find(const Outcomes& outcomes, const ScheduleId& id)
{
    for (const ScheduleOutcome* outcome : outcomes) {
        if (outcome->id == id) {
            return outcome;
        }
    }
    return nullptr;
}

// Keeps the order of first appearance and drops repeats: outcomes on charts A, B, A give A, B.
std::vector<EdgeChart> ChartsOf(const Outcomes& outcomes)
{
    std::vector<EdgeChart> charts;
    for (const ScheduleOutcome* outcome : outcomes) {
        const EdgeChart chart = outcome->id.chart;
        if (std::find(charts.begin(), charts.end(), chart) == charts.end()) {
            charts.push_back(chart);
        }
    }
    return charts;
}

// Both texts are tested because an exception is kept in threw, which can be set while problem is
// empty.
bool Finished(const ScheduleOutcome* outcome)
{
    return outcome != nullptr && outcome->problem.empty() && outcome->result.threw.empty();
}

bool StoppedForCost(const ScheduleOutcome& outcome)
{
    // DescribeEnd copies stopped into problem only when it finds nothing graver, so the equality
    // fails for a child that spent its budget and then crashed.
    return !outcome.result.stopped.empty() && outcome.problem == outcome.result.stopped &&
           outcome.result.threw.empty();
}

// For outcomes that Finished rejects: the last line takes it that threw holds text once the other
// cases are ruled out. A problem is named ahead of an exception.
std::string Unusable(const ScheduleOutcome* outcome, const std::string& name)
{
    if (outcome == nullptr) {
        return name + " was not run";
    }
    if (StoppedForCost(*outcome)) {
        return name + ": " + outcome->problem;
    }
    if (!outcome->problem.empty()) {
        return name + " did not finish: " + outcome->problem;
    }
    return name + " stopped: " + outcome->result.threw;
}

std::string Unusable(const ScheduleOutcome* outcome, const ScheduleId& id)
{
    // Named as the rows that compare with it name it, so that every row a
    // stopped full run leaves not run gives one detail, which the report
    // then says once.
    return Unusable(outcome, id == ScheduleId{ScheduleKind::FullRun} ? "the full run" : id.Name());
}

Difference FirstDifference(const RecordPlots& reference, const RecordPlots& seen,
                           std::int32_t lastBar)
{
    // A bar repainted in either record is excused for that plot in both, as its value depends on
    // when the plots were read.
    std::set<std::pair<std::string, std::int32_t>> repainted(reference.repainted.begin(),
                                                             reference.repainted.end());
    repainted.insert(seen.repainted.begin(), seen.repainted.end());
    std::vector<std::string> names;
    std::map<std::string, const CKXPlot*> a;
    std::map<std::string, const CKXPlot*> b;
    std::size_t length = 0;
    for (const CKXPlot& plot : reference.plots) {
        names.push_back(plot.name);
        a[plot.name] = &plot;
        length = std::max(length, plot.values.size());
    }
    for (const CKXPlot& plot : seen.plots) {
        // Names keep the reference's order, followed by those that only the other record has, so a
        // plot missing on either side is still compared.
        if (a.count(plot.name) == 0) {
            names.push_back(plot.name);
        }
        b[plot.name] = &plot;
        length = std::max(length, plot.values.size());
    }
    // lastBar is included: with 50 values and lastBar 9, last is 10 and bars 0 to 9 are compared.
    // A lastBar of -1 wraps round to 0 and compares nothing.
    const auto last =
        std::min<std::size_t>(length, static_cast<std::size_t>(lastBar) + 1); // exclusive
    // Bars form the outer loop, so the earliest differing bar is returned whichever plot it is in;
    // the order of names only settles ties within a bar.
    for (std::size_t bar = 0; bar < last; ++bar) {
        for (const std::string& name : names) {
            const double x = At(a.count(name) ? a[name] : nullptr, bar);
            const double y = At(b.count(name) ? b[name] : nullptr, bar);
            if (!SameBits(x, y) && repainted.count({name, static_cast<std::int32_t>(bar)}) == 0) {
                return Difference{true, static_cast<std::int32_t>(bar), name, x, y};
            }
        }
    }
    return {};
}

std::string Words(const Difference& d, const std::string& seenAs, const std::string& referenceAs)
{
    return "bar " + std::to_string(d.bar) + ", plot \"" + d.plot + "\": " + seenAs + " " +
           Shown(d.seen) + ", " + referenceAs + " " + Shown(d.reference);
}

// Empty text stands for no report, so a report filed with an empty detail counts as none.
std::string FirstFinding(const ScheduleOutcome& outcome, const std::string& row, bool warnings)
{
    for (const Finding& f : warnings ? outcome.result.warnings : outcome.result.findings) {
        if (f.row == row) {
            return f.detail;
        }
    }
    return {};
}

std::string FirstFinding(const Outcomes& outcomes, const std::string& row, bool warnings)
{
    for (const ScheduleOutcome* outcome : outcomes) {
        std::string detail = FirstFinding(*outcome, row, warnings);
        if (!detail.empty()) {
            return detail;
        }
    }
    return {};
}

std::string HowItEnded(const ChildEnd& end)
{
    switch (end.how) {
    case ChildEnd::How::Crashed:
        return "crashed (" + end.description + ")";
    case ChildEnd::How::Stalled:
        return "hung";
    case ChildEnd::How::NotStarted:
        return "not started: " + end.description;
    case ChildEnd::How::Exited:
        break;
    }
    return "ended with exit status " + std::to_string(end.exitCode);
}

void DescribeEnd(ScheduleOutcome& outcome, double stallSeconds)
{
    const Progress& p = outcome.end.last;
    // Names the stage the child had reached by its last recorded progress. A negative method means
    // that Execute had begun but no host call had been noted yet.
    std::string where;
    if (p.steps == 0) {
        where = "before its first Execute call (loading the module, its initialisers)";
    } else if (p.inExecute != 0) {
        where = "in Execute from bar " + std::to_string(p.executeFrom);
        where += p.method >= 0 ? ", last host call " +
                                     std::string(HostMethodName(static_cast<CKXHostMethod>(
                                         static_cast<std::uint8_t>(p.method)))) +
                                     " on bar " + std::to_string(p.bar)
                               : ", before any host call";
    } else if (outcome.reported) {
        // The child reports as its schedule ends, before it exits.
        where = "after its schedule ended, as the process exited (a static destructor, an atexit "
                "handler, the library's unload)";
    } else {
        where = "between Execute calls";
    }
    switch (outcome.end.how) {
    case ChildEnd::How::NotStarted:
        outcome.problem = HowItEnded(outcome.end);
        return;
    case ChildEnd::How::Crashed:
        outcome.problem = HowItEnded(outcome.end) + " " + where;
        return;
    case ChildEnd::How::Stalled: {
        // %g drops needless zeros, so 10.0 is shown as 10 and 2.5 as 2.5.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", stallSeconds);
        // A module that is only slow on this machine is no hang: say how to
        // give it longer.
        outcome.problem = "hung: no progress for " + std::string(seconds) + " s, stopped " + where +
                          "; if the module is only slow, raise --stall above " + seconds;
        return;
    }
    case ChildEnd::How::Exited:
        break;
    }
    // The first case that applies wins, from no report at all down to a spent budget. The exit
    // status counts only if the module loaded: a child that could not load it also exits non-zero,
    // and is explained by its own report below instead.
    if (!outcome.reported) {
        outcome.problem = HowItEnded(outcome.end) + " " + where + " without a report";
    } else if (outcome.end.exitCode != 0 && outcome.result.loaded) {
        // A child exits 0 once it has reported: anything else came after.
        outcome.problem = HowItEnded(outcome.end) + " " + where;
    } else if (!outcome.result.finished) {
        // The child reported and exited in order but its schedule was cut short, so the reason is
        // looked for among its reports under the runs row.
        const std::string why = FirstFinding(outcome, RunsRow().id);
        outcome.problem = why.empty() ? "did not finish" : why;
    } else if (!outcome.result.stopped.empty()) {
        // Copied word for word, since StoppedForCost recognises this case by comparing the two
        // texts.
        outcome.problem = outcome.result.stopped;
    }
}

namespace {

// A row that found nothing passes only when every schedule it reads ran:
// else it is not run, saying which did not.
CheckResult PassIfAllRan(const CheckRow& row, const Outcomes& outcomes)
{
    // One incomplete schedule is enough to withhold the pass, as the breach might have shown up in
    // the part that did not run.
    for (const ScheduleOutcome* outcome : outcomes) {
        if (!outcome->problem.empty()) {
            return row.Result(Verdict::NotRun, Unusable(outcome, outcome->id));
        }
    }
    // With no outcomes the loop has nothing to object to, so the empty case is tested here to keep
    // a row from passing unexamined.
    return outcomes.empty() ? row.Result(Verdict::NotRun, "no schedule for it ran")
                            : row.Result(Verdict::Pass, "");
}

} // namespace

CheckResult JudgeFromFindings(const CheckRow& row, const Outcomes& outcomes)
{
    // A breach decides the row even if other schedules did not finish; their problems matter only
    // when none was found.
    const std::string breach = FirstFinding(outcomes, row.id);
    return breach.empty() ? PassIfAllRan(row, outcomes) : row.Result(Verdict::Fail, breach);
}

CheckResult JudgeFromWarnings(const CheckRow& row, const Outcomes& outcomes)
{
    // Reads the warnings list alone, so a breach filed under the same row does not change this
    // verdict.
    const std::string warning = FirstFinding(outcomes, row.id, true);
    return warning.empty() ? PassIfAllRan(row, outcomes) : row.Result(Verdict::Warn, warning);
}

} // namespace charthost
