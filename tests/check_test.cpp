// chart-host check against the OBV module and against plug-ins built to
// break one rule each.
#include "host/PluginModule.h"
#include "tools/BarsCsv.h"
#include "tools/Check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace charthost;

std::vector<CheckResult> CheckModule(const std::string& path)
{
    CPluginModule module(path);
    EXPECT_TRUE(module.Loaded()) << module.Error();
    return CheckPlugin(module, ReadBarsFile(SAMPLE_BARS).bars);
}

std::string Failed(const std::vector<CheckResult>& results)
{
    std::string names;
    for (const CheckResult& result : results) {
        if (!result.passed) {
            names += "[" + result.name + "] ";
        }
    }
    return names;
}

TEST(Check, TheObvModulePassesEveryCheck)
{
    const std::vector<CheckResult> results = CheckModule(OBV_MODULE_PATH);
    EXPECT_EQ(Failed(results), "");
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[1].name, "other exports");
    EXPECT_EQ(results[1].detail, "none");
}

struct FaultCase
{
    const char* plugin;
    const char* check;        // the check meant to catch it
    const char* breachPrefix; // how its report begins
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.plugin;
}

class CheckCatches : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(CheckCatches, TheFaultItIsMeantFor)
{
    const FaultCase& c = GetParam();
    const std::vector<CheckResult> results =
        CheckModule(std::string(FAULTY_PLUGIN_DIR) + c.plugin + FAULTY_PLUGIN_SUFFIX);
    bool found = false;
    for (const CheckResult& result : results) {
        if (result.name == c.check) {
            found = true;
            EXPECT_FALSE(result.passed) << c.plugin;
            EXPECT_THAT(result.detail, ::testing::StartsWith(c.breachPrefix)) << c.plugin;
        }
    }
    EXPECT_TRUE(found) << c.check;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckCatches,
    ::testing::Values(
        FaultCase{"faulty_reads_next_bar", "no look-ahead", "full run: bar 0: Close read bar 1"},
        FaultCase{"faulty_skips_checkout", "each bar checked out once, in order; curBar N-1 after",
                  "full run: Execute from bar 0: bar 4 checked out where bar 3 was due"},
        FaultCase{"faulty_static_total", "a second run on a fresh record plots the same",
                  "bar 0, plot \"OBV\""},
        FaultCase{"faulty_moves_curbar_forward",
                  "each bar checked out once, in order; curBar N-1 after",
                  "full run: Execute from bar 0: curBar is 300 after the call, expected 299"}));

} // namespace
