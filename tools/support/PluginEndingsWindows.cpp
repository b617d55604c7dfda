#include "tools/support/PluginEndings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace charthost {
namespace {

void OnExit()
{
    EndForThePlugin("it called exit()");
}

void OnAbort(int)
{
    EndForThePlugin("it called abort()");
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* pointers)
{
    char how[96];
    std::snprintf(how, sizeof how, "it crashed: exception 0x%08lX",
                  static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode));
    SayPluginEnding(how);
    return EXCEPTION_CONTINUE_SEARCH; // and the process ends with the exception's code
}

} // namespace

void OnProcessDetach()
{
    EndForThePlugin("it ended the process (_exit or ExitProcess)");
}

namespace detail {

void InstallSystemEndings()
{
    // The C run-time's table of exit handlers and of signals is the
    // process's (msvcrt.dll), shared with the module's calls.
    std::atexit(OnExit);
    std::signal(SIGABRT, OnAbort);
    SetUnhandledExceptionFilter(OnCrash);
}

void WriteStandardError(const char* text, std::size_t size)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

bool Forked()
{
    return false; // Windows has no fork
}

void EndWithoutExitCode(int status)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort(); // not reached
}

} // namespace detail
} // namespace charthost
