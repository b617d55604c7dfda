#include "tools/support/PluginEndings.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace charthost {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // their own reports of a crash say more
#else
constexpr bool kSanitized = false;
#endif

struct Fatal
{
    int signal;
    const char* words;
};
// strsignal is not async-signal-safe: the words are kept here.
constexpr Fatal kFatal[] = {
    {SIGSEGV, "it crashed: signal 11 (SIGSEGV, an invalid memory access)"},
    {SIGBUS, "it crashed: SIGBUS (a bus error)"},
    {SIGFPE, "it crashed: SIGFPE (an arithmetic error)"},
    {SIGILL, "it crashed: SIGILL (an illegal instruction)"},
    {SIGTRAP, "it crashed: SIGTRAP (a trap)"},
    {SIGSYS, "it crashed: SIGSYS (a bad system call)"},
    {SIGABRT, "it called abort() (SIGABRT)"},
};

// Set in the copy that fork makes (check's children and every program are
// started afresh, by exec): read on every Execute, so no system call.
std::atomic<bool> g_forked{false};
const bool g_forkWatched = [] {
    pthread_atfork(nullptr, nullptr, [] { g_forked = true; });
    return true;
}();

void OnFatal(int signal)
{
    for (const Fatal& fatal : kFatal) {
        if (fatal.signal == signal) {
            SayPluginEnding(fatal.words);
        }
    }
    // SA_RESETHAND made the action the default again: die of the signal.
    raise(signal);
}

} // namespace

namespace detail {

void InstallSystemEndings()
{
    for (const Fatal& fatal : kFatal) {
        // The sanitizers handle the crash signals (not SIGABRT) themselves.
        if (kSanitized && fatal.signal != SIGABRT) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = OnFatal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(fatal.signal, &action, nullptr);
    }
}

void WriteStandardError(const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(2, text, size);
        if (written <= 0) {
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

bool Forked()
{
    return g_forked.load();
}

void EndWithoutExitCode(int status)
{
#if defined(__linux__)
    syscall(SYS_exit_group, status); // our own _exit below is not the C library's
#endif
    for (;;) {
        raise(SIGKILL);
    }
}

} // namespace detail
} // namespace charthost

#if defined(__linux__)
// A plug-in's calls of these reach chart-host's first: the executable
// exports them (tools/chart-host/CMakeLists.txt), and the dynamic linker
// binds a module's references to the executable's symbols before the C
// library's. Outside a plug-in's stage each does what the C library's does.
namespace {

template <typename Function> Function CLibrary(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The C library's first declarations say noreturn; a definition repeats no
// attribute (clang refuses one that the first declaration lacks the form
// of).
extern "C" {

__attribute__((visibility("default"))) void exit(int status) noexcept
{
    charthost::EndForThePluginCall("exit", status);
    CLibrary<void (*)(int)>("exit")(status);
    __builtin_unreachable();
}

__attribute__((visibility("default"))) void quick_exit(int status) noexcept
{
    charthost::EndForThePluginCall("quick_exit", status);
    CLibrary<void (*)(int)>("quick_exit")(status);
    __builtin_unreachable();
}

__attribute__((visibility("default"))) void _exit(int status)
{
    charthost::EndForThePluginCall("_exit", status);
    charthost::detail::EndWithoutExitCode(status);
}

__attribute__((visibility("default"))) void _Exit(int status) noexcept
{
    charthost::EndForThePluginCall("_Exit", status);
    charthost::detail::EndWithoutExitCode(status);
}

} // extern "C"
#endif
