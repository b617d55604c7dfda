/*
 * Turns a run's bars and data sources into what a chart shows: a title, a direction per bar and a
 * close series per extra source. EscapeMarkup runs its text through ValidUtf8 first and then
 * replaces the markup characters, so callers need not do both. No results are kept between calls.
 */
#include "tools/host-simulation/ChartContent.h"

#include "host/DataSources.h"
#include "runtime/Compare.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>

namespace charthost {

const std::vector<CKXBar>& ChartBars(const CKXBaseData& base)
{
    // Static, because the function returns a reference and an empty local vector would be gone by
    // then.
    static const std::vector<CKXBar> none;
    return PrimaryBarCount(base) == 0 ? none : BarsOf(base);
}

std::string ChartTitle(const BarsFile& file, const std::vector<CKXBar>& bars,
                       const std::string& name)
{
    if (bars.empty()) {
        return name + ": no bars";
    }
    std::string title =
        name + ": " + CountText(bars.size()) + (bars.size() == 1 ? " bar" : " bars");
    if (file.dateHeader.empty()) {
        return title + " (no dates)";
    }
    // One bar off UTC midnight is enough to show both ends of the range with their time; a time
    // that is a whole number of days of 86400000 ms counts as a plain date.
    const bool timesOfDay = std::any_of(bars.begin(), bars.end(), [](const CKXBar& bar) {
        return bar.time != UtcDayOf(bar.time) * 86400000;
    });
    const auto when = [&](std::int64_t time) {
        const std::string text = FormatUtc(time);
        return timesOfDay ? text : text.substr(0, text.find(' '));
    };
    title += ", " + when(bars.front().time);
    if (bars.size() > 1) {
        title += " to " + when(bars.back().time);
    }
    return title + (file.unixTimes ? " UTC" : "");
}

CloseMove CloseMoveOf(const std::vector<CKXBar>& bars, std::size_t i)
{
    if (i == 0 || i >= bars.size()) {
        return CloseMove::Flat;
    }
    if (formula::Greater(bars[i].close, bars[i - 1].close)) {
        return CloseMove::Up;
    }
    if (formula::Less(bars[i].close, bars[i - 1].close)) {
        return CloseMove::Down;
    }
    return CloseMove::Flat;
}

std::vector<SourcePane> SourcePanes(const CKXBaseData& base,
                                    const std::vector<std::string>& sourceTitles)
{
    std::vector<SourcePane> panes;
    for (std::size_t k = 1; k < base.dataSources.size(); ++k) {
        SourcePane pane;
        // sourceTitles starts at source 1, so source 2 takes entry 1; a list that is too short
        // leaves the name out.
        const std::string name = k <= sourceTitles.size() ? ": " + sourceTitles[k - 1] : "";
        pane.title = "Data source " + std::to_string(k) + name + " (close)";
        // A source without data sets still gets its pane, so pane k - 1 stays the pane of source
        // k.
        if (!base.dataSources[k].dataSets.empty()) {
            for (const CKXBar& bar : BarsOf(base, k)) {
                pane.closes.push_back(bar.close);
                pane.absent.push_back(IsAbsentBar(bar));
            }
        }
        panes.push_back(std::move(pane));
    }
    return panes;
}

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (u < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            // Length 0 marks a byte to replace, be it a control character or one that starts no
            // valid character; the loop then moves on by that one byte.
            const std::size_t length = u >= 0x80 ? Utf8CharLength(text, i) : 0;
            if (length == 0) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
            continue;
        }
        out += c;
    }
    return out;
}

std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    for (const char c : ValidUtf8(text)) {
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
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string CountText(std::size_t n)
{
    std::string digits = std::to_string(n);
    // Works from the right, so an inserted comma does not shift the places still to come: 2000000
    // becomes 2000,000 and then 2,000,000.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

} // namespace charthost
