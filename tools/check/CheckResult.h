// What check's units report, as plain data: a schedule's findings and the
// plots it left (written by a child, read by the parent), and the rows of
// the report.
#pragma once

#include "host/KXBaseData.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace charthost {

// One breach (or warning) of one row's rule, in words for a plug-in author.
struct Finding
{
    std::string row;
    std::string detail;
};

// The plots one record ended with, and the bars that a later bar's
// computation plotted onto (a repaint), by plot name.
struct RecordPlots
{
    std::string label;
    std::vector<CKXPlot> plots;
    std::vector<std::pair<std::string, std::int32_t>> repainted;
};

// One schedule's outcome.
struct ScheduleResult
{
    std::string schedule;
    bool finished = false; // the schedule ran to its end (Execute may have thrown)
    bool loaded = true;    // false: the module did not load, or had no Execute, in its child
    std::string threw;     // the first exception from Execute that no schedule asked for
    // Why check stopped the schedule before its end (ScheduleBudget); empty
    // when it did not.
    std::string stopped;
    std::vector<Finding> findings;
    std::vector<Finding> warnings;
    std::vector<RecordPlots> records;
    // The data sources its records held, and those the plug-in's reads and
    // plots named: the highest curData of such a host call, plus one (0 when
    // it made none). A call that threw for a data source the chart does not
    // hold counts too.
    std::uint64_t sourcesHeld = 1;
    std::uint64_t sourcesRead = 0;
    // What the schedule took in its child, the module's load included: wall
    // time, and the CPU time of the thread that ran it (negative where the
    // system cannot tell).
    double seconds = 0.0;
    double cpuSeconds = -1.0;

    // Keeps the first finding (warning) of each row.
    void Breach(const std::string& row, const std::string& detail);
    void Warn(const std::string& row, const std::string& detail);
    const RecordPlots* Record(const std::string& label) const;
};

// A schedule's result as text, and back. Parse throws std::runtime_error on
// text that is not such a result.
std::string SerializeResult(const ScheduleResult& result);
ScheduleResult ParseResult(const std::string& text);

enum class Verdict { Pass, Fail, Warn, Info, NotRun };

const char* VerdictName(Verdict verdict); // "pass", "FAIL", "warn", "info", "not run"

// One row of the report.
struct CheckResult
{
    std::string id;   // stable name, as --include and the JSON use it
    std::string name; // the row's title
    Verdict verdict = Verdict::Pass;
    std::string detail; // the first breach, or what was seen
    bool passed() const { return verdict != Verdict::Fail; }
};

// Values a double's bits exactly: NaNs with different payloads differ, as do
// -0 and +0. Inline: the audit compares every value of a record per call.
inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// "12.5", shortest round-trip, for messages.
std::string Number(double value);

} // namespace charthost
