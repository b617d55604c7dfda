#include "tools/check/CheckSchedules.h"

#include "host/SysFuncs.h"
#include "tools/chart-host/HostRun.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/rules/Rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace charthost {
namespace {

constexpr const char* kOn = " on ";

struct Context
{
    const std::string& name;
    CPluginModule::ExecuteFunction execute;
    const std::vector<CKXBar>& bars;
    ProgressBoard* board;
    ScheduleResult& result;
};

std::int32_t Count(const std::vector<CKXBar>& bars)
{
    return static_cast<std::int32_t>(bars.size());
}

// A record with its audit; neither moves once made.
struct Audited
{
    Audited(const Context& c, std::vector<CKXBar> bars, bool raised)
        : base(MakeChartRecord(std::move(bars)))
    {
        if (raised) {
            base.maxBarsBack = kRaisedMaxBarsBack;
            base.barsBackExceeded = 1;
        }
        audit = std::make_unique<RecordAudit>(c.name, base, c.result, c.board);
    }
    std::vector<CKXBar>& Bars() { return base.dataSources[0].dataSets[0].bars; }

    CKXBaseData base;
    std::unique_ptr<RecordAudit> audit;
};

// Bars of the same length as `bars` but other values: the same bars in the
// reverse order, stamped in increasing time.
std::vector<CKXBar> OtherBars(const std::vector<CKXBar>& bars)
{
    std::vector<CKXBar> other(bars.rbegin(), bars.rend());
    for (std::size_t i = 0; i < other.size(); ++i) {
        other[i].time = static_cast<std::int64_t>(i);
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

// Every bar after `k` changed in every field: prices mirrored about bar k's
// close with a drift, so that every move after k changes direction or size.
std::vector<CKXBar> ChangedAfter(const std::vector<CKXBar>& bars, std::int32_t k)
{
    std::vector<CKXBar> changed = bars;
    const double pivot = bars[static_cast<std::size_t>(k)].close;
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

void FullRun(const Context& c, const std::vector<CKXBar>& bars, const std::string& label)
{
    Audited record(c, bars, false);
    record.audit->Execute(c.execute, 0);
    c.result.records.push_back(record.audit->Plots(label));
}

void Stream(const Context& c)
{
    Audited record(c, {}, false);
    record.Bars().reserve(c.bars.size());
    for (std::int32_t i = 0; i < Count(c.bars); ++i) {
        record.Bars().push_back(c.bars[static_cast<std::size_t>(i)]);
        if (!record.audit->Execute(c.execute, i)) {
            break;
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

void Recompute(const Context& c)
{
    Audited record(c, c.bars, true);
    const std::int32_t n = Count(c.bars);
    bool ok = record.audit->Execute(c.execute, 0);
    for (const std::int32_t k : {n / 2, 1, n - 1, n / 3, n}) {
        if (ok && k >= 0) {
            ok = record.audit->Execute(c.execute, k);
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

// The last bar forms: it first arrives with other values, changes twice and
// settles on its final close and volume, with Execute from it after each.
void Forming(const Context& c)
{
    Audited record(c, {}, true);
    bool ok = true;
    for (std::size_t i = 0; ok && i < c.bars.size(); ++i) {
        const CKXBar& final = c.bars[i];
        const double open = i > 0 ? c.bars[i - 1].close : final.close;
        record.Bars().push_back(final);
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
    const std::vector<std::vector<CKXBar>> sets = {c.bars, OtherBars(c.bars), ShorterBars(c.bars)};
    const char* labels[] = {"A", "B", "C"};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        FullRun(c, sets[s], labels[s]);
    }
    std::vector<std::unique_ptr<Audited>> streams;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        streams.push_back(std::make_unique<Audited>(c, std::vector<CKXBar>{}, false));
        streams.back()->Bars().reserve(sets[s].size());
    }
    std::vector<bool> ok(sets.size(), true);
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
        for (std::size_t s = 0; s < sets.size(); ++s) {
            if (ok[s] && i < sets[s].size()) {
                streams[s]->Bars().push_back(sets[s][i]);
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
    Audited record(c, c.bars, false);
    record.audit->InjectAt(n / 2, type);
    record.audit->Execute(c.execute, 0);
}

// `count` bars: `bars` over and over, stamped in increasing time, for the
// live schedules' long charts.
std::vector<CKXBar> Tiled(const std::vector<CKXBar>& bars, std::size_t count)
{
    std::vector<CKXBar> tiled(count);
    for (std::size_t j = 0; j < count; ++j) {
        tiled[j] = bars[j % bars.size()];
        tiled[j].time = static_cast<std::int64_t>(j);
    }
    return tiled;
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
    const std::vector<CKXBar> tiled = Tiled(c.bars, kStart + kLast);
    CKXBaseData base = MakeChartRecord(std::vector<CKXBar>(tiled.begin(), tiled.begin() + kStart));
    LiveMemoryMeasure measure;
    measure.updates = kLast - kFirst;
    try {
        base.curBar = 0;
        if (c.board != nullptr) {
            c.board->EnterExecute(0);
        }
        c.execute(&base);
        ReserveSession(base, kLast);
        std::vector<CKXBar>& bars = base.dataSources[0].dataSets[0].bars;
        for (std::size_t u = 1; u <= kLast; ++u) {
            bars.push_back(tiled[bars.size()]);
            base.curBar = static_cast<std::int32_t>(bars.size() - 1);
            if (c.board != nullptr) {
                c.board->EnterExecute(base.curBar);
            }
            c.execute(&base);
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
            base.curBar = 0;
            if (c.board != nullptr) {
                c.board->EnterExecute(0);
            }
            c.execute(&base);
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
    const std::vector<CKXBar> tiled = Tiled(c.bars, sizes[1]);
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
            records[r] = MakeChartRecord(std::vector<CKXBar>(
                tiled.begin(), tiled.begin() + static_cast<std::ptrdiff_t>(sizes[r] - kUpdates)));
            records[r].dataSources[0].dataSets[0].bars.reserve(sizes[r]);
            watch(records[r]);
            records[r].curBar = 0;
            if (c.board != nullptr) {
                c.board->EnterExecute(0);
            }
            c.execute(&records[r]);
        }
        for (std::size_t u = 0; u < kUpdates; ++u) {
            for (int r = 0; r < 2; ++r) {
                CKXBaseData& base = records[r];
                std::vector<CKXBar>& bars = base.dataSources[0].dataSets[0].bars;
                watch(base);
                const std::uint64_t before = totalCalls(base);
                const auto start = std::chrono::steady_clock::now();
                bars.push_back(tiled[bars.size()]);
                base.curBar = static_cast<std::int32_t>(bars.size() - 1);
                if (c.board != nullptr) {
                    c.board->EnterExecute(base.curBar);
                }
                c.execute(&base);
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

std::vector<std::string> ScheduleNames(std::size_t barCount)
{
    std::vector<std::string> names = {"full run", "stream", "recompute", "forming bar"};
    for (const std::int32_t k : LookAheadBars(barCount)) {
        names.push_back("ahead@" + std::to_string(k));
    }
    for (const char* name :
         {"solo B", "solo C", "interleaved", "host throws", "host throws out_of_range",
          "host throws bad_alloc", kMemoryKind, kTimedKind}) {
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
                           const std::vector<CKXBar>& given, std::uint64_t seed,
                           ProgressBoard* board)
{
    const std::string chart = ChartOf(schedule);
    const std::vector<CKXBar> edge =
        chart.empty() ? std::vector<CKXBar>{} : MakeEdgeChart(chart, seed);
    const std::vector<CKXBar>& bars = chart.empty() ? given : edge;
    ScheduleResult result;
    result.schedule = schedule;
    const std::string name = KindOf(schedule);
    const Context c{schedule, execute, bars, board, result};
    result.finished = true;
    if (name == "full run") {
        FullRun(c, bars, "A");
    } else if (name == "stream") {
        Stream(c);
    } else if (name == "recompute") {
        Recompute(c);
    } else if (name == "forming bar") {
        Forming(c);
    } else if (name.rfind("ahead@", 0) == 0) {
        const std::int32_t k = std::stoi(name.substr(6));
        if (k >= 0 && k + 1 < Count(bars)) {
            FullRun(c, ChangedAfter(bars, k), "A");
        }
    } else if (name == "solo B") {
        FullRun(c, OtherBars(bars), "B");
    } else if (name == "solo C") {
        FullRun(c, ShorterBars(bars), "C");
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
