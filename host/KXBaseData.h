// CKXBaseData: the host's per-chart record, and what it holds.
//
// The host owns the record and everything in it. A plug-in receives it in
// Execute and, for the length of that call, reads and writes the members
// marked "plug-in" below directly, with its own code: both sides must be
// built against this one declaration, one standard library and one heap.
//
// Threads: a record is used by one thread at a time. While Execute runs,
// nothing else may touch it (the plug-in moves curBar around host calls and
// grows the series stores without locks).
#pragma once

#include "host/HostApi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct CKXBaseData;

// One price bar. The host answers every field to the plug-in through its
// own method (Time, Open, High, Low, Close, Vol).
struct CKXBar
{
    // Host-defined stamp. The stand-in host keeps the bar's time in
    // milliseconds since 1970-01-01 UTC when its bars file has a date, else
    // the row number. A data source other than 0 holds one bar per bar of
    // data source 0, aligned by these times; a bar before its first holds
    // INT64_MIN here and NaN in every other field (host/DataSources.h).
    std::int64_t time = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
};

// A data set: a series of bars, oldest first (bar 0).
struct CKXDataSet
{
    std::vector<CKXBar> bars;
};

// A data source: one instrument's data sets. Data set 0 is what the host
// answers its reads (Close, Open, Time, CurrentBar, ...) from.
struct CKXDataSource
{
    std::vector<CKXDataSet> dataSets;
};

// The host methods that the stand-in host counts, traces and can be told to
// fail. GetBaseData is not among them: it reads nothing of the chart. The
// values are indices into CKXHostHooks::calls, kept as they were when the
// bar's other fields joined.
enum class CKXHostMethod : std::uint8_t {
    Close,
    Vol,
    CurrentBar,
    PlotNumeric,
    BarCheckout,
    Open,
    High,
    Low,
    Time
};
inline constexpr std::size_t kHostMethodCount = 9;

// What the plot store holds at a bar where nothing was plotted: a quiet NaN
// with a payload of its own, so that a plotted NaN (which has another
// payload) stays apart from it. Tell them apart by IsNotPlotted, never by a
// comparison.
inline constexpr std::uint64_t kNotPlottedBits = 0x7FF8'0000'0000'0B0Bull;
inline double NotPlotted()
{
    double value;
    std::memcpy(&value, &kNotPlottedBits, sizeof value);
    return value;
}
inline bool IsNotPlotted(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kNotPlottedBits;
}

// One plot name's values, one per bar; NotPlotted() where nothing was plotted.
struct CKXPlot
{
    std::string name;
    std::vector<double> values;
};

// The host's plot store: plots in the order their names were first plotted.
struct CKXPlotStore
{
    std::vector<CKXPlot> plots;
    std::size_t lastPlot = 0; // index of the plot last written, tried first
    // Name -> index into `plots`, for the first `indexed` plots: the host
    // looks a name up here when neither the last plot nor the one after it
    // has it, and indexes plots appended by others (tools, tests) then, so
    // that any number of names costs the same per plot.
    std::unordered_map<std::string, std::size_t> index;
    std::size_t indexed = 0;
};

// What BarCheckout has recorded.
struct CKXCheckouts
{
    std::uint64_t count = 0;
    std::int32_t lastBar = -1; // curBar at the last checkout; -1 before any
};

// Series slots are signed 16-bit, and -1 means no column: one record holds
// at most this many series, in slots 0 to 32,767.
inline constexpr std::size_t kMaxSeriesSlots = 32768;

// The first fixed limit of the host that a record reached, as the host noted
// it (host/SysFuncs.h, NoteLimitsReached); the stand-in host has one, the
// series slots. Written once: later refusals change nothing here.
struct CKXLimitReached
{
    // The limit's words, e.g. "32,768 series slots"; null while none is reached.
    const char* limit = nullptr;
    std::string refused;         // the first name refused (of those refused by `bar`, the least)
    std::int32_t bar = -1;       // curBar when the host noticed: the bar being computed
    std::size_t alsoRefused = 0; // further names refused by then
};

// One host call as the stand-in host saw it on entry, and its result.
struct CKXTraceEntry
{
    CKXHostMethod method = CKXHostMethod::Close;
    std::int32_t curBar = 0;
    std::uint32_t curData = 0;
    std::int32_t maxBarsBack = 0;
    std::int32_t barsBackExceeded = 0;
    // PlotNumeric's arguments; empty and zero for the other methods.
    std::string plotName;
    double value = 0.0;
    double value2 = 0.0;
    KXLong arg1 = 0;
    KXLong arg2 = 0;
    // The result, when the call returned (CurrentBar's converted exactly;
    // BarCheckout's is 0). False when the call threw.
    bool returned = false;
    double result = 0.0;
};

// Test and tooling hooks of the stand-in host. A record without hooks (the
// default) pays one null test per host call.
struct CKXHostHooks
{
    // Keep a trace of every host call in `trace`.
    bool traceCalls = false;
    std::vector<CKXTraceEntry> trace;

    // Make `failMethod` throw std::runtime_error on its `failAtCall`-th call
    // (counted from 1, per method, across calls of Execute); 0 is off.
    CKXHostMethod failMethod = CKXHostMethod::Close;
    std::uint64_t failAtCall = 0;

    // Calls of each host method so far, indexed by CKXHostMethod.
    std::array<std::uint64_t, kHostMethodCount> calls{};

    // Called on entry of every host call with what the call sees (curBar,
    // curData, the lookback members, PlotNumeric's arguments; no result yet),
    // after it is counted and traced and before a requested failure, onCall
    // and the call's work. It may throw: the call then fails with that
    // exception, as if the host had refused it.
    std::function<void(const CKXBaseData&, const CKXTraceEntry&)> onEntry;

    // Called on entry of every host call, after onEntry and before it does its
    // work. It may change the record or throw.
    std::function<void(CKXBaseData&, CKXHostMethod)> onCall;

    // Called as every host call ends, with its entry and, when it returned,
    // its result (`returned` false: it threw). Must not throw: it also runs
    // while the call's exception passes.
    std::function<void(const CKXTraceEntry&)> onExit;
};

// The per-chart record. Members 1 to 7 are the plug-in contract, in this
// order; what follows them is the host's own.
struct CKXBaseData
{
    // 1. Current bar, 0 at the oldest. Host: set to the first bar to compute
    //    before Execute. Plug-in: written by the bar loop; moved by a shifted
    //    call for the length of one host call and put back.
    std::int32_t curBar = 0;
    // 2. Current data source. Plug-in: set by every shifted call, not put
    //    back. Host methods answer from curBar and curData.
    std::uint32_t curData = 0;
    // 3. Data sources. Host: filled and grown between calls; every data
    //    source holds as many bars as data source 0 (host/DataSources.h).
    //    Plug-in: reads the bar count of data set 0 of data source 0 only.
    std::vector<CKXDataSource> dataSources;
    // 4. Set to 1 whenever a read raises maxBarsBack. Plug-in: never clears.
    std::int32_t barsBackExceeded = 0;
    // 5. Farthest reach of any read before bar 0, in bars. Plug-in: never
    //    lowers.
    std::int32_t maxBarsBack = 0;
    // 6. Series name -> slot (index into seriesColumns); -1 means no column.
    //    Plug-in: only adds entries; a name asked for once every slot is
    //    taken (kMaxSeriesSlots columns) is entered with -1, which is how the
    //    host learns what was refused. Host: must not change or remove them
    //    while a plug-in runs, and must keep every slot >= 0 indexing a column.
    std::map<std::string, std::int16_t> seriesSlots;
    // 7. Series columns, one double per bar. Plug-in: appends columns and
    //    grows them at the end; never shrinks or reorders.
    std::vector<std::vector<double>> seriesColumns;

    // Host side, not part of the plug-in contract.
    CKXPlotStore plots;
    CKXCheckouts checkouts;
    CKXLimitReached limitReached;
    // Bars a host means to hold by the end of a live session, set before the
    // full run that opens it (ReserveAtFirstCheckout); 0 once reserved.
    std::size_t roomAtFirstCheckout = 0;
    std::unique_ptr<CKXHostHooks> hooks; // null: no trace, no fault, no hook
};

// Whether two series or plot names are equal. Names are short and compared
// on every bar: a few word loads cost less than a byte loop or a call of
// memcmp. Every load stays within the size() + 1 bytes that each string
// holds (its terminator included, which is 0 in both), so memory checkers
// see no read past either string.
inline bool SameName(const std::string& a, const std::string& b)
{
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const char* x = a.c_str();
    const char* y = b.c_str();
    const auto same = [](const char* p, const char* q, auto word) {
        decltype(word) u;
        decltype(word) v;
        std::memcpy(&u, p, sizeof u);
        std::memcpy(&v, q, sizeof v);
        return u == v;
    };
    std::size_t left = size + 1;
    for (; left > 8; left -= 8, x += 8, y += 8) {
        if (!same(x, y, std::uint64_t{})) {
            return false;
        }
    }
    // The last 1 to 8 bytes, as two words that may overlap.
    if (left >= 4) {
        return same(x, y, std::uint32_t{}) && same(x + left - 4, y + left - 4, std::uint32_t{});
    }
    if (left >= 2) {
        return same(x, y, std::uint16_t{}) && same(x + left - 2, y + left - 2, std::uint16_t{});
    }
    return true; // only the terminators
}

// The number of bars the host answers from: bars of data set 0 of data
// source 0, or 0 when the record has no such data set.
inline std::size_t PrimaryBarCount(const CKXBaseData& base)
{
    if (base.dataSources.empty() || base.dataSources.front().dataSets.empty()) {
        return 0;
    }
    return base.dataSources.front().dataSets.front().bars.size();
}
