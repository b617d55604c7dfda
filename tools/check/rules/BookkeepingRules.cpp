// The record's bookkeeping: each bar checked out once and in order with
// curBar on the last bar after the call, a bar's values final once it is
// checked out, the lookback bookkeeping only ever raised, and plots onto
// checked-out bars (repaints, a warning).
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"

#include <algorithm>

namespace charthost {
namespace {

class CheckoutsWatcher : public CallWatcher
{
public:
    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (entry.method != CKXHostMethod::BarCheckout) {
            return;
        }
        const char* row = CheckoutsRow().id;
        const std::int32_t bar = entry.curBar;
        const std::vector<std::int32_t>& done = call.checkedOut;
        if (std::find(done.begin(), done.end(), bar) != done.end()) {
            call.Breach(row, "bar " + std::to_string(bar) + " was checked out twice");
        } else if (bar < call.from) {
            call.Breach(row, "bar " + std::to_string(bar) +
                                 " was checked out, but this call computes from bar " +
                                 std::to_string(call.from));
        } else if (bar > call.computing) {
            call.Breach(row, "bar " + std::to_string(call.computing) +
                                 " was never checked out (the next checkout was bar " +
                                 std::to_string(bar) + ")");
        } else if (bar < call.computing) {
            call.Breach(row, "bar " + std::to_string(bar) + " was checked out after bar " +
                                 std::to_string(call.computing - 1) + ": out of order");
        }
    }

    void End(AuditedCall& call, const ExecuteEnd& end) override
    {
        if (!end.returned) {
            return;
        }
        const char* row = CheckoutsRow().id;
        if (call.computing < call.barCount) {
            call.Breach(row, "bar " + std::to_string(call.computing) + " was never checked out");
        }
        const bool computed = call.from < call.barCount;
        const std::int32_t after = computed ? call.barCount - 1 : call.from;
        if (call.base.curBar != after) {
            call.Breach(row, "curBar is " + std::to_string(call.base.curBar) +
                                 " after the call; the host expects " +
                                 (computed ? "the last bar, " + std::to_string(after)
                                           : "it untouched, " + std::to_string(after)));
        }
    }
};

// Keeps every series value and plot of a bar as its checkout found them and
// compares them when the call ends: a change in between (other than a
// repaint, which has its own row) is a breach.
class FinalAtCheckoutWatcher : public CallWatcher
{
public:
    void Begin(const AuditedCall&) override { snapshots_.clear(); }

    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (entry.method != CKXHostMethod::BarCheckout || entry.curBar < 0) {
            return;
        }
        const std::int32_t bar = entry.curBar;
        const auto at = static_cast<std::size_t>(bar);
        for (std::size_t slot = 0; slot < call.base.seriesColumns.size(); ++slot) {
            const std::vector<double>& column = call.base.seriesColumns[slot];
            if (at < column.size()) {
                snapshots_.push_back(Snapshot{false, slot, bar, column[at]});
            }
        }
        for (std::size_t p = 0; p < call.base.plots.plots.size(); ++p) {
            const std::vector<double>& values = call.base.plots.plots[p].values;
            if (at < values.size()) {
                snapshots_.push_back(Snapshot{true, p, bar, values[at]});
            }
        }
    }

    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        const CKXBaseData& base = call.base;
        const char* row = FinalAtCheckoutRow().id;
        for (const Snapshot& snap : snapshots_) {
            const auto bar = static_cast<std::size_t>(snap.bar);
            const std::vector<double>* values = nullptr;
            std::string what;
            if (snap.plot) {
                const CKXPlot& plot = base.plots.plots[snap.index];
                if (call.repaintedNow.count({plot.name, snap.bar}) != 0) {
                    continue; // a repaint, reported as such
                }
                values = &plot.values;
                what = "plot \"" + plot.name + "\"";
            } else {
                if (snap.index < base.seriesColumns.size()) {
                    values = &base.seriesColumns[snap.index];
                }
                what = "series slot " + std::to_string(snap.index);
                for (const auto& [name, slot] : base.seriesSlots) {
                    if (slot >= 0 && static_cast<std::size_t>(slot) == snap.index) {
                        what = "series \"" + name + "\"";
                    }
                }
            }
            if (values == nullptr || bar >= values->size()) {
                call.Breach(row, "bar " + std::to_string(snap.bar) + ": " + what +
                                     " lost the value it had at the bar's checkout");
                return;
            }
            if (!SameBits((*values)[bar], snap.value)) {
                call.Breach(row, "bar " + std::to_string(snap.bar) + ": " + what + " was " +
                                     Number(snap.value) + " at the bar's checkout and " +
                                     Number((*values)[bar]) +
                                     " later in the same call (a checked-out bar must be final)");
                return;
            }
        }
    }

private:
    struct Snapshot
    {
        bool plot;
        std::size_t index; // the column's slot, or the plot's index
        std::int32_t bar;
        double value;
    };
    std::vector<Snapshot> snapshots_;
};

// maxBarsBack and barsBackExceeded as seen at every host call and after
// every call, over the record's life, from what the record started with.
class LookbackWatcher : public CallWatcher
{
public:
    explicit LookbackWatcher(const CKXBaseData& base)
        : seenMaxBarsBack_(base.maxBarsBack), seenExceeded_(base.barsBackExceeded)
    {
    }

    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        See(call, entry.maxBarsBack, entry.barsBackExceeded,
            "when " + std::string(HostMethodName(entry.method)) + " was called for bar " +
                std::to_string(call.computing));
    }

    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        See(call, call.base.maxBarsBack, call.base.barsBackExceeded, "after Execute returned");
    }

private:
    void See(const AuditedCall& call, std::int32_t maxBarsBack, std::int32_t exceeded,
             const std::string& where)
    {
        const char* row = LookbackRow().id;
        if (maxBarsBack < seenMaxBarsBack_) {
            call.Breach(row, "maxBarsBack fell from " + std::to_string(seenMaxBarsBack_) + " to " +
                                 std::to_string(maxBarsBack) + ", seen " + where +
                                 " (a plug-in only ever raises it)");
        } else if (exceeded == 0 && seenExceeded_ != 0) {
            call.Breach(row, "barsBackExceeded was cleared, seen " + where +
                                 " (a plug-in never clears it)");
        }
        seenMaxBarsBack_ = std::max(seenMaxBarsBack_, maxBarsBack);
        seenExceeded_ = seenExceeded_ != 0 ? seenExceeded_ : exceeded;
    }

    std::int32_t seenMaxBarsBack_;
    std::int32_t seenExceeded_;
};

// A plot onto a bar that was already checked out in this call.
class RepaintsWatcher : public CallWatcher
{
public:
    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (entry.method == CKXHostMethod::PlotNumeric && entry.curBar < call.computing &&
            entry.curBar >= 0) {
            call.Warn(RepaintsRow().id, "while bar " + std::to_string(call.computing) +
                                            " was computed, PlotNumeric \"" + entry.plotName +
                                            "\" plotted onto bar " + std::to_string(entry.curBar) +
                                            ", which was already checked out");
        }
    }
};

CheckRow Audited(const char* id, const char* title, const char* catches,
                 CheckResult (*judge)(const CheckRow&, const Outcomes&),
                 std::unique_ptr<CallWatcher> (*watch)(const CKXBaseData&))
{
    return CheckRow{id, title, catches, RowInput::AuditedSchedules, {}, nullptr, judge, watch};
}

} // namespace

const CheckRow& CheckoutsRow()
{
    static const CheckRow row =
        Audited("checkouts", "each bar checked out once, in order; curBar N-1 after",
                "a bar skipped, repeated or out of order, or curBar not N-1 after the call",
                JudgeFromFindings, WatchWith<CheckoutsWatcher>);
    return row;
}

const CheckRow& FinalAtCheckoutRow()
{
    static const CheckRow row =
        Audited("final-at-checkout", "a bar's values are final at its checkout",
                "a series value or plot of a checked-out bar changed later in the same call",
                JudgeFromFindings, WatchWith<FinalAtCheckoutWatcher>);
    return row;
}

const CheckRow& LookbackRow()
{
    static const CheckRow row =
        Audited("lookback", "maxBarsBack never falls, barsBackExceeded never cleared",
                "the lookback bookkeeping lowered or cleared, also from a raised start",
                JudgeFromFindings, WatchWith<LookbackWatcher>);
    return row;
}

const CheckRow& RepaintsRow()
{
    static const CheckRow row =
        Audited("repaints", "repaints earlier bars",
                "warning only: a later bar's computation plotted onto a checked-out bar",
                JudgeFromWarnings, WatchWith<RepaintsWatcher>);
    return row;
}

} // namespace charthost
