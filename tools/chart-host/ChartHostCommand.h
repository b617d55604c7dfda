// chart-host's own command: load the plug-in, run it over the bars as the
// options say, and write what it plotted.
#pragma once

#include "host/PluginModule.h"
#include "tools/chart-host/Options.h"

#include <functional>
#include <string>

namespace charthost {

// Exit statuses shared by every chart-host command.
inline constexpr int kFailed = 1;   // the plug-in failed, or an output could not be written
inline constexpr int kBadInput = 2; // a usage, input or loading error
// And kBrokenPipeStatus (StandardStreams.h): an output's reader went away;
// main ends the process as the shell's tools end then.

// Says in one line why a module did not load or has no Execute, for the
// user; chart-host prints it as it is.
using LoadFailureWords = std::function<std::string(const CPluginModule&)>;

// Runs `options` (a complete command line, with the plug-in's path filled
// in). Returns the exit status; throws UsageError and InputError for the
// caller to report, and OutputError when an output cannot be written. Every
// output is replaced only once all of them are complete, and after the
// module is unloaded; what the module prints to standard output goes to
// standard error while an output is standard output. A module that does
// not load is reported in `explainLoadFailure`'s words (by default, the
// loader's).
int RunChartHost(const Options& options, const LoadFailureWords& explainLoadFailure = {});

} // namespace charthost
