// Plug-ins that end the host's process, or try to, one per ENDING value: at
// bar 5 of a run, as they load or as they unload. Each computes on-balance
// volume up to there. Built only for the tests of how a run ends.
#include "host/DataSources.h"
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#define ENDING_EXIT 1
#define ENDING_UNDERSCORE_EXIT 2
#define ENDING_QUICK_EXIT 3 // ExitProcess on Windows, whose C run-time has no quick_exit
#define ENDING_ABORT 4
#define ENDING_THROW_AN_INT 5
#define ENDING_THROW_WHILE_LOADING 6
#define ENDING_CRASH 7
#define ENDING_EXIT_AS_IT_UNLOADS 8
#define ENDING_THROW_A_RUNTIME_ERROR 9
#define ENDING_EXIT_FROM_A_THREAD 10
#define ENDING_FORK 11 // POSIX only: elsewhere it computes and ends nothing
#define ENDING_THROW_FROM_NOEXCEPT 12
#define ENDING_END_ITS_THREAD 13 // POSIX only, as ENDING_FORK
#define ENDING_LEAVE_A_THREAD 14

namespace {

constexpr std::int32_t kEndingBar = 5;

#if ENDING == ENDING_THROW_WHILE_LOADING
// "Read the licence as the module loads."
const bool g_licensed = [] {
    throw std::runtime_error("no licence file");
    return true;
}();
#elif ENDING == ENDING_EXIT_AS_IT_UNLOADS
struct FlushOnUnload
{
    ~FlushOnUnload() { std::exit(0); } // "nothing more to do: done"
} g_flush;
#endif

#if ENDING == ENDING_THROW_FROM_NOEXCEPT
// "It cannot fail": it can, and std::terminate ends the process.
void Require(bool ok)
{
    if (!ok) {
        throw std::runtime_error("a bar without a close");
    }
}

void Validate(bool ok) noexcept
{
    Require(ok);
}
#endif

void End()
{
#if ENDING == ENDING_EXIT
    std::exit(0);
#elif ENDING == ENDING_UNDERSCORE_EXIT
    _exit(0);
#elif ENDING == ENDING_QUICK_EXIT
#if defined(_WIN32)
    ExitProcess(0);
#else
    std::quick_exit(0);
#endif
#elif ENDING == ENDING_ABORT
    std::abort();
#elif ENDING == ENDING_THROW_AN_INT
    throw 42;
#elif ENDING == ENDING_THROW_A_RUNTIME_ERROR
    throw std::runtime_error("no quote for this bar");
#elif ENDING == ENDING_FORK && !defined(_WIN32)
    // "Do the slow part in the background": and the copy returns too.
    static_cast<void>(fork());
#elif ENDING == ENDING_THROW_FROM_NOEXCEPT
    Validate(false);
#elif ENDING == ENDING_END_ITS_THREAD && !defined(_WIN32)
    pthread_exit(nullptr); // "done with this job"
#elif ENDING == ENDING_LEAVE_A_THREAD
    // A watchdog that outlives the call, and the run.
    std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(10)); }).detach();
#elif ENDING == ENDING_EXIT_FROM_A_THREAD
    // "The watchdog ends the host when the feed is gone", while Execute
    // waits for the feed (at most 10 s: the thread ends the process first).
    std::thread([] { std::exit(0); }).detach();
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#elif ENDING == ENDING_CRASH
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
#endif
}

} // namespace

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
        if (i == kEndingBar) {
            End();
        }
        obv::ComputeBar(&funcs, std::string());
        funcs.BarCheckout();
    }
}
