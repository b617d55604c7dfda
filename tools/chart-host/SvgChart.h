// A chart of the run as SVG: the close (candles when the bars carry open,
// high and low) on top, one pane per plot name below, on a shared bar axis
// labelled with the bars' dates.
#pragma once

#include "host/KXBaseData.h"
#include "tools/chart-host/BarsCsv.h"

#include <string>
#include <vector>

namespace charthost {

// A standalone SVG document of the bars of data set 0 of data source 0 of
// `base` and its plots; `file` gives the bars' time labels (a unix stamp is
// shown as a UTC date-time) and whether they carry open, high and low.
// `title` heads it. Each data source beyond 0 gets a pane of its close
// below the volume, titled with its entry of `sourceTitles` (its file).
std::string RenderSvgChart(const BarsFile& file, const CKXBaseData& base, const std::string& title,
                           const std::vector<std::string>& sourceTitles = {});

} // namespace charthost
