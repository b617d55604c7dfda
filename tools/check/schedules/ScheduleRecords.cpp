#include "tools/check/schedules/ScheduleRecords.h"

#include "tools/check/schedules/Schedules.h"
#include "tools/host-simulation/HostRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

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

// The least and greatest finite price of the bars, or `none` twice when
// none is finite.
std::pair<double, double> PriceRange(const std::vector<CKXBar>& bars, double none)
{
    double bottom = std::numeric_limits<double>::infinity();
    double top = -bottom;
    for (const CKXBar& bar : bars) {
        for (const double price : {bar.open, bar.high, bar.low, bar.close}) {
            if (std::isfinite(price)) {
                bottom = std::min(bottom, price);
                top = std::max(top, price);
            }
        }
    }
    return bottom <= top ? std::make_pair(bottom, top) : std::make_pair(none, none);
}

// Every field of every bar after bar k changed, so that any value computed
// from a later bar moves: the open and close mirrored about bar k's close
// (a close's move turns round), each high above and each low below every
// price of the chart, farther the later the bar (so that a maximum, minimum
// or range over a window that reaches a later bar moves, as a mirror alone
// leaves a bar's range as it was), the volume tripled and the stamp one unit
// later. A NaN or infinite price stays as it was, so that an absent bar stays
// absent.
std::vector<CKXBar> BarsChangedAfter(const std::vector<CKXBar>& bars, std::int32_t k)
{
    std::vector<CKXBar> changed = bars;
    // Bar k's close, or the chart's lowest price when it has none: a pivot
    // among the chart's prices keeps each later bar's open and close within
    // its new low and high.
    const double close = bars[static_cast<std::size_t>(k)].close;
    const auto [bottom, top] = PriceRange(bars, std::isfinite(close) ? close : 0.0);
    const double pivot = std::isfinite(close) ? close : bottom;
    const double spread = (top - bottom) + 1.0;
    const auto keepingNonFinite = [](double was, double now) {
        return std::isfinite(was) ? now : was;
    };
    for (std::size_t j = static_cast<std::size_t>(k) + 1; j < changed.size(); ++j) {
        const CKXBar& was = bars[j];
        CKXBar& bar = changed[j];
        const double drift = 0.25 * static_cast<double>(j - static_cast<std::size_t>(k));
        bar.open = 2.0 * pivot - was.open - drift;
        bar.close = 2.0 * pivot - was.close - drift;
        bar.high = keepingNonFinite(was.high, top + spread + drift);
        bar.low = keepingNonFinite(was.low, bottom - spread - drift);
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
