#include "tools/check/CheckRegistry.h"

#include "tools/check/rules/Rules.h"
#include "tools/check/schedules/Schedules.h"

#include <algorithm>

namespace charthost {

const std::vector<const CheckRow*>& CheckRows()
{
    // Report order: what the file says, what the runs show, the data
    // sources read and what several of them ask, the record's
    // bookkeeping, what else the plug-in may write, threads, state across
    // records, host exceptions, cost, and the warnings last.
    static const std::vector<const CheckRow*> rows = {
        &ExportsRow(),        &CxxRuntimeRow(), &OtherExportsRow(),    &RunsRow(),
        &StreamRow(),         &RecomputeRow(),  &FormingRow(),         &LookAheadRow(),
        &DataSourcesRow(),    &SourceGapsRow(), &SourceStartRow(),     &LateSourceBarRow(),
        &SourceChangeRow(),   &CheckoutsRow(),  &FinalAtCheckoutRow(), &LookbackRow(),
        &HostStateRow(),      &ThreadsRow(),    &ProcessStateRow(),    &HiddenStateRow(),
        &HostExceptionsRow(), &LiveCostRow(),   &MemoryRow(),          &RepaintsRow(),
        &LimitsRow(),         &ImportsRow(),
    };
    return rows;
}

std::vector<ScheduleId> SchedulesFor(const CheckRow& row, const std::vector<ScheduleId>& schedules)
{
    std::vector<ScheduleId> out;
    for (const ScheduleId& s : schedules) {
        bool reads = false;
        switch (row.input) {
        case RowInput::ModuleFile:
            break;
        case RowInput::NamedSchedules:
            reads = std::find(row.schedules.begin(), row.schedules.end(), s.kind) !=
                    row.schedules.end();
            break;
        case RowInput::AuditedSchedules:
            reads = KindInfo(s.kind).Audited();
            break;
        case RowInput::EverySchedule:
            reads = true;
            break;
        }
        if (reads) {
            out.push_back(s);
        }
    }
    return out;
}

std::vector<std::unique_ptr<CallWatcher>> MakeCallWatchers(const CKXBaseData& base)
{
    std::vector<std::unique_ptr<CallWatcher>> watchers;
    for (const CheckRow* row : CheckRows()) {
        if (row->watch != nullptr) {
            watchers.push_back(row->watch(base));
        }
    }
    return watchers;
}

} // namespace charthost
