#include "tools/check/ChildProcess.h"

#include "tools/support/SignalCleanup.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace charthost {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)
using ChildHandle = HANDLE;
const ChildHandle kNoChild = nullptr;

// One argument quoted as the C run-time's command-line parser reads it back.
std::string Quote(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Every child runs in one job that is killed when its last handle, this
// process's, closes: with check, however check ends.
HANDLE Job()
{
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return made;
    }();
    return job;
}

ChildHandle Start(const std::string& program, const ChildLaunch& launch, std::string& error)
{
    std::string line = Quote(program);
    for (const std::string& arg : launch.args) {
        line += ' ' + Quote(arg);
    }
    const HANDLE log = reinterpret_cast<HANDLE>(launch.log);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info{};
    // A crash must end the child, not open an error box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Wide, so that a program, plug-in or bars file in any folder reaches the
    // child as named.
    std::wstring wideLine = WideFromUtf8(line);
    const BOOL started = CreateProcessW(WideFromUtf8(program).c_str(), wideLine.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (!started) {
        error = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
        return kNoChild;
    }
    // Not started suspended: a child that check's end found suspended would
    // never run to notice it. One that ends check's life before it is in
    // the job ends itself (it watches check from its start).
    if (Job() != nullptr) {
        AssignProcessToJobObject(Job(), info.hProcess);
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

// True when the child has ended; fills `end`.
bool Ended(ChildHandle child, ChildEnd& end)
{
    if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    if (code >= 0xC0000000u) { // an exception code: the process crashed
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        end.how = ChildEnd::How::Crashed;
        end.description = text;
    } else {
        end.how = ChildEnd::How::Exited;
        end.exitCode = static_cast<int>(code);
    }
    return true;
}

void Kill(ChildHandle child)
{
    TerminateProcess(child, 1);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
}
#else
using ChildHandle = pid_t;
const ChildHandle kNoChild = -1;

ChildHandle Start(const std::string& program, const ChildLaunch& launch, std::string& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy: the child inherits exactly these.
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(launch.log), 1);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(launch.log), 2);
    for (const auto& [parent, child] : launch.inherit) {
        posix_spawn_file_actions_adddup2(&actions, static_cast<int>(parent), child);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot start " + program + ": " + std::strerror(failed);
        return kNoChild;
    }
    return pid;
}

bool Ended(ChildHandle child, ChildEnd& end)
{
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) {
        return false;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        end.how = ChildEnd::How::Crashed;
        end.description = "signal " + std::to_string(signal) +
                          (name != nullptr ? " (" + std::string(name) + ")" : std::string());
    } else {
        end.how = ChildEnd::How::Exited;
        end.exitCode = WEXITSTATUS(status);
    }
    return true;
}

void Kill(ChildHandle child)
{
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}
#endif

struct Running
{
    std::size_t index = 0;
    ChildHandle handle = kNoChild;
    std::uint64_t steps = 0;
    Clock::time_point lastChange;
    // An interrupt of check ends the child through the tree's one clean-up;
    // the system's own ties (Linux's parent-death signal, the Windows job)
    // end it when check is killed outright.
    CleanupRegistration ended;
};

} // namespace

std::vector<ChildEnd> RunChildren(const std::string& program,
                                  const std::vector<ChildLaunch>& launches, unsigned parallel,
                                  double stallSeconds,
                                  const std::function<void(std::size_t)>& ended)
{
    std::vector<ChildEnd> ends(launches.size());
    std::vector<Running> running;
    std::size_t next = 0;
    const auto stall = std::chrono::duration<double>(stallSeconds);
    parallel = std::max(parallel, 1u);
    while (next < launches.size() || !running.empty()) {
        while (next < launches.size() && running.size() < parallel) {
            // A start can fail for a moment when many processes start at
            // once (Wine has been seen to refuse one with error 1359): a
            // few tries before the child counts as not started.
            std::string error;
            ChildHandle handle = kNoChild;
            for (int attempt = 0; attempt < 5 && handle == kNoChild; ++attempt) {
                if (attempt > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
                }
                handle = Start(program, launches[next], error);
            }
            if (handle == kNoChild) {
                ends[next].how = ChildEnd::How::NotStarted;
                ends[next].description = error;
                if (ended) {
                    ended(next);
                }
            } else {
                CleanupRegistration registration = EndOnSignal(handle);
                running.push_back(Running{next, handle, 0, Clock::now(), std::move(registration)});
            }
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = Clock::now();
        for (std::size_t i = 0; i < running.size();) {
            Running& child = running[i];
            const ChildLaunch& launch = launches[child.index];
            ChildEnd& end = ends[child.index];
            const bool watched = static_cast<bool>(launch.progress);
            bool done = Ended(child.handle, end);
            if (!done && watched) {
                const Progress progress = launch.progress();
                if (progress.steps != child.steps) {
                    child.steps = progress.steps;
                    child.lastChange = now;
                } else if (now - child.lastChange > stall) {
                    // It may have ended in between: then it did not stall.
                    done = Ended(child.handle, end);
                    if (!done) {
                        Kill(child.handle);
                        end.how = ChildEnd::How::Stalled;
                        done = true;
                    }
                }
            }
            if (done) {
                if (watched) {
                    end.last = launch.progress();
                }
                if (ended) {
                    ended(child.index);
                }
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    return ends;
}

} // namespace charthost
