/*
 * Checks the free functions that read a bar field or plot a value a given number of bars ago on a
 * chosen data source. A test places curBar on a record, calls such a function through a host
 * object, and compares the returned value, the trace of what the host was asked, and the record
 * afterwards. The rule behind most checks is that curBar comes back after the call, even when the
 * host throws, while curData stays on the source asked for. Two parameterised suites run one body
 * over a table, of lookback positions and of bar fields.
 */
#include "runtime/ShiftedCalls.h"

#include "host/SysFuncs.h"
#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace formula;
using ::testing::ElementsAre;

// Ten bars whose close is 100 + bar number, on three data sources whose
// closes differ by source (source s: 100 * (s + 1) + bar).
class ShiftedCalls : public ::testing::Test
{
protected:
    ShiftedCalls()
        : base(test::MakeRecord({100, 101, 102, 103, 104, 105, 106, 107, 108, 109},
                                {10, 11, 12, 13, 14, 15, 16, 17, 18, 19})),
          funcs(&base)
    {
        test::AddDataSource(base, {200, 201, 202, 203, 204, 205, 206, 207, 208, 209});
        test::AddDataSource(base, {300, 301, 302, 303, 304, 305, 306, 307, 308, 309});
        base.curBar = 5;
        // The trace hangs off base.hooks, which the checks dereference, so it is started here
        // before a test makes its first call.
        test::StartTrace(base);
    }

    // The reference points into the trace vector, so a further traced call may leave it dangling;
    // take it after the last call of a test.
    const CKXTraceEntry& OnlyCall() const
    {
        EXPECT_EQ(base.hooks->trace.size(), 1u);
        return base.hooks->trace.front();
    }

    // Declared before funcs, so it is constructed first and outlives the host object that is given
    // its address.
    CKXBaseData base;
    CSystemFuncs funcs;
};

TEST_F(ShiftedCalls, CurrentBarOfFirstSourceIsAPlainRead)
{
    EXPECT_EQ(Close(&funcs, 0, 0), 105.0);
    // An entry reads method@bar/source, as the host saw them during the call.
    EXPECT_THAT(test::CallsAt(base), ElementsAre("Close@5/0"));
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.curData, 0u);
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_EQ(base.barsBackExceeded, 0);
}

TEST_F(ShiftedCalls, MovesToTheSourceAndBarForTheCallAndLeavesTheSourceSet)
{
    // One bar before bar 5 is bar 4, and source 2 holds 100 * 3 + 4 = 304 there.
    EXPECT_EQ(Close(&funcs, 2, 1), 304.0);
    EXPECT_THAT(test::CallsAt(base), ElementsAre("Close@4/2"));
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.curData, 2u);
}

// One read and the lookback bookkeeping around it. The reach is how far the position falls before
// bar 0: 7 bars ago from bar 5 is position -2, a reach of 2.
struct LookbackCase
{
    const char* what;
    std::int32_t curBar;
    std::int32_t barsAgo;
    // The Before pair is put into maxBarsBack and barsBackExceeded ahead of the call; the After
    // pair is what they must hold once it has returned.
    std::int32_t maxBefore;
    std::int32_t flagBefore;
    std::int32_t maxAfter;
    std::int32_t flagAfter;
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const LookbackCase& c)
{
    return out << c.what;
}

class ShiftedLookback : public ShiftedCalls, public ::testing::WithParamInterface<LookbackCase>
{
};

TEST_P(ShiftedLookback, ServesFromBarZeroAndRecordsTheReachAfterTheHostReturns)
{
    const LookbackCase& c = GetParam();
    base.curBar = c.curBar;
    base.maxBarsBack = c.maxBefore;
    base.barsBackExceeded = c.flagBefore;

    // The largest bars-ago in the table gives 5 - 2147483647 = -2147483642, which still fits, as
    // does the reach 2147483642.
    const std::int32_t position = c.curBar - c.barsAgo;
    EXPECT_EQ(Vol(&funcs, 0, c.barsAgo), position < 0 ? 10.0 : 10.0 + position) << c.what;

    const CKXTraceEntry& call = OnlyCall();
    EXPECT_EQ(call.curBar, position < 0 ? 0 : position) << c.what;
    // The bookkeeping is written once the host method has returned.
    EXPECT_EQ(call.maxBarsBack, c.maxBefore) << c.what;
    EXPECT_EQ(call.barsBackExceeded, c.flagBefore) << c.what;
    // Only a reach strictly above the maximum changes anything: 2 against 1 stores 2 and raises
    // the flag, while 2 against 2 leaves both as they were.
    EXPECT_EQ(base.maxBarsBack, c.maxAfter) << c.what;
    // A flag that was already 1 stays 1 when the reach is within the maximum; the call does not
    // clear it.
    EXPECT_EQ(base.barsBackExceeded, c.flagAfter) << c.what;
    EXPECT_EQ(base.curBar, c.curBar) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reach, ShiftedLookback, ::testing::Values(
    //           what                              curBar ago  max0 flag0 max1 flag1
    LookbackCase{"position exactly 0 is no reach",  5,     5,   0,   0,    0,   0},
    LookbackCase{"reach 2 raises",                  5,     7,   0,   0,    2,   1},
    LookbackCase{"reach equal to the maximum",      5,     7,   2,   0,    2,   0},
    LookbackCase{"reach below the maximum",         5,     7,   3,   0,    3,   0},
    LookbackCase{"reach above the maximum",         5,     7,   1,   0,    2,   1},
    LookbackCase{"flag left set when not raised",   5,     7,   3,   1,    3,   1},
    LookbackCase{"bar 0, one bar ago",              0,     1,   0,   0,    1,   1},
    LookbackCase{"huge bars-ago does not overflow", 5,     2147483647, 0, 0, 2147483642, 1}));
// clang-format on

// Every field of the bar is read through the same mechanism, and each read
// keeps its contract: the position moved for the call, the method named in
// the trace, a read before bar 0 served from bar 0 and recorded, a refusal
// passing through with curBar put back.
struct FieldRead
{
    // Serves as the method name in the trace, as part of the error text and as the test's suffix,
    // so it must be spelled as the host spells it.
    const char* name;
    CKXHostMethod method;
    // A plain function pointer; the lambda for Time converts to it because it captures nothing.
    double (*read)(CSysFuncBase*, std::uint32_t, std::int32_t);
    double (*field)(const CKXBar&);
};

std::ostream& operator<<(std::ostream& out, const FieldRead& c)
{
    return out << c.name;
}

class ShiftedFieldReads : public ShiftedCalls, public ::testing::WithParamInterface<FieldRead>
{
protected:
    // The base fixture's constructor has already run, so source 2 exists and its bars can be
    // overwritten.
    ShiftedFieldReads()
    {
        // Distinct values in every field of every bar of source 2.
        std::vector<CKXBar>& bars = base.dataSources[2].dataSets[0].bars;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const double at = static_cast<double>(i);
            // Prices differ in their fraction (.25, .5, .75, .0) and volumes stay in the forties,
            // so a read of the wrong field or bar cannot match by chance.
            bars[i] = CKXBar{1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000,
                             300.25 + at,
                             301.5 + at,
                             299.75 + at,
                             300.0 + at,
                             40.0 + at};
        }
    }
};

TEST_P(ShiftedFieldReads, ReadTheFieldAtTheShiftedBarUnderTheMethodsName)
{
    const FieldRead& c = GetParam();
    const std::vector<CKXBar>& bars = base.dataSources[2].dataSets[0].bars;

    EXPECT_EQ(c.read(&funcs, 2, 1), c.field(bars[4]));
    EXPECT_EQ(c.read(&funcs, 2, 8), c.field(bars[0])); // three bars before bar 0
    EXPECT_THAT(test::CallsAt(base),
                ElementsAre(std::string(c.name) + "@4/2", std::string(c.name) + "@0/2"));
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.curData, 2u);
    // Position 5 - 8 = -3 gives a reach of 3; the earlier read at bar 4 added nothing.
    EXPECT_EQ(base.maxBarsBack, 3);
    EXPECT_EQ(base.barsBackExceeded, 1);

    // Calls are counted from this arming, so 1 means the next one although two reads have already
    // been made.
    FailAtCall(base, c.method, 1);
    EXPECT_THROW(c.read(&funcs, 0, 2), std::runtime_error);
    EXPECT_EQ(base.curBar, 5);
    // Caught by hand rather than with EXPECT_THROW, because the message has to name the method as
    // well.
    try {
        c.read(&funcs, 0, -5); // bar 10: past the last
        ADD_FAILURE() << c.name << " read past the last bar";
    } catch (const std::out_of_range& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(std::string("SysFuncs ") + c.name + ":"));
    }
    EXPECT_EQ(base.curBar, 5);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EveryField, ShiftedFieldReads, ::testing::Values(
    FieldRead{"Open", CKXHostMethod::Open, Open, [](const CKXBar& b) { return b.open; }},
    FieldRead{"High", CKXHostMethod::High, High, [](const CKXBar& b) { return b.high; }},
    FieldRead{"Low", CKXHostMethod::Low, Low, [](const CKXBar& b) { return b.low; }},
    FieldRead{"Close", CKXHostMethod::Close, Close, [](const CKXBar& b) { return b.close; }},
    FieldRead{"Vol", CKXHostMethod::Vol, Vol, [](const CKXBar& b) { return b.volume; }},
    FieldRead{"Time", CKXHostMethod::Time,
              [](CSysFuncBase* f, std::uint32_t d, std::int32_t a) {
                  const std::int64_t time = Time(f, d, a);
                  // The table compares doubles, which would hide a Time that returned one; this
                  // pins the integer type.
                  static_assert(std::is_same_v<decltype(Time(f, d, a)), std::int64_t>);
                  return static_cast<double>(time); // exact: stamps are below 2^53
              },
              [](const CKXBar& b) { return static_cast<double>(b.time); }}),
    [](const ::testing::TestParamInfo<FieldRead>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ShiftedCalls, CurrentBarReturnsTheHostsNumber)
{
    base.curBar = 7;
    const KXLong bar = CurrentBar(&funcs, 0, 0);
    static_assert(std::is_same_v<decltype(CurrentBar(&funcs, 0, 0)), KXLong>);
    EXPECT_EQ(bar, 7);
    // The host is asked at bar 7 - 3 = 4 and its answer is returned as it is, not corrected back
    // to 7.
    EXPECT_EQ(CurrentBar(&funcs, 0, 3), 4);
}

TEST_F(ShiftedCalls, PlotNumericPassesItsArgumentsInOrderAndReturnsTheHostsResult)
{
    // The two doubles differ, and so do the two integers, so swapping either pair would show in
    // the trace entry.
    EXPECT_EQ(PlotNumeric(&funcs, 0, 0, "OBV", 123.5, 0.0, -1, 0), 123.5);
    const CKXTraceEntry& call = OnlyCall();
    EXPECT_EQ(call.method, CKXHostMethod::PlotNumeric);
    EXPECT_EQ(call.curBar, 5);
    EXPECT_EQ(call.curData, 0u);
    EXPECT_EQ(call.plotName, "OBV");
    EXPECT_EQ(call.value, 123.5);
    EXPECT_EQ(call.value2, 0.0);
    EXPECT_EQ(call.arg1, -1);
    EXPECT_EQ(call.arg2, 0);
    EXPECT_EQ(test::Plotted(base, "OBV").at(5), 123.5);
}

TEST_F(ShiftedCalls, NegativeBarsAgoIsPassedOnAndTheHostGuardsItsReads)
{
    // Minus 2 bars ago is two bars ahead: 5 + 2 = 7, whose close is 107.
    EXPECT_EQ(Close(&funcs, 0, -2), 107.0);
    EXPECT_THROW(Close(&funcs, 0, -5), std::out_of_range); // bar 10 does not exist
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.maxBarsBack, 0);
}

TEST_F(ShiftedCalls, HostExceptionPassesThroughWithCurBarPutBackAndNoReachRecorded)
{
    FailAtCall(base, CKXHostMethod::Close, 1);
    // Nine bars ago from bar 5 would be a reach of 4, but the throw comes before the bookkeeping,
    // so the checks below expect zeros.
    EXPECT_THROW(Close(&funcs, 1, 9), std::runtime_error);
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.curData, 1u);
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_EQ(base.barsBackExceeded, 0);

    base.curData = 0;
    // A bar other than the fixture's 5, so the last check shows that the value from just before
    // the call is put back.
    base.curBar = 4;
    EXPECT_THROW(Vol(&funcs, 7, 0), std::out_of_range); // no data source 7
    EXPECT_EQ(base.curBar, 4);
}

// Formula code may be handed another implementation of the base; a shifted
// call does not dereference it as a CSystemFuncs.
class ForeignFuncs : public CSysFuncBase
{
public:
    // Hands out a real record, so the neutral values come from the object's type and not from a
    // null base.
    explicit ForeignFuncs(CKXBaseData* base) : base_(base) {}
    CKXBaseData* GetBaseData() const override { return base_; }

private:
    CKXBaseData* base_;
};

// A host object derived from CSystemFuncs is served as one.
class DerivedFuncs : public CSystemFuncs
{
public:
    using CSystemFuncs::CSystemFuncs;
};

TEST_F(ShiftedCalls, ForeignFunctionObjectGetsNeutralValuesAndNothingChanges)
{
    ForeignFuncs foreign(&base);
    base.curData = 1;
    // On a host object this call would move curData to 0 and record a reach of 4; the checks below
    // show neither happened.
    EXPECT_EQ(Close(&foreign, 0, 9), 0.0);
    EXPECT_EQ(Vol(&foreign, 2, 0), 0.0);
    EXPECT_EQ(CurrentBar(&foreign, 0, 0), 0);
    // The host returns the plotted value, so 0.0 rather than 1.0 shows that it was not asked.
    EXPECT_EQ(PlotNumeric(&foreign, 0, 0, "OBV", 1.0, 0.0, -1, 0), 0.0);
    EXPECT_EQ(Close(nullptr, 0, 0), 0.0);
    EXPECT_TRUE(base.hooks->trace.empty());
    EXPECT_EQ(base.curBar, 5);
    EXPECT_EQ(base.curData, 1u);
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_TRUE(base.plots.plots.empty());

    DerivedFuncs derived(&base);
    EXPECT_EQ(Close(&derived, 0, 1), 104.0);
}

} // namespace
