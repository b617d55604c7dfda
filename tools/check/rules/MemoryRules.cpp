// Memory: every call leaves the heap as it found it, whatever its shape (a
// live update, a recompute from bar 0 or from an inner bar, a forming bar,
// a full run of a new record, several data sources). A plug-in that leaks
// on such calls grows the host without bound on a live chart, long after
// its values have come out right. Judged in the child that ran the session,
// with no audit hooks (they allocate), from the heap in use.
#include "tools/check/rules/Rules.h"

#include "tools/check/schedules/ScheduleId.h"
#include "tools/support/ProcessProbes.h"

#include <cstdio>

namespace charthost {
namespace {

constexpr const char* kNotMeasured = "the heap in use cannot be measured in this build";

} // namespace

std::optional<std::size_t> HeapInUse()
{
    return HeapBytesInUse();
}

double LiveMemoryMeasure::GrowthPerUpdate() const
{
    if (updates == 0 || !heapAtFirst || !heapAtLast) {
        return 0.0;
    }
    const double heap = static_cast<double>(*heapAtLast) - static_cast<double>(*heapAtFirst);
    const double record = static_cast<double>(recordAtLast) - static_cast<double>(recordAtFirst);
    return (heap - record) / static_cast<double>(updates);
}

void JudgeLiveMemory(const std::string& schedule, const LiveMemoryMeasure& m,
                     ScheduleResult& result)
{
    if (m.updates == 0) {
        return;
    }
    if (!m.heapAtFirst || !m.heapAtLast) {
        result.Warn(MemoryRow().id, kNotMeasured);
        return;
    }
    const double perUpdate = m.GrowthPerUpdate();
    if (perUpdate > kLeakBytesPerUpdate) {
        const std::string rounds =
            m.rounds > 1 ? " in each of " + std::to_string(m.rounds) + " rounds" : "";
        char text[400];
        std::snprintf(text, sizeof text,
                      "%s: the heap grew by %.1f bytes per call over %zu calls%s "
                      "(%.0f bytes%s, beyond the record's own containers): does Execute keep "
                      "or leak what it allocates?",
                      schedule.c_str(), perUpdate, m.updates, rounds.c_str(),
                      perUpdate * static_cast<double>(m.updates),
                      m.rounds > 1 ? " in the least" : "");
        result.Breach(MemoryRow().id, text);
    }
}

namespace {

// A row that cannot measure says so rather than pass.
CheckResult JudgeMemory(const CheckRow& row, const Outcomes& outcomes)
{
    const CheckResult verdict = JudgeFromFindings(row, outcomes);
    if (verdict.verdict == Verdict::Pass && !FirstFinding(outcomes, row.id, true).empty()) {
        return row.Result(Verdict::NotRun, FirstFinding(outcomes, row.id, true));
    }
    return verdict;
}

} // namespace

const CheckRow& MemoryRow()
{
    static const CheckRow row{
        "memory",
        "every call leaves the heap as it found it",
        "the heap grows by more than 16 bytes per call (live updates, recomputes from bar 0 or "
        "an inner bar, a forming bar, new records), beyond the record's containers",
        RowInput::NamedSchedules,
        {ScheduleKind::LiveMemory},
        nullptr,
        JudgeMemory,
        nullptr};
    return row;
}

} // namespace charthost
