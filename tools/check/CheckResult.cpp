/*
 * Turns a schedule's result into lines of text and back, and puts verdicts and numbers into words.
 * Each line is a kind followed by fields with tabs between them; SerializeResult escapes the free
 * text in them, and ParseResult splits a line before it unescapes. The order of lines matters:
 * plots and repaints belong to the record line last seen before them. While a schedule runs,
 * Breach and Warn gather its findings, keeping the first for each row.
 */
#include "tools/check/CheckResult.h"

#include "tools/host-simulation/PlotCsv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace charthost {
namespace {

// Written as the first line and compared whole on reading, so text with another number at its end
// is refused.
constexpr const char* kMagic = "chart-host-check-result 1";

// Tabs and line breaks in names and details would break the line format.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // The backslash has to be doubled as well, or a name that holds a backslash and a t would
        // come back as a tab.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escape. A character after a backslash that is not t, n or r stands for itself, which is
// how a doubled backslash becomes one; a lone backslash at the end is kept.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps empty fields and returns at least one, so the caller may read the first without a test. In
// the last round tab is npos, and substr clips the oversized count to the end of the line.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Reads digits with from_chars, which ignores the locale, and demands that the whole field is
// used: "1.5" is read, while "1,5", "1.5s" and an empty field throw. Negative values pass, as a
// CPU time that is not told is negative.
double ParseSeconds(const std::string& text)
{
    double value = 0.0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
        throw std::runtime_error("bad time in a check result: " + text.substr(0, 40));
    }
    return value;
}

// Later findings for a row already in the list are dropped, so a schedule that breaks one rule at
// every bar still reports a single line for it.
void AddFirst(std::vector<Finding>& list, const std::string& row, const std::string& detail)
{
    for (const Finding& finding : list) {
        if (finding.row == row) {
            return;
        }
    }
    list.push_back(Finding{row, detail});
}

} // namespace

void ScheduleResult::Breach(const std::string& row, const std::string& detail)
{
    AddFirst(findings, row, detail);
}

// Warnings have a list of their own, so a row's warning neither hides its breach nor is hidden by
// it.
void ScheduleResult::Warn(const std::string& row, const std::string& detail)
{
    AddFirst(warnings, row, detail);
}

// Returns the first record with this label, or null. The pointer leads into `records`, so adding a
// record may invalidate it.
const RecordPlots* ScheduleResult::Record(const std::string& label) const
{
    for (const RecordPlots& record : records) {
        if (record.label == label) {
            return &record;
        }
    }
    return nullptr;
}

std::string SerializeResult(const ScheduleResult& result)
{
    std::string out = std::string(kMagic) + "\nschedule\t" + Escape(result.schedule) + "\n";
    // An empty text gets no line at all, and the reader then leaves its field as it was
    // constructed.
    if (!result.threw.empty()) {
        out += "threw\t" + Escape(result.threw) + "\n";
    }
    if (!result.stopped.empty()) {
        out += "stopped\t" + Escape(result.stopped) + "\n";
    }
    for (const Finding& f : result.findings) {
        out += "finding\t" + Escape(f.row) + "\t" + Escape(f.detail) + "\n";
    }
    for (const Finding& f : result.warnings) {
        out += "warning\t" + Escape(f.row) + "\t" + Escape(f.detail) + "\n";
    }
    for (const RecordPlots& record : result.records) {
        out += "record\t" + Escape(record.label) + "\n";
        for (const CKXPlot& plot : record.plots) {
            out += "plot\t" + Escape(plot.name) + "\t";
            // A value takes at most 16 hex digits and one separator, hence 17.
            out.reserve(out.size() + plot.values.size() * 17 + 1);
            char bits[16];
            for (std::size_t i = 0; i < plot.values.size(); ++i) {
                // The bits are sent rather than a decimal number, so that a bitwise comparison
                // after reading still holds, for NaN and negative zero too. 1.0 is written as
                // 3ff0000000000000, 0.0 as 0 and -0.0 as 8000000000000000.
                std::uint64_t word = 0;
                std::memcpy(&word, &plot.values[i], sizeof word);
                if (i != 0) {
                    out += ' ';
                }
                out.append(bits, std::to_chars(bits, bits + sizeof bits, word, 16).ptr);
            }
            out += "\n";
        }
        for (const auto& [name, bar] : record.repainted) {
            out += "repaint\t" + Escape(name) + "\t" + std::to_string(bar) + "\n";
        }
    }
    out += "sources\t" + std::to_string(result.sourcesHeld) + "\t" +
           std::to_string(result.sourcesRead) + "\n";
    // In the C locale's digits whatever locale the module set, as the
    // parent reads them.
    out += "time\t";
    AppendDouble(out, result.seconds);
    out += "\t";
    AppendDouble(out, result.cpuSeconds);
    out += "\n";
    if (!result.loaded) {
        out += "unloaded\n";
    }
    // Comes last, so text cut off before this point does not claim that the schedule finished.
    if (result.finished) {
        out += "finished\n";
    }
    return out;
}

// Rebuilds the result line by line. A kind it does not know, a wrong number of fields, or a plot
// or repaint before any record is refused, so a new kind of line in SerializeResult needs its
// branch here as well.
ScheduleResult ParseResult(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) {
        throw std::runtime_error("not a check result");
    }
    ScheduleResult result;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        const std::string& kind = f[0];
        if (kind == "schedule" && f.size() == 2) {
            result.schedule = Unescape(f[1]);
        } else if (kind == "threw" && f.size() == 2) {
            result.threw = Unescape(f[1]);
        } else if (kind == "stopped" && f.size() == 2) {
            result.stopped = Unescape(f[1]);
        } else if ((kind == "finding" || kind == "warning") && f.size() == 3) {
            (kind == "finding" ? result.findings : result.warnings)
                .push_back(Finding{Unescape(f[1]), Unescape(f[2])});
        } else if (kind == "record" && f.size() == 2) {
            result.records.push_back(RecordPlots{Unescape(f[1]), {}, {}});
        } else if (kind == "plot" && f.size() == 3 && !result.records.empty()) {
            // A plot without values arrives with an empty third field; the loop below then does
            // not run and the plot stays empty.
            CKXPlot plot;
            plot.name = Unescape(f[1]);
            const std::string& words = f[2];
            plot.values.reserve(
                static_cast<std::size_t>(std::count(words.begin(), words.end(), ' ')) + 1);
            const char* const end = words.data() + words.size();
            for (const char* at = words.data(); at != end;) {
                std::uint64_t bits = 0;
                const auto parsed = std::from_chars(at, end, bits, 16);
                // Each value must end at a blank or at the end of the field. The test against end
                // comes first, as there is no character to read there.
                if (parsed.ec != std::errc() || (parsed.ptr != end && *parsed.ptr != ' ')) {
                    throw std::runtime_error(
                        "bad plot value in a check result: " +
                        std::string(at, std::min<std::ptrdiff_t>(end - at, 20)));
                }
                double value = 0.0;
                std::memcpy(&value, &bits, sizeof value);
                plot.values.push_back(value);
                at = parsed.ptr == end ? end : parsed.ptr + 1;
            }
            result.records.back().plots.push_back(std::move(plot));
        } else if (kind == "repaint" && f.size() == 3 && !result.records.empty()) {
            result.records.back().repainted.emplace_back(Unescape(f[1]), std::stoi(f[2]));
        } else if (kind == "sources" && f.size() == 3) {
            result.sourcesHeld = std::stoull(f[1]);
            result.sourcesRead = std::stoull(f[2]);
        } else if (kind == "time" && f.size() == 3) {
            result.seconds = ParseSeconds(f[1]);
            result.cpuSeconds = ParseSeconds(f[2]);
        } else if (kind == "unloaded" && f.size() == 1) {
            result.loaded = false;
        } else if (kind == "finished" && f.size() == 1) {
            result.finished = true;
        } else {
            throw std::runtime_error("bad line in a check result: " + line.substr(0, 60));
        }
    }
    return result;
}

const char* VerdictName(Verdict verdict)
{
    // There is no default case, so a verdict added to the enum shows as "?" until it is given a
    // name here.
    switch (verdict) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Warn:
        return "warn";
    case Verdict::Info:
        return "info";
    case Verdict::NotRun:
        return "not run";
    }
    return "?";
}

std::string Number(double value)
{
    // Where AppendDouble adds nothing, "nan" stands in, so a detail has no gap where its number
    // belongs.
    std::string text;
    AppendDouble(text, value);
    return text.empty() ? "nan" : text;
}

} // namespace charthost
