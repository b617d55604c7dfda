/*
 * Tests the host's function object, CSystemFuncs, directly on small hand-built records. The object
 * answers for whatever curBar and curData hold at the moment of a call, so the tests steer it by
 * writing those members and then inspect the return value, the exception text, the plot store, the
 * checkout notes or the trace. Tracing and planned failures are switched on per record through its
 * hooks. The last test leaves behaviour aside and checks the memory layout of the record itself.
 */
#include "host/SysFuncs.h"

#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the text of the std::out_of_range that the call throws. Without a throw it returns a
// placeholder, so the matcher fails and shows why; exceptions of other types pass through to the
// test.
std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "(no std::out_of_range)";
}

TEST(SysFuncs, AnswersForCurBarOfDataSetZeroOfCurData)
{
    CKXBaseData base = test::MakeRecord({10, 11, 12}, {1, 2, 3});
    test::AddDataSource(base, {20, 21});
    CSystemFuncs funcs(&base);
    EXPECT_EQ(funcs.GetBaseData(), &base);
    base.curBar = 2;
    EXPECT_EQ(funcs.Close(), 12.0);
    EXPECT_EQ(funcs.Vol(), 3.0);
    EXPECT_EQ(funcs.CurrentBar(), 2);
    base.curData = 1;
    base.curBar = 1;
    // The same object follows curData to source 1, where bar 1 closes at 21; nothing is kept from
    // the earlier reads.
    EXPECT_EQ(funcs.Close(), 21.0);
}

TEST(SysFuncs, ReadsOutsideTheDataThrowNamingTheSourceAndTheBar)
{
    CKXBaseData base = test::MakeRecord({10, 11, 12});
    // Source 1 exists but is empty while source 5 does not exist at all, which lets the test tell
    // the two messages apart.
    base.dataSources.emplace_back(); // a data source without a data set
    CSystemFuncs funcs(&base);

    base.curBar = 3;
    EXPECT_THAT(MessageOf([&] { funcs.Close(); }),
                AllOf(HasSubstr("Close"), HasSubstr("data source 0"), HasSubstr("bar 3"),
                      HasSubstr("no such bar")));
    // The message must show the bar as a signed number, not wrapped to a huge unsigned one.
    base.curBar = -1;
    EXPECT_THAT(MessageOf([&] { funcs.Vol(); }), HasSubstr("bar -1"));
    base.curBar = 0;
    base.curData = 1;
    // CurrentBar checks the data source too, although its answer is just curBar.
    EXPECT_THAT(MessageOf([&] { funcs.CurrentBar(); }), HasSubstr("no data set"));
    base.curData = 5;
    EXPECT_THAT(MessageOf([&] { funcs.PlotNumeric("OBV", 1.0, 0.0, -1, 0); }),
                AllOf(HasSubstr("data source 5"), HasSubstr("no such data source")));
    // The refused plot must leave no trace in the store, not even an empty entry under its name.
    EXPECT_TRUE(base.plots.plots.empty());
}

TEST(SysFuncs, PlotStoreKeepsNamesInFirstPlottedOrderWithGapsAsNaN)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3, 4, 5});
    CSystemFuncs funcs(&base);
    base.curBar = 1;
    EXPECT_EQ(funcs.PlotNumeric("Z", 1.5, 0.0, -1, 0), 1.5);
    base.curBar = 3;
    funcs.PlotNumeric("A", 2.5, 0.0, -1, 0);
    funcs.PlotNumeric("Z", 3.5, 0.0, -1, 0);
    base.curBar = 1;
    // Going back to bar 1 overwrites that value only; the later value at bar 3 stays.
    funcs.PlotNumeric("Z", -1.0, 0.0, -1, 0); // replotting a bar replaces it

    ASSERT_EQ(base.plots.plots.size(), 2u);
    EXPECT_EQ(base.plots.plots[0].name, "Z");
    EXPECT_EQ(base.plots.plots[1].name, "A");
    const std::vector<double>& z = base.plots.plots[0].values;
    // Values run up to the last plotted bar, 3, so there are four; bars 0 and 2 were skipped and
    // hold NaN.
    ASSERT_EQ(z.size(), 4u);
    EXPECT_TRUE(std::isnan(z[0]));
    EXPECT_EQ(z[1], -1.0);
    EXPECT_TRUE(std::isnan(z[2]));
    EXPECT_EQ(z[3], 3.5);
    // Room for all five bars of the record is there already, though only four values are in use.
    EXPECT_GE(z.capacity(), 5u);
}

// Names plotted in one order, then another, and a plot a tool appended to
// the store itself: each name keeps one plot, in first-plotted order.
TEST(SysFuncs, PlotNamesAreFoundInAnyOrderAndOnlyOnce)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    // Sits in the store before the first call and has no values, so the host must find it by name
    // at bar 2 and fill the bars before it.
    base.plots.plots.push_back({"Tool's", {}});
    CSystemFuncs funcs(&base);
    const std::vector<std::vector<std::string>> bars = {
        {"A", "B", "C", "D"}, {"D", "B", "A", "C"}, {"C", "Tool's", "A", "B", "D"}};
    for (std::size_t bar = 0; bar < bars.size(); ++bar) {
        base.curBar = static_cast<std::int32_t>(bar);
        for (std::size_t k = 0; k < bars[bar].size(); ++k) {
            // The value encodes its call as 10 * bar + place in the row: A is first, third and
            // third, giving 0, 12 and 22.
            funcs.PlotNumeric(bars[bar][k], 10.0 * static_cast<double>(bar) + k, 0.0, -1, 0);
        }
    }
    std::vector<std::string> names;
    for (const CKXPlot& plot : base.plots.plots) {
        names.push_back(plot.name);
    }
    EXPECT_THAT(names, ElementsAre("Tool's", "A", "B", "C", "D"));
    EXPECT_THAT(base.plots.plots[1].values, ElementsAre(0.0, 12.0, 22.0));
    EXPECT_THAT(base.plots.plots[4].values, ElementsAre(3.0, 10.0, 24.0));
    // First plotted at bar 2, so two gaps come before its one value.
    EXPECT_EQ(base.plots.plots[0].values.size(), 3u);
    // The final call plots D, which stands at index 4 of the store.
    EXPECT_EQ(base.plots.lastPlot, 4u);
}

// The host notes its series limit at a checkout: only once every slot is
// taken and a name was entered without a column, and only the first time.
struct LimitCase
{
    // Labels the case in failure messages, since all cases share one test body.
    const char* what;
    std::size_t columns;
    std::vector<std::string> refused; // entered with slot -1
    const char* noted;                // the name noted; null: nothing
    // How many refused names there are besides the noted one.
    std::size_t alsoRefused;
};

TEST(SysFuncs, CheckoutNotesTheSeriesLimitOnceWhenANameWasRefused)
{
    // In the first case /z is entered before /b, yet /b is the one noted, so the order of entry
    // does not decide. In the last case a name has no column but only 3 slots are taken, so the
    // limit is not the cause and nothing is noted.
    const std::vector<LimitCase> cases = {
        {"slots full, two refused", kMaxSeriesSlots, {"/z", "/b"}, "/b", 1},
        {"slots full, none refused", kMaxSeriesSlots, {}, nullptr, 0},
        {"a host's own entry without a column", 3, {"/none"}, nullptr, 0},
    };
    for (const LimitCase& c : cases) {
        CKXBaseData base = test::MakeRecord({1, 2, 3, 4});
        base.seriesColumns.resize(c.columns);
        for (std::size_t slot = 0; slot < c.columns; ++slot) {
            // Slots count from 0, so 32,768 of them end at 32,767, the largest number an int16_t
            // holds; -1 is left to mean no column.
            base.seriesSlots.emplace("/s" + std::to_string(slot), static_cast<std::int16_t>(slot));
        }
        for (const std::string& name : c.refused) {
            base.seriesSlots.emplace(name, std::int16_t{-1});
        }
        CSystemFuncs funcs(&base);
        base.curBar = 2;
        funcs.BarCheckout();
        // A reference, so the checks after the second checkout see the record's present state and
        // not a copy from the first.
        const CKXLimitReached& reached = base.limitReached;
        if (c.noted == nullptr) {
            EXPECT_EQ(reached.limit, nullptr) << c.what;
            EXPECT_FALSE(NoteLimitsReached(base)) << c.what;
            continue;
        }
        // The two cases without a note have already moved on, so a null limit here is a failure.
        ASSERT_NE(reached.limit, nullptr) << c.what;
        EXPECT_STREQ(reached.limit, "32,768 series slots");
        EXPECT_EQ(reached.refused, c.noted);
        EXPECT_EQ(reached.bar, 2);
        EXPECT_EQ(reached.alsoRefused, c.alsoRefused);
        // This name sorts before /b and the checkout comes at a later bar; the note must still
        // give /b and bar 2.
        base.seriesSlots.emplace("/a", std::int16_t{-1});
        base.curBar = 3;
        funcs.BarCheckout();
        EXPECT_TRUE(NoteLimitsReached(base));
        EXPECT_EQ(reached.refused, c.noted) << "written once";
        EXPECT_EQ(reached.bar, 2);
    }
}

// The session's room, asked for before the full run, is made at its first
// checkout, while the series and plots made by then hold one value each.
TEST(SysFuncs, RoomAskedBeforeTheFullRunIsReservedAtItsFirstCheckout)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    ReserveAtFirstCheckout(base, 5);
    // The bars get their room at once, 3 present plus 5 asked for, while series and plots wait for
    // the checkout.
    EXPECT_GE(base.dataSources[0].dataSets[0].bars.capacity(), 8u);
    base.seriesColumns.push_back({0.5});
    CSystemFuncs funcs(&base);
    base.curBar = 0;
    funcs.PlotNumeric("OBV", 0.5, 0.0, -1, 0);
    // Taken before the checkout, to show that the growth seen below comes from the checkout.
    EXPECT_LT(base.seriesColumns[0].capacity(), 8u);
    funcs.BarCheckout();
    EXPECT_GE(base.seriesColumns[0].capacity(), 8u);
    EXPECT_GE(base.plots.plots[0].values.capacity(), 8u);
    // Back at zero, so later checkouts find no request left to serve.
    EXPECT_EQ(base.roomAtFirstCheckout, 0u);
}

TEST(SysFuncs, BarCheckoutCountsAndRecordsTheBar)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    CSystemFuncs funcs(&base);
    // Minus 1 stands for no checkout yet, since 0 is a real bar.
    EXPECT_EQ(base.checkouts.lastBar, -1);
    base.curBar = 2;
    funcs.BarCheckout();
    base.curBar = 0;
    funcs.BarCheckout();
    EXPECT_EQ(base.checkouts.count, 2u);
    // The bar of the latest checkout, not the highest one: 2 came first, then 0.
    EXPECT_EQ(base.checkouts.lastBar, 0);
}

TEST(SysFuncs, TraceRecordsEachCallWithTheRecordAsTheHostSawIt)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    test::StartTrace(base);
    CSystemFuncs funcs(&base);
    base.curBar = 2;
    // Set by hand, as no shifted call runs here; the values only need to turn up in the trace
    // text.
    base.maxBarsBack = 4;
    base.barsBackExceeded = 1;
    funcs.CurrentBar();
    funcs.PlotNumeric("OBV", 0.25, 0.0, -1, 0);
    // Past the last bar, so the read throws. The entry is kept all the same and ends in "threw"
    // where a result would stand, and the two earlier entries still say bar 2.
    base.curBar = 7;
    EXPECT_THROW(funcs.Close(), std::out_of_range);

    const std::vector<CKXTraceEntry>& trace = base.hooks->trace;
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(FormatTraceEntry(trace[0]),
              "CurrentBar bar=2 data=0 args=() maxBarsBack=4 barsBackExceeded=1 result=2");
    EXPECT_EQ(FormatTraceEntry(trace[1]), "PlotNumeric bar=2 data=0 args=(\"OBV\",0.25,0,-1,0) "
                                          "maxBarsBack=4 barsBackExceeded=1 result=0.25");
    EXPECT_EQ(FormatTraceEntry(trace[2]),
              "Close bar=7 data=0 args=() maxBarsBack=4 barsBackExceeded=1 threw");
}

// A stamp is written as the integer it is, whatever its size: the shortest
// form of its double would put some in exponent form.
TEST(SysFuncs, TraceWritesTimeStampsInFull)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    test::StartTrace(base);
    CSystemFuncs funcs(&base);
    std::vector<CKXBar>& bars = base.dataSources[0].dataSets[0].bars;
    bars[0].time = 1'709'568'000'000; // shortest as a double: 1.709568e+12
    // The lowest value of the type, which has no positive counterpart: a writer that negated it
    // before printing would overflow.
    bars[1].time = std::numeric_limits<std::int64_t>::min();
    // The record's own curBar is the loop variable, so each Time call reads the next stamp.
    for (base.curBar = 0; base.curBar < 2; ++base.curBar) {
        funcs.Time();
    }
    const std::vector<CKXTraceEntry>& trace = base.hooks->trace;
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_THAT(FormatTraceEntry(trace[0]), ::testing::EndsWith(" result=1709568000000"));
    EXPECT_THAT(FormatTraceEntry(trace[1]), ::testing::EndsWith(" result=-9223372036854775808"));
}

TEST(SysFuncs, FailAtCallThrowsOnTheKthCallOfThatMethodOnly)
{
    CKXBaseData base = test::MakeRecord({1, 2, 3});
    CSystemFuncs funcs(&base);
    // Made before the failure is armed, so it does not count towards the 2 below.
    funcs.Close();
    FailAtCall(base, CKXHostMethod::Close, 2);
    EXPECT_NO_THROW(funcs.Close());
    // Another method's call does not advance the count for Close.
    EXPECT_NO_THROW(funcs.Vol());
    EXPECT_THROW(funcs.Close(), std::runtime_error);
    EXPECT_NO_THROW(funcs.Close());
    // Three calls since the arming, the one that threw included; the failure struck the second
    // alone and the third went through.
    EXPECT_EQ(base.hooks->calls[static_cast<std::size_t>(CKXHostMethod::Close)], 3u);
}

TEST(SysFuncs, TypeInformationIsTheLibrarysSoDowncastsWorkAcrossModules)
{
    // An empty record is enough, because nothing here reads a bar.
    CKXBaseData base;
    CSystemFuncs funcs(&base);
    CSysFuncBase* asBase = &funcs;
    EXPECT_EQ(dynamic_cast<CSystemFuncs*>(asBase), &funcs);
    EXPECT_TRUE(typeid(*asBase) == typeid(CSystemFuncs));
    EXPECT_EQ(asBase->InterfaceVersion(), kHostInterfaceVersion);
    EXPECT_EQ(asBase->GetBaseData(), &base);
}

} // namespace

namespace {

// Byte distance of a member from the start of its record. It measures a live object because
// offsetof is only guaranteed for standard-layout types. The pointer must lie inside the record
// passed with it.
std::ptrdiff_t OffsetIn(const CKXBaseData& base, const void* member)
{
    return static_cast<const char*>(member) - reinterpret_cast<const char*>(&base);
}

// The plug-in touches these members directly, so their order and widths are
// the contract on every architecture; the offsets themselves differ between
// x86 and x86-64 and are not asserted.
TEST(KXBaseData, ContractMembersKeepTheirOrderAndWidths)
{
    const CKXBaseData base;
    static_assert(sizeof(base.curBar) == 4 && sizeof(base.curData) == 4, "");
    static_assert(sizeof(base.barsBackExceeded) == 4 && sizeof(base.maxBarsBack) == 4, "");
    // Slot numbers are stored in two bytes, which is what bounds how many series a record can
    // number.
    static_assert(sizeof(decltype(CKXBaseData::seriesSlots)::mapped_type) == 2, "");
    static_assert(sizeof(KXLong) == 4, "");
    EXPECT_EQ(OffsetIn(base, &base.curBar), 0);
    EXPECT_EQ(OffsetIn(base, &base.curData), 4); // directly after curBar
    // Listed in the order they must have in memory. Only the order is compared, so padding or
    // further members in between do not fail the test.
    const std::ptrdiff_t order[] = {OffsetIn(base, &base.curData),
                                    OffsetIn(base, &base.dataSources),
                                    OffsetIn(base, &base.barsBackExceeded),
                                    OffsetIn(base, &base.maxBarsBack),
                                    OffsetIn(base, &base.seriesSlots),
                                    OffsetIn(base, &base.seriesColumns),
                                    OffsetIn(base, &base.plots)};
    // Starts at 1 because each entry is compared with the one before it.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(order[i - 1], order[i]) << "member " << i;
    }
}

} // namespace
