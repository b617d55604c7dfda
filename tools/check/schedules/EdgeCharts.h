// The charts at the edges that check runs every plug-in over, beside the bars
// it was given: the shapes a host really holds and a formula often forgets
// (no bars, one bar, NaN and infinite closes, zero and negative volumes,
// moves below the comparisons' tolerance, a chart longer than 2^16 bars).
// All come from one seed, so a seed names every chart exactly: the parent
// prints it, and each child makes the one chart it runs over from it.
#pragma once

#include "host/KXBaseData.h"
#include "tools/check/schedules/ScheduleId.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace charthost {

struct EdgeChartShape
{
    EdgeChart chart;
    const char* name; // "NaN closes": how the report names the chart
    std::size_t bars;
    // Too long for most schedules: only those that say they run on it do
    // (the trait kOnLongChart; the others run on kOnShortCharts).
    bool isLong;
    // Turns the random walk of `bars` bars into this shape, drawing from
    // `random`; null for a chart that is the walk as it is.
    void (*shape)(std::vector<CKXBar>& bars, std::mt19937_64& random);
};

inline constexpr std::uint64_t kDefaultChartSeed = 1;

// Every edge chart, in report order (EdgeChart's order, without Given).
const std::vector<EdgeChartShape>& EdgeChartShapes();

// The shape of `chart`; null for EdgeChart::Given.
const EdgeChartShape* ShapeOf(EdgeChart chart);

// The bars of edge chart `chart` made from `seed`: the same seed gives the
// same bars, whatever other charts were made. Empty for EdgeChart::Given.
std::vector<CKXBar> MakeEdgeChart(EdgeChart chart, std::uint64_t seed);

} // namespace charthost
