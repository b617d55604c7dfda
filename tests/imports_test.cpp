// check's imports row: what a module imports that reaches files, the
// environment, the network, processes, threads, clocks or randomness,
// beyond an empty module.
#include "tests/CheckTestSupport.h"
#include "tools/check/Check.h"
#include "tools/check/CheckResult.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/rules/Rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using checktest::Row;
using checktest::Settings;
using checktest::TestPlugin;
using ::testing::HasSubstr;

// Tests the imports row from two sides. The first suite fills a ModuleTables by hand and judges it
// directly, with no file read, so C, C++ and Windows names are judged on whichever host runs the
// test, and the whole detail is compared. The second runs CheckPlugin over built modules, whose
// import lists depend partly on the toolchain, and so looks for parts of the detail. Each suite
// draws its cases from a struct whose operator<< labels the case in gtest's output.
struct ImportsCase
{
    const char* what;
    // Spelled as an import table has them: plain C names, mangled C++ names, or DLL!function for
    // Windows.
    std::vector<std::string> imports;
    Verdict verdict;
    const char* detail;
};

std::ostream& operator<<(std::ostream& out, const ImportsCase& c)
{
    return out << c.what;
}

class Imports : public ::testing::TestWithParam<ImportsCase>
{
};

TEST_P(Imports, NamesEachCategoryAndFunction)
{
    const ImportsCase& c = GetParam();
    ModuleTables tables;
    // The tables claim the host's own platform because the row does not judge a foreign module's
    // imports: it would come back NotRun with "see exports".
    tables.format = HostFormat();
    tables.machine = HostMachine();
    tables.bits = static_cast<int>(sizeof(void*) * 8);
    tables.imports = c.imports;
    const CheckResult row = ImportsRow().judgeFile(ImportsRow(), tables);
    EXPECT_EQ(row.verdict, c.verdict);
    // Comparing the whole text pins order and duplicates too. In "c functions" getenv comes first
    // in the input, yet files lead the detail, and fopen, imported twice, is told once, after
    // fclose.
    EXPECT_EQ(row.detail, c.detail);
}

// Names outside the categories, such as memcpy and GetLastError, must not appear in the detail.
// C++ names are told demangled and without parameters, Windows names without their DLL:
// KERNEL32.DLL!CreateFileW becomes CreateFileW.
INSTANTIATE_TEST_SUITE_P(
    Tables, Imports,
    ::testing::Values(
        ImportsCase{"memory and strings",
                    {"memcpy", "strcmp",
                     "_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm"},
                    Verdict::Pass,
                    "none beyond an empty module's"},
        ImportsCase{"c functions",
                    {"getenv", "memcpy", "fopen", "time", "fclose", "fopen", "connect", "fork",
                     "pthread_create", "getrandom"},
                    Verdict::Warn,
                    "beyond an empty module's imports: files (fclose, fopen), the environment "
                    "(getenv), the network (connect), processes (fork), clocks (time), threads "
                    "(pthread_create), randomness (getrandom)"},
        ImportsCase{"c++ functions",
                    {"_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_"
                     "deleteIS1_EEPFvvE",
                     "_ZSt4cout", "_ZNSt6chrono3_V212system_clock3nowEv",
                     "_ZNSt13random_device7_M_initERKNSt7__cxx1112basic_stringIcSt11char_"
                     "traitsIcESaIcEEE",
                     "_ZNSt14basic_ifstreamIcSt11char_traitsIcEEC1EPKcSt13_Ios_Openmode"},
                    Verdict::Warn,
                    "beyond an empty module's imports: files (std::basic_ifstream::basic_ifstream, "
                    "std::cout), clocks (std::chrono::_V2::system_clock::now), threads "
                    "(std::thread::_M_start_thread), randomness (std::random_device::_M_init)"},
        ImportsCase{"windows functions",
                    {"KERNEL32.DLL!CreateFileW", "KERNEL32.DLL!GetEnvironmentVariableA",
                     "WS2_32.DLL!WSAStartup", "KERNEL32.DLL!CreateProcessW",
                     "KERNEL32.DLL!QueryPerformanceCounter", "MSVCRT.DLL!_beginthreadex",
                     "ADVAPI32.DLL!RegOpenKeyExA", "MSVCRT.DLL!_wfopen", "MSVCRT.DLL!rand_s",
                     "LIBWINPTHREAD-1.DLL!clock_gettime", "KERNEL32.DLL!GetLastError"},
                    Verdict::Warn,
                    "beyond an empty module's imports: files (CreateFileW, _wfopen), the "
                    "environment (GetEnvironmentVariableA, RegOpenKeyExA), the network "
                    "(WSAStartup), processes (CreateProcessW), clocks (QueryPerformanceCounter, "
                    "clock_gettime), threads (_beginthreadex), randomness (rand_s)"}));

struct ModuleImportsCase
{
    const char* plugin; // empty: the OBV module
    Verdict verdict;
    // Substrings, each searched for on its own, so their order is not checked and other names may
    // stand between them.
    std::vector<std::string> parts; // of the detail
};

std::ostream& operator<<(std::ostream& out, const ModuleImportsCase& c)
{
    return out << (*c.plugin != 0 ? c.plugin : "OBV");
}

class ModuleImports : public ::testing::TestWithParam<ModuleImportsCase>
{
};

// Built modules: an empty one and OBV import nothing beyond the toolchain's
// start-up code; a plug-in that reads a file named by the environment and
// seeds a generator from the clock is told each import.
TEST_P(ModuleImports, BeyondTheEmptyModule)
{
    const ModuleImportsCase& c = GetParam();
    // An empty name stands for OBV, whose path comes from the build; the pointer itself must not
    // be null, since its first character is read.
    CheckSettings settings = Settings(*c.plugin != 0 ? TestPlugin(c.plugin) : OBV_MODULE_PATH);
    // Keeps the exports row beside the imports row, because the last expectation reads its detail.
    settings.include = "^(exports|imports)$";
    const CheckReport report = CheckPlugin(settings);
    // Stops the test here if the row is absent, before the next line dereferences it.
    ASSERT_NE(Row(report, "imports"), nullptr);
    const CheckResult& row = *Row(report, "imports");
    EXPECT_EQ(row.verdict, c.verdict) << row.detail;
    for (const std::string& part : c.parts) {
        EXPECT_THAT(row.detail, HasSubstr(part));
    }
    // Holds for reaches_outside as well: a Warn verdict does not fail the report.
    EXPECT_TRUE(report.Passed()) << Row(report, "exports")->detail;
}

// A part with both parentheses, such as "(getenv)", fixes the category's full list; "files (" and
// "fopen" are apart because the toolchain may add names between them.
INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleImports,
    ::testing::Values(
        ModuleImportsCase{"empty_module", Verdict::Pass, {"none beyond an empty module's"}},
        ModuleImportsCase{"", Verdict::Pass, {"none beyond an empty module's"}},
        ModuleImportsCase{"reaches_outside",
                          Verdict::Warn,
                          {"beyond an empty module's imports: files (", "fopen",
                           "the environment (getenv)", "clocks (", "time",
                           "randomness (rand, srand)"}}));

} // namespace
