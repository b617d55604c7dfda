/*
 * Judges a plug-in while it runs: a hook in the record reports each host call as it is made, and
 * the audit adds breaches and warnings to the schedule's result. Execute resets the per-call
 * state, runs the plug-in and settles what only the end of the call can show. In between, each
 * checkout moves the expected bar on and copies that bar's values, which are compared with the
 * record afterwards. The hook can also throw in the host's place at a chosen bar, to see whether
 * the exception gets out of Execute.
 */
#include "tools/CheckAudit.h"

#include "host/SysFuncs.h"
#include "tools/PlotCsv.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace charthost {

// By representation, so an unchanged NaN counts as the same and 0.0 turned into -0.0 as a change.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// AppendDouble may add nothing; the word keeps a message from having a gap where the value
// belongs.
std::string Number(double value)
{
    std::string text;
    AppendDouble(text, value);
    return text.empty() ? "nan" : text;
}

// The marks start from what the record already holds, so a value raised before the audit began may
// not fall either.
RecordAudit::RecordAudit(const std::string& schedule, CKXBaseData& base, ScheduleResult& result,
                         ProgressBoard* board)
    : schedule_(schedule), base_(base), result_(result), board_(board),
      seenMaxBarsBack_(base.maxBarsBack), seenExceeded_(base.barsBackExceeded)
{
    // The hook captures `this` and stays in the record, so the audit must neither move nor be
    // destroyed while host calls can still reach it.
    EnableHooks(base).onEntry = [this](const CKXBaseData&, const CKXTraceEntry& call) {
        OnEntry(call);
    };
}

std::string RecordAudit::Prefix() const
{
    return schedule_ + ": Execute from bar " + std::to_string(from_) + ": ";
}

void RecordAudit::Breach(const char* row, const std::string& detail)
{
    result_.Breach(row, Prefix() + detail);
}

// Runs inside the host call, before control is back in the plug-in. An injected error comes before
// the other rules, so the call it replaces is not judged by them.
void RecordAudit::OnEntry(const CKXTraceEntry& call)
{
    const char* method = HostMethodName(call.method);
    if (board_ != nullptr) {
        board_->HostCall(call.curBar, static_cast<std::int32_t>(call.method));
    }
    // Reached only if the plug-in caught the injected exception and then called the host again.
    if (afterInjection_) {
        Breach(kRowHostErrors, "the host threw while bar " + std::to_string(injectAt_) +
                                   " was computed, but the plug-in went on: " + method +
                                   " on bar " + std::to_string(call.curBar) +
                                   " came after it (the exception must leave Execute)");
    }
    // Strikes the first host call made after the checkout of the bar before `injectAt_`, and only
    // once per Execute. A negative `injectAt_` turns injection off.
    if (injectAt_ >= 0 && !injected_ && expected_ == injectAt_) {
        injected_ = true;
        afterInjection_ = true;
        throw InjectedHostError("the host refused " + std::string(method) + " while bar " +
                                std::to_string(injectAt_) + " was computed (injected by check)");
    }
    // Describes the current host call only. If the host then refuses that call, Execute uses the
    // text to explain the exception.
    lastCallBreach_.clear();
    Lookback(call.maxBarsBack, call.barsBackExceeded,
             "when " + std::string(method) + " was called for bar " + std::to_string(expected_));
    if (call.method == CKXHostMethod::BarCheckout) {
        Checkout(call.curBar);
        return;
    }
    const std::string computing = "while bar " + std::to_string(expected_) + " was computed, ";
    if (call.curBar > expected_) {
        std::string what = call.method == CKXHostMethod::PlotNumeric
                               ? "PlotNumeric \"" + call.plotName + "\" plotted onto bar " +
                                     std::to_string(call.curBar) + ", a later bar"
                               : std::string(method) + " read bar " + std::to_string(call.curBar);
        if (call.curBar >= count_) {
            // Nothing can explain a bar the host does not hold.
            Breach(kRowLookAhead, computing + what + ", past the last bar (" +
                                      std::to_string(count_ - 1) +
                                      "): the host refused it with an exception");
            lastCallBreach_ = "no look-ahead: " + what + ", past the last bar";
        } else if (aheadPending_.empty()) {
            // Not yet a breach: with bar 5 expected, a read of bar 6 is a look-ahead if bar 5 is
            // checked out next, but a skipped checkout if bar 6 is. Only the first such read is
            // held until then.
            aheadPending_.push_back(computing + what);
            aheadPendingBar_ = expected_;
        }
    } else if (call.method == CKXHostMethod::PlotNumeric && call.curBar < expected_ &&
               call.curBar >= 0) {
        // Two records of the same repaint: the first gathers them over the audit's calls for
        // Plots, the second is emptied by each Execute and tells CompareSnapshots which changes
        // are already reported.
        repainted_.emplace(call.plotName, call.curBar);
        repaintedNow_.emplace(call.plotName, call.curBar);
        result_.Warn(kRowRepaints, Prefix() + computing + "PlotNumeric \"" + call.plotName +
                                       "\" plotted onto bar " + std::to_string(call.curBar) +
                                       ", which was already checked out");
    }
}

// Settles a held read, names at most one checkout fault and copies the bar's values. For a call
// from bar 3 with checkouts 3, 5, 4, the 5 reports bar 4 as never checked out, and the 4 is then
// out of order after bar 5.
void RecordAudit::Checkout(std::int32_t bar)
{
    if (!aheadPending_.empty()) {
        // A checkout of a later bar means the bar being computed was that one:
        // the plug-in skipped a checkout rather than reading ahead.
        if (bar == aheadPendingBar_) {
            FlushLookAhead();
        }
        aheadPending_.clear();
    }
    // Tested first, as a repeated bar is also below the expected one and would otherwise be
    // reported as out of order.
    const bool twice = std::find(checkedOut_.begin(), checkedOut_.end(), bar) != checkedOut_.end();
    if (twice) {
        Breach(kRowCheckouts, "bar " + std::to_string(bar) + " was checked out twice");
    } else if (bar < from_) {
        Breach(kRowCheckouts, "bar " + std::to_string(bar) +
                                  " was checked out, but this call computes from bar " +
                                  std::to_string(from_));
    } else if (bar > expected_) {
        Breach(kRowCheckouts, "bar " + std::to_string(expected_) +
                                  " was never checked out (the next checkout was bar " +
                                  std::to_string(bar) + ")");
    } else if (bar < expected_) {
        Breach(kRowCheckouts, "bar " + std::to_string(bar) + " was checked out after bar " +
                                  std::to_string(expected_ - 1) + ": out of order");
    }
    checkedOut_.push_back(bar);
    // Copies the value of each series column, and below of each plot, that already reaches this
    // bar; shorter ones have nothing yet that could change.
    for (std::size_t slot = 0; slot < base_.seriesColumns.size(); ++slot) {
        const std::vector<double>& column = base_.seriesColumns[slot];
        if (bar >= 0 && static_cast<std::size_t>(bar) < column.size()) {
            snapshots_.push_back(Snapshot{false, slot, bar, column[static_cast<std::size_t>(bar)]});
        }
    }
    for (std::size_t p = 0; p < base_.plots.plots.size(); ++p) {
        const std::vector<double>& values = base_.plots.plots[p].values;
        if (bar >= 0 && static_cast<std::size_t>(bar) < values.size()) {
            snapshots_.push_back(Snapshot{true, p, bar, values[static_cast<std::size_t>(bar)]});
        }
    }
    // Counts on from the bar given, even a wrong one, so a single skip is not reported again at
    // each checkout after it.
    expected_ = bar + 1;
}

// Called when a checkout confirms the held read, and at the end of Execute, where no further
// checkout can explain it.
void RecordAudit::FlushLookAhead()
{
    for (const std::string& read : aheadPending_) {
        Breach(kRowLookAhead, read);
    }
    aheadPending_.clear();
}

// Execute does not reset the marks, so they span its calls. The highest value stands: after a fall
// from 20 to 10, each later look reports a breach until the value is back at 20.
void RecordAudit::Lookback(std::int32_t maxBarsBack, std::int32_t exceeded,
                           const std::string& where)
{
    if (maxBarsBack < seenMaxBarsBack_) {
        Breach(kRowLookback, "maxBarsBack fell from " + std::to_string(seenMaxBarsBack_) + " to " +
                                 std::to_string(maxBarsBack) + ", seen " + where +
                                 " (a plug-in only ever raises it)");
    } else if (exceeded == 0 && seenExceeded_ != 0) {
        Breach(kRowLookback,
               "barsBackExceeded was cleared, seen " + where + " (a plug-in never clears it)");
    }
    seenMaxBarsBack_ = std::max(seenMaxBarsBack_, maxBarsBack);
    seenExceeded_ = seenExceeded_ != 0 ? seenExceeded_ : exceeded;
}

// Compares the copies taken at checkout with the record as the call left it, in checkout order,
// and stops at the first change, since one early change often alters many later values.
void RecordAudit::CompareSnapshots()
{
    for (const Snapshot& snap : snapshots_) {
        const auto bar = static_cast<std::size_t>(snap.bar);
        const std::vector<double>* values = nullptr;
        std::string what;
        if (snap.plot) {
            const CKXPlot& plot = base_.plots.plots[snap.index];
            if (repaintedNow_.count({plot.name, snap.bar}) != 0) {
                continue; // a repaint, reported as such
            }
            values = &plot.values;
            what = "plot \"" + plot.name + "\"";
        } else {
            if (snap.index < base_.seriesColumns.size()) {
                values = &base_.seriesColumns[snap.index];
            }
            what = "series slot " + std::to_string(snap.index);
            // Slots carry no name of their own, so it is searched for in the name table; without a
            // match the slot number stays in the message.
            for (const auto& [name, slot] : base_.seriesSlots) {
                if (slot >= 0 && static_cast<std::size_t>(slot) == snap.index) {
                    what = "series \"" + name + "\"";
                }
            }
        }
        // A column that is gone or has become too short is a breach as well, and must be caught
        // before the value is read.
        if (values == nullptr || bar >= values->size()) {
            Breach(kRowFinal, "bar " + std::to_string(snap.bar) + ": " + what +
                                  " lost the value it had at the bar's checkout");
            return;
        }
        if (!SameBits((*values)[bar], snap.value)) {
            Breach(kRowFinal, "bar " + std::to_string(snap.bar) + ": " + what + " was " +
                                  Number(snap.value) + " at the bar's checkout and " +
                                  Number((*values)[bar]) +
                                  " later in the same call (a checked-out bar must be final)");
            return;
        }
    }
}

// Runs one call and returns whether it came back normally. Exceptions are caught and reported here
// instead of being passed on, so the caller can go on with its schedule.
bool RecordAudit::Execute(CPluginModule::ExecuteFunction execute, std::int32_t from)
{
    from_ = from;
    count_ = static_cast<std::int32_t>(PrimaryBarCount(base_));
    expected_ = from;
    checkedOut_.clear();
    snapshots_.clear();
    repaintedNow_.clear();
    aheadPending_.clear();
    lastCallBreach_.clear();
    injected_ = false;
    afterInjection_ = false;
    ClearPlotsFrom(base_, from);
    base_.curBar = from;
    if (board_ != nullptr) {
        board_->EnterExecute(from);
    }
    bool returned = true;
    std::string failure;
    bool injectedLeft = false;
    try {
        execute(&base_);
    } catch (const InjectedHostError&) {
        // Kept apart from the plug-in's own exceptions: this is the outcome wanted after an
        // injection, not a failure.
        returned = false;
        injectedLeft = true;
    } catch (const std::exception& e) {
        returned = false;
        failure = e.what();
    } catch (...) {
        returned = false;
        failure = "an exception of unknown type";
    }
    if (board_ != nullptr) {
        board_->LeaveExecute();
    }
    FlushLookAhead();
    if (returned) {
        // Asked only after a normal return, because a call cut short by an exception cannot have
        // checked out the remaining bars.
        if (expected_ < count_) {
            Breach(kRowCheckouts, "bar " + std::to_string(expected_) + " was never checked out");
        }
        // With 10 bars, a call from bar 4 must leave curBar at 9; one from bar 10 computes nothing
        // and must leave it at 10.
        const std::int32_t after = from < count_ ? count_ - 1 : from;
        if (base_.curBar != after) {
            Breach(kRowCheckouts, "curBar is " + std::to_string(base_.curBar) +
                                      " after the call; the host expects " +
                                      (from < count_ ? "the last bar, " + std::to_string(after)
                                                     : "it untouched, " + std::to_string(after)));
        }
    }
    Lookback(base_.maxBarsBack, base_.barsBackExceeded, "after Execute returned");
    CompareSnapshots();
    if (injected_) {
        const std::string bar = std::to_string(injectAt_);
        if (returned) {
            Breach(kRowHostErrors, "the host threw while bar " + bar +
                                       " was computed, but Execute returned normally: the "
                                       "plug-in swallowed the host's exception");
        } else if (!injectedLeft) {
            Breach(kRowHostErrors,
                   "the host threw while bar " + bar +
                       " was computed, but Execute left by another exception: " + failure);
        }
        for (const std::int32_t done : checkedOut_) {
            if (done >= injectAt_) {
                Breach(kRowHostErrors, "bar " + std::to_string(done) +
                                           " was checked out although the host threw while bar " +
                                           bar + " was computed");
                break;
            }
        }
        // With an injection at bar 5 in a call from bar 0, bar 4 must be the last one checked out.
        // If the call starts at bar 5, no earlier bar was due.
        if (injectAt_ > from && (checkedOut_.empty() || checkedOut_.back() != injectAt_ - 1)) {
            Breach(kRowHostErrors, "bar " + std::to_string(injectAt_ - 1) +
                                       ", before the host threw, was not checked out");
        }
    } else if (!returned && !injectedLeft) {
        std::string what =
            "Execute threw while bar " + std::to_string(expected_) + " was computed: " + failure;
        if (!lastCallBreach_.empty()) {
            what += " (the host call that failed broke the rule " + lastCallBreach_ + ")";
        }
        result_.Breach(kRowRuns, Prefix() + what);
        // The first exception is kept; later ones still count as breaches.
        if (result_.threw.empty()) {
            result_.threw = Prefix() + what;
        }
    }
    return returned;
}

// Copies the plots as they stand now, together with the repaints gathered over the calls so far,
// so the result does not depend on the record afterwards.
RecordPlots RecordAudit::Plots(const std::string& label) const
{
    RecordPlots record;
    record.label = label;
    record.plots = base_.plots.plots;
    record.repainted.assign(repainted_.begin(), repainted_.end());
    return record;
}

} // namespace charthost
