#include "tools/support/ProcessProbes.h"

#include <csignal>
#include <cstring>
#include <windows.h>

namespace charthost {

std::vector<std::string> EnvironmentEntries()
{
    std::vector<std::string> entries;
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* at = block; *at != '\0'; at += std::strlen(at) + 1) {
            entries.emplace_back(at);
        }
        FreeEnvironmentStringsA(block);
    }
    return entries;
}

std::optional<std::vector<int>> BlockedSignals()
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

} // namespace charthost
