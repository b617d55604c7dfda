// A chart of the run as one self-contained HTML page: the panes of the SVG
// chart (ChartContent.h), drawn by uPlot in the reader's browser, with a
// crosshair across the panes, a legend of the bar under the pointer, and
// zoom by dragging or by keys. The page fetches nothing: the script, style
// and data are inline, and its content security policy forbids the rest.
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarsCsv.h"

#include <string>
#include <vector>

namespace charthost {

// Whether `path` names an HTML chart (.html or .htm, in any case) rather
// than an SVG one.
bool IsHtmlChartPath(const std::string& path);

// Empty when this build can write the page; else why not and what to do.
std::string HtmlChartUnavailable();

// The page of the bars of data set 0 of data source 0 of `base` and its
// plots, as RenderSvgChart draws them (the same title from `name`, the
// same panes, `sourceTitles` naming the data sources beyond 0). Throws
// ToolError when HtmlChartUnavailable() says why.
std::string RenderHtmlChart(const BarsFile& file, const CKXBaseData& base, const std::string& name,
                            const std::vector<std::string>& sourceTitles = {});

} // namespace charthost
