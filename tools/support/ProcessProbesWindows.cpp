/*
 * Reads state that Windows and the C run-time keep for the current process: its environment,
 * signal handlers, heap use, CPU time, threads, settings and loaded libraries. Most probes stand
 * alone, but ThreadIds falls back from one way of listing threads to another, and KeptSignals
 * stores what SignalHandlers reports so that Restore can put it back. Several probes give a fixed
 * empty, null or false answer here. Signal handlers and the unhandled exception filter are read by
 * replacing them and putting them back, so another thread must not change them meanwhile.
 */
#include "tools/support/ProcessProbes.h"

#include "tools/support/Utf8Paths.h"

#include <algorithm>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

namespace charthost {

// Copies the system's block, not the run-time's, with the NUL after each entry kept. When the
// system gives no block, the text is left empty.
void EnvironmentText(std::string& into)
{
    into.clear();
    if (char* block = GetEnvironmentStringsA()) {
        const char* end = block;
        // Each entry ends in a NUL and an empty one ends the block. For "A=1", "B=2" the scan
        // moves 4 bytes twice and stops at the last NUL, so 8 bytes are copied and that NUL is
        // left out.
        while (*end != '\0') {
            end += std::strlen(end) + 1;
        }
        into.assign(block, static_cast<std::size_t>(end - block));
        FreeEnvironmentStringsA(block);
    }
}

// False for every list, even an empty one, in step with EnvironmentAddresses, which has none to
// give.
bool EnvironmentAddressesAre(const std::vector<const void*>&)
{
    return false;
}

std::optional<std::vector<const void*>> EnvironmentAddresses()
{
    return std::nullopt;
}

// Compares bytes, so the same variables in another order count as a difference.
bool EnvironmentIs(const std::string& text)
{
    std::string now;
    EnvironmentText(now);
    return now == text;
}

std::vector<int> SignalMask::Signals() const
{
    return {};
}

std::optional<SignalMask> BlockedSignals()
{
    return std::nullopt;
}

// Lists the handlers in the fixed order of the table below, so two results can be compared entry
// by entry.
std::vector<SignalHandler> SignalHandlers()
{
    std::vector<SignalHandler> handlers;
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"},   {SIGILL, "SIGILL"},     {SIGFPE, "SIGFPE"},  {SIGSEGV, "SIGSEGV"},
        {SIGTERM, "SIGTERM"}, {SIGBREAK, "SIGBREAK"}, {SIGABRT, "SIGABRT"}};
    for (const auto& [sig, name] : signals) {
        // std::signal tells the old handler only when it sets a new one. Until the next line puts
        // it back, the signal has its default action.
        const auto handler = std::signal(sig, SIG_DFL);
        std::signal(sig, handler);
        handlers.push_back(SignalHandler{sig, std::string(name), reinterpret_cast<void*>(handler)});
    }
    return handlers;
}

const void* EnvironmentTable()
{
    return nullptr;
}

// No value removes the variable, while an empty value keeps it, set to nothing. EnvironmentText
// sees both outcomes because it reads the system's block.
bool SetEnvironmentEntry(const std::string& name, const std::optional<std::string>& value)
{
    // _putenv_s sets the run-time's copy and the system's; an empty value
    // removes the variable.
    if (value && value->empty()) {
        return SetEnvironmentVariableA(name.c_str(), "") != 0; // the run-time cannot hold ""
    }
    return _putenv_s(name.c_str(), value ? value->c_str() : "") == 0;
}

// The C run-time's handlers: Windows has no signal mask.
struct KeptSignals::Kept
{
    std::vector<std::pair<int, void (*)(int)>> handlers;
};

// Takes the handlers at construction; later changes don't reach the kept copy.
KeptSignals::KeptSignals()
{
    auto kept = std::make_unique<Kept>();
    for (const SignalHandler& handler : SignalHandlers()) {
        kept->handlers.emplace_back(
            handler.number, reinterpret_cast<void (*)(int)>(const_cast<void*>(handler.handler)));
    }
    kept_ = std::move(kept);
}

// Defaulted here, after Kept is defined, so that its full type is known. Destruction restores
// nothing: call Restore for that.
KeptSignals::~KeptSignals() = default;

// Leaves the kept list as it is, so it can be called again.
bool KeptSignals::Restore() const
{
    for (const auto& [sig, handler] : kept_->handlers) {
        std::signal(sig, handler);
    }
    return true;
}

std::vector<OpenDescriptor> OpenDescriptors()
{
    // Not listed: see the header.
    return {};
}

// Sums the busy blocks of the process's heaps. A heap that can't be locked is left out of the sum.
std::optional<std::size_t> HeapBytesInUse()
{
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    // A count above the room given is the number needed, so the call is repeated with that much.
    // The loop below is bounded by the vector too, in case more heaps appeared in between.
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    std::size_t used = 0;
    for (DWORD h = 0; h < count && h < heaps.size(); ++h) {
        // The lock keeps other threads from changing the heap between steps of the walk.
        if (!HeapLock(heaps[h])) {
            continue;
        }
        // Zeroed for each heap, since a null lpData makes HeapWalk start at the beginning.
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                used += entry.cbData;
            }
        }
        HeapUnlock(heaps[h]);
    }
    return used;
}

// Adds the calling thread's kernel and user time: 10,000,000 and 5,000,000 ticks give 1.5 seconds.
std::optional<double> ThreadCpuSeconds()
{
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) {
        return std::nullopt;
    }
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7; // 100 ns units
}

namespace {

// ntdll's walk over one process's threads (exported since Vista). A Toolhelp
// snapshot lists every thread of the system: under Wine it costs 5 to 20 ms,
// and check takes two per schedule.
using NextThreadFunction = LONG(WINAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access,
                                         ULONG attributes, ULONG flags, HANDLE* next);

// Looked up once and then kept. Null when ntdll has no such export, which sends ThreadIds to the
// snapshot.
NextThreadFunction NextThread()
{
    static const NextThreadFunction next = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<NextThreadFunction>(reinterpret_cast<void*>(
                                      GetProcAddress(ntdll, "NtGetNextThread")));
    }();
    return next;
}

// Gives ids in the walk's order, or nothing when the walk fails, repeats an id or reaches the
// limit. No thread handle stays open on any of these ways out.
std::optional<std::vector<std::uint64_t>> ThreadIdsByWalk(NextThreadFunction next)
{
    constexpr LONG kNoMoreEntries = static_cast<LONG>(0x8000001AL);
    constexpr std::size_t kMostThreads = 4096;
    std::vector<std::uint64_t> ids;
    HANDLE thread = nullptr;
    for (;;) {
        HANDLE following = nullptr;
        const LONG status =
            next(GetCurrentProcess(), thread, THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &following);
        // The previous handle marks the walk's position, so it can be closed only after the call
        // that moves on from it.
        if (thread != nullptr) {
            CloseHandle(thread);
        }
        if (status == kNoMoreEntries) {
            return ids;
        }
        if (status != 0) {
            return std::nullopt;
        }
        // A walk that meets a thread again, or runs past any real count of
        // threads, is not to be trusted (they changed under it): the
        // snapshot answers then.
        const std::uint64_t id = GetThreadId(following);
        if (ids.size() >= kMostThreads || std::find(ids.begin(), ids.end(), id) != ids.end()) {
            CloseHandle(following);
            return std::nullopt;
        }
        ids.push_back(id);
        thread = following;
    }
}

// The thread snapshot covers the whole system whatever process id is passed, hence the filter by
// owner.
std::optional<std::vector<std::uint64_t>> ThreadIdsBySnapshot()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DWORD self = GetCurrentProcessId();
    std::vector<std::uint64_t> ids;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

} // namespace

// Sorted, so that two results compare equal whenever the same threads run, whichever way they were
// listed. Empty only when both ways failed.
std::optional<std::vector<std::uint64_t>> ThreadIds()
{
    std::optional<std::vector<std::uint64_t>> ids;
    if (const NextThreadFunction next = NextThread()) {
        ids = ThreadIdsByWalk(next);
    }
    if (!ids) {
        ids = ThreadIdsBySnapshot();
    }
    if (ids) {
        std::sort(ids->begin(), ids->end());
    }
    return ids;
}

namespace {

std::string Hex(unsigned long long value)
{
    // The longest result is "0x", 16 digits and the NUL, 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

void Add(std::vector<ProcessItem>& items, std::string name, std::string value)
{
    items.push_back(ProcessItem{std::move(name), std::move(value)});
}

} // namespace

// Each setting becomes a name and a text value, added in a fixed order, so two lists can be
// compared item by item. The thread settings are those of the calling thread, so compare lists
// made on the same thread.
std::vector<ProcessItem> SystemProcessItems()
{
    std::vector<ProcessItem> items;
    const HANDLE process = GetCurrentProcess();
    const HANDLE thread = GetCurrentThread();
    Add(items, "the process's error mode (SetErrorMode)", Hex(GetErrorMode()));
    Add(items, "the calling thread's error mode (SetThreadErrorMode)", Hex(GetThreadErrorMode()));
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetDllDirectoryW(MAX_PATH, folder);
    Add(items, "the DLL search folder (SetDllDirectory)",
        length == 0 ? std::string("none") : Utf8FromWide(std::wstring(folder, length)));
    Add(items, "the process's priority class", Hex(GetPriorityClass(process)));
    Add(items, "the calling thread's priority", std::to_string(GetThreadPriority(thread)));
    BOOL boost = FALSE;
    GetProcessPriorityBoost(process, &boost);
    Add(items, "the process's priority boost disabled", std::to_string(boost));
    GetThreadPriorityBoost(thread, &boost);
    Add(items, "the calling thread's priority boost disabled", std::to_string(boost));
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    GetProcessAffinityMask(process, &processMask, &systemMask);
    Add(items, "the process's processor affinity", Hex(processMask));
    DWORD level = 0;
    DWORD flags = 0;
    GetProcessShutdownParameters(&level, &flags);
    Add(items, "the process's shutdown order", Hex(level) + ", flags " + Hex(flags));
    const std::pair<DWORD, const char*> standard[] = {
        {STD_INPUT_HANDLE, "input"}, {STD_OUTPUT_HANDLE, "output"}, {STD_ERROR_HANDLE, "error"}};
    for (const auto& [which, name] : standard) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        // GetConsoleMode fails for a handle that is no console, such as a file or pipe; the item
        // then shows the handle's value alone.
        const bool console = GetConsoleMode(handle, &mode) != 0;
        Add(items, std::string("the standard ") + name + " handle",
            Hex(reinterpret_cast<std::uintptr_t>(handle)) +
                (console ? ", console mode " + Hex(mode) : std::string()));
    }
    Add(items, "the console's input code page", std::to_string(GetConsoleCP()));
    Add(items, "the console's output code page", std::to_string(GetConsoleOutputCP()));
    // No call reads the filter without setting it: set and put back at once.
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    Add(items, "the unhandled exception filter (SetUnhandledExceptionFilter)",
        Hex(reinterpret_cast<std::uintptr_t>(filter)));
    // timeBeginPeriod raises the system timer's resolution for the process.
    using QueryResolution = LONG(WINAPI*)(PULONG, PULONG, PULONG);
    static const auto query = reinterpret_cast<QueryResolution>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryTimerResolution")));
    ULONG coarsest = 0;
    ULONG finest = 0;
    ULONG current = 0;
    // The item is left out when the function is missing or fails. A current value of 156250 means
    // 15.625 ms.
    if (query != nullptr && query(&coarsest, &finest, &current) == 0) {
        Add(items, "the timer resolution (timeBeginPeriod)", std::to_string(current) + " x 100 ns");
    }
    return items;
}

// Full paths, sorted so that load order makes no difference. The list includes the program itself,
// and is empty when no snapshot can be made.
std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> libraries;
    // Process id 0 stands for the current process here.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return libraries;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more != FALSE;
         more = Module32NextW(snapshot, &entry)) {
        libraries.push_back(Utf8FromWide(entry.szExePath));
    }
    CloseHandle(snapshot);
    std::sort(libraries.begin(), libraries.end());
    return libraries;
}

// True when the address lies inside a module loaded in this process, the program's own included.
bool InLoadedLibrary(const void* address)
{
    HMODULE module = nullptr;
    // The flags make the call read its name argument as an address and leave the module's
    // reference count alone, so there is nothing to free afterwards.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

} // namespace charthost
