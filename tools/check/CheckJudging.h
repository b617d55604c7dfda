// What check's rows are judged from, and the helpers the rule families
// share to judge them: the schedules' outcomes, the comparison of two
// records' plots, and the words of a verdict.
#pragma once

#include "tools/check/CheckResult.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/schedules/ScheduleId.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace charthost {

struct CheckRow;

// How one schedule ended: the child's end (in-process: exited 0) and what it
// reported, when it reported anything.
struct ScheduleOutcome
{
    ScheduleId id;
    ChildEnd end;
    bool reported = false;
    ScheduleResult result;
    std::string problem; // why the schedule did not finish, in words; empty when it did
};

// The outcomes a row is judged from; they are not copied, as they hold every
// schedule's plots.
using Outcomes = std::vector<const ScheduleOutcome*>;

// How a child ended, in words: "crashed (signal 6 (Aborted))", "ended with
// exit status 3", "hung", "not started: ...".
std::string HowItEnded(const ChildEnd& end);

// Fills `problem` from how the child ended and what it reported.
void DescribeEnd(ScheduleOutcome& outcome, double stallSeconds);

// The outcome of schedule `id`, or null.
const ScheduleOutcome* Find(const Outcomes& outcomes, const ScheduleId& id);

// The charts the outcomes ran over, each once, in their order: the bars
// given, then the edge charts.
std::vector<EdgeChart> ChartsOf(const Outcomes& outcomes);

// The schedule ran to its end and Execute never threw unasked.
bool Finished(const ScheduleOutcome* outcome);

// Check stopped the schedule for its cost (ScheduleBudget.h), and nothing
// else went wrong in it: what it computed before is sound.
bool StoppedForCost(const ScheduleOutcome& outcome);

// Why a comparison with `outcome` (schedule `name`, as the detail calls it)
// cannot be made.
std::string Unusable(const ScheduleOutcome* outcome, const std::string& name);
// By the schedule's name; the full run over the bars given is "the full run".
std::string Unusable(const ScheduleOutcome* outcome, const ScheduleId& id);

struct Difference
{
    bool found = false;
    std::int32_t bar = 0;
    std::string plot;
    double reference = 0.0;
    double seen = 0.0;
};

// The first bar (up to `lastBar`) and plot where `seen` differs bitwise from
// `reference`, skipping bars either side repainted.
Difference FirstDifference(const RecordPlots& reference, const RecordPlots& seen,
                           std::int32_t lastBar = std::numeric_limits<std::int32_t>::max());

// "bar 4, plot \"OBV\": plotted 10, the full run 12".
std::string Words(const Difference& d, const std::string& seenAs, const std::string& referenceAs);

// The first breach (or warning) that `outcome`, or any of `outcomes`, found
// under `row`; empty when none did.
std::string FirstFinding(const ScheduleOutcome& outcome, const std::string& row,
                         bool warnings = false);
std::string FirstFinding(const Outcomes& outcomes, const std::string& row, bool warnings = false);

// A row whose schedules find its breaches themselves: fails with the first
// finding, passes when every schedule finished without one, and is not run
// when one did not finish.
CheckResult JudgeFromFindings(const CheckRow& row, const Outcomes& outcomes);

// A row that only ever warns: warns with the first warning, else passes.
CheckResult JudgeFromWarnings(const CheckRow& row, const Outcomes& outcomes);

} // namespace charthost
