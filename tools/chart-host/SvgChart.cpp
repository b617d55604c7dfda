/*
 * Draws the chart by appending SVG elements to one string, top to bottom: price, volume, the
 * closes of further data sources, then the plots. For each pane the finite values give a range,
 * MakePane pads it into a value axis, PaneFrame draws the grid, and the data is drawn over it,
 * since later elements cover earlier ones. X gives the horizontal position in every pane, so a bar
 * stands at the same place in all of them. The total height is computed before any pane is drawn
 * and has to agree with the steps by which the panes later move down.
 */
#include "tools/chart-host/SvgChart.h"

#include "runtime/Compare.h"
#include "tools/chart-host/BarTime.h"
#include "tools/chart-host/PlotCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

namespace charthost {
namespace {

// Sizes are in SVG user units. Between the margins 1100 - 80 - 60 = 960 units remain for the bars,
// and the same 960 decides when several bars have to share a column.
constexpr double kWidth = 1100;
constexpr double kLeft = 80;  // room for the value axis
constexpr double kRight = 60; // room for the last values
constexpr double kTop = 40;   // room for the title
constexpr double kPriceHeight = 320;
constexpr double kPaneHeight = 170;
constexpr double kVolumeHeight = 90;
constexpr double kGap = 36;  // between panes, room for a pane's title
constexpr double kAxis = 40; // date labels under the last pane
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

// Rounds to hundredths to keep the document small: 12.3456 becomes 12.35 and 80 stays 80.
// AppendDouble writes a decimal point in any locale, as SVG requires.
std::string Num(double value)
{
    std::string out;
    AppendDouble(out, std::round(value * 100) / 100);
    return out;
}

// Titles, plot names and date labels have to pass through here, as a bare ampersand or less-than
// sign would make the document ill-formed XML. Each input character is looked at once, so the
// ampersands this adds are not escaped again.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A value label: short, readable, exact enough for an axis: 1.53B, 12.5M,
// 250k, 0.25.
std::string Label(double value)
{
    const double magnitude = std::fabs(value);
    char buffer[32];
    const struct
    {
        double scale;
        const char* suffix;
    } units[] = {{1e9, "B"}, {1e6, "M"}, {1e3, "k"}};
    for (const auto& unit : units) {
        // The units run from largest to smallest and the first that fits wins. Comparing the
        // magnitude gives negative values a unit too: -2500000 becomes -2.5M.
        if (magnitude >= unit.scale) {
            std::snprintf(buffer, sizeof buffer, "%.3g%s", value / unit.scale, unit.suffix);
            return buffer;
        }
    }
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into the
// number of parts nearest to six.
double NiceStep(double span)
{
    if (!(span > 0) || !std::isfinite(span)) {
        return 1.0;
    }
    // For a span of 50, 50 / 6 is about 8.3, so the power is 1 and the candidates are 1, 2, 5 and
    // 10. They give 50, 25, 10 and 5 parts; 5 is nearest to six, so the step is 10.
    const double power = std::pow(10.0, std::floor(std::log10(span / 6)));
    double best = power;
    for (const double step : {power, 2 * power, 5 * power, 10 * power}) {
        if (std::fabs(span / step - 6) < std::fabs(span / best - 6)) {
            best = step;
        }
    }
    return best;
}

// The vertical scale of one pane: the values from low to high are spread over the height that
// starts at top.
struct Pane
{
    double top;
    double height;
    double low;
    double high;

    double Y(double value) const
    {
        const double span = high - low;
        // SVG's y grows downwards, so the low value lands on the bottom edge. With top 100, height
        // 200 and a range of 0 to 10, the value 2.5 gives t = 0.25 and y = 250. An empty range
        // puts everything at mid-height instead of dividing by zero.
        const double t = span > 0 ? (value - low) / span : 0.5;
        return top + height - t * height;
    }
};

// Callers start with low at plus infinity and high at minus infinity, so a range that is still
// inverted here means that no finite value was seen.
Pane MakePane(double top, double height, double low, double high)
{
    if (!(low <= high)) { // nothing finite to show
        low = 0;
        high = 1;
    }
    // 5% of the range is added at each end: 40 to 60 becomes 39 to 61. A constant series has no
    // range, so it gets 1 each way, and a flat line at 5 runs on an axis from 4 to 6.
    const double pad = (high - low) * 0.05 + (high == low ? 1 : 0);
    // Data that never goes below zero gets an axis that does not either.
    const double bottom = low >= 0 && low - pad < 0 ? 0.0 : low - pad;
    return Pane{top, height, bottom, high + pad};
}

// Collects the document's text in `out`. RenderSvgChart appends to the same string directly, so
// the order of the calls is the order of painting, and a pane's frame has to come before its data.
class Svg
{
public:
    std::string out;

    void PaneFrame(const Pane& pane, const std::string& title, std::size_t bars,
                   const std::function<std::string(std::size_t)>& label, bool dateLabels,
                   double (*x)(std::size_t, std::size_t))
    {
        const double right = kWidth - kRight;
        out += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(pane.top - 8) + "\" class=\"pane\">" +
               Escape(title) + "</text>\n";
        out += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(pane.top) + "\" width=\"" +
               Num(right - kLeft) + "\" height=\"" + Num(pane.height) + "\" class=\"frame\"/>\n";
        // Value ticks on round numbers, and the zero line when 0 is in range.
        const double step = NiceStep(pane.high - pane.low);
        // Starts at the first multiple of the step that is not below the pane's low end: with low
        // 39 and step 5 the ticks are 40, 45, 50 and so on.
        for (double value = std::ceil(pane.low / step) * step; value <= pane.high; value += step) {
            // Repeated addition can leave a tiny remainder where zero is meant, as in -0.3 + 0.1 +
            // 0.1 + 0.1. Snapping it to 0 gives the label "0" and the zero line's style.
            const double tick = std::fabs(value) < step * 1e-9 ? 0.0 : value;
            const double y = pane.Y(tick);
            out += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(right) + "\" y1=\"" + Num(y) +
                   "\" y2=\"" + Num(y) + "\" class=\"" + (tick == 0.0 ? "zero" : "grid") + "\"/>\n";
            out += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(y + 4) + "\" class=\"value\">" +
                   Label(tick) + "</text>\n";
        }
        const std::size_t ticks = std::min<std::size_t>(bars, 8);
        for (std::size_t t = 0; t < ticks; ++t) {
            // Spreads up to eight marks evenly, with the first and last bar among them: 100 bars
            // give bars 0, 14, 28, 42, 56, 70, 84 and 99. A single mark is handled apart because
            // ticks - 1 would be a zero divisor.
            const std::size_t bar = ticks == 1 ? 0 : t * (bars - 1) / (ticks - 1);
            const double xx = x(bar, bars);
            out += "<line x1=\"" + Num(xx) + "\" x2=\"" + Num(xx) + "\" y1=\"" + Num(pane.top) +
                   "\" y2=\"" + Num(pane.top + pane.height) + "\" class=\"grid\"/>\n";
            if (dateLabels) {
                // The outer labels lean inwards so that none is clipped.
                // (A style, since the class's text-anchor outranks an attribute.)
                const char* anchor = ticks > 1 && t == 0           ? " style=\"text-anchor:start\""
                                     : ticks > 1 && t + 1 == ticks ? " style=\"text-anchor:end\""
                                                                   : "";
                out += "<text x=\"" + Num(xx) + "\" y=\"" + Num(pane.top + pane.height + 16) +
                       "\" class=\"date\"" + anchor + ">" + Escape(label(bar)) + "</text>\n";
            }
        }
    }

    // Volume bars, coloured by the plug-in's own rule: up where the close
    // rose against the previous close (formula::Greater), down where it fell
    // (formula::Less), grey where it held. Bars that share a pixel column are
    // drawn as one, by the largest volume and the direction of most volume.
    void VolumeBars(const Pane& pane, const std::vector<CKXBar>& bars,
                    double (*x)(std::size_t, std::size_t))
    {
        const std::size_t count = bars.size();
        const double columns = kWidth - kLeft - kRight;
        // Whole division: up to 1919 bars each bar has its own column, and 3000 bars go three to a
        // column.
        const std::size_t perColumn =
            std::max<std::size_t>(1, count / static_cast<std::size_t>(columns));
        // The inner division rounds up to the number of columns drawn, and 0.7 leaves space
        // between them: 95 bars give 960 / 96 * 0.7 = 7 units. The width never falls below 1.
        const double width = std::max(
            1.0, columns / static_cast<double>((count + perColumn - 1) / perColumn + 1) * 0.7);
        for (std::size_t start = 0; start < count; start += perColumn) {
            const std::size_t end = std::min(count, start + perColumn);
            double largest = 0.0;
            double net = 0.0;
            for (std::size_t i = start; i < end; ++i) {
                const double volume = bars[i].volume;
                if (!std::isfinite(volume)) {
                    continue;
                }
                largest = std::max(largest, volume);
                // The first bar has no previous close and adds nothing to the net. The first bar
                // of a later column is compared with the last bar of the column before. Volumes of
                // 100 up, 60 down and 50 down give a net of -10: a "down" column of height 100.
                if (i > 0 && formula::Greater(bars[i].close, bars[i - 1].close)) {
                    net += volume;
                } else if (i > 0 && formula::Less(bars[i].close, bars[i - 1].close)) {
                    net -= volume;
                }
            }
            if (largest <= 0.0) {
                continue;
            }
            const char* kind = net > 0 ? "up" : net < 0 ? "down" : "flat";
            const double top = pane.Y(largest);
            // The column is centred on its middle bar. A volume that is tiny beside the largest
            // still gets half a unit of height, so it does not vanish.
            out += "<rect x=\"" + Num(x((start + end - 1) / 2, count) - width / 2) + "\" y=\"" +
                   Num(top) + "\" width=\"" + Num(width) + "\" height=\"" +
                   Num(std::max(pane.Y(0.0) - top, 0.5)) + "\" class=\"" + kind + "\"/>\n";
        }
    }

    void Polyline(const Pane& pane, const std::vector<double>& values, std::size_t bars,
                  double (*x)(std::size_t, std::size_t), const char* colour)
    {
        // Gaps (NaN, infinities) break the line.
        std::string points;
        // Writes the points gathered so far as one line and empties the buffer, so the next point
        // begins a new line. With nothing gathered it writes nothing, which makes repeated gaps
        // harmless.
        auto flush = [&] {
            if (!points.empty()) {
                out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
                       "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
                points.clear();
            }
        };
        auto point = [&](std::size_t bar, double value) {
            points += Num(x(bar, bars)) + "," + Num(pane.Y(value)) + " ";
        };
        // More bars than pixels: each run of bars that shares a pixel column
        // is drawn by its lowest and highest value, in the order they came,
        // which keeps every swing visible in a file of bounded size.
        const std::size_t count = std::min(values.size(), bars);
        const std::size_t perColumn =
            std::max<std::size_t>(1, count / static_cast<std::size_t>(kWidth - kLeft - kRight));
        for (std::size_t start = 0; start < count; start += perColumn) {
            const std::size_t end = std::min(count, start + perColumn);
            // `end` lies outside the column and stands for "no finite value yet".
            std::size_t low = end;
            std::size_t high = end;
            for (std::size_t i = start; i < end; ++i) {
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
            // The lower index goes first, so the line never runs backwards. The values 3, 9, 1
            // give the points 9 and then 1; a column with one bar, or with equal values, gives a
            // single point.
            point(std::min(low, high), values[std::min(low, high)]);
            if (low != high) {
                point(std::max(low, high), values[std::max(low, high)]);
            }
        }
        flush();
    }
};

// The centre of the bar's slot. With 10 bars a slot is 96 units wide, so bar 0 stands at 128 and
// bar 9 at 992, both half a slot inside the frame.
double X(std::size_t bar, std::size_t bars)
{
    const double plotWidth = kWidth - kLeft - kRight;
    const double step = plotWidth / static_cast<double>(std::max<std::size_t>(bars, 1));
    return kLeft + step * (static_cast<double>(bar) + 0.5);
}

// Only widens the bounds it is given and passes over NaN and infinities, which would otherwise
// spoil the scale of the whole pane.
void Range(const std::vector<double>& values, double& low, double& high)
{
    for (const double v : values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
}

const std::vector<CKXBar>& ChartBars(const CKXBaseData& base)
{
    // The function returns a reference, so the empty case needs a vector that outlives the call.
    static const std::vector<CKXBar> none;
    return base.dataSources.empty() || base.dataSources.front().dataSets.empty()
               ? none
               : base.dataSources.front().dataSets.front().bars;
}

// The close of each data source beyond 0, aligned to the bars, in a pane of
// its own from `top` down: a gap repeats the close, an absent bar (NaN)
// breaks the line. The last pane carries the date labels when `lastPanes`.
// Returns the top of the next pane.
double SecondaryClosePanes(Svg& svg, const CKXBaseData& base,
                           const std::vector<std::string>& titles, double top, std::size_t count,
                           const std::function<std::string(std::size_t)>& label, bool lastPanes)
{
    for (std::size_t k = 1; k < base.dataSources.size(); ++k) {
        std::vector<double> closes;
        if (!base.dataSources[k].dataSets.empty()) {
            for (const CKXBar& bar : base.dataSources[k].dataSets.front().bars) {
                closes.push_back(bar.close);
            }
        }
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        Range(closes, low, high);
        const Pane pane = MakePane(top, kPaneHeight, low, high);
        // Titles start with data source 1, so source k has entry k - 1. A source without an entry
        // is named by its number alone. One without a data set still gets its pane, empty, which
        // keeps the layout equal to the computed height.
        const std::string name = k <= titles.size() ? ": " + titles[k - 1] : "";
        svg.PaneFrame(pane, "Data source " + std::to_string(k) + name + " (close)", count, label,
                      lastPanes && k + 1 == base.dataSources.size(), X);
        svg.Polyline(pane, closes, count, X, "#555");
        top += kPaneHeight + kGap;
    }
    return top;
}

} // namespace

std::string RenderSvgChart(const BarsFile& file, const CKXBaseData& base, const std::string& title,
                           const std::vector<std::string>& sourceTitles)
{
    const std::vector<CKXBar>& bars = ChartBars(base);
    const std::size_t count = bars.size();
    // A bar's label: its time as written; a unix stamp as a UTC date-time.
    const auto label = [&](std::size_t bar) {
        return file.unixTimes && bar < count ? FormatUtc(bars[bar].time)
               : bar < file.dates.size()     ? std::string(file.dates[bar])
                                             : std::to_string(bar);
    };
    const std::size_t panes = base.plots.plots.size();
    const std::size_t sourcePanes = base.dataSources.empty() ? 0 : base.dataSources.size() - 1;
    // Has to match the steps of `top` below. The fixed part is 40 + 320 + 36 + 90 + 40 = 526 and
    // each further pane adds 206, so two of them give 938: the second ends at 898 and the date
    // labels have the last 40.
    const double height = kTop + kPriceHeight + kGap + kVolumeHeight +
                          static_cast<double>(panes + sourcePanes) * (kGap + kPaneHeight) + kAxis;
    Svg svg;
    std::string& out = svg.out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
           Num(height) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    // These rules outrank attributes on the elements. That is why .last sets no fill: each plot's
    // last value brings its own colour as an attribute. The up and down classes set both fill and
    // stroke because wicks and bodies share them.
    out += "<style>.frame{fill:none;stroke:#888}.grid{stroke:#e4e4e4}"
           ".value{text-anchor:end;fill:#444}.date{text-anchor:middle;fill:#444}"
           ".pane{font-weight:bold;fill:#222}.title{font-size:15px;font-weight:bold}"
           ".zero{stroke:#777;stroke-dasharray:4 3}.last{font-weight:bold}"
           ".flat{fill:#999;stroke:#999}.up{fill:#2ca02c;stroke:#2ca02c}.down{fill:#d62728;stroke:#"
           "d62728}</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + Num(kLeft) + "\" y=\"20\" class=\"title\">" + Escape(title) + "</text>\n";

    if (count == 0) {
        out += "<text x=\"" + Num(kWidth / 2) + "\" y=\"" + Num(height / 2) +
               "\" class=\"date\" font-size=\"16\">no bars</text>\n</svg>\n";
        return out;
    }

    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::vector<double> closes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const CKXBar& bar = bars[i];
        closes[i] = bar.close;
        for (const double v : {bar.low, bar.high, bar.close}) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    // The frame starts 24 lower to leave room for the pane's title under the chart's title. The
    // height shrinks by the same 24, so the bottom stays at 360, where the volume pane's position
    // expects it.
    const Pane price = MakePane(kTop + 24, kPriceHeight - 24, low, high);
    // Candles only where each has room; the title says what is drawn.
    const bool candles = file.hasOhlc && count <= 600;
    svg.PaneFrame(price, candles ? "Price (candles)" : "Price (close)", count, label, false, X);
    if (candles) {
        const double body = std::max(1.0, (kWidth - kLeft - kRight) / (count + 1) * 0.6);
        for (std::size_t i = 0; i < count; ++i) {
            const CKXBar& bar = bars[i];
            const double xx = X(i, count);
            // A bar that closes where it opened counts as up. Its body has no height of its own,
            // so the minimum of 0.8 below draws it as a thin dash.
            const char* kind = bar.close >= bar.open ? "up" : "down";
            const double top = price.Y(std::max(bar.open, bar.close));
            const double bottom = price.Y(std::min(bar.open, bar.close));
            out += "<line x1=\"" + Num(xx) + "\" x2=\"" + Num(xx) + "\" y1=\"" +
                   Num(price.Y(bar.high)) + "\" y2=\"" + Num(price.Y(bar.low)) + "\" class=\"" +
                   kind + "\"/>\n";
            out += "<rect x=\"" + Num(xx - body / 2) + "\" y=\"" + Num(top) + "\" width=\"" +
                   Num(body) + "\" height=\"" + Num(std::max(bottom - top, 0.8)) + "\" class=\"" +
                   kind + "\"/>\n";
        }
    } else {
        svg.Polyline(price, closes, count, X, "#333");
    }

    // Volume under the price: OBV is read against it.
    double volumeHigh = 0.0;
    for (const CKXBar& bar : bars) {
        if (std::isfinite(bar.volume)) {
            volumeHigh = std::max(volumeHigh, bar.volume);
        }
    }
    const double volumeTop = kTop + kPriceHeight + kGap;
    // Built without MakePane so that the axis starts at exactly 0 and column heights stay in
    // proportion to volume. Without any volume the top is 1, which avoids an empty range.
    const Pane volume{volumeTop, kVolumeHeight, 0.0, volumeHigh > 0 ? volumeHigh * 1.05 : 1.0};
    svg.PaneFrame(volume, "Volume", count, label, panes == 0 && sourcePanes == 0, X);
    svg.VolumeBars(volume, bars, X);

    double top = volumeTop + kVolumeHeight + kGap;
    // Date labels belong under the lowest pane only. Plots come last, so the volume pane and these
    // panes carry labels only when nothing follows them.
    top = SecondaryClosePanes(svg, base, sourceTitles, top, count, label, panes == 0);
    for (std::size_t p = 0; p < panes; ++p) {
        const CKXPlot& plot = base.plots.plots[p];
        double plotLow = std::numeric_limits<double>::infinity();
        double plotHigh = -plotLow;
        Range(plot.values, plotLow, plotHigh);
        const Pane pane = MakePane(top, kPaneHeight, plotLow, plotHigh);
        svg.PaneFrame(pane, plot.name, count, label, p + 1 == panes, X);
        // The colours repeat after the fifth plot. The label below uses the same index, so it
        // matches its line.
        svg.Polyline(pane, plot.values, count, X, kPalette[p % std::size(kPalette)]);
        // The last value plotted, at the right edge.
        for (std::size_t i = plot.values.size(); i-- > 0;) {
            if (std::isfinite(plot.values[i])) {
                out += "<text x=\"" + Num(kWidth - kRight + 3) + "\" y=\"" +
                       Num(pane.Y(plot.values[i]) + 4) + "\" class=\"last\" fill=\"" +
                       kPalette[p % std::size(kPalette)] + "\">" + Label(plot.values[i]) +
                       "</text>\n";
                break;
            }
        }
        top += kPaneHeight + kGap;
    }
    out += "</svg>\n";
    return out;
}

} // namespace charthost
