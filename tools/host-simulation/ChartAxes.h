// The chart's axes: round value ticks and the labels that go with them, and
// the ticks of the shared bar axis, which fall on calendar boundaries (or on
// round bar numbers when the bars have no times). Pure functions of the
// values, for the SVG chart.
#pragma once

#include "host/KXBaseData.h"

#include <cstddef>
#include <string>
#include <vector>

namespace charthost {

// A value axis from `low` to `high`: ticks on multiples of a step of 1, 2 or
// 5 times a power of ten (about six of them), and their labels, which share
// one suffix chosen by the largest tick (k from 10,000, M, B; none where the
// step would need more than two decimals in it) and show as many decimals as
// the step needs, trailing zeros dropped: "0", "0.5B", "1B", "1.5B"; "97.5",
// "100"; "10006", "10008".
struct ValueAxis
{
    std::vector<double> ticks;
    std::vector<std::string> labels;
    double step = 1.0;
    double divisor = 1.0; // of the suffix
    std::string suffix;
    int decimals = 0; // of the step, as shown
};
ValueAxis MakeValueAxis(double low, double high);

// The label of a pane's last value: with no suffix, the value's shortest
// exact form when it is short (53.95); else, in the axis's suffix, the fewest
// decimals (the step's, and three significant digits, at least) that set it
// apart from the labels of the ticks beside it, on the axis or just beyond
// its ends: -8,002,255 beside a "-8M" tick reads "-8.002M", 4.512e9 between
// "4B" and "5B" reads "4.51B".
std::string LastValueLabel(double value, const ValueAxis& axis);

struct AxisTick
{
    std::size_t bar;   // the first bar of the period that the tick begins
    std::string label; // that period: "2024", "2024-03", "2024-03-04", "09:30"
};

// The bar axis's ticks for `bars`, whose times are milliseconds since 1970
// UTC, oldest first, each bar `barWidth` pixels wide: at the first bar of
// each period of the calendar unit (1000 to 1 years; 6, 3, 2 or 1 months;
// weeks from Monday; days; 12 to 1 hours; 30 to 1 minutes or seconds) that
// gives the most ticks of those whose labels fit the width (of equals, the
// coarsest), labelled with that
// bar's year, month, day or time; in an intraday unit, a bar that starts a
// new day, and bar 0, are labelled with their date. A tick whose label would
// crowd another's is left out (a date before a time), so labels never
// overlap.
std::vector<AxisTick> DateTicks(const std::vector<CKXBar>& bars, double barWidth);

// For bars without times: bars 0, step, 2 step, ... on a step of 1, 2 or 5
// times a power of ten whose labels fit.
std::vector<AxisTick> BarNumberTicks(std::size_t count, double barWidth);

// The width in pixels of a label in the chart's 11-pixel sans-serif font,
// estimated by its characters: enough to keep labels apart.
double LabelWidth(const std::string& label);

} // namespace charthost
