// check's schedules: the sequences of Execute calls a host makes, each run
// on records of its own, audited call by call. Each schedule is a unit that
// check runs in a child process of its own (or in-process, for a debugger),
// so that a plug-in that crashes or hangs ends one schedule only.
//
// The registry lists every kind once, with what it needs and the function
// that runs it, as tools/check/CheckRegistry.h lists the rows; the kinds
// themselves are defined one file per family beside this header.
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ProgressBoard.h"
#include "tools/check/schedules/EdgeCharts.h"
#include "tools/check/schedules/ScheduleId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace charthost {

struct ScheduleContext; // ScheduleRecords.h: what a running schedule works on

enum class ScheduleFamily { SingleRecord, AcrossRecords, DataSources, Live };

// What a kind needs and where it runs, as flags of ScheduleKindInfo::traits.
enum ScheduleTrait : unsigned {
    kNeedsSeveralSources = 1u << 0, // run only when the chart holds several data sources
    kOnShortCharts = 1u << 1,       // also run on each short edge chart
    kOnLongChart = 1u << 2,         // also run on the long edge chart
    kTimed = 1u << 3,               // runs alone, after every other schedule
    // Execute's calls are not audited host call by host call: the audit's
    // hooks allocate and take time, which a live session measures.
    kUnaudited = 1u << 4,
    // Its records are the first the module computes in its process, in a
    // heap no other schedule used: a child of its own.
    kFreshProcess = 1u << 5,
};

struct ScheduleKindInfo
{
    ScheduleKind kind;
    const char* name;        // "full run"; the look-ahead kind's is "ahead", shown "ahead@K"
    const char* description; // one line for `check --list`
    ScheduleFamily family;
    unsigned traits; // ScheduleTrait flags
    // Runs the schedule into `c.result`. Never throws for what the plug-in
    // does.
    void (*run)(const ScheduleContext& c);

    bool Has(ScheduleTrait trait) const { return (traits & trait) != 0; }
    bool Audited() const { return !Has(kUnaudited); }
    // Whether the kind runs on `chart` (EdgeChart::Given: always).
    bool RunsOn(EdgeChart chart) const;
};

// Every kind, in the order check starts them: ScheduleKind's, each defined
// once by its family (the registry's test holds it), so that KindInfo is an
// index.
const std::vector<ScheduleKindInfo>& ScheduleKinds();
const ScheduleKindInfo& KindInfo(ScheduleKind kind);

// The schedules check runs, in the order it starts them: every kind over the
// `barCount` bars given (one look-ahead run per bar of LookAheadBars), those
// that need several data sources when the chart holds more than one of
// `sourceCount`, then over each edge chart the kinds that run on it.
std::vector<ScheduleId> ScheduleIds(std::size_t barCount, std::size_t sourceCount = 1);

// Runs schedule `id` over `bars` (taken, so that a long chart is held once),
// or over the edge chart it names, made from `seed`. Each record also holds
// data sources 1 and on: `sources` (their bars as read, with times) aligned
// to `bars` (host/DataSources.h); on an edge chart, that chart's bars in
// every data source. Its audited calls may spend `budget` seconds of the
// thread's CPU (ScheduleBudget.h). Never throws for what the plug-in does.
ScheduleResult RunSchedule(const ScheduleId& id, CPluginModule::ExecuteFunction execute,
                           std::vector<CKXBar> bars,
                           const std::vector<std::vector<CKXBar>>& sources, std::uint64_t seed,
                           double budget, ProgressBoard* board);

// The bars after which the look-ahead schedules change everything.
std::vector<std::int32_t> LookAheadBars(std::size_t barCount);

// The lookback bookkeeping some schedules start from, as a host that has
// run other formulas on the chart leaves it.
inline constexpr std::int32_t kRaisedMaxBarsBack = 7;

// `check --list`'s part on schedules: each kind's name and description.
std::string ListSchedules();

} // namespace charthost
