// The endings of a run that a plug-in chooses: it calls exit, _exit, _Exit,
// quick_exit, abort or ExitProcess, crashes, or lets an exception reach
// std::terminate (a static initialiser that throws, a noexcept Execute that
// throws). Left alone, each ends chart-host as the plug-in chose, exit 0
// included, with no word of it. Once InstallPluginEndings has run, each is
// said on standard error with the stage and the bar ("chart-host: the
// plug-in ended the process in Execute from bar 0, computing bar 5: it
// called exit(0)"), the files and children registered with SignalCleanup
// are cleaned up, and the process ends with status 1 (2 while it loads, as
// for any module that does not load; a signal: dies of the same signal, so
// that the shell sees 128 plus its number; Windows: a crash ends with the
// exception's code).
//
// What is seen where:
// - Linux and other ELF systems: chart-host exports its own exit, _exit,
//   _Exit and quick_exit, which a plug-in's calls reach before the C
//   library's; outside a plug-in's stage they forward to the C library's.
//   abort and crashes by their signals (not in sanitizer builds, whose own
//   reports say more).
// - Windows: exit by an atexit handler, _exit and ExitProcess by the host
//   library's unload notice (OnProcessDetach below, called from its
//   DllMain), abort by SIGABRT's handler, crashes by the unhandled exception
//   filter. TerminateProcess of its own process is seen by nothing; the
//   outputs' temporary files are deleted by the system then as well.
// - Everywhere: std::terminate through a handler installed here.
// A raw exit_group system call or a SIGKILL is seen by nothing.
//
// Threading: the stage is one per process (a plug-in runs on one thread at a
// time); a scope is entered and left on the thread that calls the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace charthost {

enum class PluginStage : int {
    None,      // chart-host's own code: an ending is chart-host's choice
    Loading,   // the module's initialisers (DllMain, static constructors)
    Executing, // Execute
    Loaded,    // between its calls: the module's own threads may run
    Unloading, // its static destructors, DllMain's detach
};

// Called once, from main, before any thread starts, by a process that runs a
// plug-in itself (chart-host's run, check --in-process; not check's
// children, whose parent reads their endings from outside).
void InstallPluginEndings();

// The plug-in's stage while the scope lives; the previous one after.
// `curBar` (Executing: the record's, read as the process ends) and `from`
// (the bar Execute was called from) name the bar in the message.
class PluginStageScope
{
public:
    explicit PluginStageScope(PluginStage stage, const volatile std::int32_t* curBar = nullptr,
                              std::int32_t from = -1);
    ~PluginStageScope();
    PluginStageScope(const PluginStageScope&) = delete;
    PluginStageScope& operator=(const PluginStageScope&) = delete;
    // The stage stays for the rest of the process: the destructor restores
    // nothing.
    void Keep() { kept_ = true; }

private:
    bool kept_ = false;
    PluginStage stage_;
    const volatile std::int32_t* curBar_;
    std::int32_t from_;
};

// The process is ending in a way the plug-in chose, as `how` says ("it
// called exit(0)"): when InstallPluginEndings has run and a plug-in's stage
// is on, says so, cleans up and ends the process with status 1; otherwise
// returns. Async-signal-safe on POSIX (it writes with write(2)). The status
// is 1, or 2 while the module loads.
void EndForThePlugin(const char* how);
// EndForThePlugin for a call of `function` ("exit") with `status`: "it
// called exit(0)". Async-signal-safe.
void EndForThePluginCall(const char* function, int status);
// EndForThePlugin's first half: says it and cleans up, when a plug-in's stage
// is on (and returns true); the caller ends the process (a signal handler
// by its signal).
bool SayPluginEnding(const char* how);

// Whether this process is a copy that a plug-in forked (not the process the
// program started as): its endings are its own, and it must write nothing
// of chart-host's.
bool InForkedCopy();

// Inside a catch block or a terminate handler: the words of the exception
// being handled: what() of a std::exception, else its type ("an exception
// of type int, which is no std::exception"); empty when there is none.
std::string CurrentExceptionWords();

namespace detail {
// Each system's part (PluginEndingsPosix.cpp, PluginEndingsWindows.cpp).
void InstallSystemEndings();
void WriteStandardError(const char* text, std::size_t size); // async-signal-safe
[[noreturn]] void EndWithoutExitCode(int status);            // async-signal-safe
bool Forked(); // this process is a fork's copy; async-signal-safe, no system call
} // namespace detail

#if defined(_WIN32)
// For the host library's DllMain at DLL_PROCESS_DETACH as the process ends
// (exit, _exit, ExitProcess): EndForThePlugin, under the loader's lock.
void OnProcessDetach();
#endif

} // namespace charthost
