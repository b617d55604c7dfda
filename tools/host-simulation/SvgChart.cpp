#include "tools/host-simulation/SvgChart.h"

#include "host/DataSources.h"
#include "runtime/Compare.h"
#include "tools/host-simulation/ChartAxes.h"
#include "tools/host-simulation/ChartContent.h"
#include "tools/host-simulation/PlotCsv.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace charthost {
namespace {

constexpr double kWidth = 1100;
constexpr double kLeft = 80;  // room for the value axis
constexpr double kRight = 70; // room for the last values
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kTop = 40; // room for the title
constexpr double kPriceHeight = 320;
constexpr double kPaneHeight = 170;
constexpr double kVolumeHeight = 90;
constexpr double kGap = 36;  // between panes, room for a pane's title
constexpr double kAxis = 40; // date labels under the last pane
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

std::string Num(double value)
{
    std::string out;
    AppendDouble(out, std::round(value * 100) / 100);
    return out;
}

// Each bar has a slot of the same width across the plot, its candle or point
// at the slot's middle: half a bar of room at either end.
struct BarAxis
{
    std::size_t count;
    double Slot() const
    {
        return kPlotWidth / static_cast<double>(std::max<std::size_t>(count, 1));
    }
    double X(std::size_t bar) const { return kLeft + Slot() * (static_cast<double>(bar) + 0.5); }
    double Edge(std::size_t bar) const { return kLeft + Slot() * static_cast<double>(bar); }
    // More bars than pixels: the bars are drawn in one group per pixel
    // column, group g holding bars [Group(g), Group(g + 1)).
    std::size_t Groups() const { return std::min(count, static_cast<std::size_t>(kPlotWidth)); }
    std::size_t Group(std::size_t g) const { return g * count / Groups(); }
    double GroupX(std::size_t g) const
    {
        return kLeft + kPlotWidth / static_cast<double>(Groups()) * (static_cast<double>(g) + 0.5);
    }
};

struct Pane
{
    double top;
    double height;
    double low;
    double high;

    double Y(double value) const
    {
        const double span = high - low;
        const double t = span > 0 ? (value - low) / span : 0.5;
        return top + height - t * height;
    }
};

Pane MakePane(double top, double height, double low, double high)
{
    if (!(low <= high)) { // nothing finite to show
        low = 0;
        high = 1;
    }
    const double pad = (high - low) * 0.05 + (high == low ? 1 : 0);
    // Data that never goes below zero gets an axis that does not either.
    const double bottom = low >= 0 && low - pad < 0 ? 0.0 : low - pad;
    return Pane{top, height, bottom, high + pad};
}

class Svg
{
public:
    std::string out;
    BarAxis axis;
    std::vector<AxisTick> ticks;

    // A pane's frame, title, value ticks (with their axis, returned) and the
    // bar axis's grid, with the bar axis's labels under it when `labels`.
    ValueAxis PaneFrame(const Pane& pane, const std::string& titleMarkup, bool labels)
    {
        const double right = kWidth - kRight;
        out += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(pane.top - 8) + "\" class=\"pane\">" +
               titleMarkup + "</text>\n";
        out += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(pane.top) + "\" width=\"" +
               Num(kPlotWidth) + "\" height=\"" + Num(pane.height) + "\" class=\"frame\"/>\n";
        const ValueAxis values = MakeValueAxis(pane.low, pane.high);
        for (std::size_t i = 0; i < values.ticks.size(); ++i) {
            const double y = pane.Y(values.ticks[i]);
            out += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(right) + "\" y1=\"" + Num(y) +
                   "\" y2=\"" + Num(y) + "\" class=\"" +
                   (values.ticks[i] == 0.0 ? "zero" : "grid") + "\"/>\n";
            out += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(y + 4) + "\" class=\"value\">" +
                   values.labels[i] + "</text>\n";
        }
        for (const AxisTick& tick : ticks) {
            const double x = axis.Edge(tick.bar);
            out += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" + Num(pane.top) +
                   "\" y2=\"" + Num(pane.top + pane.height) + "\" class=\"grid\"/>\n";
            if (labels) {
                out += "<text x=\"" + Num(x) + "\" y=\"" + Num(pane.top + pane.height + 16) +
                       "\" class=\"date\">" + EscapeMarkup(tick.label) + "</text>\n";
            }
        }
        return values;
    }

    // The value at the last bar, at the right edge, with enough digits to
    // tell it from the ticks beside it; none when the last bar has none.
    void LastValue(const Pane& pane, const ValueAxis& values, double value, const char* colour)
    {
        if (!std::isfinite(value)) {
            return;
        }
        const double y = std::clamp(pane.Y(value), pane.top + 4, pane.top + pane.height - 4);
        out += "<text x=\"" + Num(kWidth - kRight + 4) + "\" y=\"" + Num(y + 4) +
               "\" class=\"last\" fill=\"" + colour + "\">" + LastValueLabel(value, values) +
               "</text>\n";
    }

    void Candles(const Pane& pane, const std::vector<CKXBar>& bars)
    {
        const double body = std::clamp(axis.Slot() * 0.6, 1.0, axis.Slot());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const CKXBar& bar = bars[i];
            if (!std::isfinite(bar.open) || !std::isfinite(bar.close) || !std::isfinite(bar.high) ||
                !std::isfinite(bar.low)) {
                continue; // a gap, as in a line
            }
            const double x = axis.X(i);
            const char* kind = bar.close >= bar.open ? "up" : "down";
            const double top = pane.Y(std::max(bar.open, bar.close));
            const double bottom = pane.Y(std::min(bar.open, bar.close));
            out += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" +
                   Num(pane.Y(bar.high)) + "\" y2=\"" + Num(pane.Y(bar.low)) + "\" class=\"" +
                   kind + "\"/>\n";
            out += "<rect x=\"" + Num(x - body / 2) + "\" y=\"" + Num(top) + "\" width=\"" +
                   Num(body) + "\" height=\"" + Num(std::max(bottom - top, 0.8)) + "\" class=\"" +
                   kind + "\"/>\n";
        }
    }

    void Polyline(const Pane& pane, const std::vector<double>& values, const char* colour)
    {
        // Gaps (NaN, infinities) break the line; a value alone between two
        // is a dot, which a polyline of one point would not show.
        std::string points;
        std::size_t inLine = 0;
        double lastX = 0.0;
        double lastY = 0.0;
        auto flush = [&] {
            if (inLine == 1) {
                out += "<circle cx=\"" + Num(lastX) + "\" cy=\"" + Num(lastY) +
                       "\" r=\"1.5\" fill=\"" + colour + "\"/>\n";
            } else if (inLine > 1) {
                out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
                       "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
            }
            points.clear();
            inLine = 0;
        };
        auto point = [&](std::size_t bar) {
            lastX = axis.X(bar);
            lastY = pane.Y(values[bar]);
            points += Num(lastX) + "," + Num(lastY) + " ";
            ++inLine;
        };
        // Each group of bars that shares a pixel column is drawn by its
        // lowest and highest value, in the order they came, which keeps every
        // swing visible in a file of bounded size.
        const std::size_t count = std::min(values.size(), axis.count);
        for (std::size_t g = 0; g < axis.Groups() && axis.Group(g) < count; ++g) {
            const std::size_t end = std::min(count, axis.Group(g + 1));
            std::size_t low = end;
            std::size_t high = end;
            for (std::size_t i = axis.Group(g); i < end; ++i) {
                if (!std::isfinite(values[i])) {
                    flush();
                    low = high = end;
                    continue;
                }
                low = low == end || values[i] < values[low] ? i : low;
                high = high == end || values[i] > values[high] ? i : high;
            }
            if (low == end) {
                continue;
            }
            point(std::min(low, high));
            if (low != high) {
                point(std::max(low, high));
            }
        }
        flush();
    }
};

// Volume per pixel column, split by the plug-in's own rule into the volume
// of bars whose close rose against the previous close (formula::Greater),
// fell (formula::Less) or held: each the mean per bar of the column's bars,
// so that the axis reads as a bar's volume at any length of chart.
struct VolumeColumn
{
    double up = 0.0;
    double down = 0.0;
    double flat = 0.0;
    double Total() const { return up + down + flat; }
};

std::vector<VolumeColumn> VolumeColumns(const std::vector<CKXBar>& bars, const BarAxis& axis)
{
    std::vector<VolumeColumn> columns(axis.Groups());
    for (std::size_t g = 0; g < columns.size(); ++g) {
        const std::size_t start = axis.Group(g);
        const std::size_t end = axis.Group(g + 1);
        VolumeColumn& column = columns[g];
        for (std::size_t i = start; i < end; ++i) {
            const double volume = bars[i].volume;
            if (!std::isfinite(volume) || volume <= 0.0) {
                continue;
            }
            switch (CloseMoveOf(bars, i)) {
            case CloseMove::Up:
                column.up += volume;
                break;
            case CloseMove::Down:
                column.down += volume;
                break;
            case CloseMove::Flat:
                column.flat += volume;
                break;
            }
        }
        const auto n = static_cast<double>(end - start);
        column.up /= n;
        column.down /= n;
        column.flat /= n;
    }
    return columns;
}

// A pane of `values` from `top` down, over their finite range: a gap breaks
// the line, and the value at the last bar is labelled. The date labels go
// under it when `labels`. Returns the top of the next pane.
double LinePane(Svg& svg, double top, const std::string& titleMarkup,
                const std::vector<double>& values, const char* colour, bool labels)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double v : values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const Pane pane = MakePane(top, kPaneHeight, low, high);
    const ValueAxis axis = svg.PaneFrame(pane, titleMarkup, labels);
    svg.Polyline(pane, values, colour);
    // Only a value at the last bar: an earlier one would be stale.
    const std::size_t count = svg.axis.count;
    if (count > 0 && values.size() >= count) {
        svg.LastValue(pane, axis, values[count - 1], colour);
    }
    return top + kPaneHeight + kGap;
}

// The price pane of the chart's bars (`bars`, at least one: those of the bar
// axis) from `top` down, over their finite lows, highs and closes: candles
// when the file has open, high and low and each candle has room, else the
// close as a line; the close at the last bar is labelled. Its title sits in
// the top of its own height: no gap above holds it, as one does for each pane
// under it. Returns the top of the next pane.
double PricePane(Svg& svg, double top, const std::vector<CKXBar>& bars, bool hasOhlc)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::vector<double> closes(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const CKXBar& bar = bars[i];
        closes[i] = bar.close;
        for (const double v : {bar.low, bar.high, bar.close}) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    const Pane pane = MakePane(top + 24, kPriceHeight - 24, low, high);
    // Candles only where each has room; the title says what is drawn.
    const bool candles = hasOhlc && bars.size() <= kSvgCandles;
    const ValueAxis axis =
        svg.PaneFrame(pane, candles ? "Price (candles)" : "Price (close)", false);
    if (candles) {
        svg.Candles(pane, bars);
    } else {
        svg.Polyline(pane, closes, "#333");
    }
    svg.LastValue(pane, axis, bars.back().close, "#333");
    return top + kPriceHeight + kGap;
}

// The volume pane of the chart's bars (`bars`, at least one) from `top` down:
// per pixel column, its bars' mean volume split by how the close moved, the
// parts stacked. The date labels go under it when `labels`. Returns the top
// of the next pane.
double VolumePane(Svg& svg, double top, const std::vector<CKXBar>& bars, bool labels)
{
    const std::size_t count = bars.size();
    const std::vector<VolumeColumn> columns = VolumeColumns(bars, svg.axis);
    double high = 0.0;
    for (const VolumeColumn& column : columns) {
        high = std::max(high, column.Total());
    }
    const Pane pane{top, kVolumeHeight, 0.0, high > 0 ? high * 1.05 : 1.0};
    const std::size_t perColumn = count / columns.size();
    const std::string title =
        std::string(perColumn > 1
                        ? std::string("Volume per bar, the mean of each pixel column's ") +
                              (count % columns.size() == 0 ? "" : "about ") + CountText(perColumn) +
                              " bars"
                        : "Volume") +
        " (close <tspan class=\"upText\">up</tspan>, <tspan class=\"downText\">down</tspan>, "
        "<tspan class=\"flatText\">unchanged</tspan>)";
    svg.PaneFrame(pane, title, labels);
    const double columnWidth = kPlotWidth / static_cast<double>(columns.size());
    const double width = perColumn > 1 ? columnWidth : std::max(1.0, columnWidth * 0.7);
    for (std::size_t g = 0; g < columns.size(); ++g) {
        // Stacked from the axis: up, down, unchanged.
        double stacked = 0.0;
        const VolumeColumn& column = columns[g];
        for (const auto& [part, kind] : {std::pair<double, const char*>{column.up, "up"},
                                         {column.down, "down"},
                                         {column.flat, "flat"}}) {
            if (part <= 0.0) {
                continue;
            }
            const double y = pane.Y(stacked + part);
            svg.out += "<rect x=\"" + Num(svg.axis.GroupX(g) - width / 2) + "\" y=\"" + Num(y) +
                       "\" width=\"" + Num(width) + "\" height=\"" +
                       Num(std::max(pane.Y(stacked) - y, 0.5)) + "\" class=\"" + kind +
                       " column\"/>\n";
            stacked += part;
        }
    }
    return top + kVolumeHeight + kGap;
}

// The close of each data source beyond 0, aligned to the bars, in a pane of
// its own from `top` down: a gap repeats the close, an absent bar (NaN)
// breaks the line. The last pane carries the date labels when `lastPanes`.
// Returns the top of the next pane.
double SecondaryClosePanes(Svg& svg, const CKXBaseData& base,
                           const std::vector<std::string>& titles, double top, bool lastPanes)
{
    const std::vector<SourcePane> panes = SourcePanes(base, titles);
    for (std::size_t k = 0; k < panes.size(); ++k) {
        top = LinePane(svg, top, EscapeMarkup(panes[k].title), panes[k].closes, "#555",
                       lastPanes && k + 1 == panes.size());
    }
    return top;
}

} // namespace

std::string RenderSvgChart(const BarsFile& file, const CKXBaseData& base, const std::string& name,
                           const std::vector<std::string>& sourceTitles)
{
    const std::vector<CKXBar>& bars = ChartBars(base);
    const std::size_t count = bars.size();
    const std::size_t panes = base.plots.plots.size();
    const std::size_t sourcePanes = base.dataSources.empty() ? 0 : base.dataSources.size() - 1;
    const double height = kTop + kPriceHeight + kGap + kVolumeHeight +
                          static_cast<double>(panes + sourcePanes) * (kGap + kPaneHeight) + kAxis;
    Svg svg;
    svg.axis = BarAxis{count};
    std::string& out = svg.out;
    // No fixed size: the viewBox scales the chart to the window's width, at
    // the top of a window taller than it.
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 " + Num(kWidth) +
        " " + Num(height) +
        "\" preserveAspectRatio=\"xMidYMin meet\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out += "<style>.frame{fill:none;stroke:#888}.grid{stroke:#e4e4e4}"
           ".value{text-anchor:end;fill:#444}.date{text-anchor:middle;fill:#444}"
           ".pane{font-weight:bold;fill:#222}.title{font-size:15px;font-weight:bold}"
           ".zero{stroke:#777;stroke-dasharray:4 3}.last{font-weight:bold}"
           ".flat{fill:#999;stroke:#999}.up{fill:#2ca02c;stroke:#2ca02c}"
           ".down{fill:#d62728;stroke:#d62728}.column{stroke:none}"
           ".upText{fill:#2ca02c}.downText{fill:#d62728}.flatText{fill:#888}</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + Num(kLeft) + "\" y=\"20\" class=\"title\">" +
           EscapeMarkup(ChartTitle(file, bars, name)) + "</text>\n";

    if (count == 0) {
        out += "<text x=\"" + Num(kWidth / 2) + "\" y=\"" + Num(height / 2) +
               "\" class=\"date\" font-size=\"16\">no bars</text>\n</svg>\n";
        return out;
    }
    svg.ticks = file.dateHeader.empty() ? BarNumberTicks(count, svg.axis.Slot())
                                        : DateTicks(bars, svg.axis.Slot());

    double top = PricePane(svg, kTop, bars, file.hasOhlc);
    // Volume under the price: OBV is read against it.
    top = VolumePane(svg, top, bars, panes == 0 && sourcePanes == 0);
    top = SecondaryClosePanes(svg, base, sourceTitles, top, panes == 0);
    for (std::size_t p = 0; p < panes; ++p) {
        const CKXPlot& plot = base.plots.plots[p];
        top = LinePane(svg, top, EscapeMarkup(plot.name), plot.values,
                       kPalette[p % std::size(kPalette)], p + 1 == panes);
    }
    out += "</svg>\n";
    return out;
}

} // namespace charthost
