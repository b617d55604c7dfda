#include "host/SysFuncs.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <atomic>
#include <windows.h>
#endif

namespace {

#if defined(_MSC_VER)
#define SYSFUNCS_COLD __declspec(noinline)
#define SYSFUNCS_NOINLINE __declspec(noinline)
#define SYSFUNCS_INLINE __forceinline
#else
#define SYSFUNCS_COLD __attribute__((noinline, cold))
#define SYSFUNCS_NOINLINE __attribute__((noinline))
#define SYSFUNCS_INLINE inline __attribute__((always_inline))
#endif

// Says which part of the path to the current bar is missing. Kept out of
// line: it runs only on a failed read.
[[noreturn]] SYSFUNCS_COLD void ThrowNoBar(const CKXBaseData& base, const char* method)
{
    std::string what;
    std::size_t have = 0;
    if (base.curData >= base.dataSources.size()) {
        what = "no such data source; data sources held";
        have = base.dataSources.size();
    } else if (base.dataSources[base.curData].dataSets.empty()) {
        what = "the data source has no data set; data sets held";
    } else {
        what = "no such bar; bars held";
        have = base.dataSources[base.curData].dataSets.front().bars.size();
    }
    // A negative data source arrives cast to unsigned: shown as it was written.
    throw std::out_of_range(std::string("SysFuncs ") + method + ": data source " +
                            std::to_string(static_cast<std::int32_t>(base.curData)) + ", bar " +
                            std::to_string(base.curBar) + ": " + what + " (" +
                            std::to_string(have) + ")");
}

// Whether `index` names an element of `items`. Comparing byte counts spares
// the division that size() costs on every host read.
template <typename T> bool Holds(const std::vector<T>& items, std::uint32_t index)
{
    const auto* begin = reinterpret_cast<const char*>(items.data());
    const auto* end = reinterpret_cast<const char*>(items.data() + items.size());
    return std::uint64_t{index} * sizeof(T) < static_cast<std::uint64_t>(end - begin);
}

// The bar that curBar and curData name; throws std::out_of_range when the
// record has no such bar.
inline const CKXBar& CurrentBarRecord(const CKXBaseData& base, const char* method)
{
    const std::vector<CKXDataSource>& sources = base.dataSources;
    if (Holds(sources, base.curData)) {
        const std::vector<CKXDataSet>& sets = sources[base.curData].dataSets;
        if (!sets.empty()) {
            const std::vector<CKXBar>& bars = sets.front().bars;
            // As unsigned, a negative bar is out of range too.
            const auto bar = static_cast<std::uint32_t>(base.curBar);
            if (Holds(bars, bar)) {
                return bars[bar];
            }
        }
    }
    ThrowNoBar(base, method);
}

// Brackets one host call on a record with hooks: counts it, traces it, hands
// it to the observers, fails on request and runs the hook; when the call
// ends, records its result in the trace and hands it to onExit.
class HostCall
{
public:
    HostCall(CKXBaseData& base, CKXHostMethod method, const std::string* plotName, double value,
             double value2, KXLong arg1, KXLong arg2)
        : base_(base)
    {
        CKXHostHooks& hooks = *base.hooks;
        const std::uint64_t call = ++hooks.calls[static_cast<std::size_t>(method)];
        observed_ = hooks.traceCalls || hooks.onEntry || hooks.onExit;
        if (observed_) {
            entry_.method = method;
            entry_.curBar = base.curBar;
            entry_.curData = base.curData;
            entry_.maxBarsBack = base.maxBarsBack;
            entry_.barsBackExceeded = base.barsBackExceeded;
            if (plotName != nullptr) {
                entry_.plotName = *plotName;
            }
            entry_.value = value;
            entry_.value2 = value2;
            entry_.arg1 = arg1;
            entry_.arg2 = arg2;
            if (hooks.traceCalls) {
                index_ = hooks.trace.size();
                hooks.trace.push_back(entry_);
            }
        }
        method_ = method;
        call_ = call;
    }

    // The observers, a requested failure and the hook; any of them may throw,
    // which the destructor then reports as the call's end.
    void Enter()
    {
        CKXHostHooks& hooks = *base_.hooks;
        if (observed_ && hooks.onEntry) {
            hooks.onEntry(base_, entry_);
        }
        if (hooks.failAtCall != 0 && hooks.failMethod == method_ && hooks.failAtCall == call_) {
            throw std::runtime_error(std::string("SysFuncs ") + HostMethodName(method_) +
                                     ": failing on call " + std::to_string(call_) +
                                     " as the record's hooks asked");
        }
        if (hooks.onCall) {
            hooks.onCall(base_, method_);
        }
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    // A call that throws ends here with `returned` false.
    ~HostCall()
    {
        if (observed_ && !entry_.returned && base_.hooks && base_.hooks->onExit) {
            base_.hooks->onExit(entry_);
        }
    }

    template <typename T> T Returns(T result)
    {
        if (observed_) {
            entry_.returned = true;
            entry_.result = static_cast<double>(result);
            CKXHostHooks& hooks = *base_.hooks;
            if (index_ != std::string::npos && index_ < hooks.trace.size()) {
                hooks.trace[index_].returned = true;
                hooks.trace[index_].result = entry_.result;
            }
            if (hooks.onExit) {
                hooks.onExit(entry_);
            }
        }
        return result;
    }

private:
    CKXBaseData& base_;
    CKXHostMethod method_ = CKXHostMethod::Close;
    std::uint64_t call_ = 0;
    bool observed_ = false;
    CKXTraceEntry entry_;
    std::size_t index_ = std::string::npos;
};

// A host method's work bracketed by the record's hooks.
template <typename Work>
SYSFUNCS_NOINLINE auto ServeHooked(CKXBaseData& base, CKXHostMethod method, const Work& work,
                                   const std::string* plotName, double value, double value2,
                                   KXLong arg1, KXLong arg2)
{
    HostCall call(base, method, plotName, value, value2, arg1, arg2);
    call.Enter();
    return call.Returns(work(base));
}

// Runs a host method's `work`. A record without hooks gets the work alone,
// with no frame for the trace set up around it: that is every bar of every
// chart.
template <typename Work>
auto Serve(CKXBaseData& base, CKXHostMethod method, const Work& work,
           const std::string* plotName = nullptr, double value = 0.0, double value2 = 0.0,
           KXLong arg1 = 0, KXLong arg2 = 0)
{
    if (!base.hooks) {
        return work(base);
    }
    return ServeHooked(base, method, work, plotName, value, value2, arg1, arg2);
}

// Any plot but the one written last: the one after it (a formula that
// plots several names plots them in the same order on every bar), else found
// through the name index, else appended.
SYSFUNCS_NOINLINE CKXPlot& FindOrAddOtherPlot(CKXBaseData& base, const std::string& name)
{
    CKXPlotStore& store = base.plots;
    const std::size_t next = store.lastPlot + 1;
    if (next < store.plots.size() && SameName(store.plots[next].name, name)) {
        store.lastPlot = next;
        return store.plots[next];
    }
    if (store.indexed > store.plots.size()) { // the store was cut: index it afresh
        store.index.clear();
        store.indexed = 0;
    }
    for (; store.indexed < store.plots.size(); ++store.indexed) {
        store.index.emplace(store.plots[store.indexed].name, store.indexed);
    }
    if (const auto found = store.index.find(name); found != store.index.end()) {
        store.lastPlot = found->second;
        return store.plots[found->second];
    }
    CKXPlot plot;
    plot.name = name;
    plot.values.reserve(PrimaryBarCount(base));
    const std::size_t at = store.plots.size();
    store.index.emplace(name, at); // first, so that a failure leaves no plot unindexed
    try {
        store.plots.push_back(std::move(plot));
    } catch (...) {
        store.index.erase(name);
        throw;
    }
    store.indexed = at + 1;
    store.lastPlot = at;
    return store.plots.back();
}

// A formula plots the same names bar after bar: the plot written last is
// tried first, in line.
inline CKXPlot& FindOrAddPlot(CKXBaseData& base, const std::string& name)
{
    CKXPlotStore& store = base.plots;
    if (store.lastPlot < store.plots.size() && SameName(store.plots[store.lastPlot].name, name)) {
        return store.plots[store.lastPlot];
    }
    return FindOrAddOtherPlot(base, name);
}

// PlotNumeric's work: `value` into the plot `name` at the current bar.
SYSFUNCS_INLINE double Plot(CKXBaseData& base, const std::string& name, double value)
{
    CurrentBarRecord(base, "PlotNumeric");
    std::vector<double>& values = FindOrAddPlot(base, name).values;
    const auto bar = static_cast<std::size_t>(base.curBar);
    if (bar < values.size()) {
        values[bar] = value;
    } else if (bar == values.size()) {
        values.push_back(value); // the bar loop's case
    } else {
        // Bars never plotted under this name read as not plotted.
        values.resize(bar, NotPlotted());
        values.push_back(value);
    }
    return value;
}

// The series slots are full and names were entered without a column: the
// least of them is named. Runs once a record, at the checkout that sees it.
SYSFUNCS_COLD void NoteRefusedSeries(CKXBaseData& base)
{
    CKXLimitReached& reached = base.limitReached;
    for (const auto& [name, slot] : base.seriesSlots) {
        if (slot != -1) {
            continue;
        }
        if (reached.limit == nullptr) {
            reached.limit = "32,768 series slots";
            reached.refused = name;
            reached.bar = base.curBar;
        } else {
            ++reached.alsoRefused;
        }
    }
}

// Whether the record may hold a refused series not yet noted: two sizes
// compared, on every checkout.
inline bool MayHaveRefusedSeries(const CKXBaseData& base)
{
    return base.seriesColumns.size() >= kMaxSeriesSlots &&
           base.seriesSlots.size() > base.seriesColumns.size() &&
           base.limitReached.limit == nullptr;
}

// Room for `room` bars in every series column and plot, as
// ReserveAtFirstCheckout asked. Returns the bytes added.
std::size_t ReserveStores(CKXBaseData& base, std::size_t room)
{
    std::size_t added = 0;
    const auto reserve = [&](std::vector<double>& values) {
        const std::size_t before = values.capacity();
        if (room > before) {
            values.reserve(room);
            added += (values.capacity() - before) * sizeof(double);
        }
    };
    for (std::vector<double>& column : base.seriesColumns) {
        reserve(column);
    }
    for (CKXPlot& plot : base.plots.plots) {
        reserve(plot.values);
    }
    return added;
}

// What a checkout may have to note or do beyond counting: out of line, so
// that every other checkout pays two tests and no frame.
SYSFUNCS_COLD void CheckoutNotes(CKXBaseData& base)
{
    if (MayHaveRefusedSeries(base)) {
        NoteRefusedSeries(base);
    }
    if (base.roomAtFirstCheckout != 0) {
        ReserveStores(base, base.roomAtFirstCheckout);
        base.roomAtFirstCheckout = 0;
    }
}

void AppendNumber(std::string& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::int32_t CSysFuncBase::InterfaceVersion() const
{
    return kHostInterfaceVersion;
}

CSystemFuncs::CSystemFuncs(CKXBaseData* base) : base_(base) {}

CSystemFuncs::~CSystemFuncs() = default;

double CSystemFuncs::Close()
{
    return Serve(*base_, CKXHostMethod::Close,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "Close").close; });
}

double CSystemFuncs::Vol()
{
    return Serve(*base_, CKXHostMethod::Vol,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "Vol").volume; });
}

double CSystemFuncs::Open()
{
    return Serve(*base_, CKXHostMethod::Open,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "Open").open; });
}

double CSystemFuncs::High()
{
    return Serve(*base_, CKXHostMethod::High,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "High").high; });
}

double CSystemFuncs::Low()
{
    return Serve(*base_, CKXHostMethod::Low,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "Low").low; });
}

std::int64_t CSystemFuncs::Time()
{
    return Serve(*base_, CKXHostMethod::Time,
                 [](CKXBaseData& base) { return CurrentBarRecord(base, "Time").time; });
}

KXLong CSystemFuncs::CurrentBar()
{
    return Serve(*base_, CKXHostMethod::CurrentBar, [](CKXBaseData& base) {
        CurrentBarRecord(base, "CurrentBar");
        return static_cast<KXLong>(base.curBar);
    });
}

double CSystemFuncs::PlotNumeric(const std::string& name, double value, double value2, KXLong arg1,
                                 KXLong arg2)
{
    CKXBaseData& base = *base_;
    if (!base.hooks) {
        return Plot(base, name, value); // every bar of every chart: in line, no frame
    }
    return ServeHooked(
        base, CKXHostMethod::PlotNumeric,
        [&](CKXBaseData& record) { return Plot(record, name, value); }, &name, value, value2, arg1,
        arg2);
}

void CSystemFuncs::BarCheckout()
{
    Serve(*base_, CKXHostMethod::BarCheckout, [](CKXBaseData& base) {
        ++base.checkouts.count;
        base.checkouts.lastBar = base.curBar;
        if (base.seriesColumns.size() >= kMaxSeriesSlots || base.roomAtFirstCheckout != 0) {
            CheckoutNotes(base);
        }
        return 0;
    });
}

void ClearPlotsFrom(CKXBaseData& base, std::int32_t from)
{
    const std::size_t keep = from > 0 ? static_cast<std::size_t>(from) : 0;
    for (CKXPlot& plot : base.plots.plots) {
        if (plot.values.size() > keep) {
            plot.values.resize(keep);
        }
    }
}

std::size_t ReserveSession(CKXBaseData& base, std::size_t bars)
{
    const std::size_t room = PrimaryBarCount(base) + bars;
    std::size_t added = 0;
    for (CKXDataSource& source : base.dataSources) {
        if (!source.dataSets.empty()) {
            std::vector<CKXBar>& held = source.dataSets.front().bars;
            const std::size_t before = held.capacity();
            if (room > before) {
                held.reserve(room);
                added += (held.capacity() - before) * sizeof(CKXBar);
            }
        }
    }
    return added + ReserveStores(base, room);
}

void ReserveAtFirstCheckout(CKXBaseData& base, std::size_t bars)
{
    const std::size_t room = PrimaryBarCount(base) + bars;
    for (CKXDataSource& source : base.dataSources) {
        if (!source.dataSets.empty()) {
            source.dataSets.front().bars.reserve(room);
        }
    }
    base.roomAtFirstCheckout = room;
}

bool NoteLimitsReached(CKXBaseData& base)
{
    if (MayHaveRefusedSeries(base)) {
        NoteRefusedSeries(base);
    }
    return base.limitReached.limit != nullptr;
}

CKXHostHooks& EnableHooks(CKXBaseData& base)
{
    if (!base.hooks) {
        base.hooks = std::make_unique<CKXHostHooks>();
    }
    return *base.hooks;
}

void FailAtCall(CKXBaseData& base, CKXHostMethod method, std::uint64_t k)
{
    CKXHostHooks& hooks = EnableHooks(base);
    hooks.failMethod = method;
    hooks.failAtCall = hooks.calls[static_cast<std::size_t>(method)] + k;
}

const char* HostMethodName(CKXHostMethod method)
{
    switch (method) {
    case CKXHostMethod::Close:
        return "Close";
    case CKXHostMethod::Vol:
        return "Vol";
    case CKXHostMethod::CurrentBar:
        return "CurrentBar";
    case CKXHostMethod::PlotNumeric:
        return "PlotNumeric";
    case CKXHostMethod::BarCheckout:
        return "BarCheckout";
    case CKXHostMethod::Open:
        return "Open";
    case CKXHostMethod::High:
        return "High";
    case CKXHostMethod::Low:
        return "Low";
    case CKXHostMethod::Time:
        return "Time";
    }
    return "?";
}

std::string FormatTraceEntry(const CKXTraceEntry& entry)
{
    std::string line = HostMethodName(entry.method);
    line += " bar=" + std::to_string(entry.curBar);
    line += " data=" + std::to_string(entry.curData);
    line += " args=(";
    if (entry.method == CKXHostMethod::PlotNumeric) {
        line += '"' + entry.plotName + "\",";
        AppendNumber(line, entry.value);
        line += ',';
        AppendNumber(line, entry.value2);
        line += ',' + std::to_string(entry.arg1) + ',' + std::to_string(entry.arg2);
    }
    line += ") maxBarsBack=" + std::to_string(entry.maxBarsBack);
    line += " barsBackExceeded=" + std::to_string(entry.barsBackExceeded);
    if (entry.returned) {
        line += " result=";
        if (entry.method == CKXHostMethod::Time && entry.result >= -0x1p63 &&
            entry.result < 0x1p63) {
            // A stamp is an integer, held exactly in the double: written as
            // one, in full (the shortest form of a double would write some
            // stamps in exponent form).
            line += std::to_string(static_cast<std::int64_t>(entry.result));
        } else {
            AppendNumber(line, entry.result);
        }
    } else {
        line += " threw";
    }
    return line;
}

#if defined(_WIN32)
namespace {
std::atomic<void (*)()> g_processEndHook{nullptr};
} // namespace

void SetProcessEndHook(void (*onEnd)())
{
    g_processEndHook = onEnd;
}

// `reserved` is non-null when the process ends rather than the library
// being freed.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        if (void (*const onEnd)() = g_processEndHook.load()) {
            onEnd();
        }
    }
    return TRUE;
}
#endif
