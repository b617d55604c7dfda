/*
 * Checks how a CSeriesVar keeps one value per bar in a record's seriesColumns, found by name
 * through seriesSlots. Constructing one looks up or enters its name, fills the column up to curBar
 * and stores a starting value there; assignment and Commit write at curBar, and indexing reads
 * that many bars back. The tests set curBar by hand in place of a bar loop, then compare the
 * columns, the slots and the bars-back counters in the record.
 */
#include "runtime/SeriesVar.h"

#include "host/SysFuncs.h"
#include "tests/Records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace formula;
using ::testing::ElementsAre;
using Column = std::vector<double>;

class SeriesVar : public ::testing::Test
{
protected:
    SeriesVar() : base(test::MakeRecord(std::vector<double>(10, 1.0))) {}

    // Puts a prior column under `name`, as earlier bars would have left it.
    void Seed(const std::string& name, Column values)
    {
        // The slot is the index the column is about to take, so it must be read before push_back:
        // the first seeded name gets 0.
        base.seriesSlots[name] = static_cast<std::int16_t>(base.seriesColumns.size());
        base.seriesColumns.push_back(std::move(values));
    }

    CKXBaseData base;
};

TEST_F(SeriesVar, FirstConstructionEntersTheNameWithAColumnUpToTheCurrentBar)
{
    CSeriesVar var(0.0, "/v1", &base, true);
    EXPECT_EQ(var.Slot(), 0);
    EXPECT_EQ(var.Value(), 0.0);
    EXPECT_EQ(base.seriesSlots.at("/v1"), 0);
    EXPECT_THAT(base.seriesColumns.at(0), ElementsAre(0.0));
    EXPECT_EQ(var[0], 0.0);
    // Room for the whole chart, so the bar loop never reallocates.
    EXPECT_GE(base.seriesColumns.at(0).capacity(), 10u);

    base.curBar = 3;
    CSeriesVar later(7.5, "/later", &base, true);
    EXPECT_EQ(later.Slot(), 1);
    // The name first appears at bar 3, so bars 0 to 2 are backfilled with the starting value;
    // reading 3 bars back lands on position 0 and counts as no shortfall.
    EXPECT_THAT(base.seriesColumns.at(1), ElementsAre(7.5, 7.5, 7.5, 7.5));
    for (int ago = 0; ago <= 3; ++ago) {
        EXPECT_EQ(later[ago], 7.5);
    }
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_EQ(base.barsBackExceeded, 0);
}

TEST_F(SeriesVar, SlotsFollowCreationOrderNotNameOrder)
{
    CSeriesVar z(0.0, "z", &base, true);
    CSeriesVar a(0.0, "a", &base, true);
    // A slot is the number of columns at creation, so "z" keeps 0 although "a" sorts before it.
    EXPECT_EQ(z.Slot(), 0);
    EXPECT_EQ(a.Slot(), 1);
    EXPECT_EQ(base.seriesColumns.size(), 2u);
}

struct CarryCase
{
    const char* what;
    Column before;
    std::int32_t curBar;
    bool carryLast;
    double expectValue;
    Column after;
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const CarryCase& c)
{
    return out << c.what;
}

// SeriesVar already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SeriesCarry : public SeriesVar, public ::testing::WithParamInterface<CarryCase>
{
};

// Carrying takes the column's last entry, not the one before curBar. With {1, 2, 3, 4} and curBar
// 1, the value is 4 and only position 1 changes, leaving the later bars in place. With {1, 2} and
// curBar 4, positions 2 to 4 are all filled with 2.
TEST_P(SeriesCarry, ConstructionFillsAndStoresTheStartingValue)
{
    const CarryCase& c = GetParam();
    Seed("/v1", c.before);
    base.curBar = c.curBar;
    CSeriesVar var(0.0, "/v1", &base, c.carryLast);
    EXPECT_EQ(var.Value(), c.expectValue) << c.what;
    EXPECT_EQ(base.seriesColumns.at(0), c.after) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SeriesCarry, ::testing::Values(
    CarryCase{"bar by bar, carried",       {10.0},               1, true,  10.0, {10.0, 10.0}},
    CarryCase{"bar by bar, not carried",   {10.0},               1, false, 0.0,  {10.0, 0.0}},
    CarryCase{"skipped bars, carried",     {1.0, 2.0},           4, true,  2.0,  {1.0, 2.0, 2.0, 2.0, 2.0}},
    CarryCase{"skipped bars, not carried", {1.0, 2.0},           4, false, 0.0,  {1.0, 2.0, 0.0, 0.0, 0.0}},
    CarryCase{"recompute from earlier",    {1.0, 2.0, 3.0, 4.0}, 1, true,  4.0,  {1.0, 4.0, 3.0, 4.0}},
    CarryCase{"empty column, carried",     {},                   2, true,  0.0,  {0.0, 0.0, 0.0}}));
// clang-format on

TEST_F(SeriesVar, AssignmentStoresAtTheCurrentBarAndReturnsTheValue)
{
    Seed("/v1", {10.0});
    base.curBar = 1;
    CSeriesVar var(0.0, "/v1", &base, true);
    EXPECT_EQ(var[1], 10.0);
    EXPECT_EQ(var = 12.5, 12.5);
    EXPECT_THAT(base.seriesColumns.at(0), ElementsAre(10.0, 12.5));
    EXPECT_EQ(var[0], 12.5);
}

TEST_F(SeriesVar, ReadBeforeBarZeroIsServedFromBarZeroAndRecorded)
{
    Seed("/v1", {3.0, 4.0});
    base.curBar = 1;
    CSeriesVar var(0.0, "/v1", &base, false);
    EXPECT_EQ(var[1], 3.0); // position 0: an ordinary read
    EXPECT_EQ(base.maxBarsBack, 0);
    EXPECT_EQ(base.barsBackExceeded, 0);

    // Bar 1 less 3 is position -2, a shortfall of 2: position 0 is read instead, and maxBarsBack
    // takes the 2.
    EXPECT_EQ(var[3], 3.0);
    EXPECT_EQ(base.maxBarsBack, 2);
    EXPECT_EQ(base.barsBackExceeded, 1);

    base.barsBackExceeded = 0; // as a host may clear it between reads
    // The flag is raised only when the shortfall exceeds maxBarsBack. Here 2 equals it and the
    // next read falls short by just 1, so the cleared flag stays 0.
    EXPECT_EQ(var[3], 3.0);
    EXPECT_EQ(var[2], 3.0);
    EXPECT_EQ(base.maxBarsBack, 2);
    EXPECT_EQ(base.barsBackExceeded, 0);

    // A negative offset asks for a later bar, which gives InvalidValue and leaves the counter
    // alone.
    EXPECT_EQ(var[-1], InvalidValue);
    EXPECT_EQ(base.maxBarsBack, 2);
}

TEST_F(SeriesVar, WithoutAColumnReadsAreInvalidAndNothingIsStored)
{
    base.seriesSlots["/none"] = -1;
    base.seriesSlots["/below"] = -7; // only a host could store it
    base.curBar = 2;
    const auto slotsBefore = base.seriesSlots;

    CSeriesVar nullRecord(4.0, "/v1", nullptr, true);
    CSeriesVar emptyName(4.0, "", &base, true);
    CSeriesVar none(4.0, "/none", &base, true);
    CSeriesVar below(4.0, "/below", &base, true);
    for (CSeriesVar* var : {&nullRecord, &emptyName, &none, &below}) {
        EXPECT_EQ(var->Value(), 4.0);
        // At bar 2 an offset of 5 would fall short by 3, yet maxBarsBack stays 0: without a column
        // nothing is recorded. Value() still works because the variable holds its own copy.
        for (int ago : {0, 1, 5, -1}) {
            EXPECT_EQ((*var)[ago], InvalidValue);
        }
        EXPECT_EQ(*var = 5.0, 5.0);
        EXPECT_EQ(var->Value(), 5.0);
    }
    EXPECT_EQ(base.seriesSlots, slotsBefore);
    EXPECT_TRUE(base.seriesColumns.empty());
    EXPECT_EQ(base.maxBarsBack, 0);
}

TEST_F(SeriesVar, NegativeCurBarTouchesNothing)
{
    Seed("/v1", {1.0});
    base.curBar = -3;
    CSeriesVar existing(0.0, "/v1", &base, true);
    CSeriesVar fresh(0.0, "/new", &base, true);
    EXPECT_EQ(existing[0], InvalidValue);
    existing = 9.0;
    EXPECT_THAT(base.seriesColumns.at(0), ElementsAre(1.0));
    // With no valid bar the name is not entered at all, unlike a name that finds the slots full,
    // which is entered as -1.
    EXPECT_EQ(base.seriesSlots.count("/new"), 0u);
    EXPECT_EQ(base.seriesColumns.size(), 1u);
}

TEST_F(SeriesVar, SameNameSharesOneColumnAndTheLaterCommitDecides)
{
    Seed("/v1", {1.0});
    base.curBar = 1;
    CSeriesVar first(0.0, "/v1", &base, true);
    first = 6.0;
    CSeriesVar second(0.0, "/v1", &base, true);
    EXPECT_EQ(second.Value(), 6.0);
    EXPECT_EQ(second.Slot(), first.Slot());
    second = 8.0;
    // Indexing reads the shared column, so first sees the 8 that second stored, while its own
    // value is still 6; Commit writes that 6 back over it.
    EXPECT_EQ(first[0], 8.0);
    first.Commit();
    EXPECT_THAT(base.seriesColumns.at(0), ElementsAre(1.0, 6.0));
}

// A name past the last 16-bit slot is entered without a column, which is how
// the host learns of it, and reads no value; asked for again, it is found.
TEST_F(SeriesVar, ANameBeyondTheSixteenBitSlotsIsEnteredWithoutAColumn)
{
    base.seriesColumns.resize(MaxSeriesPerRecord);
    // A marker in the last column: a write that landed there in place of being dropped would
    // change the 42.
    base.seriesColumns.back() = {42.0};
    CSeriesVar var(0.0, "/one too many", &base, true);
    EXPECT_EQ(var.Slot(), -1);
    EXPECT_EQ(base.seriesSlots.at("/one too many"), -1);
    EXPECT_EQ(base.seriesColumns.size(), MaxSeriesPerRecord);
    var = 1.0;
    EXPECT_EQ(var[0], InvalidValue);
    EXPECT_THAT(base.seriesColumns.back(), ElementsAre(42.0));
    CSeriesVar again(5.0, "/one too many", &base, true);
    EXPECT_EQ(again.Slot(), -1);
    EXPECT_EQ(again.Value(), 5.0);
    EXPECT_EQ(base.seriesSlots.size(), 1u);

    // Removing one column leaves 32767 of them, so the next name takes index 32767, the largest a
    // signed 16-bit slot can hold.
    base.seriesColumns.pop_back();
    CSeriesVar last(0.0, "/last", &base, true);
    EXPECT_EQ(last.Slot(), 32767);
}

TEST_F(SeriesVar, RecordWithoutDataSourceReservesOnlyWhatItStores)
{
    CKXBaseData bare;
    bare.curBar = 2;
    CSeriesVar var(1.0, "/v1", &bare, true);
    // There are no bars to size the column by, so it simply reaches curBar: positions 0 to 2.
    EXPECT_THAT(bare.seriesColumns.at(0), ElementsAre(1.0, 1.0, 1.0));
}

} // namespace
