/*
 * Starts, polls and kills child processes through posix_spawn and waitpid, and answers for the
 * current process its id, usable processors and tie to its parent. A Process holds only a pid:
 * Start sets it, and Poll or Kill clears it once the child is reaped, since the system may then
 * reuse the number. Poll and Kill need a held child, because pid 0 means the caller's whole
 * process group to waitpid and kill.
 */
#include "tools/support/Processes.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

extern char** environ;

namespace charthost {

std::uint64_t ThisProcessId()
{
    return static_cast<std::uint64_t>(getpid());
}

unsigned UsableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // Limited to 3 of 16 processors, this gives 3. When the call fails, the count below ignores
    // affinity, and max turns an unknown 0 into 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void EndProcessNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

bool EndWithParent(const std::string& parent)
{
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl: a parent that ended before the request sends no signal, but getppid
    // then no longer matches.
    return parent.empty() || std::to_string(getppid()) == parent;
#else
    static_cast<void>(parent);
    return true;
#endif
}

InheritedFile InheritedAs(std::intptr_t, int slot)
{
    return InheritedFile{true, slot};
}

Process Process::Start(const std::string& program, const std::vector<std::string>& args,
                       std::intptr_t log, const std::vector<std::pair<std::intptr_t, int>>& inherit,
                       SystemError& why)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each file goes first to a number above every one named here, then to
    // its place: a place that is another file's number in this process would
    // otherwise take that file's place before it is copied. dup2 clears
    // close-on-exec on each copy; the interim ones are closed, so the child
    // inherits exactly these.
    std::vector<std::pair<int, int>> moves = {{static_cast<int>(log), 1},
                                              {static_cast<int>(log), 2}};
    for (const auto& [parent, child] : inherit) {
        moves.emplace_back(static_cast<int>(parent), child);
    }
    // With log 5 and inherit {6, 3}, {3, 4}, above is 6 and the interim numbers are 7 to 10.
    // Copying 6 straight to 3 would lose the file meant for 4. Starting at 2 keeps interims off
    // the standard descriptors.
    int above = 2;
    for (const auto& [from, to] : moves) {
        above = std::max({above, from, to});
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, moves[i].first, above + 1 + static_cast<int>(i));
    }
    // Opened after the interim copies, so a file that is descriptor 0 here is copied first.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int interim = above + 1 + static_cast<int>(i);
        posix_spawn_file_actions_adddup2(&actions, interim, moves[i].second);
        posix_spawn_file_actions_addclose(&actions, interim);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not errno. The program is taken as a path, without a
    // PATH search.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        why = SystemError(failed);
        return Process();
    }
    return Process(pid);
}

std::optional<ProcessExit> Process::Poll()
{
    const auto pid = static_cast<pid_t>(native_);
    int status = 0;
    // WNOHANG gives 0 while the child runs and -1 on an error; both return empty and keep the pid.
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return std::nullopt;
    }
    native_ = 0;
    ProcessExit exit;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        exit.crashed = true;
        exit.crash = "signal " + std::to_string(signal) +
                     (name != nullptr ? " (" + std::string(name) + ")" : std::string());
    } else {
        // Only the low 8 bits of the status arrive: exit(259) reads as 3.
        exit.code = WEXITSTATUS(status);
    }
    return exit;
}

void Process::Kill()
{
    const auto pid = static_cast<pid_t>(native_);
    kill(pid, SIGKILL);
    int status = 0;
    // SIGKILL can't be caught or ignored; waiting reaps the child, which would otherwise stay a
    // zombie.
    waitpid(pid, &status, 0);
    native_ = 0;
}

CleanupRegistration Process::EndOnInterrupt() const
{
    return EndOnSignal(static_cast<pid_t>(native_));
}

void Process::Release() noexcept
{
    native_ = 0; // a pid holds nothing of this process's to give back
}

} // namespace charthost
