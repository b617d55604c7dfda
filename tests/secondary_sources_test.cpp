// chart-host with data sources beyond the first: --data, the files it
// reads, the runs of every mode, the live session's arrivals and the chart.
#include "host/DataSources.h"
#include "host/SysFuncs.h"
#include "tests/CheckTestSupport.h"
#include "tools/chart-host/Options.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/PlotCsv.h"
#include "tools/host-simulation/SecondarySources.h"
#include "tools/host-simulation/SvgChart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using ::testing::HasSubstr;

struct DataCase
{
    const char* what;
    std::vector<std::string> args;
    const char* error; // empty: parses
};

std::ostream& operator<<(std::ostream& out, const DataCase& c)
{
    return out << c.what;
}

class DataOption : public ::testing::TestWithParam<DataCase>
{
};

TEST_P(DataOption, NamesEachSourceOnceFromOneWithoutGaps)
{
    const DataCase& c = GetParam();
    std::vector<std::string> args = {"--bars", "a.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (*c.error == 0) {
        const Options options = ParseOptions(args);
        EXPECT_EQ(options.data, (std::vector<std::string>{"b.csv", "c=d.csv"}));
        return;
    }
    try {
        ParseOptions(args);
        FAIL() << c.what << ": no error";
    } catch (const UsageError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DataOption, ::testing::Values(
    DataCase{"in any order, = forms and a file with '='", {"--data", "2=c=d.csv", "--data=1=b.csv"}, ""},
    DataCase{"a source twice", {"--data", "1=b.csv", "--data", "1=c.csv"}, "--data 1 given twice"},
    DataCase{"a gap", {"--data", "2=b.csv"},
             "--data 2 given without --data 1: data sources are numbered from 1 without a gap"},
    DataCase{"source 0 is the bars", {"--data", "0=b.csv"},
             "--data needs N=FILE.csv, with N the data source (1 or more), not '0=b.csv'"},
    DataCase{"no number", {"--data", "b.csv"},
             "--data needs N=FILE.csv, with N the data source (1 or more), not 'b.csv'"},
    DataCase{"no file", {"--data", "1="},
             "--data needs N=FILE.csv, with N the data source (1 or more), not '1='"}));
// clang-format on

TEST(SecondarySources, FilesWithoutBarTimesCannotBeAlignedAndSayWhich)
{
    const BarsFile dated = ParseBars("Date,Close,Volume\n2024-01-02,1,1\n", "a.csv");
    const BarsFile undated = ParseBars("Close,Volume\n1,1\n", "n.csv");
    std::vector<std::string> notes;
    try {
        ReadSecondarySources({SHAPES_DIR "/no_date_column.csv"}, dated, "a.csv", {}, notes);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no_date_column.csv:1:1: the header names no date or "
                                        "time column, so data source 1's bars cannot be aligned"));
    }
    try {
        ReadSecondarySources({SAMPLE_DATA}, undated, "n.csv", {}, notes);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_THAT(e.what(), HasSubstr("n.csv:1:1: the header names no date or time column, so "
                                        "the data sources given with --data cannot be aligned"));
    }
    // Dates alone align a bar of the same date whatever its close: said once.
    const std::vector<BarsFile> read =
        ReadSecondarySources({SAMPLE_DATA}, dated, "a.csv", {}, notes);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].bars.size(), 300u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], HasSubstr("sample-index.csv: warning: data source 1 has dates without "
                                    "a time of day"));
    EXPECT_TRUE(DatesOnly(read[0]));
    EXPECT_FALSE(DatesOnly(ParseBars("Date,Close,Volume\n2024-01-02 16:00,1,1\n", "t.csv")));
    EXPECT_TRUE(DatesOnly(ParseBars("Open time,Close,Volume\n1704153600000,1,1\n", "t.csv")));
    EXPECT_FALSE(DatesOnly(ParseBars("Time,Close,Volume\n1704229200,1,1\n", "t.csv")));
}

// "Date,Close,Volume" with a bar on each of January's days `first` to
// `last` of 2024 (`year` for another).
std::string Days(int first, int last, int year = 2024)
{
    std::string text = "Date,Close,Volume\n";
    for (int day = first; day <= last; ++day) {
        text += std::to_string(year) + "-01-" + (day < 10 ? "0" : "") + std::to_string(day) +
                ",100,5\n";
    }
    return text;
}

struct CoverageCase
{
    const char* what;
    std::string file;
    const char* note; // empty: none about its range
};

std::ostream& operator<<(std::ostream& out, const CoverageCase& c)
{
    return out << c.what;
}

class Coverage : public ::testing::TestWithParam<CoverageCase>
{
};

// A data source that leaves bars of the chart absent or repeated is said
// once, with its dates and how many bars; a day's difference is a calendar's.
TEST_P(Coverage, ADataSourceThatMissesPartOfTheChartIsSaid)
{
    const CoverageCase& c = GetParam();
    const checktest::TempFolder folder;
    const std::string path = folder.Write("s.csv", c.file);
    const BarsFile primary = ParseBars(Days(2, 11), "p.csv");
    std::vector<std::string> notes;
    ReadSecondarySources({path}, primary, "dir/p.csv", {}, notes);
    std::vector<std::string> range;
    for (const std::string& note : notes) {
        if (note.find("dates without a time of day") == std::string::npos) {
            range.push_back(note);
        }
    }
    if (*c.note == 0) {
        EXPECT_TRUE(range.empty()) << range.front();
    } else {
        ASSERT_EQ(range.size(), 1u);
        EXPECT_EQ(range[0], path + ": warning: data source 1 " + c.note);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ranges, Coverage, ::testing::Values(
    CoverageCase{"the same days", Days(2, 11), ""},
    CoverageCase{"a day short at each end", Days(3, 10), ""},
    CoverageCase{"ends early", Days(2, 5),
                 "ends at 2024-01-05, 6 bars before the end of p.csv: they repeat its last close"},
    CoverageCase{"starts late", Days(6, 11),
                 "starts at 2024-01-06: the first 4 bars of p.csv have it absent (NaN)"},
    CoverageCase{"after every bar", Days(2, 11, 2025),
                 "has no bar at or before any bar of p.csv: every bar of it is absent (NaN)"},
    CoverageCase{"no bars", "Date,Close,Volume\n",
                 "has no bar at or before any bar of p.csv: every bar of it is absent (NaN)"},
    CoverageCase{"before every bar", Days(2, 11, 2023),
                 "ends at 2023-01-11, 10 bars before the end of p.csv: they repeat its last close"}));
// clang-format on

// An index or a currency pair trades no volume: as a data source beyond 0 a
// file without a volume column reads NaN volumes, said once; as the bars it
// is an error still.
TEST(SecondarySources, AnInstrumentWithoutVolumeReadsNaNVolumes)
{
    const checktest::TempFolder folder;
    const std::string path = folder.Write("fx.csv", "Date,Close\n2024-01-02,1.1\n2024-01-03,1.2\n");
    std::vector<std::string> notes;
    const std::vector<BarsFile> read =
        ReadSecondarySources({path}, ParseBars(Days(2, 3), "p.csv"), "p.csv", {}, notes);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].bars.size(), 2u);
    EXPECT_EQ(read[0].bars[1].close, 1.2);
    EXPECT_TRUE(std::isnan(read[0].bars[0].volume) && std::isnan(read[0].bars[1].volume));
    EXPECT_THAT(notes, ::testing::Contains("data source 1: " + path +
                                           ": no volume column: every volume reads NaN"));
    EXPECT_THROW(ReadBarsFile(path), InputError);
    // A volume column with no values in it ("-", empty) reads so too.
    const std::string dashes =
        folder.Write("idx.csv", "Date,Close,Vol.\n2024-01-02,4800,-\n2024-01-03,4810,\n");
    notes.clear();
    const std::vector<BarsFile> index =
        ReadSecondarySources({dashes}, ParseBars(Days(2, 3), "p.csv"), "p.csv", {}, notes);
    ASSERT_EQ(index[0].bars.size(), 2u);
    EXPECT_TRUE(std::isnan(index[0].bars[0].volume) && std::isnan(index[0].bars[1].volume));
    EXPECT_THAT(notes, ::testing::Contains("data source 1: " + dashes +
                                           ": 2 bars have no volume: it reads NaN there"));
    EXPECT_THROW(ReadBarsFile(dashes), InputError);
}

constexpr std::int64_t kDay = 86'400'000;

// Plots data source 0's close over data source 1's, reading both through
// the host as a plug-in does, and checks every bar out.
void RatioExecute(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
        base->curData = 0;
        const double stock = funcs.Close();
        base->curData = 1;
        const double index = funcs.Close();
        base->curData = 0;
        funcs.PlotNumeric("Ratio", stock / index, 0.0, -1, 0);
        funcs.BarCheckout();
    }
}

std::vector<CKXBar> Daily(std::int64_t first, std::int64_t last, std::int64_t offset, double start,
                          std::int64_t skip = -1)
{
    std::vector<CKXBar> bars;
    for (std::int64_t d = first; d <= last; ++d) {
        if (d == skip) {
            continue;
        }
        CKXBar bar;
        bar.time = d * kDay + offset;
        bar.close = bar.open = bar.high = bar.low = start + static_cast<double>(d * 7 % 5);
        bar.volume = 10.0;
        bars.push_back(bar);
    }
    return bars;
}

struct SessionCase
{
    const char* what;
    std::vector<CKXBar> index;
    std::size_t late; // secondary bars late in a live session over the last 12 bars
};

std::ostream& operator<<(std::ostream& out, const SessionCase& c)
{
    return out << c.what;
}

class SeveralSources : public ::testing::TestWithParam<SessionCase>
{
};

// Twenty daily bars of data source 0, stamped at 16:00.
std::vector<CKXBar> Stock()
{
    return Daily(0, 19, 16 * 3'600'000, 50.0);
}

std::string RunRatio(Schedule schedule, std::int64_t from, const std::vector<CKXBar>& index,
                     RunStats& stats, std::size_t liveBars = 12)
{
    RunOptions options;
    options.schedule = schedule;
    options.recomputeFrom = from;
    options.liveBars = liveBars;
    options.sources = {index};
    CKXBaseData base;
    RunPlugin(RatioExecute, Stock(), options, base, stats);
    const std::vector<CKXBar> aligned = AlignBars(Stock(), index);
    EXPECT_EQ(base.dataSources.size(), 2u);
    EXPECT_EQ(BarsOf(base, 1).size(), aligned.size());
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        const CKXBar& held = BarsOf(base, 1)[i];
        EXPECT_TRUE(held.time == aligned[i].time &&
                    (held.close == aligned[i].close || std::isnan(aligned[i].close)))
            << "bar " << i;
    }
    return FormatPlotCsv(BarsFile{}, base);
}

TEST_P(SeveralSources, EveryModeHoldsTheAlignedBarsAndPlotsTheFullRunsValues)
{
    const SessionCase& c = GetParam();
    RunStats stats;
    const std::string full = RunRatio(Schedule::Full, -1, c.index, stats);
    EXPECT_EQ(RunRatio(Schedule::Stream, -1, c.index, stats), full);
    EXPECT_EQ(RunRatio(Schedule::Full, 7, c.index, stats), full);
    EXPECT_EQ(RunRatio(Schedule::Live, -1, c.index, stats), full);
    EXPECT_EQ(stats.lateSourceBars, c.late);
    // One Execute per bar's arrival and one per late arrival after it.
    EXPECT_EQ(stats.executeCalls, 1 + 12 + c.late);
    EXPECT_EQ(stats.sessionReallocations, 0u);
    EXPECT_EQ(RunRatio(Schedule::Live, -1, c.index, stats, 20), full); // from an empty chart
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calendars, SeveralSources, ::testing::Values(
    // Closing at 17:30, a day's index bar arrives between the stock's bars
    // and is aligned to the next day's: never late.
    SessionCase{"the index closing later", Daily(0, 19, 17 * 3'600'000 + 1'800'000, 400.0), 0},
    // Closing at 15:00, each index bar is in before the stock's of its day.
    SessionCase{"the index closing earlier", Daily(0, 19, 15 * 3'600'000, 400.0), 0},
    SessionCase{"the index missing a day of the session", Daily(0, 19, 15 * 3'600'000, 400.0, 12), 0},
    SessionCase{"the index starting within the session", Daily(11, 19, 15 * 3'600'000, 400.0), 0},
    // Stamped alike (dates alone read so), a bar of data source 0 comes
    // first: each index bar of the session is late for the bar of its time.
    SessionCase{"equal stamps: the index is late", Daily(0, 19, 16 * 3'600'000, 400.0), 12},
    SessionCase{"equal stamps, starting within the session", Daily(11, 19, 16 * 3'600'000, 400.0), 9}));
// clang-format on

TEST(SecondarySources, TheTraceNamesEachCallsDataSourceAndEveryLateExecute)
{
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    RunOptions options;
    options.schedule = Schedule::Live;
    options.liveBars = 3;
    options.sources = {Daily(0, 19, 16 * 3'600'000, 400.0)};
    options.trace = trace;
    CKXBaseData base;
    RunStats stats;
    RunPlugin(RatioExecute, Stock(), options, base, stats);
    std::rewind(trace);
    std::string text;
    for (int c; (c = std::fgetc(trace)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(trace);
    // The full run, then each of the last three bars twice: on arrival, and
    // once its index bar came in late.
    std::vector<std::string> executes;
    for (std::size_t at = text.find("# Execute"); at != std::string::npos;
         at = text.find("# Execute", at + 1)) {
        executes.push_back(text.substr(at, text.find('\n', at) - at));
    }
    EXPECT_EQ(executes, (std::vector<std::string>{"# Execute from bar 0", "# Execute from bar 17",
                                                  "# Execute from bar 17", "# Execute from bar 18",
                                                  "# Execute from bar 18", "# Execute from bar 19",
                                                  "# Execute from bar 19"}));
    // Bar 19 reads day 18's index close (filled) on arrival, its own after.
    const std::string read = "Close bar=19 data=1 args=() maxBarsBack=0 barsBackExceeded=0 ";
    const std::size_t filled = text.find(read + "result=401\n");
    EXPECT_NE(filled, std::string::npos);
    EXPECT_NE(text.find(read + "result=403\n", filled), std::string::npos);
}

TEST(SecondarySources, ALiveFeedInWhichEverySecondaryBarIsLate)
{
    CKXBaseData base = MakeChartRecord({});
    AddAlignedSource(base, {});
    const std::vector<std::vector<CKXBar>> sources = {Daily(0, 3, 15 * 3'600'000, 400.0, 1)};
    SourceFeed feed(base, sources, SourceFeed::Order::Late);
    std::vector<std::int64_t> rewritten;
    for (const CKXBar& bar : Daily(0, 3, 16 * 3'600'000, 50.0)) {
        feed.Append(bar);
        EXPECT_EQ(BarsOf(base, 1).size(), BarsOf(base).size());
        rewritten.push_back(feed.Arrive(std::numeric_limits<std::int64_t>::max()));
    }
    // Day 1 has no index bar: nothing arrives after it.
    EXPECT_EQ(rewritten, (std::vector<std::int64_t>{0, -1, 2, 3}));
    EXPECT_EQ(feed.LateBars(), 3u);
    const std::vector<CKXBar>& held = BarsOf(base, 1);
    EXPECT_TRUE(!IsAbsentBar(held[1]) && held[1].volume == 0.0); // filled from day 0
}

TEST(SecondarySources, TheChartDrawsEachSourcesCloseInAPaneOfItsOwn)
{
    CKXBaseData base = MakeChartRecord(Stock());
    AddAlignedSource(base, Daily(5, 19, 15 * 3'600'000, 400.0));
    base.plots.plots.push_back({"Ratio", std::vector<double>(20, 0.1)});
    const std::string svg = RenderSvgChart(BarsFile{}, base, "t", {"index.csv"});
    EXPECT_THAT(svg, HasSubstr(">Data source 1: index.csv (close)</text>"));
    // Its pane lies between the volume and the plot; the dates under the last.
    EXPECT_LT(svg.find(">Volume"), svg.find(">Data source 1: index.csv (close)</text>"));
    EXPECT_LT(svg.find(">Data source 1: index.csv (close)</text>"), svg.find(">Ratio</text>"));
    const std::size_t labelsAfterRatio = svg.find("class=\"date\"", svg.find(">Ratio</text>"));
    EXPECT_NE(labelsAfterRatio, std::string::npos);
    EXPECT_EQ(svg.rfind("class=\"date\"", svg.find(">Ratio</text>")), std::string::npos);
    // Absent bars break the line: it starts at bar 5.
    const std::string alone = RenderSvgChart(BarsFile{}, base, "t");
    EXPECT_THAT(alone, HasSubstr(">Data source 1 (close)</text>"));
}

} // namespace
