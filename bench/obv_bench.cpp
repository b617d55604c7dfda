// The per-bar cost of the OBV module, loaded as a host loads it, against a
// plain loop over two arrays of the same data.
#include "bench/BarData.h"
#include "host/DataSources.h"
#include "host/PluginModule.h"
#include "host/SysFuncs.h"
#include "tools/check/CheckAudit.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/PlotCsv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

CPluginModule::ExecuteFunction Module()
{
    static CPluginModule module(OBV_MODULE_PATH);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    if (execute == nullptr) {
        std::fprintf(stderr, "obv_bench: %s\n", module.Error().c_str());
        std::exit(2);
    }
    return execute;
}

double FloorSecondsPerRun(const std::vector<CKXBar>& bars)
{
    std::vector<double> close(bars.size());
    std::vector<double> volume(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        close[i] = bars[i].close;
        volume[i] = bars[i].volume;
    }
    std::vector<double> out(bars.size());
    const int repeats = static_cast<int>(std::max<std::size_t>(1, 2000000 / bars.size()));
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
        bench::PlainObv(close.data(), volume.data(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count() / repeats;
}

// A fresh record of N bars, Execute from bar 0.
void BM_FullRun(benchmark::State& state)
{
    const CPluginModule::ExecuteFunction execute = Module();
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CKXBar> bars = bench::RandomWalkBars(count);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CKXBaseData base = charthost::MakeChartRecord(bars);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        execute(&base);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(base.plots.plots.data());
        state.PauseTiming();
        base = CKXBaseData{}; // freeing the record is the host's cost, not the plug-in's
        state.ResumeTiming();
    }
    const double perRun = seconds / static_cast<double>(state.iterations());
    state.counters["ns_per_bar"] = perRun * 1e9 / static_cast<double>(count);
    state.counters["floor_ns_per_bar"] =
        FloorSecondsPerRun(bars) * 1e9 / static_cast<double>(count);
    state.counters["ratio_to_floor"] =
        state.counters["ns_per_bar"] / std::max(state.counters["floor_ns_per_bar"].value, 1e-9);
}
BENCHMARK(BM_FullRun)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// The plain loop alone, for the record.
void BM_Floor(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CKXBar> bars = bench::RandomWalkBars(count);
    std::vector<double> close(count);
    std::vector<double> volume(count);
    for (std::size_t i = 0; i < count; ++i) {
        close[i] = bars[i].close;
        volume[i] = bars[i].volume;
    }
    std::vector<double> out(count);
    for (auto _ : state) {
        bench::PlainObv(close.data(), volume.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Floor)->Arg(1000)->Arg(1000000);

// A live chart: N bars computed, then per iteration one bar appended and
// Execute from it.
void BM_LiveUpdate(benchmark::State& state)
{
    const CPluginModule::ExecuteFunction execute = Module();
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CKXBar> extra = bench::RandomWalkBars(100000, 7);
    std::vector<CKXBar> bars = bench::RandomWalkBars(count);
    bars.reserve(count + extra.size());
    CKXBaseData base = charthost::MakeChartRecord(std::move(bars));
    execute(&base);
    ReserveSession(base, extra.size()); // as a host does before a session
    std::vector<CKXBar>& live = BarsOf(base);
    std::size_t next = 0;
    double worst = 0.0;
    for (auto _ : state) {
        if (next == extra.size()) { // keep the chart near N bars
            state.PauseTiming();
            live.resize(count);
            for (auto& column : base.seriesColumns) {
                column.resize(count);
            }
            for (auto& plot : base.plots.plots) {
                plot.values.resize(count);
            }
            next = 0;
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        live.push_back(extra[next++]);
        base.curBar = static_cast<std::int32_t>(live.size() - 1);
        execute(&base);
        worst = std::max(
            worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_ns"] = worst * 1e9;
}
BENCHMARK(BM_LiveUpdate)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);

// A live session as chart-host runs it: a full run over N - 2,000 bars, the
// host reserves the session's room, then 2,000 bars arrive one at a time.
// Each update is timed from the bar's arrival to its plot; the worst and the
// p99 are what a tick chart feels.
void BM_LiveSession(benchmark::State& state)
{
    const CPluginModule::ExecuteFunction execute = Module();
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CKXBar> bars = bench::RandomWalkBars(count);
    double worst = 0.0;
    double p99 = 0.0;
    double mean = 0.0;
    for (auto _ : state) {
        charthost::RunOptions options;
        options.schedule = charthost::Schedule::Live;
        charthost::RunStats stats;
        CKXBaseData base;
        charthost::RunPlugin(execute, bars, options, base, stats);
        std::vector<double> updates = stats.liveUpdateSeconds;
        std::sort(updates.begin(), updates.end());
        worst = std::max(worst, updates.back());
        p99 = std::max(p99, updates[updates.size() * 99 / 100]);
        double sum = 0.0;
        for (const double seconds : updates) {
            sum += seconds;
        }
        mean = sum / static_cast<double>(updates.size());
        state.PauseTiming();
        base = CKXBaseData{};
        state.ResumeTiming();
    }
    state.counters["mean_ns"] = mean * 1e9;
    state.counters["p99_ns"] = p99 * 1e9;
    state.counters["worst_ns"] = worst * 1e9;
}
BENCHMARK(BM_LiveSession)->Arg(1000 + 2000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// chart-host's file work: parsing an N-bar CSV and writing the plotted values.
void BM_ChartHostCsv(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CKXBar> bars = bench::RandomWalkBars(count);
    std::string text = "Date,Open,High,Low,Close,Adj Close,Volume\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::string close;
        charthost::AppendDouble(close, bars[i].close);
        std::string volume;
        charthost::AppendDouble(volume, bars[i].volume);
        text += "2024-01-02," + close + "," + close + "," + close + "," + close + "," + close +
                "," + volume + "\n";
    }
    const CPluginModule::ExecuteFunction execute = Module();
    for (auto _ : state) {
        const charthost::BarsFile file = charthost::ParseBars(text, "bench.csv");
        CKXBaseData base = charthost::MakeChartRecord(file.bars);
        execute(&base);
        const std::string out = charthost::FormatPlotCsv(file, base);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ChartHostCsv)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

// A formula that plots the close under each of PlotNames() on every bar, in
// the same order, as a host runs it: what the host's plot store costs per
// plot with one name and with thousands.
std::vector<std::string>& PlotNames()
{
    static std::vector<std::string> names;
    return names;
}
void PlotEveryName(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
        const double close = funcs.Close();
        for (const std::string& name : PlotNames()) {
            funcs.PlotNumeric(name, close, 0.0, -1, 0);
        }
        funcs.BarCheckout();
    }
}
void SetPlotNames(std::size_t count)
{
    PlotNames().clear();
    for (std::size_t n = 0; n < count; ++n) {
        PlotNames().push_back("Close " + std::to_string(n));
    }
}
constexpr std::size_t kPlotBars = 100;

// N names plotted on each of 100 bars by a full run: ns_per_plot must not
// grow with N (it grew with N, 4 us a plot at 10,000 names, while the store
// looked each name up by a scan).
void BM_PlotNames(benchmark::State& state)
{
    const auto names = static_cast<std::size_t>(state.range(0));
    SetPlotNames(names);
    const std::vector<CKXBar> bars = bench::RandomWalkBars(kPlotBars);
    for (auto _ : state) {
        state.PauseTiming();
        CKXBaseData base = charthost::MakeChartRecord(bars);
        state.ResumeTiming();
        PlotEveryName(&base);
        benchmark::DoNotOptimize(base.plots.plots.data());
        state.PauseTiming();
        base = CKXBaseData{};
        state.ResumeTiming();
    }
    state.counters["ns_per_plot"] = benchmark::Counter(
        static_cast<double>(names * kPlotBars),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlotNames)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same run audited as check audits every schedule's record, with every
// rule watching: ns_per_plot must not grow with N either (check's copy of
// the plot store looked each plotted name up by a scan).
void BM_CheckAuditPlotNames(benchmark::State& state)
{
    const auto names = static_cast<std::size_t>(state.range(0));
    SetPlotNames(names);
    const std::vector<CKXBar> bars = bench::RandomWalkBars(kPlotBars);
    for (auto _ : state) {
        state.PauseTiming();
        CKXBaseData base = charthost::MakeChartRecord(bars);
        charthost::ScheduleResult result;
        state.ResumeTiming();
        {
            charthost::RecordAudit audit("full run", base, result, nullptr);
            audit.Execute(PlotEveryName, 0);
        }
        benchmark::DoNotOptimize(result.findings.data());
        if (!result.findings.empty()) {
            state.SkipWithError(result.findings.front().detail.c_str());
        }
        state.PauseTiming();
        base = CKXBaseData{};
        state.ResumeTiming();
    }
    state.counters["ns_per_plot"] = benchmark::Counter(
        static_cast<double>(names * kPlotBars),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckAuditPlotNames)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
