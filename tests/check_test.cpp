// chart-host check against the OBV module, correct plug-ins that do unusual
// things, and plug-ins built to carry one realistic fault each.
#include "tests/CheckTestSupport.h"
#include "tools/check/Check.h"
#include "tools/check/CheckRegistry.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/ScheduleBudget.h"
#include "tools/check/rules/Rules.h"
#include "tools/check/schedules/ScheduleRecords.h"
#include "tools/check/schedules/Schedules.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/support/ProcessProbes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace charthost;
using checktest::Settings;
using checktest::TestPlugin;
using ::testing::HasSubstr;

// The ids of the rows with `verdict`, as "id id ...".
std::string RowsWith(const CheckReport& report, Verdict verdict)
{
    std::string ids;
    for (const CheckResult& row : report.rows) {
        if (row.verdict == verdict) {
            ids += (ids.empty() ? "" : " ") + row.id;
        }
    }
    return ids;
}

std::string Detail(const CheckReport& report, const std::string& id)
{
    for (const CheckResult& row : report.rows) {
        if (row.id == id) {
            return row.detail;
        }
    }
    return "(no row " + id + ")";
}

struct CorrectCase
{
    const char* plugin; // empty: the OBV module
};

std::ostream& operator<<(std::ostream& out, const CorrectCase& c)
{
    return out << (*c.plugin != 0 ? c.plugin : "OBV");
}

class CheckPasses : public ::testing::TestWithParam<CorrectCase>
{
};

// A sanitizer's allocator keeps what is freed aside and says nothing of the
// heap in use, and its leak check ends a leaking child at exit: there the
// memory row cannot measure, and the leaking plug-ins cannot be judged by it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_P(CheckPasses, EveryRowOfACorrectPlugin)
{
    const CorrectCase& c = GetParam();
    const CheckReport report =
        CheckPlugin(Settings(*c.plugin != 0 ? TestPlugin(c.plugin) : OBV_MODULE_PATH));
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
    EXPECT_EQ(RowsWith(report, Verdict::NotRun), kSanitized ? "memory" : "");
    EXPECT_EQ(RowsWith(report, Verdict::Warn), "");
    EXPECT_TRUE(report.Passed());
    // They read data source 0 only: the index given is never used.
    EXPECT_TRUE(report.dataPaths.empty());
    EXPECT_EQ(Detail(report, "data-sources"), "reads data source 0 only");
    EXPECT_EQ(Detail(report, "late-source-bar"), "reads data source 0 only");
}

INSTANTIATE_TEST_SUITE_P(Correct, CheckPasses,
                         ::testing::Values(CorrectCase{""}, CorrectCase{"unusual_reads_far_back"},
                                           CorrectCase{"unusual_sparse_plots"},
                                           CorrectCase{"unusual_many_series"},
                                           CorrectCase{"unusual_large_temporaries"},
                                           CorrectCase{"unusual_thread_local_scratch"},
                                           CorrectCase{"unusual_busy_run_times"}));

struct FaultCase
{
    const char* plugin;
    const char* failing;          // exactly the rows that fail, in report order
    const char* row;              // the row whose detail is checked
    const char* detail;           // a part of that row's detail
    const char* warned = nullptr; // when given, exactly the rows that warn
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.plugin;
}

class CheckCatches : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(CheckCatches, TheFaultOnItsRowsAndNoOther)
{
    const FaultCase& c = GetParam();
    const CheckReport report = CheckPlugin(Settings(TestPlugin(c.plugin)));
    EXPECT_EQ(RowsWith(report, Verdict::Fail), c.failing) << RenderTable(report, true);
    EXPECT_THAT(Detail(report, c.row), HasSubstr(c.detail));
    if (c.warned != nullptr) {
        EXPECT_EQ(RowsWith(report, Verdict::Warn), c.warned);
    }
    EXPECT_FALSE(report.Passed());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckCatches,
    ::testing::Values(
        FaultCase{"faulty_reads_next_bar", "look-ahead", "look-ahead",
                  "full run: Execute from bar 0 (call 1 of 1): while bar 0 was computed, Close "
                  "read bar 1"},
        FaultCase{"faulty_skips_checkout", "checkouts", "checkouts",
                  "bar 3 was never checked out (the next checkout was bar 4)"},
        // Reads only back: no look-ahead for the bars it never checked out.
        FaultCase{"faulty_forgets_checkouts", "checkouts", "checkouts",
                  "full run: Execute from bar 0 (call 1 of 1): bar 0 was never checked out"},
        // Its plots and series come after each bar's checkout: no repaint.
        FaultCase{"faulty_checks_out_first", "final-at-checkout", "final-at-checkout",
                  "full run: Execute from bar 0 (call 1 of 1): bar 0: series \"/v1\" got 0 "
                  "after the bar's checkout",
                  ""},
        FaultCase{"faulty_static_total", "recompute forming hidden-state", "hidden-state",
                  "the module keeps state outside the record"},
        FaultCase{"faulty_moves_curbar_forward", "checkouts", "checkouts",
                  "curBar is 300 after the call; the host expects the last bar, 299"},
        // Reads the next bar in memory: no host call shows it, the values do.
        FaultCase{"faulty_reads_bars_in_memory", "stream forming look-ahead", "look-ahead",
                  "ahead@100: with every bar after 100 changed, bar 100, plot \"OBV\""},
        // The read past the last bar throws; the trace of that call is audited.
        FaultCase{"faulty_reads_past_last_bar", "runs look-ahead", "runs",
                  "broke the rule no look-ahead: Close read bar 300, past the last bar"},
        FaultCase{"faulty_caches_by_bar_count", "hidden-state", "hidden-state",
                  "interleaved: record B (a full run among other records) bar 1"},
        FaultCase{"faulty_swallows_host_errors", "host-exceptions", "host-exceptions",
                  "the host threw while bar 150 was computed, but the plug-in went on"},
        FaultCase{"faulty_rewrites_checked_out", "recompute forming final-at-checkout",
                  "final-at-checkout",
                  "bar 0: series \"/v1\" was 0 at the bar's checkout and -288427 later"},
        FaultCase{"faulty_resets_lookback", "lookback", "lookback",
                  "recompute: Execute from bar 0 (call 1 of 6): maxBarsBack fell from 7 to 0"},
        FaultCase{"faulty_cpp_export", "exports", "exports",
                  "found _Z7ExecuteP11CKXBaseData, a C++ name: declare it extern \"C\""},
        FaultCase{"faulty_rereads_history", "live-cost", "live-cost",
                  "the work of one update grows with the chart"},
        FaultCase{"faulty_scans_series", "live-cost", "live-cost", "with the same host calls"},
        // Tests leave the signal alone: sanitizer builds turn it into an exit.
        FaultCase{"faulty_crashes", "runs", "runs",
                  "in Execute from bar 0, last host call BarCheckout on bar 149"},
        FaultCase{"faulty_hangs", "runs", "runs",
                  "full run: hung: no progress for 2 s, stopped in Execute from bar 0, last "
                  "host call BarCheckout on bar 149; if the module is only slow, raise --stall "
                  "above 2"},
        // What the plug-in may write: everything but curBar, curData, the
        // lookback bookkeeping and its own series growth is the host's.
        FaultCase{"faulty_rounds_bars", "host-state", "host-state",
                  "forming bar: Execute from bar 1 (call 6 of 1200): "
                  "dataSources[0].dataSets[0].bars: bar 1's "
                  "close changed from 101.9894 to 101.99"},
        FaultCase{"faulty_keeps_bars_in_a_data_set", "host-state", "host-state",
                  "full run: Execute from bar 0 (call 1 of 1): dataSources[0].dataSets: 1 data "
                  "sets before, 2 "
                  "after"},
        // A new column on every call also makes each live update cost the chart's length.
        FaultCase{"faulty_erases_series", "host-state live-cost", "host-state",
                  "stream: Execute from bar 1 (call 2 of 300): seriesSlots: the series "
                  "\"/v1/scratch\" moved "
                  "from slot 1 to 2"},
        FaultCase{"faulty_shortens_column", "host-state", "host-state",
                  "recompute: Execute from bar 150 (call 2 of 6): seriesColumns[0]: 300 values "
                  "before the "
                  "call, 151 when CurrentBar was called for bar 150"},
        FaultCase{"faulty_shares_a_column", "host-state", "host-state",
                  "seriesSlots: the series \"/obv\" and \"/v1\" share slot 0"},
        FaultCase{"faulty_plots_into_store", "host-state", "host-state",
                  "plots \"OBV\": 300 bars in the store, PlotNumeric left 1"},
        // Without hooks the audit sees no checkout at all.
        FaultCase{"faulty_resets_hooks", "checkouts host-state", "host-state",
                  "hooks changed during the call: reset to none"},
        FaultCase{"faulty_counts_checkouts", "host-state", "host-state",
                  "checkouts changed other than by BarCheckout: count 0 and last bar -1 before, "
                  "300 checkouts, then count 600"},
        FaultCase{"faulty_reads_on_a_worker", "threads", "threads",
                  "full run: Execute from bar 0 (call 1 of 1): CurrentBar on bar 0 was called from "
                  "another "
                  "thread"},
        FaultCase{"faulty_stores_late", "final-at-checkout", "final-at-checkout",
                  "bar 0: series \"/v1/lag\" got 100 after the bar's checkout"},
        // Process state: what C++ code in a module changes for the whole process.
        FaultCase{"faulty_rounds_upward", "process-state", "process-state",
                  "full run: Execute from bar 0 (call 1 of 1): the floating-point control state "
                  "changed from rounding to nearest"},
        FaultCase{"faulty_flushes_denormals", "process-state", "process-state",
                  "(flush-to-zero) (denormals-are-zero)"},
        FaultCase{"faulty_sets_c_locale", "process-state", "process-state",
                  "the C locale changed from \"C\" to"},
        FaultCase{"faulty_sets_cpp_locale", "process-state", "process-state",
                  "the C++ global locale changed from \"C\" to \"*\""},
        FaultCase{"faulty_sets_terminate", "process-state", "process-state",
                  "the terminate handler changed"},
        FaultCase{"faulty_sets_new_handler", "process-state", "process-state",
                  "the new handler changed"},
        FaultCase{"faulty_sets_environment", "process-state", "process-state",
                  "the environment variable OBV_FAST_MATH was set"},
        FaultCase{
            "faulty_changes_folder_on_load", "process-state", "process-state",
            "full run: loading the module (its initialisers): the working folder changed from "},
        // Catches the one type a read past the chart throws, and carries on.
        FaultCase{
            "faulty_catches_out_of_range", "host-exceptions", "host-exceptions",
            "host throws out_of_range: Execute from bar 0 (call 1 of 1): the host threw while "
            "bar 150 was computed, but the plug-in went on"},
        // The host's exception meets noexcept: std::terminate ends the child
        // (a signal on Linux, exit status 3 on Windows).
        FaultCase{"faulty_noexcept_execute", "runs host-exceptions", "host-exceptions",
                  "host throws: the host threw while bar 150 was computed, and the process "},
        FaultCase{"faulty_formats_cout", "process-state", "process-state",
                  "the formatting of std::cout changed"},
        FaultCase{"faulty_handles_sigint", "process-state", "process-state",
                  "full run: its Execute calls: the handler of "},
        // Charts at the edges: each fault shows on one chart only, which the row names.
        // Sanitizer builds turn the signal into an exit: the place is the same.
        FaultCase{"faulty_crashes_on_nan", "runs", "runs", "full run on NaN closes: "},
        FaultCase{"faulty_hangs_without_bars", "runs", "runs",
                  "full run on no bars: hung: no progress for 2 s"},
        FaultCase{"faulty_sixteen_bit_count", "checkouts", "checkouts",
                  "full run on 70000 bars: Execute from bar 0 (call 1 of 1): bar 4464 was never "
                  "checked out"},
        FaultCase{"faulty_throws_on_negative_volume", "runs", "runs",
                  "full run on zero and negative volumes: Execute from bar 0 (call 1 of 1): "
                  "Execute threw "
                  "while bar 3 was computed: negative volume"},
        // Plug-ins that read a second data source, checked with the bundled
        // index. Reading it a bar ahead is look-ahead; the value read makes
        // every schedule that computes a bar before the next arrives differ.
        FaultCase{"faulty_reads_next_source_bar",
                  "stream forming look-ahead source-gaps source-start late-source-bar "
                  "source-change",
                  "look-ahead",
                  "full run: Execute from bar 0 (call 1 of 1): while bar 0 was computed, Close "
                  "read bar 1 of data source 1"},
        FaultCase{"faulty_counts_fills_in_a_local", "source-gaps", "source-gaps",
                  "stream, sources with gaps: bar "},
        // The edge chart of NaN closes gives data source 1 no close at bar 0 either.
        FaultCase{"faulty_bases_on_first_in_call", "stream recompute forming source-start",
                  "source-start", "stream, sources starting later: bar 101, plot \"Performance\""},
        FaultCase{"faulty_caches_by_close", "forming late-source-bar source-change hidden-state",
                  "source-change",
                  "source changed: recomputed from the middle once only the secondary sources "
                  "changed there, bar "}));

// Each item of the process state, changed at one moment or on one shape of
// call: named with the moment, or the call. Some items are POSIX's alone,
// and some are worded by each system.
const FaultCase kProcessFaults[] = {
    FaultCase{"faulty_sets_terminate_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the terminate handler "
              "changed from "},
    FaultCase{"faulty_seeds_rand_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the C library's generator "
              "(rand) changed"},
    // Draws only when it recomputes from a later bar, first in the stream.
    FaultCase{"faulty_draws_rand_from_inner_bars", "process-state", "process-state",
              "stream: its Execute calls: the C library's generator (rand) changed"},
    FaultCase{"faulty_keeps_a_worker", "process-state", "process-state",
              "full run: its Execute calls: 1 thread it started still runs"},
    FaultCase{"faulty_starts_a_worker_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): 1 thread it started still "
              "runs"},
    FaultCase{"faulty_unbuffers_stdout_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the C library's stdout "
              "changed from "},
    FaultCase{"faulty_unsyncs_streams_on_load", "process-state", "process-state",
              "the C++ streams' synchronisation with stdio changed from synchronised to not "
              "synchronised"},
    FaultCase{"faulty_fills_wcout_on_long_charts", "process-state", "process-state",
              "the formatting of std::wcout changed from fill 32 to fill 48"},
    FaultCase{"faulty_silences_cerr", "process-state", "process-state",
              "full run: Execute from bar 0 (call 1 of 1): the formatting of std::cerr "
              "changed from state 0 to state 1"},
    FaultCase{"faulty_sets_thread_locale_from_inner_bars", "process-state", "process-state",
              "stream: Execute from bar 1 (call 2 of 300): the calling thread's locale "
              "changed"},
#if defined(_WIN32)
    FaultCase{"faulty_lowers_priority", "process-state", "process-state",
              "full run: its Execute calls: the calling thread's priority changed from 0 to "
              "-1"},
    FaultCase{"faulty_hides_crashes", "process-state", "process-state",
              "full run: its Execute calls: the process's error mode (SetErrorMode) "
              "changed"},
    FaultCase{"faulty_loads_a_library", "process-state", "process-state",
              "psapi.dll was left loaded (free every library the module loads)"},
    FaultCase{"faulty_marks_stderr_close_on_exec", "process-state", "process-state",
              "full run: its Execute calls: the text or binary mode of descriptor 2 "
              "changed"},
    FaultCase{"faulty_ignores_a_signal_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the handler of SIGTERM "
              "(signal 15) changed"},
#else
    // The figures depend on the nice value the tests were started with.
    FaultCase{"faulty_lowers_priority", "process-state", "process-state",
              "full run: its Execute calls: the calling thread's scheduling (priority, nice, "
              "real-time priority, policy) changed from "},
    FaultCase{"faulty_hides_crashes", "process-state", "process-state",
              "full run: its Execute calls: the prctl setting dumpable changed from 1 to 0"},
    FaultCase{"faulty_loads_a_library", "process-state", "process-state",
              "libdl.so.2 was left loaded (free every library the module loads)"},
    FaultCase{
        "faulty_marks_stderr_close_on_exec", "process-state", "process-state",
        "full run: its Execute calls: descriptor 2 changed from kept on exec to closed on exec"},
// ThreadSanitizer keeps the handlers a program sets to itself.
#if !defined(__SANITIZE_THREAD__)
    FaultCase{"faulty_ignores_a_signal_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the handler of Hangup "
              "(signal 1) changed"},
#endif
    FaultCase{"faulty_leaves_a_child", "process-state", "process-state",
              "full run: its Execute calls: child process "},
    FaultCase{"faulty_lowers_a_limit", "process-state", "process-state",
              "the resource limit Max open files changed from "},
    FaultCase{"faulty_sets_umask_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the process status field "
              "Umask changed from "},
    FaultCase{"faulty_renames_thread", "process-state", "process-state",
              "the process status field Name changed from "},
    FaultCase{"faulty_pushes_back_onto_stdin", "process-state", "process-state",
              "full run: its Execute calls: the C library's stdin changed from 0 bytes unread "
              "to 1 bytes unread (pushed back)"},
    FaultCase{"faulty_arms_an_alarm", "process-state", "process-state",
              "the real (alarm) interval timer changed from not armed to armed"},
#endif
    // Only in the unaudited live sessions, whose calls are not watched.
    FaultCase{"faulty_sets_locale_in_live_sessions", "process-state", "process-state",
              "live memory: its Execute calls: the C locale changed from \"C\" to "},
    FaultCase{"faulty_sets_environment_on_load", "process-state", "process-state",
              "full run: loading the module (its initialisers): the environment variable "
              "OMP_NUM_THREADS was set, to \"1\""},
};

INSTANTIATE_TEST_SUITE_P(ProcessFaults, CheckCatches, ::testing::ValuesIn(kProcessFaults));

// The example reads data source 1: every schedule holds the bundled index,
// and the rows of several data sources are judged.
#if defined(RELATIVE_STRENGTH_MODULE_PATH)
TEST(Check, ThePluginOfTwoDataSourcesPassesWithTheBundledIndex)
{
    const CheckReport report = CheckPlugin(Settings(RELATIVE_STRENGTH_MODULE_PATH));
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
    EXPECT_EQ(RowsWith(report, Verdict::NotRun), kSanitized ? "memory" : "");
    EXPECT_EQ(RowsWith(report, Verdict::Info), "other-exports data-sources");
    EXPECT_EQ(Detail(report, "data-sources"),
              "reads data sources 0 and 1; every schedule held them, aligned");
    EXPECT_EQ(report.dataPaths, std::vector<std::string>{SAMPLE_DATA});
    EXPECT_THAT(RenderTable(report, false),
                HasSubstr("(300 bars)\nwith data source 1 from " SAMPLE_DATA "\n"));
}

// A record that runs out of series slots gets the limits row's warning,
// naming the limit, the first name refused and the bar; nothing fails. On a
// chart of five bars the plug-in asks for its 32,770 names, on longer edge
// charts it keeps to OBV's.
TEST(Check, ARecordOutOfSeriesSlotsGetsTheLimitsWarning)
{
    const checktest::TempFolder folder;
    CheckSettings settings = Settings(TestPlugin("unusual_series_past_limit"));
    std::ifstream sample(SAMPLE_BARS);
    std::string text;
    for (std::string line; text.size() < 4096 && std::getline(sample, line);) {
        text += line + "\n";
        if (std::count(text.begin(), text.end(), '\n') == 6) {
            break;
        }
    }
    settings.barsPath = folder.Write("five.csv", text);
    settings.bars = ReadBarsFile(settings.barsPath).bars;
    ASSERT_EQ(settings.bars.size(), 5u);
    settings.include = "^limits$";
    const CheckReport report = CheckPlugin(settings);
    EXPECT_EQ(RowsWith(report, Verdict::Warn), "limits") << RenderTable(report, true);
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "");
    EXPECT_THAT(Detail(report, "limits"),
                HasSubstr("full run: Execute from bar 0 (call 1 of 1): the chart record's 32,768 "
                          "series slots are all taken: series \"/s32767\" was refused at bar 0 "
                          "(and 1 more by then)"));
}

// Every file given with --data is held in every schedule, also one the full
// run over the bars given never read: here data source 2, read only where
// data source 1 is absent, as in the schedule where it starts later.
TEST(Check, EveryDataSourceGivenIsHeldInEverySchedule)
{
    CheckSettings settings = Settings(TestPlugin("unusual_falls_back_to_source_2"));
    settings.dataPaths = {SAMPLE_DATA, SAMPLE_DATA};
    settings.dataBars = {settings.dataBars[0], settings.dataBars[0]};
    settings.holdEveryDataSource = true;
    const CheckReport report = CheckPlugin(settings);
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
    EXPECT_EQ(RowsWith(report, Verdict::NotRun), kSanitized ? "memory" : "");
    EXPECT_EQ(report.dataPaths.size(), 2u);
    EXPECT_EQ(Detail(report, "data-sources"),
              "reads data sources 0 and 1; every schedule held data sources 0 to 2, aligned");
}

// Without a file for data source 1 its reads throw, as on a host's chart
// that lacks it: check cannot check such a plug-in, and says which --data
// would let it (an input error, exit 2: not the plug-in's breach).
TEST(Check, APluginReadingASourceCheckHasNoFileForIsAnInputError)
{
    CheckSettings settings = Settings(RELATIVE_STRENGTH_MODULE_PATH);
    settings.dataPaths.clear();
    settings.dataBars.clear();
    try {
        CheckPlugin(settings);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the plug-in reads data source 1, and check has no file "
                                        "for it: give it with --data 1=FILE.csv"));
    }
}
#endif

// Descriptors are listed where the system lists them to the process
// cheaply and safely: not on Windows, where check cannot see a file left open.
TEST(Check, AFileLeftOpenIsSeenWhereDescriptorsCanBeListed)
{
    const CheckReport report = CheckPlugin(Settings(TestPlugin("faulty_leaks_a_file")));
#if defined(_WIN32)
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
#else
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "process-state") << RenderTable(report, true);
    EXPECT_THAT(Detail(report, "process-state"),
                HasSubstr("full run: its Execute calls: descriptor 3 was left open on "));
#endif
}

// A thread's signal mask is POSIX's; the plug-in blocks nothing on Windows.
TEST(Check, SignalsBlockedOnTheHostsThreadAreSeen)
{
    const CheckReport report = CheckPlugin(Settings(TestPlugin("faulty_blocks_signals")));
#if defined(_WIN32)
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
#else
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "process-state") << RenderTable(report, true);
    EXPECT_THAT(Detail(report, "process-state"),
                HasSubstr("the calling thread's blocked signals changed from none to 2, 15"));
#endif
}

// What a module may change and check puts back between two schedules of a
// child: every item, changed at once, is as it was after Restore, so that
// the next schedule starts where a child of its own would.
TEST(ProcessState, WhatCheckPutsBackIsAsItWas)
{
    SetEnvironmentEntry("OBV_KEPT_CHANGED", std::string("1"));
    SetEnvironmentEntry("OBV_KEPT_REMOVED", std::string("1"));
    const std::string before = ProcessStateText(true);
    {
        const RestorableProcessState kept;
        std::fesetround(FE_UPWARD);
        for (const char* name : {"C.UTF-8", "en_US.UTF-8", "English_United States.1252"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                break;
            }
        }
        // The locale owns the facet, as a module's would.
        std::locale::global(std::locale(std::locale::classic(), new std::numpunct<char>()));
        std::set_terminate([] { std::abort(); });
        std::set_new_handler([] { std::abort(); });
        std::cout << std::hex << std::setprecision(3);
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
        SetEnvironmentEntry("OBV_KEPT_CHANGED", std::string("2"));
        SetEnvironmentEntry("OBV_KEPT_REMOVED", std::nullopt);
        SetEnvironmentEntry("OBV_KEPT_ADDED", std::string("1"));
        std::signal(SIGINT, [](int) {});
#if !defined(_WIN32)
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
#endif
        ASSERT_NE(ProcessStateText(true), before);
        EXPECT_TRUE(kept.Restore());
        EXPECT_EQ(ProcessStateText(true), before);
        EXPECT_EQ(std::filesystem::current_path(), folder);
    }
    SetEnvironmentEntry("OBV_KEPT_CHANGED", std::nullopt);
    SetEnvironmentEntry("OBV_KEPT_REMOVED", std::nullopt);
}

// What check would have to put back through the module's own memory, or
// where putting back would deliver a signal, it leaves as it is: the child
// ends, and each later schedule runs in a child of its own.
TEST(ProcessState, WhatCheckCannotPutBackItLeavesAlone)
{
    {
        const RestorableProcessState kept;
        std::stringbuf other;
        std::streambuf* const was = std::cout.rdbuf(&other);
        EXPECT_FALSE(kept.Restore()) << "std::cout writes through another buffer";
        std::cout.rdbuf(was);
    }
    {
        const RestorableProcessState kept;
        const std::locale was =
            std::cerr.imbue(std::locale(std::locale::classic(), new std::numpunct<char>()));
        EXPECT_FALSE(kept.Restore()) << "std::cerr imbued with another locale";
        std::cerr.imbue(was);
    }
#if !defined(_WIN32)
    {
        // An entry as it was but whose text now lies in a loaded image
        // (here the program's own, as a module's static would), gone at
        // its unload.
        static char entry[] = "OBV_KEPT_STATIC=1";
        SetEnvironmentEntry("OBV_KEPT_STATIC", std::string("1"));
        const RestorableProcessState kept;
        putenv(entry);
        EXPECT_FALSE(kept.Restore()) << "an entry in a loaded image";
        unsetenv("OBV_KEPT_STATIC");
    }
    {
        const RestorableProcessState kept;
        sigset_t blocked, was;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, &was);
        std::raise(SIGUSR1);
        EXPECT_FALSE(kept.Restore()) << "SIGUSR1 pending, the kept mask lets it through";
        const auto handler = std::signal(SIGUSR1, SIG_IGN); // taken by no one
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
        std::signal(SIGUSR1, handler);
    }
#endif
}

TEST(Check, AModuleThatLeaksOnEveryUpdateFailsTheMemoryRow)
{
    if (kSanitized) {
        GTEST_SKIP() << "the heap cannot be measured under a sanitizer";
    }
    const CheckReport report = CheckPlugin(Settings(TestPlugin("faulty_leaks_per_call")));
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "memory") << RenderTable(report, true);
    EXPECT_THAT(Detail(report, "memory"), HasSubstr("live memory (updates): the heap grew by "));
    EXPECT_THAT(Detail(report, "memory"), HasSubstr(" bytes per call over 3000 calls ("));
}

// A leak on one shape of call only: where the host recomputes a chart from
// its first bar, corrects its last bars (an inner bar, never the last), or
// throws.
TEST(Check, AModuleThatLeaksOnOneShapeOfCallFailsTheMemoryRow)
{
    if (kSanitized) {
        GTEST_SKIP() << "the heap cannot be measured under a sanitizer";
    }
    const std::pair<const char*, const char*> cases[] = {
        {"faulty_leaks_on_full_runs", "live memory (recomputes from bar 0): the heap grew by "},
        {"faulty_leaks_from_inner_bars",
         "live memory (recomputes from an inner bar): the heap grew by "},
        {"faulty_leaks_when_the_host_throws",
         "live memory (recomputes where the host throws): the heap grew by "}};
    for (const auto& [plugin, detail] : cases) {
        const CheckReport report = CheckPlugin(Settings(TestPlugin(plugin)));
        EXPECT_EQ(RowsWith(report, Verdict::Fail), "memory") << RenderTable(report, true);
        EXPECT_THAT(Detail(report, "memory"), HasSubstr(detail));
    }
}

// A plot's name may hold any bytes: the table shows control characters as
// text, and the JSON stays valid UTF-8.
TEST(Check, ANameWithControlCharactersOrBadBytesBreaksNeitherTableNorJson)
{
    CheckReport report;
    report.plugin = "x.so";
    report.rows = {CheckResult{"stream", "stream plots the full run's values", Verdict::Fail,
                               "plot \"\x1b[31mred\nx\xff\" ü"}};
    const std::string table = RenderTable(report, false);
    EXPECT_THAT(table, HasSubstr("plot \"\\x1B[31mred\\x0Ax\\xFF\" ü"));
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_THAT(RenderJson(report), HasSubstr("\"plot \\\"\\u001b[31mred\\nx\\ufffd\\\" ü\""));
}

// A schedule that hung leaves every row that reads it not run for one
// reason: the table says it under the first row that has it, the others
// refer to that row, also with --only-failed; the JSON keeps each detail
// whole and names the row it repeats.
TEST(Check, ARepeatedDetailIsSaidOnceAndTheRestReferToIt)
{
    CheckReport report;
    report.plugin = "x.so";
    const std::string hung = "the full run did not finish: hung: no progress for 10 s";
    report.rows = {CheckResult{"runs", "every schedule runs to its end", Verdict::Fail, "hung"},
                   CheckResult{"exports", "exports Execute", Verdict::Pass, hung},
                   CheckResult{"stream", "stream plots", Verdict::NotRun, hung},
                   CheckResult{"recompute", "recompute plots", Verdict::NotRun, hung},
                   CheckResult{"checkouts", "each bar checked out", Verdict::NotRun, "other"}};
    for (const bool onlyFailed : {false, true}) {
        SCOPED_TRACE(onlyFailed ? "--only-failed" : "every row");
        const std::string table = RenderTable(report, onlyFailed);
        const std::size_t said = table.find(hung);
        ASSERT_NE(said, std::string::npos) << table;
        EXPECT_EQ(table.find(hung, said + 1), std::string::npos) << table;
        // The passing row is left out with --only-failed: the first not run
        // row says it then.
        const std::string first = onlyFailed ? "stream plots" : "exports Execute";
        EXPECT_LT(table.rfind(first, said), said) << table;
        const auto lineOf = [&table](const std::string& name) {
            const std::size_t start = table.find("\n" + name + " ");
            return start == std::string::npos
                       ? std::string()
                       : table.substr(start + 1, table.find('\n', start + 1) - start - 1);
        };
        EXPECT_THAT(lineOf("recompute plots"), HasSubstr("same as \"" + first + "\" above"));
        EXPECT_THAT(lineOf("each bar checked out"), HasSubstr("not run  other"));
    }
    const std::string json = RenderJson(report);
    EXPECT_THAT(json, HasSubstr("\"id\":\"stream\",\"name\":\"stream plots\",\"verdict\":\"not "
                                "run\",\"detail\":\"" +
                                hung + "\",\"same_detail_as\":\"exports\"}"));
    EXPECT_THAT(json, HasSubstr("\"detail\":\"" + hung + "\",\"same_detail_as\":\"exports\"}"));
    EXPECT_THAT(json, HasSubstr("\"detail\":\"other\"}"));
}

TEST(Check, EveryLineOfTheTableFitsInItsWidth)
{
    CheckReport report;
    report.plugin = "x.so";
    report.rows = {CheckResult{"runs", "every schedule runs to its end", Verdict::Fail,
                               std::string(30, 'x') + " " + std::string(300, 'y') + " z"}};
    const std::string table = RenderTable(report, false);
    std::string shown;
    std::size_t start = 0;
    for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = table.substr(start, end - start);
        EXPECT_LE(line.size(), kTableWidth) << line;
        shown += line + " ";
    }
    // Every character of the detail is shown, in order.
    const auto letters = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    EXPECT_THAT(letters(shown), HasSubstr(letters(report.rows[0].detail)));
}

// Every schedule's result is in before the child exits: a crash then is said
// to be at exit. (Windows' loader may pass over a fault in a library's unload
// as the process exits, as Wine x64 does.)
#if !defined(_WIN32)
TEST(Check, ACrashAsTheProcessExitsIsSaidToBeThere)
{
    CheckSettings settings = Settings(TestPlugin("faulty_crashes_at_exit"));
    settings.include = "^runs$";
    const CheckReport report = CheckPlugin(settings);
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "runs");
    // A signal, or a sanitizer's exit status after its report.
    EXPECT_THAT(Detail(report, "runs"),
                HasSubstr(" after its schedule ended, as the process exited"));
}
#endif

TEST(Check, ARepaintIsAWarningAndNotLookAhead)
{
    const CheckReport report = CheckPlugin(Settings(TestPlugin("faulty_repaints")));
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, false);
    EXPECT_EQ(RowsWith(report, Verdict::Warn), "repaints");
    EXPECT_THAT(Detail(report, "repaints"),
                HasSubstr("while bar 1 was computed, PlotNumeric \"Mid\" plotted onto bar 0"));
    EXPECT_TRUE(report.Passed());
}

TEST(Check, RowsThatCannotRunSayWhyAndTheRestStillRun)
{
    const CheckReport report = CheckPlugin(Settings(TestPlugin("faulty_crashes")));
    EXPECT_EQ(RowsWith(report, Verdict::Pass), "exports cxx-runtime imports");
    EXPECT_THAT(Detail(report, "stream"), HasSubstr("the full run did not finish: "));
    // A warning row found nothing only in the runs that finished: no pass.
    EXPECT_THAT(Detail(report, "repaints"), HasSubstr("full run did not finish: "));
}

class InProcess : public ::testing::TestWithParam<const char*>
{
};

TEST_P(InProcess, GivesTheChildrensReport)
{
    CheckSettings settings = Settings(TestPlugin(GetParam()));
    const CheckReport children = CheckPlugin(settings);
    settings.inProcess = true;
    const CheckReport inProcess = CheckPlugin(settings);
    ASSERT_EQ(children.rows.size(), inProcess.rows.size());
    for (std::size_t i = 0; i < children.rows.size(); ++i) {
        if (children.rows[i].id == "hidden-state") {
            // One process carries a module's state from schedule to schedule.
            EXPECT_EQ(inProcess.rows[i].verdict, Verdict::NotRun);
            continue;
        }
        EXPECT_EQ(children.rows[i].verdict, inProcess.rows[i].verdict) << children.rows[i].id;
        EXPECT_EQ(children.rows[i].detail, inProcess.rows[i].detail) << children.rows[i].id;
    }
    EXPECT_EQ(children.dataPaths, inProcess.dataPaths);
}

INSTANTIATE_TEST_SUITE_P(Plugins, InProcess,
                         ::testing::Values("faulty_skips_checkout",
                                           "faulty_counts_fills_in_a_local"));

// The budget's clock, as a test drives it: the CPU a schedule has spent.
double g_fakeCpu = 0.0;
std::optional<double> FakeCpu()
{
    return g_fakeCpu;
}

// A stream's bars computed one by one, each costing `cost(i)` seconds; how
// many were computed when the budget stopped them (0: never).
template <typename Cost> std::uint64_t StoppedAt(double budget, std::int32_t bars, Cost cost)
{
    g_fakeCpu = 0.0;
    ScheduleBudget spending(budget, FakeCpu);
    for (std::int32_t i = 1; i <= bars; ++i) {
        g_fakeCpu += cost(static_cast<double>(i));
        spending.HostCall(false);
        if (spending.HostCall(true, i, &spending)) {
            return static_cast<std::uint64_t>(i);
        }
    }
    return 0;
}

TEST(ScheduleBudget, StopsOnlyWhatGrowsAndOnlyPastTheBudget)
{
    // Work over the whole history on every bar: stopped soon after the
    // budget, with the growth in words.
    EXPECT_GT(StoppedAt(5.0, 1 << 20, [](double i) { return i * 1e-7; }), 10000u);
    EXPECT_LT(StoppedAt(5.0, 1 << 20, [](double i) { return i * 1e-7; }), 14000u);
    // The same growth that never spends the budget, and level work far past
    // it, run to their end; so does level work that one stretch slowed to
    // twice its cost (a busy sibling core), however long.
    EXPECT_EQ(StoppedAt(5.0, 1 << 14, [](double i) { return i * 1e-9; }), 0u);
    EXPECT_EQ(StoppedAt(5.0, 1 << 20, [](double) { return 1e-4; }), 0u);
    EXPECT_EQ(
        StoppedAt(1.0, 1 << 20, [](double i) { return i > 100000 && i < 300000 ? 2e-4 : 1e-4; }),
        0u);
    g_fakeCpu = 0.0;
    ScheduleBudget spending(1.0, FakeCpu);
    std::int32_t bar = 0;
    while (!spending.HostCall(true, bar, &spending)) {
        g_fakeCpu += static_cast<double>(++bar) * 1e-7;
    }
    EXPECT_THAT(spending.Reason(),
                HasSubstr("stopped past its budget (--budget 1 s of CPU) after 1."));
    EXPECT_THAT(spending.Reason(), HasSubstr("as the square of the chart's length"));
    EXPECT_TRUE(spending.HostCall(false)); // and stays stopped
    // Host calls that go on for a budget's CPU without a bar computed.
    g_fakeCpu = 0.0;
    ScheduleBudget looping(1.0, FakeCpu);
    bool stopped = false;
    for (int call = 0; call < 1'000'000 && !stopped; ++call) {
        g_fakeCpu += 1e-5;
        stopped = looping.HostCall(false);
    }
    EXPECT_TRUE(stopped);
    EXPECT_LT(g_fakeCpu, 1.1);
    EXPECT_THAT(looping.Reason(), HasSubstr("no bar computed"));
}

// A record whose plot names times its bars exceed what check keeps stops
// its schedule at once, saying so, and stays stopped; one at the bound runs.
TEST(ScheduleBudget, StopsARecordWhosePlotsWouldHoldTooManyValues)
{
    ScheduleBudget budget(5.0, FakeCpu);
    EXPECT_FALSE(budget.PlotStore(1, 70000));
    EXPECT_FALSE(budget.PlotStore(256, kMaxPlotValues / 256));
    EXPECT_TRUE(budget.PlotStore(240, 70000));
    EXPECT_EQ(budget.Reason(), "stopped: 240 plot names on a chart of 70,000 bars could hold "
                               "16,800,000 values, more than check keeps for a record "
                               "(16,777,216); check the module on a shorter chart");
    EXPECT_TRUE(budget.PlotStore(1, 1));
    EXPECT_TRUE(budget.HostCall(false));
}

// A full run that reads its whole history again on every bar is stopped
// past its budget, and the rows it feeds say so; OBV, whose bars cost the
// same all along, is not stopped by the same small budget however far past
// it it runs.
TEST(Check, AScheduleWhoseCostPerBarGrowsIsStoppedAndSaysWhy)
{
    const checktest::TempFolder folder;
    std::string csv = "Close,Volume\n";
    const std::vector<CKXBar> sample = ReadBarsFile(SAMPLE_BARS).bars;
    // Long enough for stretches of bars that Windows's coarse thread clock
    // measures (50 ms and more).
    for (std::size_t i = 0; i < 8192; ++i) {
        const CKXBar& bar = sample[i % sample.size()];
        csv += std::to_string(bar.close) + "," + std::to_string(bar.volume) + "\n";
    }
    const std::string bars = folder.Write("long.csv", csv);
    // Under a sanitizer the audit's instrumented calls take most of a bar's
    // cost, and the faulty full runs would run their course.
    std::vector<const char*> plugins = {""};
    if (!kSanitized) {
        plugins.insert(plugins.begin(), "faulty_walks_history");
    }
    for (const char* plugin : plugins) {
        CheckSettings settings = Settings(*plugin != 0 ? TestPlugin(plugin) : OBV_MODULE_PATH);
        settings.barsPath = bars;
        settings.bars = ReadBarsFile(bars).bars;
        settings.include = "^recompute$";
        settings.budget = 0.02;
        const CheckReport report = CheckPlugin(settings);
        if (*plugin == 0) {
            EXPECT_TRUE(report.Passed()) << RenderTable(report, true);
            EXPECT_EQ(RowsWith(report, Verdict::NotRun), "");
            continue;
        }
        EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << RenderTable(report, true);
        EXPECT_EQ(RowsWith(report, Verdict::NotRun), "recompute");
        EXPECT_THAT(Detail(report, "recompute"), HasSubstr("stopped past its budget"));
        EXPECT_THAT(Detail(report, "recompute"), HasSubstr("grows with its place in the chart"));
    }
}

TEST(Check, IncludeAndExcludePickRowsAndOnlyTheirSchedulesRun)
{
    CheckSettings settings = Settings(TestPlugin("faulty_hangs"));
    settings.include = "^(look-ahead|checkouts|exports)$";
    settings.exclude = "checkouts";
    const CheckReport report = CheckPlugin(settings);
    ASSERT_EQ(report.rows.size(), 2u);
    EXPECT_EQ(report.rows[0].id, "exports");
    EXPECT_EQ(report.rows[1].id, "look-ahead");
    settings.include = "(";
    EXPECT_THROW(CheckPlugin(settings), UsageError);
}

TEST(Check, JsonCarriesTheSchemaVersionAndEveryRow)
{
    CheckReport report;
    report.plugin = "C:\\plug-ins\\x.dll";
    report.bars = "bars.csv";
    report.barCount = 3;
    report.rows = {CheckResult{"exports", "exports Execute", Verdict::Pass, ""},
                   CheckResult{"runs", "every schedule runs", Verdict::Fail, "said \"no\"\n"}};
    report.times = {{"full run", 0.25, 0.125}, {"stream", 1.5, -1.0}};
    EXPECT_EQ(RenderJson(report),
              "{\"schema_version\":1,\"plugin\":\"C:\\\\plug-ins\\\\x.dll\",\"bars\":\"bars.csv\","
              "\"bar_count\":3,\"seed\":0,\"passed\":false,\"rows\":[\n"
              "  {\"id\":\"exports\",\"name\":\"exports "
              "Execute\",\"verdict\":\"pass\",\"detail\":\"\"},\n"
              "  {\"id\":\"runs\",\"name\":\"every schedule runs\",\"verdict\":\"fail\","
              "\"detail\":\"said \\\"no\\\"\\n\"}\n],\"schedules\":[\n"
              "  {\"name\":\"full run\",\"seconds\":0.25,\"cpu_seconds\":0.125},\n"
              "  {\"name\":\"stream\",\"seconds\":1.5,\"cpu_seconds\":null}\n]}\n");
}

TEST(Check, ResultsCrossFromChildToParentBitForBit)
{
    ScheduleResult result;
    result.schedule = "ahead@3";
    result.finished = true;
    result.Breach("look-ahead", "tab\there, line\nthere, back\\slash");
    result.Breach("look-ahead", "only the first is kept");
    result.Warn("repaints", "w");
    CKXPlot plot;
    plot.name = "O\tB V";
    plot.values = {0.0,
                   -0.0,
                   std::numeric_limits<double>::quiet_NaN(),
                   NotPlotted(),
                   std::numeric_limits<double>::infinity(),
                   1e-310};
    result.records.push_back(RecordPlots{"A", {plot}, {{"O\tB V", 2}}});
    result.seconds = 0.123456789;
    result.cpuSeconds = -1.0;
    result.stopped = "stopped after 5.0 s\tof CPU";
    const ScheduleResult back = ParseResult(SerializeResult(result));
    EXPECT_EQ(back.stopped, result.stopped);
    EXPECT_EQ(back.seconds, result.seconds);
    EXPECT_EQ(back.cpuSeconds, result.cpuSeconds);
    EXPECT_EQ(back.schedule, "ahead@3");
    EXPECT_TRUE(back.finished);
    ASSERT_EQ(back.findings.size(), 1u);
    EXPECT_EQ(back.findings[0].detail, "tab\there, line\nthere, back\\slash");
    ASSERT_EQ(back.records.size(), 1u);
    ASSERT_EQ(back.records[0].plots.size(), 1u);
    EXPECT_EQ(back.records[0].plots[0].name, plot.name);
    ASSERT_EQ(back.records[0].plots[0].values.size(), plot.values.size());
    for (std::size_t i = 0; i < plot.values.size(); ++i) {
        EXPECT_EQ(std::memcmp(&back.records[0].plots[0].values[i], &plot.values[i], 8), 0) << i;
    }
    EXPECT_EQ(back.records[0].repainted, result.records[0].repainted);
    EXPECT_THROW(ParseResult("something else"), std::runtime_error);
}

// The ahead@k runs find a later bar read in memory through the values it
// moves: every field of every later bar must change so that a value made
// from it moves too (a highest high or lowest low over a window reaching
// past bar k, a later bar's range), while bars up to k and absent bars stay.
TEST(CheckSchedules, AheadRunsMoveEveryValueALaterBarCouldGive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<CKXBar> stock;
    std::vector<CKXBar> index;
    for (std::int64_t i = 0; i < 12; ++i) {
        const double at = static_cast<double>(i % 5);
        stock.push_back(CKXBar{i * 60'000, 10.0 + at, 11.0 + at, 9.0 + at, 10.5 + at, 100.0 + at});
        index.push_back(i < 3 ? CKXBar{kAbsentBarTime, nan, nan, nan, nan, nan}
                              : CKXBar{i * 60'000, 400.0 - at, 402.0, 399.0 - at, 401.0, 5.0});
    }
    stock[9].high = nan;
    const Sources chart = {stock, index};
    for (const std::int32_t k : {0, 1, 5, 10}) {
        for (const bool secondaryOnly : {false, true}) {
            const Sources changed = ChangedAfter(chart, k, secondaryOnly);
            ASSERT_EQ(changed.size(), chart.size());
            for (std::size_t source = 0; source < chart.size(); ++source) {
                const std::vector<CKXBar>& was = chart[source];
                const std::vector<CKXBar>& now = changed[source];
                ASSERT_EQ(now.size(), was.size());
                double top = -std::numeric_limits<double>::infinity();
                double bottom = std::numeric_limits<double>::infinity();
                for (const CKXBar& bar : was) {
                    if (!IsAbsentBar(bar)) {
                        top = std::max({top, bar.high, bar.open, bar.close});
                        bottom = std::min({bottom, bar.low, bar.open, bar.close});
                    }
                }
                const bool kept = source == 0 && secondaryOnly;
                for (std::size_t j = 0; j < was.size(); ++j) {
                    const std::string at = "k " + std::to_string(k) + ", source " +
                                           std::to_string(source) + ", bar " + std::to_string(j);
                    if (kept || j <= static_cast<std::size_t>(k) || IsAbsentBar(was[j])) {
                        EXPECT_EQ(std::memcmp(&now[j], &was[j], sizeof(CKXBar)), 0) << at;
                        continue;
                    }
                    EXPECT_GT(now[j].time, was[j].time) << at;
                    EXPECT_NE(now[j].open, was[j].open) << at;
                    EXPECT_NE(now[j].close, was[j].close) << at;
                    EXPECT_NE(now[j].volume, was[j].volume) << at;
                    EXPECT_NE(now[j].high - now[j].low, was[j].high - was[j].low) << at;
                    // A bar stays a bar: its low and high bound its open and close.
                    EXPECT_LT(now[j].low, bottom) << at;
                    EXPECT_LE(now[j].low, std::min(now[j].open, now[j].close)) << at;
                    if (std::isnan(was[j].high)) {
                        EXPECT_TRUE(std::isnan(now[j].high)) << at;
                    } else {
                        EXPECT_GT(now[j].high, top) << at;
                        EXPECT_GE(now[j].high, std::max(now[j].open, now[j].close)) << at;
                    }
                    if (j > 0) {
                        EXPECT_GT(now[j].time, now[j - 1].time) << at;
                    }
                }
            }
        }
    }
}

// The registry is indexed by kind: a kind defined twice or by no family
// would run another kind's schedule under its name.
TEST(CheckSchedules, EveryKindIsDefinedOnceAtItsPlace)
{
    const std::vector<ScheduleKindInfo>& kinds = ScheduleKinds();
    ASSERT_EQ(kinds.size(), kScheduleKindCount);
    std::set<std::string> names;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kinds[i].kind), i) << kinds[i].name;
        EXPECT_TRUE(names.insert(kinds[i].name).second) << kinds[i].name;
        EXPECT_NE(kinds[i].run, nullptr) << kinds[i].name;
    }
}

// Every schedule check starts, on a chart of one data source and of
// several, crosses to its child and back as the same schedule, alone and
// with all the others in one child, with every field of the request; no two
// share the name the report gives them.
TEST(CheckSchedules, EveryRequestCrossesToTheChildIntact)
{
    for (const std::size_t sources : {std::size_t{1}, std::size_t{3}}) {
        std::set<std::string> names;
        ChildRequest all;
        for (const ScheduleId& id : ScheduleIds(300, sources)) {
            EXPECT_TRUE(names.insert(id.Name()).second) << id.Name();
            all.schedules.push_back(ChildSchedule{id, "fd:" + std::to_string(5 + names.size())});
        }
        std::vector<ChildRequest> requests;
        for (const ChildSchedule& schedule : all.schedules) {
            requests.emplace_back().schedules = {schedule};
        }
        requests.push_back(all);
        for (ChildRequest& request : requests) {
            const std::string name = request.schedules.front().id.Name();
            request.plugin = "C:\\plug ins\\--parent x.dll";
            request.bars = "bars=1.csv";
            request.data = {"1=a.csv", "two words.csv"};
            request.skipMissing = request.schedules.front().id.kind == ScheduleKind::Stream;
            request.dayOrder = request.schedules.front().id.chart == EdgeChart::Given
                                   ? DayOrder::DayFirst
                                   : DayOrder::Unknown;
            request.seed = 18446744073709551615ull;
            request.budget = 0.1 + 0.2; // not a short decimal
            request.progress = "handle:1234";
            request.parent = "4321";
            const std::vector<std::string> args = ChildArguments(request);
            ASSERT_GE(args.size(), 2u);
            EXPECT_EQ(args[args.size() - 2], "--parent"); // how a parent finds its children
            const std::optional<ChildRequest> back = ReadChildRequest(args);
            ASSERT_TRUE(back) << name;
            ASSERT_EQ(back->schedules.size(), request.schedules.size()) << name;
            for (std::size_t i = 0; i < request.schedules.size(); ++i) {
                const ChildSchedule& was = request.schedules[i];
                EXPECT_EQ(back->schedules[i].id.Name(), was.id.Name());
                EXPECT_TRUE(back->schedules[i].id == was.id) << was.id.Name();
                EXPECT_EQ(back->schedules[i].result, was.result) << was.id.Name();
            }
            EXPECT_EQ(back->plugin, request.plugin);
            EXPECT_EQ(back->bars, request.bars);
            EXPECT_EQ(back->data, request.data);
            EXPECT_EQ(back->skipMissing, request.skipMissing);
            EXPECT_EQ(back->dayOrder, request.dayOrder);
            EXPECT_EQ(back->seed, request.seed);
            EXPECT_EQ(back->budget, request.budget);
            EXPECT_EQ(back->progress, request.progress);
            EXPECT_EQ(back->parent, request.parent);
        }
    }
    // A user's check command is no child's; a child's line that names no
    // schedule is refused, not run as some other schedule.
    EXPECT_FALSE(ReadChildRequest({"check", "--plugin", "x.so", "--run-schedule", "stream"}));
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "live  cost"}), UsageError);
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "stream", "--on-chart", "NaN"}),
                 UsageError);
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "stream", "--missing", "maybe"}),
                 UsageError);
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "stream", "--date-order", "ymd"}),
                 UsageError);
    // Each schedule reports to a file of its own, named once.
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "stream"}), UsageError);
    EXPECT_THROW(ReadChildRequest(
                     {"check", "--run-schedule", "stream", "--result", "fd:3", "--result", "fd:5"}),
                 UsageError);
    EXPECT_THROW(ReadChildRequest({"check", "--run-schedule", "stream", "--result", "fd:3",
                                   "--run-schedule", "recompute"}),
                 UsageError);
}

// The file rows judged from tables as a module of each kind would have them.
struct FileCase
{
    const char* what;
    ModuleTables tables;
    Verdict exports;
    Verdict runtime;
    const char* detail; // a part of the failing row's detail
};

std::ostream& operator<<(std::ostream& out, const FileCase& c)
{
    return out << c.what;
}

class ModuleFile : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(ModuleFile, ExportAndRunTimeRows)
{
    const FileCase& c = GetParam();
    const FileVerdicts v = JudgeModuleFile(c.tables);
    EXPECT_EQ(v.exports.verdict, c.exports) << v.exports.detail;
    EXPECT_EQ(v.runtime.verdict, c.runtime) << v.runtime.detail;
    EXPECT_EQ(v.callable, c.exports == Verdict::Pass);
    const std::string detail =
        v.exports.verdict == Verdict::Fail ? v.exports.detail : v.runtime.detail;
    EXPECT_THAT(detail, HasSubstr(c.detail));
}

// Tables of a module for this host.
ModuleTables Tables(std::vector<std::string> exports, std::vector<std::string> libraries)
{
    ModuleTables t;
    t.format = HostFormat();
    t.exports = std::move(exports);
    t.libraries = std::move(libraries);
    t.machine = HostMachine();
    t.bits = static_cast<int>(sizeof(void*) * 8);
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ModuleFile,
    ::testing::Values(
        FileCase{"plain", Tables({"Execute"}, {"KERNEL32.DLL"}), Verdict::Pass, Verdict::Pass,
                 "imports no C++ run-time"},
        FileCase{"stdcall", Tables({"_Execute@4"}, {}), Verdict::Fail, Verdict::Pass,
                 "_Execute@4, the name of a __stdcall function: the host calls Execute with "
                 "the C calling convention (cdecl)"},
        FileCase{"stdcall, no underscore", Tables({"Execute@4"}, {}), Verdict::Fail, Verdict::Pass,
                 "Execute@4, the name of a __stdcall function"},
        FileCase{"msvc c++ name", Tables({"?Execute@@YAXPEAUCKXBaseData@@@Z"}, {}), Verdict::Fail,
                 Verdict::Pass, "a C++ name: declare it extern \"C\""},
        FileCase{"none", Tables({"Other"}, {}), Verdict::Fail, Verdict::Pass,
                 "Execute is not in the export table"},
        FileCase{"msvc run-time", Tables({"Execute"}, {"MSVCP140.DLL", "VCRUNTIME140.DLL"}),
                 Verdict::Pass, Verdict::Fail, "the module uses MSVCP140.DLL"},
        FileCase{"libc++", Tables({"Execute"}, {"libc++.so.1", "libc.so.6"}), Verdict::Pass,
                 Verdict::Fail, "the module uses libc++.so.1"}));

// A real __stdcall module: decorated on 32-bit Windows, where the row must
// say why; on every other target there is one convention, and it passes.
TEST(Check, AStdcallExecuteFailsTheExportRowWhereItIsDecorated)
{
    CheckSettings settings = Settings(TestPlugin("faulty_stdcall_export"));
    settings.include = "^exports$";
    const CheckReport report = CheckPlugin(settings);
#if defined(_WIN32) && !defined(_WIN64)
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "exports");
    EXPECT_THAT(Detail(report, "exports"),
                HasSubstr("found Execute@4, the name of a __stdcall function: the host calls "
                          "Execute with the C calling convention (cdecl)"));
#else
    EXPECT_EQ(RowsWith(report, Verdict::Fail), "") << Detail(report, "exports");
#endif
}

TEST(Check, TheOtherExportsAreListed)
{
    const FileVerdicts v = JudgeModuleFile(Tables({"Execute", "Helper", "Other"}, {}));
    EXPECT_EQ(v.otherExports.verdict, Verdict::Info);
    EXPECT_EQ(v.otherExports.detail, "Helper; Other");
    // C++ names as written, the first six of many, each cut short.
    std::vector<std::string> many = {
        "Execute", "_ZN7formula5CloseEP12CSysFuncBasejj", "_Z5cacheB5cxx11",
        "_ZNSt8_Rb_treeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt4pairIK"
        "S5_dESt10_Select1stIS8_ESt4lessIS5_ESaIS8_EE24_M_get_insert_unique_posERS7_"};
    for (int i = 0; i < 5; ++i) {
        many.push_back("Helper" + std::to_string(i));
    }
    const std::string detail = JudgeModuleFile(Tables(many, {})).otherExports.detail;
    EXPECT_EQ(detail.rfind("formula::Close(CSysFuncBase*, unsigned int, unsigned int); "
                           "cache[abi:cxx11]; std::_Rb_tree<std::__cxx11::basic_string<char, "
                           "std::char_traits<char>, std::a...; Helper0; ",
                           0),
              0u)
        << detail;
    EXPECT_THAT(detail, HasSubstr("; and 2 more (8 in all: a module built with "
                                  "obv_add_indicator exports Execute alone)"));
}

// A child the system will not start is check's own fault (exit 2), never a
// breach of the plug-in.
TEST(Check, AChildThatCannotStartIsChecksOwnError)
{
    CheckSettings settings = Settings(OBV_MODULE_PATH);
    settings.program = std::string(TEST_PLUGIN_DIR) + "no-such-chart-host";
    try {
        CheckPlugin(settings);
        FAIL() << "no error";
    } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr("full run: check could not start its child: "));
    }
}

TEST(Check, AFileThatIsNoModuleIsAnInputError)
{
    EXPECT_THROW(CheckPlugin(Settings(SAMPLE_BARS)), InputError);
}

} // namespace
