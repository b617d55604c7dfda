// What the interactive chart's page carries besides its data, compiled into
// chart-host by cmake/ChartPage.cmake: uPlot's script and style (empty in a
// build that did not find it), the page's own, and the content security
// policy that allows these and nothing else.
#pragma once

#include <cstddef>
#include <string_view>

namespace charthost {

struct ChartPageAssets
{
    std::string_view uplotScript;
    std::string_view uplotStyle;
    std::string_view pageScript;
    std::string_view pageStyle;
    std::string_view policy;       // for <meta http-equiv="Content-Security-Policy">
    std::string_view uplotVersion; // empty without uPlot
};
const ChartPageAssets& ChartPage();

} // namespace charthost
