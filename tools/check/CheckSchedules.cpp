#include "tools/check/CheckSchedules.h"

#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "tools/chart-host/HostRun.h"
#include "tools/chart-host/SecondarySources.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/rules/Rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace charthost {
namespace {

constexpr const char* kOn = " on ";

// A chart as the schedules hold it: the bars of every data source, data
// source 0 first and the others aligned to it, one bar per bar.
using Sources = std::vector<std::vector<CKXBar>>;

struct Context
{
    const std::string& name;
    CPluginModule::ExecuteFunction execute;
    const Sources& chart;
    const std::vector<CKXBar>& bars; // chart[0]
    const Sources& raw;              // data sources 1 and on as read, for realigning
    ProgressBoard* board;
    ScheduleResult& result;
};

std::int32_t Count(const std::vector<CKXBar>& bars)
{
    return static_cast<std::int32_t>(bars.size());
}

// A chart of as many data sources as `c`'s, with no bars.
Sources Empty(const Context& c)
{
    return Sources(c.chart.size());
}

// A record with its audit; neither moves once made.
struct Audited
{
    Audited(const Context& c, Sources chart, bool raised)
        : base(MakeChartRecord(chart.empty() ? std::vector<CKXBar>{} : std::move(chart[0])))
    {
        for (std::size_t k = 1; k < chart.size(); ++k) {
            CKXDataSource source;
            source.dataSets.push_back(CKXDataSet{std::move(chart[k])});
            base.dataSources.push_back(std::move(source));
        }
        if (raised) {
            base.maxBarsBack = kRaisedMaxBarsBack;
            base.barsBackExceeded = 1;
        }
        audit = std::make_unique<RecordAudit>(c.name, base, c.result, c.board);
    }
    std::vector<CKXBar>& Bars(std::size_t source = 0)
    {
        return base.dataSources[source].dataSets[0].bars;
    }
    // Appends bar i of every data source of `chart`, as a host does when the
    // bar arrives.
    void Append(const Sources& chart, std::size_t i)
    {
        for (std::size_t k = 0; k < chart.size(); ++k) {
            Bars(k).push_back(chart[k][i]);
        }
    }
    void Reserve(std::size_t bars)
    {
        for (CKXDataSource& source : base.dataSources) {
            source.dataSets[0].bars.reserve(bars);
        }
    }

    CKXBaseData base;
    std::unique_ptr<RecordAudit> audit;
};

// The bars of every data source of `chart` through `change`, which gets
// each source's bars and whether the source is data source 0.
template <typename Change> Sources EachSource(const Sources& chart, const Change& change)
{
    Sources out;
    for (std::size_t k = 0; k < chart.size(); ++k) {
        out.push_back(change(chart[k], k == 0));
    }
    return out;
}

// Bars of the same length as `bars` but other values: the same bars in the
// reverse order, stamped in increasing time (an absent bar stays absent).
std::vector<CKXBar> OtherBars(const std::vector<CKXBar>& bars)
{
    std::vector<CKXBar> other(bars.rbegin(), bars.rend());
    for (std::size_t i = 0; i < other.size(); ++i) {
        other[i].time = IsAbsentBar(other[i]) ? kAbsentBarTime : static_cast<std::int64_t>(i);
    }
    return other;
}

// Bars of another length: the first two thirds, volumes doubled.
std::vector<CKXBar> ShorterBars(const std::vector<CKXBar>& bars)
{
    std::vector<CKXBar> shorter(
        bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>((bars.size() * 2 + 2) / 3));
    for (CKXBar& bar : shorter) {
        bar.volume *= 2.0;
    }
    return shorter;
}

std::vector<CKXBar> Other(const std::vector<CKXBar>& bars, bool)
{
    return OtherBars(bars);
}

std::vector<CKXBar> Shorter(const std::vector<CKXBar>& bars, bool)
{
    return ShorterBars(bars);
}

// Every bar after `k` changed in every field: prices mirrored about bar k's
// close (0 when it has none) with a drift, so that every move after k changes
// direction or size. An absent bar keeps its time, and its NaNs.
std::vector<CKXBar> ChangedAfter(const std::vector<CKXBar>& bars, std::int32_t k)
{
    std::vector<CKXBar> changed = bars;
    const double close = bars[static_cast<std::size_t>(k)].close;
    const double pivot = std::isfinite(close) ? close : 0.0;
    for (std::size_t j = static_cast<std::size_t>(k) + 1; j < changed.size(); ++j) {
        const CKXBar& was = bars[j];
        CKXBar& bar = changed[j];
        const double drift = 0.25 * static_cast<double>(j - static_cast<std::size_t>(k));
        bar.open = 2.0 * pivot - was.open - drift;
        bar.high = 2.0 * pivot - was.low - drift;
        bar.low = 2.0 * pivot - was.high - drift;
        bar.close = 2.0 * pivot - was.close - drift;
        bar.volume = was.volume * 3.0 + 7.0;
    }
    return changed;
}

// The chart with every data source, or the secondary ones alone, changed
// after bar k.
Sources ChangedAfter(const Sources& chart, std::int32_t k, bool secondaryOnly)
{
    return EachSource(chart, [&](const std::vector<CKXBar>& bars, bool primary) {
        return primary && secondaryOnly ? bars : ChangedAfter(bars, k);
    });
}

void FullRun(const Context& c, const Sources& chart, const std::string& label)
{
    Audited record(c, chart, false);
    record.audit->Execute(c.execute, 0);
    c.result.records.push_back(record.audit->Plots(label));
}

// Bar i of every data source arrives, then Execute from bar i.
void StreamOver(const Context& c, const Sources& chart)
{
    Audited record(c, Sources(chart.size()), false);
    record.Reserve(chart[0].size());
    for (std::int32_t i = 0; i < Count(chart[0]); ++i) {
        record.Append(chart, static_cast<std::size_t>(i));
        if (!record.audit->Execute(c.execute, i)) {
            break;
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

void Stream(const Context& c)
{
    StreamOver(c, c.chart);
}

void RecomputeOver(const Context& c, const Sources& chart)
{
    Audited record(c, chart, true);
    const std::int32_t n = Count(chart[0]);
    bool ok = record.audit->Execute(c.execute, 0);
    for (const std::int32_t k : {n / 2, 1, n - 1, n / 3, n}) {
        if (ok && k >= 0) {
            ok = record.audit->Execute(c.execute, k);
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

void Recompute(const Context& c)
{
    RecomputeOver(c, c.chart);
}

// The last bar forms: it first arrives with other values, changes twice and
// settles on its final close and volume, with Execute from it after each.
// The other data sources' bars arrive final.
void Forming(const Context& c)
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

// Records that differ only in what a module might key hidden state on: full
// runs of bars of the same length and of another, then streams of all three
// interleaved bar by bar.
void Interleaved(const Context& c)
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

void HostThrows(const Context& c, Injected type)
{
    const std::int32_t n = Count(c.bars);
    if (n == 0) {
        return;
    }
    Audited record(c, c.chart, false);
    record.audit->InjectAt(n / 2, type);
    record.audit->Execute(c.execute, 0);
}

// The bars given with every secondary source realigned from the bars as
// read, less those that `keep` (a bar's index among them and the source's
// bars) leaves out.
template <typename Keep> Sources Thinned(const Context& c, const Keep& keep)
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
Sources WithGaps(const Context& c)
{
    return Thinned(c, [](std::size_t s, const std::vector<CKXBar>& source) {
        const std::size_t middle = source.size() / 2;
        return s % 4 != 3 && (s < middle || s >= middle + 8);
    });
}

// Each secondary source starts at the time of bar N/3: the bars before are
// absent.
Sources StartingLater(const Context& c)
{
    const std::int64_t start = c.bars.empty() ? 0 : c.bars[c.bars.size() / 3].time;
    return Thinned(c, [start](std::size_t s, const std::vector<CKXBar>& source) {
        return source[s].time >= start;
    });
}

// From an empty chart: each bar arrives with the secondary bars aligned to
// it from those that came before, then Execute from it; then its own
// secondary bars arrive, late, the host rewrites the aligned bars from the
// bar they belong to and calls Execute from there.
void LateSourceBars(const Context& c)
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
Sources SourceChangedChart(const Context& c)
{
    return ChangedAfter(c.chart, Count(c.bars) / 2, true);
}

// A record whose secondary sources alone change from bar N/2 + 1 on, as a
// host that corrects their history does, recomputed from there ("A"); and a
// record of the changed bars made afresh after it in the same process ("B").
void SourceChanged(const Context& c)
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

// What the record's own containers hold, by capacity: what a host expects to
// grow as bars arrive, and the memory rule does not count against the
// plug-in.
std::size_t RecordBytes(const CKXBaseData& base)
{
    std::size_t bytes = SeriesAndPlotBytes(base) +
                        base.seriesColumns.capacity() * sizeof(std::vector<double>) +
                        base.plots.plots.capacity() * sizeof(CKXPlot);
    for (const CKXDataSource& source : base.dataSources) {
        for (const CKXDataSet& set : source.dataSets) {
            bytes += set.bars.capacity() * sizeof(CKXBar);
        }
    }
    for (const auto& [name, slot] : base.seriesSlots) {
        bytes += 64 + name.capacity(); // a map node and its name, near enough
    }
    return bytes;
}

// Every data source of `chart` repeated to `count` bars, stamped in
// increasing time (an absent bar stays absent).
Sources Tiled(const Sources& chart, std::size_t count)
{
    return EachSource(chart, [count](const std::vector<CKXBar>& bars, bool) {
        std::vector<CKXBar> tiled(count);
        for (std::size_t j = 0; j < count; ++j) {
            tiled[j] = bars[j % bars.size()];
            if (!IsAbsentBar(tiled[j])) {
                tiled[j].time = static_cast<std::int64_t>(j);
            }
        }
        return tiled;
    });
}

// A record of the first `count` bars of each data source of `tiled`, with
// room for `room` in each.
CKXBaseData TiledRecord(const Sources& tiled, std::size_t count, std::size_t room)
{
    CKXBaseData base;
    for (const std::vector<CKXBar>& bars : tiled) {
        CKXDataSet set;
        set.bars.reserve(room);
        set.bars.assign(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(count));
        base.dataSources.push_back(CKXDataSource{{std::move(set)}});
    }
    return base;
}

// Execute from `bar`, unaudited (the timed and measured schedules), with
// the progress board told.
void ExecuteFrom(const Context& c, CKXBaseData& base, std::int32_t bar)
{
    base.curBar = bar;
    if (c.board != nullptr) {
        c.board->EnterExecute(bar);
    }
    c.execute(&base);
}

// A live update: the next bar of each data source of `tiled` arrives, then
// Execute from it.
void NextUpdate(const Context& c, const Sources& tiled, CKXBaseData& base)
{
    const std::size_t next = base.dataSources[0].dataSets[0].bars.size();
    for (std::size_t k = 0; k < tiled.size(); ++k) {
        base.dataSources[k].dataSets[0].bars.push_back(tiled[k][next]);
    }
    ExecuteFrom(c, base, static_cast<std::int32_t>(next));
}

// A live session with its room reserved and no audit hooks (they allocate),
// whose heap is measured between updates 1,000 and 4,000.
void LiveMemory(const Context& c)
{
    const std::size_t tile = c.bars.size();
    if (tile == 0) {
        return;
    }
    constexpr std::size_t kFirst = 1000;
    constexpr std::size_t kLast = 4000;
    constexpr std::size_t kStart = 2000;
    const Sources tiled = Tiled(c.chart, kStart + kLast);
    CKXBaseData base = TiledRecord(tiled, kStart, 0);
    LiveMemoryMeasure measure;
    measure.updates = kLast - kFirst;
    try {
        ExecuteFrom(c, base, 0);
        ReserveSession(base, kLast);
        for (std::size_t u = 1; u <= kLast; ++u) {
            NextUpdate(c, tiled, base);
            if (u == kFirst) {
                measure.heapAtFirst = HeapInUse();
                measure.recordAtFirst = RecordBytes(base);
            } else if (u == kLast) {
                measure.heapAtLast = HeapInUse();
                measure.recordAtLast = RecordBytes(base);
            }
        }
        JudgeLiveMemory(c.name + " (updates)", measure, c.result);
        // The same record recomputed from bar 0 again and again, as a host
        // does after a correction of history: each call leaves the heap as
        // it found it too.
        constexpr std::size_t kRecomputes = 40;
        LiveMemoryMeasure recomputes;
        recomputes.updates = kRecomputes - 10;
        for (std::size_t r = 1; r <= kRecomputes; ++r) {
            ClearPlotsFrom(base, 0);
            ExecuteFrom(c, base, 0);
            if (r == 10) {
                recomputes.heapAtFirst = HeapInUse();
                recomputes.recordAtFirst = RecordBytes(base);
            } else if (r == kRecomputes) {
                recomputes.heapAtLast = HeapInUse();
                recomputes.recordAtLast = RecordBytes(base);
            }
        }
        JudgeLiveMemory(c.name + " (recomputes from bar 0)", recomputes, c.result);
    } catch (const std::exception& e) {
        c.result.Breach(RunsRow().id, c.name + ": Execute threw: " + e.what());
        return;
    }
}

// Host calls and time per live update at N and 4N bars, the two charts
// updated in turn so that both see the same machine.
void LiveCost(const Context& c)
{
    const std::size_t tile = c.bars.size();
    if (tile == 0) {
        return;
    }
    constexpr std::size_t kUpdates = 101;
    const std::size_t small = tile * ((16384 + kUpdates + tile - 1) / tile);
    const std::size_t sizes[2] = {small, 4 * small};
    const Sources tiled = Tiled(c.chart, sizes[1]);
    CKXBaseData records[2];
    std::uint64_t calls[2] = {0, 0};
    std::vector<double> seconds[2];
    const auto totalCalls = [](const CKXBaseData& base) {
        std::uint64_t sum = 0;
        for (const std::uint64_t n :
             base.hooks ? base.hooks->calls : decltype(base.hooks->calls){}) {
            sum += n;
        }
        return sum;
    };
    // Before every call: a plug-in that resets the hooks (the host-state
    // row's breach) leaves the updates uncounted, not the schedule broken.
    const auto watch = [board = c.board](CKXBaseData& base) {
        CKXHostHooks& hooks = EnableHooks(base);
        if (!hooks.onCall) {
            hooks.onCall = [board](CKXBaseData& record, CKXHostMethod method) {
                if (board != nullptr) {
                    board->HostCall(record.curBar, static_cast<std::int32_t>(method));
                }
            };
        }
    };
    try {
        for (int r = 0; r < 2; ++r) {
            records[r] = TiledRecord(tiled, sizes[r] - kUpdates, sizes[r]);
            watch(records[r]);
            ExecuteFrom(c, records[r], 0);
        }
        for (std::size_t u = 0; u < kUpdates; ++u) {
            for (int r = 0; r < 2; ++r) {
                CKXBaseData& base = records[r];
                watch(base);
                const std::uint64_t before = totalCalls(base);
                const auto start = std::chrono::steady_clock::now();
                NextUpdate(c, tiled, base);
                const auto stop = std::chrono::steady_clock::now();
                seconds[r].push_back(std::chrono::duration<double>(stop - start).count());
                const std::uint64_t after = totalCalls(base);
                calls[r] += after >= before ? after - before : 0;
            }
        }
    } catch (const std::exception& e) {
        c.result.Breach(RunsRow().id, c.name + ": Execute threw: " + e.what());
        return;
    }
    LiveCostMeasure measure;
    measure.updates = kUpdates;
    for (int r = 0; r < 2; ++r) {
        measure.bars[r] = sizes[r];
        measure.hostCalls[r] = calls[r];
        measure.seconds[r] = std::move(seconds[r]);
    }
    JudgeLiveCost(c.name, std::move(measure), c.result);
}

} // namespace

std::vector<std::int32_t> LookAheadBars(std::size_t barCount)
{
    const auto n = static_cast<std::int32_t>(barCount);
    std::vector<std::int32_t> ks;
    for (const std::int32_t k : {0, n / 3, n / 2, n - 2}) {
        if (k >= 0 && k <= n - 2 && std::find(ks.begin(), ks.end(), k) == ks.end()) {
            ks.push_back(k);
        }
    }
    return ks;
}

std::string OnChart(const std::string& kind, const std::string& chart)
{
    return chart.empty() ? kind : kind + kOn + chart;
}

std::string KindOf(const std::string& schedule)
{
    return schedule.substr(0, schedule.find(kOn));
}

std::string ChartOf(const std::string& schedule)
{
    const std::size_t on = schedule.find(kOn);
    return on == std::string::npos ? std::string() : schedule.substr(on + std::strlen(kOn));
}

std::vector<std::string> ScheduleNames(std::size_t barCount, std::size_t sourceCount)
{
    std::vector<std::string> names = {"full run", "stream", "recompute", "forming bar"};
    for (const std::int32_t k : LookAheadBars(barCount)) {
        names.push_back("ahead@" + std::to_string(k));
    }
    for (const char* name : {"solo B", "solo C", "interleaved", "host throws",
                             "host throws out_of_range", "host throws bad_alloc"}) {
        names.emplace_back(name);
    }
    if (sourceCount > 1) {
        for (const char* chart : {kWithGaps, kStartingLater}) {
            for (const char* kind : {"full run", "stream", "recompute"}) {
                names.push_back(std::string(kind) + chart);
            }
        }
        for (const char* name : {kLateSourceBars, kSourceChanged, kSoloSourceChanged}) {
            names.emplace_back(name);
        }
    }
    for (const char* name : {kMemoryKind, kTimedKind}) {
        names.emplace_back(name);
    }
    // Over an edge chart, the schedules whose calls are audited: the charts
    // find what the values there do to the rules of a call; look-ahead,
    // state across records and memory are judged over the bars given.
    for (const EdgeChartShape& chart : EdgeChartShapes()) {
        const std::vector<const char*> kinds =
            chart.onlyFullRunAndCost ? std::vector<const char*>{"full run", kTimedKind}
                                     : std::vector<const char*>{"full run", "stream", "recompute",
                                                                "forming bar", "host throws"};
        for (const char* kind : kinds) {
            names.push_back(OnChart(kind, chart.name));
        }
    }
    return names;
}

ScheduleResult RunSchedule(const std::string& schedule, CPluginModule::ExecuteFunction execute,
                           std::vector<CKXBar> given, const Sources& sources, std::uint64_t seed,
                           ProgressBoard* board)
{
    // The chart: the bars given with the sources aligned to them, or an edge
    // chart's bars in every data source.
    const std::string edgeChart = ChartOf(schedule);
    Sources chart;
    if (edgeChart.empty()) {
        chart.push_back(std::move(given));
        for (const std::vector<CKXBar>& source : sources) {
            chart.push_back(AlignBars(chart[0], source));
        }
    } else {
        chart.assign(1 + sources.size(), MakeEdgeChart(edgeChart, seed));
    }
    const std::vector<CKXBar>& bars = chart[0];
    ScheduleResult result;
    result.schedule = schedule;
    result.sourcesHeld = chart.size();
    std::string name = KindOf(schedule);
    const Context c{schedule, execute, chart, bars, sources, board, result};
    result.finished = true;
    // A kind over the bars given with the secondary sources thinned out.
    Sources thinned;
    for (const bool gaps : {true, false}) {
        const char* suffix = gaps ? kWithGaps : kStartingLater;
        const std::size_t at = name.size() - std::min(name.size(), std::strlen(suffix));
        if (name.compare(at, std::string::npos, suffix) == 0 && !sources.empty()) {
            thinned = gaps ? WithGaps(c) : StartingLater(c);
            name.erase(at);
        }
    }
    if (!thinned.empty()) {
        if (name == "full run") {
            FullRun(c, thinned, "A");
        } else if (name == "stream") {
            StreamOver(c, thinned);
        } else if (name == "recompute") {
            RecomputeOver(c, thinned);
        } else {
            result.finished = false;
        }
    } else if (name == kLateSourceBars) {
        LateSourceBars(c);
    } else if (name == kSourceChanged) {
        SourceChanged(c);
    } else if (name == kSoloSourceChanged) {
        if (Count(bars) >= 2) {
            FullRun(c, SourceChangedChart(c), "A");
        }
    } else if (name == "full run") {
        FullRun(c, chart, "A");
    } else if (name == "stream") {
        Stream(c);
    } else if (name == "recompute") {
        Recompute(c);
    } else if (name == "forming bar") {
        Forming(c);
    } else if (name.rfind("ahead@", 0) == 0) {
        const std::int32_t k = std::stoi(name.substr(6));
        if (k >= 0 && k + 1 < Count(bars)) {
            FullRun(c, ChangedAfter(chart, k, false), "A");
        }
    } else if (name == "solo B") {
        FullRun(c, EachSource(chart, Other), "B");
    } else if (name == "solo C") {
        FullRun(c, EachSource(chart, Shorter), "C");
    } else if (name == "interleaved") {
        Interleaved(c);
    } else if (name == "host throws") {
        HostThrows(c, Injected::Runtime);
    } else if (name == "host throws out_of_range") {
        HostThrows(c, Injected::Range);
    } else if (name == "host throws bad_alloc") {
        HostThrows(c, Injected::Alloc);
    } else if (name == kTimedKind) {
        LiveCost(c);
    } else if (name == kMemoryKind) {
        LiveMemory(c);
    } else {
        result.finished = false;
    }
    return result;
}

} // namespace charthost
