#include "tools/support/SignalCleanup.h"

#include "tools/support/Utf8Paths.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace charthost {
namespace {

// A slot is claimed (Free -> Filling) by a registration, which fills it and
// then arms it; the handler takes an armed slot (Armed -> Taken) before it
// reads it, and unregistering frees only an armed slot, so that the two never
// touch one slot at once.
enum SlotState : int { kFree, kFilling, kArmed, kTaken };
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

constexpr std::size_t kPathCapacity = 4096;

struct FileSlot
{
    std::atomic<int> state{kFree};
    char path[kPathCapacity] = {};
};

struct ProcessSlot
{
    std::atomic<int> state{kFree};
#if defined(_WIN32)
    HANDLE process = nullptr;
#else
    pid_t process = 0;
#endif
};

// Constant-initialised, before any code runs: usable from the first
// registration.
FileSlot g_files[128];
ProcessSlot g_processes[256];

template <typename Slot, std::size_t N> int Claim(Slot (&slots)[N], const char* what)
{
    for (std::size_t i = 0; i < N; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
            return static_cast<int>(i);
        }
    }
    throw std::runtime_error(std::string("cannot register more than ") + std::to_string(N) + " " +
                             what + " for clean-up on an interrupt");
}

template <typename Slot> void Unregister(Slot& slot)
{
    // Fails only when the handler has taken the slot: the process is ending.
    int expected = kArmed;
    slot.state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel);
}

template <typename Slot> bool Take(Slot& slot)
{
    int expected = kArmed;
    return slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
}

// The handler's work: processes first, so that none writes on into a file
// about to be removed (and, on Windows, none holds it open).
void CleanUp()
{
    for (ProcessSlot& slot : g_processes) {
        if (Take(slot)) {
#if defined(_WIN32)
            TerminateProcess(slot.process, STATUS_CONTROL_C_EXIT);
            WaitForSingleObject(slot.process, 2000);
#else
            kill(slot.process, SIGKILL);
#endif
        }
    }
    for (FileSlot& slot : g_files) {
        if (Take(slot)) {
#if defined(_WIN32)
            // A thread of its own, not a signal: converting is safe here.
            DeleteFileW(WideFromUtf8(slot.path).c_str());
#else
            unlink(slot.path);
#endif
        }
    }
}

#if defined(_WIN32)
std::atomic<int> g_holds{0};
std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE; // logoff and shutdown: the system's default
    }
    g_interrupted = true;
    while (g_holds.load() > 0) {
        Sleep(1);
    }
    CleanUp();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void AddSignals(sigset_t& set)
{
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
}

void OnSignal(int signal)
{
    CleanUp();
    // Die of the signal itself: the default action, raised while the signal
    // is still blocked in this handler, strikes once it is unblocked.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
#endif

} // namespace

void CleanUpNow()
{
    CleanUp();
}

void InstallSignalCleanup()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    for (const int signal : kSignals) {
        struct sigaction previous = {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) {
            continue; // nohup, or a background job: the user asked not to be interrupted
        }
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        AddSignals(action.sa_mask); // one handler at a time per thread
        sigaction(signal, &action, nullptr);
    }
#endif
}

CleanupRegistration::CleanupRegistration(CleanupRegistration&& other) noexcept
    : table_(other.table_), slot_(other.slot_)
{
    other.table_ = Table::None;
    other.slot_ = -1;
}

CleanupRegistration& CleanupRegistration::operator=(CleanupRegistration&& other) noexcept
{
    if (this != &other) {
        Release();
        table_ = other.table_;
        slot_ = other.slot_;
        other.table_ = Table::None;
        other.slot_ = -1;
    }
    return *this;
}

CleanupRegistration::~CleanupRegistration()
{
    Release();
}

void CleanupRegistration::Release()
{
    if (table_ == Table::Files) {
        Unregister(g_files[slot_]);
    } else if (table_ == Table::Processes) {
        Unregister(g_processes[slot_]);
    }
    table_ = Table::None;
    slot_ = -1;
}

CleanupRegistration RemoveOnSignal(const std::string& path)
{
    std::error_code error;
    std::string absolute = Utf8FromPath(std::filesystem::absolute(PathFromUtf8(path), error));
    if (error) {
        absolute = path;
    }
    if (absolute.size() >= kPathCapacity) {
        throw std::runtime_error("cannot register " + path +
                                 " for clean-up on an interrupt: the path is too long");
    }
    const int slot = Claim(g_files, "files");
    FileSlot& file = g_files[slot];
    std::memcpy(file.path, absolute.c_str(), absolute.size() + 1);
    file.state.store(kArmed, std::memory_order_release);
    return CleanupRegistration(CleanupRegistration::Table::Files, slot);
}

#if defined(_WIN32)
CleanupRegistration EndOnSignal(void* process)
#else
CleanupRegistration EndOnSignal(pid_t process)
#endif
{
    const int slot = Claim(g_processes, "processes");
    g_processes[slot].process = process;
    g_processes[slot].state.store(kArmed, std::memory_order_release);
    return CleanupRegistration(CleanupRegistration::Table::Processes, slot);
}

SignalsHeld::SignalsHeld()
{
#if defined(_WIN32)
    ++g_holds;
    if (g_interrupted) {
        // The handler is already cleaning up and will end the process: what
        // this scope would start must not begin.
        --g_holds;
        Sleep(INFINITE);
    }
#else
    sigset_t set;
    sigemptyset(&set);
    AddSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
#endif
}

SignalsHeld::~SignalsHeld()
{
#if defined(_WIN32)
    --g_holds;
#else
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
#endif
}

} // namespace charthost
