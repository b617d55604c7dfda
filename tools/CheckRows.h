// The rows of check's report: what each checks, which schedules it needs,
// and how a verdict is reached from the module file and the schedules'
// results.
#pragma once

#include "tools/CheckResult.h"
#include "tools/ChildProcess.h"
#include "tools/ModuleExports.h"

#include <string>
#include <vector>

namespace charthost {

struct CheckInfo
{
    const char* id;
    const char* name;    // the row's title
    const char* catches; // one line for `check --list`
    bool fromFile;       // decided from the module file, without running it
};

// Every row, in report order.
const std::vector<CheckInfo>& CheckCatalogue();

// The schedules a row needs (none for a row decided from the file).
std::vector<std::string> SchedulesFor(const std::string& row,
                                      const std::vector<std::string>& schedules);

// How one schedule ended: the child's end (in-process: exited 0) and what it
// reported, when it reported anything.
struct ScheduleOutcome
{
    std::string name;
    ChildEnd end;
    bool reported = false;
    ScheduleResult result;
    std::string problem; // why the schedule did not finish, in words; empty when it did
};

// The outcomes a row is judged from; they are not copied, as they hold every
// schedule's plots.
using Outcomes = std::vector<const ScheduleOutcome*>;

// Fills `problem` from how the child ended and what it reported.
void DescribeEnd(ScheduleOutcome& outcome, double stallSeconds);

// What the module file says: the export row (and whether Execute can be
// called at all), the C++ run-time row, and the other exports.
struct FileVerdicts
{
    CheckResult exports;
    CheckResult runtime;
    CheckResult otherExports;
    bool callable = false;
};
FileVerdicts JudgeModuleFile(const ModuleTables& tables);

// The verdict of a schedule-based row from the outcomes.
CheckResult JudgeRow(const CheckInfo& row, const Outcomes& outcomes);

} // namespace charthost
