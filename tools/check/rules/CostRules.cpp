// Cost: a live update costs the same on a longer chart. Judged in the child
// that timed the updates ("live cost"), from host calls counted exactly and
// the median time per update.
#include "tools/check/rules/Rules.h"

#include <algorithm>
#include <cstdio>

namespace charthost {

void JudgeLiveCost(const std::string& schedule, LiveCostMeasure m, ScheduleResult& result)
{
    const char* row = LiveCostRow().id;
    const std::size_t updates = m.updates;
    if (updates == 0) {
        return;
    }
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
    double median[2];
    for (int r = 0; r < 2; ++r) {
        std::vector<double>& seconds = m.seconds[r];
        std::nth_element(seconds.begin(), seconds.begin() + updates / 2, seconds.end());
        median[r] = seconds[updates / 2];
    }
    const double ratio = median[1] / std::max(median[0], 1e-9);
    // Below a microsecond of difference the ratio is timer noise.
    if (ratio > 2.0 && median[1] - median[0] > 1e-6) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s: the median live update took %.2f us at %s bars and %.2f us at %s "
                      "(%.1fx, with the same host calls): the update's own work grows with "
                      "the chart (does it scan the series in memory?)",
                      schedule.c_str(), median[0] * 1e6, at[0].c_str(), median[1] * 1e6,
                      at[1].c_str(), ratio);
        result.Breach(row, text);
    }
}

const CheckRow& LiveCostRow()
{
    static const CheckRow row{
        "live-cost",
        "a live update costs the same on a longer chart",
        "host calls per update grow with the chart, or the median update takes over 2x as "
        "long at 4N bars as at N",
        RowInput::NamedSchedules,
        {ScheduleKind::LiveCost},
        nullptr,
        JudgeFromFindings,
        nullptr};
    return row;
}

} // namespace charthost
