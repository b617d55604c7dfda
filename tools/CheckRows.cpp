/*
 * Turns what the schedules left behind into the verdict rows of the report. SchedulesFor picks the
 * schedules a row needs, DescribeEnd puts the end of a schedule's process into words, and JudgeRow
 * then reads the outcomes under the row's id. DescribeEnd has to come first, because the judges
 * take an empty problem to mean that the schedule reached its end. Some rows compare plotted
 * values bit by bit with the "full run" schedule, others quote the first breach the audit filed.
 * JudgeModuleFile stands apart: it works from the module's export and import tables and needs no
 * outcome.
 */
#include "tools/CheckRows.h"

#include "host/SysFuncs.h"
#include "tools/CheckAudit.h"
#include "tools/CheckSchedules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace charthost {
namespace {

// An id ties together a catalogue entry, the choice in SchedulesFor and the branch in JudgeRow.
// They are compared as text, so two rows must not share a value: Info would return the first of
// them for both.
constexpr const char* kRowExports = "exports";
constexpr const char* kRowRuntime = "cxx-runtime";
constexpr const char* kRowOtherExports = "other-exports";
constexpr const char* kRowStream = "stream";
constexpr const char* kRowRecompute = "recompute";
constexpr const char* kRowForming = "forming";
constexpr const char* kRowHiddenState = "hidden-state";

// The name must match exactly. A schedule that was not run gives nullptr, which Finished and
// Unusable both accept, so callers can pass the result straight on.
const ScheduleOutcome* Find(const Outcomes& outcomes, const std::string& name)
{
    for (const ScheduleOutcome* outcome : outcomes) {
        if (outcome->name == name) {
            return outcome;
        }
    }
    return nullptr;
}

// Both texts must be empty. A schedule can end without a problem and still hold a record cut short
// by an exception, whose missing bars would look like differences.
bool Finished(const ScheduleOutcome* outcome)
{
    return outcome != nullptr && outcome->problem.empty() && outcome->result.threw.empty();
}

// Why a comparison with `outcome` cannot be made.
std::string Unusable(const ScheduleOutcome* outcome, const std::string& name)
{
    // Meant for outcomes that Finished has refused. A finished one would fall through to the last
    // return and give a sentence that ends without a reason.
    if (outcome == nullptr) {
        return name + " was not run";
    }
    if (!outcome->problem.empty()) {
        return name + " did not finish: " + outcome->problem;
    }
    return name + " stopped: " + outcome->result.threw;
}

// A missing plot and a bar past the end both count as not plotted. If one record holds 10 values
// and the other 8, bars 8 and 9 of the longer one are compared with NotPlotted().
double At(const CKXPlot* plot, std::size_t bar)
{
    return plot != nullptr && bar < plot->values.size() ? plot->values[bar] : NotPlotted();
}

// The marker for no value is tested first, so that messages put it in words and don't print it as
// a number.
std::string Shown(double value)
{
    return IsNotPlotted(value) ? "nothing plotted" : Number(value);
}

struct Difference
{
    // Bar 0 is a real bar, so the other fields cannot signal "no difference"; they mean something
    // only when this is true.
    bool found = false;
    std::int32_t bar = 0;
    std::string plot;
    double reference = 0.0;
    double seen = 0.0;
};

// The first bar (up to `lastBar`) and plot where `seen` differs bitwise from
// `reference`, skipping bars either side repainted.
Difference FirstDifference(const RecordPlots& reference, const RecordPlots& seen,
                           std::int32_t lastBar = std::numeric_limits<std::int32_t>::max())
{
    // Repaints of both sides are merged, since a bar repainted in one run alone may rightly hold
    // another value. The key is plot and bar together, so other plots on the same bar are still
    // compared.
    std::set<std::pair<std::string, std::int32_t>> repainted(reference.repainted.begin(),
                                                             reference.repainted.end());
    repainted.insert(seen.repainted.begin(), seen.repainted.end());
    // The reference's plots come first, in their own order, then those found only in the other
    // record. A plot that one side lacks is thus still compared, with At standing in for its
    // values.
    std::vector<std::string> names;
    std::map<std::string, const CKXPlot*> a;
    std::map<std::string, const CKXPlot*> b;
    std::size_t length = 0;
    for (const CKXPlot& plot : reference.plots) {
        names.push_back(plot.name);
        a[plot.name] = &plot;
        length = std::max(length, plot.values.size());
    }
    for (const CKXPlot& plot : seen.plots) {
        if (a.count(plot.name) == 0) {
            names.push_back(plot.name);
        }
        b[plot.name] = &plot;
        length = std::max(length, plot.values.size());
    }
    // The bar is widened before 1 is added, so the default of 2147483647 becomes 2147483648 and
    // does not overflow, and the record's length then decides. With lastBar 120 and 500 values,
    // last is 121 and bars 0 to 120 are compared.
    const auto last =
        std::min<std::size_t>(length, static_cast<std::size_t>(lastBar) + 1); // exclusive
    // Bars form the outer loop, so the earliest differing bar is reported whichever plot it is in;
    // within one bar the order of names decides.
    for (std::size_t bar = 0; bar < last; ++bar) {
        for (const std::string& name : names) {
            const double x = At(a.count(name) ? a[name] : nullptr, bar);
            const double y = At(b.count(name) ? b[name] : nullptr, bar);
            if (!SameBits(x, y) && repainted.count({name, static_cast<std::int32_t>(bar)}) == 0) {
                return Difference{true, static_cast<std::int32_t>(bar), name, x, y};
            }
        }
    }
    return {};
}

std::string Words(const Difference& d, const std::string& seenAs, const std::string& referenceAs)
{
    // A result reads like: bar 7, plot "Fast": plotted 12.5, the full run nothing plotted.
    return "bar " + std::to_string(d.bar) + ", plot \"" + d.plot + "\": " + seenAs + " " +
           Shown(d.seen) + ", " + referenceAs + " " + Shown(d.reference);
}

// The first breach (or warning) that `outcome` found under `row`.
std::string FirstFinding(const ScheduleOutcome& outcome, const std::string& row,
                         bool warnings = false)
{
    for (const Finding& f : warnings ? outcome.result.warnings : outcome.result.findings) {
        if (f.row == row) {
            return f.detail;
        }
    }
    return {};
}

// The first that any of `outcomes` found.
std::string FirstFinding(const Outcomes& outcomes, const std::string& row, bool warnings = false)
{
    // Outcomes are searched in the order given, so the text quoted comes from the first schedule
    // that has one. An empty string means no finding, and a finding with an empty detail is passed
    // over in the same way.
    for (const ScheduleOutcome* outcome : outcomes) {
        std::string detail = FirstFinding(*outcome, row, warnings);
        if (!detail.empty()) {
            return detail;
        }
    }
    return {};
}

CheckResult Row(const CheckInfo& info, Verdict verdict, std::string detail)
{
    return CheckResult{info.id, info.name, verdict, std::move(detail)};
}

// A comparison of one schedule's record with the full run's.
CheckResult CompareWithFull(const CheckInfo& info, const Outcomes& outcomes,
                            const std::string& schedule)
{
    const ScheduleOutcome* full = Find(outcomes, "full run");
    const ScheduleOutcome* run = Find(outcomes, schedule);
    // An unfinished reference or run gives NotRun, not Fail, because nothing was compared; the
    // crash or exception itself is reported by Runs. The full run is blamed first, since without
    // it no comparison is possible.
    if (!Finished(full) || !Finished(run)) {
        return Row(info, Verdict::NotRun,
                   Finished(full) ? Unusable(run, schedule) : Unusable(full, "the full run"));
    }
    const Difference d = FirstDifference(*full->result.Record("A"), *run->result.Record("A"));
    return d.found ? Row(info, Verdict::Fail, schedule + ": " + Words(d, "plotted", "the full run"))
                   : Row(info, Verdict::Pass, "");
}

// Each of the records A, B and C is compared with its own solo run. The same bars must give the
// same values, so a difference points to something kept between calls outside the record.
CheckResult HiddenState(const CheckInfo& info, const Outcomes& outcomes)
{
    const ScheduleOutcome* mixed = Find(outcomes, "interleaved");
    // Streams are compared with solo full runs, which says something only of
    // a plug-in whose stream plots its full run's values.
    const ScheduleOutcome* full = Find(outcomes, "full run");
    const ScheduleOutcome* stream = Find(outcomes, "stream");
    // The two Finished tests must stay in front: they keep the comparison from reading through a
    // null outcome.
    const bool streamsMatch =
        Finished(full) && Finished(stream) &&
        !FirstDifference(*full->result.Record("A"), *stream->result.Record("A")).found;
    const std::pair<const char*, const char*> solos[] = {
        {"A", "full run"}, {"B", "solo B"}, {"C", "solo C"}};
    std::string notRun;
    for (const auto& [label, soloName] : solos) {
        const ScheduleOutcome* solo = Find(outcomes, soloName);
        if (!Finished(solo) || !Finished(mixed)) {
            // The loop goes on, because another record may still show a difference, and a Fail
            // outweighs this NotRun. If several records cannot be compared, the last reason is the
            // one shown.
            notRun = Finished(solo) ? Unusable(mixed, "interleaved") : Unusable(solo, soloName);
            continue;
        }
        const RecordPlots* alone = solo->result.Record(label);
        for (const std::string& suffix : {std::string(), std::string("-stream")}) {
            const RecordPlots* together = mixed->result.Record(label + suffix);
            // For label "A" the loop looks up "A" and then "A-stream" in the interleaved run, both
            // held against the solo record "A". A record that either run lacks is skipped and does
            // not fail the row.
            if (alone == nullptr || together == nullptr || (!suffix.empty() && !streamsMatch)) {
                continue;
            }
            const Difference d = FirstDifference(*alone, *together);
            if (d.found) {
                const std::string how = suffix.empty() ? "a full run" : "a stream";
                return Row(info, Verdict::Fail,
                           "interleaved: record " + std::string(label) + " (" + how +
                               " among other records) " +
                               Words(d, "plotted", "its solo run in a fresh process") +
                               ": the module keeps state outside the record");
            }
        }
    }
    return notRun.empty() ? Row(info, Verdict::Pass, "") : Row(info, Verdict::NotRun, notRun);
}

CheckResult LookAhead(const CheckInfo& info, const Outcomes& outcomes)
{
    // The audit's finding goes first because it comes from a host call that was seen. The
    // comparison below catches what the trace cannot: values that depend on later bars without
    // such a call.
    const std::string traced = FirstFinding(outcomes, kRowLookAhead);
    if (!traced.empty()) {
        return Row(info, Verdict::Fail, traced);
    }
    const ScheduleOutcome* full = Find(outcomes, "full run");
    std::string notRun;
    for (const ScheduleOutcome* outcome : outcomes) {
        if (outcome->name.rfind("ahead@", 0) != 0) {
            continue;
        }
        if (!Finished(full) || !Finished(outcome)) {
            notRun =
                Finished(full) ? Unusable(outcome, outcome->name) : Unusable(full, "the full run");
            continue;
        }
        // The number after the six characters of "ahead@" is the last unchanged bar: "ahead@120"
        // gives 120. std::stoi throws when no number follows, so schedule names must keep this
        // form.
        const std::int32_t k = std::stoi(outcome->name.substr(6));
        const RecordPlots* changed = outcome->result.Record("A");
        if (changed == nullptr) {
            continue;
        }
        // Passing k as the limit compares bars 0 to k inclusive. Later bars had different input,
        // so their plots may differ without breaking the rule.
        const Difference d = FirstDifference(*full->result.Record("A"), *changed, k);
        if (d.found) {
            return Row(info, Verdict::Fail,
                       outcome->name + ": with every bar after " + std::to_string(k) +
                           " changed, " + Words(d, "the plot became", "it was") + ": bar " +
                           std::to_string(d.bar) +
                           "'s value depends on a later bar, though no host call read one "
                           "(does it read the record's bars in memory?)");
        }
    }
    return notRun.empty() ? Row(info, Verdict::Pass, "") : Row(info, Verdict::NotRun, notRun);
}

CheckResult Runs(const CheckInfo& info, const Outcomes& outcomes)
{
    // Problems written by DescribeEnd go before exceptions the audit filed under "runs". They lack
    // the schedule's name, so it is added here, while the audit's text is passed on as it is.
    for (const ScheduleOutcome* outcome : outcomes) {
        if (!outcome->problem.empty()) {
            return Row(info, Verdict::Fail, outcome->name + ": " + outcome->problem);
        }
    }
    const std::string thrown = FirstFinding(outcomes, kRowRuns);
    return thrown.empty() ? Row(info, Verdict::Pass, "") : Row(info, Verdict::Fail, thrown);
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The C++ run-times a module can import, and the one this host uses.
bool IsCxxRuntime(const std::string& library)
{
    static const std::regex known(
        R"(^(libstdc\+\+[-.].*|libc\+\+[-.].*|msvcp[0-9].*|vcruntime[0-9].*|libc\+\+\.dll)$)");
    // The whole name has to match, whatever its case: "LIBSTDC++-6.DLL" and "libstdc++.so.6" do,
    // while "libc++abi.so.1" does not, because a dash or a dot must follow "libc++".
    return std::regex_match(Lower(library), known);
}

// The choice is made when the host is compiled, from the standard library it is built with. The
// names must stay in lower case, since JudgeModuleFile compares them with a lowered library name.
const char* HostCxxRuntime()
{
#if defined(_WIN32) && defined(__GLIBCXX__)
    return "libstdc++-6.dll";
#elif defined(_WIN32) && defined(_MSC_VER)
    return "msvcp140.dll";
#elif defined(_LIBCPP_VERSION)
    return "libc++.so.1";
#else
    return "libstdc++.so.6";
#endif
}

const CheckInfo& Info(const char* id);

} // namespace

const std::vector<CheckInfo>& CheckCatalogue()
{
    // Built once, on the first call, and kept until the program ends, so the references Info hands
    // out stay valid. The closing true marks the rows that JudgeModuleFile fills from the module
    // file; SchedulesFor gives those no schedules.
    static const std::vector<CheckInfo> rows = {
        {kRowExports, "exports Execute",
         "the export table has Execute under its plain C name (not a C++ or __stdcall name), "
         "for this host's machine",
         true},
        {kRowRuntime, "same C++ run-time as the host",
         "the module imports no C++ run-time other than the host's: record, strings and maps "
         "cross between them",
         true},
        {kRowOtherExports, "other exports", "lists what else the module exports (never fails)",
         true},
        {kRowRuns, "every schedule runs to its end",
         "a crash (signal or exception code), a hang (no progress for --stall seconds), a "
         "failed load or an exception from Execute, in any schedule",
         false},
        {kRowStream, "stream plots the full run's values",
         "bars arriving one at a time give other values than one full run", false},
        {kRowRecompute, "recompute plots the full run's values",
         "recomputing from a later bar (history corrected) gives other values", false},
        {kRowForming, "forming bar plots the full run's values",
         "a last bar that changes before it settles leaves other values", false},
        {kRowLookAhead, "no look-ahead",
         "a host call read a later bar, or a bar's value changes when only later bars change "
         "(bars read in memory)",
         false},
        {kRowCheckouts, "each bar checked out once, in order; curBar N-1 after",
         "a bar skipped, repeated or out of order, or curBar not N-1 after the call", false},
        {kRowFinal, "a bar's values are final at its checkout",
         "a series value or plot of a checked-out bar changed later in the same call", false},
        {kRowLookback, "maxBarsBack never falls, barsBackExceeded never cleared",
         "the lookback bookkeeping lowered or cleared, also from a raised start", false},
        {kRowHiddenState, "no state kept across records",
         "records of other bars, of the same and another length, interleaved, plot other "
         "values than each alone",
         false},
        {kRowHostErrors, "host exceptions pass back to the host",
         "the host throws while a bar is computed: Execute must leave by that exception, "
         "with no later checkout",
         false},
        {kRowLiveCost, "a live update costs the same on a longer chart",
         "host calls per update grow with the chart, or the median update takes over 2x as "
         "long at 4N bars as at N",
         false},
        {kRowRepaints, "repaints earlier bars",
         "warning only: a later bar's computation plotted onto a checked-out bar", false},
    };
    return rows;
}

namespace {

// A row of the catalogue by its id.
const CheckInfo& Info(const char* id)
{
    for (const CheckInfo& row : CheckCatalogue()) {
        if (std::string(row.id) == id) {
            return row;
        }
    }
    // An id without a catalogue entry is a programming error, so it throws and does not return a
    // row that could be mistaken for a verdict.
    throw std::logic_error(std::string("no check row ") + id);
}

} // namespace

std::vector<std::string> SchedulesFor(const std::string& row,
                                      const std::vector<std::string>& schedules)
{
    // Keeps the order of the caller's list and leaves out names that are not in it, so a shortened
    // list of schedules is never widened here.
    const auto pick = [&](std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const std::string& s : schedules) {
            for (const char* name : names) {
                if (s == name) {
                    out.push_back(s);
                }
            }
        }
        return out;
    };
    if (row == kRowExports || row == kRowRuntime || row == kRowOtherExports) {
        return {};
    }
    if (row == kRowStream || row == kRowRecompute || row == kRowForming) {
        // The full run comes along as the reference that CompareWithFull needs; without it the row
        // could only be NotRun.
        return pick({"full run", row == kRowStream      ? "stream"
                                 : row == kRowRecompute ? "recompute"
                                                        : "forming bar"});
    }
    if (row == kRowHiddenState) {
        // HiddenState needs "stream" as well, to decide whether the "-stream" records can be
        // judged at all.
        return pick({"full run", "stream", "solo B", "solo C", "interleaved"});
    }
    if (row == kRowHostErrors) {
        return pick({"host throws"});
    }
    if (row == kRowLiveCost) {
        return pick({"live cost"});
    }
    if (row == kRowRuns) {
        return schedules;
    }
    // The trace rules: every audited schedule.
    std::vector<std::string> out;
    // Look-ahead ends up here too, which gives LookAhead both its "ahead@" schedules and the full
    // run they are compared with.
    for (const std::string& s : schedules) {
        if (s != "live cost") {
            out.push_back(s);
        }
    }
    return out;
}

// Leaves the problem untouched when the process exited, sent its report and finished, so it must
// be empty on entry for success to be recognised.
void DescribeEnd(ScheduleOutcome& outcome, double stallSeconds)
{
    const Progress& p = outcome.end.last;
    std::string where;
    // No steps means no Execute call was reached, so the other progress fields are not consulted.
    // Otherwise, executeFrom 0, a method of 0 or more and bar 41 give "in Execute from bar 0, last
    // host call ... on bar 41"; a negative method means that no host call was made yet.
    if (p.steps == 0) {
        where = "before its first Execute call (loading the module, its initialisers)";
    } else if (p.inExecute != 0) {
        where = "in Execute from bar " + std::to_string(p.executeFrom);
        where += p.method >= 0 ? ", last host call " +
                                     std::string(HostMethodName(static_cast<CKXHostMethod>(
                                         static_cast<std::uint8_t>(p.method)))) +
                                     " on bar " + std::to_string(p.bar)
                               : ", before any host call";
    } else {
        where = "between Execute calls";
    }
    switch (outcome.end.how) {
    case ChildEnd::How::NotStarted:
        outcome.problem = "not started: " + outcome.end.description;
        return;
    case ChildEnd::How::Crashed:
        outcome.problem = "crashed (" + outcome.end.description + ") " + where;
        return;
    case ChildEnd::How::Stalled: {
        char seconds[32];
        // With %g a limit of 10.0 prints as "10", where std::to_string would give "10.000000".
        std::snprintf(seconds, sizeof seconds, "%g", stallSeconds);
        outcome.problem = "hung: no progress for " + std::string(seconds) + " s, stopped " + where;
        return;
    }
    case ChildEnd::How::Exited:
        break;
    }
    // A missing report is a problem even at exit status 0, since the process may have ended before
    // its schedule was through.
    if (!outcome.reported) {
        outcome.problem = "ended with exit status " + std::to_string(outcome.end.exitCode) + " " +
                          where + " without a report";
    } else if (!outcome.result.finished) {
        // A report that says unfinished often has its reason under "runs", such as the exception
        // the audit recorded, and that text is preferred to the bare statement.
        const std::string why = FirstFinding(outcome, kRowRuns);
        outcome.problem = why.empty() ? "did not finish" : why;
    }
}

FileVerdicts JudgeModuleFile(const ModuleTables& tables)
{
    const CheckInfo& exportsRow = Info(kRowExports);
    const CheckInfo& runtimeRow = Info(kRowRuntime);
    FileVerdicts v;
    // This pass stands in the branch that sets callable; the other two branches replace it with a
    // Fail.
    v.exports = Row(exportsRow, Verdict::Pass, "");
    v.runtime = Row(runtimeRow, Verdict::Pass, "");
    const auto& exports = tables.exports;
    std::string others;
    for (const std::string& name : exports) {
        if (name != "Execute") {
            others += (others.empty() ? "" : ", ") + name;
        }
    }
    v.otherExports = Row(Info(kRowOtherExports), Verdict::Info, others.empty() ? "none" : others);

    const std::string width = std::to_string(tables.bits) + "-bit";
    // The machine is tested before the names, because a module built for another machine cannot be
    // loaded here whatever it exports. Only x86 and x86-64 get a hint about which host to use.
    if (tables.machine != HostMachine()) {
        const bool dll = tables.format == "PE";
        std::string what = "a " + width + " " + (dll ? "DLL" : "module") + " for " +
                           tables.machine + "; this chart-host is " + HostMachine();
        if (tables.machine == "x86") {
            what += ": use the x86 chart-host";
        } else if (tables.machine == "x86-64") {
            what += ": use the x86-64 chart-host";
        }
        v.exports = Row(exportsRow, Verdict::Fail, what);
    } else if (std::find(exports.begin(), exports.end(), "Execute") != exports.end()) {
        v.callable = true;
    } else {
        // Reached when the machine fits but plain Execute is absent. The pattern takes "Execute@4"
        // and "_Execute@4". The loop below does not stop at a match, so with several near misses
        // the last one in the table is quoted.
        static const std::regex decorated(R"(^_?Execute@[0-9]+$)");
        std::string found;
        for (const std::string& name : exports) {
            if (std::regex_match(name, decorated)) {
                found = name + ", the name of a __stdcall function: the host calls Execute "
                               "with the C calling convention (cdecl), so declare it without "
                               "__stdcall, extern \"C\", and export it as plain Execute";
            } else if (name == "_Execute") {
                found = name + ": export it under the plain name Execute";
            } else if ((name.rfind("_Z", 0) == 0 && name.find("7Execute") != std::string::npos) ||
                       name.rfind("?Execute@", 0) == 0) {
                // GCC and Clang put a name's length before it, so the seven letters appear as
                // "7Execute", also inside a namespace as in "_ZN1a7ExecuteEv". Microsoft's
                // compiler begins the name with "?Execute@".
                found = name + ", a C++ name: declare it extern \"C\" so that it is exported as "
                               "plain Execute";
            }
        }
        v.exports = Row(exportsRow, Verdict::Fail,
                        found.empty() ? "Execute is not in the export table"
                                      : "Execute is not in the export table; found " + found);
    }

    std::string foreign;
    std::string same;
    for (const std::string& library : tables.libraries) {
        if (!IsCxxRuntime(library)) {
            continue;
        }
        if (Lower(library) == HostCxxRuntime()) {
            same = library;
        } else if (foreign.empty()) {
            foreign = library;
        }
    }
    // A foreign run-time outweighs a matching one: a module that imports both fails, and the first
    // foreign library in the table is named.
    if (!foreign.empty()) {
        v.runtime = Row(runtimeRow, Verdict::Fail,
                        "the module uses " + foreign + ", the host " + HostCxxRuntime() +
                            ": the record's strings, maps and vectors cannot cross between "
                            "two run-times; build the module with the host's compiler and "
                            "standard library");
    } else {
        v.runtime = Row(runtimeRow, Verdict::Pass,
                        same.empty() ? "imports no C++ run-time (one linked in statically "
                                       "cannot be seen)"
                                     : same + ", as the host");
    }
    return v;
}

CheckResult JudgeRow(const CheckInfo& info, const Outcomes& outcomes)
{
    // Made a std::string so that == compares the text; between two const char pointers it would
    // compare addresses.
    const std::string id = info.id;
    if (id == kRowRuns) {
        return Runs(info, outcomes);
    }
    if (id == kRowStream) {
        return CompareWithFull(info, outcomes, "stream");
    }
    if (id == kRowRecompute) {
        return CompareWithFull(info, outcomes, "recompute");
    }
    if (id == kRowForming) {
        return CompareWithFull(info, outcomes, "forming bar");
    }
    if (id == kRowHiddenState) {
        return HiddenState(info, outcomes);
    }
    if (id == kRowLookAhead) {
        return LookAhead(info, outcomes);
    }
    if (id == kRowRepaints) {
        // Reads the warnings, not the breaches, so this row can give Warn but not Fail.
        const std::string warning = FirstFinding(outcomes, id, true);
        return warning.empty() ? Row(info, Verdict::Pass, "") : Row(info, Verdict::Warn, warning);
    }
    // The remaining rows rest on findings filed under their own id. A breach counts even if its
    // schedule crashed afterwards, so it is looked for before asking what finished.
    const std::string breach = FirstFinding(outcomes, id);
    if (!breach.empty()) {
        return Row(info, Verdict::Fail, breach);
    }
    // Without a breach, one outcome with an empty problem is enough for a pass. If there is none,
    // the text names the last schedule that failed, or keeps the default when the list is empty.
    bool anyFinished = false;
    std::string notRun = "no schedule for it ran";
    for (const ScheduleOutcome* outcome : outcomes) {
        anyFinished = anyFinished || outcome->problem.empty();
        if (!outcome->problem.empty()) {
            notRun = outcome->name + " did not finish: " + outcome->problem;
        }
    }
    return anyFinished ? Row(info, Verdict::Pass, "") : Row(info, Verdict::NotRun, notRun);
}

} // namespace charthost
