/*
 * Builds the whole CSV text in one string: a header row, then a row per bar, numbered from 0.
 * Header and rows go through the date column and the plots in the same order, which keeps fields
 * under their names. Numbers are written by to_chars, which ignores the locale, so no decimal
 * comma can split a field.
 */
#include "tools/chart-host/PlotCsv.h"

#include <charconv>
#include <cmath>

namespace charthost {
namespace {

// Quotes a text field when CSV needs it.
void AppendText(std::string& out, const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

} // namespace

void AppendDouble(std::string& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string FormatPlotCsv(const BarsFile& bars, const CKXBaseData& base)
{
    const bool dated = !bars.dateHeader.empty();
    std::string out = "bar";
    if (dated) {
        out += ',';
        AppendText(out, bars.dateHeader);
    }
    for (const CKXPlot& plot : base.plots.plots) {
        out += ',';
        AppendText(out, plot.name);
    }
    out += '\n';
    out.reserve(out.size() + bars.bars.size() * (24 + 24 * base.plots.plots.size()));
    for (std::size_t i = 0; i < bars.bars.size(); ++i) {
        char index[24];
        out.append(index, std::to_chars(index, index + sizeof index, i).ptr);
        if (dated) {
            out += ',';
            AppendText(out, bars.dates[i]);
        }
        for (const CKXPlot& plot : base.plots.plots) {
            out += ',';
            // A plot may hold fewer values than there are bars, so the size is tested before
            // indexing. The comma is already out, so a skipped value keeps its column.
            if (i < plot.values.size() && !IsNotPlotted(plot.values[i])) {
                AppendDouble(out, plot.values[i]);
            }
        }
        out += '\n';
    }
    return out;
}

} // namespace charthost
