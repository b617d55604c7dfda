// Any bytes given to chart-host's CSV reader give bars or a clean error.
#include "tools/chart-host/BarsCsv.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const charthost::BarsFile file = charthost::ParseBars(text, "fuzz.csv");
        if (!file.dateHeader.empty() && file.dates.size() != file.bars.size()) {
            std::abort(); // one date per bar
        }
    } catch (const charthost::InputError& e) {
        if (std::string_view(e.what()).rfind("fuzz.csv:", 0) != 0) {
            std::abort(); // every error names the place
        }
    }
    return 0;
}
