// Schedules of one record: the full run that every other is compared with,
// bars arriving one at a time, recomputes from later bars, a forming last
// bar, the bars changed after a bar (look-ahead), and the host throwing
// while a bar is computed.
#include "tools/check/schedules/ScheduleRecords.h"
#include "tools/check/schedules/Schedules.h"

#include <cmath>

namespace charthost {
namespace {

void RunFullRun(const ScheduleContext& c)
{
    FullRun(c, c.chart, "A");
}

void RunStream(const ScheduleContext& c)
{
    StreamOver(c, c.chart);
}

void RunRecompute(const ScheduleContext& c)
{
    RecomputeOver(c, c.chart);
}

// The last bar forms: it first arrives with other values, changes twice and
// settles on its final close and volume, with Execute from it after each.
// The other data sources' bars arrive final.
void RunFormingBar(const ScheduleContext& c)
{
    Audited record(c, Empty(c), true);
    bool ok = true;
    for (std::size_t i = 0; ok && i < c.bars.size(); ++i) {
        const CKXBar& final = c.bars[i];
        const double open = i > 0 ? c.bars[i - 1].close : final.close;
        record.Append(c.chart, i);
        for (const double step : {0.0, 1.0, -1.0}) {
            record.Bars().back().close = open + step * (1.0 + std::abs(final.close) * 0.01);
            record.Bars().back().volume = final.volume * (step + 2.0) / 4.0;
            ok = ok && record.audit->Execute(c.execute, static_cast<std::int32_t>(i));
        }
        record.Bars().back() = final;
        ok = ok && record.audit->Execute(c.execute, static_cast<std::int32_t>(i));
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

void RunAhead(const ScheduleContext& c)
{
    const std::int32_t k = c.id.bar;
    if (k >= 0 && k + 1 < Count(c.bars)) {
        FullRun(c, ChangedAfter(c.chart, k, false), "A");
    }
}

void HostThrows(const ScheduleContext& c, Injected type)
{
    const std::int32_t n = Count(c.bars);
    if (n == 0) {
        return;
    }
    Audited record(c, c.chart, false);
    record.audit->InjectAt(n / 2, type);
    record.audit->Execute(c.execute, 0);
}

void RunHostThrows(const ScheduleContext& c)
{
    HostThrows(c, Injected::Runtime);
}

void RunHostThrowsOutOfRange(const ScheduleContext& c)
{
    HostThrows(c, Injected::Range);
}

void RunHostThrowsBadAlloc(const ScheduleContext& c)
{
    HostThrows(c, Injected::Alloc);
}

} // namespace

const std::vector<ScheduleKindInfo>& SingleRecordSchedules()
{
    constexpr unsigned kEveryChart = kOnShortCharts | kOnLongChart;
    static const std::vector<ScheduleKindInfo> kinds = {
        {ScheduleKind::FullRun, "full run", "one Execute from bar 0; the reference for the others",
         ScheduleFamily::SingleRecord, kEveryChart, RunFullRun},
        {ScheduleKind::Stream, "stream", "bar i appended, then Execute from bar i",
         ScheduleFamily::SingleRecord, kOnShortCharts, RunStream},
        {ScheduleKind::Recompute, "recompute",
         "a full run, then Execute from bars N/2, 1, N-1, N/3 and N", ScheduleFamily::SingleRecord,
         kOnShortCharts, RunRecompute},
        {ScheduleKind::FormingBar, "forming bar",
         "each new bar arrives with other values and changes twice before it settles, with "
         "Execute from it after each change",
         ScheduleFamily::SingleRecord, kOnShortCharts, RunFormingBar},
        {ScheduleKind::Ahead, "ahead",
         "for k = 0, N/3, N/2 and N-2: a full run over bars whose every field after bar k was "
         "changed",
         ScheduleFamily::SingleRecord, 0, RunAhead},
        {ScheduleKind::HostThrows, "host throws",
         "the host throws a std::runtime_error at the first call made while bar N/2 is computed",
         ScheduleFamily::SingleRecord, kOnShortCharts, RunHostThrows},
        {ScheduleKind::HostThrowsOutOfRange, "host throws out_of_range",
         "the host throws a std::out_of_range at the first call made while bar N/2 is computed",
         ScheduleFamily::SingleRecord, 0, RunHostThrowsOutOfRange},
        {ScheduleKind::HostThrowsBadAlloc, "host throws bad_alloc",
         "the host throws a std::bad_alloc at the first call made while bar N/2 is computed",
         ScheduleFamily::SingleRecord, 0, RunHostThrowsBadAlloc},
    };
    return kinds;
}

} // namespace charthost
