/*
 * Pins the answers of the runtime's tolerant comparisons at and around their edges. A table drives
 * the two-operand functions: each row holds two values and the four answers expected for them, so
 * a change to one function shows beside the others. The single-operand tests and the whole-number
 * form of Equal have plain tests of their own, written around the same tolerance of 1e-7.
 */
#include "runtime/Compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace {

using namespace formula;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows fill this by position, so the flags must stay in the order of the table's columns: swapping
// two of them still compiles and changes what is expected.
struct CompareCase
{
    const char* what;
    double a;
    double b;
    bool equal;
    bool less;
    bool lessEqual;
    bool greater;
};

// The label has to tell the cases apart: at a stream's default six digits, 1.0000001 prints as 1.
std::ostream& operator<<(std::ostream& out, const CompareCase& c)
{
    return out << c.what << " (" << c.a << ", " << c.b << ")";
}

class CompareTable : public ::testing::TestWithParam<CompareCase>
{
};

// For 1.0 and 1.00000005 the difference is -5e-8, inside 1e-7, so Equal and LessEqual hold and the
// other two do not. Infinity less itself is NaN, so those rows expect what the NaN rows expect. In
// the last row 0.001 survives rounding at 1e12 and still decides: the tolerance does not grow with
// the values.
TEST_P(CompareTable, DecidesEveryOutcomeFromTheOneDifference)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(Equal(c.a, c.b), c.equal);
    EXPECT_EQ(Less(c.a, c.b), c.less);
    EXPECT_EQ(LessEqual(c.a, c.b), c.lessEqual);
    EXPECT_EQ(Greater(c.a, c.b), c.greater);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Outcomes, CompareTable, ::testing::Values(
    //           what                          a            b            Equal  Less   LessEq Greater
    CompareCase{"d well below -eps",           1.0,         2.0,         false, true,  true,  false},
    CompareCase{"d just below -eps",           1.0,         1.0000002,   false, true,  true,  false},
    CompareCase{"d rounds below -eps",         1.0,         1.0000001,   false, true,  true,  false},
    CompareCase{"d exactly -eps",              0.0,         1e-7,        false, false, false, true},
    CompareCase{"d inside, negative",          1.0,         1.00000005,  true,  false, true,  false},
    CompareCase{"-0 against +0",               -0.0,        0.0,         true,  false, true,  false},
    CompareCase{"equal values",                42.5,        42.5,        true,  false, true,  false},
    CompareCase{"d exactly +eps",              1e-7,        0.0,         false, false, false, true},
    CompareCase{"d above +eps",                2.0,         1.0,         false, false, false, true},
    CompareCase{"NaN first",                   kNaN,        1.0,         false, false, false, true},
    CompareCase{"NaN second",                  1.0,         kNaN,        false, false, false, true},
    CompareCase{"+inf against +inf",           kInf,        kInf,        false, false, false, true},
    CompareCase{"-inf against -inf",           -kInf,       -kInf,       false, false, false, true},
    CompareCase{"+inf against finite",         kInf,        1.0,         false, false, false, true},
    CompareCase{"finite against +inf",         1.0,         kInf,        false, true,  true,  false},
    CompareCase{"-inf against +inf",           -kInf,       kInf,        false, true,  true,  false},
    CompareCase{"tolerance is absolute",       1e12,        1e12 + 0.001, false, true, true,  false}));
// clang-format on

TEST(Compare, SingleOperandTestsAreStrictAtTheTolerance)
{
    EXPECT_TRUE(IsZero(0.0));
    EXPECT_TRUE(IsZero(-0.0));
    EXPECT_TRUE(IsZero(0.99e-7));
    EXPECT_FALSE(IsZero(1e-7));
    EXPECT_FALSE(IsZero(-1e-7));
    EXPECT_FALSE(IsZero(kNaN));
    // Negative begins beyond the tolerance, so -1e-7 itself is neither zero nor negative.
    EXPECT_TRUE(IsNegative(-1.01e-7));
    EXPECT_FALSE(IsNegative(-1e-7));
    EXPECT_FALSE(IsNegative(kNaN));
    EXPECT_TRUE(IsNegative(-kInf));
    // Compared exactly, because the literals in these tests are chosen around this value.
    EXPECT_EQ(CompareEpsilon, 1e-7);
}

TEST(Compare, WholeNumberFormHoldsForZeroOnly)
{
    // The form CurrentBar's result selects; it must not be ambiguous.
    EXPECT_TRUE(Equal(KXLong{0}, 0.0));
    EXPECT_FALSE(Equal(KXLong{1}, 0.0));
    EXPECT_FALSE(Equal(KXLong{-1}, 0.0));
    EXPECT_FALSE(Equal(std::numeric_limits<KXLong>::max(), 0.0));
    EXPECT_FALSE(Equal(std::numeric_limits<KXLong>::min(), 0.0));
    EXPECT_TRUE(Equal(KXLong{7}, 7.00000005));
    EXPECT_FALSE(Equal(KXLong{0}, kNaN));
}

} // namespace
