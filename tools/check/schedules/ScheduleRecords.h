// What the schedule families share: the chart a schedule runs on, the audited
// records it makes, and the runs that several families build on (a full run,
// a stream, a recompute, every bar changed after a bar). For the files of
// this folder only.
#pragma once

#include "host/DataSources.h"
#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/check/CheckAudit.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ProgressBoard.h"
#include "tools/check/schedules/ScheduleId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace charthost {

// A chart as the schedules hold it: the bars of every data source, data
// source 0 first and the others aligned to it, one bar per bar.
using Sources = std::vector<std::vector<CKXBar>>;

// What one running schedule works on. Everything it refers to outlives the
// schedule; only `result` is written.
struct ScheduleContext
{
    const ScheduleId& id;
    const std::string& name; // id.Name()
    CPluginModule::ExecuteFunction execute;
    const Sources& chart;
    const std::vector<CKXBar>& bars; // chart[0]
    const Sources& raw;              // data sources 1 and on as read, for realigning
    ProgressBoard* board;            // may be null (in-process)
    ScheduleBudget* budget;          // what the schedule's audits may spend; may be null
    ScheduleResult& result;
};

inline std::int32_t Count(const std::vector<CKXBar>& bars)
{
    return static_cast<std::int32_t>(bars.size());
}

// A chart of as many data sources as `c`'s, with no bars.
inline Sources Empty(const ScheduleContext& c)
{
    return Sources(c.chart.size());
}

// A record with its audit; neither moves once made.
struct Audited
{
    // A record of `chart`'s bars, its lookback bookkeeping already raised
    // when `raised` (kRaisedMaxBarsBack), audited into `c.result`.
    Audited(const ScheduleContext& c, Sources chart, bool raised);
    std::vector<CKXBar>& Bars(std::size_t source = 0) { return BarsOf(base, source); }
    // Appends bar i of every data source of `chart`, as a host does when the
    // bar arrives.
    void Append(const Sources& chart, std::size_t i);
    void Reserve(std::size_t bars);

    CKXBaseData base;
    std::unique_ptr<RecordAudit> audit;
};

// The bars of every data source of `chart` through `change`, which gets
// each source's bars and whether the source is data source 0.
template <typename Change> Sources EachSource(const Sources& chart, const Change& change)
{
    Sources out;
    for (std::size_t k = 0; k < chart.size(); ++k) {
        out.push_back(change(chart[k], k == 0));
    }
    return out;
}

// The chart with every data source, or the secondary ones alone, changed
// after bar k: every field of every later bar, so that a value computed
// from any of them moves. Open and close are mirrored about bar k's close
// (the chart's lowest price when it has none) with a drift; each high lies
// above and each low below every price of the chart, farther the later the
// bar; the volume is tripled and the stamp one unit later. Bars up to k are
// as they were; an absent bar keeps its time, and its NaNs.
Sources ChangedAfter(const Sources& chart, std::int32_t k, bool secondaryOnly);

// One Execute from bar 0 over a record of `chart`, its plots kept as
// record `label`.
void FullRun(const ScheduleContext& c, const Sources& chart, const std::string& label);
// Bar i of every data source arrives, then Execute from bar i (record "A").
void StreamOver(const ScheduleContext& c, const Sources& chart);
// A full run, then Execute from bars N/2, 1, N-1, N/3 and N, on a record
// whose lookback bookkeeping is raised (record "A").
void RecomputeOver(const ScheduleContext& c, const Sources& chart);

// Each family's kinds, in any order: the registry (ScheduleRegistry.cpp) puts
// them in ScheduleKind's.
struct ScheduleKindInfo;
const std::vector<ScheduleKindInfo>& SingleRecordSchedules();
const std::vector<ScheduleKindInfo>& AcrossRecordsSchedules();
const std::vector<ScheduleKindInfo>& DataSourceSchedules();
const std::vector<ScheduleKindInfo>& LiveSchedules();

} // namespace charthost
