// Eight charts on eight threads through one loaded module: the plug-in keeps
// no state of its own, so each chart gets what it would get alone.
#include "bench/BarData.h"
#include "host/DataSources.h"
#include "tests/ObvModule.h"
#include "tests/Records.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ParallelCharts, EightRecordsOnEightThreadsMatchOneAfterAnother)
{
    CPluginModule& module = test::ObvModule();
    const CPluginModule::ExecuteFunction execute = module.Execute();
    ASSERT_NE(execute, nullptr) << module.Error();

    constexpr int kCharts = 8;
    std::vector<std::vector<CKXBar>> bars;
    std::vector<std::vector<double>> alone;
    for (int chart = 0; chart < kCharts; ++chart) {
        bars.push_back(bench::RandomWalkBars(5000 + 100 * chart, 1000 + chart));
        CKXBaseData base;
        base.dataSources.emplace_back().dataSets.emplace_back().bars = bars.back();
        execute(&base);
        alone.push_back(test::Plotted(base, "OBV"));
    }

    std::vector<CKXBaseData> records(kCharts);
    std::vector<std::thread> threads;
    for (int chart = 0; chart < kCharts; ++chart) {
        records[chart].dataSources.emplace_back().dataSets.emplace_back();
        threads.emplace_back([&, chart] {
            // Full run, then a live tail and a recompute, as a chart sees them.
            CKXBaseData& base = records[chart];
            std::vector<CKXBar>& live = BarsOf(base);
            live.assign(bars[chart].begin(), bars[chart].end() - 50);
            execute(&base);
            for (auto bar = bars[chart].end() - 50; bar != bars[chart].end(); ++bar) {
                live.push_back(*bar);
                base.curBar = static_cast<std::int32_t>(live.size() - 1);
                execute(&base);
            }
            base.curBar = 100;
            execute(&base);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int chart = 0; chart < kCharts; ++chart) {
        EXPECT_EQ(test::Plotted(records[chart], "OBV"), alone[chart]) << "chart " << chart;
    }
}

} // namespace
