// How check and its children speak: what the parent asks a child to run (the
// module, the bars, its schedules, where to report), written as the child's
// command line and read back from it here, in one place; and how the child
// answers (its result file, its progress board and its exit status).
#pragma once

#include "tools/check/ScheduleBudget.h"
#include "tools/check/schedules/ScheduleId.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/BarsCsv.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

// One schedule a child runs, and where it reports that schedule's result:
// the name of an inherited file (ChildFiles.h), or a path.
struct ChildSchedule
{
    ScheduleId id;
    std::string result;
};

struct ChildRequest
{
    // Run in this order, each over a freshly loaded module; at least one.
    std::vector<ChildSchedule> schedules;
    std::string plugin;
    std::string bars;
    std::vector<std::string> data; // data source k + 1's file at k
    bool skipMissing = false;      // --missing skip, as the parent read the bars
    DayOrder dayOrder = DayOrder::Unknown;
    std::uint64_t seed = 0;                 // of the edge charts
    double budget = kDefaultScheduleBudget; // a schedule's CPU seconds (ScheduleBudget.h)
    // The child's progress board: an inherited file's name.
    std::string progress;
    std::string parent; // the pid of the check that started it

    // The bars files read as the parent read them.
    ReadOptions Read() const;
};

// The child's command line, after the program's name: "check --run-schedule
// KIND [--ahead-bar K] [--on-chart SHAPE] --result FILE" for each schedule,
// then the options they share, with the parent's pid last, so that a child
// is found by its parent.
std::vector<std::string> ChildArguments(const ChildRequest& request);

// The request that `args` (after the program's name) carries, read exactly
// as ChildArguments writes it; none when `args` is no child's command line.
// Throws UsageError for a child's line that names no known schedule, or an
// argument that ChildArguments never writes.
std::optional<ChildRequest> ReadChildRequest(const std::vector<std::string>& args);

// How a child ends: 0 once it has written the result of its last schedule,
// or of one after which the process was no longer as it was before the
// first (the parent runs the rest in another child); kChildNotLoaded after
// writing a result that says the module did not load; kChildCannotReport
// when it could not write a result (a full disk: check's own fault, never
// the plug-in's), with the reason on its standard error. The progress
// board's `unit` names the schedule the end belongs to.
inline constexpr int kChildNotLoaded = 3;
inline constexpr int kChildCannotReport = 4;

} // namespace charthost
