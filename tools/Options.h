// chart-host's command line.
#pragma once

#include "tools/Errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

struct Options
{
    bool help = false;
    bool check = false; // the "check" command
    std::string plugin; // empty: the OBV module beside the executable
    std::string bars;
    std::string out; // empty: standard output
    bool stream = false;
    std::optional<std::int64_t> from;
    std::string trace;
    bool stats = false;
    std::string chart;
};

// Parses argv (without the program name). Throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

} // namespace charthost
