// The registry of check's rows: every row in report order, what each reads
// and how it is judged. The rows themselves, with their ids, titles and
// descriptions beside the code that judges them, are in tools/check/rules/,
// one file per family; --list, --include/--exclude, the table and the JSON
// all read this one list.
#pragma once

#include "host/KXBaseData.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/CheckJudging.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/schedules/ScheduleId.h"

#include <memory>
#include <string>
#include <vector>

namespace charthost {

// What a row is judged from.
enum class RowInput {
    ModuleFile,       // the module file's tables, without running it
    NamedSchedules,   // the schedules in `CheckRow::schedules`
    AuditedSchedules, // every schedule whose calls are audited (all but the timed one)
    EverySchedule,
};

struct CheckRow
{
    const char* id;      // stable: --include, --list and the JSON use it
    const char* title;   // the row's title in the report
    const char* catches; // one line for `check --list`
    RowInput input;
    std::vector<ScheduleKind> schedules; // for NamedSchedules, in any order
    // The verdict: from the module file (ModuleFile rows), else from the
    // outcomes of the schedules the row reads.
    CheckResult (*judgeFile)(const CheckRow&, const ModuleTables&);
    CheckResult (*judge)(const CheckRow&, const Outcomes&);
    // The rule's watch over each audited record's calls; null when the row
    // needs none.
    std::unique_ptr<CallWatcher> (*watch)(const CKXBaseData&);

    CheckResult Result(Verdict verdict, std::string detail) const
    {
        return CheckResult{id, title, verdict, std::move(detail)};
    }
};

// Every row, in report order.
const std::vector<const CheckRow*>& CheckRows();

// The schedules `row` reads, of `schedules`, in their order (none for a row
// decided from the module file).
std::vector<ScheduleId> SchedulesFor(const CheckRow& row, const std::vector<ScheduleId>& schedules);

// A watcher for every row that watches calls, for an audit of `base`.
std::vector<std::unique_ptr<CallWatcher>> MakeCallWatchers(const CKXBaseData& base);

} // namespace charthost
