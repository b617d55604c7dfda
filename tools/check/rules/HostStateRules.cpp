// What the plug-in may write. It writes curBar and curData, raises the
// lookback bookkeeping, adds series entries and grows columns at their end,
// and plots and checks out through the host. Everything else in the record
// is the host's: the data sources and their bars, the plot store, the
// checkouts and the hooks (a plug-in that resets them blinds the audit), and
// the series entries and column lengths that exist, which never shrink,
// vanish or reorder. What the host owns is kept when a call begins and
// compared when it ends.
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <typeinfo>
#include <unordered_map>

namespace charthost {
namespace {

// The order matches the cases of Field, so one index gives both a field's name and its value.
// CompareBars walks indexes 0 to 5 through the two together, and a reordering in one place alone
// would put the wrong name on a change.
const char* const kBarFields[] = {"time", "open", "high", "low", "close", "volume"};

// A bar's fields as the stand-in host keeps them, for naming what changed.
double Field(const CKXBar& bar, std::size_t field)
{
    // The time is converted to double so that one return type serves all six fields. Index 5, the
    // volume, is taken by the default case.
    switch (field) {
    case 0:
        return static_cast<double>(bar.time);
    case 1:
        return bar.open;
    case 2:
        return bar.high;
    case 3:
        return bar.low;
    case 4:
        return bar.close;
    default:
        return bar.volume;
    }
}

// A bar is six 8-byte fields with no padding, so that a run of bars is
// compared bit for bit in one memcmp, as SameBits compares each field.
static_assert(sizeof(CKXBar) == 6 * 8, "CKXBar has padding");

// The count is tested first because memcmp must not be given a null pointer, even for zero bytes,
// and an empty vector's data() may be null.
bool SameBars(const CKXBar* a, const CKXBar* b, std::size_t count)
{
    return count == 0 || std::memcmp(a, b, count * sizeof(CKXBar)) == 0;
}

// The prices and the volume are compared by their bits rather than with ==, under which a NaN
// would differ from itself and 0.0 would equal -0.0. CompareBars uses this to find the changed bar
// once SameBars has found a difference in the run.
bool SameBar(const CKXBar& a, const CKXBar& b)
{
    return a.time == b.time && SameBits(a.open, b.open) && SameBits(a.high, b.high) &&
           SameBits(a.low, b.low) && SameBits(a.close, b.close) && SameBits(a.volume, b.volume);
}

// The hooks as the audit installed them.
struct HooksState
{
    // The address shows a hooks object that was swapped or reset; the members below show one that
    // was kept but written to. With no hooks, the defaults here stand.
    const CKXHostHooks* hooks = nullptr;
    bool traceCalls = false;
    CKXHostMethod failMethod = CKXHostMethod::Close;
    std::uint64_t failAtCall = 0;
    // The type of each callable stands in for the callable itself, since std::function has no
    // comparison between two functions. A function that was emptied shows up as well, because its
    // target type is then void.
    const std::type_info* onEntry = nullptr;
    const std::type_info* onExit = nullptr;
    const std::type_info* onCall = nullptr;

    // Takes a snapshot that holds nothing alive: the raw pointer is kept for comparison only, and
    // the type_info objects last as long as the program. Begin takes one before the call, and
    // Compare takes another after it.
    static HooksState Of(const CKXBaseData& base)
    {
        HooksState state;
        state.hooks = base.hooks.get();
        if (state.hooks != nullptr) {
            state.traceCalls = state.hooks->traceCalls;
            state.failMethod = state.hooks->failMethod;
            state.failAtCall = state.hooks->failAtCall;
            state.onEntry = &state.hooks->onEntry.target_type();
            state.onExit = &state.hooks->onExit.target_type();
            state.onCall = &state.hooks->onCall.target_type();
        }
        return state;
    }
    // The pointers are compared first. When just one side has hooks they differ, and && stops
    // before the null type pointers of the other side are followed.
    bool operator==(const HooksState& o) const
    {
        return hooks == o.hooks && traceCalls == o.traceCalls && failMethod == o.failMethod &&
               failAtCall == o.failAtCall && *onEntry == *o.onEntry && *onExit == *o.onExit &&
               *onCall == *o.onCall;
    }
};

// Keeps a snapshot of the host's part of the record and follows it through one call. Begin takes
// the snapshot, HostCall checks lengths against it while Execute is running, and HostCallReturned
// applies each PlotNumeric to the kept plots, so that they hold what the store should hold. End
// then compares the record with the result and files at most one breach. One watcher serves call
// after call, so whatever Begin does not reset carries over into the next call.
class HostStateWatcher : public CallWatcher
{
public:
    // Copies into the storage of the call before, which a stream's calls
    // find the right size: this runs before every call.
    void Begin(const AuditedCall& call) override
    {
        const CKXBaseData& base = call.base;
        base_ = &base;
        during_.clear();
        // A negative first bar becomes 0, since the value is converted to an unsigned index below
        // and would otherwise turn into a huge one.
        from_ = std::max(call.from, 0);
        hooks_ = HooksState::Of(base);
        checkouts_ = base.checkouts;
        // The bars: all of them when the whole record is compared, else
        // those from the call's first bar on (the ones this call computes).
        sources_.resize(base.dataSources.size());
        for (std::size_t d = 0; d < sources_.size(); ++d) {
            const std::vector<CKXDataSet>& sets = base.dataSources[d].dataSets;
            // The outer and inner vectors are resized rather than rebuilt, so the bar vectors that
            // remain keep their memory for the assign below.
            sources_[d].resize(sets.size());
            for (std::size_t s = 0; s < sets.size(); ++s) {
                const std::vector<CKXBar>& bars = sets[s].bars;
                DataSet& kept = sources_[d][s];
                kept.size = bars.size();
                // With 500 bars and a call from bar 498, first is 498 and two bars are kept. With
                // a call from bar 600, first is capped at 500 and none are kept, so the iterator
                // below never passes the end. The full size is kept in either case, so a bar added
                // or removed is noticed even when the earlier bars are not copied.
                kept.first = call.wholeRecord ? 0 : std::min(bars.size(), std::size_t(from_));
                kept.bars.assign(bars.begin() + static_cast<std::ptrdiff_t>(kept.first),
                                 bars.end());
            }
        }
        // The map is copied only when it differs, because assigning a map copies its names, while
        // a series of calls that adds no series finds it equal.
        if (slots_ != base.seriesSlots) {
            slots_ = base.seriesSlots;
        }
        columnSizes_.resize(base.seriesColumns.size());
        for (std::size_t slot = 0; slot < columnSizes_.size(); ++slot) {
            columnSizes_[slot] = base.seriesColumns[slot].size();
        }
        // The plot store as PlotNumeric leaves it: a copy when the whole
        // record is compared, else each plot's name and length.
        wholePlots_ = call.wholeRecord;
        const std::vector<CKXPlot>& plots = base.plots.plots;
        plots_.resize(plots.size());
        plotSizes_.resize(plots.size());
        for (std::size_t p = 0; p < plots.size(); ++p) {
            plots_[p].name = plots[p].name;
            if (wholePlots_) {
                plots_[p].values = plots[p].values;
            } else {
                // Clearing drops values left from an earlier call that compared the whole record.
                // HostCallReturned does not fill them in this mode; plotSizes_ alone carries the
                // length.
                plots_[p].values.clear();
            }
            plotSizes_[p] = plots[p].values.size();
        }
        lastPlot_ = base.plots.lastPlot;
        plotIndex_.clear();
        for (std::size_t p = 0; p < plots_.size(); ++p) {
            // emplace keeps the first index if a name occurs twice, as a scan from the front
            // would.
            plotIndex_.emplace(plots_[p].name, p);
        }
    }

    // The lengths the host keeps, at every host call too: a column cut and
    // grown back within the call, or a bar taken and put back, is seen by the
    // host in between.
    void HostCall(AuditedCall&, const CKXTraceEntry& entry) override
    {
        // Only the first change seen is kept, as it names the host call closest to the write.
        // Later host calls then skip the scan.
        if (!during_.empty()) {
            return;
        }
        for (std::size_t slot = 0; slot < columnSizes_.size(); ++slot) {
            // A column that is gone counts as length 0, so losing one that held values is reported
            // as a shortening. Example: a column of 1000 values cut to 990 is caught here if a
            // host call comes before it grows back to 1000, when the comparison at the end would
            // see no difference.
            const std::size_t size =
                slot < base_->seriesColumns.size() ? base_->seriesColumns[slot].size() : 0;
            if (size < columnSizes_[slot]) {
                during_ = "seriesColumns[" + std::to_string(slot) +
                          "]: " + std::to_string(columnSizes_[slot]) + " values before the call, " +
                          std::to_string(size) + " when " + HostMethodName(entry.method) +
                          " was called for bar " + std::to_string(entry.curBar) +
                          " (a column only grows at its end)";
                return;
            }
        }
        for (std::size_t d = 0; d < sources_.size() && d < base_->dataSources.size(); ++d) {
            const std::vector<CKXDataSet>& sets = base_->dataSources[d].dataSets;
            for (std::size_t s = 0; s < sources_[d].size() && s < sets.size(); ++s) {
                // Unlike a column, a bar list must keep its exact length, so growth is reported as
                // well as loss.
                if (sets[s].bars.size() != sources_[d][s].size) {
                    during_ = "dataSources[" + std::to_string(d) + "].dataSets[" +
                              std::to_string(s) + "].bars: " + std::to_string(sources_[d][s].size) +
                              " bars before the call, " + std::to_string(sets[s].bars.size()) +
                              " when " + HostMethodName(entry.method) +
                              " was called (the bars are the host's)";
                    return;
                }
            }
        }
    }

    // Keeps the copy of the plot store as the host's PlotNumeric changes it.
    void HostCallReturned(AuditedCall&, const CKXTraceEntry& entry) override
    {
        // Only PlotNumeric changes the plot store. A negative bar is left out because it cannot be
        // an index into the values.
        if (entry.method != CKXHostMethod::PlotNumeric || entry.curBar < 0) {
            return;
        }
        // As the host finds it: the plot written last, the one after it, else
        // by name; a scan would cost the square of the names plotted.
        std::size_t p = lastPlot_;
        // Example with plots A and B written in turn on each bar: after A at index 0, B is found
        // at index 1 as the next one. On the following bar, A is neither at 1 nor at 2, so the map
        // gives 0.
        if (p >= plots_.size() || plots_[p].name != entry.plotName) {
            p = lastPlot_ + 1;
        }
        if (p >= plots_.size() || plots_[p].name != entry.plotName) {
            const auto found = plotIndex_.find(entry.plotName);
            if (found != plotIndex_.end()) {
                p = found->second;
            } else {
                // The index is taken before the push_back, so it is that of the new plot. The
                // three containers grow together, which keeps one index valid for both vectors and
                // for the map.
                p = plots_.size();
                plots_.push_back(CKXPlot{entry.plotName, {}});
                plotSizes_.push_back(0);
                plotIndex_.emplace(entry.plotName, p);
            }
        }
        const auto bar = static_cast<std::size_t>(entry.curBar);
        // A plot 5 long that is written on bar 7 becomes 8 long, with bars 5 and 6 marked as not
        // plotted. Written on bar 3, it stays 5 long and only that value is replaced.
        plotSizes_[p] = std::max(plotSizes_[p], bar + 1);
        if (wholePlots_) {
            std::vector<double>& values = plots_[p].values;
            if (values.size() <= bar) {
                values.resize(bar + 1, NotPlotted());
            }
            values[bar] = entry.value;
        }
        // Kept even when the plot did not change, since the next search starts from it and
        // ComparePlots checks the store's own lastPlot against it.
        lastPlot_ = p;
    }

    // How Execute ended is ignored, so the same rules hold when it left by an exception. A
    // difference that is still there at the end is reported in preference to one that a host call
    // saw in passing.
    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        const std::string problem = Compare(call);
        if (!problem.empty() || !during_.empty()) {
            call.Breach(HostStateRow().id, problem.empty() ? during_ : problem);
        }
    }

private:
    // The invariant is that first plus the number of kept bars equals size, so kept bar i is bar
    // first + i of the record.
    struct DataSet
    {
        std::size_t size;
        std::size_t first;        // the bar `bars` starts at
        std::vector<CKXBar> bars; // bars `first` and later, as the call began
    };

    // Returns the first difference found, or an empty string. The hooks come first because the
    // later steps rely on the audit having seen the host calls: the expected checkouts and plots
    // are built from them. Bars and series need no such record, so they are compared before the
    // return for a foreign thread.
    std::string Compare(const AuditedCall& call) const
    {
        const CKXBaseData& base = call.base;
        if (!(HooksState::Of(base) == hooks_)) {
            return "hooks changed during the call: " +
                   std::string(base.hooks ? "their members were replaced" : "reset to none") +
                   ", so the audit stopped seeing the host calls";
        }
        if (std::string bars = CompareBars(base); !bars.empty()) {
            return bars + " (the bars and data sources are the host's)";
        }
        if (std::string series = CompareSeries(base); !series.empty()) {
            return series;
        }
        if (call.foreignThread) {
            return {}; // calls the audit did not see; the threads row reports them
        }
        // With count 40 and last bar 39 before, and bars 40 and 41 checked out in this call, the
        // record must show count 42 and last bar 41. With no checkout it must still show 40 and
        // 39.
        if (base.checkouts.count != checkouts_.count + call.checkedOut.size() ||
            base.checkouts.lastBar !=
                (call.checkedOut.empty() ? checkouts_.lastBar : call.checkedOut.back())) {
            return "checkouts changed other than by BarCheckout: count " +
                   std::to_string(checkouts_.count) + " and last bar " +
                   std::to_string(checkouts_.lastBar) + " before, " +
                   std::to_string(call.checkedOut.size()) + " checkouts, then count " +
                   std::to_string(base.checkouts.count) + " and last bar " +
                   std::to_string(base.checkouts.lastBar) + " (only BarCheckout counts them)";
        }
        return ComparePlots(base);
    }

    std::string CompareBars(const CKXBaseData& base) const
    {
        // Each level's count is checked before its elements are indexed, so the kept and current
        // vectors can be walked with the same index.
        if (base.dataSources.size() != sources_.size()) {
            return "dataSources: " + std::to_string(sources_.size()) + " data sources before, " +
                   std::to_string(base.dataSources.size()) + " after";
        }
        for (std::size_t d = 0; d < sources_.size(); ++d) {
            const std::vector<CKXDataSet>& sets = base.dataSources[d].dataSets;
            const std::string source = "dataSources[" + std::to_string(d) + "]";
            if (sets.size() != sources_[d].size()) {
                return source + ".dataSets: " + std::to_string(sources_[d].size()) +
                       " data sets before, " + std::to_string(sets.size()) + " after";
            }
            for (std::size_t s = 0; s < sets.size(); ++s) {
                const DataSet& was = sources_[d][s];
                const std::vector<CKXBar>& bars = sets[s].bars;
                const std::string where = source + ".dataSets[" + std::to_string(s) + "].bars";
                if (bars.size() != was.size) {
                    return where + ": " + std::to_string(was.size) + " bars before, " +
                           std::to_string(bars.size()) + " after";
                }
                // The equal lengths just checked keep this range inside the current bars. The
                // usual unchanged case costs one memcmp, and the loops below run only to name the
                // bar and the field.
                if (SameBars(bars.data() + was.first, was.bars.data(), was.bars.size())) {
                    continue;
                }
                for (std::size_t i = 0; i < was.bars.size(); ++i) {
                    const CKXBar& now = bars[was.first + i];
                    if (SameBar(now, was.bars[i])) {
                        continue;
                    }
                    for (std::size_t f = 0; f < 6; ++f) {
                        if (!SameBits(Field(now, f), Field(was.bars[i], f))) {
                            return where + ": bar " + std::to_string(was.first + i) + "'s " +
                                   kBarFields[f] + " changed from " +
                                   Number(Field(was.bars[i], f)) + " to " + Number(Field(now, f));
                        }
                    }
                }
            }
        }
        return {};
    }

    std::string CompareSeries(const CKXBaseData& base) const
    {
        // Checks run in three steps: the old entries must still be there with the same slot, all
        // current slots must be valid and distinct, and the old columns must be no shorter. New
        // series and new columns pass if they meet the second step.
        for (const auto& [name, slot] : slots_) {
            const auto found = base.seriesSlots.find(name);
            if (found == base.seriesSlots.end()) {
                return "seriesSlots: the series \"" + name + "\" (slot " + std::to_string(slot) +
                       ") was erased (series entries are only ever added)";
            }
            if (found->second != slot) {
                return "seriesSlots: the series \"" + name + "\" moved from slot " +
                       std::to_string(slot) + " to " + std::to_string(found->second) +
                       " (an entry never changes)";
            }
        }
        // One entry per current column, null until a series claims it. The pointers refer to keys
        // in the record's map, so they are of use only within this comparison; the vector is a
        // member just to keep its memory between calls.
        owners_.assign(base.seriesColumns.size(), nullptr);
        for (const auto& [name, slot] : base.seriesSlots) {
            // Several series may have -1 at once, as it names no column and so cannot be shared.
            if (slot == -1) {
                continue;
            }
            if (slot < -1 || static_cast<std::size_t>(slot) >= base.seriesColumns.size()) {
                return "seriesSlots: the series \"" + name + "\" has slot " + std::to_string(slot) +
                       ", but there are " + std::to_string(base.seriesColumns.size()) +
                       " columns (a slot is -1 or names a column)";
            }
            const std::string*& owner = owners_[static_cast<std::size_t>(slot)];
            if (owner != nullptr) {
                return "seriesSlots: the series \"" + *owner + "\" and \"" + name +
                       "\" share slot " + std::to_string(slot) +
                       " (each series has a column of its own)";
            }
            // The name is a reference to the map's key, so its address outlives this turn of the
            // loop.
            owner = &name;
        }
        if (base.seriesColumns.size() < columnSizes_.size()) {
            return "seriesColumns: " + std::to_string(columnSizes_.size()) + " columns before, " +
                   std::to_string(base.seriesColumns.size()) +
                   " after (columns are only ever appended)";
        }
        for (std::size_t slot = 0; slot < columnSizes_.size(); ++slot) {
            if (base.seriesColumns[slot].size() < columnSizes_[slot]) {
                std::string series;
                // The map goes from name to slot, so finding the name for a column takes a scan.
                // It runs only when a breach is being reported, and the text stays empty if no
                // series had the slot when the call began.
                for (const auto& [name, s] : slots_) {
                    series =
                        s >= 0 && std::size_t(s) == slot ? " (series \"" + name + "\")" : series;
                }
                return "seriesColumns[" + std::to_string(slot) + "]" + series +
                       ": shortened from " + std::to_string(columnSizes_[slot]) + " to " +
                       std::to_string(base.seriesColumns[slot].size()) +
                       " values (a column only grows at its end)";
            }
        }
        return {};
    }

    std::string ComparePlots(const CKXBaseData& base) const
    {
        const std::vector<CKXPlot>& now = base.plots.plots;
        if (now.size() != plots_.size()) {
            return "plots: " + std::to_string(plots_.size()) + " plot names by PlotNumeric, " +
                   std::to_string(now.size()) +
                   " in the store (plot through PlotNumeric, never "
                   "into the store)";
        }
        for (std::size_t p = 0; p < now.size(); ++p) {
            // Builds the label only when a message needs it, sparing the string work for plots
            // that match.
            const auto plot = [&] { return "plots \"" + plots_[p].name + "\""; };
            if (now[p].name != plots_[p].name) {
                return "plots: plot " + std::to_string(p) + " is \"" + now[p].name +
                       "\", PlotNumeric made it \"" + plots_[p].name + "\"";
            }
            if (now[p].values.size() != plotSizes_[p]) {
                return plot() + ": " + std::to_string(now[p].values.size()) +
                       " bars in the store, PlotNumeric left " + std::to_string(plotSizes_[p]);
            }
            // Without the whole record only names and lengths are compared, as no values were
            // kept. With it, the length check above also means that both arrays hold as many
            // values as memcmp reads.
            if (!wholePlots_ || now[p].values.empty() ||
                std::memcmp(now[p].values.data(), plots_[p].values.data(),
                            now[p].values.size() * sizeof(double)) == 0) {
                continue;
            }
            for (std::size_t bar = 0; bar < now[p].values.size(); ++bar) {
                const double was = plots_[p].values[bar];
                const double is = now[p].values[bar];
                if (!SameBits(was, is)) {
                    // A bar without a plot holds a marker value, which is put into words here
                    // rather than printed as a number.
                    const auto shown = [](double v) {
                        return IsNotPlotted(v) ? std::string("nothing plotted") : Number(v);
                    };
                    return plot() + ": bar " + std::to_string(bar) + " holds " + shown(is) +
                           ", but PlotNumeric left " + shown(was) +
                           " (plot through PlotNumeric, never into the store)";
                }
            }
        }
        // Checked last, since it can differ while every plot matches: the plug-in may have moved
        // the position from which the host starts its search for a plot.
        if (base.plots.lastPlot != lastPlot_) {
            return "plots: lastPlot is " + std::to_string(base.plots.lastPlot) +
                   ", PlotNumeric left " + std::to_string(lastPlot_);
        }
        return {};
    }

    // Set by Begin to the record of the current call and read by HostCall, so it must not be used
    // once that call's record is gone.
    const CKXBaseData* base_ = nullptr;
    std::string during_; // what a host call saw changed, if anything
    std::int32_t from_ = 0;
    HooksState hooks_;
    CKXCheckouts checkouts_;
    std::vector<std::vector<DataSet>> sources_;
    std::map<std::string, std::int16_t> slots_;
    mutable std::vector<const std::string*> owners_; // CompareSeries's, by slot
    std::vector<std::size_t> columnSizes_;
    // Chosen once per call in Begin; it decides whether the values in plots_ are filled and
    // compared or left empty.
    bool wholePlots_ = true;
    std::vector<CKXPlot> plots_;
    // The expected length of each plot, by the same index as plots_. It is kept apart because the
    // values there may be empty.
    std::vector<std::size_t> plotSizes_;
    std::size_t lastPlot_ = 0;
    std::unordered_map<std::string, std::size_t> plotIndex_; // name -> index into plots_
};

} // namespace

const CheckRow& HostStateRow()
{
    // Built on the first call and shared afterwards. End files its breaches under this row's id,
    // so the id is taken from here rather than written out a second time.
    static const CheckRow row{
        "host-state",
        "writes only what a plug-in may write",
        "the bars or data sources, the plot store (other than through PlotNumeric), the "
        "checkouts, the hooks, or a series entry or column length changed by the plug-in",
        RowInput::AuditedSchedules,
        {},
        nullptr,
        JudgeFromFindings,
        WatchWith<HostStateWatcher>};
    return row;
}

} // namespace charthost
