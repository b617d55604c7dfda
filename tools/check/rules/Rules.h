// check's rows, family by family. Each family's file holds its rows' ids,
// titles and descriptions beside the code that judges them: the watchers
// that audit Execute's calls for the rule, and the verdict reached from the
// schedules' outcomes. The registry (tools/check/CheckRegistry.cpp) puts the
// rows in report order.
#pragma once

#include "tools/check/CheckRegistry.h"
#include "tools/support/ProcessProbes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace charthost {

// A row's watch factory for a watcher of type W, made from the record when W
// keeps what the record held at the start.
template <typename W> std::unique_ptr<CallWatcher> WatchWith(const CKXBaseData& base)
{
    if constexpr (std::is_constructible_v<W, const CKXBaseData&>) {
        return std::make_unique<W>(base);
    } else {
        (void)base;
        return std::make_unique<W>();
    }
}

// What the module file says (ModuleFileRules.cpp): Execute exported under
// its plain C name for this host's machine, the same C++ run-time as the
// host, and the other exports.
const CheckRow& ExportsRow();
const CheckRow& CxxRuntimeRow();
const CheckRow& OtherExportsRow();
const CheckRow& ImportsRow(); // ImportRules.cpp: a warning of what the module imports

// Why the host cannot call the module's Execute, in words; empty when it can.
std::string ExecuteProblem(const ModuleTables& tables);

// The three rows of the module file at once.
struct FileVerdicts
{
    CheckResult exports;
    CheckResult runtime;
    CheckResult otherExports;
    bool callable = false; // the host can call Execute
};
FileVerdicts JudgeModuleFile(const ModuleTables& tables);

// What a run shows (RunRules.cpp): every schedule runs to its end; stream,
// recompute and forming bar plot the full run's values; no look-ahead.
const CheckRow& RunsRow();
const CheckRow& StreamRow();
const CheckRow& RecomputeRow();
const CheckRow& FormingRow();
const CheckRow& LookAheadRow();

// Data sources beyond the first (DataSourceRules.cpp): which ones the
// plug-in reads (never fails), and, for a plug-in that reads several, the
// schedules over secondary sources with gaps and starting later, late
// secondary bars and a secondary source changed alone.
const CheckRow& DataSourcesRow();
const CheckRow& SourceGapsRow();
const CheckRow& SourceStartRow();
const CheckRow& LateSourceBarRow();
const CheckRow& SourceChangeRow();

// The record's bookkeeping (BookkeepingRules.cpp): each bar checked out once
// and in order, a bar's values final at its checkout, the lookback
// bookkeeping only raised, and repaints of checked-out bars (a warning).
const CheckRow& CheckoutsRow();
const CheckRow& FinalAtCheckoutRow();
const CheckRow& LookbackRow();
const CheckRow& RepaintsRow();

// What the plug-in may write (HostStateRules.cpp): curBar, curData, the
// lookback bookkeeping and its series, grown at their end; everything else in
// the record is the host's.
const CheckRow& HostStateRow();

// The host's fixed limits (LimitRules.cpp): a warning when a record ran out
// of series slots.
const CheckRow& LimitsRow();

// Threads (ThreadRules.cpp): every host call from Execute's thread.
const CheckRow& ThreadsRow();

// State across records (StateRules.cpp).
const CheckRow& HiddenStateRow();

// Host exceptions pass back to the host (HostExceptionRules.cpp).
const CheckRow& HostExceptionsRow();

// Cost (CostRules.cpp): a live update costs the same on a longer chart.
const CheckRow& LiveCostRow();

// What the timed live schedule measured: host calls and seconds per update
// on a chart of `bars[0]` bars and one of `bars[1]`.
struct LiveCostMeasure
{
    std::size_t bars[2] = {0, 0};
    std::size_t updates = 0;
    std::uint64_t hostCalls[2] = {0, 0};
    std::vector<double> seconds[2];
};
// Whether a round's times breach the rule: the fastest update at 4N bars
// over twice the fastest at N, and by over a microsecond. The fastest of
// 101 is the one that load on the machine disturbed least: other work only
// adds time to an update, never takes it away.
bool LiveCostTimeGrows(const LiveCostMeasure& round);
// Reports a breach of the live-cost rule into `result`, if the rounds show
// one: host calls that grow (counted, so the first round says), or times
// that grow in every round, each round measured afresh to confirm the one
// before. Runs in the child that measured, as the seconds stay there.
void JudgeLiveCost(const std::string& schedule, const std::vector<LiveCostMeasure>& rounds,
                   ScheduleResult& result);
// Rounds a live cost measure takes at most, while each round's times grow.
inline constexpr int kLiveCostRounds = 3;

// Memory (MemoryRules.cpp): every call leaves the heap as it found it.
const CheckRow& MemoryRow();
inline constexpr double kLeakBytesPerUpdate = 16.0;

// The heap in use by the whole process, in bytes; none where the system
// does not say.
std::optional<std::size_t> HeapInUse();

// What the live memory schedule measured: the heap and the record's own
// containers (their capacity, in bytes) at its first and last measured
// update, `updates` apart. `rounds` such measures were taken, each grown past
// the limit, and this is the one that grew least: a module that leaks on
// every call grows in every round, while what the process allocates once
// (a run-time's or Wine's buffers, made on first use) grows in one.
struct LiveMemoryMeasure
{
    std::size_t updates = 0;
    std::optional<std::size_t> heapAtFirst, heapAtLast;
    std::size_t recordAtFirst = 0, recordAtLast = 0;
    std::size_t rounds = 1;

    // The heap's growth per update beyond the record's own containers; 0
    // when the heap was not measured.
    double GrowthPerUpdate() const;
};
// Reports a breach of the memory rule into `result`, if the measure shows one.
void JudgeLiveMemory(const std::string& schedule, const LiveMemoryMeasure& measure,
                     ScheduleResult& result);

// Process state (ProcessStateRules.cpp): what C++ code in a module can change
// for the whole process, and so for the host.
const CheckRow& ProcessStateRow();

// Every item of the process's state that check compares, as the process
// reports it: what is compared around every call, the C and C++ run-times'
// process-wide state (stdio's streams, the generator), the working folder,
// the signal handlers, the open descriptors, what the system keeps for the
// process (SystemProcessItems) and the libraries loaded. Taken before the
// module loads, after it loads and after each schedule, on the thread that
// calls Execute. Taking one draws a number from rand and seeds it again.
struct ProcessSnapshot
{
    std::vector<ProcessItem> items;
};
// With `environmentTexts` false, the environment's entries count by where
// their texts lie, never read: after a module's unload, a putenv of its own
// string points into memory that is gone.
ProcessSnapshot TakeProcessSnapshot(bool environmentTexts = true);
// Reports the first item that changed between two snapshots, prefixed with
// `when` ("loading the module (its initialisers)"), under the process-state
// row; the libraries loaded only when `libraries` (loading the module loads
// it and its own dependencies).
void CompareProcessSnapshots(const ProcessSnapshot& before, const ProcessSnapshot& after,
                             const std::string& when, ScheduleResult& result,
                             bool libraries = true);
// The first item that changed from `before` to `after`, matched by name, in
// words ("the C locale changed from \"C\" to ..."); empty when none did.
// The libraries loaded count only when `libraries`.
std::string SnapshotChange(const ProcessSnapshot& before, const ProcessSnapshot& after,
                           bool libraries);
// Reports, under the process-state row, threads that `now` lists and `was`
// did not (ThreadIds), once they have had 0.3 s to end: one that only
// winds down after the module joined it is no breach, one that runs on
// would run the module's code after its unload. Nothing when either is
// unknown.
void ThreadsLeft(const std::optional<std::vector<std::uint64_t>>& was,
                 const std::optional<std::vector<std::uint64_t>>& now, const std::string& when,
                 ScheduleResult& result);
// Every item of a snapshot, read now and written as one text: two texts
// differ when any item does.
std::string ProcessStateText(bool environmentTexts);

// The items of the process state that check can put back as they were, kept
// when made: the floating-point control state, the C and C++ locales, the
// terminate and new handlers, the standard streams' formatting, the working
// folder, the environment, the signal handlers and the thread's signal mask.
// A module that changes one of them fails the process-state row, and its
// next schedule in the same child would start from what it left: put back,
// that schedule finds the process as the first one did, as in a child of
// its own, as far as the items compared go. Restore says false where it
// cannot, and the child then ends as before: a descriptor left open (never
// closed here), a standard stream writing through another buffer, tied to
// another stream or imbued with another locale, a signal pending that the
// mask would let through, an environment whose table or entries lie in the
// module. Restore runs none of the module's code (a global locale of its
// own is kept, never destroyed). Make it and call Restore on the thread
// that runs Execute, while the module is loaded: an environment entry may
// lie in its memory. Not copyable.
class RestorableProcessState
{
public:
    RestorableProcessState();
    ~RestorableProcessState();
    RestorableProcessState(const RestorableProcessState&) = delete;
    RestorableProcessState& operator=(const RestorableProcessState&) = delete;
    bool Restore() const;

private:
    struct Kept;
    std::unique_ptr<const Kept> kept_;
};

} // namespace charthost
