#include "tools/support/ProcessProbes.h"

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern char** environ;

namespace charthost {

void EnvironmentText(std::string& into)
{
    into.clear();
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        into.append(*at, std::strlen(*at) + 1);
    }
}

bool EnvironmentIs(const std::string& text)
{
    std::size_t at = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // strncmp stops at the entry's end, which may come before the text's.
        const std::size_t left = text.size() - at;
        if (left == 0 || std::strncmp(*entry, text.data() + at, left) != 0) {
            return false;
        }
        at += std::strlen(text.data() + at) + 1;
    }
    return at == text.size();
}

bool EnvironmentAddressesAre(const std::vector<const void*>& addresses)
{
    std::size_t i = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry, ++i) {
        if (i == addresses.size() || addresses[i] != *entry) {
            return false;
        }
    }
    return i == addresses.size();
}

std::optional<std::vector<const void*>> EnvironmentAddresses()
{
    std::vector<const void*> addresses;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        addresses.push_back(*entry);
    }
    return addresses;
}

std::optional<SignalMask> BlockedSignals()
{
    static_assert(sizeof(sigset_t) <= sizeof(SignalMask::bytes), "SignalMask holds a sigset_t");
    // Zeroed whole: sigemptyset and the kernel touch only the words that
    // hold signals, and the rest would be compared too.
    sigset_t set;
    std::memset(&set, 0, sizeof set);
    sigemptyset(&set);
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    SignalMask mask;
    std::memcpy(mask.bytes.data(), &set, sizeof set);
    return mask;
}

std::vector<int> SignalMask::Signals() const
{
    sigset_t set;
    std::memcpy(&set, bytes.data(), sizeof set);
    std::vector<int> blocked;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&set, sig) == 1) {
            blocked.push_back(sig);
        }
    }
    return blocked;
}

std::vector<SignalHandler> SignalHandlers()
{
    std::vector<SignalHandler> handlers;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &action) != 0) {
            continue;
        }
        const void* handler = (action.sa_flags & SA_SIGINFO) != 0
                                  ? reinterpret_cast<void*>(action.sa_sigaction)
                                  : reinterpret_cast<void*>(action.sa_handler);
        const char* name = strsignal(sig);
        handlers.push_back(SignalHandler{sig, std::string(name ? name : "?"), handler});
    }
    return handlers;
}

const void* EnvironmentTable()
{
    return environ;
}

bool SetEnvironmentEntry(const std::string& name, const std::optional<std::string>& value)
{
    return (value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str())) == 0;
}

struct KeptSignals::Kept
{
    std::vector<std::pair<int, struct sigaction>> actions;
    sigset_t mask;
};

KeptSignals::KeptSignals()
{
    auto kept = std::make_unique<Kept>();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &action) == 0) {
            kept->actions.emplace_back(sig, action);
        }
    }
    sigemptyset(&kept->mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &kept->mask);
    kept_ = std::move(kept);
}

KeptSignals::~KeptSignals() = default;

bool KeptSignals::Restore() const
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&pending, sig) == 1 && sigismember(&kept_->mask, sig) != 1) {
            return false;
        }
    }
    for (const auto& [sig, action] : kept_->actions) {
        sigaction(sig, &action, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &kept_->mask, nullptr);
    return true;
}

std::vector<OpenDescriptor> OpenDescriptors()
{
    std::vector<OpenDescriptor> open;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
                continue;
            }
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            open.push_back(OpenDescriptor{entry->d_name, length > 0 ? std::string(target, length)
                                                                    : std::string()});
        }
        closedir(folder);
    }
    return open;
}

std::optional<std::size_t> HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::nullopt;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

std::optional<double> ThreadCpuSeconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::optional<std::vector<std::uint64_t>> ThreadIds()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> ids;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ids.push_back(std::strtoull(entry->d_name, nullptr, 10));
        }
    }
    closedir(tasks);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool InLoadedLibrary(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) != 0;
}

} // namespace charthost
