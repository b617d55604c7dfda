// Process state: a module runs inside the host's process, and what C++ code
// in it can change for the whole process it changes for the host. The
// cheap items (the floating-point control state, the C and C++ locales, the
// terminate and new handlers, the environment) are compared around every
// call; those that need a system call (the working folder, the signal
// handlers, the open descriptors) before the module loads, after it loads
// (its initialisers, DllMain) and after each schedule.
#include "tools/check/rules/Rules.h"

#include "tools/support/BuildTarget.h"
#include "tools/support/ProcessProbes.h"

#include <algorithm>
#include <cfenv>
#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <locale>
#include <new>

namespace charthost {
namespace {

// The floating-point control state, never the sticky status flags: OBV
// itself raises the invalid flag on a NaN close.
struct FpControl
{
    int rounding = 0;
    unsigned mxcsr = 0;     // SSE: exception masks, rounding, flush-to-zero, denormals-are-zero
    unsigned short x87 = 0; // x87: exception masks, precision, rounding

    static FpControl Now()
    {
        FpControl c;
        c.rounding = std::fegetround();
        const FpControlWords words = ReadFpControl();
        c.mxcsr = words.mxcsr & 0xFFC0u; // bits 0-5 are the status flags
        c.x87 = static_cast<unsigned short>(words.x87 & 0x1F3Fu);
        return c;
    }
    bool operator==(const FpControl& o) const
    {
        return rounding == o.rounding && mxcsr == o.mxcsr && x87 == o.x87;
    }
    std::string Words() const
    {
        char text[128];
        std::snprintf(text, sizeof text, "rounding %s, SSE control 0x%04X%s%s, x87 control 0x%04X",
                      rounding == FE_TONEAREST  ? "to nearest"
                      : rounding == FE_UPWARD   ? "upward"
                      : rounding == FE_DOWNWARD ? "downward"
                                                : "toward zero",
                      mxcsr, (mxcsr & 0x8000u) != 0 ? " (flush-to-zero)" : "",
                      (mxcsr & 0x0040u) != 0 ? " (denormals-are-zero)" : "", x87);
        return text;
    }
};

// The entries of an EnvironmentText, in its order.
std::vector<std::string> EnvironmentEntries(const std::string& text)
{
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        entries.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

std::vector<std::string> Environment()
{
    std::string text;
    EnvironmentText(text);
    std::vector<std::string> entries = EnvironmentEntries(text);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The first variable that differs between two sorted environments, named.
std::string EnvironmentChange(const std::vector<std::string>& was,
                              const std::vector<std::string>& now)
{
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::size_t i = 0;
    while (i < was.size() && i < now.size() && was[i] == now[i]) {
        ++i;
    }
    if (i < now.size() && (i >= was.size() || name(now[i]) != name(was[i]) ||
                           std::find(was.begin(), was.end(), now[i]) == was.end())) {
        const bool existed = std::any_of(
            was.begin(), was.end(), [&](const std::string& e) { return name(e) == name(now[i]); });
        return "the environment variable " + name(now[i]) + (existed ? " changed" : " was set");
    }
    return i < was.size() ? "the environment variable " + name(was[i]) + " was removed"
                          : "the environment changed";
}

// A standard stream's formatting, which every later write of the host's
// through it would take on.
struct StreamFormat
{
    std::ios_base::fmtflags flags{};
    std::streamsize precision = 0;
    std::streamsize width = 0;
    std::locale locale;

    static StreamFormat Of(const std::ios_base& stream)
    {
        return StreamFormat{stream.flags(), stream.precision(), stream.width(), stream.getloc()};
    }
    bool operator==(const StreamFormat& o) const
    {
        return flags == o.flags && precision == o.precision && width == o.width &&
               locale == o.locale;
    }
    std::string Words() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "flags 0x%lx, precision %ld, width %ld, locale \"%s\"",
                      static_cast<unsigned long>(flags), static_cast<long>(precision),
                      static_cast<long>(width), locale.name().c_str());
        return text;
    }
};

// The calling thread's blocked signals in words; empty where the system has
// no signal mask.
std::string SignalWords(const std::optional<SignalMask>& mask)
{
    if (!mask) {
        return {};
    }
    std::string blocked;
    for (const int sig : mask->Signals()) {
        blocked += (blocked.empty() ? "" : ", ") + std::to_string(sig);
    }
    return blocked.empty() ? "none" : blocked;
}

// What is compared around every call: Holds compares it with the process
// as it is now without copying anything, and only a change is taken
// (Take, in place) and worded.
struct CheapState
{
    FpControl fp;
    StreamFormat streams[3]; // std::cout, std::cerr, std::clog
    std::optional<SignalMask> signalMask;
    std::string cLocale;
    std::locale cppLocale;
    std::terminate_handler terminate = nullptr;
    std::new_handler newHandler = nullptr;
    std::string environment;                // as EnvironmentText, in the system's order
    std::vector<const void*> environmentAt; // where its entries lie (POSIX)

    void Take()
    {
        fp = FpControl::Now();
        const char* c = std::setlocale(LC_ALL, nullptr);
        cLocale.assign(c != nullptr ? c : "");
        cppLocale = std::locale();
        terminate = std::get_terminate();
        newHandler = std::get_new_handler();
        EnvironmentText(environment);
        environmentAt = EnvironmentAddresses().value_or(std::vector<const void*>{});
        streams[0] = StreamFormat::Of(std::cout);
        streams[1] = StreamFormat::Of(std::cerr);
        streams[2] = StreamFormat::Of(std::clog);
        signalMask = BlockedSignals();
    }

    // Whether the process is still in this state. The environment's texts
    // and the thread's signal mask (a system call) are read when `all`,
    // the texts also where the entries moved: an entry changed where it
    // lies (a putenv string written over), or a mask changed, is seen on
    // the next call that reads them.
    bool Holds(bool all) const
    {
        const char* c = std::setlocale(LC_ALL, nullptr);
        return FpControl::Now() == fp && cLocale == (c != nullptr ? c : "") &&
               std::locale() == cppLocale && std::get_terminate() == terminate &&
               std::get_new_handler() == newHandler && StreamFormat::Of(std::cout) == streams[0] &&
               StreamFormat::Of(std::cerr) == streams[1] &&
               StreamFormat::Of(std::clog) == streams[2] &&
               (!all || BlockedSignals() == signalMask) &&
               ((!all && EnvironmentAddressesAre(environmentAt)) || EnvironmentIs(environment));
    }

    // What changed from `was`, in words; empty when nothing did.
    std::string Change(const CheapState& was) const
    {
        if (!(fp == was.fp)) {
            return "the floating-point control state changed from " + was.fp.Words() + " to " +
                   fp.Words() + " (restore it before returning)";
        }
        if (cLocale != was.cLocale) {
            return "the C locale changed from \"" + was.cLocale + "\" to \"" + cLocale +
                   "\" (setlocale changes every thread's number formatting)";
        }
        if (!(cppLocale == was.cppLocale)) {
            return "the C++ global locale changed from \"" + was.cppLocale.name() + "\" to \"" +
                   cppLocale.name() + "\" (std::locale::global)";
        }
        if (terminate != was.terminate) {
            return "the terminate handler changed (std::set_terminate)";
        }
        if (newHandler != was.newHandler) {
            return "the new handler changed (std::set_new_handler)";
        }
        if (environment != was.environment) {
            std::vector<std::string> sortedWas = EnvironmentEntries(was.environment);
            std::vector<std::string> sortedNow = EnvironmentEntries(environment);
            std::sort(sortedWas.begin(), sortedWas.end());
            std::sort(sortedNow.begin(), sortedNow.end());
            if (sortedNow != sortedWas) {
                return EnvironmentChange(sortedWas, sortedNow);
            }
        }
        const char* const names[3] = {"std::cout", "std::cerr", "std::clog"};
        for (int i = 0; i < 3; ++i) {
            if (!(streams[i] == was.streams[i])) {
                return std::string("the formatting of ") + names[i] + " changed from " +
                       was.streams[i].Words() + " to " + streams[i].Words() +
                       " (format into a stream of your own)";
            }
        }
        if (signalMask != was.signalMask) {
            return "the calling thread's blocked signals changed from " +
                   SignalWords(was.signalMask) + " to " + SignalWords(signalMask) +
                   " (the host's thread no longer sees them)";
        }
        return {};
    }
};

// The state the last audited call left the process in, shared by the
// watchers of every record: a schedule's calls on its records alternate,
// and between them only check's own code runs, which changes none of it.
// A new watcher (a new record, which check makes after loading the module,
// or running calls it does not audit, or putting the process back) makes it
// to be taken again.
struct KnownState
{
    CheapState state;
    CheapState spare;
    bool taken = false;
};

KnownState& Known()
{
    static KnownState known;
    return known;
}

class ProcessStateWatcher : public CallWatcher
{
public:
    ProcessStateWatcher() { Known().taken = false; }
    // While the module is still loaded: a locale it made, kept here, would
    // run its facets' destructors when dropped.
    ~ProcessStateWatcher() override
    {
        KnownState& known = Known();
        known = KnownState{};
    }

    void Begin(const AuditedCall&) override
    {
        KnownState& known = Known();
        if (!known.taken) {
            known.state.Take();
            known.taken = true;
        }
    }

    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        KnownState& known = Known();
        // All on every call of a short chart, and on every 64th call of a
        // long one, where reading the texts and the mask on each would cost
        // more than the rest of the audit.
        if (known.state.Holds(call.wholeRecord || call.callIndex % 64 == 0)) {
            return;
        }
        known.spare.Take();
        const std::string change = known.spare.Change(known.state);
        std::swap(known.state, known.spare);
        if (!change.empty()) {
            call.Breach(ProcessStateRow().id, change);
        }
    }
};

} // namespace

ProcessSnapshot TakeProcessSnapshot()
{
    ProcessSnapshot s;
    std::error_code error;
    s.workingFolder = std::filesystem::current_path(error).u8string();
    for (const SignalHandler& handler : SignalHandlers()) {
        char text[128];
        if (handler.name) {
            std::snprintf(text, sizeof text, "%s (signal %d): handler %p", handler.name->c_str(),
                          handler.number, handler.handler);
        } else {
            std::snprintf(text, sizeof text, "signal %d: handler %p", handler.number,
                          handler.handler);
        }
        s.signalHandlers.push_back(text);
    }
    // None on Windows, whose open handles are not counted: under Wine the
    // count moves by itself.
    for (const OpenDescriptor& open : OpenDescriptors()) {
        s.descriptors.push_back(open.number + " -> " +
                                (open.target.empty() ? std::string("?") : open.target));
    }
    std::sort(s.descriptors.begin(), s.descriptors.end());
    return s;
}

void CompareProcessSnapshots(const ProcessSnapshot& before, const ProcessSnapshot& after,
                             const std::string& when, ScheduleResult& result)
{
    const char* row = ProcessStateRow().id;
    if (after.workingFolder != before.workingFolder) {
        result.Breach(row, when + " changed the working folder from " + before.workingFolder +
                               " to " + after.workingFolder +
                               " (the host's relative paths now mean other files)");
        return;
    }
    for (std::size_t i = 0; i < before.signalHandlers.size() && i < after.signalHandlers.size();
         ++i) {
        if (before.signalHandlers[i] != after.signalHandlers[i]) {
            result.Breach(
                row, when + " changed a signal handler: " + after.signalHandlers[i] + ", was " +
                         before.signalHandlers[i].substr(before.signalHandlers[i].find("handler")));
            return;
        }
    }
    for (const std::string& open : after.descriptors) {
        if (std::find(before.descriptors.begin(), before.descriptors.end(), open) ==
            before.descriptors.end()) {
            result.Breach(row, when + " left a descriptor open: " + open +
                                   " (close every file the module opens)");
            return;
        }
    }
}

std::string ProcessStateText(bool environmentTexts)
{
    const std::optional<std::vector<const void*>> addresses = EnvironmentAddresses();
    const bool texts = environmentTexts || !addresses;
    std::string text;
    const auto add = [&](const std::string& item) { text += item + "\n"; };
    const char* c = std::setlocale(LC_ALL, nullptr);
    add(FpControl::Now().Words());
    add(c != nullptr ? c : "");
    add(std::locale().name());
    char pointers[64];
    std::snprintf(pointers, sizeof pointers, "%p %p",
                  reinterpret_cast<const void*>(std::get_terminate()),
                  reinterpret_cast<const void*>(std::get_new_handler()));
    add(pointers);
    add(SignalWords(BlockedSignals()));
    for (const std::ios_base* stream :
         {static_cast<std::ios_base*>(&std::cout), static_cast<std::ios_base*>(&std::cerr),
          static_cast<std::ios_base*>(&std::clog)}) {
        add(StreamFormat::Of(*stream).Words());
    }
    if (texts) {
        for (const std::string& entry : Environment()) {
            add(entry);
        }
    } else {
        for (const void* entry : *addresses) {
            std::snprintf(pointers, sizeof pointers, "%p", entry);
            add(pointers);
        }
    }
    const ProcessSnapshot snapshot = TakeProcessSnapshot();
    add(snapshot.workingFolder);
    for (const auto* list : {&snapshot.signalHandlers, &snapshot.descriptors}) {
        for (const std::string& item : *list) {
            add(item);
        }
        add("");
    }
    return text;
}

struct RestorableProcessState::Kept
{
    FpControlWords fp = ReadFpControl();
    std::string cLocale;
    std::locale cppLocale; // the global one, as made
    std::terminate_handler terminate = std::get_terminate();
    std::new_handler newHandler = std::get_new_handler();
    // The streams' formatting, set back field by field (copyfmt and imbue
    // would call the callbacks a module registered); what they write
    // through and their locales are only compared.
    struct Stream
    {
        std::ostream* stream;
        std::ios_base::fmtflags flags;
        std::streamsize precision;
        std::streamsize width;
        char fill;
        std::streambuf* buffer;
        std::ostream* tie;
        std::locale locale;
        std::locale bufferLocale;
    };
    static Stream Keep(std::ostream& s)
    {
        return Stream{&s,        s.flags(), s.precision(), s.width(),          s.fill(),
                      s.rdbuf(), s.tie(),   s.getloc(),    s.rdbuf()->getloc()};
    }
    Stream streams[3] = {Keep(std::cout), Keep(std::cerr), Keep(std::clog)};
    std::filesystem::path folder;
    std::vector<std::string> environment = Environment();
    KeptSignals signals;
};

namespace {

// An environment entry's name: to its first '=' but one that begins it
// (Windows keeps its drives' folders as "=C:=C:\\...").
std::string EntryName(const std::string& entry)
{
    return entry.substr(0, entry.find('=', 1));
}

// Sets the environment back to `was` (sorted), where it differs now.
void RestoreEnvironment(const std::vector<std::string>& was)
{
    const std::vector<std::string> now = Environment();
    if (now == was) {
        return;
    }
    const auto value = [](const std::vector<std::string>& entries,
                          const std::string& name) -> std::optional<std::string> {
        for (const std::string& entry : entries) {
            if (EntryName(entry) == name) {
                return entry.substr(std::min(name.size() + 1, entry.size()));
            }
        }
        return std::nullopt;
    };
    for (const std::string& entry : now) {
        const std::string name = EntryName(entry);
        const std::optional<std::string> old = value(was, name);
        if (!old || name + "=" + *old != entry) {
            SetEnvironmentEntry(name, old);
        }
    }
    for (const std::string& entry : was) {
        const std::string name = EntryName(entry);
        if (!value(now, name)) {
            SetEnvironmentEntry(name, value(was, name));
        }
    }
}

} // namespace

RestorableProcessState::RestorableProcessState()
{
    auto kept = std::make_unique<Kept>();
    const char* c = std::setlocale(LC_ALL, nullptr);
    kept->cLocale = c != nullptr ? c : "";
    std::error_code error;
    kept->folder = std::filesystem::current_path(error);
    kept_ = std::move(kept);
}

RestorableProcessState::~RestorableProcessState() = default;

bool RestorableProcessState::Restore() const
{
    const Kept& k = *kept_;
    for (const Kept::Stream& kept : k.streams) {
        // Another buffer, tie or locale may be the module's own, in its
        // memory, and dropping a locale would run its facets' destructors.
        const std::ostream& now = *kept.stream;
        if (now.rdbuf() != kept.buffer || now.tie() != kept.tie || !(now.getloc() == kept.locale) ||
            !(now.rdbuf()->getloc() == kept.bufferLocale)) {
            return false;
        }
    }
    // A signal that putting the mask back would let through arrives first.
    if (!k.signals.Restore()) {
        return false;
    }
    WriteFpControl(k.fp);
    // The C++ locale first: making a named one global sets the C locale too.
    // The module's is kept, never destroyed: its facets' destructors are the
    // module's code, which check does not run (nor can after the unload).
    if (!(std::locale() == k.cppLocale)) {
        static std::vector<std::locale>* const modules =
            std::make_unique<std::vector<std::locale>>().release();
        modules->push_back(std::locale());
        std::locale::global(k.cppLocale);
    }
    if (!k.cLocale.empty()) {
        std::setlocale(LC_ALL, k.cLocale.c_str());
    }
    std::set_terminate(k.terminate);
    std::set_new_handler(k.newHandler);
    for (const Kept::Stream& kept : k.streams) {
        kept.stream->flags(kept.flags);
        kept.stream->precision(kept.precision);
        kept.stream->width(kept.width);
        kept.stream->fill(kept.fill);
    }
    std::error_code error;
    if (!k.folder.empty()) {
        std::filesystem::current_path(k.folder, error);
    }
    RestoreEnvironment(k.environment);
    // What the module's memory holds is gone at its unload: the table of
    // entries, or an entry the same as before but its own (putenv).
    const void* table = EnvironmentTable();
    if (table != nullptr && InLoadedLibrary(table)) {
        return false;
    }
    if (const std::optional<std::vector<const void*>> entries = EnvironmentAddresses()) {
        for (const void* entry : *entries) {
            if (InLoadedLibrary(entry)) {
                return false;
            }
        }
    }
    return true;
}

const CheckRow& ProcessStateRow()
{
    static const CheckRow row{
        "process-state",
        "leaves the host's process state as it was",
        "the floating-point control state, a locale, the terminate or new handler, the "
        "environment, the working folder, a signal handler or an open descriptor changed",
        RowInput::AuditedSchedules,
        {},
        nullptr,
        JudgeFromFindings,
        WatchWith<ProcessStateWatcher>};
    return row;
}

} // namespace charthost
