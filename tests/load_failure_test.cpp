// What check and chart-host say of a module that does not load for a
// library it needs and the loader does not find.
#include "host/PluginModule.h"
#include "tests/CheckTestSupport.h"
#include "tools/check/Check.h"
#include "tools/check/CheckRegistry.h"
#include "tools/check/CheckResult.h"
#include "tools/check/LoadDiagnosis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using checktest::Row;
using checktest::Settings;
using checktest::TempFolder;
using checktest::TestPlugin;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// A library's name as the module's table has it: PE names upper-cased.
std::string TableName(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
#if defined(_WIN32)
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
#endif
    return name;
}

struct MissingCase
{
    const char* plugin;
    std::vector<std::string> words; // parts of the message, in order
};

std::ostream& operator<<(std::ostream& out, const MissingCase& c)
{
    return out << c.plugin;
}

class MissingLibrary : public ::testing::TestWithParam<MissingCase>
{
};

// The library the loader lacks is named, with the folders it looked in, by
// the loader wrapper's caller and by check's runs row, in a child and in
// process alike.
TEST_P(MissingLibrary, IsNamedWithTheFoldersSearched)
{
    const MissingCase& c = GetParam();
    const std::string path = TestPlugin(c.plugin);
    const CPluginModule module(path);
    ASSERT_FALSE(module.Loaded());
    const std::string message = LoadFailureMessage(module);
    std::size_t at = 0;
    for (const std::string& part : c.words) {
        const std::size_t found = message.find(part, at);
        ASSERT_NE(found, std::string::npos) << "no '" << part << "' in: " << message;
        at = found + part.size();
    }
    EXPECT_THAT(message, Not(HasSubstr("unsearched"))); // the folder that holds it
    EXPECT_EQ(message.rfind("cannot load " + path + ": it needs ", 0), 0u) << message;

    // The runs row says why; every other row that needs a run points at it
    // (and passes nothing), unless runs is left out of the report.
    CheckSettings settings = Settings(path);
    for (const bool inProcess : {false, true}) {
        for (const char* include : {"", "^(runs|memory)$", "^memory$"}) {
            settings.inProcess = inProcess;
            settings.include = include;
            const std::string where =
                std::string(inProcess ? "in process" : "in a child") + ", include " + include;
            const CheckReport report = CheckPlugin(settings);
            for (const CheckResult& row : report.rows) {
                const CheckRow* catalogued = nullptr;
                for (const CheckRow* r : CheckRows()) {
                    catalogued = r->id == row.id ? r : catalogued;
                }
                ASSERT_NE(catalogued, nullptr);
                if (catalogued->input == RowInput::ModuleFile) {
                    continue;
                }
                if (row.id == "runs") {
                    EXPECT_EQ(row.verdict, Verdict::Fail) << where;
                    EXPECT_THAT(row.detail, HasSubstr("the module did not load: " + message))
                        << where;
                } else {
                    EXPECT_EQ(row.verdict, Verdict::NotRun) << row.id << ", " << where;
                    EXPECT_EQ(row.detail, *include == '^' && Row(report, "runs") == nullptr
                                              ? "the module did not load: " + message
                                              : "the module did not load: see runs")
                        << row.id << ", " << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, MissingLibrary,
    ::testing::Values(MissingCase{"needs_missing_library",
                                  {"it needs " + TableName(MISSING_LIBRARY) +
                                   ", which is in none of: "}},
                      MissingCase{"needs_library_that_needs_missing",
                                  {"it needs " + TableName(LIBRARY_NEEDING_MISSING) + " (found as ",
                                   TableName(LIBRARY_NEEDING_MISSING) + "), which needs " +
                                       TableName(MISSING_LIBRARY) + ", which is in none of: "}}));

// Beside the module is where Windows does not look for its DLLs (and where
// the Linux loader looks only through a run path, which this one has not).
TEST(MissingLibrary, BesideTheModuleIsNotOnTheSearch)
{
    const TempFolder folder;
    const fs::path plugin =
        folder.Path() / fs::path(TestPlugin("needs_missing_library")).filename();
    fs::copy_file(TestPlugin("needs_missing_library"), plugin);
    fs::copy_file(MISSING_LIBRARY, folder.Path() / fs::path(MISSING_LIBRARY).filename());
    const CPluginModule module(plugin.string());
    ASSERT_FALSE(module.Loaded());
    const std::string message = LoadFailureMessage(module);
    const std::string words = message.substr(message.find(": it needs ") + 2);
    EXPECT_EQ(words.rfind("it needs " + TableName(MISSING_LIBRARY) + ", which is in none of: ", 0),
              0u)
        << message;
#if defined(_WIN32)
    EXPECT_THAT(words, HasSubstr("(it is in " + folder.Path().string() +
                                 ", beside the module, where Windows does not look"));
#else
    EXPECT_THAT(words, Not(HasSubstr(folder.Path().string())));
#endif
}

} // namespace
