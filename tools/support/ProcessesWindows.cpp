#include "tools/support/Processes.h"

#include "tools/support/NativeFiles.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <windows.h>

namespace charthost {
namespace {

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
// process's, closes: with this process, however it ends.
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

} // namespace

std::uint64_t ThisProcessId()
{
    return GetCurrentProcessId();
}

unsigned UsableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
        for (; process != 0; process &= process - 1) {
            ++count;
        }
    }
    return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

bool EndWithParent(const std::string& parent)
{
    // Besides the job a parent runs its children in, which a child can slip
    // past while it starts: a thread that ends this process with the parent.
    if (parent.empty()) {
        return true;
    }
    const HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(parent)));
    if (started == nullptr || WaitForSingleObject(started, 0) == WAIT_OBJECT_0) {
        return false;
    }
    std::thread([started] {
        WaitForSingleObject(started, INFINITE);
        TerminateProcess(GetCurrentProcess(), 1);
    }).detach();
    return true;
}

void EndProcessNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort(); // TerminateProcess of this process does not return
}

InheritedFile InheritedAs(std::intptr_t file, int)
{
    return InheritedFile{false, file};
}

Process Process::Start(const std::string& program, const std::vector<std::string>& args,
                       std::intptr_t log, const std::vector<std::pair<std::intptr_t, int>>&,
                       SystemError& why)
{
    std::string line = Quote(program);
    for (const std::string& arg : args) {
        line += ' ' + Quote(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = AsHandle(log);
    startup.hStdError = AsHandle(log);
    PROCESS_INFORMATION info{};
    // A crash must end the child, not open an error box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Wide, so that a program, plug-in or bars file in any folder reaches the
    // child as named.
    std::wstring wideLine = WideFromUtf8(line);
    const BOOL started = CreateProcessW(WideFromUtf8(program).c_str(), wideLine.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (!started) {
        why = SystemError::Last();
        return Process();
    }
    // Not started suspended: a child that its parent's end found suspended
    // would never run to notice it. One that ends the parent's life before
    // it is in the job ends itself (EndWithParent, from its start).
    if (Job() != nullptr) {
        AssignProcessToJobObject(Job(), info.hProcess);
    }
    CloseHandle(info.hThread);
    return Process(reinterpret_cast<std::intptr_t>(info.hProcess));
}

std::optional<ProcessExit> Process::Poll()
{
    const HANDLE child = AsHandle(native_);
    if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    Release();
    ProcessExit exit;
    if (code >= 0xC0000000u) { // an exception code: the process crashed
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        exit.crashed = true;
        exit.crash = text;
    } else {
        exit.code = static_cast<int>(code);
    }
    return exit;
}

void Process::Kill()
{
    const HANDLE child = AsHandle(native_);
    TerminateProcess(child, 1);
    WaitForSingleObject(child, INFINITE);
    Release();
}

CleanupRegistration Process::EndOnInterrupt() const
{
    return EndOnSignal(AsHandle(native_));
}

void Process::Release() noexcept
{
    if (native_ != 0) {
        CloseHandle(AsHandle(native_));
        native_ = 0;
    }
}

} // namespace charthost
