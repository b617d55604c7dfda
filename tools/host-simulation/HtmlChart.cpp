/*
 * Turns a finished run's chart record into one self-contained HTML page, with the chart's style,
 * scripts and data all inlined. RenderHtmlChart first checks that the chart library was built in,
 * then writes the head, the empty legend and pane elements, the data as a JSON element, and the
 * scripts last. The JSON comes from DataJson, which takes the bars and plots from the record and
 * the date texts from the bars file, and brings each value column to one entry per bar so that an
 * index means the same bar in all of them. Numeric columns pass through ColumnJson, which carries
 * their bytes as Base64.
 */
#include "tools/host-simulation/HtmlChart.h"

#include "tools/host-simulation/ChartContent.h"
#include "tools/host-simulation/ChartData.h"
#include "tools/host-simulation/ChartPageAssets.h"
#include "tools/support/Errors.h"

#include <algorithm>
#include <cctype>

namespace charthost {
namespace {

// {"fixed":true,"scale":2,"data":"...","nonFinite":"..."}
std::string ColumnJson(const EncodedColumn& column)
{
    return std::string("{\"fixed\":") + (column.fixedPoint ? "true" : "false") +
           ",\"scale\":" + std::to_string(column.scale) + ",\"data\":\"" + Base64(column.bytes) +
           "\",\"nonFinite\":\"" + Base64(column.nonFinite) + "\"}";
}

// Copies what `field` returns for each bar into a column of doubles, in bar order, and encodes
// that; no bars give an empty column.
template <typename Field> std::string BarColumn(const std::vector<CKXBar>& bars, Field field)
{
    std::vector<double> values(bars.size());
    std::transform(bars.begin(), bars.end(), values.begin(), field);
    return ColumnJson(EncodeColumn(values));
}

// Each bar's CloseMove in two bits, four bars a byte, the first in the low
// bits.
std::string Moves(const std::vector<CKXBar>& bars)
{
    // Rounds up to whole bytes: 5 bars take (5 + 3) / 4 = 2 bytes, and no bars take none. The zero
    // fill matters, since the loop only ORs bits in.
    std::string bytes((bars.size() + 3) / 4, '\0');
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Bar 6 goes into byte 1, shifted left by 4. The shift leaves room for values 0 to 3 only:
        // a larger CloseMove would spill into the next bar's bits. The cast to unsigned char keeps
        // a byte with its top bit set from being sign-extended.
        bytes[i / 4] =
            static_cast<char>(static_cast<unsigned char>(bytes[i / 4]) |
                              static_cast<unsigned>(CloseMoveOf(bars, i)) << (2 * (i % 4)));
    }
    return Base64(bytes);
}

std::string DataJson(const BarsFile& file, const CKXBaseData& base, const std::string& title,
                     const std::vector<std::string>& sourceTitles)
{
    const std::vector<CKXBar>& bars = ChartBars(base);
    // The file's dates are matched to the record's bars by index alone, so they are used only when
    // the counts agree. Otherwise the header is written empty and the "time" and "dates" keys are
    // left out.
    const bool dated = !file.dateHeader.empty() && file.dates.size() == bars.size();
    std::string json = "{\"title\":" + JsonString(title);
    json += ",\"bars\":" + std::to_string(bars.size());
    json += std::string(",\"ohlc\":") + (file.hasOhlc ? "true" : "false");
    json += std::string(",\"unixTimes\":") + (file.unixTimes ? "true" : "false");
    json += ",\"dateHeader\":" + JsonString(dated ? file.dateHeader : "");
    if (dated) {
        std::vector<std::int64_t> times(bars.size());
        std::transform(bars.begin(), bars.end(), times.begin(),
                       [](const CKXBar& bar) { return bar.time; });
        json += ",\"time\":" + ColumnJson(EncodeColumn(times));
        const EncodedTexts texts = EncodeTexts(file.dates);
        // The restart interval is written beside the data, so the page need not repeat the
        // constant.
        json += ",\"dates\":{\"restart\":" + std::to_string(kTextRestart) + ",\"data\":\"" +
                Base64(texts.bytes) +
                "\",\"restarts\":" + ColumnJson(EncodeColumn(texts.restarts)) + "}";
    }
    json += ",\"open\":" + BarColumn(bars, [](const CKXBar& bar) { return bar.open; });
    json += ",\"high\":" + BarColumn(bars, [](const CKXBar& bar) { return bar.high; });
    json += ",\"low\":" + BarColumn(bars, [](const CKXBar& bar) { return bar.low; });
    json += ",\"close\":" + BarColumn(bars, [](const CKXBar& bar) { return bar.close; });
    json += ",\"volume\":" + BarColumn(bars, [](const CKXBar& bar) { return bar.volume; });
    json += ",\"moves\":\"" + Moves(bars) + "\"";
    json += ",\"sources\":[";
    const std::vector<SourcePane> sources = SourcePanes(base, sourceTitles);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        // An absent bar is missing, as a bar with nothing plotted, not NaN.
        std::vector<double> closes = sources[k].closes;
        // `absent` is read at the index of the close, so it must be at least as long as `closes`.
        for (std::size_t i = 0; i < closes.size(); ++i) {
            closes[i] = sources[k].absent[i] ? NotPlotted() : closes[i];
        }
        closes.resize(bars.size(), NotPlotted()); // a source with no data set: nothing
        json += std::string(k == 0 ? "" : ",") + "{\"title\":" + JsonString(sources[k].title) +
                ",\"values\":" + ColumnJson(EncodeColumn(closes)) + "}";
    }
    json += "],\"plots\":[";
    const auto& plots = base.plots.plots;
    for (std::size_t p = 0; p < plots.size(); ++p) {
        // A copy, because the record is const and the resize changes the length: with 100 bars, a
        // plot of 98 values gains two unplotted ones, and a longer plot is cut to 100.
        std::vector<double> values = plots[p].values;
        values.resize(bars.size(), NotPlotted()); // as the CSV's empty fields
        json += std::string(p == 0 ? "" : ",") + "{\"title\":" + JsonString(plots[p].name) +
                ",\"values\":" + ColumnJson(EncodeColumn(values)) + "}";
    }
    return json + "]}";
}

} // namespace

bool IsHtmlChartPath(const std::string& path)
{
    // Searching for separators along with the dot finds the last of them: "out.html/chart" stops
    // at the slash and is refused, while "a.b/chart.HTM" gives "HTM", which is lowered before the
    // comparison.
    const std::size_t dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.') {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, so the characters are taken as
    // unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "html" || extension == "htm";
}

// An empty result means that a chart can be written; otherwise the text is the reason, which
// RenderHtmlChart throws as a ToolError.
std::string HtmlChartUnavailable()
{
    if (!ChartPage().uplotScript.empty()) {
        return "";
    }
    return "this chart-host was built without the chart library uPlot, which an HTML chart "
           "embeds: run `npm ci` in the source tree (it installs the version package.json "
           "pins into node_modules/), then configure and build again; or write an SVG chart "
           "(--chart FILE.svg)";
}

std::string RenderHtmlChart(const BarsFile& file, const CKXBaseData& base, const std::string& name,
                            const std::vector<std::string>& sourceTitles)
{
    if (const std::string why = HtmlChartUnavailable(); !why.empty()) {
        throw ToolError(why);
    }
    const ChartPageAssets& assets = ChartPage();
    // Kept unescaped, because each use escapes it its own way: EscapeMarkup for the title and
    // heading, JsonString for the data.
    const std::string title = ChartTitle(file, ChartBars(base), name);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy goes into a double-quoted attribute as it is, so it must not contain a double
    // quote.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(assets.policy) +
            "\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + EscapeMarkup(title) + "</title>\n";
    page += "<style>" + std::string(assets.uplotStyle) + "</style>\n";
    page += "<style>" + std::string(assets.pageStyle) + "</style>\n";
    page += "</head>\n<body>\n";
    page += "<h1 id=\"title\">" + EscapeMarkup(title) + "</h1>\n";
    page += "<p id=\"help\">Drag across a pane to zoom into those bars; double-click, Escape or "
            "0 to see them all. Keys: \xE2\x86\x90 \xE2\x86\x92 move the crosshair a bar, "
            "+ and \xE2\x88\x92 zoom, Shift+\xE2\x86\x90 \xE2\x86\x92 pan.</p>\n";
    page +=
        "<div id=\"legend\" aria-live=\"polite\"></div>\n<div id=\"panes\" tabindex=\"0\"></div>\n";
    // Data, not script: the browser never runs it, and the JSON's escapes
    // keep any name from ending the element.
    page += "<script type=\"application/json\" id=\"chart-data\">" +
            DataJson(file, base, title, sourceTitles) + "</script>\n";
    // Inline scripts run in order as the browser parses them, so the library comes before the
    // page's script, and both come after the elements and data above.
    page += "<script>" + std::string(assets.uplotScript) + "</script>\n";
    page += "<script>" + std::string(assets.pageScript) + "</script>\n";
    page += "</body>\n</html>\n";
    return page;
}

} // namespace charthost
