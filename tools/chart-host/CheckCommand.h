// chart-host check as a command: the options read into check's settings
// (the bars, the data sources, the bundled index standing in for them), the
// report printed as a table and written as JSON.
#pragma once

#include "tools/chart-host/Options.h"

namespace charthost {

// The check command: prints the table (and writes --json), returns 0 when no
// row failed and 1 otherwise; `--list` prints every row and schedule. Throws
// InputError for unreadable bars or a --json file that cannot be written,
// UsageError for a command line that selects nothing.
int RunCheck(const Options& options);

} // namespace charthost
