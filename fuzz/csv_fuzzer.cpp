// Any bytes given to chart-host's CSV reader give bars or a clean error.
#include "tools/host-simulation/BarsCsv.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte picks what a missing value does, so both ways are run.
    charthost::ReadOptions options;
    if (!text.empty() && (text.front() & 1) != 0) {
        options.missing = charthost::ReadOptions::Missing::Skip;
    }
    try {
        const charthost::BarsFile file = charthost::ParseBars(text, "fuzz.csv", options);
        if (!file.dateHeader.empty()) {
            if (file.dates.size() != file.bars.size()) {
                std::abort(); // one date per bar
            }
            for (std::size_t i = 1; i < file.bars.size(); ++i) {
                if (file.bars[i].time < file.bars[i - 1].time) {
                    std::abort(); // held oldest first
                }
            }
        }
    } catch (const charthost::InputError& e) {
        if (std::string_view(e.what()).rfind("fuzz.csv:", 0) != 0) {
            std::abort(); // every error names the place
        }
    }
    return 0;
}
