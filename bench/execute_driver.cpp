// Runs the OBV module once, for instruction counts under callgrind:
//   obv-drive MODULE full N   one Execute from bar 0 over N fresh bars
//   obv-drive MODULE live N K N bars computed, then K times one bar appended
//                             and Execute from it
//   obv-drive MODULE session N K  the same as a live session: the host
//                             reserves the K bars' room after the full run
#include "bench/BarData.h"
#include "host/DataSources.h"
#include "host/PluginModule.h"
#include "host/SysFuncs.h"
#include "tools/host-simulation/HostRun.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: obv-drive MODULE full|live N [K]\n");
        return 2;
    }
    CPluginModule module(argv[1]);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    if (execute == nullptr) {
        std::fprintf(stderr, "obv-drive: %s\n", module.Error().c_str());
        return 2;
    }
    const std::string mode = argv[2];
    const auto count = static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
    const bool session = mode == "session";
    const auto updates = (mode == "live" || session) && argc == 5
                             ? static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10))
                             : 0;
    std::vector<CKXBar> bars = bench::RandomWalkBars(count + updates);
    const std::vector<CKXBar> extra(bars.begin() + static_cast<std::ptrdiff_t>(count), bars.end());
    bars.resize(count);
    CKXBaseData base = charthost::MakeChartRecord(std::move(bars));
    base.curBar = 0;
    execute(&base);
    if (session) {
        ReserveSession(base, extra.size());
    }
    for (const CKXBar& bar : extra) {
        BarsOf(base).push_back(bar);
        base.curBar = static_cast<std::int32_t>(BarsOf(base).size() - 1);
        execute(&base);
    }
    std::printf("%zu bars, %llu checkouts\n", count,
                static_cast<unsigned long long>(base.checkouts.count));
    return 0;
}
