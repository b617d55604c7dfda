// Process state: a module runs inside the host's process, and what C++ code
// in it can change for the whole process it changes for the host. The
// cheap items (the floating-point control state, the C, C++ and thread
// locales, the terminate and new handlers, the standard streams, the
// environment, the thread's signal mask) are compared around every call;
// every item the process can read of itself (those, the C run-time's, the
// working folder, signal handlers, descriptors, what the system keeps for
// the process, the libraries loaded) before the module loads, after it
// loads (its initialisers, DllMain) and after each schedule.
#include "tools/check/rules/Rules.h"

#include "tools/support/BuildTarget.h"
#include "tools/support/ProcessProbes.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <locale>
#include <memory_resource>
#include <new>
#include <thread>
#if defined(__GLIBC__)
#include <libintl.h>
#include <malloc.h>
#include <stdio_ext.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#endif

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

// An environment entry's name: to its first '=' but one that begins it
// (Windows keeps its drives' folders as "=C:=C:\\...").
std::string EntryName(const std::string& entry)
{
    return entry.substr(0, entry.find('=', 1));
}

std::string Pointer(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Every variable of an EnvironmentText as an item of its own.
void AddEnvironment(std::vector<ProcessItem>& items, const std::string& text)
{
    for (const std::string& entry : EnvironmentEntries(text)) {
        const std::string name = EntryName(entry);
        items.push_back(ProcessItem{"the environment variable " + name,
                                    Quoted(entry.substr(std::min(name.size() + 1, entry.size()))),
                                    ProcessItem::Kind::Entry});
    }
}

// The registrations of a stream, read through the members ios_base keeps
// them in, which the C++ library lets a derived class name (libstdc++'s);
// none with another library.
struct Registered : std::ios_base
{
#if defined(__GLIBCXX__)
    static const void* Callbacks(const std::ios_base& stream)
    {
        return stream.*(&Registered::_M_callbacks);
    }
    static const void* Words(const std::ios_base& stream)
    {
        return stream.*(&Registered::_M_word);
    }
#else
    static const void* Callbacks(const std::ios_base&)
    {
        return nullptr;
    }
    static const void* Words(const std::ios_base&)
    {
        return nullptr;
    }
#endif
};

// A standard stream as the host's later writes through it would find it:
// its formatting, error state, exception mask, tie and buffer.
struct StreamFormat
{
    std::ios_base::fmtflags flags{};
    std::streamsize precision = 0;
    std::streamsize width = 0;
    long fill = 0;
    std::ios_base::iostate state{};
    std::ios_base::iostate exceptions{};
    const void* tie = nullptr;
    const void* buffer = nullptr;
    std::locale locale;
    // What is registered on it (register_callback, iword and pword), where
    // the C++ library lets a derived class read it.
    const void* callbacks = nullptr;
    const void* words = nullptr;

    template <typename Char> static StreamFormat Of(const std::basic_ios<Char>& stream)
    {
        return StreamFormat{stream.flags(),
                            stream.precision(),
                            stream.width(),
                            static_cast<long>(stream.fill()),
                            stream.rdstate(),
                            stream.exceptions(),
                            stream.tie(),
                            stream.rdbuf(),
                            stream.getloc(),
                            Registered::Callbacks(stream),
                            Registered::Words(stream)};
    }
    bool operator==(const StreamFormat& o) const
    {
        return flags == o.flags && precision == o.precision && width == o.width && fill == o.fill &&
               state == o.state && exceptions == o.exceptions && tie == o.tie &&
               buffer == o.buffer && locale == o.locale && callbacks == o.callbacks &&
               words == o.words;
    }
    std::string Words() const
    {
        char text[320];
        std::snprintf(text, sizeof text,
                      "flags 0x%lx, precision %ld, width %ld, fill %ld, state %d, exceptions %d, "
                      "tie %p, buffer %p, locale \"%s\", callbacks at %p, words at %p",
                      static_cast<unsigned long>(flags), static_cast<long>(precision),
                      static_cast<long>(width), fill, static_cast<int>(state),
                      static_cast<int>(exceptions), tie, buffer, locale.name().c_str(), callbacks,
                      words);
        return text;
    }
};

constexpr int kStreams = 8;
const char* const kStreamNames[kStreams] = {"std::cout",  "std::cerr",  "std::clog",  "std::cin",
                                            "std::wcout", "std::wcerr", "std::wclog", "std::wcin"};

StreamFormat StreamNow(int i)
{
    switch (i) {
    case 0:
        return StreamFormat::Of(std::cout);
    case 1:
        return StreamFormat::Of(std::cerr);
    case 2:
        return StreamFormat::Of(std::clog);
    case 3:
        return StreamFormat::Of(std::cin);
    case 4:
        return StreamFormat::Of(std::wcout);
    case 5:
        return StreamFormat::Of(std::wcerr);
    case 6:
        return StreamFormat::Of(std::wclog);
    default:
        return StreamFormat::Of(std::wcin);
    }
}

// Whether the C++ streams are still synchronised with C's stdio: asking
// for synchronisation changes nothing where they are, and says so.
bool SyncedWithStdio()
{
    return std::ios_base::sync_with_stdio(true);
}

// The calling thread's own locale (POSIX's uselocale; Windows' thread
// locale, as SetThreadLocale sets it).
const void* ThreadLocale()
{
#if defined(_WIN32)
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(GetThreadLocale()));
#else
    return uselocale(static_cast<locale_t>(nullptr));
#endif
}

// The calling thread's locale in words: the process's, or one of its own.
std::string ThreadLocaleWords(const void* locale)
{
#if defined(_WIN32)
    return "LCID " + std::to_string(reinterpret_cast<std::uintptr_t>(locale));
#else
    return locale == static_cast<const void*>(LC_GLOBAL_LOCALE)
               ? std::string("the global locale")
               : "a locale of its own at " + Pointer(locale);
#endif
}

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
    StreamFormat streams[kStreams];
    bool synced = true;
    std::optional<SignalMask> signalMask;
    std::string cLocale;
    std::locale cppLocale;
    const void* threadLocale = nullptr;
    std::terminate_handler terminate = nullptr;
    std::new_handler newHandler = nullptr;
    const void* memoryResource = nullptr;   // std::pmr's default
    std::string environment;                // as EnvironmentText, in the system's order
    std::vector<const void*> environmentAt; // where its entries lie (POSIX)

    void Take()
    {
        fp = FpControl::Now();
        const char* c = std::setlocale(LC_ALL, nullptr);
        cLocale.assign(c != nullptr ? c : "");
        cppLocale = std::locale();
        threadLocale = ThreadLocale();
        terminate = std::get_terminate();
        newHandler = std::get_new_handler();
        memoryResource = std::pmr::get_default_resource();
        EnvironmentText(environment);
        environmentAt = EnvironmentAddresses().value_or(std::vector<const void*>{});
        for (int i = 0; i < kStreams; ++i) {
            streams[i] = StreamNow(i);
        }
        synced = SyncedWithStdio();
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
        if (!(FpControl::Now() == fp) || cLocale != (c != nullptr ? c : "") ||
            !(std::locale() == cppLocale) || ThreadLocale() != threadLocale ||
            std::get_terminate() != terminate || std::get_new_handler() != newHandler ||
            std::pmr::get_default_resource() != memoryResource || SyncedWithStdio() != synced) {
            return false;
        }
        for (int i = 0; i < kStreams; ++i) {
            if (!(StreamNow(i) == streams[i])) {
                return false;
            }
        }
        return (!all || BlockedSignals() == signalMask) &&
               ((!all && EnvironmentAddressesAre(environmentAt)) || EnvironmentIs(environment));
    }

    // Every item, in words, the environment by where its entries lie
    // unless `environmentTexts`.
    void AddItems(std::vector<ProcessItem>& items, bool environmentTexts) const
    {
        using Kind = ProcessItem::Kind;
        items.push_back({"the floating-point control state", fp.Words(), Kind::Setting,
                         " (restore it before returning)"});
        items.push_back({"the C locale", Quoted(cLocale), Kind::Setting,
                         " (setlocale changes every thread's number formatting)"});
        items.push_back({"the C++ global locale", Quoted(cppLocale.name()), Kind::Setting,
                         " (std::locale::global)"});
        items.push_back({"the calling thread's locale", ThreadLocaleWords(threadLocale),
                         Kind::Setting,
                         " (uselocale, SetThreadLocale: set it back before returning)"});
        items.push_back({"the terminate handler", Pointer(reinterpret_cast<const void*>(terminate)),
                         Kind::Setting, " (std::set_terminate)"});
        items.push_back({"the new handler", Pointer(reinterpret_cast<const void*>(newHandler)),
                         Kind::Setting, " (std::set_new_handler)"});
        items.push_back({"the default memory resource", Pointer(memoryResource), Kind::Setting,
                         " (std::pmr::set_default_resource: the host's later allocations go to "
                         "memory that unloading frees)"});
        items.push_back({"the C++ streams' synchronisation with stdio",
                         synced ? "synchronised" : "not synchronised", Kind::Setting,
                         " (std::ios_base::sync_with_stdio)"});
        for (int i = 0; i < kStreams; ++i) {
            items.push_back({std::string("the formatting of ") + kStreamNames[i],
                             streams[i].Words(), Kind::Setting,
                             " (format into a stream of your own)"});
        }
        if (signalMask) {
            items.push_back({"the calling thread's blocked signals", SignalWords(signalMask),
                             Kind::Setting, " (the host's thread no longer sees them)"});
        }
        if (environmentTexts || environmentAt.empty()) {
            AddEnvironment(items, environment);
        } else {
            std::string where;
            for (const void* entry : environmentAt) {
                where += Pointer(entry) + " ";
            }
            items.push_back({"where the environment's entries lie", where});
        }
    }
};

// The parts of two values (", " between them) that differ, as
// "from A to B": the whole values where they do not part alike.
std::string ChangedParts(const std::string& was, const std::string& now)
{
    const auto parts = [](const std::string& value) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t comma; (comma = value.find(", ", at)) != std::string::npos;
             at = comma + 2) {
            out.push_back(value.substr(at, comma - at));
        }
        out.push_back(value.substr(at));
        return out;
    };
    const std::vector<std::string> a = parts(was);
    const std::vector<std::string> b = parts(now);
    std::string from;
    std::string to;
    if (a.size() == b.size() && a.size() > 1) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                from += (from.empty() ? "" : ", ") + a[i];
                to += (to.empty() ? "" : ", ") + b[i];
            }
        }
    }
    if (from.empty() || from.size() + to.size() >= was.size() + now.size()) {
        return " changed from " + was + " to " + now;
    }
    return " changed from " + from + " to " + to;
}

// The first item that changed from `before` to `after`, matched by name, in
// words; empty when none did.
std::string ItemChange(const std::vector<ProcessItem>& before,
                       const std::vector<ProcessItem>& after)
{
    // Two readings list their items in the same order but where an entry
    // came or went: the same place is tried first.
    const auto find = [](const std::vector<ProcessItem>& items, std::size_t place,
                         const std::string& name) {
        if (place < items.size() && items[place].name == name) {
            return items.begin() + static_cast<std::ptrdiff_t>(place);
        }
        return std::find_if(items.begin(), items.end(),
                            [&](const ProcessItem& item) { return item.name == name; });
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
        const ProcessItem& now = after[i];
        const auto was = find(before, i, now.name);
        if (was == before.end()) {
            switch (now.kind) {
            case ProcessItem::Kind::Entry:
                return now.name + " was set, to " + now.value + now.hint;
            case ProcessItem::Kind::Held:
                return now.name + " was left " + now.value + now.hint;
            case ProcessItem::Kind::Setting:
                return now.name + " appeared, as " + now.value + now.hint;
            }
        }
        if (was->value != now.value) {
            // What to do about something held is said when it is left.
            return now.name + ChangedParts(was->value, now.value) +
                   (now.kind == ProcessItem::Kind::Held ? "" : now.hint);
        }
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ProcessItem& was = before[i];
        if (find(after, i, was.name) == after.end()) {
            switch (was.kind) {
            case ProcessItem::Kind::Entry:
                return was.name + " was removed (it was " + was.value + ")" + was.hint;
            case ProcessItem::Kind::Held:
                return was.name + ", which the host held (" + was.value + "), was let go" +
                       was.hint;
            case ProcessItem::Kind::Setting:
                return was.name + " is gone (it was " + was.value + ")" + was.hint;
            }
        }
    }
    return {};
}

// What a change of the cheap state is, in words; empty when nothing did.
std::string CheapChange(const CheapState& was, const CheapState& now)
{
    std::vector<ProcessItem> before;
    std::vector<ProcessItem> after;
    was.AddItems(before, true);
    now.AddItems(after, true);
    return ItemChange(before, after);
}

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
        const std::string change = CheapChange(known.state, known.spare);
        std::swap(known.state, known.spare);
        if (!change.empty()) {
            call.Breach(ProcessStateRow().id, change);
        }
    }
};

// What the C library keeps for each standard stream of stdio: which
// descriptor it writes, its error and end-of-file flags, its orientation,
// how it buffers and what it holds unwritten.
void AddStdio(std::vector<ProcessItem>& items)
{
    const std::pair<const char*, std::FILE*> files[] = {
        {"stdin", stdin}, {"stdout", stdout}, {"stderr", stderr}};
    for (const auto& [name, file] : files) {
        char text[224];
#if defined(__GLIBC__)
        // Bytes read ahead and not yet taken, an ungetc's among them: glibc's
        // FILE shows where its reading stands.
        const std::size_t size = __fbufsize(file);
        const long unread = file->_IO_read_end - file->_IO_read_ptr;
        std::snprintf(text, sizeof text,
                      "at %p, descriptor %d, error %d, end of file %d, orientation %d, %s, "
                      "%zu bytes unwritten, %ld bytes unread%s",
                      static_cast<const void*>(file), fileno(file), std::ferror(file) != 0,
                      std::feof(file) != 0, std::fwide(file, 0),
                      size == 0      ? "no buffer yet"
                      : size == 1    ? "unbuffered"
                      : __flbf(file) ? "line buffered"
                                     : "fully buffered",
                      __fpending(file), unread,
                      (file->_flags & 0x100) != 0 ? " (pushed back)" : "");
#elif defined(_WIN32) && !defined(_UCRT)
        std::snprintf(text, sizeof text,
                      "at %p, descriptor %d, error %d, end of file %d, flags 0x%x, buffer of "
                      "%d bytes, %d bytes unwritten, %d bytes unread",
                      static_cast<const void*>(file), _fileno(file), std::ferror(file) != 0,
                      std::feof(file) != 0, static_cast<unsigned>(file->_flag), file->_bufsiz,
                      (file->_flag & 0x2) != 0 && file->_base != nullptr
                          ? static_cast<int>(file->_ptr - file->_base)
                          : 0,
                      (file->_flag & 0x1) != 0 ? file->_cnt : 0);
#else
        std::snprintf(text, sizeof text, "at %p, descriptor %d, error %d, end of file %d",
                      static_cast<const void*>(file), fileno(file), std::ferror(file) != 0,
                      std::feof(file) != 0);
#endif
        items.push_back({std::string("the C library's ") + name, text, ProcessItem::Kind::Setting,
                         " (the host's own reading and writing through it start from there)"});
    }
#if defined(_WIN32)
    items.push_back({"the C run-time's default file mode (_fmode)", std::to_string(_fmode)});
    for (int fd = 0; fd < 3; ++fd) {
        const int was = _setmode(fd, _O_BINARY);
        if (was != -1) {
            _setmode(fd, was);
        }
        items.push_back({"the text or binary mode of descriptor " + std::to_string(fd),
                         std::to_string(was), ProcessItem::Kind::Setting,
                         " (_setmode: the host's output then translates line ends otherwise)"});
    }
    // Whether malloc calls the new handler: the run-time exports its query
    // under a C++ name of its own compiler's.
    using QueryNewMode = int(__cdecl*)();
    static const auto queryNewMode = reinterpret_cast<QueryNewMode>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "?_query_new_mode@@YAHXZ")));
    if (queryNewMode != nullptr) {
        items.push_back(
            {"the C run-time's new mode (_set_new_mode)", std::to_string(queryNewMode())});
    }
    items.push_back({"the C run-time's error mode (_set_error_mode)",
                     std::to_string(_set_error_mode(_REPORT_ERRMODE))});
    items.push_back({"the C run-time's exponent digits (_set_output_format)",
                     std::to_string(_get_output_format())});
    const _purecall_handler purecall = _set_purecall_handler(nullptr);
    _set_purecall_handler(purecall);
    items.push_back(
        {"the C run-time's pure call handler", Pointer(reinterpret_cast<const void*>(purecall))});
    const _invalid_parameter_handler invalid = _set_invalid_parameter_handler(nullptr);
    _set_invalid_parameter_handler(invalid);
    items.push_back({"the C run-time's invalid parameter handler",
                     Pointer(reinterpret_cast<const void*>(invalid))});
#endif
}

// What else the C library keeps for the whole process and lets a program
// read: the time zone tzset settled on, getopt's place, the program's names
// (glibc), the message domain, and on POSIX the calling thread's
// cancellation, the next free thread-specific key (one leaked per call runs
// the host out of keys) and what malloc's tunables show in an allocation.
void AddLibraryState(std::vector<ProcessItem>& items)
{
    const auto add = [&](const char* name, std::string value, const char* hint) {
        items.push_back({name, std::move(value), ProcessItem::Kind::Setting, hint});
    };
#if defined(_WIN32)
    add("the C library's time zone (tzset)",
        std::string(_tzname[0]) + ", " + _tzname[1] + ", " + std::to_string(_timezone) + " s, " +
            (_daylight != 0 ? "daylight saving" : "no daylight saving"),
        " (the host's local times change)");
#else
    add("the C library's time zone (tzset)",
        std::string(tzname[0]) + ", " + tzname[1] + ", " + std::to_string(timezone) + " s, " +
            (daylight != 0 ? "daylight saving" : "no daylight saving"),
        " (the host's local times change)");
#endif
#if !defined(_WIN32)
    // MinGW links getopt into each module: its state is the module's own.
    add("getopt's state (optind, opterr, optopt)",
        std::to_string(optind) + ", " + std::to_string(opterr) + ", " + std::to_string(optopt),
        " (the host's own option parsing starts elsewhere)");
#endif
#if defined(__GLIBC__)
    add("the program's names (program_invocation_name and _short_name)",
        Pointer(program_invocation_name) + ", " + Pointer(program_invocation_short_name),
        " (the C library's messages read them, after the module is gone too)");
    const char* domain = textdomain(nullptr);
    add("the message domain (textdomain)", domain != nullptr ? domain : "none",
        " (the host's translated messages are looked up elsewhere)");
#endif
#if !defined(_WIN32)
    int state = 0;
    int type = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    pthread_setcancelstate(state, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
    pthread_setcanceltype(type, nullptr);
    add("the calling thread's cancellation (state, type)",
        std::to_string(state) + ", " + std::to_string(type),
        " (pthread_setcancelstate, pthread_setcanceltype)");
    pthread_key_t key{};
    if (pthread_key_create(&key, nullptr) == 0) {
        pthread_key_delete(key);
        add("the next free thread-specific key", std::to_string(static_cast<unsigned long>(key)),
            " (pthread_key_delete every key made)");
    }
#endif
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // M_PERTURB fills what malloc hands out; M_MMAP_THRESHOLD below 64 KB
    // maps a block of that size of its own. The same small block comes back
    // from the thread's cache.
    // Through volatile: the compiler may not reason the bytes away.
    volatile unsigned char* block = static_cast<unsigned char*>(std::malloc(64));
    bool filled = false;
    if (block != nullptr) {
        for (int i = 0; i < 64; ++i) {
            block[i] = 0x11;
        }
        const auto was = reinterpret_cast<std::uintptr_t>(block);
        std::free(const_cast<unsigned char*>(block));
        volatile unsigned char* again = static_cast<unsigned char*>(std::malloc(64));
        filled = reinterpret_cast<std::uintptr_t>(again) == was && again[40] != 0x11;
        std::free(const_cast<unsigned char*>(again));
    }
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* large = std::malloc(64 * 1024);
    const bool mapped = mallinfo2().hblks > mappedBefore;
    std::free(large);
    add("malloc's tunables, as an allocation shows them (mallopt)",
        std::string(filled ? "blocks filled (M_PERTURB)" : "blocks as freed") + ", " +
            (mapped ? "64 KB blocks mapped alone (M_MMAP_THRESHOLD)"
                    : "64 KB blocks from the heap"),
        " (every later allocation of the host's follows them)");
#endif
}

// The C library's generator (rand) as check seeded it: seeded again after
// each reading, which takes one number, so that a module that draws from
// it or seeds it (in an initialiser too) shows on the next.
void AddGenerator(std::vector<ProcessItem>& items)
{
    constexpr unsigned kSeed = 20261226u;
    static const int first = [] {
        std::srand(kSeed);
        const int drawn = std::rand();
        std::srand(kSeed);
        return drawn;
    }();
    const int drawn = std::rand();
    std::srand(kSeed);
    const char* const hint =
        " (the host's own numbers change: keep a generator of your own, as std::mt19937)";
    items.push_back({"the C library's generator (rand)",
                     drawn == first ? "where check seeded it" : "drawn from or seeded again",
                     ProcessItem::Kind::Setting, hint});
#if !defined(_WIN32)
    // POSIX's others: random (rand's own state in some C libraries, a
    // second generator in others) and the 48-bit family.
    static const std::pair<long, long> firsts = [] {
        srandom(kSeed);
        srand48(kSeed);
        const std::pair<long, long> drawn = {random(), lrand48()};
        srandom(kSeed);
        srand48(kSeed);
        return drawn;
    }();
    const long fromRandom = random();
    srandom(kSeed);
    std::srand(kSeed); // where the two share their state
    const long from48 = lrand48();
    srand48(kSeed);
    items.push_back(
        {"the C library's generator (random)",
         fromRandom == firsts.first ? "where check seeded it" : "drawn from or seeded again",
         ProcessItem::Kind::Setting, hint});
    items.push_back(
        {"the C library's generator (drand48 and its family)",
         from48 == firsts.second ? "where check seeded it" : "drawn from or seeded again",
         ProcessItem::Kind::Setting, hint});
#endif
}

} // namespace

namespace {
const std::string kLibrary = "the library ";

} // namespace

ProcessSnapshot TakeProcessSnapshot(bool environmentTexts)
{
    ProcessSnapshot s;
    s.items.reserve(320);
    CheapState cheap;
    cheap.Take();
    cheap.AddItems(s.items, environmentTexts);
    std::error_code error;
    s.items.push_back({"the working folder", std::filesystem::current_path(error).u8string(),
                       ProcessItem::Kind::Setting,
                       " (the host's relative paths now mean other files)"});
    AddStdio(s.items);
    AddGenerator(s.items);
    AddLibraryState(s.items);
    // What the system keeps before what it shows through it: a module that
    // made the process undumpable has /proc's links unreadable to others.
    for (ProcessItem& item : SystemProcessItems()) {
        s.items.push_back(std::move(item));
    }
    for (const SignalHandler& handler : SignalHandlers()) {
        char text[64];
        std::snprintf(text, sizeof text, "%p, flags 0x%x", handler.handler,
                      static_cast<unsigned>(handler.flags));
        s.items.push_back(
            {"the handler of " +
                 (handler.name ? *handler.name + " (signal " + std::to_string(handler.number) + ")"
                               : "signal " + std::to_string(handler.number)),
             text, ProcessItem::Kind::Setting, " (the host's own handling of the signal is gone)"});
    }
    // None on Windows (OpenDescriptors says why).
    for (const OpenDescriptor& open : OpenDescriptors()) {
        s.items.push_back({"descriptor " + open.number,
                           "open on " + (open.target.empty() ? std::string("?") : open.target) +
                               (open.flags.empty() ? "" : ", " + open.flags),
                           ProcessItem::Kind::Held, " (close every file the module opens)"});
    }
    for (const std::string& library : LoadedLibraries()) {
        s.items.push_back({kLibrary + library, "loaded", ProcessItem::Kind::Held,
                           " (free every library the module loads)"});
    }
    return s;
}

std::string SnapshotChange(const ProcessSnapshot& before, const ProcessSnapshot& after,
                           bool libraries)
{
    if (libraries) {
        return ItemChange(before.items, after.items);
    }
    const auto without = [](const std::vector<ProcessItem>& items) {
        std::vector<ProcessItem> kept;
        for (const ProcessItem& item : items) {
            if (item.name.rfind(kLibrary, 0) != 0) {
                kept.push_back(item);
            }
        }
        return kept;
    };
    return ItemChange(without(before.items), without(after.items));
}

void CompareProcessSnapshots(const ProcessSnapshot& before, const ProcessSnapshot& after,
                             const std::string& when, ScheduleResult& result, bool libraries)
{
    const std::string change = SnapshotChange(before, after, libraries);
    if (!change.empty()) {
        result.Breach(ProcessStateRow().id, when + ": " + change);
    }
}

void ThreadsLeft(const std::optional<std::vector<std::uint64_t>>& was,
                 const std::optional<std::vector<std::uint64_t>>& now, const std::string& when,
                 ScheduleResult& result)
{
    if (!was || !now) {
        return;
    }
    const auto started = [&](const std::vector<std::uint64_t>& ids) {
        std::vector<std::uint64_t> left;
        std::set_difference(ids.begin(), ids.end(), was->begin(), was->end(),
                            std::back_inserter(left));
        return left;
    };
    std::vector<std::uint64_t> left = started(*now);
    // A thread the module joined is gone within microseconds of the join:
    // it only has its exit to finish. One that runs on is still there a
    // third of a second later, however loaded the machine.
    for (int wait = 0; !left.empty() && wait < 60; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::optional<std::vector<std::uint64_t>> then = ThreadIds();
        if (!then) {
            return;
        }
        std::vector<std::uint64_t> still;
        for (const std::uint64_t id : started(*then)) {
            if (std::find(left.begin(), left.end(), id) != left.end()) {
                still.push_back(id);
            }
        }
        left = still;
    }
    if (!left.empty()) {
        result.Breach(ProcessStateRow().id,
                      when + ": " + std::to_string(left.size()) +
                          (left.size() == 1 ? " thread it started still runs"
                                            : " threads it started still run") +
                          " (thread " + std::to_string(left.front()) +
                          "): end and join every thread before returning, as its code goes "
                          "with the module");
    }
}

std::string ProcessStateText(bool environmentTexts)
{
    std::string text;
    for (const ProcessItem& item : TakeProcessSnapshot(environmentTexts).items) {
        text += item.name + "\t" + item.value + "\n";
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
    // The streams' formatting and state, set back field by field (copyfmt
    // and imbue would call the callbacks a module registered); what they
    // write through, what they are tied to and their locales are only
    // compared.
    template <typename Char> struct Stream
    {
        std::basic_ios<Char>* stream;
        std::ios_base::fmtflags flags;
        std::streamsize precision;
        std::streamsize width;
        Char fill;
        std::ios_base::iostate state;
        std::ios_base::iostate exceptions;
        std::basic_streambuf<Char>* buffer;
        std::basic_ostream<Char>* tie;
        std::locale locale;
        std::locale bufferLocale;

        static Stream Keep(std::basic_ios<Char>& s)
        {
            return Stream{&s,       s.flags(),   s.precision(),      s.width(),
                          s.fill(), s.rdstate(), s.exceptions(),     s.rdbuf(),
                          s.tie(),  s.getloc(),  s.rdbuf()->getloc()};
        }
        bool Restorable() const
        {
            // Another buffer, tie or locale may be the module's own, in its
            // memory, and dropping a locale would run its facets' destructors.
            return stream->rdbuf() == buffer && stream->tie() == tie &&
                   stream->getloc() == locale && stream->rdbuf()->getloc() == bufferLocale;
        }
        void Restore() const
        {
            stream->flags(flags);
            stream->precision(precision);
            stream->width(width);
            stream->fill(fill);
            stream->exceptions(std::ios_base::goodbit); // clear() throws through a mask
            stream->clear(state);
            stream->exceptions(exceptions);
        }
    };
    Stream<char> streams[4] = {Stream<char>::Keep(std::cout), Stream<char>::Keep(std::cerr),
                               Stream<char>::Keep(std::clog), Stream<char>::Keep(std::cin)};
    Stream<wchar_t> wideStreams[4] = {
        Stream<wchar_t>::Keep(std::wcout), Stream<wchar_t>::Keep(std::wcerr),
        Stream<wchar_t>::Keep(std::wclog), Stream<wchar_t>::Keep(std::wcin)};
    std::filesystem::path folder;
    std::vector<std::string> environment = Environment();
    KeptSignals signals;
};

namespace {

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
    for (int i = 0; i < 4; ++i) {
        if (!k.streams[i].Restorable() || !k.wideStreams[i].Restorable()) {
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
    for (int i = 0; i < 4; ++i) {
        k.streams[i].Restore();
        k.wideStreams[i].Restore();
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
        "an item of the process's state changed (floating point, locales, handlers, streams, "
        "stdio, generators, environment, folder, signals, descriptors, what the system keeps "
        "for the process, libraries), or a thread was left running",
        RowInput::EverySchedule,
        {},
        nullptr,
        JudgeFromFindings,
        WatchWith<ProcessStateWatcher>};
    return row;
}

} // namespace charthost
