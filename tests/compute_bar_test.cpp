/*
 * Runs the on-balance volume rule bar by bar on small in-memory records and checks what each bar
 * leaves behind: the total in the series column "/v1" and the value plotted as "OBV". A bar builds
 * on the total stored for the bar before it, so a test either runs the bars in order from 0 or
 * puts the earlier totals in the record first. Traces of the host calls and an injected host
 * failure cover the order of reads and the state after an exception.
 */
#include "plugin/ComputeBar.h"

#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "runtime/SeriesVar.h"
#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

using ::testing::ElementsAre;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs ComputeBar at `bar` of `base` with the run's host object, as the bar
// loop does.
void ComputeAt(CKXBaseData& base, std::int32_t bar, const std::string& prefix = "")
{
    // ComputeBar gets no bar number as an argument, so curBar must be set before the call. It is
    // not put back afterwards.
    CSystemFuncs funcs(&base);
    base.curBar = bar;
    obv::ComputeBar(&funcs, prefix);
}

// A chart of two bars: bar 0 brings its close and a stored total, and bar 1 is the one computed.
struct BarCase
{
    const char* what;
    double previousClose;
    double close;
    double previousTotal;
    double volume;
    double expected;
};

std::ostream& operator<<(std::ostream& out, const BarCase& c)
{
    return out << c.what;
}

class OneBar : public ::testing::TestWithParam<BarCase>
{
};

// A close of 0 after 1e-7 differs by exactly the tolerance, which is neither equal nor less, so
// the volume is added: 500 + 30 = 530. A fall of 2e-7 is beyond it and gives 470.
TEST_P(OneBar, FollowsTheRuleAtTheTolerance)
{
    const BarCase& c = GetParam();
    // Bar 0 has volume 0, so reading the wrong bar's volume would leave 500 where 530 or 470 is
    // expected.
    CKXBaseData base = test::MakeRecord({c.previousClose, c.close}, {0.0, c.volume});
    // Slot 0 must be the index of the column pushed next; together they stand in for a run of bar
    // 0.
    base.seriesSlots["/v1"] = 0;
    base.seriesColumns.push_back({c.previousTotal});
    ComputeAt(base, 1);
    EXPECT_THAT(test::Column(base, "/v1"), ElementsAre(c.previousTotal, c.expected));
    // Plotted values are indexed by bar: bar 1's is at 1 although bar 0 was not plotted here.
    EXPECT_EQ(test::Plotted(base, "OBV").at(1), c.expected);
}

// Differences below are exact in binary: 0 against +-1e-7 gives d = -+1e-7.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rule, OneBar, ::testing::Values(
    //      what                                  prev    close   total   volume expected
    BarCase{"close rose",                         10.0,   11.0,   500.0,  30.0,  530.0},
    BarCase{"close fell",                         11.0,   10.0,   500.0,  30.0,  470.0},
    BarCase{"close unchanged",                    10.0,   10.0,   500.0,  30.0,  500.0},
    BarCase{"rise by exactly the tolerance",      0.0,    1e-7,   500.0,  30.0,  530.0},
    BarCase{"fall by exactly the tolerance adds", 1e-7,   0.0,    500.0,  30.0,  530.0},
    BarCase{"rise below the tolerance",           1.0,    1.00000005, 500.0, 30.0, 500.0},
    BarCase{"fall below the tolerance",           1.00000005, 1.0, 500.0, 30.0,  500.0},
    BarCase{"fall just beyond the tolerance",     1.0000002, 1.0, 500.0,  30.0,  470.0},
    BarCase{"NaN close adds",                     10.0,   kNaN,   500.0,  30.0,  530.0},
    BarCase{"NaN previous close adds",            kNaN,   10.0,   500.0,  30.0,  530.0},
    BarCase{"total goes negative, not clipped",   11.0,   10.0,   10.0,   30.0,  -20.0},
    BarCase{"negative total keeps falling",       11.0,   10.0,   -20.0,  5.0,   -25.0}));
// clang-format on

TEST(ComputeBar, BarZeroIsZeroAndReadsNothingButTheBarNumber)
{
    // The 999 would show in the total if bar 0 counted its own volume.
    CKXBaseData base = test::MakeRecord({50.0, 51.0}, {999.0, 1.0});
    test::StartTrace(base);
    ComputeAt(base, 0);
    EXPECT_THAT(test::CallsAt(base), ElementsAre("CurrentBar@0/0", "PlotNumeric@0/0"));
    EXPECT_THAT(test::Column(base, "/v1"), ElementsAre(0.0));
    EXPECT_EQ(base.maxBarsBack, 0);

    // The last entry is the plot only because the call list checked above ends with PlotNumeric.
    const CKXTraceEntry& plot = base.hooks->trace.back();
    EXPECT_EQ(plot.plotName, "OBV");
    EXPECT_EQ(plot.value, 0.0);
    EXPECT_EQ(plot.value2, 0.0);
    EXPECT_EQ(plot.arg1, -1);
    EXPECT_EQ(plot.arg2, 0);
}

struct SequenceCase
{
    const char* what;
    double close;
    std::vector<std::string> calls;
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const SequenceCase& c)
{
    return out << c.what;
}

class CallSequence : public ::testing::TestWithParam<SequenceCase>
{
};

// The previous close is 3. Each comparison reads both closes afresh: a rise is settled by the
// first pair, while a fall or no change needs a second. The volume is read only when the total
// moves, so keeping the closes in locals or reading the volume early would fail here.
TEST_P(CallSequence, ReadsTheHostInTheRulesOrder)
{
    const SequenceCase& c = GetParam();
    CKXBaseData base = test::MakeRecord({1.0, 2.0, 3.0, c.close});
    ComputeAt(base, 0);
    ComputeAt(base, 1);
    ComputeAt(base, 2);
    // Tracing starts after bars 0 to 2, which are run only to give bar 3 its previous total.
    test::StartTrace(base);
    ComputeAt(base, 3);
    EXPECT_EQ(test::CallsAt(base), c.calls) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Bars, CallSequence,
    ::testing::Values(SequenceCase{"rose",
                                   4.0,
                                   {"CurrentBar@3/0", "Close@2/0", "Close@3/0", "Vol@3/0",
                                    "PlotNumeric@3/0"}},
                      SequenceCase{"fell",
                                   2.0,
                                   {"CurrentBar@3/0", "Close@2/0", "Close@3/0", "Close@2/0",
                                    "Close@3/0", "Vol@3/0", "PlotNumeric@3/0"}},
                      SequenceCase{"unchanged",
                                   3.0,
                                   {"CurrentBar@3/0", "Close@2/0", "Close@3/0", "Close@2/0",
                                    "Close@3/0", "PlotNumeric@3/0"}}));

TEST(ComputeBar, PrefixesKeepSeparateTotalsInOneRecord)
{
    CKXBaseData base = test::MakeRecord({1.0, 2.0, 1.0}, {0.0, 10.0, 4.0});
    for (std::int32_t bar = 0; bar < 3; ++bar) {
        ComputeAt(base, bar, "left");
        if (bar == 1) {
            BarsOf(base)[1].close = 0.5; // the right side sees a fall
        }
        ComputeAt(base, bar, "right");
        // Put back before bar 2 reads it as the previous close. Left at 0.5, bar 2's close of 1
        // would be a rise for both sides, giving 14 and -6 in place of 6 and -14.
        BarsOf(base)[1].close = 2.0;
    }
    EXPECT_THAT(test::Column(base, "left/v1"), ElementsAre(0.0, 10.0, 6.0));
    EXPECT_THAT(test::Column(base, "right/v1"), ElementsAre(0.0, -10.0, -14.0));
    EXPECT_EQ(base.seriesSlots.count("/v1"), 0u);
}

TEST(ComputeBar, ContinuesFromTheTotalStoredForThePreviousBar)
{
    CKXBaseData base = test::MakeRecord({5.0, 6.0, 7.0, 6.0}, {1, 2, 3, 4});
    base.seriesSlots["/v1"] = 0;
    // Adding up the volumes would give 5 at bar 2; the stored 1000 shows which of the two bar 3
    // starts from.
    base.seriesColumns.push_back({0.0, 2.0, 1000.0});
    ComputeAt(base, 3);
    // Bar 3 fell: 1000 - 4, from bar 2's stored total.
    EXPECT_THAT(test::Column(base, "/v1"), ElementsAre(0.0, 2.0, 1000.0, 996.0));
}

TEST(ComputeBar, HostExceptionLeavesWhatTheBarStored)
{
    CKXBaseData base = test::MakeRecord({1.0, 2.0});
    ComputeAt(base, 0);
    // Bar 1 closes higher, so it gets as far as reading the volume, after its series has been
    // constructed.
    FailAtCall(base, CKXHostMethod::Vol, 1);
    EXPECT_THROW(ComputeAt(base, 1), std::runtime_error);
    // The construction carried bar 0's total into bar 1; nothing was plotted.
    EXPECT_THAT(test::Column(base, "/v1"), ElementsAre(0.0, 0.0));
    EXPECT_EQ(test::Plotted(base, "OBV").size(), 1u);
    EXPECT_EQ(base.curBar, 1);
}

} // namespace
