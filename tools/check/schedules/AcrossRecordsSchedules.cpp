// Schedules of several records: records that differ only in what a module
// might key hidden state on, each alone in a fresh process (solo B, solo C)
// and all interleaved in one, so that state kept outside the record shows.
#include "tools/check/schedules/ScheduleRecords.h"
#include "tools/check/schedules/Schedules.h"

#include "host/DataSources.h"

namespace charthost {
namespace {

// Bars of the same length as `bars` but other values: the same bars in the
// reverse order, stamped in increasing time (an absent bar stays absent).
std::vector<CKXBar> Other(const std::vector<CKXBar>& bars, bool)
{
    std::vector<CKXBar> other(bars.rbegin(), bars.rend());
    for (std::size_t i = 0; i < other.size(); ++i) {
        other[i].time = IsAbsentBar(other[i]) ? kAbsentBarTime : static_cast<std::int64_t>(i);
    }
    return other;
}

// Bars of another length: the first two thirds, volumes doubled.
std::vector<CKXBar> Shorter(const std::vector<CKXBar>& bars, bool)
{
    std::vector<CKXBar> shorter(
        bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>((bars.size() * 2 + 2) / 3));
    for (CKXBar& bar : shorter) {
        bar.volume *= 2.0;
    }
    return shorter;
}

void RunSoloB(const ScheduleContext& c)
{
    FullRun(c, EachSource(c.chart, Other), "B");
}

void RunSoloC(const ScheduleContext& c)
{
    FullRun(c, EachSource(c.chart, Shorter), "C");
}

// Full runs of the bars given, of bars of the same length and of another,
// then streams of all three interleaved bar by bar.
void RunInterleaved(const ScheduleContext& c)
{
    const std::vector<Sources> sets = {c.chart, EachSource(c.chart, Other),
                                       EachSource(c.chart, Shorter)};
    const char* labels[] = {"A", "B", "C"};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        FullRun(c, sets[s], labels[s]);
    }
    std::vector<std::unique_ptr<Audited>> streams;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        streams.push_back(std::make_unique<Audited>(c, Empty(c), false));
        streams.back()->Reserve(sets[s][0].size());
    }
    std::vector<bool> ok(sets.size(), true);
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
        for (std::size_t s = 0; s < sets.size(); ++s) {
            if (ok[s] && i < sets[s][0].size()) {
                streams[s]->Append(sets[s], i);
                ok[s] = streams[s]->audit->Execute(c.execute, static_cast<std::int32_t>(i));
            }
        }
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
        c.result.records.push_back(streams[s]->audit->Plots(std::string(labels[s]) + "-stream"));
    }
}

} // namespace

const std::vector<ScheduleKindInfo>& AcrossRecordsSchedules()
{
    static const std::vector<ScheduleKindInfo> kinds = {
        {ScheduleKind::SoloB, "solo B",
         "a full run of other bars of the same length (the bars reversed), alone in a fresh "
         "process",
         ScheduleFamily::AcrossRecords, kFreshProcess, RunSoloB},
        {ScheduleKind::SoloC, "solo C",
         "a full run of bars of another length (the first two thirds, volumes doubled), alone in "
         "a fresh process",
         ScheduleFamily::AcrossRecords, kFreshProcess, RunSoloC},
        {ScheduleKind::Interleaved, "interleaved",
         "the full runs of the bars given, of B and of C in one process, then their streams "
         "interleaved bar by bar",
         ScheduleFamily::AcrossRecords, 0, RunInterleaved},
    };
    return kinds;
}

} // namespace charthost
