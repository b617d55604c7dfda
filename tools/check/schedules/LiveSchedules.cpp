// Live sessions: bars arriving one at a time on long charts, unaudited, with
// the heap measured (live memory) or each update timed and its host calls
// counted (live cost).
#include "tools/check/schedules/ScheduleRecords.h"
#include "tools/check/schedules/Schedules.h"

#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "tools/check/rules/Rules.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/support/PluginEndings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

namespace charthost {
namespace {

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

// The first `tile` bars (all, by default) of every data source of `chart`
// repeated to `count` bars, stamped in increasing time (an absent bar stays
// absent).
Sources Tiled(const Sources& chart, std::size_t count, std::size_t tile = SIZE_MAX)
{
    return EachSource(chart, [count, tile](const std::vector<CKXBar>& bars, bool) {
        const std::size_t period = std::min(tile, bars.size());
        std::vector<CKXBar> tiled(count);
        for (std::size_t j = 0; j < count; ++j) {
            tiled[j] = bars[j % period];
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

// Execute from `bar`, unaudited, with the progress board told.
void ExecuteFrom(const ScheduleContext& c, CKXBaseData& base, std::int32_t bar)
{
    base.curBar = bar;
    if (c.board != nullptr) {
        c.board->EnterExecute(bar);
    }
    WatchedExecute(c.execute, base);
}

// A live update: the next bar of each data source of `tiled` arrives, then
// Execute from it.
void NextUpdate(const ScheduleContext& c, const Sources& tiled, CKXBaseData& base)
{
    const std::size_t next = BarsOf(base).size();
    for (std::size_t k = 0; k < tiled.size(); ++k) {
        BarsOf(base, k).push_back(tiled[k][next]);
    }
    ExecuteFrom(c, base, static_cast<std::int32_t>(next));
}

// A live session with its room reserved and no audit hooks (they allocate),
// whose heap is measured between updates 1,000 and 4,000.
void RunLiveMemory(const ScheduleContext& c)
{
    const std::size_t tile = c.bars.size();
    if (tile == 0) {
        return;
    }
    constexpr std::size_t kFirst = 1000;
    constexpr std::size_t kLast = 4000;
    constexpr std::size_t kStart = 2000;
    const Sources tiled = Tiled(c.chart, kStart + kLast);
    // Each host call tells the watchdog that the module is working, as an
    // audit's would (a slow module's long call on a busy machine is no
    // hang), and throws where a shape asks the host to: a hook of one small
    // capture, which allocates nothing per call.
    struct Throwing
    {
        std::int32_t atBar = -1; // -1: never
        bool thrown = false;
    } throwing;
    const auto watch = [board = c.board, at = &throwing](CKXBaseData& record) {
        EnableHooks(record).onCall = [board, at](CKXBaseData& r, CKXHostMethod method) {
            if (board != nullptr) {
                board->HostCall(r.curBar, static_cast<std::int32_t>(method));
            }
            if (at->atBar >= 0 && !at->thrown && r.curBar == at->atBar) {
                at->thrown = true;
                throw InjectedHostError("the host refused a call (injected by check)");
            }
        };
    };
    CKXBaseData base = TiledRecord(tiled, kStart, 0);
    watch(base);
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
        // Every other shape of call check makes, repeated on one record (or
        // on a new record each time): each call leaves the heap as it found
        // it too. A round of 30 calls is a small measure (16 bytes a call
        // is 480 bytes), which a buffer that anything in the process makes
        // once can exceed: a round that grew too much is measured again,
        // and only growth in every round is the module's.
        const std::int32_t last = static_cast<std::int32_t>(BarsOf(base).size()) - 1;
        const std::int32_t inner = std::max(1, last - 99);
        const CKXBar settled = BarsOf(base).back();
        std::size_t forming = 0;
        const Sources twoSources = [&] {
            Sources sources(tiled);
            sources.push_back(tiled[0]); // a second data source, aligned
            return sources;
        }();
        struct Shape
        {
            const char* name;
            std::function<void()> call;
        };
        const Shape shapes[] = {
            {"recomputes from bar 0",
             [&] {
                 ClearPlotsFrom(base, 0);
                 ExecuteFrom(c, base, 0);
             }},
            // A correction of the last 100 bars of history.
            {"recomputes from an inner bar",
             [&] {
                 ClearPlotsFrom(base, inner);
                 ExecuteFrom(c, base, inner);
             }},
            {"a forming last bar",
             [&] {
                 CKXBar& bar = BarsOf(base).back();
                 bar = settled;
                 bar.close += static_cast<double>(++forming % 3);
                 ClearPlotsFrom(base, last);
                 ExecuteFrom(c, base, last);
                 bar = settled;
             }},
            // Each on a record made for it, of 1,000 bars, and gone after.
            {"full runs of new records",
             [&] {
                 CKXBaseData fresh = TiledRecord(tiled, 1000, 0);
                 watch(fresh);
                 ExecuteFrom(c, fresh, 0);
             }},
            {"full runs with two data sources",
             [&] {
                 CKXBaseData fresh = TiledRecord(twoSources, 1000, 0);
                 watch(fresh);
                 ExecuteFrom(c, fresh, 0);
             }},
            // The host refuses a call at the middle bar, and the exception
            // passes back to it: what the call allocated is freed as it
            // unwinds.
            {"recomputes where the host throws",
             [&] {
                 throwing = Throwing{last / 2, false};
                 ClearPlotsFrom(base, 0);
                 try {
                     ExecuteFrom(c, base, 0);
                 } catch (const InjectedHostError&) {
                 }
                 throwing.atBar = -1;
             }},
        };
        constexpr std::size_t kWarmUp = 10;
        constexpr std::size_t kCalls = 30;
        constexpr std::size_t kRounds = 3;
        for (const Shape& shape : shapes) {
            for (std::size_t r = 0; r < kWarmUp; ++r) {
                shape.call();
            }
            LiveMemoryMeasure least;
            for (std::size_t round = 1; round <= kRounds; ++round) {
                LiveMemoryMeasure calls;
                calls.updates = kCalls;
                calls.heapAtFirst = HeapInUse();
                calls.recordAtFirst = RecordBytes(base);
                for (std::size_t r = 0; r < kCalls; ++r) {
                    shape.call();
                }
                calls.heapAtLast = HeapInUse();
                calls.recordAtLast = RecordBytes(base);
                if (round == 1 || calls.GrowthPerUpdate() < least.GrowthPerUpdate()) {
                    least = calls;
                }
                least.rounds = round;
                if (calls.GrowthPerUpdate() <= kLeakBytesPerUpdate) {
                    break;
                }
            }
            JudgeLiveMemory(c.name + " (" + shape.name + ")", least, c.result);
        }
    } catch (...) {
        c.result.Breach(RunsRow().id, c.name + ": Execute threw: " + CurrentExceptionWords());
        return;
    }
}

// Host calls and time per live update at N and 4N bars, the two charts
// updated in turn so that both see the same machine; a round whose times
// grew is measured again, afresh, up to kLiveCostRounds.
void RunLiveCost(const ScheduleContext& c)
{
    const std::size_t tile = c.bars.size();
    if (tile == 0) {
        return;
    }
    constexpr std::size_t kUpdates = 101;
    // N whole tiles of the chart, or the first N bars of a longer one, so
    // that the updates at N and 4N bars see the same bars.
    constexpr std::size_t kLeastBars = 16384 + kUpdates;
    const std::size_t period = std::min(tile, kLeastBars);
    const std::size_t small = period * ((kLeastBars + period - 1) / period);
    const std::size_t sizes[2] = {small, 4 * small};
    const Sources tiled = Tiled(c.chart, sizes[1], period);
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
    // The budget stops a full run before the updates whose bars cost more
    // the later they come (the square of 66,000 bars).
    const auto watch = [board = c.board, budget = c.budget](CKXBaseData& base) {
        CKXHostHooks& hooks = EnableHooks(base);
        if (!hooks.onCall) {
            hooks.onCall = [board, budget](CKXBaseData& record, CKXHostMethod method) {
                if (board != nullptr) {
                    board->HostCall(record.curBar, static_cast<std::int32_t>(method));
                }
                if (budget != nullptr && budget->HostCall(method == CKXHostMethod::BarCheckout,
                                                          record.curBar, &record)) {
                    throw BudgetSpent(budget->Reason());
                }
                if (budget != nullptr && method == CKXHostMethod::PlotNumeric &&
                    budget->PlotStore(record.plots.plots.size() + 1, PrimaryBarCount(record))) {
                    throw BudgetSpent(budget->Reason());
                }
            };
        }
    };
    std::vector<LiveCostMeasure> rounds;
    try {
        while (rounds.size() < static_cast<std::size_t>(kLiveCostRounds) &&
               (rounds.empty() || LiveCostTimeGrows(rounds.back()))) {
            LiveCostMeasure& measure = rounds.emplace_back();
            measure.updates = kUpdates;
            CKXBaseData records[2];
            for (int r = 0; r < 2; ++r) {
                measure.bars[r] = sizes[r];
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
                    measure.seconds[r].push_back(
                        std::chrono::duration<double>(stop - start).count());
                    const std::uint64_t after = totalCalls(base);
                    measure.hostCalls[r] += after >= before ? after - before : 0;
                }
            }
        }
    } catch (const BudgetSpent& e) {
        // Grown costs of a bar by its place are what an update pays: it
        // computes the latest bar, of a place as far on as the chart.
        if (c.budget != nullptr && c.budget->Grew()) {
            c.result.Breach(LiveCostRow().id,
                            c.name + ": the full runs before the live updates were " + e.what() +
                                ", and a live update computes the latest bar");
        }
        return;
    } catch (...) {
        c.result.Breach(RunsRow().id, c.name + ": Execute threw: " + CurrentExceptionWords());
        return;
    }
    JudgeLiveCost(c.name, rounds, c.result);
}

} // namespace

const std::vector<ScheduleKindInfo>& LiveSchedules()
{
    static const std::vector<ScheduleKindInfo> kinds = {
        {ScheduleKind::LiveMemory, "live memory",
         "a live session of 4,000 updates with its room reserved, then 40 calls of each other "
         "shape (up to 100 when a round of 30 grew): recomputes from bar 0 and from 100 bars "
         "before the last, a forming last bar, full runs of new records of 1,000 bars with one "
         "and with two data sources, and recomputes where the host throws at the middle bar; "
         "the heap measured in each",
         // Its own child: the heap it measures is the module's alone, as
         // the first schedule of a process finds it.
         ScheduleFamily::Live, kUnaudited | kFreshProcess, RunLiveMemory},
        {ScheduleKind::LiveCost, "live cost",
         "charts of N (about 16,500) and 4N bars (of a longer chart, its first N bars tiled), "
         "updated one bar at a time in turn, 101 times "
         "each, with each update timed and its host calls counted; made again, up to three "
         "rounds, while the times grow",
         ScheduleFamily::Live, kOnLongChart | kTimed | kUnaudited, RunLiveCost},
    };
    return kinds;
}

} // namespace charthost
