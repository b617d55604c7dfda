// Cost: a live update costs the same on a longer chart. Judged in the child
// that timed the updates ("live cost"), from host calls counted exactly and
// the fastest update of each round, confirmed over rounds.
#include "tools/check/rules/Rules.h"

#include <algorithm>
#include <cstdio>

namespace charthost {

namespace {

double Fastest(const std::vector<double>& seconds)
{
    return seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end());
}

} // namespace

bool LiveCostTimeGrows(const LiveCostMeasure& round)
{
    const double fastest[2] = {Fastest(round.seconds[0]), Fastest(round.seconds[1])};
    // Below a microsecond of difference the ratio is timer noise.
    return fastest[1] > 2.0 * fastest[0] && fastest[1] - fastest[0] > 1e-6;
}

void JudgeLiveCost(const std::string& schedule, const std::vector<LiveCostMeasure>& rounds,
                   ScheduleResult& result)
{
    const char* row = LiveCostRow().id;
    if (rounds.empty() || rounds.front().updates == 0) {
        return;
    }
    const LiveCostMeasure& m = rounds.front();
    const std::size_t updates = m.updates;
    const std::string at[2] = {std::to_string(m.bars[0]), std::to_string(m.bars[1])};
    const double perUpdate[2] = {static_cast<double>(m.hostCalls[0]) / updates,
                                 static_cast<double>(m.hostCalls[1]) / updates};
    if (m.hostCalls[1] > m.hostCalls[0] + m.hostCalls[0] / 2 + updates) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s: a live update made %.1f host calls on average at %s bars and %.1f "
                      "at %s: the work of one update grows with the chart (does it recompute "
                      "from bar 0, or read back over the whole history?)",
                      schedule.c_str(), perUpdate[0], at[0].c_str(), perUpdate[1], at[1].c_str());
        result.Breach(row, text);
        return;
    }
    // A time that grew in one round and not in the next was the machine's.
    const LiveCostMeasure* least = nullptr;
    for (const LiveCostMeasure& round : rounds) {
        if (!LiveCostTimeGrows(round)) {
            return;
        }
        const auto ratio = [](const LiveCostMeasure& r) {
            return Fastest(r.seconds[1]) / std::max(Fastest(r.seconds[0]), 1e-12);
        };
        least = least == nullptr || ratio(round) < ratio(*least) ? &round : least;
    }
    const double fastest[2] = {Fastest(least->seconds[0]), Fastest(least->seconds[1])};
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: the fastest of %zu live updates took %.2f us at %s bars and %.2f us at %s "
                  "(%.1fx, with the same host calls, the least of %zu rounds that each grew): the "
                  "update's own work grows with the chart (does it scan the series in memory?)",
                  schedule.c_str(), updates, fastest[0] * 1e6, at[0].c_str(), fastest[1] * 1e6,
                  at[1].c_str(), fastest[1] / std::max(fastest[0], 1e-12), rounds.size());
    result.Breach(row, text);
}

const CheckRow& LiveCostRow()
{
    static const CheckRow row{
        "live-cost",
        "a live update costs the same on a longer chart",
        "host calls per update grow with the chart, or the fastest update takes over 2x as "
        "long at 4N bars as at N, in every round of up to three",
        RowInput::NamedSchedules,
        {ScheduleKind::LiveCost},
        nullptr,
        JudgeFromFindings,
        nullptr};
    return row;
}

} // namespace charthost
