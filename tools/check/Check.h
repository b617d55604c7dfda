// chart-host check: runs a plug-in through the schedules a host uses and
// reports every breach of the host contract. The parent never loads the
// module: it reads the module file's tables, and runs each schedule in a
// child chart-host of its own (or in-process, for a debugger).
#pragma once

#include "host/KXBaseData.h"
#include "tools/check/CheckReport.h"
#include "tools/check/ChildRequest.h"
#include "tools/check/schedules/EdgeCharts.h"
#include "tools/host-simulation/BarTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace charthost {

struct CheckSettings
{
    std::string plugin;
    std::string barsPath; // what the children read; must hold `bars`
    std::vector<CKXBar> bars;
    // Data sources 1 and on that a plug-in reading them is checked with: the
    // files the children read (--data, else the bundled index) and their
    // bars as read. A plug-in that reads data source 0 only never sees them.
    std::vector<std::string> dataPaths;
    std::vector<std::vector<CKXBar>> dataBars;
    // Given with --data: every schedule holds them all, whatever the first
    // run read (a plug-in may read data source 2 only when 1 is absent).
    bool holdEveryDataSource = false;
    bool inProcess = false;
    double stallSeconds = 10.0;
    std::string include;                    // ECMAScript regexes over row ids and names; empty: all
    std::string exclude;                    // empty: none
    std::string program;                    // the chart-host that children are started from
    unsigned parallel = 0;                  // children at once; 0: one per usable processor
    std::uint64_t seed = kDefaultChartSeed; // of the edge charts
    double budget = kDefaultScheduleBudget; // a schedule's CPU seconds (ScheduleBudget.h)
    bool skipMissing = false;               // --missing skip: bars with a missing value dropped
    DayOrder dayOrder = DayOrder::Unknown;  // --date-order, for the children's reads
    bool showProgress = false;              // a line on standard error per schedule
};

// Runs the selected checks. Throws InputError when the plug-in is no module
// file at all, UsageError for a bad --include or --exclude.
CheckReport CheckPlugin(const CheckSettings& settings);

// A child of check: runs the schedule `request` names and writes its result
// where it says. Returns 0 when it could report, kChildNotLoaded when the
// module did not load, kChildCannotReport when it could not write its result.
int RunCheckChild(const ChildRequest& request);

// `check --list`: every row's id, title and what it catches, then every
// schedule kind and what it does.
std::string ListChecks();

// The bars check uses when --bars is not given.
std::string DefaultCheckBars();

// The data sources check uses for a plug-in that reads them when no --data
// is given: the bundled index, on the bundled sample's days, as each of data
// sources 1 to kBundledSources; empty when it is not where an installation
// puts it.
std::string DefaultCheckData();
inline constexpr std::size_t kBundledSources = 8;

} // namespace charthost
