// What both charts of a run show, the SVG picture and the interactive page:
// the chart's bars, its title, how each bar's close moved (which colours its
// volume), the panes of the data sources beyond 0, and text made safe for
// markup. Each chart lays these out in its own way; none decides them twice.
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarsCsv.h"

#include <cstddef>
#include <string>
#include <vector>

namespace charthost {

// Candles up to this many bars in the SVG, else the close: each candle
// needs a pixel column or two of its own.
inline constexpr std::size_t kSvgCandles = 600;

// The bars of data set 0 of data source 0, none when the record has none.
const std::vector<CKXBar>& ChartBars(const CKXBaseData& base);

// "in.csv: 300 bars, 2024-01-02 to 2025-02-24": the file and the range of
// its bar times (date-times when some bar has a time of day; UTC when they
// were unix stamps); "in.csv: no bars", "in.csv: 3 bars (no dates)".
std::string ChartTitle(const BarsFile& file, const std::vector<CKXBar>& bars,
                       const std::string& name);

// How bar `i`'s close moved against the previous close by the plug-in's own
// tolerant rule (formula::Greater, formula::Less): bar 0 has no previous
// close and holds.
enum class CloseMove : unsigned char { Flat = 0, Up = 1, Down = 2 };
CloseMove CloseMoveOf(const std::vector<CKXBar>& bars, std::size_t i);

// The pane of data source k (k >= 1): "Data source 1: index.csv (close)",
// and the source's close aligned to the chart's bars (NaN where it has no
// bar), empty when the source holds no data set; `absent` says which bars
// it has none for (its close is NaN there, as a NaN close of its own is).
struct SourcePane
{
    std::string title;
    std::vector<double> closes;
    std::vector<bool> absent;
};
std::vector<SourcePane> SourcePanes(const CKXBaseData& base,
                                    const std::vector<std::string>& sourceTitles);

// `text` as valid UTF-8 without control characters but tab and line breaks:
// anything else (a name in another code page, a stray byte) becomes U+FFFD.
std::string ValidUtf8(const std::string& text);

// `text`, valid UTF-8, with <, >, &, " and ' as character references: safe
// in markup text and in a quoted attribute, of XML and HTML alike.
std::string EscapeMarkup(const std::string& text);

// 2000000 as "2,000,000".
std::string CountText(std::size_t n);

} // namespace charthost
