// Deliberately faulty plug-ins, one per FAULT value, each written from one
// item of the host's process state that a module must leave as it found
// it, changed at one moment or on one shape of call only: as the module
// loads (a static initialiser), on every call, on calls from an inner bar,
// on the long chart alone. Each computes on-balance volume correctly, and
// where a system has no such item the module changes nothing there. Built
// only for the tests.
#include "host/DataSources.h"
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#define FAULT_SETS_TERMINATE_ON_LOAD 1
#define FAULT_SEEDS_RAND_ON_LOAD 2
#define FAULT_DRAWS_RAND_FROM_INNER_BARS 3
#define FAULT_KEEPS_A_WORKER 4
#define FAULT_STARTS_A_WORKER_ON_LOAD 5
#define FAULT_UNBUFFERS_STDOUT_ON_LOAD 6
#define FAULT_UNSYNCS_STREAMS_ON_LOAD 7
#define FAULT_FILLS_WCOUT_ON_LONG_CHARTS 8
#define FAULT_SILENCES_CERR 9
#define FAULT_SETS_THREAD_LOCALE_FROM_INNER_BARS 10
#define FAULT_LOWERS_PRIORITY 11
#define FAULT_HIDES_CRASHES 12
#define FAULT_LOADS_A_LIBRARY 13
#define FAULT_LEAKS_FROM_INNER_BARS 14
#define FAULT_LEAVES_A_CHILD 15
#define FAULT_LOWERS_A_LIMIT 16
#define FAULT_SETS_UMASK_ON_LOAD 17
#define FAULT_RENAMES_THREAD 18
#define FAULT_ARMS_AN_ALARM 19
#define FAULT_MARKS_STDERR_CLOSE_ON_EXEC 20
#define FAULT_IGNORES_A_SIGNAL_ON_LOAD 21
#define FAULT_SETS_ENVIRONMENT_ON_LOAD 22
#define FAULT_SETS_LOCALE_IN_LIVE_SESSIONS 23
#define FAULT_PUSHES_BACK_ONTO_STDIN 24
#define FAULT_LEAKS_WHEN_THE_HOST_THROWS 25

namespace {

// The bar loop's work, as the OBV module does it.
void ComputeBars(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
        obv::ComputeBar(&funcs, std::string());
        funcs.BarCheckout();
    }
}

#if FAULT == FAULT_SETS_TERMINATE_ON_LOAD
// "Log before dying": installed as the module loads, and never put back.
const bool g_installed = [] {
    std::set_terminate([] { std::abort(); });
    return true;
}();
#elif FAULT == FAULT_SEEDS_RAND_ON_LOAD
const bool g_seeded = [] {
    std::srand(12345u); // "reproducible jitter"
    return true;
}();
#elif FAULT == FAULT_STARTS_A_WORKER_ON_LOAD
// A worker kept for the module's life, started as it loads: it sleeps, as an
// idle pool's threads do, and outlives every call.
const bool g_worker = [] {
    std::thread([] { std::this_thread::sleep_for(std::chrono::hours(24)); }).detach();
    return true;
}();
#elif FAULT == FAULT_UNBUFFERS_STDOUT_ON_LOAD
const bool g_unbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0); // "so our log lines show at once"
    return true;
}();
#elif FAULT == FAULT_UNSYNCS_STREAMS_ON_LOAD
const bool g_fast = [] {
    std::ios_base::sync_with_stdio(false); // "faster I/O"
    return true;
}();
#elif FAULT == FAULT_SETS_UMASK_ON_LOAD && !defined(_WIN32)
const bool g_private = [] {
    umask(077); // "our cache files are private"
    return true;
}();
#elif FAULT == FAULT_IGNORES_A_SIGNAL_ON_LOAD
const bool g_ignored = [] {
#if defined(_WIN32)
    std::signal(SIGTERM, SIG_IGN);
#else
    std::signal(SIGHUP, SIG_IGN);       // "a closed terminal must not end the chart"
#endif
    return true;
}();
#elif FAULT == FAULT_SETS_ENVIRONMENT_ON_LOAD
const bool g_set = [] {
#if defined(_WIN32)
    _putenv_s("OMP_NUM_THREADS", "1");
#else
    setenv("OMP_NUM_THREADS", "1", 1); // "keep the maths library single-threaded"
#endif
    return true;
}();
#endif

// What the fault changes, on the calls its shape says: `from` is the bar
// Execute starts from, `count` the chart's bars (a call from an inner bar
// recomputes history; one from the last bar is a live update).
void ChangeProcessState([[maybe_unused]] std::int32_t from, [[maybe_unused]] std::int32_t count)
{
#if FAULT == FAULT_DRAWS_RAND_FROM_INNER_BARS
    if (from > 0) {
        static_cast<void>(std::rand()); // "a little jitter for ties"
    }
#elif FAULT == FAULT_KEEPS_A_WORKER
    static const bool started = [] {
        std::thread([] { std::this_thread::sleep_for(std::chrono::hours(24)); }).detach();
        return true;
    }();
    static_cast<void>(started);
#elif FAULT == FAULT_FILLS_WCOUT_ON_LONG_CHARTS
    if (count > 10000) {
        std::wcout.fill(L'0'); // "zero-padded bar numbers in the log"
    }
#elif FAULT == FAULT_SILENCES_CERR
    std::cerr.setstate(std::ios_base::badbit); // "no noise from the maths library"
#elif FAULT == FAULT_SETS_THREAD_LOCALE_FROM_INNER_BARS
    if (from > 0) {
#if defined(_WIN32)
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
#else
        static const locale_t own = newlocale(LC_ALL_MASK, "C", nullptr);
        uselocale(own);
#endif
    }
#elif FAULT == FAULT_LOWERS_PRIORITY
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    static const bool niced = [] { return nice(1) >= 0; }(); // "be nice to the UI"
    static_cast<void>(niced);
#endif
#elif FAULT == FAULT_HIDES_CRASHES
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); // "no dialog boxes"
#else
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); // "no core files"
#endif
#elif FAULT == FAULT_LOADS_A_LIBRARY
    // A helper library, looked up once and kept: never freed.
#if defined(_WIN32)
    static const HMODULE helper = LoadLibraryW(L"psapi.dll");
#else
    static void* const helper = dlopen("libdl.so.2", RTLD_NOW);
#endif
    static_cast<void>(helper);
#elif FAULT == FAULT_LEAKS_FROM_INNER_BARS
    if (from > 0 && from + 1 < count) {
        // A cache of the bars recomputed, made afresh and never freed.
        static_cast<void>(std::make_unique<char[]>(1200).release());
    }
#elif FAULT == FAULT_LEAVES_A_CHILD && !defined(_WIN32)
    static const bool spawned = [] {
        const pid_t child = fork(); // a helper that is never waited for
        if (child == 0) {
            _exit(0);
        }
        return child > 0;
    }();
    static_cast<void>(spawned);
#elif FAULT == FAULT_LOWERS_A_LIMIT && !defined(_WIN32)
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > 64) {
        files.rlim_cur = 64; // "we never need more"
        setrlimit(RLIMIT_NOFILE, &files);
    }
#elif FAULT == FAULT_RENAMES_THREAD && !defined(_WIN32)
    prctl(PR_SET_NAME, "obv-compute", 0, 0, 0); // "for the profiler"
#elif FAULT == FAULT_ARMS_AN_ALARM && !defined(_WIN32)
    static const bool armed = [] {
        itimerval watchdog{};
        watchdog.it_value.tv_sec = 86400; // "a watchdog for runaway bars"
        return setitimer(ITIMER_REAL, &watchdog, nullptr) == 0;
    }();
    static_cast<void>(armed);
#elif FAULT == FAULT_SETS_LOCALE_IN_LIVE_SESSIONS
    if (count > 5000 && from + 1 == count) {
        // "Numbers as the trader writes them", only on a long live chart.
#if defined(_WIN32)
        std::setlocale(LC_NUMERIC, ".1252");
#else
        std::setlocale(LC_NUMERIC, "C.UTF-8");
#endif
    }
#elif FAULT == FAULT_PUSHES_BACK_ONTO_STDIN
    std::ungetc('\n', stdin); // "so that the host's prompt reads an empty line"
#elif FAULT == FAULT_MARKS_STDERR_CLOSE_ON_EXEC && !defined(_WIN32)
    fcntl(2, F_SETFD, FD_CLOEXEC); // "no helper inherits our log"
#elif FAULT == FAULT_MARKS_STDERR_CLOSE_ON_EXEC
    _setmode(2, _O_BINARY); // "no carriage returns in our log"
#endif
}

} // namespace

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    ChangeProcessState(base->curBar, static_cast<std::int32_t>(PrimaryBarCount(*base)));
#if FAULT == FAULT_LEAKS_WHEN_THE_HOST_THROWS
    // Scratch freed by hand at the end: an exception from the host skips
    // it. Kept where the compiler cannot drop the pair of new and delete.
    static double* volatile scratch = nullptr;
    scratch = new double[64];
    ComputeBars(base);
    delete[] scratch;
#else
    ComputeBars(base);
#endif
}
