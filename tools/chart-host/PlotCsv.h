// The run's output: one row per bar with its plotted values.
#pragma once

#include "host/KXBaseData.h"
#include "tools/chart-host/BarsCsv.h"

#include <string>

namespace charthost {

// Appends `value` in its shortest form that reads back to the same double.
void AppendDouble(std::string& out, double value);

// CSV with the columns `bar`, the bars' date column (when they have one) and
// one column per plot name in the order first plotted; a bar with nothing
// plotted under a name gets an empty field, a plotted NaN "nan".
std::string FormatPlotCsv(const BarsFile& bars, const CKXBaseData& base);

} // namespace charthost
