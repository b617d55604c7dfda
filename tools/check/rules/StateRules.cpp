// State across records: a record among others plots what it plots alone in a
// fresh process, so the module keeps nothing outside the record.
#include "tools/check/rules/Rules.h"

#include "tools/check/schedules/ScheduleId.h"

#include <utility>

namespace charthost {
namespace {

// The records of one chart: each solo run against the same record among
// others. Empty when none differ; sets `notRun` when one cannot be compared.
std::string FirstHiddenState(const Outcomes& outcomes, EdgeChart chart, std::string& notRun)
{
    const auto named = [&](ScheduleKind kind) { return ScheduleId{kind, chart}; };
    const ScheduleOutcome* mixed = Find(outcomes, named(ScheduleKind::Interleaved));
    if (mixed == nullptr && chart != EdgeChart::Given) {
        return {}; // an edge chart that these schedules do not run over
    }
    // Streams are compared with solo full runs, which says something only of
    // a plug-in whose stream plots its full run's values.
    const ScheduleOutcome* full = Find(outcomes, named(ScheduleKind::FullRun));
    const ScheduleOutcome* stream = Find(outcomes, named(ScheduleKind::Stream));
    const bool streamsMatch =
        Finished(full) && Finished(stream) &&
        !FirstDifference(*full->result.Record("A"), *stream->result.Record("A")).found;
    const std::pair<const char*, ScheduleKind> solos[] = {
        {"A", ScheduleKind::FullRun}, {"B", ScheduleKind::SoloB}, {"C", ScheduleKind::SoloC}};
    for (const auto& [label, soloKind] : solos) {
        const ScheduleOutcome* solo = Find(outcomes, named(soloKind));
        if (!Finished(solo) || !Finished(mixed)) {
            notRun = !notRun.empty()  ? notRun
                     : Finished(solo) ? Unusable(mixed, named(ScheduleKind::Interleaved))
                                      : Unusable(solo, named(soloKind));
            continue;
        }
        const RecordPlots* alone = solo->result.Record(label);
        for (const std::string& suffix : {std::string(), std::string("-stream")}) {
            const RecordPlots* together = mixed->result.Record(label + suffix);
            if (alone == nullptr || together == nullptr || (!suffix.empty() && !streamsMatch)) {
                continue;
            }
            const Difference d = FirstDifference(*alone, *together);
            if (d.found) {
                const std::string how = suffix.empty() ? "a full run" : "a stream";
                return named(ScheduleKind::Interleaved).Name() + ": record " + label + " (" + how +
                       " among other records) " +
                       Words(d, "plotted", "its solo run in a fresh process") +
                       ": the module keeps state outside the record";
            }
        }
    }
    return {};
}

CheckResult JudgeHiddenState(const CheckRow& row, const Outcomes& outcomes)
{
    std::string notRun;
    for (const EdgeChart chart : ChartsOf(outcomes)) {
        const std::string found = FirstHiddenState(outcomes, chart, notRun);
        if (!found.empty()) {
            return row.Result(Verdict::Fail, found);
        }
    }
    return notRun.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::NotRun, notRun);
}

} // namespace

const CheckRow& HiddenStateRow()
{
    static const CheckRow row{
        "hidden-state",
        "no state kept across records",
        "records of other bars, of the same and another length, interleaved, plot other "
        "values than each alone",
        RowInput::NamedSchedules,
        {ScheduleKind::FullRun, ScheduleKind::Stream, ScheduleKind::SoloB, ScheduleKind::SoloC,
         ScheduleKind::Interleaved},
        nullptr,
        JudgeHiddenState,
        nullptr};
    return row;
}

} // namespace charthost
