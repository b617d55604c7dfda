// The charts at the edges that check runs every plug-in over, beside the bars
// it was given: the shapes a host really holds and a formula often forgets
// (no bars, one bar, NaN and infinite closes, zero and negative volumes,
// moves below the comparisons' tolerance, a chart longer than 2^16 bars).
// All come from one seed, so a seed names every chart exactly: the parent
// prints it, and each child makes the one chart it runs over from it.
#pragma once

#include "host/KXBaseData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace charthost {

struct EdgeChartShape
{
    const char* name; // "NaN closes": how the report names the chart
    std::size_t bars;
    bool onlyFullRunAndCost; // too long for the other schedules
};

inline constexpr std::uint64_t kDefaultChartSeed = 1;

// Every edge chart, in report order.
const std::vector<EdgeChartShape>& EdgeChartShapes();

// The bars of the edge chart `name` made from `seed`: the same seed gives
// the same bars. Empty for a name that is no edge chart.
std::vector<CKXBar> MakeEdgeChart(const std::string& name, std::uint64_t seed);

} // namespace charthost
