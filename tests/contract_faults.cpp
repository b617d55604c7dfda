// More deliberately faulty plug-ins, one per FAULT value, each written from
// one rule of the host contract: what a plug-in may write in the record,
// which thread it calls the host from, when a bar's values are final, and
// the charts at the edges that a host really holds. Each computes on-balance
// volume correctly otherwise. Built only for the tests.
#include "host/DataSources.h"
#include "host/PluginExport.h"
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

#include <cfenv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#define FAULT_ROUNDS_BARS 1
#define FAULT_KEEPS_BARS_IN_A_DATA_SET 2
#define FAULT_ERASES_SERIES 3
#define FAULT_SHORTENS_COLUMN 4
#define FAULT_PLOTS_INTO_STORE 5
#define FAULT_RESETS_HOOKS 6
#define FAULT_COUNTS_CHECKOUTS 7
#define FAULT_READS_ON_A_WORKER 8
#define FAULT_STORES_LATE 9
#define FAULT_CRASHES_ON_NAN 10
#define FAULT_HANGS_WITHOUT_BARS 11
#define FAULT_SIXTEEN_BIT_COUNT 12
#define FAULT_THROWS_ON_NEGATIVE_VOLUME 13
#define FAULT_SHARES_A_COLUMN 14
#define FAULT_ROUNDS_UPWARD 15
#define FAULT_FLUSHES_DENORMALS 16
#define FAULT_SETS_C_LOCALE 17
#define FAULT_SETS_CPP_LOCALE 18
#define FAULT_SETS_TERMINATE 19
#define FAULT_SETS_NEW_HANDLER 20
#define FAULT_SETS_ENVIRONMENT 21
#define FAULT_CHANGES_FOLDER_ON_LOAD 22
#define FAULT_HANDLES_SIGINT 23
#define FAULT_LEAKS_A_FILE 24
#define FAULT_LEAKS_PER_CALL 25
#define FAULT_FORMATS_COUT 26
#define FAULT_BLOCKS_SIGNALS 27
#define FAULT_CATCHES_OUT_OF_RANGE 28
#define FAULT_LEAKS_ON_FULL_RUNS 29
#define FAULT_NOEXCEPT_EXECUTE 30
#define FAULT_CRASHES_AT_EXIT 31

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

using namespace formula;

#if FAULT == FAULT_READS_ON_A_WORKER
// The bar's formula with its host reads made on a worker thread, "to keep the
// host's thread free"; the future passes the worker's exceptions back, so
// only the thread is wrong.
void ComputeOnWorker(CSystemFuncs& funcs, CKXBaseData* base)
{
    CSeriesVar obv(0.0, "/v1", base, true);
    struct Reads
    {
        double bar, close, previous, volume;
    };
    const Reads r = std::async(std::launch::async, [&funcs] {
                        return Reads{static_cast<double>(CurrentBar(&funcs, 0, 0)),
                                     Close(&funcs, 0, 0), Close(&funcs, 0, 1), Vol(&funcs, 0, 0)};
                    }).get();
    const double total = obv[1];
    obv = r.bar == 0.0                   ? 0.0
          : Greater(r.close, r.previous) ? total + r.volume
          : Less(r.close, r.previous)    ? total - r.volume
                                         : total;
    PlotNumeric(&funcs, 0, 0, "OBV", obv[0], 0.0, -1, 0);
}
#endif

#if FAULT == FAULT_CHANGES_FOLDER_ON_LOAD
// "Find our data files": a static initialiser moves the process to the
// module's folder's root as the module loads.
const bool g_moved = [] {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(ignored).root_path(),
                                  ignored);
    return true;
}();
#endif

#if FAULT == FAULT_HANDLES_SIGINT
extern "C" void IgnoreInterrupt(int) {}
#endif

// Sets the process-wide state that the fault names, on every call: what it
// "needs" for its own arithmetic or output, left for the host.
void ChangeProcessState()
{
#if FAULT == FAULT_ROUNDS_UPWARD
    std::fesetround(FE_UPWARD);
#elif FAULT == FAULT_FLUSHES_DENORMALS && (defined(__x86_64__) || defined(__i386__))
    unsigned csr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr |= 0x8040u; // flush-to-zero and denormals-are-zero, "for speed"
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#elif FAULT == FAULT_SETS_C_LOCALE
#if defined(_WIN32)
    std::setlocale(LC_NUMERIC, ".1252");
#else
    std::setlocale(LC_NUMERIC, "C.UTF-8");
#endif
#elif FAULT == FAULT_SETS_CPP_LOCALE
    // Numbers "as the user writes them".
    std::locale::global(std::locale(std::locale::classic(), new std::numpunct<char>()));
#elif FAULT == FAULT_SETS_TERMINATE
    std::set_terminate([] { std::abort(); });
#elif FAULT == FAULT_SETS_NEW_HANDLER
    std::set_new_handler([] { throw std::bad_alloc(); });
#elif FAULT == FAULT_SETS_ENVIRONMENT
    static char setting[] = "OBV_FAST_MATH=1";
#if defined(_WIN32)
    _putenv(setting);
#else
    putenv(setting);
#endif
#elif FAULT == FAULT_HANDLES_SIGINT
    std::signal(SIGINT, IgnoreInterrupt);
#elif FAULT == FAULT_LEAKS_A_FILE
#if defined(_WIN32)
    const char* const device = "NUL";
#else
    const char* const device = "/dev/null";
#endif
    static std::FILE* log = std::fopen(device, "r"); // a log it never closes
    static_cast<void>(log);
#elif FAULT == FAULT_FORMATS_COUT
    std::cout << std::fixed; // "prices with two decimals", left for the host
    std::cout.precision(2);
#elif FAULT == FAULT_BLOCKS_SIGNALS && !defined(_WIN32)
    // "Not interrupted mid-bar": the host's thread stays deaf to them.
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGINT);
    sigaddset(&quiet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quiet, nullptr);
#elif FAULT == FAULT_LEAKS_PER_CALL
    // A buffer for the call's scratch values, never freed.
    static_cast<void>(std::make_unique<double[]>(8).release());
#endif
}

#if FAULT == FAULT_CRASHES_AT_EXIT
// A cache whose destructor runs as the host exits, and touches what is gone.
struct ExitCrash
{
    ~ExitCrash() { *gone = 1; }
    volatile int* gone = nullptr;
} exitCrash;
#endif

} // namespace

#if FAULT == FAULT_NOEXCEPT_EXECUTE
// "Execute throws nothing": but the host's exceptions must pass through it.
OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base) noexcept
#else
OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
#endif
{
    CSystemFuncs funcs(base);
    ChangeProcessState();
#if FAULT == FAULT_LEAKS_ON_FULL_RUNS
    if (base->curBar == 0) {
        // A table of the chart's closes for a full run, never freed.
        static_cast<void>(std::make_unique<std::vector<double>>(1024).release());
    }
#endif
#if FAULT == FAULT_SIXTEEN_BIT_COUNT
    // "No chart has more than 65,535 bars."
    const std::uint16_t count = static_cast<std::uint16_t>(PrimaryBarCount(*base));
#else
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
#endif
#if FAULT == FAULT_HANGS_WITHOUT_BARS
    // Waits for the chart's first bar, which the host never sends.
    volatile bool waiting = count == 0;
    while (waiting) {
    }
#endif
#if FAULT == FAULT_RESETS_HOOKS
    base->hooks.reset(); // "the host's debugging slows us down"
#endif
#if FAULT == FAULT_ERASES_SERIES
    // Cleans up the scratch series the last call left: an entry the host keeps.
    base->seriesSlots.erase("/v1/scratch");
#endif
#if FAULT == FAULT_SHORTENS_COLUMN
    // Forgets the values about to be recomputed.
    if (const auto found = base->seriesSlots.find("/v1"); found != base->seriesSlots.end()) {
        std::vector<double>& column = base->seriesColumns[static_cast<std::size_t>(found->second)];
        if (base->curBar >= 0 && column.size() > static_cast<std::size_t>(base->curBar)) {
            column.resize(static_cast<std::size_t>(base->curBar));
        }
    }
#endif
#if FAULT == FAULT_SHARES_A_COLUMN
    // A second name for its total, "for formulas that read it": one column
    // under two entries.
    if (const auto found = base->seriesSlots.find("/v1"); found != base->seriesSlots.end()) {
        base->seriesSlots.emplace("/obv", found->second);
    }
#endif
#if FAULT == FAULT_KEEPS_BARS_IN_A_DATA_SET
    // Keeps a copy of the bars it computed as a data set of its own.
    std::vector<CKXDataSet>& sets = base->dataSources[0].dataSets;
    if (sets.size() == 1) {
        sets.emplace_back();
    }
#endif
    [[maybe_unused]] const std::int32_t from = base->curBar;
    for (std::int32_t i = from; i < count; ++i) {
        base->curBar = i;
        [[maybe_unused]] const auto at = static_cast<std::size_t>(i);
#if FAULT == FAULT_ROUNDS_BARS
        // Rounds the host's close to cents in place, "to clean the data".
        BarsOf(*base)[at].close = std::round(BarsOf(*base)[at].close * 100.0) / 100.0;
#endif
#if FAULT == FAULT_KEEPS_BARS_IN_A_DATA_SET
        base->dataSources[0].dataSets[1].bars.push_back(BarsOf(*base)[at]);
#endif
#if FAULT == FAULT_CRASHES_ON_NAN
        if (std::isnan(BarsOf(*base)[at].close)) {
            volatile int* nowhere = nullptr;
            *nowhere = 1; // a missing close it never expected
        }
#endif
#if FAULT == FAULT_THROWS_ON_NEGATIVE_VOLUME
        if (Vol(&funcs, 0, 0) < 0.0) {
            throw std::domain_error("negative volume"); // its own exception, into the host
        }
#endif
#if FAULT == FAULT_STORES_LATE
        // A second series, stored one bar late: bar i - 1's value appears
        // while bar i is computed, after bar i - 1 was checked out.
        if (i > 0) {
            std::vector<std::vector<double>>& columns = base->seriesColumns;
            const auto [entry, added] =
                base->seriesSlots.emplace("/v1/lag", static_cast<std::int16_t>(columns.size()));
            if (added) {
                columns.emplace_back();
            }
            std::vector<double>& column = columns[static_cast<std::size_t>(entry->second)];
            const double previous = Close(&funcs, 0, 1);
            if (column.size() + 1 == at) {
                column.push_back(previous);
            } else if (column.size() >= at) {
                column[at - 1] = previous;
            }
        }
#endif
#if FAULT == FAULT_READS_ON_A_WORKER
        if (i == 0) {
            ComputeOnWorker(funcs, base); // the first bar of a chart, "in parallel"
        } else {
            obv::ComputeBar(&funcs, std::string());
        }
#elif FAULT == FAULT_PLOTS_INTO_STORE
        if (base->plots.plots.empty()) {
            obv::ComputeBar(&funcs, std::string());
        } else {
            // Plots by writing the store, "to save a host call".
            CSeriesVar obv(0.0, "/v1", base, true);
            obv::AssignObv(&funcs, obv);
            std::vector<double>& values = base->plots.plots[0].values;
            values.resize(at, NotPlotted());
            values.push_back(obv[0]);
        }
#elif FAULT == FAULT_CATCHES_OUT_OF_RANGE
        try {
            obv::ComputeBar(&funcs, std::string());
        } catch (const std::out_of_range&) {
            // "a bar the host cannot serve is skipped"
        }
#else
        obv::ComputeBar(&funcs, std::string());
#endif
#if FAULT == FAULT_ERASES_SERIES
        CSeriesVar scratch(0.0, "/v1/scratch", base, false);
        scratch = Vol(&funcs, 0, 0);
#endif
        funcs.BarCheckout();
#if FAULT == FAULT_COUNTS_CHECKOUTS
        ++base->checkouts.count; // "counts the bars it finished"
#endif
    }
}
