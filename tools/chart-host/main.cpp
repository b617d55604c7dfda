// chart-host: runs an indicator plug-in over bars from a CSV file, as a
// charting host does, and with "check" validates a plug-in against the host
// contract. This file only reads the command and hands it on. See kUsage.
#include "tools/chart-host/ChartHostCommand.h"
#include "tools/chart-host/Options.h"
#include "tools/check/Check.h"
#include "tools/check/LoadDiagnosis.h"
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
    if (options.plugin.empty()) {
        options.plugin = DefaultPluginPath();
    }
    try {
        if (options.check) {
            // check never loads the module itself: its children do.
            return options.runSchedule.empty() ? RunCheck(options) : RunCheckChild(options);
        }
        // The module file reader is check's: it says why a module did not load.
        return RunChartHost(options, LoadFailureMessage);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const InputError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-host: %s\n", e.what());
        return kFailed;
    }
}
