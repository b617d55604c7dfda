#include "tools/host-simulation/HostRun.h"

#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "runtime/SeriesVar.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/support/Errors.h"
#include "tools/support/PluginEndings.h"
#include "tools/support/ProcessProbes.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <cxxabi.h>
#endif
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace charthost {
namespace {

// Calls Execute from `from` and times it.
void TimedExecute(CPluginModule::ExecuteFunction execute, CKXBaseData& base, std::int32_t from,
                  std::FILE* trace, RunStats& stats)
{
    if (trace != nullptr) {
        std::fprintf(trace, "# Execute from bar %d\n", from);
    }
    ClearPlotsFrom(base, from);
    base.curBar = from;
    const auto start = std::chrono::steady_clock::now();
    WatchedExecute(execute, base);
    const auto stop = std::chrono::steady_clock::now();
    stats.secondsInExecute += std::chrono::duration<double>(stop - start).count();
    ++stats.executeCalls;
    stats.barsComputed = base.checkouts.count;
}

// Where each of the record's vectors keeps its elements, and how many it has
// room for: equal before and after a session means nothing was reallocated.
std::vector<std::pair<const void*, std::size_t>> Storage(const CKXBaseData& base)
{
    std::vector<std::pair<const void*, std::size_t>> storage;
    for (const CKXDataSource& source : base.dataSources) {
        for (const CKXDataSet& set : source.dataSets) {
            storage.emplace_back(set.bars.data(), set.bars.capacity());
        }
    }
    for (const std::vector<double>& column : base.seriesColumns) {
        storage.emplace_back(column.data(), column.capacity());
    }
    for (const CKXPlot& plot : base.plots.plots) {
        storage.emplace_back(plot.values.data(), plot.values.capacity());
    }
    return storage;
}

// Bytes of room that data set 0 of every data source, and every series
// column and plot, hold for `bars` more values (at most that many each).
std::size_t BarRoomBytes(const CKXBaseData& base, std::size_t bars)
{
    std::size_t bytes = 0;
    for (const CKXDataSource& source : base.dataSources) {
        if (!source.dataSets.empty()) {
            const std::vector<CKXBar>& held = source.dataSets.front().bars;
            bytes += std::min(held.capacity() - held.size(), bars) * sizeof(CKXBar);
        }
    }
    return bytes;
}
std::size_t StoreRoomBytes(const CKXBaseData& base, std::size_t bars)
{
    std::size_t bytes = 0;
    const auto room = [&](const std::vector<double>& values) {
        bytes += std::min(values.capacity() - values.size(), bars) * sizeof(double);
    };
    for (const std::vector<double>& column : base.seriesColumns) {
        room(column);
    }
    for (const CKXPlot& plot : base.plots.plots) {
        room(plot.values);
    }
    return bytes;
}

// Starts a live session of `bars` bars: the full run over the bars before
// it, with the host's reservation for the session made at its first checkout
// and completed after it, once, before any update.
void OpenSession(CPluginModule::ExecuteFunction execute, std::size_t bars,
                 const RunOptions& options, CKXBaseData& base, RunStats& stats)
{
    stats.liveSession = true;
    if (options.reserveSession) {
        ReserveAtFirstCheckout(base, bars);
    }
    TimedExecute(execute, base, 0, options.trace, stats);
    if (options.reserveSession) {
        ReserveSession(base, bars); // what was made after the first checkout
        stats.sessionRoomBarBytes = BarRoomBytes(base, bars);
        stats.sessionRoomSeriesBytes = StoreRoomBytes(base, bars);
    }
    stats.liveUpdateSeconds.reserve(bars);
}

// How many of the record's vectors moved or grew since `before`.
std::size_t Reallocations(const std::vector<std::pair<const void*, std::size_t>>& before,
                          const CKXBaseData& base)
{
    const auto after = Storage(base);
    std::size_t moved = 0;
    for (std::size_t k = 0; k < after.size(); ++k) {
        moved += k >= before.size() || after[k] != before[k] ? 1 : 0;
    }
    return moved;
}

// The session's bars are `session`, the chart's bars from `first` on.
void LiveSession(CPluginModule::ExecuteFunction execute, const std::vector<CKXBar>& session,
                 std::size_t first, const RunOptions& options, CKXBaseData& base, RunStats& stats)
{
    OpenSession(execute, session.size(), options, base, stats);
    const auto before = Storage(base);
    std::vector<CKXBar>& live = BarsOf(base);
    for (std::size_t k = 0; k < session.size(); ++k) {
        const auto arrival = std::chrono::steady_clock::now();
        live.push_back(session[k]);
        TimedExecute(execute, base, static_cast<std::int32_t>(first + k), options.trace, stats);
        const auto plotted = std::chrono::steady_clock::now();
        stats.liveUpdateSeconds.push_back(std::chrono::duration<double>(plotted - arrival).count());
    }
    stats.sessionReallocations += Reallocations(before, base);
}

// A live session on a chart of several data sources: as LiveSession, with
// the secondary bars delivered between the bars by their times. A late one
// rewrites its source's aligned bars and is another update: Execute from the
// first bar it rewrote.
void LiveSessionWithSources(CPluginModule::ExecuteFunction execute,
                            const std::vector<CKXBar>& session, std::size_t first,
                            const RunOptions& options, CKXBaseData& base, RunStats& stats)
{
    OpenSession(execute, session.size(), options, base, stats);
    const auto before = Storage(base);
    SourceFeed feed(base, options.sources, SourceFeed::Order::ByTime);
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    feed.Arrive(!session.empty() ? session.front().time : none);
    for (std::size_t k = 0; k < session.size(); ++k) {
        const std::size_t i = first + k;
        auto arrival = std::chrono::steady_clock::now();
        feed.Append(session[k]);
        TimedExecute(execute, base, static_cast<std::int32_t>(i), options.trace, stats);
        auto plotted = std::chrono::steady_clock::now();
        stats.liveUpdateSeconds.push_back(std::chrono::duration<double>(plotted - arrival).count());
        arrival = plotted;
        const std::int64_t rewritten =
            feed.Arrive(k + 1 < session.size() ? session[k + 1].time : none);
        if (rewritten >= 0) {
            TimedExecute(execute, base, static_cast<std::int32_t>(rewritten), options.trace, stats);
            plotted = std::chrono::steady_clock::now();
            stats.liveUpdateSeconds.push_back(
                std::chrono::duration<double>(plotted - arrival).count());
        }
    }
    stats.lateSourceBars = feed.LateBars();
    stats.sessionReallocations += Reallocations(before, base);
}

// Data sources 1 and on, aligned to the record's bars of data source 0.
void AddSources(CKXBaseData& base, const std::vector<std::vector<CKXBar>>& sources)
{
    for (const std::vector<CKXBar>& source : sources) {
        AddAlignedSource(base, source);
    }
}

// The process's threads before the module loads. ThreadSanitizer starts a
// thread of its own with a program's first new thread: started here, before
// the module, so that it is not counted as the module's.
std::optional<std::vector<std::uint64_t>> ThreadsBeforeTheModule()
{
#if defined(__SANITIZE_THREAD__)
    std::thread([] {}).join();
#endif
    return ThreadIds();
}

} // namespace

WatchedModule::WatchedModule(const std::string& path) : threads_(ThreadsBeforeTheModule())
{
    {
        const PluginStageScope loading(PluginStage::Loading);
        try {
            module_.emplace(path);
        } catch (...) {
            // A static initialiser's exception, which the system's loader
            // let pass (an exception the loader stops ends in
            // std::terminate, which says it too).
            throw LoadError(
                "the plug-in failed while it loaded (its static initialisers or DllMain): " +
                CurrentExceptionWords());
        }
    }
    loaded_.emplace(PluginStage::Loaded);
}

WatchedModule::~WatchedModule()
{
    // Linux only: Wine's own threads come and go in a Windows process.
#if !defined(_WIN32)
    const std::optional<std::vector<std::uint64_t>> now = ThreadIds();
    if (threads_ && now && now->size() > threads_->size() && module_->Loaded()) {
        // Unloading would take the code from under its thread; the stage
        // stays Loaded for the rest of the process.
        WriteError("chart-host: warning: the plug-in left " +
                   std::to_string(now->size() - threads_->size()) +
                   " thread(s) running after its last call; it stays loaded until chart-host "
                   "ends (a plug-in must end and join every thread it starts before Execute "
                   "returns)\n");
        module_->KeepLoaded();
        loaded_->Keep();
        return;
    }
#endif
    loaded_.reset();
    const PluginStageScope unloading(PluginStage::Unloading);
    module_.reset();
}

namespace {

#if defined(__GLIBC__)
// A forced unwind carries no object: the handler's reference is bound to
// nothing, which is how glibc means it to be caught, so the null-reference
// check is left out of this one call.
__attribute__((no_sanitize("null"))) void
ExecuteSeeingForcedUnwind(CPluginModule::ExecuteFunction execute, CKXBaseData& base)
{
    try {
        execute(&base);
    } catch (abi::__forced_unwind&) {
        // pthread_exit, or a cancellation: the thread would end, and with
        // it chart-host's run.
        EndForThePlugin("it ended its thread (pthread_exit or a cancellation)");
        throw;
    }
}
#endif

} // namespace

void WatchedExecute(CPluginModule::ExecuteFunction execute, CKXBaseData& base)
{
    // Also as an exception passes: a forked copy that throws back here.
    struct CopyGuard
    {
        ~CopyGuard()
        {
            if (InForkedCopy()) {
                WriteError("chart-host: a copy of the process that the plug-in forked returned "
                           "into chart-host, and was ended there\n");
                detail::EndWithoutExitCode(1);
            }
        }
    } guard;
    const PluginStageScope executing(PluginStage::Executing, &base.curBar, base.curBar);
#if defined(__GLIBC__)
    ExecuteSeeingForcedUnwind(execute, base);
#else
    execute(&base);
#endif
}

CKXBaseData MakeChartRecord(std::vector<CKXBar> bars)
{
    CKXBaseData base;
    CKXDataSet set;
    set.bars = std::move(bars);
    CKXDataSource source;
    source.dataSets.push_back(std::move(set));
    base.dataSources.push_back(std::move(source));
    return base;
}

void RunPlugin(CPluginModule::ExecuteFunction execute, std::vector<CKXBar> bars,
               const RunOptions& options, CKXBaseData& base, RunStats& stats)
{
    stats = RunStats{};
    stats.bars = bars.size();
    const bool stream = options.schedule == Schedule::Stream;
    const bool live = options.schedule == Schedule::Live;
    const std::size_t sessionFirst = bars.size() - SessionBars(options.liveBars, bars.size());
    // A live session's bars wait apart; the record takes the others in the
    // vector they came in, whose room already holds the session's, so that
    // no second copy of the chart is made (a host that reserves nothing holds
    // its bars without room).
    std::vector<CKXBar> session;
    if (live) {
        session.assign(bars.begin() + static_cast<std::ptrdiff_t>(sessionFirst), bars.end());
        bars.resize(sessionFirst);
        if (!options.reserveSession) {
            bars.shrink_to_fit();
        }
    }
    std::vector<std::vector<CKXBar>> streamed;
    for (const std::vector<CKXBar>& source : options.sources) {
        streamed.push_back(stream ? AlignBars(bars, source) : std::vector<CKXBar>{});
    }
    base = MakeChartRecord(stream ? std::vector<CKXBar>{} : std::move(bars));
    // A stream appends each source's aligned bar with the bar; the others
    // start with the sources aligned to the bars they start with.
    AddSources(base,
               stream ? std::vector<std::vector<CKXBar>>(options.sources.size()) : options.sources);
    if (options.onEntry) {
        EnableHooks(base).onEntry = options.onEntry;
    }
    if (options.trace != nullptr) {
        // Streamed as the calls end: a trace of any length costs one line.
        EnableHooks(base).onExit = [trace = options.trace](const CKXTraceEntry& entry) {
            std::string line = FormatTraceEntry(entry);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), trace);
        };
    }
    if (stream) {
        std::vector<CKXBar>& live = BarsOf(base);
        live.reserve(bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            live.push_back(bars[i]);
            for (std::size_t k = 0; k < streamed.size(); ++k) {
                BarsOf(base, k + 1).push_back(streamed[k][i]);
            }
            TimedExecute(execute, base, static_cast<std::int32_t>(i), options.trace, stats);
            if (options.progress && (i + 1) % 65536 == 0) {
                options.progress(i + 1, bars.size());
            }
        }
    } else if (live && !options.sources.empty()) {
        LiveSessionWithSources(execute, session, sessionFirst, options, base, stats);
    } else if (live) {
        LiveSession(execute, session, sessionFirst, options, base, stats);
    } else {
        TimedExecute(execute, base, 0, options.trace, stats);
    }
    if (options.recomputeFrom >= 0) {
        const auto from = static_cast<std::int32_t>(
            options.recomputeFrom < INT32_MAX ? options.recomputeFrom : INT32_MAX);
        TimedExecute(execute, base, from, options.trace, stats);
    }
    stats.valuesWithoutValue = SettleLimits(base);
    if (options.progress) {
        options.progress(stats.bars, stats.bars);
    }
}

std::size_t SettleLimits(CKXBaseData& base)
{
    if (!NoteLimitsReached(base)) {
        return 0;
    }
    const double none = formula::InvalidValue;
    std::size_t cleared = 0;
    for (CKXPlot& plot : base.plots.plots) {
        for (double& value : plot.values) {
            if (std::memcmp(&value, &none, sizeof value) == 0) {
                value = NotPlotted();
                ++cleared;
            }
        }
    }
    return cleared;
}

std::string LimitWarning(const CKXBaseData& base, std::size_t cleared)
{
    const CKXLimitReached& reached = base.limitReached;
    if (reached.limit == nullptr) {
        return {};
    }
    std::string text = std::string("warning: the chart record's ") + reached.limit +
                       " are all taken: series \"" + reached.refused + "\" was refused at bar " +
                       std::to_string(reached.bar);
    if (reached.alsoRefused != 0) {
        text += " (and " + std::to_string(reached.alsoRefused) + " more by then)";
    }
    text += "; a refused series has no column and reads no value";
    if (cleared != 0) {
        text += ", so the " + std::to_string(cleared) +
                " values plotted as 1.7976931348623157e308 (no value) are written as not plotted";
    }
    return text;
}

std::size_t SessionBars(std::size_t liveBars, std::size_t bars)
{
    return bars == 0 ? 0 : std::min(liveBars, bars - 1);
}

std::size_t SeriesAndPlotBytes(const CKXBaseData& base)
{
    std::size_t bytes = 0;
    for (const std::vector<double>& column : base.seriesColumns) {
        bytes += column.capacity() * sizeof(double);
    }
    for (const CKXPlot& plot : base.plots.plots) {
        bytes += plot.values.capacity() * sizeof(double);
    }
    return bytes;
}

} // namespace charthost
