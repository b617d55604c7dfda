// The chart's axes: value ticks and last-value labels, and the bar axis's
// ticks on calendar boundaries, for charts of each span.
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/ChartAxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// In pixels. The tests divide it by the bar count to get the width of one bar: 950 / 300 is about
// 3.2.
constexpr double kPlotWidth = 950; // the chart's

// A value range and the labels its axis must carry, from the lowest tick up. A range without
// extent, such as 1 to 1, gets none.
struct AxisCase
{
    double low;
    double high;
    std::vector<std::string> labels;
};

std::ostream& operator<<(std::ostream& out, const AxisCase& c)
{
    return out << c.low << ".." << c.high;
}

class ValueAxes : public ::testing::TestWithParam<AxisCase>
{
};

TEST_P(ValueAxes, TicksShareASuffixAndTheStepsDecimals)
{
    // Comparing the whole list in order fixes step, suffix and decimals at once. From 9.85 to
    // 13.15 the step is 0.5, yet whole values are written without a decimal: 10, then 10.5.
    EXPECT_THAT(MakeValueAxis(GetParam().low, GetParam().high).labels,
                ElementsAreArray(GetParam().labels));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ValueAxes, ::testing::Values(
    AxisCase{-0.497e9, 1.6e9, {"0", "0.5B", "1B", "1.5B"}},
    AxisCase{9.85, 13.15, {"10", "10.5", "11", "11.5", "12", "12.5", "13"}},
    AxisCase{0, 1.05e6, {"0", "0.2M", "0.4M", "0.6M", "0.8M", "1M"}},
    AxisCase{-9.2e6, 3e6, {"-8M", "-6M", "-4M", "-2M", "0", "2M"}},
    AxisCase{10005, 10017, {"10006", "10008", "10010", "10012", "10014", "10016"}},
    AxisCase{0.0111, 0.0199, {"0.012", "0.014", "0.016", "0.018"}},
    AxisCase{1, 1, {}}));
// clang-format on

struct LastCase
{
    double value;
    double low;
    double high;
    const char* label;
};

std::ostream& operator<<(std::ostream& out, const LastCase& c)
{
    return out << c.value << " on " << c.low << ".." << c.high;
}

class LastValues : public ::testing::TestWithParam<LastCase>
{
};

TEST_P(LastValues, HaveTheDigitsThatTellThemFromTheTicksBeside)
{
    // Rounded like the ticks, -8002255 would read -8M and look equal to the tick beside it, so it
    // must come out as -8.002M; 1.2B needs no such extra digits.
    const LastCase& c = GetParam();
    EXPECT_EQ(LastValueLabel(c.value, MakeValueAxis(c.low, c.high)), c.label);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LastValues, ::testing::Values(
    LastCase{-8002255, -9.2e6, 3e6, "-8.002M"},   // beside the -8M tick
    LastCase{-8000000, -9.2e6, 3e6, "-8M"},       // the tick itself
    LastCase{1.2e9, -0.497e9, 1.6e9, "1.2B"},
    LastCase{4.5e9, 0, 4.7e9, "4.5B"},            // beside 5B, beyond the axis's end
    LastCase{4.512e9, 0, 4.7e9, "4.51B"},         // three significant digits at least
    LastCase{-4456000, -39e6, 5e6, "-4.46M"},     // on an axis of 10M steps
    LastCase{4.012e9, 0, 4.7e9, "4.01B"},
    LastCase{78.45, 70, 100, "78.45"},            // a plain value: exact
    LastCase{1.0 / 3, 0, 1, "0.333"},             // too long to be exact
    LastCase{std::numeric_limits<double>::quiet_NaN(), 0, 1, ""}));
// clang-format on

// Bars at `step` milliseconds from `first`, within `from` to `until`
// milliseconds of each day (the whole day when both are 0), on weekdays
// only when `weekdays`.
std::vector<CKXBar> Bars(std::size_t count, std::int64_t first, std::int64_t step,
                         bool weekdays = false, std::int64_t from = 0, std::int64_t until = 0)
{
    std::vector<CKXBar> bars;
    // Counts the bars kept, not the steps taken: excluded moments are stepped over until count
    // bars exist. With a step of 0 the first moment must be one that is kept, or the loop would
    // not end.
    for (std::int64_t t = first; bars.size() < count; t += step) {
        const std::int64_t day = UtcDayOf(t);
        const std::int64_t ofDay = t - day * 86400000;
        // Day 0 is 1970-01-01, a Thursday, and gives (0 + 7 + 3) % 7 = 3. The added 7 keeps days
        // before 1970 from giving a negative remainder: day -1 gives 2, a Wednesday.
        const std::int64_t weekday = ((day % 7) + 7 + 3) % 7; // 0 on Mondays
        if ((weekdays && weekday >= 5) || (until != 0 && (ofDay < from || ofDay >= until))) {
            continue;
        }
        CKXBar bar;
        bar.time = t;
        bars.push_back(bar);
    }
    return bars;
}

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t k2024 = 19723 * kDay; // 2024-01-01, a Monday

std::vector<std::string> Labels(const std::vector<AxisTick>& ticks)
{
    std::vector<std::string> labels;
    for (const AxisTick& tick : ticks) {
        labels.push_back(tick.label);
    }
    return labels;
}

// No two labels overlap, and each tick's bar begins what its label names.
void ExpectUncrowdedAndOnBoundaries(const std::vector<CKXBar>& bars,
                                    const std::vector<AxisTick>& ticks)
{
    const double width = kPlotWidth / static_cast<double>(bars.size());
    const auto utc = [](std::int64_t t) { // always with seconds
        const std::string text = FormatUtc(t);
        // A text of 16 characters stops at the minute, as 2024-01-02 09:00 does; the seconds are
        // added so that a label such as 09:31:00 can be compared with it.
        return text.size() == 16 ? text + ":00" : text;
    };
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const AxisTick& tick = ticks[i];
        const std::string when = utc(bars[tick.bar].time);
        const std::string before = tick.bar == 0 ? "" : utc(bars[tick.bar - 1].time);
        // A colon marks a time of day, compared from character 11 on, past the date and the space;
        // other labels are compared with the text's beginning, so 2024-02 matches a bar on
        // 2024-02-01.
        const bool time = tick.label.find(':') != std::string::npos;
        // A date (or a year, a month) is the start of the bar's own; a time
        // of day, the start of the bar's hour and minute.
        EXPECT_EQ(when.substr(time ? 11 : 0, tick.label.size()), tick.label) << when;
        if (tick.bar > 0) {
            // The bar before must read differently, or the tick would stand inside its period and
            // not on the first bar of it.
            EXPECT_NE(before.substr(time ? 11 : 0, tick.label.size()), tick.label) << when;
        }
        if (i > 0) {
            // Half of both labels plus a gap of 14 pixels, which is the room two labels centred on
            // their ticks need.
            const double apart = static_cast<double>(tick.bar - ticks[i - 1].bar) * width;
            EXPECT_GE(apart, (LabelWidth(tick.label) + LabelWidth(ticks[i - 1].label)) / 2 + 14)
                << ticks[i - 1].label << " and " << tick.label;
        }
    }
}

TEST(DateTicks, MonthsForAYearOfDailyBars)
{
    // 300 weekdays from Tuesday 2024-01-02 end on 2025-02-24. January 2024 gets no tick, since its
    // first day lies before bar 0.
    const std::vector<CKXBar> bars = Bars(300, k2024 + kDay, kDay, true);
    const std::vector<AxisTick> ticks = DateTicks(bars, kPlotWidth / 300);
    EXPECT_THAT(Labels(ticks), ElementsAre("2024-02", "2024-03", "2024-04", "2024-05", "2024-06",
                                           "2024-07", "2024-08", "2024-09", "2024-10", "2024-11",
                                           "2024-12", "2025-01", "2025-02"));
    ExpectUncrowdedAndOnBoundaries(bars, ticks);
}

TEST(DateTicks, YearsForTwentyYearsOfDailyBars)
{
    // 7305 days are twenty years with five leap days. 5000 weekdays span about 7000 days and so
    // end in early 2023, the twentieth year.
    const std::vector<CKXBar> bars = Bars(5000, k2024 - 7305 * kDay, kDay, true); // 2004-01-01
    const std::vector<AxisTick> ticks = DateTicks(bars, kPlotWidth / 5000);
    ASSERT_EQ(ticks.size(), 20u);
    EXPECT_EQ(ticks.front().label, "2004");
    EXPECT_EQ(ticks.back().label, "2023");
    ExpectUncrowdedAndOnBoundaries(bars, ticks);
}

TEST(DateTicks, QuartersForYearsOfHourlyBarsFromTheFirstMoment)
{
    // 33000 hours are 1375 days, into October 2027. A month gets about 21 pixels, too few for a
    // label such as 2024-01, so the ticks go by quarters.
    const std::vector<CKXBar> bars = Bars(33000, k2024, kHour);
    const std::vector<AxisTick> ticks = DateTicks(bars, kPlotWidth / 33000);
    EXPECT_EQ(ticks.front().label, "2024-01"); // bar 0 lies on the boundary
    EXPECT_EQ(ticks.front().bar, 0u);
    EXPECT_EQ(ticks[1].label, "2024-04");
    ExpectUncrowdedAndOnBoundaries(bars, ticks);
}

TEST(DateTicks, DatesAndHoursForAWeekOfSessions)
{
    // Five-minute bars from 09:30 to 16:00, Monday to Friday.
    const std::vector<CKXBar> bars = Bars(390, k2024 + 9 * kHour + 30 * kMinute, 5 * kMinute, true,
                                          9 * kHour + 30 * kMinute, 16 * kHour);
    const std::vector<AxisTick> ticks = DateTicks(bars, kPlotWidth / 390);
    // The date stands on the 9:30 bar. The bar at 10:00 is six bars, about 15 pixels, further on
    // and has no room for a label, so the two-hour steps show from 12:00.
    EXPECT_THAT(Labels(ticks), ElementsAre("2024-01-01", "12:00", "14:00", "2024-01-02", "12:00",
                                           "14:00", "2024-01-03", "12:00", "14:00", "2024-01-04",
                                           "12:00", "14:00", "2024-01-05", "12:00", "14:00"));
    ExpectUncrowdedAndOnBoundaries(bars, ticks);
}

TEST(DateTicks, SecondsForTwoMinutes)
{
    const std::vector<CKXBar> bars = Bars(120, k2024 + 9 * kHour + 30 * kMinute, 1000);
    const std::vector<AxisTick> ticks = DateTicks(bars, kPlotWidth / 120);
    ASSERT_GE(ticks.size(), 3u);
    // Bar 0 names its date; later ticks come ten seconds apart, which is ten bars or about 79
    // pixels.
    EXPECT_EQ(ticks[0].label, "2024-01-01");
    EXPECT_EQ(ticks[1].label, "09:30:10");
    EXPECT_EQ(ticks.back().label, "09:31:50");
    ExpectUncrowdedAndOnBoundaries(bars, ticks);
}

TEST(DateTicks, OneBarAndEqualTimesGiveNoCrowd)
{
    EXPECT_TRUE(DateTicks({}, 1).empty());
    const std::vector<CKXBar> one = Bars(1, k2024 + kDay, kDay);
    EXPECT_THAT(Labels(DateTicks(one, kPlotWidth)), ElementsAre("2024-01-02"));
    // A step of 0 puts fifty bars at one moment. A tick on a later bar would fail the check, since
    // the bar before it reads the same.
    std::vector<CKXBar> same = Bars(50, k2024 + kDay, 0);
    ExpectUncrowdedAndOnBoundaries(same, DateTicks(same, kPlotWidth / 50));
}

TEST(BarNumberTicks, RoundNumbersThatFit)
{
    EXPECT_THAT(Labels(BarNumberTicks(1, kPlotWidth)), ElementsAre("0"));
    EXPECT_THAT(Labels(BarNumberTicks(5, kPlotWidth / 5)), ElementsAre("0", "1", "2", "3", "4"));
    const std::vector<AxisTick> ticks = BarNumberTicks(300, kPlotWidth / 300);
    // Steps of 20 bars, about 63 pixels, from 0 to 280 make 15 ticks. For 200000 bars the step is
    // 20000, so the sixth label is 100000.
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_EQ(ticks[1].label, "20");
    EXPECT_EQ(ticks.back().label, "280");
    EXPECT_EQ(Labels(BarNumberTicks(200000, kPlotWidth / 200000))[5], "100000");
}

} // namespace
