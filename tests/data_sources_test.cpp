// The host's alignment of data sources beyond the first, and the runtime's
// shifted calls over a record that holds them.
#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "runtime/ShiftedCalls.h"
#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Times here are in milliseconds, so kDay is 86,400,000.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// A bar at `time` whose close is `close`; open, high and low differ from it
// and the volume is 10 * close, so that a filled bar cannot pass for it.
CKXBar Bar(std::int64_t time, double close)
{
    CKXBar bar;
    bar.time = time;
    bar.open = close - 0.5;
    bar.high = close + 1.0;
    bar.low = close - 1.0;
    bar.close = close;
    bar.volume = 10.0 * close;
    return bar;
}

// Closes count up from 100 by position, not by time, so a close identifies one bar even among bars
// of equal time. None is 0, so each volume differs from a filled bar's.
std::vector<CKXBar> Bars(const std::vector<std::int64_t>& times)
{
    std::vector<CKXBar> bars;
    for (std::size_t i = 0; i < times.size(); ++i) {
        bars.push_back(Bar(times[i], 100.0 + static_cast<double>(i)));
    }
    return bars;
}

// "absent", "filled 101" (every price the close, no volume) or "101" (the
// secondary bar itself), with the time when it is not the primary bar's.
std::vector<std::string> Describe(const std::vector<CKXBar>& aligned,
                                  const std::vector<CKXBar>& primary)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        const CKXBar& bar = aligned[i];
        // Absent bars must be dealt with first: their close is NaN, and converting NaN to int
        // below is undefined.
        if (IsAbsentBar(bar)) {
            // All five values are checked, so a bar marked absent that still holds a number gets
            // its own text and fails the comparison.
            const bool nan = std::isnan(bar.open) && std::isnan(bar.high) && std::isnan(bar.low) &&
                             std::isnan(bar.close) && std::isnan(bar.volume);
            out.push_back(nan ? "absent" : "absent, not NaN");
            continue;
        }
        const bool filled = bar.open == bar.close && bar.high == bar.close &&
                            bar.low == bar.close && bar.volume == 0.0;
        std::string text = (filled ? "filled " : "") + std::to_string(int(bar.close));
        // The size check keeps a result longer than the primary list from reading past its end.
        // Hours are cut to whole ones, so a time of 41.5 hours prints as "@41h".
        if (i < primary.size() && bar.time != primary[i].time) {
            text += " @" + std::to_string(bar.time / kHour) + "h";
        }
        out.push_back(text);
    }
    return out;
}

struct AlignCase
{
    const char* what;
    std::vector<std::int64_t> primary;   // bar times
    std::vector<std::int64_t> secondary; // bar times; closes 100, 101, ...
    std::vector<std::string> aligned;
};

std::ostream& operator<<(std::ostream& out, const AlignCase& c)
{
    return out << c.what;
}

class Alignment : public ::testing::TestWithParam<AlignCase>
{
};

TEST_P(Alignment, EachPrimaryBarHoldsTheLatestSecondaryBarAtOrBeforeIt)
{
    const AlignCase& c = GetParam();
    const std::vector<CKXBar> primary = Bars(c.primary);
    // A secondary bar appears whole at the first primary bar that reaches it, and filled at later
    // ones. With closes at 16:00 and 17:30, the primary bar of day 1 can see only day 0's bar,
    // whole but with its own time: "100 @17h". Both kinds keep the secondary bar's time.
    const std::vector<CKXBar> aligned = AlignBars(primary, Bars(c.secondary));
    EXPECT_THAT(Describe(aligned, primary), ElementsAreArray(c.aligned));
}

const std::int64_t d0 = 0, d1 = kDay, d2 = 2 * kDay, d3 = 3 * kDay, d4 = 4 * kDay;
// h17 is half past five, 17.5 hours, which Describe prints as 17h.
const std::int64_t h16 = 16 * kHour, h17 = 17 * kHour + kHour / 2, h15 = 15 * kHour;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rule, Alignment, ::testing::Values(
    AlignCase{"equal calendars", {d0, d1, d2}, {d0, d1, d2}, {"100", "101", "102"}},
    AlignCase{"missing days are filled from the last close", {d0, d1, d2, d3, d4}, {d0, d2},
              {"100", "filled 100 @0h", "101", "filled 101 @48h", "filled 101 @48h"}},
    AlignCase{"starting later: absent before the first bar", {d0, d1, d2, d3}, {d2, d3},
              {"absent", "absent", "100", "101"}},
    AlignCase{"closing later in the day: the day before's bar", {d0 + h16, d1 + h16, d2 + h16},
              {d0 + h17, d1 + h17, d2 + h17}, {"absent", "100 @17h", "101 @41h"}},
    AlignCase{"closing earlier in the day: the same day's bar", {d0 + h16, d1 + h16},
              {d0 + h15, d1 + h15}, {"100 @15h", "101 @39h"}},
    AlignCase{"bars between two primary bars are not seen", {d0, d2}, {d0, d1, d2}, {"100", "102"}},
    AlignCase{"ending earlier: filled to the end", {d0, d1, d2}, {d0}, {"100", "filled 100 @0h", "filled 100 @0h"}},
    AlignCase{"of equal secondary times the last", {d0, d1}, {d0, d1, d1}, {"100", "102"}},
    AlignCase{"equal primary times: the second filled", {d0, d0, d1}, {d0, d1}, {"100", "filled 100", "101"}},
    AlignCase{"no secondary bars: all absent", {d0, d1}, {}, {"absent", "absent"}},
    AlignCase{"no primary bars: none", {}, {d0, d1}, {}}));
// clang-format on

TEST(Alignment, ALiveSessionRealignsInPlaceToWhatOneAlignmentGives)
{
    const std::vector<CKXBar> primary = Bars({d0, d1, d2, d3, d4});
    const std::vector<CKXBar> secondary = Bars({d1, d3, d4});
    std::vector<CKXBar> growing;
    std::vector<CKXBar> aligned;
    // The room is reserved before the address is taken, so growing to five bars never moves the
    // storage; the check at the end relies on this.
    aligned.reserve(primary.size());
    const CKXBar* storage = aligned.data();
    std::size_t arrived = 0;
    for (const CKXBar& bar : primary) {
        growing.push_back(bar);
        // Only the newest bar is aligned, with the secondary bars that have arrived so far. For d1
        // none has, so it is absent at first.
        RealignFrom(growing, secondary.data(), arrived, growing.size() - 1, aligned);
        // The secondary bars of this bar's time arrive after it: late.
        while (arrived < secondary.size() && secondary[arrived].time <= bar.time) {
            ++arrived;
            // A late bar can change only primary bars at or after its time. Once the bar of d1
            // arrives, alignment runs again from index 1, and that entry turns from absent into
            // 100. The secondary times all occur among the primary ones, so the index is always
            // the last.
            const std::size_t from = FirstBarAtOrAfter(growing, secondary[arrived - 1].time);
            EXPECT_EQ(from, growing.size() - 1);
            RealignFrom(growing, secondary.data(), arrived, from, aligned);
        }
    }
    EXPECT_THAT(Describe(aligned, primary),
                ElementsAreArray(Describe(AlignBars(primary, secondary), primary)));
    EXPECT_EQ(aligned.data(), storage); // grown within the room reserved
    // A time after the last bar gives the size, an empty range to realign; one before the first
    // bar gives 0, the whole list.
    EXPECT_EQ(FirstBarAtOrAfter(primary, d4 + 1), primary.size());
    EXPECT_EQ(FirstBarAtOrAfter(primary, d0 - 1), 0u);
}

// A record of five daily bars whose data source 1 starts at bar 2 and then
// misses bar 4's day.
class ShiftedCallsOverSources : public ::testing::Test
{
protected:
    ShiftedCallsOverSources() : funcs(&base)
    {
        base.dataSources.push_back(CKXDataSource{{CKXDataSet{Bars({d0, d1, d2, d3, d4})}}});
        std::vector<CKXBar> index = Bars({d2, d3});
        // Only the closes are replaced. The volumes stay 1000 and 1010, made from the closes 100
        // and 101 that Bars gave.
        index[0].close = 4000;
        index[1].close = 4010;
        // Aligned to the five daily bars, data source 1 holds absent, absent, 4000, 4010, and 4010
        // filled.
        AddAlignedSource(base, index);
        base.curBar = 4;
        test::StartTrace(base);
    }

    // Declared before funcs, which is built with its address, so it is constructed first and
    // destroyed last.
    CKXBaseData base;
    CSystemFuncs funcs;
};

TEST_F(ShiftedCallsOverSources, EachSourceIsReadAtItsAlignedBar)
{
    using namespace formula;
    // The arguments are the data source and then the number of bars back from curBar, which is 4
    // here.
    EXPECT_EQ(Close(&funcs, 0, 0), 104.0);
    EXPECT_EQ(Close(&funcs, 1, 1), 4010.0); // bar 3
    EXPECT_EQ(Close(&funcs, 1, 0), 4010.0); // bar 4: filled from bar 3
    EXPECT_EQ(Vol(&funcs, 1, 0), 0.0);
    EXPECT_EQ(Vol(&funcs, 1, 1), 10.0 * 101.0);
    EXPECT_EQ(CurrentBar(&funcs, 1, 0), 4);
    // Each entry gives the bar and data source in force during the call, so the shift works by
    // moving curBar.
    EXPECT_THAT(test::CallsAt(base), ElementsAre("Close@4/0", "Close@3/1", "Close@4/1", "Vol@4/1",
                                                 "Vol@3/1", "CurrentBar@4/1"));
    // The bar is put back after each call, but the data source stays at the last one used.
    EXPECT_EQ(base.curBar, 4);
    EXPECT_EQ(base.curData, 1u);
}

TEST_F(ShiftedCallsOverSources, AnAbsentBarReadsNaNAndIsStillABar)
{
    using namespace formula;
    EXPECT_TRUE(std::isnan(Close(&funcs, 1, 3))); // bar 1: before data source 1's first bar
    EXPECT_TRUE(std::isnan(Vol(&funcs, 1, 4)));   // bar 0
    EXPECT_EQ(CurrentBar(&funcs, 1, 3), 1);
    // The value is returned and stored at the shifted bar, 4 - 3 = 1, even though data source 1
    // has no data there.
    EXPECT_EQ(PlotNumeric(&funcs, 1, 3, "RS", 2.5, 0.0, -1, 0), 2.5);
    EXPECT_EQ(test::Plotted(base, "RS").at(1), 2.5);
    // Bar 0 is the earliest bar read, so no call reached before the record's start.
    EXPECT_EQ(base.maxBarsBack, 0);
}

TEST_F(ShiftedCallsOverSources, ASourceTheChartDoesNotHoldThrowsNamingItAndTheBar)
{
    using namespace formula;
    base.curBar = 3;
    try {
        Close(&funcs, 2, 0);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_THAT(e.what(), HasSubstr("data source 2, bar 3: no such data source"));
    }
    // The bar is restored when the call throws as well, while curData keeps the number that was
    // refused.
    EXPECT_EQ(base.curBar, 3);
    EXPECT_EQ(base.curData, 2u);
    // A negative shift looks forward: 3 + 2 = 5, one past the last index, 4.
    EXPECT_THROW(Vol(&funcs, 1, -2), std::out_of_range); // bar 5: data source 1 holds five
}

TEST_F(ShiftedCallsOverSources, AReadBeforeBarZeroOfASecondarySourceIsServedFromItsBarZero)
{
    using namespace formula;
    base.curBar = 1;
    EXPECT_TRUE(std::isnan(Close(&funcs, 1, 3))); // position -2: bar 0 of data source 1, absent
    EXPECT_THAT(test::CallsAt(base), ElementsAre("Close@0/1"));
    EXPECT_EQ(base.hooks->trace.front().maxBarsBack, 0); // recorded once the host returned
    // The reach is how far the position lay before bar 0: 1 - 3 = -2 gives 2.
    EXPECT_EQ(base.maxBarsBack, 2);
    EXPECT_EQ(base.barsBackExceeded, 1);
    EXPECT_EQ(base.curBar, 1);

    BarsOf(base, 1)[0] = Bar(d0, 3990);     // a source with a bar 0
    EXPECT_EQ(Close(&funcs, 1, 2), 3990.0); // position -1: no further reach
    // This is a maximum, so the shorter reach of 1 leaves it at 2.
    EXPECT_EQ(base.maxBarsBack, 2);
}

} // namespace
