// Running a plug-in over bars as the host does: the schedules of Execute
// calls a chart sees, and what they cost.
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/support/PluginEndings.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

// Full: one Execute from bar 0. Stream: bars arrive one at a time from an
// empty chart. Live: a full run over all but the last liveBars bars, then a
// live session in which those arrive one at a time. The full run always
// computes bar 0: a session brings at most all bars but the first.
enum class Schedule { Full, Stream, Live };

struct RunOptions
{
    Schedule schedule = Schedule::Full;
    std::int64_t recomputeFrom = -1; // >= 0: after the first pass, Execute again from this bar
    std::size_t liveBars = 2000;     // Live: the session's bars (at most all but bar 0)
    bool reserveSession = true;      // Live: reserve the session's room first, as a host should
    // Every host call is written here as it ends, one line each, with a
    // "# Execute from bar K" line before each Execute; null: no trace.
    std::FILE* trace = nullptr;
    // Called after each Execute with bars computed so far and in all; for
    // progress reports. May be empty.
    std::function<void(std::size_t, std::size_t)> progress;
    // Data sources 1 and on, each source's bars as read (oldest first, with
    // times): the record holds them aligned to the bars (host/DataSources.h).
    // Full and recompute align them once; a stream appends each source's
    // aligned bar with the bar; a live session delivers them by time
    // (SourceFeed::Order::ByTime), and a late one is followed by Execute
    // from the first bar it rewrote.
    std::vector<std::vector<CKXBar>> sources;
    // Called as every host call enters the host (CKXHostHooks::onEntry);
    // empty: the record has no hook for it. Must not throw.
    std::function<void(const CKXBaseData&, const CKXTraceEntry&)> onEntry;
};

struct RunStats
{
    std::size_t bars = 0;
    std::uint64_t executeCalls = 0;
    std::uint64_t barsComputed = 0; // checkouts the host received
    double secondsInExecute = 0.0;
    // Live: each update's whole interval, from the bar's arrival (the host
    // appending it) to the end of its Execute (one per bar of the session);
    // the room the session reserved, in the bars and in the series columns
    // and plots; and how many bar, series and plot vectors moved or grew
    // during it, a vector made during it counting too (none, when the room
    // was reserved).
    bool liveSession = false;
    std::vector<double> liveUpdateSeconds;
    std::size_t sessionRoomBarBytes = 0;
    std::size_t sessionRoomSeriesBytes = 0; // series columns and plots
    std::size_t sessionReallocations = 0;
    // Live, with several data sources: secondary bars that arrived for a bar
    // already computed. Each Execute they caused is an update above.
    std::size_t lateSourceBars = 0;
    // Plotted values that SettleLimits wrote as not plotted.
    std::size_t valuesWithoutValue = 0;
};

// A plug-in module loaded and unloaded under the stages that
// tools/support/PluginEndings.h reports (its initialisers, its destructors,
// its own threads between calls). A module that leaves a thread running at
// its unload is not unloaded (its thread runs its code): chart-host warns,
// and an ending that thread chooses later is still the plug-in's.
class WatchedModule
{
public:
    explicit WatchedModule(const std::string& path);
    ~WatchedModule();
    WatchedModule(const WatchedModule&) = delete;
    WatchedModule& operator=(const WatchedModule&) = delete;
    CPluginModule& Module() { return *module_; }

private:
    std::optional<CPluginModule> module_;
    std::optional<std::vector<std::uint64_t>> threads_; // the process's, before it loaded
    std::optional<PluginStageScope> loaded_;            // Loaded, between its calls
};

// Calls `execute` on `base` with the stage Executing on (from curBar). A
// copy of the process that the plug-in forked and that returns here ends at
// once, saying so: it must not go on as chart-host.
void WatchedExecute(CPluginModule::ExecuteFunction execute, CKXBaseData& base);

// A fresh record whose data set 0 of data source 0 holds `bars` (or none,
// for a stream that appends them).
CKXBaseData MakeChartRecord(std::vector<CKXBar> bars);

// Runs `execute` over `bars` on `base`, made a fresh record first, by the
// schedule. `base` keeps everything the plug-in and the host left in it, also
// when an exception from the plug-in passes out; after a run that ends, its
// data set 0 holds all of `bars`. A full run moves `bars` into the record
// (pass an rvalue to spare the copy); the others append them one by one.
void RunPlugin(CPluginModule::ExecuteFunction execute, std::vector<CKXBar> bars,
               const RunOptions& options, CKXBaseData& base, RunStats& stats);

// What a run ends with, also when the plug-in threw: the host notes the
// fixed limits the record reached (NoteLimitsReached) and, when a series was
// refused a slot, makes every plotted formula::InvalidValue NotPlotted. The
// largest double is what a series without a column reads, no value; a CSV or
// a chart must not show it as one. Returns the values so changed. RunPlugin
// calls it as it ends; a host whose plug-in threw calls it.
std::size_t SettleLimits(CKXBaseData& base);

// The warning for the limit the record reached, in one line without the
// program's name or a newline, naming the limit, the first name refused, the
// bar and the `cleared` values (SettleLimits's); empty when none was reached.
std::string LimitWarning(const CKXBaseData& base, std::size_t cleared);

// Bytes held by the record's series columns and plot store, room included.
std::size_t SeriesAndPlotBytes(const CKXBaseData& base);

// The bars a live session of `liveBars` brings to a chart of `bars`: never
// bar 0, which the full run before it computes.
std::size_t SessionBars(std::size_t liveBars, std::size_t bars);

} // namespace charthost
