// A chart of the run as SVG: the close (candles when the bars carry open,
// high and low) on top, one pane per plot name below, on a shared bar axis
// labelled with the bars' dates.
#pragma once

#include "host/KXBaseData.h"
#include "tools/chart-host/BarsCsv.h"

#include <string>

namespace charthost {

// A standalone SVG document; `title` heads it.
std::string RenderSvgChart(const BarsFile& bars, const CKXBaseData& base, const std::string& title);

} // namespace charthost
