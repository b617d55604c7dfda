// The run's output: one row per bar with its plotted values.
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarsCsv.h"

#include <functional>
#include <string>
#include <string_view>

namespace charthost {

// Appends `value` in its shortest form that reads back to the same double.
void AppendDouble(std::string& out, double value);

// CSV with the columns `bar`, the bars' time column (when they have one, as
// written) and one column per plot name in the order first plotted; one row
// per bar of data set 0 of data source 0 of `base`; a bar with nothing
// plotted under a name gets an empty field, a plotted NaN "nan". The text is
// handed to `write` in pieces of at most 64 kB, in order, so that it is never
// held whole; an exception from `write` passes out.
void WritePlotCsv(const BarsFile& bars, const CKXBaseData& base,
                  const std::function<void(std::string_view)>& write);

// The same text, whole.
std::string FormatPlotCsv(const BarsFile& bars, const CKXBaseData& base);

} // namespace charthost
