// Data sources beyond the first (host/DataSources.h): which data sources a
// plug-in reads, and what the alignment rule asks of one that reads several.
// A secondary source aligned to the bars has filled bars in its gaps and
// absent bars (NaN) before its first bar: over such sources a stream and a
// recompute plot what the full run plots. A secondary bar can arrive after
// the bar it is aligned to was computed, and a host can correct a secondary
// source's history: the host then rewrites the aligned bars and calls
// Execute from the first bar they changed, and the values are those of a
// full run over the bars as they now are.
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"
#include "tools/check/schedules/ScheduleId.h"

#include <algorithm>

namespace charthost {
namespace {

// The highest data source that a read or a plot named, as the call entered
// the host: also when the host then threw, for a data source it lacks. A
// checkout names none (curData is what the last shifted call left).
class SourcesWatcher : public CallWatcher
{
public:
    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (entry.method != CKXHostMethod::BarCheckout) {
            call.result.sourcesRead =
                std::max<std::uint64_t>(call.result.sourcesRead, std::uint64_t{entry.curData} + 1);
        }
    }
};

const char* const kOnlyFirst = "reads data source 0 only";

std::string SourceList(std::uint64_t count)
{
    return count <= 1   ? std::string("data source 0 only")
           : count == 2 ? std::string("data sources 0 and 1")
                        : "data sources 0 to " + std::to_string(count - 1);
}

const ScheduleId kFullRun{ScheduleKind::FullRun};

CheckResult JudgeDataSources(const CheckRow& row, const Outcomes& outcomes)
{
    const ScheduleOutcome* full = Find(outcomes, kFullRun);
    if (full == nullptr || !full->reported) {
        return row.Result(Verdict::Info, "not known: " + Unusable(full, "the full run"));
    }
    const std::uint64_t read = full->result.sourcesRead;
    const std::uint64_t held = full->result.sourcesHeld;
    if (read <= 1) {
        // A run that stopped early may not have come to its other reads.
        return Finished(full)
                   ? row.Result(Verdict::Info, kOnlyFirst)
                   : row.Result(Verdict::Info, "not known: " + Unusable(full, "the full run"));
    }
    // A plug-in that reads more than check holds stops check before any
    // row is judged.
    return row.Result(Verdict::Info, "reads " + SourceList(read) + "; every schedule held " +
                                         (read == held ? "them" : SourceList(held)) + ", aligned");
}

// A row of a schedule that only a chart of several data sources has, which
// did not run: the plug-in reads data source 0 only, or its full run stopped
// before its reads were known.
CheckResult NoSecondaryRun(const CheckRow& row, const Outcomes& outcomes)
{
    const ScheduleOutcome* full = Find(outcomes, kFullRun);
    if (!Finished(full)) {
        return row.Result(Verdict::NotRun, Unusable(full, "the full run"));
    }
    return row.Result(Verdict::Info, kOnlyFirst);
}

// The full run, stream and recompute over one way of thinning the
// secondary sources.
struct ThinnedKinds
{
    ScheduleKind fullRun, stream, recompute;
};
constexpr ThinnedKinds kWithGaps{ScheduleKind::FullRunWithGaps, ScheduleKind::StreamWithGaps,
                                 ScheduleKind::RecomputeWithGaps};
constexpr ThinnedKinds kStartingLater{ScheduleKind::FullRunStartingLater,
                                      ScheduleKind::StreamStartingLater,
                                      ScheduleKind::RecomputeStartingLater};

// Stream and recompute against the full run over the bars given with the
// sources thinned as `thinned` thins them.
CheckResult JudgeThinned(const CheckRow& row, const Outcomes& outcomes, const ThinnedKinds& thinned)
{
    const ScheduleId fullRun{thinned.fullRun};
    const ScheduleOutcome* full = Find(outcomes, fullRun);
    if (full == nullptr) {
        return NoSecondaryRun(row, outcomes);
    }
    std::string notRun;
    for (const ScheduleKind kind : {thinned.stream, thinned.recompute}) {
        const std::string name = ScheduleId{kind}.Name();
        const ScheduleOutcome* run = Find(outcomes, ScheduleId{kind});
        if (!Finished(full) || !Finished(run)) {
            notRun = !notRun.empty()  ? notRun
                     : Finished(full) ? Unusable(run, name)
                                      : Unusable(full, fullRun);
            continue;
        }
        const Difference d = FirstDifference(*full->result.Record("A"), *run->result.Record("A"));
        if (d.found) {
            return row.Result(Verdict::Fail,
                              name + ": " + Words(d, "plotted", "the full run over them"));
        }
    }
    return notRun.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::NotRun, notRun);
}

CheckResult JudgeGaps(const CheckRow& row, const Outcomes& outcomes)
{
    return JudgeThinned(row, outcomes, kWithGaps);
}

CheckResult JudgeStartingLater(const CheckRow& row, const Outcomes& outcomes)
{
    return JudgeThinned(row, outcomes, kStartingLater);
}

CheckResult JudgeLateBars(const CheckRow& row, const Outcomes& outcomes)
{
    const ScheduleId lateBars{ScheduleKind::LateSourceBars};
    const ScheduleOutcome* late = Find(outcomes, lateBars);
    if (late == nullptr) {
        return NoSecondaryRun(row, outcomes);
    }
    const ScheduleOutcome* full = Find(outcomes, kFullRun);
    if (!Finished(full) || !Finished(late)) {
        return row.Result(Verdict::NotRun, Finished(full) ? Unusable(late, lateBars)
                                                          : Unusable(full, "the full run"));
    }
    const Difference d = FirstDifference(*full->result.Record("A"), *late->result.Record("A"));
    if (d.found) {
        return row.Result(Verdict::Fail,
                          lateBars.Name() + ": " + Words(d, "plotted", "the full run") +
                              ": a bar computed again once its secondary bars arrived kept "
                              "something of its first computation (or its first computation "
                              "read a secondary bar ahead: see look-ahead)");
    }
    return row.Result(Verdict::Pass, "");
}

CheckResult JudgeSourceChange(const CheckRow& row, const Outcomes& outcomes)
{
    const ScheduleId sourceChanged{ScheduleKind::SourceChanged};
    const ScheduleId soloChanged{ScheduleKind::SoloSourceChanged};
    const ScheduleOutcome* changed = Find(outcomes, sourceChanged);
    if (changed == nullptr) {
        return NoSecondaryRun(row, outcomes);
    }
    const ScheduleOutcome* solo = Find(outcomes, soloChanged);
    if (!Finished(changed) || !Finished(solo)) {
        return row.Result(Verdict::NotRun, Finished(changed) ? Unusable(solo, soloChanged)
                                                             : Unusable(changed, sourceChanged));
    }
    const RecordPlots* alone = solo->result.Record("A");
    const RecordPlots* recomputed = changed->result.Record("A");
    const RecordPlots* fresh = changed->result.Record("B");
    if (alone == nullptr) {
        return row.Result(Verdict::Pass, ""); // too few bars to change
    }
    if (recomputed != nullptr) {
        const Difference d = FirstDifference(*alone, *recomputed);
        if (d.found) {
            return row.Result(Verdict::Fail,
                              sourceChanged.Name() +
                                  ": recomputed from the middle once only the secondary sources "
                                  "changed there, " +
                                  Words(d, "it plotted", "a fresh record of those bars") +
                                  ": the plug-in kept values of the old secondary bars");
        }
    }
    if (fresh != nullptr) {
        const Difference d = FirstDifference(*alone, *fresh);
        if (d.found) {
            return row.Result(Verdict::Fail,
                              sourceChanged.Name() +
                                  ": a record that differs from the one before it only in its "
                                  "secondary sources " +
                                  Words(d, "plotted", "the same record alone in a fresh process") +
                                  ": the module keeps state outside the record");
        }
    }
    return row.Result(Verdict::Pass, "");
}

CheckRow SourceRow(const char* id, const char* title, const char* catches,
                   std::vector<ScheduleKind> schedules,
                   CheckResult (*judge)(const CheckRow&, const Outcomes&))
{
    return CheckRow{id,      title, catches, RowInput::NamedSchedules, std::move(schedules),
                    nullptr, judge, nullptr};
}

std::vector<ScheduleKind> Thinned(const ThinnedKinds& thinned)
{
    return {ScheduleKind::FullRun, thinned.fullRun, thinned.stream, thinned.recompute};
}

} // namespace

const CheckRow& DataSourcesRow()
{
    static const CheckRow row{
        "data-sources",
        "data sources read",
        "never fails: names the data sources the plug-in's host calls read in its full run, "
        "which every schedule then holds",
        RowInput::NamedSchedules,
        {ScheduleKind::FullRun},
        nullptr,
        JudgeDataSources,
        WatchWith<SourcesWatcher>};
    return row;
}

const CheckRow& SourceGapsRow()
{
    static const CheckRow row = SourceRow(
        "source-gaps", "sources with gaps: stream and recompute as full run",
        "secondary sources with gaps (filled bars: the last close, no volume) give a stream or "
        "recompute other values than one full run",
        Thinned(kWithGaps), JudgeGaps);
    return row;
}

const CheckRow& SourceStartRow()
{
    static const CheckRow row = SourceRow(
        "source-start", "sources starting later: stream and recompute alike",
        "secondary sources whose first bar comes at a third of the chart (absent bars before: "
        "NaN) give a stream or recompute other values than one full run",
        Thinned(kStartingLater), JudgeStartingLater);
    return row;
}

const CheckRow& LateSourceBarRow()
{
    static const CheckRow row =
        SourceRow("late-source-bar", "a late secondary bar leaves the full run's values",
                  "secondary bars that arrive after their bar was computed, each followed by "
                  "Execute from that bar, leave other values than one full run",
                  {ScheduleKind::FullRun, ScheduleKind::LateSourceBars}, JudgeLateBars);
    return row;
}

const CheckRow& SourceChangeRow()
{
    static const CheckRow row = SourceRow(
        "source-change", "a change in a secondary source alone is computed",
        "a record whose secondary sources alone changed, recomputed or made afresh beside the "
        "first, plots other values than a fresh record of its bars",
        {ScheduleKind::FullRun, ScheduleKind::SourceChanged, ScheduleKind::SoloSourceChanged},
        JudgeSourceChange);
    return row;
}

} // namespace charthost
