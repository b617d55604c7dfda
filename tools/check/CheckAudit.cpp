/*
 * Drives a plug-in's Execute over one record and lets the rule watchers see what it does through
 * the host. Execute resets the per-call state, announces the call to the watchers and runs the
 * plug-in; meanwhile the two hooks pass on host calls made from the calling thread and may throw
 * to end the run. The state that watchers read is updated after they have seen a call, so they
 * judge it against the situation before it. Reports carry a marker in place of the number of
 * calls, so the result is ready to read only after the audit is destroyed.
 */
#include "tools/check/CheckAudit.h"

#include "host/SysFuncs.h"
#include "tools/check/CheckRegistry.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/support/PluginEndings.h"

#include <algorithm>
#include <exception>

namespace charthost {

std::string AuditedCall::Prefix() const
{
    return schedule + ": Execute from bar " + std::to_string(from) + " (call " +
           std::to_string(callIndex + 1) + " of " + callsMarker + "): ";
}

void AuditedCall::Breach(const char* row, const std::string& detail) const
{
    result.Breach(row, Prefix() + detail);
}

void AuditedCall::Warn(const char* row, const std::string& detail) const
{
    result.Warn(row, Prefix() + detail);
}

// The schedule name and the result are held by reference, so both must outlive the audit, whose
// destructor still edits the result.
RecordAudit::RecordAudit(const std::string& schedule, CKXBaseData& base, ScheduleResult& result,
                         ProgressBoard* board, ScheduleBudget* budget)
    : base_(base), board_(board), budget_(budget), call_(schedule, base, result),
      watchers_(MakeCallWatchers(base))
{
    // Unique among the records of one schedule, and in no report's words.
    static std::uint64_t audits = 0;
    // A delimiter at both ends keeps the marker of audit 1 from matching inside that of audit 11.
    call_.callsMarker = "\x1f" + std::to_string(++audits) + "\x1f";
    call_.board = board;
    InstallHooks();
}

// Also before every call: a plug-in that reset the hooks has been reported
// for it, and its later calls are audited again.
void RecordAudit::InstallHooks()
{
    CKXHostHooks& hooks = EnableHooks(base_);
    // Both hooks capture this, so the audit must stay at one address while the record makes host
    // calls.
    hooks.onEntry = [this](const CKXBaseData&, const CKXTraceEntry& entry) { OnEntry(entry); };
    hooks.onExit = [this](const CKXTraceEntry& entry) { OnExit(entry); };
}

bool RecordAudit::OnForeignThread(const CKXTraceEntry& entry)
{
    if (std::this_thread::get_id() == thread_) {
        return false;
    }
    bool first = false;
    // The exchange succeeds for one caller until Execute lowers the flag again, so calls from
    // several threads do not overwrite each other's method and bar.
    if (call_.foreignThread.compare_exchange_strong(first, true)) {
        call_.foreignMethod = static_cast<int>(entry.method);
        call_.foreignBar = entry.curBar;
    }
    return true;
}

RecordAudit::~RecordAudit()
{
    const std::string calls = std::to_string(call_.callIndex);
    const auto fill = [&](std::string& text) {
        // The search restarts at the beginning each time and still ends, because the digits put in
        // never contain the marker.
        for (std::size_t at; (at = text.find(call_.callsMarker)) != std::string::npos;) {
            text.replace(at, call_.callsMarker.size(), calls);
        }
    };
    for (Finding& finding : call_.result.findings) {
        fill(finding.detail);
    }
    for (Finding& warning : call_.result.warnings) {
        fill(warning.detail);
    }
    fill(call_.result.threw);
}

void RecordAudit::OnEntry(const CKXTraceEntry& entry)
{
    if (OnForeignThread(entry)) {
        return;
    }
    if (board_ != nullptr) {
        board_->HostCall(entry.curBar, static_cast<std::int32_t>(entry.method));
    }
    if (budget_ != nullptr &&
        budget_->HostCall(entry.method == CKXHostMethod::BarCheckout, entry.curBar, this,
                          call_.barCount > kWholeRecordBars)) {
        throw BudgetSpent(budget_->Reason());
    }
    // Plot names are counted as the store holds them, before this call's.
    if (budget_ != nullptr && entry.method == CKXHostMethod::PlotNumeric &&
        budget_->PlotStore(base_.plots.plots.size() + 1, PrimaryBarCount(base_))) {
        throw BudgetSpent(budget_->Reason());
    }
    // computing is one past the last checkout, so injectAt 5 fires on the first host call after
    // bar 4's checkout, which may be the checkout of bar 5 itself. It also fires on the first call
    // of an Execute that starts from bar 5.
    if (call_.injectAt >= 0 && !call_.injected && call_.computing == call_.injectAt) {
        call_.injected = true;
        if (board_ != nullptr) {
            board_->HostThrows();
        }
        const std::string what = "the host refused " + std::string(HostMethodName(entry.method)) +
                                 " while bar " + std::to_string(call_.injectAt) +
                                 " was computed (injected by check)";
        switch (call_.injectedType) {
        case Injected::Range:
            throw InjectedRangeError(what);
        case Injected::Alloc:
            throw InjectedAllocError();
        case Injected::Runtime:
            break;
        }
        throw InjectedHostError(what);
    }
    call_.lastCallBreach.clear();
    for (const std::unique_ptr<CallWatcher>& watcher : watchers_) {
        watcher->HostCall(call_, entry);
    }
    // Checking out bar 7 sets computing to 8 and returns before reached is raised, so the checkout
    // itself never counts as work on a later bar.
    if (entry.method == CKXHostMethod::BarCheckout) {
        call_.checkedOut.push_back(entry.curBar);
        call_.computing = entry.curBar + 1;
        call_.reached = -1;
        return;
    }
    // With bar 7 checked out last, a plot onto bar 6 is a repaint at once, but one onto bar 7 only
    // after a call at bar 8 or later.
    if (call_.Repaints(entry)) {
        repainted_.emplace(entry.plotName, entry.curBar);
        call_.repaintedNow.emplace(entry.plotName, entry.curBar);
    }
    call_.reached = std::max(call_.reached, entry.curBar);
}

void RecordAudit::OnExit(const CKXTraceEntry& entry)
{
    if (!entry.returned || OnForeignThread(entry)) {
        return;
    }
    for (const std::unique_ptr<CallWatcher>& watcher : watchers_) {
        watcher->HostCallReturned(call_, entry);
    }
}

bool RecordAudit::Execute(CPluginModule::ExecuteFunction execute, std::int32_t from)
{
    // Returns before callIndex moves, so a refused call is not in the count that reports give.
    if (budget_ != nullptr && budget_->Stopped()) {
        return false;
    }
    InstallHooks();
    thread_ = std::this_thread::get_id();
    call_.foreignThread = false;
    call_.from = from;
    call_.barCount = static_cast<std::int32_t>(PrimaryBarCount(base_));
    call_.computing = from;
    call_.reached = -1;
    call_.checkedOut.clear();
    call_.repaintedNow.clear();
    call_.lastCallBreach.clear();
    call_.injected = false;
    // A chart of 2048 bars is compared whole on each call, one of 2049 only when callIndex is 0.
    call_.wholeRecord = call_.barCount <= kWholeRecordBars || call_.callIndex == 0;
    ClearPlotsFrom(base_, from);
    base_.curBar = from;
    for (const std::unique_ptr<CallWatcher>& watcher : watchers_) {
        watcher->Begin(call_);
    }
    if (board_ != nullptr) {
        board_->EnterExecute(from);
    }
    ExecuteEnd end;
    try {
        WatchedExecute(execute, base_);
    } catch (const InjectedByCheck&) {
        end.returned = false;
        end.leftByInjected = true;
    } catch (const BudgetSpent&) {
        end.returned = false;
        end.leftByInjected = true;
    } catch (const std::exception& e) {
        end.returned = false;
        end.failure = e.what();
    } catch (...) {
        end.returned = false;
        end.failure = CurrentExceptionWords();
    }
    if (board_ != nullptr) {
        board_->LeaveExecute();
    }
    for (const std::unique_ptr<CallWatcher>& watcher : watchers_) {
        watcher->End(call_, end);
    }
    // Advanced after the watchers' End, so that what they report there still carries this call's
    // number.
    ++call_.callIndex;
    return end.returned;
}

RecordPlots RecordAudit::Plots(const std::string& label) const
{
    RecordPlots record;
    record.label = label;
    record.plots = base_.plots.plots;
    record.repainted.assign(repainted_.begin(), repainted_.end());
    return record;
}

} // namespace charthost
