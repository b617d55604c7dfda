/*
 * Renders a finished report as a table for a terminal or as JSON. Both renderers walk the rows in
 * report order and first ask SameDetailAs which details repeat an earlier one. The table then
 * shows only a pointer to that earlier row, while the JSON keeps the detail and adds the earlier
 * row's id. Details go through Printable and then Wrapped on their way into the table, and through
 * JsonString on their way into the JSON. No state is kept between calls: each renderer builds one
 * string and returns it.
 */
#include "tools/check/CheckReport.h"

#include "tools/host-simulation/PlotCsv.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace charthost {
namespace {

// Text for a terminal: control characters (an escape sequence, a line
// break in a plot's name) and bytes that are no UTF-8 shown as \xNN, so
// that a row cannot move the cursor, recolour the terminal or break the
// table.
std::string Printable(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8CharLength(text, i);
        // A length of 0 marks a byte that starts no valid character; only that byte is escaped,
        // and the scan resumes at the next one. A line break comes out as the four characters
        // \x0A, which with the ending zero fit the buffer of 8.
        if (length == 0 || u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// Returns the text with its surrounding quotes. Bytes from 0x80 up are taken a whole character at
// a time, the rest one by one.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = Utf8CharLength(text, i);
            if (length == 0) {
                out += "\\ufffd"; // JSON is UTF-8: a byte that is no UTF-8 becomes U+FFFD
            } else {
                out.append(text, i, length);
                // The loop's own ++i steps over the character's last byte, so only length - 1 is
                // added here.
                i += length - 1;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// `text` in lines of at most `width` characters, broken at blanks (a word
// longer than a line is cut).
std::vector<std::string> Wrapped(const std::string& text, std::size_t width)
{
    // The width counts bytes and must not be 0, or the cut for a long word would never advance.
    // Empty text gives one empty line, so a caller may take front() without a test.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (text.size() - start > width) {
        // The search begins at start + width, so a blank just after a full line counts: "aa bbb
        // cccc" at width 6 breaks at index 6 into "aa bbb" and "cccc".
        std::size_t cut = text.rfind(' ', start + width);
        // A blank at start itself would give an empty line, so it does not count as a break. This
        // cut drops no character, whereas a break at a blank drops the blank.
        if (cut == std::string::npos || cut <= start) {
            cut = start + width;
            lines.push_back(text.substr(start, cut - start));
            start = cut;
            continue;
        }
        lines.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool Shown(const CheckResult& row, bool onlyFailed)
{
    // With onlyFailed, rows that warn or were not run stay in along with the failed ones.
    return !onlyFailed || (row.verdict != Verdict::Pass && row.verdict != Verdict::Info);
}

// The largest size_t, which no row index reaches.
constexpr std::size_t kFirst = static_cast<std::size_t>(-1);

// For each row, the first row shown before it with the same detail, or
// kFirst: a schedule that hung leaves every row that reads it not run for
// one reason, which is said once.
std::vector<std::size_t> SameDetailAs(const std::vector<CheckResult>& rows, bool onlyFailed)
{
    std::vector<std::size_t> same(rows.size(), kFirst);
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A hidden row is not recorded, so the table never refers to a row that it leaves out.
        // Empty details are not marked as repeats.
        if (Shown(rows[i], onlyFailed) && !rows[i].detail.empty()) {
            // emplace leaves an existing entry alone, so with one detail at rows 2, 5 and 7, both
            // 5 and 7 point to 2.
            const auto [at, added] = first.emplace(rows[i].detail, i);
            if (!added) {
                same[i] = at->second;
            }
        }
    }
    return same;
}

} // namespace

bool CheckReport::Passed() const
{
    // A report without rows passes too, as all_of is true of an empty range.
    return std::all_of(rows.begin(), rows.end(), [](const CheckResult& r) { return r.passed(); });
}

std::string RenderTable(const CheckReport& report, bool onlyFailed)
{
    // 5 is the length of the heading "check". Hidden rows are measured as well, so the columns
    // stay put whatever onlyFailed says, and the padding width + 2 - name.size() cannot wrap below
    // zero.
    std::size_t width = 5;
    for (const CheckResult& row : report.rows) {
        width = std::max(width, row.name.size());
    }
    std::string out = "chart-host check: " + report.plugin + " on " + report.bars + " (" +
                      std::to_string(report.barCount) + " bars)\n";
    // One line per file: "with data sources 1 to 8 from index.csv".
    for (std::size_t k = 0; k < report.dataPaths.size();) {
        // Groups neighbouring sources that share a file; end is one past the group, and so also
        // the 1-based number of its last source. Paths a, a, b give "data sources 1 and 2 from a",
        // then "data source 3 from b".
        std::size_t end = k + 1;
        while (end < report.dataPaths.size() && report.dataPaths[end] == report.dataPaths[k]) {
            ++end;
        }
        out += (end == k + 1 ? "with data source " + std::to_string(k + 1)
                             : "with data sources " + std::to_string(k + 1) +
                                   (end == k + 2 ? " and " : " to ") + std::to_string(end)) +
               " from " + report.dataPaths[k] + "\n";
        k = end;
    }
    out += "and the edge charts of seed " + std::to_string(report.seed) + "\n\n";
    // The details wrap in their column, so that no line is wider than
    // kTableWidth however long a detail is.
    const std::size_t column = width + 2 + 9;
    // With names up to 20 long, column is 31 and 69 columns remain for the detail. The floor of 24
    // also keeps the unsigned subtraction from wrapping when the names are very long.
    const std::size_t room = kTableWidth > column + 24 ? kTableWidth - column : 24;
    const auto line = [&](const std::string& name, const std::string& verdict,
                          const std::string& detail) {
        const std::vector<std::string> lines = Wrapped(detail, room);
        out += name + std::string(width + 2 - name.size(), ' ') + verdict +
               std::string(verdict.size() < 9 ? 9 - verdict.size() : 1, ' ') + lines.front();
        for (std::size_t i = 1; i < lines.size(); ++i) {
            out += "\n" + std::string(column, ' ') + lines[i];
        }
        out += "\n";
    };
    line("check", "result", "first breach / detail");
    const std::vector<std::size_t> same = SameDetailAs(report.rows, onlyFailed);
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const CheckResult& row = report.rows[i];
        if (Shown(row, onlyFailed)) {
            // Escaping comes before wrapping, because it turns one byte into four and the wrap has
            // to measure what is printed.
            line(row.name, VerdictName(row.verdict),
                 same[i] == kFirst ? Printable(row.detail)
                                   : "same as \"" + report.rows[same[i]].name + "\" above");
        }
    }
    // The totals cover the hidden rows too. A row that was not run is no failure: with none failed
    // and two not run, the last line reads "all checks passed, 2 not run".
    std::size_t failed = 0;
    std::size_t notRun = 0;
    for (const CheckResult& row : report.rows) {
        failed += row.verdict == Verdict::Fail ? 1 : 0;
        notRun += row.verdict == Verdict::NotRun ? 1 : 0;
    }
    out += "\n";
    if (failed == 0) {
        out += "all checks passed";
    } else {
        out += std::to_string(failed) + " check" + (failed == 1 ? "" : "s") + " FAILED";
    }
    if (notRun != 0) {
        out += ", " + std::to_string(notRun) + " not run";
    }
    return out + "\n";
}

std::string RenderJson(const CheckReport& report)
{
    std::string out = "{\"schema_version\":" + std::to_string(kCheckSchemaVersion) +
                      ",\"plugin\":" + JsonString(report.plugin) +
                      ",\"bars\":" + JsonString(report.bars) +
                      ",\"bar_count\":" + std::to_string(report.barCount) +
                      ",\"seed\":" + std::to_string(report.seed) +
                      ",\"passed\":" + (report.Passed() ? "true" : "false");
    if (!report.dataPaths.empty()) {
        out += ",\"data\":[";
        for (std::size_t k = 0; k < report.dataPaths.size(); ++k) {
            out += (k == 0 ? "" : ",") + JsonString(report.dataPaths[k]);
        }
        out += "]";
    }
    out += ",\"rows\":[";
    // No row is left out of the JSON, so the references are worked out over all of them and may
    // name a passing row.
    const std::vector<std::size_t> same = SameDetailAs(report.rows, false);
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const CheckResult& row = report.rows[i];
        // VerdictName's capitals for a failure are meant for the table; the JSON schema has "fail"
        // in lower case.
        std::string verdict = VerdictName(row.verdict);
        if (row.verdict == Verdict::Fail) {
            verdict = "fail";
        }
        out += std::string(i == 0 ? "" : ",") + "\n  {\"id\":" + JsonString(row.id) +
               ",\"name\":" + JsonString(row.name) + ",\"verdict\":" + JsonString(verdict) +
               ",\"detail\":" + JsonString(row.detail) +
               (same[i] == kFirst ? ""
                                  : ",\"same_detail_as\":" + JsonString(report.rows[same[i]].id)) +
               "}";
    }
    out += "\n],\"schedules\":[";
    for (std::size_t i = 0; i < report.times.size(); ++i) {
        const CheckReport::ScheduleTime& time = report.times[i];
        // Shortest round-trip digits, never the locale's (a module run
        // --in-process may set a decimal comma).
        out += std::string(i == 0 ? "" : ",") + "\n  {\"name\":" + JsonString(time.name) +
               ",\"seconds\":";
        AppendDouble(out, time.seconds);
        out += ",\"cpu_seconds\":";
        if (time.cpuSeconds >= 0) {
            AppendDouble(out, time.cpuSeconds);
        } else {
            out += "null";
        }
        out += "}";
    }
    return out + "\n]}\n";
}

} // namespace charthost
