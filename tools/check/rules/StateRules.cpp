// State across records: a record among others plots what it plots alone in a
// fresh process, so the module keeps nothing outside the record.
#include "tools/check/rules/Rules.h"

#include <utility>

namespace charthost {
namespace {

CheckResult JudgeHiddenState(const CheckRow& row, const Outcomes& outcomes)
{
    const ScheduleOutcome* mixed = Find(outcomes, "interleaved");
    // Streams are compared with solo full runs, which says something only of
    // a plug-in whose stream plots its full run's values.
    const ScheduleOutcome* full = Find(outcomes, "full run");
    const ScheduleOutcome* stream = Find(outcomes, "stream");
    const bool streamsMatch =
        Finished(full) && Finished(stream) &&
        !FirstDifference(*full->result.Record("A"), *stream->result.Record("A")).found;
    const std::pair<const char*, const char*> solos[] = {
        {"A", "full run"}, {"B", "solo B"}, {"C", "solo C"}};
    std::string notRun;
    for (const auto& [label, soloName] : solos) {
        const ScheduleOutcome* solo = Find(outcomes, soloName);
        if (!Finished(solo) || !Finished(mixed)) {
            notRun = Finished(solo) ? Unusable(mixed, "interleaved") : Unusable(solo, soloName);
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
                return row.Result(Verdict::Fail,
                                  "interleaved: record " + std::string(label) + " (" + how +
                                      " among other records) " +
                                      Words(d, "plotted", "its solo run in a fresh process") +
                                      ": the module keeps state outside the record");
            }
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
        {"full run", "stream", "solo B", "solo C", "interleaved"},
        nullptr,
        JudgeHiddenState,
        nullptr};
    return row;
}

} // namespace charthost
