// check's report, rendered from the rows: a table for people, JSON for an
// author's CI.
#pragma once

#include "tools/check/CheckResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace charthost {

struct CheckReport
{
    std::string plugin;
    std::string bars; // the bars file checked against
    std::size_t barCount = 0;
    // The files of data sources 1 and on that the schedules held; empty for
    // a plug-in that reads data source 0 only.
    std::vector<std::string> dataPaths;
    std::uint64_t seed = 0; // the edge charts' (--seed)
    std::vector<CheckResult> rows;
    // What each schedule that ran took, in the order of the schedules, so
    // that an author sees where check's time goes.
    struct ScheduleTime
    {
        std::string name;
        double seconds = 0.0;     // wall, in its child
        double cpuSeconds = -1.0; // its thread's CPU; negative: not told
    };
    std::vector<ScheduleTime> times;

    // No row failed.
    bool Passed() const;
};

// The table: a heading, a line per row (passing and informational rows left
// out when `onlyFailed`), its detail wrapped to keep every line within
// kTableWidth columns, and a closing verdict. A detail that a row shown
// before it has already is said there only: `same as "NAME" above`.
std::string RenderTable(const CheckReport& report, bool onlyFailed);

// The JSON report, schema version 1:
// {"schema_version":1,"plugin":"...","bars":"...","bar_count":N,"seed":S,"passed":true,
//  "data":["..."] (data sources 1 and on, when the schedules held any),
//  "rows":[{"id":"...","name":"...","verdict":"pass|fail|warn|info|not run","detail":"..."}],
//  (a row whose detail an earlier row has too also has "same_detail_as":"ID", that row's
//  id; its detail stays whole, so that each row reads alone)
//  "schedules":[{"name":"stream","seconds":0.0123,"cpu_seconds":0.0118}]}
// (cpu_seconds null where the system does not tell a thread's CPU time)
std::string RenderJson(const CheckReport& report);

inline constexpr int kCheckSchemaVersion = 1;
inline constexpr std::size_t kTableWidth = 100;

} // namespace charthost
