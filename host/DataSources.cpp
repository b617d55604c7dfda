/*
 * Lines a secondary series up with the primary bars by merging two time-sorted lists. AlignBars is
 * a full pass of RealignFrom from bar 0, and AddAlignedSource stores its result in the record. A
 * live update restarts RealignFrom at a later bar, which FirstBarAtOrAfter can supply.
 */
#include "host/DataSources.h"

#include <algorithm>

namespace {

// How many of the first `count` secondary bars are stamped at or before
// `time`.
std::size_t CountUpTo(const CKXBar* secondary, std::size_t count, std::int64_t time)
{
    // upper_bound steps past equal stamps, so the bar at the returned count minus one is the last
    // of them.
    const CKXBar* end =
        std::upper_bound(secondary, secondary + count, time,
                         [](std::int64_t t, const CKXBar& bar) { return t < bar.time; });
    return static_cast<std::size_t>(end - secondary);
}

} // namespace

CKXBar AbsentBar()
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    CKXBar bar;
    bar.time = kAbsentBarTime;
    bar.open = bar.high = bar.low = bar.close = bar.volume = none;
    return bar;
}

CKXBar FilledBar(const CKXBar& bar)
{
    CKXBar filled;
    filled.time = bar.time;
    filled.open = filled.high = filled.low = filled.close = bar.close;
    filled.volume = 0.0;
    return filled;
}

void RealignFrom(const std::vector<CKXBar>& primary, const CKXBar* secondary, std::size_t count,
                 std::size_t from, std::vector<CKXBar>& aligned)
{
    // Resized before the early return, so the length matches even when no bar needs rewriting.
    aligned.resize(primary.size());
    if (from >= primary.size()) {
        return;
    }
    // seen: the secondary bars at or before the primary bar in hand; before:
    // those at or before the bar before it, which decides a fill.
    std::size_t seen = CountUpTo(secondary, count, primary[from].time);
    // Recounted from the primary times, so a restart in mid-series chooses fills as a full pass
    // would. Primary 10, 20, 30 with secondary 10, 25 gives seen 1, 1, 2: own bar, filled, own
    // bar.
    std::size_t before = from > 0 ? CountUpTo(secondary, count, primary[from - 1].time) : 0;
    for (std::size_t i = from; i < primary.size(); ++i) {
        while (seen < count && secondary[seen].time <= primary[i].time) {
            ++seen;
        }
        // Tested first, because seen - 1 would wrap around at zero.
        if (seen == 0) {
            aligned[i] = AbsentBar();
        } else if (i > 0 && seen == before) {
            aligned[i] = FilledBar(secondary[seen - 1]);
        } else {
            aligned[i] = secondary[seen - 1];
        }
        before = seen;
    }
}

std::vector<CKXBar> AlignBars(const std::vector<CKXBar>& primary,
                              const std::vector<CKXBar>& secondary)
{
    std::vector<CKXBar> aligned;
    aligned.reserve(primary.size());
    RealignFrom(primary, secondary.data(), secondary.size(), 0, aligned);
    return aligned;
}

std::size_t FirstBarAtOrAfter(const std::vector<CKXBar>& primary, std::int64_t time)
{
    // Among equal primary stamps this finds the first, the one that takes the secondary bar
    // unfilled.
    const auto at =
        std::lower_bound(primary.begin(), primary.end(), time,
                         [](const CKXBar& bar, std::int64_t t) { return bar.time < t; });
    return static_cast<std::size_t>(at - primary.begin());
}

void AddAlignedSource(CKXBaseData& base, const std::vector<CKXBar>& secondary)
{
    static const std::vector<CKXBar> none;
    const std::vector<CKXBar>& primary = PrimaryBarCount(base) == 0 ? none : BarsOf(base);
    CKXDataSet set;
    // Aligned before the push_back below, which may reallocate dataSources and leave `primary`
    // dangling.
    set.bars = AlignBars(primary, secondary);
    CKXDataSource source;
    source.dataSets.push_back(std::move(set));
    base.dataSources.push_back(std::move(source));
}
