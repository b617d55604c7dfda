// What the tests of chart-host check share: the test plug-ins by name, the
// settings of a check over the bundled sample (and its index as data source
// 1) with a short stall, a row of a report by id, and a temporary folder of a
// test's own.
#pragma once

#include "tools/check/Check.h"
#include "tools/host-simulation/BarsCsv.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace checktest {

// The test plug-in `name` beside the tests ("faulty_crashes").
inline std::string TestPlugin(const std::string& name)
{
    return std::string(TEST_PLUGIN_DIR) + name + TEST_PLUGIN_SUFFIX;
}

inline charthost::CheckSettings Settings(const std::string& plugin)
{
    charthost::CheckSettings settings;
    settings.plugin = plugin;
    settings.barsPath = SAMPLE_BARS;
    settings.bars = charthost::ReadBarsFile(SAMPLE_BARS).bars;
    // As check has them: the bundled index, for a plug-in that reads it.
    settings.dataPaths = {SAMPLE_DATA};
    settings.dataBars = {charthost::ReadBarsFile(SAMPLE_DATA).bars};
    settings.program = CHART_HOST_PATH;
    settings.stallSeconds = 2.0;
    return settings;
}

// The row `id` of `report`, or null.
inline const charthost::CheckResult* Row(const charthost::CheckReport& report,
                                         const std::string& id)
{
    for (const charthost::CheckResult& row : report.rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// A folder of the test's own under the system's temporary folder, removed
// with everything in it at the end.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        do {
            path_ =
                std::filesystem::temp_directory_path() / ("check-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::filesystem::path Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace checktest
