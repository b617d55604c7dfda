// chart-host: runs an indicator plug-in over bars from a CSV file, as a
// charting host does, and with "check" validates a plug-in against the host
// contract. This file only reads the command and hands it on. See kUsage.
#include "tools/chart-host/ChartHostCommand.h"
#include "tools/chart-host/Options.h"
#include "tools/check/Check.h"
#include "tools/support/ExecutablePath.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace charthost;
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "chart-host: %s\n%s", e.what(), kUsage);
        return kBadInput;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        // Inside the try: no module where chart-host looks is an input error
        // that names the places. `check --list` loads no module.
        if (options.plugin.empty() && !(options.check && options.list)) {
            options.plugin = DefaultPluginPath();
        }
        if (options.check) {
            // check never loads the module itself: its children do.
            return options.runSchedule.empty() ? RunCheck(options) : RunCheckChild(options);
        }
        return RunChartHost(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const InputError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kFailed;
    }
}
