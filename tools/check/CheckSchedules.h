// check's schedules: the sequences of Execute calls a host makes, each run
// on records of its own, audited call by call. Each schedule is a unit that
// check runs in a child process of its own (or in-process, for a debugger),
// so that a plug-in that crashes or hangs ends one schedule only.
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/check/CheckCharts.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ProgressBoard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace charthost {

// A schedule's name is its kind ("stream", "ahead@100"), run over the bars
// given, or its kind on an edge chart ("stream on NaN closes").
std::string OnChart(const std::string& kind, const std::string& chart);
std::string KindOf(const std::string& schedule);
std::string ChartOf(const std::string& schedule); // empty: the bars given

// The timed schedule's kind: it runs alone, after every other.
inline constexpr const char* kTimedKind = "live cost";
// The live session whose heap is measured, with no audit.
inline constexpr const char* kMemoryKind = "live memory";

// The schedules that only a chart of several data sources has: the full
// run, stream and recompute over the bars given with every secondary source
// thinned out (gaps: filled bars) or starting at a third of the bars (absent
// bars before); a session from an empty chart in which every secondary bar
// arrives late, after the bar it is aligned to was computed; and a record
// whose secondary sources alone change from the middle on, against a fresh
// record of the changed bars in a process of its own.
inline constexpr const char* kWithGaps = ", sources with gaps";
inline constexpr const char* kStartingLater = ", sources starting later";
inline constexpr const char* kLateSourceBars = "late source bars";
inline constexpr const char* kSourceChanged = "source changed";
inline constexpr const char* kSoloSourceChanged = "solo source changed";

// The schedules check runs, in the order it starts them: every kind over the
// `barCount` bars given ("ahead@K" is the full run over bars changed after
// bar K; "live cost" comes last and is timed), with the schedules above when
// the chart holds more than one of `sourceCount` data sources, then over
// each edge chart the audited single-record kinds, and over a long chart the
// full run and the timed one only.
std::vector<std::string> ScheduleNames(std::size_t barCount, std::size_t sourceCount = 1);

// Runs one schedule over `bars` (taken, so that a long chart is held once),
// or over the edge chart it names, made from `seed`. Each record also holds
// data sources 1 and on: `sources` (their
// bars as read, with times) aligned to `bars` (host/DataSources.h); on an
// edge chart, that chart's bars in every data source. Never throws for what
// the plug-in does; returns with `finished` false only for an unknown name.
ScheduleResult RunSchedule(const std::string& name, CPluginModule::ExecuteFunction execute,
                           std::vector<CKXBar> bars,
                           const std::vector<std::vector<CKXBar>>& sources, std::uint64_t seed,
                           ProgressBoard* board);

// The bars after which the look-ahead schedules change everything.
std::vector<std::int32_t> LookAheadBars(std::size_t barCount);

// The lookback bookkeeping some schedules start from, as a host that has
// run other formulas on the chart leaves it.
inline constexpr std::int32_t kRaisedMaxBarsBack = 7;

} // namespace charthost
