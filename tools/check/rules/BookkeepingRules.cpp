// The record's bookkeeping: each bar checked out once and in order with
// curBar on the last bar after the call, a bar's values final once it is
// checked out, the lookback bookkeeping only ever raised, and plots onto
// checked-out bars (repaints, a warning).
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"

#include <algorithm>
#include <limits>

namespace charthost {
namespace {

class CheckoutsWatcher : public CallWatcher
{
public:
    void Begin(const AuditedCall&) override { highest_ = std::numeric_limits<std::int32_t>::min(); }

    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (entry.method != CKXHostMethod::BarCheckout) {
            return;
        }
        const char* row = CheckoutsRow().id;
        const std::int32_t bar = entry.curBar;
        const std::vector<std::int32_t>& done = call.checkedOut;
        // Checkouts come in order, so only a bar at or below the highest one
        // so far can be a repeat: the search runs only for a faulty plug-in.
        const bool repeat =
            bar <= highest_ && std::find(done.begin(), done.end(), bar) != done.end();
        highest_ = std::max(highest_, bar);
        if (repeat) {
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

private:
    std::int32_t highest_ = 0; // the highest bar this call checked out
};

// A bar's values are final once it is checked out: those of the bars this
// call checked out, and the series values of the bars before the call's
// first bar, which earlier calls checked out. Each checkout's values (or
// their absence) are kept and compared when the call ends. Three changes are
// no breach: a repaint (PlotNumeric onto a checked-out bar, its own row's
// warning), the not-plotted fill of the plot store, and the series code's
// fill of skipped bars, which reaches the bar being computed with one value.
class FinalAtCheckoutWatcher : public CallWatcher
{
public:
    void Begin(const AuditedCall& call) override
    {
        snapshots_.clear();
        plotsAt_.clear();
        seen_.clear();
        for (const std::vector<double>& column : call.base.seriesColumns) {
            seen_.push_back(column.size());
        }
        history_.clear();
        if (call.wholeRecord) {
            const auto before = static_cast<std::size_t>(std::max(call.from, 0));
            for (const std::vector<double>& column : call.base.seriesColumns) {
                history_.emplace_back(column.begin(),
                                      column.begin() + std::min(before, column.size()));
            }
        }
    }

    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        Grown(call);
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
        // Every plot's value, NotPlotted where it has none: a value that
        // appears there later is as much a change as one that moves.
        const std::vector<CKXPlot>& plots = call.base.plots.plots;
        for (std::size_t p = 0; p < plots.size(); ++p) {
            const std::vector<double>& values = plots[p].values;
            snapshots_.push_back(
                Snapshot{true, p, bar, at < values.size() ? values[at] : NotPlotted()});
        }
        plotsAt_.emplace_back(bar, plots.size());
    }

    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        if (Grown(call) || History(call)) {
            return;
        }
        const CKXBaseData& base = call.base;
        const char* row = FinalAtCheckoutRow().id;
        std::size_t seen = 0;
        for (const Snapshot& snap : snapshots_) {
            if (++seen % 65536 == 0) {
                call.Working();
            }
            const auto bar = static_cast<std::size_t>(snap.bar);
            const std::vector<double>* values = nullptr;
            if (snap.plot) {
                const CKXPlot& plot = base.plots.plots[snap.index];
                if (!call.repaintedNow.empty() &&
                    call.repaintedNow.count({plot.name, snap.bar}) != 0) {
                    continue; // a repaint, reported as such
                }
                values = &plot.values;
            } else if (snap.index < base.seriesColumns.size()) {
                values = &base.seriesColumns[snap.index];
            }
            // Worded only for a breach: this runs for every checkout.
            const auto what = [&] {
                return snap.plot ? "plot \"" + base.plots.plots[snap.index].name + "\""
                                 : SeriesName(base, snap.index);
            };
            const bool absent = snap.plot && IsNotPlotted(snap.value);
            if (values == nullptr || bar >= values->size()) {
                if (absent) {
                    continue;
                }
                call.Breach(row, "bar " + std::to_string(snap.bar) + ": " + what() +
                                     " lost the value it had at the bar's checkout");
                return;
            }
            if (!SameBits((*values)[bar], snap.value)) {
                call.Breach(row, "bar " + std::to_string(snap.bar) + ": " + what() +
                                     (absent ? " had nothing plotted at the bar's checkout and "
                                             : " was " + Number(snap.value) +
                                                   " at the bar's checkout and ") +
                                     Number((*values)[bar]) +
                                     " later in the same call (a checked-out bar must be final)");
                return;
            }
        }
        // Plots first made after a bar's checkout hold nothing at that bar.
        for (const auto& [bar, count] : plotsAt_) {
            const auto at = static_cast<std::size_t>(bar);
            for (std::size_t p = count; p < base.plots.plots.size(); ++p) {
                const CKXPlot& plot = base.plots.plots[p];
                if (at < plot.values.size() && !IsNotPlotted(plot.values[at]) &&
                    (call.repaintedNow.empty() || call.repaintedNow.count({plot.name, bar}) == 0)) {
                    call.Breach(row, "bar " + std::to_string(bar) + ": plot \"" + plot.name +
                                         "\" got " + Number(plot.values[at]) +
                                         " after the bar's checkout (a checked-out bar must be "
                                         "final)");
                    return;
                }
            }
        }
    }

private:
    static std::string SeriesName(const CKXBaseData& base, std::size_t slot)
    {
        std::string what = "series slot " + std::to_string(slot);
        for (const auto& [name, s] : base.seriesSlots) {
            if (s >= 0 && static_cast<std::size_t>(s) == slot) {
                what = "series \"" + name + "\"";
            }
        }
        return what;
    }

    // Values that columns gained since they were last seen: at bars this
    // call checked out, they must be the series code's fill, one value up to
    // the bar being computed, which the fill always reaches. Reports the
    // first other one.
    bool Grown(AuditedCall& call)
    {
        const std::vector<std::vector<double>>& columns = call.base.seriesColumns;
        seen_.resize(std::max(seen_.size(), columns.size()), 0);
        for (std::size_t slot = 0; slot < columns.size(); ++slot) {
            const std::vector<double>& column = columns[slot];
            const std::size_t was = seen_[slot];
            seen_[slot] = std::max(was, column.size());
            if (column.size() <= was) {
                continue;
            }
            // The bars this call checked out among the new values.
            const auto done = static_cast<std::size_t>(std::max(call.computing, 0));
            const std::size_t first =
                std::max(was, static_cast<std::size_t>(std::max(call.from, 0)));
            const std::size_t last = std::min(column.size(), done); // exclusive
            if (first >= last) {
                continue;
            }
            const bool reaches = column.size() > done;
            bool oneValue = true;
            for (std::size_t bar = first + 1; bar < last; ++bar) {
                oneValue = oneValue && SameBits(column[bar], column[first]);
            }
            if (!reaches || !oneValue) {
                call.Breach(FinalAtCheckoutRow().id,
                            "bar " + std::to_string(first) + ": " + SeriesName(call.base, slot) +
                                " got " + Number(column[first]) +
                                " after the bar's checkout (a checked-out bar must be final; "
                                "only the fill of skipped bars, up to the bar being computed, "
                                "comes later)");
                return true;
            }
        }
        return false;
    }

    // The series values of the bars before the call's first bar, which
    // earlier calls checked out.
    bool History(AuditedCall& call)
    {
        const std::vector<std::vector<double>>& columns = call.base.seriesColumns;
        for (std::size_t slot = 0; slot < history_.size() && slot < columns.size(); ++slot) {
            const std::vector<double>& was = history_[slot];
            const std::vector<double>& now = columns[slot];
            for (std::size_t bar = 0; bar < was.size() && bar < now.size(); ++bar) {
                if (!SameBits(was[bar], now[bar])) {
                    call.Breach(FinalAtCheckoutRow().id,
                                "bar " + std::to_string(bar) + ": " + SeriesName(call.base, slot) +
                                    " was " + Number(was[bar]) + " before this call and " +
                                    Number(now[bar]) + " after it, which computes from bar " +
                                    std::to_string(call.from) +
                                    " (bars before it were checked out by earlier calls)");
                    return true;
                }
            }
        }
        return false;
    }

    struct Snapshot
    {
        bool plot;
        std::size_t index; // the column's slot, or the plot's index
        std::int32_t bar;
        double value; // a plot's NotPlotted() where it had no value
    };
    std::vector<Snapshot> snapshots_;
    std::vector<std::pair<std::int32_t, std::size_t>> plotsAt_; // bar, plots at its checkout
    std::vector<std::size_t> seen_;            // each column's length when last seen
    std::vector<std::vector<double>> history_; // values before the call's first bar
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
        See(call, entry.maxBarsBack, entry.barsBackExceeded, [&] {
            return "when " + std::string(HostMethodName(entry.method)) + " was called for bar " +
                   std::to_string(entry.curBar);
        });
    }

    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        See(call, call.base.maxBarsBack, call.base.barsBackExceeded,
            [] { return std::string("after Execute returned"); });
    }

private:
    // `where` words the moment, only for a breach: this runs on every host call.
    template <typename Where>
    void See(const AuditedCall& call, std::int32_t maxBarsBack, std::int32_t exceeded,
             const Where& where)
    {
        const char* row = LookbackRow().id;
        if (maxBarsBack < seenMaxBarsBack_) {
            call.Breach(row, "maxBarsBack fell from " + std::to_string(seenMaxBarsBack_) + " to " +
                                 std::to_string(maxBarsBack) + ", seen " + where() +
                                 " (a plug-in only ever raises it)");
        } else if (exceeded == 0 && seenExceeded_ != 0) {
            call.Breach(row, "barsBackExceeded was cleared, seen " + where() +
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
        if (call.Repaints(entry)) {
            call.Warn(RepaintsRow().id, "while bar " +
                                            std::to_string(std::max(call.computing, call.reached)) +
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
