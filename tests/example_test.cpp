// The example indicator, loaded as a host loads it, against a plain loop
// with the same order of summation.
#include "host/DataSources.h"
#include "host/PluginModule.h"
#include "tests/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// Thirty daily bars against an index that starts on day 4, misses days 9,
// 10 and 20, and closes at 0 on day 15 (a bad print): the example over the
// host's alignment, against a plain loop over the aligned bars.
TEST(RelativeStrengthExample, PlotsTheCloseOverTheIndexsAlignedCloseBitForBit)
{
    CPluginModule module(RELATIVE_STRENGTH_MODULE_PATH);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    ASSERT_NE(execute, nullptr) << module.Error();
    constexpr std::int64_t day = 86'400'000;
    std::vector<CKXBar> stock;
    std::vector<CKXBar> index;
    for (std::int64_t d = 0; d < 30; ++d) {
        CKXBar bar;
        bar.time = d * day;
        bar.close = bar.open = bar.high = bar.low = 10.0 + static_cast<double>(d % 7) / 3.0;
        bar.volume = 1000.0;
        stock.push_back(bar);
        if (d >= 4 && d != 9 && d != 10 && d != 20) {
            bar.close = bar.open = bar.high = bar.low =
                d == 15 ? 0.0 : 400.0 + static_cast<double>(d * d % 11) / 7.0;
            index.push_back(bar);
        }
    }
    const std::vector<CKXBar> aligned = AlignBars(stock, index);
    CKXBaseData base;
    base.dataSources.push_back(CKXDataSource{{CKXDataSet{stock}}});
    AddAlignedSource(base, index);
    execute(&base);

    const std::vector<double> plotted = test::Plotted(base, "RS");
    ASSERT_EQ(plotted.size(), stock.size());
    std::size_t none = 0;
    for (std::size_t i = 0; i < stock.size(); ++i) {
        const double close = aligned[i].close;
        const bool missing = std::isnan(close) || std::fabs(close) < 1e-7;
        const double expected =
            missing ? std::numeric_limits<double>::quiet_NaN() : stock[i].close / close;
        none += missing ? 1 : 0;
        EXPECT_TRUE(SameBits(plotted[i], expected)) << "RS at bar " << i << ": " << plotted[i];
    }
    EXPECT_EQ(none, 5u); // days 0 to 3 absent, day 15's close 0
    const std::vector<double> stored = test::Column(base, "/rs");
    ASSERT_EQ(stored.size(), plotted.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(SameBits(stored[i], plotted[i])) << "/rs at bar " << i;
    }
    EXPECT_EQ(base.maxBarsBack, 0);
}

// Sixty bars of their own high, low and close: a flat bar (high equal to
// low), twenty bars without volume (a window of volume 0) and a NaN high,
// against a plain loop in the module's order of summation.
TEST(ChaikinMoneyFlowExample, PlotsTheVolumeWeightedCloseLocationOverTwentyBarsBitForBit)
{
    CPluginModule module(CHAIKIN_MONEY_FLOW_MODULE_PATH);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    ASSERT_NE(execute, nullptr) << module.Error();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<CKXBar> bars(60);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double at = static_cast<double>(i);
        CKXBar& bar = bars[i];
        bar.time = static_cast<std::int64_t>(i);
        bar.low = 50.0 + static_cast<double>(i * 7 % 13) / 4.0;
        bar.high = bar.low + 0.5 + static_cast<double>(i * 5 % 9) / 3.0;
        bar.close = bar.low + (bar.high - bar.low) * static_cast<double>(i * 3 % 11) / 10.0;
        bar.open = (bar.low + bar.high) / 2.0;
        bar.volume = i >= 20 && i < 40 ? 0.0 : 1000.0 / 3.0 + 17.0 * at;
    }
    bars[25].high = bars[25].low = bars[25].close;
    bars[45].high = nan;
    CKXBaseData base;
    base.dataSources.push_back(CKXDataSource{{CKXDataSet{bars}}});
    execute(&base);

    std::vector<double> flow(bars.size());
    std::vector<double> expected(bars.size(), nan);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const CKXBar& b = bars[i];
        const double multiplier = std::fabs(b.high - b.low) < 1e-7
                                      ? 0.0
                                      : ((b.close - b.low) - (b.high - b.close)) / (b.high - b.low);
        flow[i] = multiplier * b.volume;
        if (i >= 19) {
            double flowSum = 0.0;
            double volumeSum = 0.0;
            for (std::size_t back = 0; back < 20; ++back) {
                flowSum += flow[i - back];
                volumeSum += bars[i - back].volume;
            }
            if (!(std::fabs(volumeSum) < 1e-7)) {
                expected[i] = flowSum / volumeSum;
            }
        }
    }
    const std::vector<double> plotted = test::Plotted(base, "CMF");
    ASSERT_EQ(plotted.size(), bars.size());
    std::size_t defined = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_TRUE(SameBits(plotted[i], expected[i]))
            << "CMF at bar " << i << ": " << plotted[i] << ", expected " << expected[i];
        if (!std::isnan(expected[i])) {
            ++defined;
            EXPECT_LE(std::fabs(expected[i]), 1.0) << "bar " << i;
        }
    }
    // Bars 19 to 38 and 40 to 44: bar 39's window has no volume, bar 45's
    // high and every window holding it are NaN.
    EXPECT_EQ(defined, 25u);
    EXPECT_EQ(test::Column(base, "/cmf.flow").size(), bars.size());
    EXPECT_EQ(base.maxBarsBack, 19);
    EXPECT_EQ(base.barsBackExceeded, 1);
}

} // namespace
