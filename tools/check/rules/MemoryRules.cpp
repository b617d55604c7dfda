// Memory: a live update leaves the heap as it found it. A plug-in that leaks
// on every call grows the host without bound on a live chart, long after
// its values have come out right. Judged in the child that ran the session,
// with no audit hooks (they allocate), from the heap in use.
#include "tools/check/rules/Rules.h"

#include "tools/check/schedules/ScheduleId.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace charthost {
namespace {

constexpr const char* kNotMeasured = "the heap in use cannot be measured in this build";

} // namespace

std::optional<std::size_t> HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's allocator holds freed blocks back and answers no
    // question about the heap.
    return std::nullopt;
#elif defined(_WIN32)
    // Every heap of the process: the C run-time's is not the process heap,
    // and Wine's private bytes do not see it.
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    std::size_t used = 0;
    for (DWORD h = 0; h < count && h < heaps.size(); ++h) {
        if (!HeapLock(heaps[h])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                used += entry.cbData;
            }
        }
        HeapUnlock(heaps[h]);
    }
    return used;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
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
    const double heap = static_cast<double>(*m.heapAtLast) - static_cast<double>(*m.heapAtFirst);
    const double record =
        static_cast<double>(m.recordAtLast) - static_cast<double>(m.recordAtFirst);
    const double perUpdate = (heap - record) / static_cast<double>(m.updates);
    if (perUpdate > kLeakBytesPerUpdate) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "%s: the heap grew by %.1f bytes per call over %zu calls "
                      "(%.0f bytes, beyond the record's own containers): does Execute keep "
                      "or leak what it allocates?",
                      schedule.c_str(), perUpdate, m.updates, heap - record);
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
        "a live update leaves the heap as it found it",
        "the heap grows by more than 16 bytes per live update, beyond the record's containers",
        RowInput::NamedSchedules,
        {ScheduleKind::LiveMemory},
        nullptr,
        JudgeMemory,
        nullptr};
    return row;
}

} // namespace charthost
