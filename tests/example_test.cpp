// The example indicator, loaded as a host loads it, against a plain loop
// with the same order of summation.
#include "host/PluginModule.h"
#include "tests/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ObvSignalExample, PlotsTheObvModulesTotalAndItsTenBarMeanBitForBit)
{
    CPluginModule module(OBV_SIGNAL_MODULE_PATH);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    ASSERT_NE(execute, nullptr) << module.Error();
    const std::vector<double> closes = {10, 10.5,      10.5, 10.4, 11,  11,  12.25,
                                        9,  9.0000001, 9.5,  9.7,  9.1, 9.1, 12,
                                        13, 12.5,      12.5, 12.6, 11,  14};
    std::vector<double> volumes;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        volumes.push_back(1000.0 / 3.0 + 17.0 * static_cast<double>(i));
    }
    CKXBaseData base = test::MakeRecord(closes, volumes);
    execute(&base);

    const std::vector<double> obv = test::ReferenceObv(closes, volumes);
    std::vector<double> signal(obv.size());
    for (std::size_t i = 0; i < obv.size(); ++i) {
        double sum = 0.0;
        for (std::size_t back = 0; back < 10; ++back) {
            sum += obv[i >= back ? i - back : 0]; // before bar 0: bar 0's total
        }
        signal[i] = sum / 10;
    }
    const std::vector<double> plottedObv = test::Plotted(base, "OBV");
    const std::vector<double> plottedSignal = test::Plotted(base, "Signal");
    ASSERT_EQ(plottedObv.size(), obv.size());
    ASSERT_EQ(plottedSignal.size(), signal.size());
    for (std::size_t i = 0; i < obv.size(); ++i) {
        EXPECT_TRUE(SameBits(plottedObv[i], obv[i])) << "OBV at bar " << i;
        EXPECT_TRUE(SameBits(plottedSignal[i], signal[i])) << "Signal at bar " << i;
    }
    EXPECT_EQ(test::Column(base, "/v1"), obv); // stored as the OBV module stores it
    EXPECT_EQ(base.maxBarsBack, 9);
    EXPECT_EQ(base.barsBackExceeded, 1);
}

} // namespace
