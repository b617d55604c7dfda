// chart-host's command line.
#pragma once

#include "tools/host-simulation/BarTime.h"
#include "tools/support/Errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

struct Options
{
    bool help = false;
    bool version = false;
    bool check = false; // the "check" command
    std::string plugin; // empty: the OBV module beside the executable
    std::string bars;
    // --data N=FILE.csv: data source N's file at N - 1.
    std::vector<std::string> data;
    std::string out; // empty: standard output
    enum class Mode { Full, Stream, Live } mode = Mode::Full;
    std::optional<std::int64_t> live; // --live K: the live session's bars
    std::optional<std::int64_t> from;
    std::string trace;
    bool stats = false;
    std::string chart;
    bool skipMissing = false; // --missing skip
    // --date-order mdy|dmy: how MM/DD/YYYY or DD/MM/YYYY dates read when the
    // file cannot tell.
    DayOrder dayOrder = DayOrder::Unknown;

    // check
    bool list = false;       // --list: name every check
    std::string include;     // --include REGEX
    std::string exclude;     // --exclude REGEX
    bool onlyFailed = false; // --only-failed
    bool inProcess = false;  // --in-process: no children, for a debugger
    double stallSeconds = 10.0;
    double budget = 5.0;    // --budget S: a schedule's CPU seconds (kDefaultScheduleBudget)
    unsigned jobs = 0;      // --jobs N: children at once; 0: one per usable processor
    std::string json;       // --json FILE
    std::uint64_t seed = 1; // --seed S: the edge charts' generator (kDefaultChartSeed)
};

// Parses argv (without the program name). Throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// How the bars files are read, as --missing and --date-order say.
struct ReadOptions;
ReadOptions BarsReadOptions(const Options& options);

extern const char* const kUsage;

} // namespace charthost
