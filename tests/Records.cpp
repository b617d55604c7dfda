/*
 * Builds chart records from plain vectors and reads a run's results back as plain vectors. A test
 * makes a record, adds further data sources if it needs them and starts the trace before it runs a
 * formula; the readers of trace, plots and columns then return copies, empty where nothing is
 * found. ReferenceObv stands apart: it works out the expected totals from closes and volumes
 * without a record.
 */
#include "tests/Records.h"

#include "host/SysFuncs.h"

#include <cstddef>

namespace test {

namespace {

// Volumes may be shorter than closes, and the missing ones count as 100: closes 10 and 11 with the
// single volume 5 give bar 1 a volume of 100. Times are the bar indices.
CKXDataSource MakeSource(const std::vector<double>& closes, const std::vector<double>& volumes)
{
    CKXDataSet set;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        CKXBar bar;
        bar.time = static_cast<std::int64_t>(i);
        bar.open = bar.high = bar.low = bar.close = closes[i];
        bar.volume = i < volumes.size() ? volumes[i] : 100.0;
        set.bars.push_back(bar);
    }
    CKXDataSource source;
    source.dataSets.push_back(std::move(set));
    return source;
}

} // namespace

CKXBaseData MakeRecord(const std::vector<double>& closes, const std::vector<double>& volumes)
{
    CKXBaseData base;
    base.dataSources.push_back(MakeSource(closes, volumes));
    return base;
}

void AddDataSource(CKXBaseData& base, const std::vector<double>& closes)
{
    base.dataSources.push_back(MakeSource(closes, {}));
}

void StartTrace(CKXBaseData& base)
{
    CKXHostHooks& hooks = EnableHooks(base);
    hooks.traceCalls = true;
    hooks.trace.clear();
}

std::vector<std::string> CallsAt(const CKXBaseData& base)
{
    std::vector<std::string> lines;
    if (base.hooks) {
        for (const CKXTraceEntry& entry : base.hooks->trace) {
            lines.push_back(std::string(HostMethodName(entry.method)) + "@" +
                            std::to_string(entry.curBar) + "/" + std::to_string(entry.curData));
        }
    }
    return lines;
}

std::vector<double> Plotted(const CKXBaseData& base, const std::string& name)
{
    for (const CKXPlot& plot : base.plots.plots) {
        if (plot.name == name) {
            return plot.values;
        }
    }
    return {};
}

std::vector<double> Column(const CKXBaseData& base, const std::string& name)
{
    const auto found = base.seriesSlots.find(name);
    // A refused series is entered with slot -1, so the sign is tested before the cast, which would
    // turn it into a huge index.
    if (found == base.seriesSlots.end() || found->second < 0) {
        return {};
    }
    return base.seriesColumns.at(static_cast<std::size_t>(found->second));
}

// Closes 10, 11, 11, 10 with volumes 5, 6, 7, 8 give 0, 6, 6, -2.
std::vector<double> ReferenceObv(const std::vector<double>& closes,
                                 const std::vector<double>& volumes)
{
    std::vector<double> obv(closes.size(), 0.0);
    for (std::size_t i = 1; i < closes.size(); ++i) {
        const double d = closes[i] - closes[i - 1];
        const double volume = i < volumes.size() ? volumes[i] : 100.0;
        // Written from the rule, not from the runtime: within the tolerance
        // nothing changes, below it the volume goes, otherwise (NaN too) it
        // comes.
        const bool equal = -1e-7 < d && d < 1e-7;
        const bool less = d < -1e-7;
        obv[i] = equal ? obv[i - 1] : less ? obv[i - 1] - volume : obv[i - 1] + volume;
    }
    return obv;
}

} // namespace test
