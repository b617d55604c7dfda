// This process and the processes it starts, as the system knows them: its
// id, its tie to the process that started it, and children started with
// files of the parent's as their output and beyond. What check decides
// about a child (when it has stalled, what its end means) is check's own;
// this is how the system starts, watches and ends one (ProcessesPosix.cpp:
// posix_spawn and waitpid; ProcessesWindows.cpp: CreateProcess and a job).
#pragma once

#include "tools/support/NativeFiles.h"
#include "tools/support/SignalCleanup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace charthost {

// This process's id, as the system numbers processes. Any thread.
std::uint64_t ThisProcessId();

// The processors this process may run on: its CPU affinity (taskset, a
// container's cpuset, a job's mask), which std::thread::hardware_concurrency
// ignores; at least 1. Any thread.
unsigned UsableProcessors();

// Makes this process end when the process that started it ends, as far as
// the system offers: Linux sends it SIGKILL then (PR_SET_PDEATHSIG, asked
// for whatever `parent` is); Windows ends it from a thread that waits on
// `parent`, which lives as long as this process; other systems do neither.
// `parent` is that process's ThisProcessId in decimal, empty when none was
// named. Returns false when a named parent is gone already (on Linux: it is
// no longer this process's parent), so that nothing more is started.
// Windows throws std::logic_error when `parent` is no number. Called once,
// from the main thread, before the process starts any other work.
bool EndWithParent(const std::string& parent);

// Ends this process with `status` at once, from any thread: standard
// output and error are flushed, and nothing else runs (no atexit handler,
// static destructor or library unload; on Windows no DLL detach).
[[noreturn]] void EndProcessNow(int status);

// Where a child that Process::Start was given `file` for, in its `inherit`
// list at `slot`, finds it: POSIX places it at descriptor `slot`; Windows
// hands every inheritable handle over under its own value.
struct InheritedFile
{
    bool descriptor = false; // a descriptor number, else a handle's value
    std::intptr_t number = 0;
};
InheritedFile InheritedAs(std::intptr_t file, int slot);

// How a child ended.
struct ProcessExit
{
    bool crashed = false; // a signal ended it (POSIX), or an exception (Windows)
    int code = 0;         // the status it exited with, when it did not crash
    // The system's words for the crash: "signal 11 (Segmentation fault)",
    // "exception 0xC0000005".
    std::string crash;
};

// A child process of this one, from its start until it is reaped. Move-only.
// One thread starts, polls, kills and destroys a Process.
class Process
{
public:
    Process() = default; // no child
    Process(Process&& other) noexcept : native_(std::exchange(other.native_, 0)) {}
    Process& operator=(Process&& other) noexcept
    {
        if (this != &other) {
            Release();
            native_ = std::exchange(other.native_, 0);
        }
        return *this;
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // A child not reaped yet is let go, neither ended nor waited for: how a
    // child ends is the caller's to decide. (Windows closes its handle; a
    // POSIX child stays a zombie until this process ends.)
    ~Process() { Release(); }

    // Starts `program` with `args` (those after its name): standard input
    // empty, standard output and error into `log` (borrowed); on POSIX each
    // descriptor of `inherit` at the child's number paired with it, and no
    // other descriptor of this process's; on Windows every inheritable
    // handle, `inherit` unread (see InheritedAs). On Windows the child runs
    // in one job with every other child, which the system ends when this
    // process ends however it ends, and a crash of it ends it without an
    // error box. No child, with `why` set, when the system refuses.
    static Process Start(const std::string& program, const std::vector<std::string>& args,
                         std::intptr_t log,
                         const std::vector<std::pair<std::intptr_t, int>>& inherit,
                         SystemError& why);

    explicit operator bool() const { return native_ != 0; }

    // How the child ended, once it has, without waiting: it is then reaped
    // and this holds no child. Empty while it runs.
    std::optional<ProcessExit> Poll();
    // Ends the child at once and waits until it has ended; then this holds
    // no child.
    void Kill();
    // Registers the child to be killed on an interrupt (EndOnSignal). Release
    // the registration as soon as Poll or Kill has reaped the child: the
    // system may give its number to another process.
    CleanupRegistration EndOnInterrupt() const;

private:
    explicit Process(std::intptr_t native) : native_(native) {}
    void Release() noexcept;   // lets the child go (see the destructor)
    std::intptr_t native_ = 0; // the pid, or the process HANDLE; 0 for none
};

} // namespace charthost
