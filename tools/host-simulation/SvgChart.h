// A chart of the run as SVG: the close (candles when the bars carry open,
// high and low, up to 600 bars) on top, the volume under it, one pane per
// plot name below, on a shared bar axis whose ticks fall on calendar
// boundaries of the bars' times.
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarsCsv.h"

#include <string>
#include <vector>

namespace charthost {

// A standalone SVG document of the bars of data set 0 of data source 0 of
// `base` and its plots, which scales to the window's width (a viewBox, width
// 100%). `file` says whether the bars have times (then the axis is a date
// axis, else one of bar numbers), whether they were unix stamps (shown as
// UTC) and whether they carry open, high and low. The title is `name` and
// the range of the bar times: "in.csv: 300 bars, 2024-01-02 to 2025-02-24".
//
// - The volume pane shows, per pixel column, the mean volume of its bars,
//   stacked by the plug-in's own tolerant rule into the volume of bars whose
//   close rose, fell or held; its title says so.
// - Each data source beyond 0 gets a pane of its aligned close below the
//   volume, titled with its entry of `sourceTitles` (its file); an absent
//   bar breaks the line.
// - The last close and each plot's value at the last bar are labelled at the
//   right edge with enough digits to differ from the ticks beside them; a
//   plot with nothing finite at the last bar gets no label.
std::string RenderSvgChart(const BarsFile& file, const CKXBaseData& base, const std::string& name,
                           const std::vector<std::string>& sourceTitles = {});

} // namespace charthost
