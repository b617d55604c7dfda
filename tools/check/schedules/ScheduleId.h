// Which schedule a unit of check runs, as a value: the kind of calls a host
// makes, the chart it makes them on and, for a look-ahead run, the bar after
// which the bars change. Rules, the parent and its children name schedules
// only through these types, so a misspelt schedule does not compile; the
// words of a name are made in one place (Name) and only ever shown.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace charthost {

// The kinds of schedule, in the order check starts them (the registry,
// tools/check/schedules/Schedules.h, says what each does and needs).
enum class ScheduleKind : std::uint8_t {
    // One record (SingleRecordSchedules.cpp).
    FullRun,
    Stream,
    Recompute,
    FormingBar,
    Ahead, // ScheduleId::bar: the bar after which every bar changed
    // Several records (AcrossRecordsSchedules.cpp).
    SoloB,
    SoloC,
    Interleaved,
    // The host throws while a bar is computed (SingleRecordSchedules.cpp).
    HostThrows,
    HostThrowsOutOfRange,
    HostThrowsBadAlloc,
    // Only on a chart of several data sources (DataSourceSchedules.cpp).
    FullRunWithGaps,
    StreamWithGaps,
    RecomputeWithGaps,
    FullRunStartingLater,
    StreamStartingLater,
    RecomputeStartingLater,
    LateSourceBars,
    SourceChanged,
    SoloSourceChanged,
    // Live sessions, unaudited (LiveSchedules.cpp).
    LiveMemory,
    LiveCost, // the last: a kind added after it moves kScheduleKindCount below
};
inline constexpr std::size_t kScheduleKindCount =
    static_cast<std::size_t>(ScheduleKind::LiveCost) + 1;

// The charts a schedule runs on: the bars given, or one of the charts at the
// edges that check makes from its seed (tools/check/schedules/EdgeCharts.h),
// in report order.
enum class EdgeChart : std::uint8_t {
    Given, // the bars given (and their data sources): no edge chart
    NoBars,
    OneBar,
    TwoBars,
    NanCloses,
    InfiniteCloses,
    ZeroAndNegativeVolumes,
    MovesBelowTolerance,
    Long, // longer than 2^16 bars
};
inline constexpr std::size_t kEdgeChartCount = static_cast<std::size_t>(EdgeChart::Long) + 1;

struct ScheduleId
{
    ScheduleKind kind = ScheduleKind::FullRun;
    EdgeChart chart = EdgeChart::Given;
    std::int32_t bar = 0; // ScheduleKind::Ahead only; 0 for every other kind

    // The same kind over the bars given: what an edge chart's schedule waits
    // for.
    ScheduleId OnBarsGiven() const { return ScheduleId{kind, EdgeChart::Given, bar}; }
    ScheduleId On(EdgeChart other) const { return ScheduleId{kind, other, bar}; }

    // How the report names it: "stream", "ahead@100", "stream on NaN closes".
    std::string Name() const;

    friend bool operator==(const ScheduleId& a, const ScheduleId& b)
    {
        return std::tie(a.kind, a.chart, a.bar) == std::tie(b.kind, b.chart, b.bar);
    }
    friend bool operator!=(const ScheduleId& a, const ScheduleId& b) { return !(a == b); }
    friend bool operator<(const ScheduleId& a, const ScheduleId& b)
    {
        return std::tie(a.kind, a.chart, a.bar) < std::tie(b.kind, b.chart, b.bar);
    }
};

} // namespace charthost
