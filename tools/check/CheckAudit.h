// Watching a plug-in's Execute calls on one record, host call by host call,
// against the rules of the host contract. The audit sees every call as it
// enters the host, so a call that throws is audited as far as it got.
//
// The audit itself keeps only the bookkeeping every rule reads (which bar is
// being computed, what was checked out, what was repainted) and the
// schedule's requests (an injected host error). The rules are CallWatchers,
// one per row, defined beside the row they report under (tools/check/rules/).
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ProgressBoard.h"
#include "tools/check/ScheduleBudget.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace charthost {

// The exceptions the audit makes the host throw when a schedule asks for
// one: of each type a host throws, so that a plug-in that catches one type
// and carries on is found as surely as one that catches all.
// All of them are also an InjectedByCheck, which is how the audit knows its
// own exception leaving Execute.
struct InjectedByCheck
{
};
class InjectedHostError : public std::runtime_error, public InjectedByCheck
{
public:
    using std::runtime_error::runtime_error;
};
class InjectedRangeError : public std::out_of_range, public InjectedByCheck
{
public:
    using std::out_of_range::out_of_range;
};
class InjectedAllocError : public std::bad_alloc, public InjectedByCheck
{
public:
    const char* what() const noexcept override
    {
        return "the host is out of memory (injected by check)";
    }
};
enum class Injected { Runtime, Range, Alloc };

// One Execute call as the watching rules see it. Valid only during the
// watcher calls it is passed to; the audit owns it and updates it between
// host calls.
struct AuditedCall
{
    AuditedCall(const std::string& schedule_, const CKXBaseData& base_, ScheduleResult& result_)
        : schedule(schedule_), base(base_), result(result_)
    {
    }

    const std::string& schedule;
    const CKXBaseData& base;
    ScheduleResult& result;
    std::int32_t from = 0;                // the curBar the host called Execute with
    std::int32_t barCount = 0;            // the bars the record held when the call began
    std::int32_t computing = 0;           // the next bar to check out: one after the last checkout
    std::vector<std::int32_t> checkedOut; // this call's checkouts, in order
    // The highest curBar of the host calls since the last checkout (or
    // since the call began), checkouts aside: the host sees the bar being
    // computed only as the curBar of its calls, as the plug-in set it.
    std::int32_t reached = -1;
    // Plots onto an already checked-out bar in this call, by plot and bar.
    std::set<std::pair<std::string, std::int32_t>> repaintedNow;
    std::int32_t injectAt = -1; // the bar at which the host throws; -1: never
    Injected injectedType = Injected::Runtime;
    bool injected = false; // the host has thrown in this call
    // Whether the rules compare what they keep of the whole record in this
    // call: on every call of a chart of up to kWholeRecordBars bars, on the
    // first call of a record only above that, so that a stream over a long
    // chart does not cost the square of its length.
    bool wholeRecord = true;
    std::uint64_t callIndex = 0; // of the record's calls, from 0

    // A host call made from another thread than the one that called
    // Execute. The audit sees it on that thread, so it only raises the flag
    // (once) and notes the method and bar, touching nothing else.
    std::atomic<bool> foreignThread{false};
    std::atomic<int> foreignMethod{0};
    std::atomic<std::int32_t> foreignBar{0};
    // The rule the host call now being made broke, in words, if it broke one:
    // the runs row names it when the call then throws.
    std::string lastCallBreach;

    // Tells the watchdog that check itself is busy: a rule's long loop over
    // a large record calls it now and then.
    void Working() const
    {
        if (board != nullptr) {
            board->Working();
        }
    }
    ProgressBoard* board = nullptr;

    // "full run: Execute from bar 0 (call 1 of 3): ", which every report of
    // the call starts with. The count of calls is known only when the
    // record's audit ends, which writes it in.
    std::string Prefix() const;
    std::string callsMarker; // stands for the count until then
    // Whether `entry`, a host call now entering, plots onto a bar this call
    // checked out while the plug-in computes a later one: a repaint. A plot
    // onto the bar checked out last, with no call since at a later bar, is
    // that bar written after its checkout (final-at-checkout's), whatever
    // the order the plug-in meant.
    bool Repaints(const CKXTraceEntry& entry) const
    {
        return entry.method == CKXHostMethod::PlotNumeric && entry.curBar >= 0 &&
               entry.curBar < computing && (entry.curBar + 1 < computing || reached > entry.curBar);
    }

    // Reports under `row`, prefixed; keeps the first breach (warning) of each row.
    void Breach(const char* row, const std::string& detail) const;
    void Warn(const char* row, const std::string& detail) const;
};

// How an audited Execute left.
struct ExecuteEnd
{
    bool returned = true;        // normally
    bool leftByInjected = false; // by the exception the audit injected
    std::string failure;         // what any other exception said
};

// One rule's watch over the calls on one record. Made per record, so it may
// keep state across that record's calls.
class CallWatcher
{
public:
    virtual ~CallWatcher() = default;
    // Before Execute is called.
    virtual void Begin(const AuditedCall&) {}
    // As a host call enters the host, before the audit takes a checkout in:
    // `call.computing` and `call.checkedOut` are still as they were.
    virtual void HostCall(AuditedCall&, const CKXTraceEntry&) {}
    // As a host call that returned ends, with its result. Must not throw.
    virtual void HostCallReturned(AuditedCall&, const CKXTraceEntry&) {}
    // After Execute left.
    virtual void End(AuditedCall&, const ExecuteEnd&) {}
};

class RecordAudit
{
public:
    // Audits calls on `base`, reporting into `result` under `schedule`'s
    // name; `board` (may be null) is told of every host call. Installs the
    // record's onEntry hook; the record must outlive the audit and not move.
    // `budget` (may be null) is told of every host call too, and stops the
    // calls once spent: a host call throws BudgetSpent, and Execute is no
    // longer called.
    RecordAudit(const std::string& schedule, CKXBaseData& base, ScheduleResult& result,
                ProgressBoard* board, ScheduleBudget* budget = nullptr);
    RecordAudit(const RecordAudit&) = delete;
    RecordAudit& operator=(const RecordAudit&) = delete;
    // Writes the record's count of calls into what its calls reported.
    ~RecordAudit();

    // Makes the host throw InjectedHostError at the first host call made while
    // bar `bar` is computed, once.
    void InjectAt(std::int32_t bar, Injected type = Injected::Runtime)
    {
        call_.injectAt = bar;
        call_.injectedType = type;
    }

    // Sets curBar to `from`, calls Execute and audits it. Returns false when
    // Execute left by an exception, or was not called as the budget is
    // spent; an exception that the audit did not throw is reported under
    // "runs".
    bool Execute(CPluginModule::ExecuteFunction execute, std::int32_t from);

    // The plots the record holds now, with the bars that were repainted.
    RecordPlots Plots(const std::string& label) const;

private:
    void InstallHooks();
    void OnEntry(const CKXTraceEntry& entry);
    void OnExit(const CKXTraceEntry& entry);
    bool OnForeignThread(const CKXTraceEntry& entry);

    CKXBaseData& base_;
    ProgressBoard* board_;
    ScheduleBudget* budget_;
    AuditedCall call_;
    std::vector<std::unique_ptr<CallWatcher>> watchers_;
    std::set<std::pair<std::string, std::int32_t>> repainted_; // over the record's life
    std::thread::id thread_;                                   // the thread that calls Execute
};

// Up to this many bars, the rules compare the whole record on every call: a
// stream of N bars then costs N^2 / 2 bars compared, a second at this size.
// The bundled sample and every short edge chart lie below it, so that the
// schedules that run there are audited whole on every call, whatever the
// bars given.
inline constexpr std::int32_t kWholeRecordBars = 2048;

} // namespace charthost
