// What an interrupt must not leave behind, for every tool of the tree: the
// files a tool is still writing (temporary files that would otherwise stay)
// and the child processes it runs (which would otherwise run on without a
// parent). A tool registers each of them while it exists; on SIGINT, SIGTERM
// or SIGHUP (on Windows: Ctrl+C, Ctrl+Break or the console closing) every
// registered process is killed and every registered file removed, and then
// the process ends as that signal ends it by default, so that the shell
// sees the usual status (130 for SIGINT; on Windows STATUS_CONTROL_C_EXIT).
//
// Contract:
// - InstallSignalCleanup is called once, from main, before any thread starts.
//   A signal that the process started with ignored (nohup, a background job)
//   stays ignored.
// - RemoveOnSignal and EndOnSignal may be called from any thread, also before
//   InstallSignalCleanup (the registration then only takes effect once it
//   has run). They allocate and throw std::runtime_error when the table is
//   full (128 files, 256 processes) or a path is too long; they are not to be
//   called from a signal handler.
// - A CleanupRegistration unregisters when it is destroyed (or Released); it
//   may be moved to another thread. Register before the thing exists (before
//   creating the file, right after starting the process) and unregister once
//   it no longer needs removing (renamed into place, reaped), so that no
//   interrupt can fall between.
// - On POSIX the handler is async-signal-safe: it reads a fixed table of
//   slots, each claimed through an atomic and holding a path or a pid that
//   was prepared (made absolute, copied) at registration, and it calls only
//   kill(pid, SIGKILL), unlink, sigaction, raise and pthread_sigmask. A slot
//   that is being unregistered while the handler runs is either cleaned or
//   not, never half-read.
// - On Windows the handler runs on a thread of its own (SetConsoleCtrlHandler):
//   it terminates the processes, waits for them briefly, deletes the files
//   and terminates this process. Windows deletes a file that this process
//   still holds open only when it was opened with FILE_SHARE_DELETE.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/types.h>
#endif

namespace charthost {

void InstallSignalCleanup();

class CleanupRegistration
{
public:
    CleanupRegistration() = default; // registers nothing
    CleanupRegistration(CleanupRegistration&& other) noexcept;
    CleanupRegistration& operator=(CleanupRegistration&& other) noexcept;
    CleanupRegistration(const CleanupRegistration&) = delete;
    CleanupRegistration& operator=(const CleanupRegistration&) = delete;
    ~CleanupRegistration();

    // Unregisters now; afterwards the registration holds nothing.
    void Release();

private:
    friend CleanupRegistration RemoveOnSignal(const std::string& path);
#if defined(_WIN32)
    friend CleanupRegistration EndOnSignal(void* process);
#else
    friend CleanupRegistration EndOnSignal(pid_t process);
#endif
    enum class Table : unsigned char { None, Files, Processes };
    CleanupRegistration(Table table, int slot) : table_(table), slot_(slot) {}
    Table table_ = Table::None;
    int slot_ = -1;
};

// Removes `path` (made absolute now, so a later change of folder does not
// matter) on an interrupt.
CleanupRegistration RemoveOnSignal(const std::string& path);

// Kills `process` on an interrupt, before the files are removed.
#if defined(_WIN32)
CleanupRegistration EndOnSignal(void* process); // a process HANDLE, not owned
#else
CleanupRegistration EndOnSignal(pid_t process);
#endif

// Does an interrupt's clean-up now, for an ending that runs no destructor
// (a plug-in's exit or crash): kills every registered process and removes
// every registered file. Async-signal-safe on POSIX, as the handler is.
void CleanUpNow();

// Defers the interrupts' clean-up for a short scope that must not be cut in
// two, such as a series of renames: the interrupt takes effect when the last
// SignalsHeld ends. On POSIX it blocks the signals in the calling thread only
// (a process whose other threads do not block them may take them there);
// keep such a scope free of anything that may wait on another process.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
#if !defined(_WIN32)
    sigset_t saved_; // the thread's mask before
#endif
};

} // namespace charthost
