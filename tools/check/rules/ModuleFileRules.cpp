// What the module file says, read from its tables without running it: the
// Execute export, the C++ run-time it imports, and its other exports.
#include "tools/check/rules/Rules.h"

#include "tools/check/LoadDiagnosis.h"
#include "tools/support/BuildTarget.h"
#include "tools/support/TextPattern.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace charthost {
namespace {

// Works on its own copy, so the caller keeps the original spelling for messages. The lambda takes
// unsigned char because std::tolower is undefined for a negative char, which a non-ASCII byte in a
// name can be.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The C++ run-times a module can import.
bool IsCxxRuntime(const std::string& library)
{
    // The pattern is anchored at both ends and written in lower case, so it only works on a
    // lowered name: "MSVCP140.dll" matches as "msvcp140.dll", and "libstdc++.so.6" matches through
    // the dot after the plus signs. It is built once, on the first call.
    static const TextPattern known(
        R"(^(libstdc\+\+[-.].*|libc\+\+[-.].*|msvcp[0-9].*|vcruntime[0-9].*|libc\+\+\.dll)$)");
    return known.Matches(Lower(library));
}

// Takes its verdict from ExecuteProblem, as JudgeModuleFile does for callable, so this row passes
// exactly when callable is true.
CheckResult JudgeExports(const CheckRow& row, const ModuleTables& tables)
{
    const std::string problem = ExecuteProblem(tables);
    return problem.empty() ? row.Result(Verdict::Pass, "") : row.Result(Verdict::Fail, problem);
}

CheckResult JudgeCxxRuntime(const CheckRow& row, const ModuleTables& tables)
{
    if (!ForThisHost(tables)) {
        // Its run-times are another platform's: there is no comparing them with the host's.
        return row.Result(Verdict::NotRun, "see exports");
    }
    // The first foreign run-time in table order is kept for the message; the host's own is kept
    // apart in same.
    std::string foreign;
    std::string same;
    for (const std::string& library : tables.libraries) {
        if (!IsCxxRuntime(library)) {
            continue;
        }
        // Only the module's spelling is lowered here, so ThisCxxRuntime() has to be in lower case
        // already to compare equal.
        if (Lower(library) == ThisCxxRuntime()) {
            same = library;
        } else if (foreign.empty()) {
            foreign = library;
        }
    }
    // A foreign run-time decides the verdict even when the host's own is imported beside it.
    if (!foreign.empty()) {
        return row.Result(Verdict::Fail, "the module uses " + foreign + ", the host " +
                                             ThisCxxRuntime() +
                                             ": the record's strings, maps and vectors cannot "
                                             "cross between two run-times; build the module "
                                             "with the host's compiler and standard library");
    }
    return row.Result(Verdict::Pass, same.empty() ? "imports no C++ run-time (one linked in "
                                                    "statically cannot be seen)"
                                                  : same + ", as the host");
}

// A C++ name as its author wrote it ("formula::Close(CSysFuncBase*, ...)"),
// cut to `longest` characters; any other name as it is.
std::string Readable(const std::string& name, std::size_t longest)
{
    // A name that Demangle gives no value for is shown raw.
    const std::string text = Demangle(name).value_or(name);
    // The three dots count towards the limit: with 80, a longer name keeps 77 characters. A limit
    // below 3 would wrap the unsigned subtraction.
    return text.size() <= longest ? text : text.substr(0, longest - 3) + "...";
}

// Gives Info whatever it finds, so a long export list cannot fail a module.
CheckResult JudgeOtherExports(const CheckRow& row, const ModuleTables& tables)
{
    if (!ForThisHost(tables)) {
        return row.Result(Verdict::NotRun, "see exports");
    }
    // A module built without an export list exports every template it
    // instantiated: the first few say what they are, the count the rest.
    constexpr std::size_t kShown = 6;
    constexpr std::size_t kLongest = 80;
    std::vector<std::string> others;
    for (const std::string& name : tables.exports) {
        if (name != "Execute") {
            others.push_back(name);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < others.size() && i < kShown; ++i) {
        text += (i == 0 ? "" : "; ") + Readable(others[i], kLongest);
    }
    // With nine other exports, six are named and the text ends "; and 3 more (9 in all".
    if (others.size() > kShown) {
        text += "; and " + std::to_string(others.size() - kShown) + " more (" +
                std::to_string(others.size()) +
                " in all: a module built with obv_add_indicator exports Execute alone)";
    }
    return row.Result(Verdict::Info, others.empty() ? "none" : text);
}

// Fills only the judge that reads module tables. The schedule list stays empty and the last two
// slots null, since these rows need no call of the module.
CheckRow FileRow(const char* id, const char* title, const char* catches,
                 CheckResult (*judge)(const CheckRow&, const ModuleTables&))
{
    return CheckRow{id, title, catches, RowInput::ModuleFile, {}, judge, nullptr, nullptr};
}

} // namespace

const CheckRow& ExportsRow()
{
    static const CheckRow row = FileRow(
        "exports", "exports Execute",
        "the export table has Execute under its plain C name (not a C++ or __stdcall name), "
        "in a module for this host's system and machine",
        JudgeExports);
    return row;
}

const CheckRow& CxxRuntimeRow()
{
    static const CheckRow row = FileRow(
        "cxx-runtime", "same C++ run-time as the host",
        "the module imports no C++ run-time other than the host's: record, strings and maps "
        "cross between them",
        JudgeCxxRuntime);
    return row;
}

const CheckRow& OtherExportsRow()
{
    static const CheckRow row =
        FileRow("other-exports", "other exports",
                "lists what else the module exports (never fails)", JudgeOtherExports);
    return row;
}

// Returns an empty string when the host can call Execute, otherwise the reason it cannot. The
// platform is tested first, so a module for another system is reported as that and not as a
// missing name.
std::string ExecuteProblem(const ModuleTables& tables)
{
    const std::vector<std::string>& exports = tables.exports;
    if (!ForThisHost(tables)) {
        return OtherPlatform(tables);
    }
    // An exact match ends the search: decorated variants exported beside plain Execute do no harm.
    if (std::find(exports.begin(), exports.end(), "Execute") != exports.end()) {
        return {};
    }
    // 32-bit __stdcall names end in the byte count of their arguments, as in "_Execute@8"; the
    // leading underscore is optional here.
    static const TextPattern decorated(R"(^_?Execute@[0-9]+$)");
    std::string found;
    // There is no early exit, so with several near misses the last one in the table is reported.
    for (const std::string& name : exports) {
        if (decorated.Matches(name)) {
            found = name + ", the name of a __stdcall function: the host calls Execute "
                           "with the C calling convention (cdecl), so declare it without "
                           "__stdcall, extern \"C\", and export it as plain Execute";
        } else if (name == "_Execute") {
            found = name + ": export it under the plain name Execute";
        } else if ((name.rfind("_Z", 0) == 0 && name.find("7Execute") != std::string::npos) ||
                   name.rfind("?Execute@", 0) == 0) {
            // Itanium names put the length before the identifier, hence the 7 for the seven
            // letters of Execute: "_Z7Executev" matches, and so does one nested in a namespace.
            // The other form, "?Execute@", is how Microsoft's compiler begins the name.
            found = name + ", a C++ name: declare it extern \"C\" so that it is exported as "
                           "plain Execute";
        }
    }
    return found.empty() ? "Execute is not in the export table"
                         : "Execute is not in the export table; found " + found;
}

// For a module built for another platform, exports fails with the reason, the other two rows say
// NotRun and point to it, and callable is false.
FileVerdicts JudgeModuleFile(const ModuleTables& tables)
{
    FileVerdicts v;
    v.exports = JudgeExports(ExportsRow(), tables);
    v.runtime = JudgeCxxRuntime(CxxRuntimeRow(), tables);
    v.otherExports = JudgeOtherExports(OtherExportsRow(), tables);
    v.callable = ExecuteProblem(tables).empty();
    return v;
}

} // namespace charthost
