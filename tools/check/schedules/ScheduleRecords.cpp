#include "tools/check/schedules/ScheduleRecords.h"

#include "tools/check/schedules/Schedules.h"
#include "tools/host-simulation/HostRun.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace charthost {

Audited::Audited(const ScheduleContext& c, Sources chart, bool raised)
    : base(MakeChartRecord(chart.empty() ? std::vector<CKXBar>{} : std::move(chart[0])))
{
    for (std::size_t k = 1; k < chart.size(); ++k) {
        CKXDataSource source;
        source.dataSets.push_back(CKXDataSet{std::move(chart[k])});
        base.dataSources.push_back(std::move(source));
    }
    if (raised) {
        base.maxBarsBack = kRaisedMaxBarsBack;
        base.barsBackExceeded = 1;
    }
    audit = std::make_unique<RecordAudit>(c.name, base, c.result, c.board, c.budget);
}

void Audited::Append(const Sources& chart, std::size_t i)
{
    for (std::size_t k = 0; k < chart.size(); ++k) {
        Bars(k).push_back(chart[k][i]);
    }
}

void Audited::Reserve(std::size_t bars)
{
    for (std::size_t k = 0; k < base.dataSources.size(); ++k) {
        Bars(k).reserve(bars);
    }
}

namespace {

std::vector<CKXBar> BarsChangedAfter(const std::vector<CKXBar>& bars, std::int32_t k)
{
    std::vector<CKXBar> changed = bars;
    const double close = bars[static_cast<std::size_t>(k)].close;
    const double pivot = std::isfinite(close) ? close : 0.0;
    for (std::size_t j = static_cast<std::size_t>(k) + 1; j < changed.size(); ++j) {
        const CKXBar& was = bars[j];
        CKXBar& bar = changed[j];
        const double drift = 0.25 * static_cast<double>(j - static_cast<std::size_t>(k));
        bar.open = 2.0 * pivot - was.open - drift;
        bar.high = 2.0 * pivot - was.low - drift;
        bar.low = 2.0 * pivot - was.high - drift;
        bar.close = 2.0 * pivot - was.close - drift;
        bar.volume = was.volume * 3.0 + 7.0;
        // A later stamp by one unit keeps the bars in order (a stamp that is
        // the row number moves onto the next row's, which no bar then holds).
        if (was.time != kAbsentBarTime && was.time < std::numeric_limits<std::int64_t>::max()) {
            bar.time = was.time + 1;
        }
    }
    return changed;
}

} // namespace

Sources ChangedAfter(const Sources& chart, std::int32_t k, bool secondaryOnly)
{
    return EachSource(chart, [&](const std::vector<CKXBar>& bars, bool primary) {
        return primary && secondaryOnly ? bars : BarsChangedAfter(bars, k);
    });
}

void FullRun(const ScheduleContext& c, const Sources& chart, const std::string& label)
{
    Audited record(c, chart, false);
    record.audit->Execute(c.execute, 0);
    c.result.records.push_back(record.audit->Plots(label));
}

void StreamOver(const ScheduleContext& c, const Sources& chart)
{
    Audited record(c, Sources(chart.size()), false);
    record.Reserve(chart[0].size());
    for (std::int32_t i = 0; i < Count(chart[0]); ++i) {
        record.Append(chart, static_cast<std::size_t>(i));
        if (!record.audit->Execute(c.execute, i)) {
            break;
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

void RecomputeOver(const ScheduleContext& c, const Sources& chart)
{
    Audited record(c, chart, true);
    const std::int32_t n = Count(chart[0]);
    bool ok = record.audit->Execute(c.execute, 0);
    for (const std::int32_t k : {n / 2, 1, n - 1, n / 3, n}) {
        if (ok && k >= 0) {
            ok = record.audit->Execute(c.execute, k);
        }
    }
    c.result.records.push_back(record.audit->Plots("A"));
}

} // namespace charthost
