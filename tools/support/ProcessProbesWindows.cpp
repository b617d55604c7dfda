#include "tools/support/ProcessProbes.h"

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

namespace charthost {

void EnvironmentText(std::string& into)
{
    into.clear();
    if (char* block = GetEnvironmentStringsA()) {
        const char* end = block;
        while (*end != '\0') {
            end += std::strlen(end) + 1;
        }
        into.assign(block, static_cast<std::size_t>(end - block));
        FreeEnvironmentStringsA(block);
    }
}

bool EnvironmentAddressesAre(const std::vector<const void*>&)
{
    return false;
}

std::optional<std::vector<const void*>> EnvironmentAddresses()
{
    return std::nullopt;
}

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

std::vector<SignalHandler> SignalHandlers()
{
    std::vector<SignalHandler> handlers;
    for (const int sig : {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGBREAK, SIGABRT}) {
        const auto handler = std::signal(sig, SIG_DFL);
        std::signal(sig, handler);
        handlers.push_back(SignalHandler{sig, std::nullopt, reinterpret_cast<void*>(handler)});
    }
    return handlers;
}

const void* EnvironmentTable()
{
    return nullptr;
}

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

KeptSignals::KeptSignals()
{
    auto kept = std::make_unique<Kept>();
    for (const SignalHandler& handler : SignalHandlers()) {
        kept->handlers.emplace_back(
            handler.number, reinterpret_cast<void (*)(int)>(const_cast<void*>(handler.handler)));
    }
    kept_ = std::move(kept);
}

KeptSignals::~KeptSignals() = default;

bool KeptSignals::Restore() const
{
    for (const auto& [sig, handler] : kept_->handlers) {
        std::signal(sig, handler);
    }
    return true;
}

std::vector<OpenDescriptor> OpenDescriptors()
{
    return {};
}

std::optional<std::size_t> HeapBytesInUse()
{
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    std::size_t used = 0;
    for (DWORD h = 0; h < count && h < heaps.size(); ++h) {
        if (!HeapLock(heaps[h])) {
            continue;
        }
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

std::optional<std::vector<std::uint64_t>> ThreadIdsBySnapshot()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DWORD self = GetCurrentProcessId();
    std::vector<std::uint64_t> ids;
    THREADENTRY32 entry{};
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

bool InLoadedLibrary(const void* address)
{
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

} // namespace charthost
