// Schedules that only a chart of several data sources has: the full run,
// stream and recompute with every secondary source thinned out (gaps: filled
// bars) or starting at a third of the bars (absent bars before); a session
// from an empty chart in which every secondary bar arrives late, after the
// bar it is aligned to was computed; and a record whose secondary sources
// alone change from the middle on, against a fresh record of the changed
// bars in a process of its own.
#include "tools/check/schedules/ScheduleRecords.h"
#include "tools/check/schedules/Schedules.h"

#include "host/DataSources.h"
#include "tools/host-simulation/SecondarySources.h"

#include <limits>

namespace charthost {
namespace {

// The bars given with every secondary source realigned from the bars as
// read, less those that `keep` (a bar's index among them and the source's
// bars) leaves out.
template <typename Keep> Sources Thinned(const ScheduleContext& c, const Keep& keep)
{
    Sources chart = {c.bars};
    for (const std::vector<CKXBar>& source : c.raw) {
        std::vector<CKXBar> kept;
        for (std::size_t s = 0; s < source.size(); ++s) {
            if (keep(s, source)) {
                kept.push_back(source[s]);
            }
        }
        chart.push_back(AlignBars(c.bars, kept));
    }
    return chart;
}

// Gaps: every fourth bar of each secondary source left out, and a run of
// eight from the middle on, so that filled bars come one at a time and
// several in a row.
Sources WithGaps(const ScheduleContext& c)
{
    return Thinned(c, [](std::size_t s, const std::vector<CKXBar>& source) {
        const std::size_t middle = source.size() / 2;
        return s % 4 != 3 && (s < middle || s >= middle + 8);
    });
}

// Each secondary source starts at the time of bar N/3: the bars before are
// absent.
Sources StartingLater(const ScheduleContext& c)
{
    const std::int64_t start = c.bars.empty() ? 0 : c.bars[c.bars.size() / 3].time;
    return Thinned(c, [start](std::size_t s, const std::vector<CKXBar>& source) {
        return source[s].time >= start;
    });
}

// A run over the thinned chart; with no secondary source to thin, the
// schedule cannot be run and says so by not finishing.
template <Sources (*Thin)(const ScheduleContext&),
          void (*Run)(const ScheduleContext&, const Sources&)>
void OnThinned(const ScheduleContext& c)
{
    if (c.raw.empty()) {
        c.result.finished = false;
        return;
    }
    Run(c, Thin(c));
}

void FullRunA(const ScheduleContext& c, const Sources& chart)
{
    FullRun(c, chart, "A");
}

// From an empty chart: each bar arrives with the secondary bars aligned to
// it from those that came before, then Execute from it; then its own
// secondary bars arrive, late, the host rewrites the aligned bars from the
// bar they belong to and calls Execute from there.
void RunLateSourceBars(const ScheduleContext& c)
{
    Audited record(c, Empty(c), false);
    record.Reserve(c.bars.size());
    SourceFeed feed(record.base, c.raw, SourceFeed::Order::Late);
    bool ok = true;
    for (std::size_t i = 0; ok && i < c.bars.size(); ++i) {
        feed.Append(c.bars[i]);
        ok = record.audit->Execute(c.execute, static_cast<std::int32_t>(i));
        const std::int64_t rewritten = feed.Arrive(std::numeric_limits<std::int64_t>::max());
        if (ok && rewritten >= 0) {
            ok = record.audit->Execute(c.execute, static_cast<std::int32_t>(rewritten));
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

// The bars given with the secondary sources alone changed after bar N/2.
Sources SourceChangedChart(const ScheduleContext& c)
{
    return ChangedAfter(c.chart, Count(c.bars) / 2, true);
}

// A record whose secondary sources alone change from bar N/2 + 1 on, as a
// host that corrects their history does, recomputed from there ("A"); and a
// record of the changed bars made afresh after it in the same process ("B").
void RunSourceChanged(const ScheduleContext& c)
{
    const std::int32_t n = Count(c.bars);
    if (n < 2) {
        return;
    }
    const Sources changed = SourceChangedChart(c);
    {
        Audited record(c, c.chart, false);
        bool ok = record.audit->Execute(c.execute, 0);
        for (std::size_t k = 1; k < changed.size(); ++k) {
            record.Bars(k) = changed[k];
        }
        if (ok) {
            record.audit->Execute(c.execute, n / 2 + 1);
        }
        c.result.records.push_back(record.audit->Plots("A"));
    }
    FullRun(c, changed, "B");
}

void RunSoloSourceChanged(const ScheduleContext& c)
{
    if (Count(c.bars) >= 2) {
        FullRun(c, SourceChangedChart(c), "A");
    }
}

} // namespace

const std::vector<ScheduleKindInfo>& DataSourceSchedules()
{
    static const std::vector<ScheduleKindInfo> kinds = {
        {ScheduleKind::FullRunWithGaps, "full run, sources with gaps",
         "the full run with every fourth bar of each secondary source, and a run of eight, left "
         "out (filled bars)",
         ScheduleFamily::DataSources, kNeedsSeveralSources, OnThinned<WithGaps, FullRunA>},
        {ScheduleKind::StreamWithGaps, "stream, sources with gaps",
         "the stream over the same thinned sources", ScheduleFamily::DataSources,
         kNeedsSeveralSources, OnThinned<WithGaps, StreamOver>},
        {ScheduleKind::RecomputeWithGaps, "recompute, sources with gaps",
         "the recompute over the same thinned sources", ScheduleFamily::DataSources,
         kNeedsSeveralSources, OnThinned<WithGaps, RecomputeOver>},
        {ScheduleKind::FullRunStartingLater, "full run, sources starting later",
         "the full run with each secondary source from the time of bar N/3 on (absent bars "
         "before)",
         ScheduleFamily::DataSources, kNeedsSeveralSources, OnThinned<StartingLater, FullRunA>},
        {ScheduleKind::StreamStartingLater, "stream, sources starting later",
         "the stream over the same later sources", ScheduleFamily::DataSources,
         kNeedsSeveralSources, OnThinned<StartingLater, StreamOver>},
        {ScheduleKind::RecomputeStartingLater, "recompute, sources starting later",
         "the recompute over the same later sources", ScheduleFamily::DataSources,
         kNeedsSeveralSources, OnThinned<StartingLater, RecomputeOver>},
        {ScheduleKind::LateSourceBars, "late source bars",
         "from an empty chart, each bar's secondary bars arrive after it was computed, with "
         "Execute from the first bar they changed",
         ScheduleFamily::DataSources, kNeedsSeveralSources, RunLateSourceBars},
        {ScheduleKind::SourceChanged, "source changed",
         "a full run, the secondary sources alone changed after bar N/2 and Execute from there, "
         "then a record of the changed bars made afresh",
         ScheduleFamily::DataSources, kNeedsSeveralSources, RunSourceChanged},
        {ScheduleKind::SoloSourceChanged, "solo source changed",
         "the record of the changed bars alone in a fresh process", ScheduleFamily::DataSources,
         kNeedsSeveralSources | kFreshProcess, RunSoloSourceChanged},
    };
    return kinds;
}

} // namespace charthost
