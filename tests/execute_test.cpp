// The OBV module loaded as a host loads it, run against the stand-in host.
#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "tests/ObvModule.h"
#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs the module's Execute over small records built in memory and checks what it leaves in them:
// plots, the stored "/v1" column, checkouts, curBar and the look-back counters. The suite's set-up
// resolves the function pointer once, and the tests call through it, each with records of its own.
// Totals are compared with test::ReferenceObv, which works from the same closes and volumes. Tests
// that inspect host calls switch on tracing or a hook before the run they examine.
class Execute : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CPluginModule& module = test::ObvModule();
        // Loading is asserted before the lookup, so a module that did not load is reported with
        // its own error rather than as a null function.
        ASSERT_TRUE(module.Loaded()) << module.Error();
        execute = module.Execute();
        ASSERT_NE(execute, nullptr) << module.Error();
    }

    static CPluginModule::ExecuteFunction execute;

    // The steps cover a rise (10 to 11), a level close (11 to 11) and a fall (11 to 9). The
    // volumes all differ, so adding the wrong bar's volume changes the total.
    const std::vector<double> closes{10, 11, 11, 9, 9.5, 9.5, 12, 8};
    const std::vector<double> volumes{5, 7, 3, 4, 6, 2, 9, 1};
};

// Null until SetUpTestSuite assigns it. ExecuteNoBar inherits both the pointer and the set-up.
CPluginModule::ExecuteFunction Execute::execute = nullptr;

TEST_F(Execute, FullRunComputesEveryBarOnceInOrderWithOneCheckoutEach)
{
    CKXBaseData base = test::MakeRecord(closes, volumes);
    test::StartTrace(base);
    execute(&base);

    const std::vector<double> expected = test::ReferenceObv(closes, volumes);
    EXPECT_THAT(test::Plotted(base, "OBV"), ElementsAreArray(expected));
    EXPECT_THAT(test::Column(base, "/v1"), ElementsAreArray(expected));
    EXPECT_EQ(base.curBar, 7);
    EXPECT_EQ(base.checkouts.count, closes.size());

    // Each bar: its formula's calls, all at that bar or the one before, then
    // its checkout.
    std::vector<std::int32_t> checkedOut;
    // Counts the checkouts seen so far, which is also the index of the bar being computed, because
    // the run starts at bar 0.
    std::int32_t bar = 0;
    for (const CKXTraceEntry& call : base.hooks->trace) {
        if (call.method == CKXHostMethod::BarCheckout) {
            checkedOut.push_back(call.curBar);
            ++bar;
        } else {
            // A read of the previous bar may show curBar one lower. During bar 2 the values 1 and
            // 2 pass, while 3 would be a look ahead.
            EXPECT_TRUE(call.curBar == bar || call.curBar == bar - 1) << FormatTraceEntry(call);
        }
    }
    EXPECT_THAT(checkedOut, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
    // Bar 0 reaches no bar before the first: CurrentBar decides first.
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_EQ(base.barsBackExceeded, 0);
    EXPECT_EQ(base.curData, 0u);
}

TEST_F(Execute, StartingAtBarKContinuesTheStoredTotal)
{
    CKXBaseData full = test::MakeRecord(closes, volumes);
    execute(&full);

    CKXBaseData resumed = test::MakeRecord(closes, volumes);
    resumed.curBar = 0;
    execute(&resumed);
    // A correction of history from bar 4 on, as the host recomputes it.
    BarsOf(resumed)[4].close = 100.0;
    // Bars 0 to 3 keep the totals of the first run, and only bars 4 to 7 are computed again. Bar 4
    // must therefore start from the total stored for bar 3.
    resumed.curBar = 4;
    test::StartTrace(resumed);
    execute(&resumed);

    std::vector<double> corrected = closes;
    corrected[4] = 100.0;
    EXPECT_THAT(test::Plotted(resumed, "OBV"),
                ElementsAreArray(test::ReferenceObv(corrected, volumes)));
    // The checkouts of both runs add up: 8 from the first and 4 from the second, 12 in all.
    EXPECT_EQ(resumed.checkouts.count, closes.size() + 4);
    EXPECT_EQ(resumed.hooks->trace.front().curBar, 4);
    EXPECT_EQ(resumed.curBar, 7);
}

TEST_F(Execute, StreamingOneBarAtATimeMatchesTheFullRun)
{
    // One record lives through all the calls, so each call must find the previous total in it.
    // curBar names the bar just added, which leaves one bar to compute per call.
    CKXBaseData live = test::MakeRecord({}, {});
    std::vector<CKXBar>& bars = BarsOf(live);
    const CKXBaseData source = test::MakeRecord(closes, volumes);
    for (std::size_t i = 0; i < closes.size(); ++i) {
        bars.push_back(BarsOf(source)[i]);
        live.curBar = static_cast<std::int32_t>(i);
        execute(&live);
    }
    EXPECT_THAT(test::Plotted(live, "OBV"), ElementsAreArray(test::ReferenceObv(closes, volumes)));
}

struct NoBarCase
{
    const char* what;
    std::size_t bars;
    std::int32_t curBar;
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const NoBarCase& c)
{
    return out << c.what;
}

class ExecuteNoBar : public Execute, public ::testing::WithParamInterface<NoBarCase>
{
};

// A start outside the bars is refused, not clamped to 0: curBar keeps its value and the trace
// stays empty, so not one host call was made.
TEST_P(ExecuteNoBar, ComputesNothingAndLeavesCurBar)
{
    const NoBarCase& c = GetParam();
    CKXBaseData base = test::MakeRecord(std::vector<double>(c.bars, 1.0));
    base.curBar = c.curBar;
    test::StartTrace(base);
    execute(&base);
    EXPECT_EQ(base.curBar, c.curBar) << c.what;
    EXPECT_TRUE(base.hooks->trace.empty()) << c.what;
    EXPECT_TRUE(base.seriesSlots.empty()) << c.what;
    EXPECT_EQ(base.checkouts.count, 0u) << c.what;
}

// With 5 bars the last valid start is 4, so 5 is the first one refused. INT32_MIN would overflow
// in code that subtracts from the start before checking it.
INSTANTIATE_TEST_SUITE_P(Starts, ExecuteNoBar,
                         ::testing::Values(NoBarCase{"start at N", 5, 5},
                                           NoBarCase{"start beyond N", 5, 9},
                                           NoBarCase{"empty data set", 0, 0},
                                           NoBarCase{"negative start", 5, -1},
                                           NoBarCase{"most negative start", 5, INT32_MIN}));

TEST_F(Execute, RecordsWithoutTheExpectedDataAreLeftAlone)
{
    CKXBaseData noSource;
    noSource.curBar = 0;
    execute(&noSource);
    EXPECT_TRUE(noSource.seriesSlots.empty());
    EXPECT_EQ(noSource.curBar, 0);

    CKXBaseData noDataSet;
    noDataSet.dataSources.emplace_back();
    noDataSet.curBar = 0;
    execute(&noDataSet);
    EXPECT_TRUE(noDataSet.seriesSlots.empty());

    // A null record must simply return; there is nothing to check afterwards except that the test
    // is still running.
    execute(nullptr);
}

TEST_F(Execute, HostExceptionAtBarKStopsThereAndReachesTheCaller)
{
    CKXBaseData base = test::MakeRecord(closes, volumes);
    // CurrentBar is the first host call of a bar: its 5th call is bar 4's.
    FailAtCall(base, CKXHostMethod::CurrentBar, 5);
    EXPECT_THROW(execute(&base), std::runtime_error);

    const std::vector<double> expected = test::ReferenceObv(closes, volumes);
    // The failing bar leaves no plot and no checkout, so both stop at bar 3, while curBar stays at
    // 4 to show where the run ended.
    EXPECT_THAT(test::Plotted(base, "OBV"),
                ElementsAreArray(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(base.checkouts.count, 4u);
    EXPECT_EQ(base.checkouts.lastBar, 3);
    EXPECT_EQ(base.curBar, 4);
    // Bar 4's construction stored its starting value; no later bar exists.
    EXPECT_EQ(test::Column(base, "/v1").size(), 5u);
    EXPECT_EQ(base.hooks->calls[static_cast<std::size_t>(CKXHostMethod::CurrentBar)], 5u);
}

TEST_F(Execute, CurBarMovedByTheHostDuringABarDoesNotSkipOrRepeatBars)
{
    CKXBaseData base = test::MakeRecord(closes, volumes);
    CKXHostHooks& hooks = EnableHooks(base);
    hooks.traceCalls = true;
    std::vector<std::int32_t> checkedOut;
    // The bar is noted before curBar is moved. If the module looped on the record's curBar, the 0
    // set after bar 2 would make it repeat bar 1, and the 6 set after bar 1 would make it skip to
    // bar 7.
    hooks.onCall = [&](CKXBaseData& record, CKXHostMethod method) {
        if (method == CKXHostMethod::BarCheckout) {
            checkedOut.push_back(record.curBar);
            record.curBar = record.curBar % 2 == 0 ? 0 : 6; // back and forward
        }
    };
    execute(&base);
    EXPECT_THAT(checkedOut, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(base.checkouts.count, 8u);
}

TEST_F(Execute, BarsAddedDuringTheCallAreNotSeen)
{
    CKXBaseData base = test::MakeRecord(closes, volumes);
    EnableHooks(base).onCall = [](CKXBaseData& record, CKXHostMethod method) {
        if (method == CKXHostMethod::BarCheckout && record.curBar == 0) {
            // Reserving room for 64 bars normally moves the vector's storage, so a pointer into
            // the bars kept from before this checkout would no longer be valid.
            BarsOf(record).reserve(64);
            BarsOf(record).push_back(CKXBar{});
        }
    };
    execute(&base);
    // The record now holds nine bars, but the run keeps to the eight it counted at the start.
    EXPECT_EQ(base.checkouts.count, closes.size());
    EXPECT_EQ(base.curBar, 7);
}

} // namespace
