// The host function library: CSysFuncBase and CSystemFuncs.
//
// A plug-in builds one CSystemFuncs over the record the host passed to
// Execute, on its own stack, for the whole call. Every host method acts on
// the record's current bar and data source (curBar, curData), which the
// caller sets before the call; none takes a bar or a data source.
//
// Threads: a CSystemFuncs and its record are used by one thread at a time.
// Different records may be served on different threads at once.
#pragma once

#include "host/HostApi.h"
#include "host/KXBaseData.h"

#include <cstdint>
#include <string>

// The polymorphic base that formula code receives. Its second virtual
// operation is GetBaseData.
class SYSFUNCS_API CSysFuncBase
{
public:
    // Version of the host interface this object speaks (kHostInterfaceVersion).
    virtual std::int32_t InterfaceVersion() const;
    // The record this object serves; never null for a CSystemFuncs. Does not
    // change the record.
    virtual CKXBaseData* GetBaseData() const = 0;

protected:
    CSysFuncBase() = default;
    CSysFuncBase(const CSysFuncBase&) = default;
    CSysFuncBase& operator=(const CSysFuncBase&) = default;
    // Not virtual: a CSysFuncBase is never destroyed through a base pointer.
    ~CSysFuncBase() = default;
};

inline constexpr std::int32_t kHostInterfaceVersion = 1;

// The host's function object over one record. It does not own the record,
// which must outlive it.
//
// Reads (Time, Open, High, Low, Close, Vol, CurrentBar) answer for bar
// curBar of data set 0 of data source curData and throw std::out_of_range,
// naming the data source and the bar, when there is no such data source, data
// set or bar. A bar of another data source that lies before that source's
// first bar is held as an absent bar, whose prices and volume are NaN and
// whose time is kAbsentBarTime (host/DataSources.h). A host method
// that a record's hooks tell to fail throws std::runtime_error. Nothing else
// throws except the standard containers (std::bad_alloc).
class SYSFUNCS_API CSystemFuncs : public CSysFuncBase
{
public:
    explicit CSystemFuncs(CKXBaseData* base);
    CSystemFuncs(const CSystemFuncs&) = delete;
    CSystemFuncs& operator=(const CSystemFuncs&) = delete;
    // Defined in the library: it is the key function, so the vtable and type
    // information live there and a dynamic_cast in any module compares them.
    virtual ~CSystemFuncs();

    // In line, so that a caller that knows the exact type reads the member
    // directly; the destructor stays the key function.
    CKXBaseData* GetBaseData() const override { return base_; }

    // Close of the current bar.
    double Close();
    // Volume of the current bar.
    double Vol();
    // Open, high and low of the current bar. A file without them gives the
    // close in each (the host fills them when it reads the bars).
    double Open();
    double High();
    double Low();
    // Time stamp of the current bar, as the host keeps it in CKXBar::time:
    // milliseconds since 1970-01-01 UTC when the bars have dates, else the
    // row number.
    std::int64_t Time();
    // Number of the current bar, 0 at the oldest: curBar once it is checked.
    KXLong CurrentBar();
    // Plots `value` under `name` at the current bar into the record's plot
    // store (a new name's column is appended after the others) and returns
    // `value`. The bar must exist in data source curData, as for a read.
    // `value2`, `arg1` and `arg2` are traced and otherwise unused.
    double PlotNumeric(const std::string& name, double value, double value2, KXLong arg1,
                       KXLong arg2);
    // Marks the current bar finished: counts it, records curBar, notes a
    // fixed limit the record has reached (NoteLimitsReached) and, at the first
    // checkout after ReserveAtFirstCheckout, makes the room it asked for.
    virtual void BarCheckout();

private:
    CKXBaseData* base_;
};

// Before it calls Execute from bar `from`, a host forgets what was plotted at
// bars `from` and later: the plug-in plots them again, and a bar that it
// leaves unplotted this time must not keep an earlier call's value. Keeps
// every plot's capacity.
SYSFUNCS_API void ClearPlotsFrom(CKXBaseData& base, std::int32_t from);

// At the start of a live session that will bring `bars` more bars, a host
// reserves room for them, once and outside any update: in data set 0 of every
// data source, in every series column and in every plot, for the bar count
// plus `bars`. Then no update of the session reallocates anything. (A plug-in
// gives a new series column room for the chart's bar count only, so a full
// column would otherwise be copied whole, with page faults, on the next bar: a
// stall of milliseconds at a million bars.) A real host knows its session's
// length and should do the same. Returns the bytes the reservation added.
SYSFUNCS_API std::size_t ReserveSession(CKXBaseData& base, std::size_t bars);

// Notes in `limitReached`, once, a fixed limit of the host that the record
// has reached: every series slot taken (kMaxSeriesSlots columns) and a name
// entered without a column (slot -1), which is what the formula runtime does
// with a name it cannot give a slot. BarCheckout calls it, at two size
// comparisons a bar; a host calls it after Execute too, for a plug-in that
// checks no bar out. Returns whether a limit is noted.
SYSFUNCS_API bool NoteLimitsReached(CKXBaseData& base);

// The same reservation, made for a session that a full run from bar 0 opens,
// at that run's first checkout: then every series column and plot made so
// far holds a value or so, and none is copied whole (a full column copied at
// the session's start holds two copies of it at once, the peak of the
// session's memory). Data set 0 of every data source gets its room now; a
// column or plot made after the first checkout gets it from ReserveSession,
// which the host still calls at the session's start.
SYSFUNCS_API void ReserveAtFirstCheckout(CKXBaseData& base, std::size_t bars);

// Turns the record's hooks on (if they are not) and returns them.
SYSFUNCS_API CKXHostHooks& EnableHooks(CKXBaseData& base);

// Makes `method` throw std::runtime_error on its k-th call from now (k >= 1).
SYSFUNCS_API void FailAtCall(CKXBaseData& base, CKXHostMethod method, std::uint64_t k);

// The method's name as in the trace: "Close", "Vol", ...
SYSFUNCS_API const char* HostMethodName(CKXHostMethod method);

#if defined(_WIN32)
// The host's last word as the process ends while this library is loaded: a
// plug-in's exit, _exit or ExitProcess runs none of the host's code, only
// the libraries' unload notices. This library then calls `onEnd` (null:
// nothing) from its DllMain, on the ending thread, under the loader's lock:
// it may write to a handle and end the process, nothing that loads a
// library or waits. Set by the host before it loads a plug-in.
SYSFUNCS_API void SetProcessEndHook(void (*onEnd)());
#endif

// One trace line: method, curBar, curData, arguments and result, e.g.
// "PlotNumeric bar=4 data=0 args=(\"OBV\",120,0,-1,0) result=120".
SYSFUNCS_API std::string FormatTraceEntry(const CKXTraceEntry& entry);
