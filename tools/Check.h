// chart-host check: runs a plug-in through the schedules a host uses and
// reports every breach of the host contract.
#pragma once

#include "host/PluginModule.h"
#include "tools/Options.h"

#include <string>
#include <vector>

namespace charthost {

struct CheckResult
{
    std::string name;
    bool passed = true;
    bool informational = false; // reported, never a failure
    std::string detail;         // the first breach, or what was seen
};

// Runs every check on `bars` (read from options.bars, or the bundled sample)
// and returns the results in report order.
std::vector<CheckResult> CheckPlugin(CPluginModule& module, const std::vector<CKXBar>& bars);

// The check command: prints the table and returns 0 when every check passed,
// 1 otherwise. Throws InputError for unreadable bars.
int RunCheck(CPluginModule& module, const Options& options);

} // namespace charthost
