// chart-host's CSV reader over the shapes of export that traders' tools
// write: one small file each under tests/data/shapes, one row each below.
#include "host/SysFuncs.h"
#include "tests/ObvModule.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/PlotCsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using ::testing::HasSubstr;

// One row of the table, filled by position. A row with an error uses only the file, the option and
// the message; its other fields are placeholders. The same file may have two rows, as
// missing_values.csv does, once for each setting of skipMissing.
struct Shape
{
    const char* file;
    bool skipMissing;
    // The error's message from the path on ("path:" is put before it); null
    // when the file reads.
    const char* error;
    // Counts the bars that are kept, so with skipMissing the dropped rows are not in it.
    std::size_t bars;
    const char* firstTime; // bar 0's time as a UTC date-time; null without a date column
    const char* lastTime;
    double firstClose;
    double lastVolume;              // shows which volume column was read
    std::vector<std::string> notes; // what each note holds after "path: ", in order
};

std::ostream& operator<<(std::ostream& out, const Shape& shape)
{
    return out << shape.file;
}

// Messages and notes begin with the path as it was given to the reader, so the tests build their
// expected texts from this same string.
std::string ShapePath(const char* file)
{
    return std::string(SHAPES_DIR) + "/" + file;
}

// Binary mode keeps carriage returns, byte order marks and code page bytes as they are in the
// file, so that parsing this text is comparable with reading the file itself.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets only the handling of missing values. The other options keep their defaults, which is why a
// file with an undecidable day order is expected to fail here and not to be read one way or the
// other.
ReadOptions Options(const Shape& shape)
{
    ReadOptions options;
    options.missing = shape.skipMissing ? ReadOptions::Missing::Skip : ReadOptions::Missing::Error;
    return options;
}

class Shapes : public ::testing::TestWithParam<Shape>
{
};

// Checks a row in one of two ways: a file with an expected error must throw it, and any other must
// give the stated bars and notes. Comparing the ends of the chart is enough to catch a wrong
// order, a wrong date format or a wrong column, since each would change the first or last bar's
// values.
TEST_P(Shapes, ReadAsTheirUserExpects)
{
    const Shape& shape = GetParam();
    const std::string path = ShapePath(shape.file);
    if (shape.error != nullptr) {
        try {
            ReadBarsFile(path, Options(shape));
            // FAIL returns from the test by itself, so it does not end up in the handler below. An
            // exception of another type is not caught here either, and fails the test.
            FAIL() << "no error";
        } catch (const InputError& e) {
            // The whole text is compared, position included: "3:23: ..." in the row becomes the
            // path followed by ":3:23: ...", the line and then the place in it.
            EXPECT_EQ(e.what(), path + ":" + shape.error);
        }
        return;
    }
    const BarsFile file = ReadBarsFile(path, Options(shape));
    // Has to stop the test on a mismatch, since front() and back() below need at least one bar.
    ASSERT_EQ(file.bars.size(), shape.bars);
    if (shape.firstTime != nullptr) {
        EXPECT_EQ(FormatUtc(file.bars.front().time), shape.firstTime);
        EXPECT_EQ(FormatUtc(file.bars.back().time), shape.lastTime);
        EXPECT_EQ(file.dates.size(), file.bars.size());
        for (std::size_t i = 1; i < file.bars.size(); ++i) {
            // Equal times are allowed: warn_equal_dates.csv has two bars with the time of the bar
            // before, and is read with a warning.
            EXPECT_LE(file.bars[i - 1].time, file.bars[i].time) << "bar " << i;
        }
    } else {
        EXPECT_TRUE(file.dateHeader.empty());
        // Without dates a bar's time is its index, so the last of 3 bars has time 2.
        EXPECT_EQ(file.bars.back().time, static_cast<std::int64_t>(shape.bars - 1));
    }
    // Exact comparison: the parsed number must be the same double as the literal in the table,
    // after any currency sign, thousands mark or decimal comma has been dealt with.
    EXPECT_EQ(file.bars.front().close, shape.firstClose);
    EXPECT_EQ(file.bars.back().volume, shape.lastVolume);
    // Checked before the loop so that notes[i] stays in range, and so that a note too many fails
    // as well. The notes are printed because the count alone would not tell which one is
    // unexpected.
    ASSERT_EQ(file.notes.size(), shape.notes.size()) << ::testing::PrintToString(file.notes);
    for (std::size_t i = 0; i < shape.notes.size(); ++i) {
        EXPECT_EQ(file.notes[i], path + ": " + shape.notes[i]);
    }
}

const char* const kReversed = "dates run newest first: bars reversed, so that bar 0 is the oldest";

// clang-format off
const std::vector<Shape> kShapes{
    Shape{"daily_oldest_first.csv", false, nullptr, 5, "2024-01-02 00:00", "2024-01-08 00:00", 10.5, 1500, {}},
    Shape{"daily_newest_first.csv", false, nullptr, 5, "2024-01-02 00:00", "2024-01-08 00:00", 10.5, 1500,
          {std::string(kReversed) + " ('2024-01-02', line 6)"}},
    Shape{"close_last_newest_first.csv", false, nullptr, 5, "2024-01-11 00:00", "2024-01-18 00:00", 10.5, 1500,
          {std::string(kReversed) + " ('01/11/2024', line 6)"}},
    Shape{"angle_brackets_compact.csv", false, nullptr, 4, "2024-01-02 10:00", "2024-01-03 10:00", 10.5, 3000, {}},
    Shape{"angle_brackets_tick_volume.tsv", false, nullptr, 3, "2024-01-02 09:30", "2024-01-02 09:32", 1.1005, 143,
          {"volume from column '<TICKVOL>' (tick volume), as column '<VOL>' (real volume) is all zero"}},
    Shape{"angle_brackets_real_volume.tsv", false, nullptr, 2, "2024-01-02 09:30", "2024-01-02 09:31", 101.2, 3100,
          {"volume from column '<VOL>' (real volume); column '<TICKVOL>' (tick volume) is not used"}},
    Shape{"tick_volume_only.csv", false, nullptr, 2, "2024-01-02 09:30", "2024-01-02 09:31", 1.15, 95,
          {"volume from column 'tick_volume' (tick volume): the file has no real volume"}},
    Shape{"day_first_dotted.csv", false, nullptr, 2, "2024-01-13 00:00", "2024-01-14 00:00", 1.1005, 1832.25, {}},
    Shape{"day_first_newest_first.csv", false, nullptr, 3, "2024-01-31 00:00", "2024-02-03 00:00", 11.75, 1000,
          {std::string(kReversed) + " ('31/01/2024', line 4)"}},
    Shape{"day_first_decided_late.csv", false, nullptr, 5, "2024-01-05 00:00", "2024-02-15 00:00", 10.5, 1500, {}},
    Shape{"month_first_am_pm.csv", false, nullptr, 3, "2024-01-16 09:30", "2024-01-16 13:30", 10.5, 400, {}},
    Shape{"unix_seconds.csv", false, nullptr, 3, "2024-01-02 09:00", "2024-01-02 11:00", 10.5, 400, {}},
    Shape{"unix_millis.csv", false, nullptr, 2, "2024-01-02 00:00", "2024-01-02 01:00", 42475.23, 1196.37, {}},
    Shape{"iso_t_utc.csv", false, nullptr, 2, "2024-01-02 09:30", "2024-01-02 09:31", 10.5, 2500, {}},
    Shape{"semicolon_thousands.csv", false, nullptr, 2, "2024-01-02 00:00", "2024-01-03 00:00", 1238.25, 2345678, {}},
    Shape{"quoted_currency_thousands.csv", false, nullptr, 2, "2024-01-02 00:00", "2024-01-03 00:00", 1238.25, 23456, {}},
    Shape{"no_date_column.csv", false, nullptr, 3, nullptr, nullptr, 12, 300, {}},
    Shape{"missing_values.csv", true, nullptr, 2, "2024-01-02 00:00", "2024-01-11 00:00", 10.5, 700,
          {"skipped 6 bars with a missing value (first at line 3)"}},
    Shape{"missing_values.csv", false,
          "3:23: expected a number in column 'Close', found an empty field (a missing value); "
          "--missing skip drops such bars", 0, nullptr, nullptr, 0, 0, {}},
    Shape{"warn_nonfinite.csv", false, nullptr, 4, "2024-01-02 00:00", "2024-01-05 00:00", 10, 300,
          {"warning: NaN or infinite values in 1 close and 1 volume (first at line 3): the runtime's "
           "comparisons take a NaN difference for a rise, and a NaN or infinite volume makes every "
           "later total NaN or infinite"}},
    Shape{"warn_negative_volume.csv", false, nullptr, 3, "2024-01-02 00:00", "2024-01-04 00:00", 10, 300,
          {"warning: 1 bar has a negative volume (first at line 3): on-balance volume then moves "
           "against the close"}},
    Shape{"warn_tiny_moves.csv", false, nullptr, 4, "2024-01-02 00:00", "2024-01-05 00:00", 10, 400,
          {"warning: 2 of 4 bars (50.0%) have a close within 1e-7 of the previous close but not "
           "equal to it (first at line 3): the runtime's comparisons count these moves as no change"}},
    Shape{"warn_equal_dates.csv", false, nullptr, 4, "2024-01-02 00:00", "2024-01-03 00:00", 10, 400,
          {"warning: 2 bars have the time of the bar before (first at line 3)"}},
    Shape{"out_of_order.csv", false,
          "4:1: '2024-01-03' in column 'Date' is out of order: the dates before it run oldest "
          "first, and line 3 has '2024-01-04'; a file's dates must run one way", 0, nullptr, nullptr, 0, 0, {}},
    Shape{"undecidable_day_order.csv", false,
          "1:1: cannot tell whether column 'Date' is MM/DD/YYYY or DD/MM/YYYY: no date in it has "
          "a day above 12; say which with --date-order mdy or dmy, or write the dates as "
          "YYYY-MM-DD", 0, nullptr, nullptr, 0, 0, {}},
    Shape{"excel_sep_decimal_comma.csv", false, nullptr, 2, "2024-01-15 00:00", "2024-01-16 00:00", 100.75, 1500, {}},
    Shape{"price_suffixed_volume.csv", false, nullptr, 2, "2024-12-16 00:00", "2024-12-17 00:00", 1100.5, 1350000,
          {std::string(kReversed) + " ('Dec 16, 2024', line 3)"}},
    Shape{"day_month_name.csv", false, nullptr, 2, "2024-12-16 00:00", "2024-12-17 00:00", 10.5, 2500, {}},
    Shape{"german_utf8_bom.csv", false, nullptr, 3, "2024-01-15 00:00", "2024-01-17 00:00", 1238.75, 9876,
          {"2 numbers with a point before three digits read as thousands, as the file's numbers "
           "have decimal commas (first at line 2): '12.345' in column 'Volumen' (line 2) is 12345"}},
    Shape{"german_cp1252.csv", false, nullptr, 2, "2024-01-15 00:00", "2024-01-16 00:00", 10.75, 1500,
          {"header read in Windows code page 1252 (Western European), as it is no UTF-8"}},
    Shape{"russian_cp1251.csv", false, nullptr, 2, "2024-01-15 10:00", "2024-01-15 11:00", 100.75, 1500,
          {"header read in Windows code page 1251 (Cyrillic), as it is no UTF-8"}},
    Shape{"japanese_cp932.csv", false, nullptr, 2, "2024-01-15 00:00", "2024-01-16 00:00", 2510, 98000,
          {"header read in Windows code page 932 (Japanese), as it is no UTF-8"}},
    Shape{"spanish_utf8.csv", false, nullptr, 2, "2024-01-15 00:00", "2024-01-16 00:00", 10.75, 1500, {}},
    Shape{"utc_offsets_mixed.csv", false, nullptr, 3, "2024-03-08 20:30", "2024-03-11 13:30", 10.5, 400,
          {"the times' UTC offsets change, from -05:00 to -04:00 (first at line 4): every time is "
           "read as UTC, on one time line"}},
    Shape{"dst_repeated_hour.csv", false, nullptr, 6, "2024-11-03 00:30", "2024-11-03 03:00", 10, 600,
          {"1 hour repeats as daylight saving time ends (first at line 5, '2024-11-03 01:00'): its "
           "bars are placed an hour on, after the first ones, and the times are shown as written"}}};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Exports, Shapes, ::testing::ValuesIn(kShapes));

// The shapes that read as dated bars.
std::vector<Shape> ReadableDatedShapes()
{
    // Leaves out the rows that expect an error, and the file without a date column: there nothing
    // tells which way the rows run, so turning them round would simply make another chart.
    std::vector<Shape> dated;
    std::copy_if(kShapes.begin(), kShapes.end(), std::back_inserter(dated),
                 [](const Shape& shape) { return shape.error == nullptr && shape.firstTime; });
    return dated;
}

// A suite of its own, so that the test below can run over a narrower list than the one Shapes is
// given; the tests of Shapes are not repeated for it.
class DatedShapes : public Shapes
{
};

// The same export with its rows in the other order reads as the same bars
// and plots the same value at every date.
TEST_P(DatedShapes, RowsInTheOtherOrderGiveTheSameBarsAndValues)
{
    const Shape& shape = GetParam();
    // The module's function is called further down, so a failed load must end the test here, with
    // the loader's message.
    ASSERT_NE(test::ObvModule().Execute(), nullptr) << test::ObvModule().Error();
    const std::string text = ReadText(ShapePath(shape.file));
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splits at newlines only. A carriage return stays at the end of its line and moves with it,
    // so the turned text keeps the file's line endings.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The rows after the header, and after a spreadsheet's "sep=" line.
    const std::size_t header = lines.front().rfind("sep=", 0) == 0 ? 1 : 0;
    // Starts at the first data row: lines[1] in a plain file, lines[2] when a "sep=" line comes
    // before the header. Those leading lines must keep their place, or the reader would take a
    // data row for the header.
    std::reverse(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, lines.end());
    std::string turned;
    for (const std::string& line : lines) {
        turned += line + "\n";
    }
    // Only bars and dates are compared, not the notes: exactly one of the two texts runs newest
    // first, and notes quote line numbers, which change when the rows are turned.
    const BarsFile read = ParseBars(text, shape.file, Options(shape));
    const BarsFile other = ParseBars(turned, shape.file, Options(shape));
    ASSERT_EQ(read.bars.size(), other.bars.size());
    for (std::size_t i = 0; i < read.bars.size(); ++i) {
        EXPECT_EQ(read.dates[i], other.dates[i]) << i;
        // Bit for bit, NaN included (CKXBar has no padding).
        EXPECT_EQ(std::memcmp(&read.bars[i], &other.bars[i], sizeof(CKXBar)), 0) << i;
    }
    // Each run gets a fresh record, because the record holds the series and plots of a run and the
    // second would otherwise start from the first one's totals.
    const auto plotted = [](const BarsFile& file) {
        RunStats stats;
        CKXBaseData base;
        RunPlugin(test::ObvModule().Execute(), file.bars, RunOptions{}, base, stats);
        return FormatPlotCsv(file, base);
    };
    // Compares the finished text, so that a value set against the wrong date shows even where the
    // bars agree.
    EXPECT_EQ(plotted(read), plotted(other));
}
INSTANTIATE_TEST_SUITE_P(Exports, DatedShapes, ::testing::ValuesIn(ReadableDatedShapes()));

// A plain test may share the name Shapes with the fixture, since the parameterised tests are
// registered under "Exports/Shapes". Both files hold the same five days and are held to one
// expected output.
TEST(Shapes, NewestFirstDailyExportPlotsTheOldestFirstValuesByDate)
{
    ASSERT_NE(test::ObvModule().Execute(), nullptr) << test::ObvModule().Error();
    const std::string expected = ReadText(ShapePath("daily.expected.csv"));
    for (const char* name : {"daily_oldest_first.csv", "daily_newest_first.csv"}) {
        BarsFile file = ReadBarsFile(ShapePath(name));
        RunStats stats;
        CKXBaseData base;
        // The bars are given up here, so file.bars must not be relied on afterwards; the rest of
        // file is still needed for the plot's text.
        RunPlugin(test::ObvModule().Execute(), std::move(file.bars), RunOptions{}, base, stats);
        EXPECT_EQ(FormatPlotCsv(file, base), expected) << name;
    }
}

// The file is read in chunks of 1 MiB: lines across a chunk's end, and a
// line longer than a chunk, read as from the whole text.
TEST(Shapes, ChunkedReadingMatchesTheWholeText)
{
    namespace fs = std::filesystem;
    // The random number keeps test processes that run at the same time out of each other's folder.
    const fs::path work =
        fs::temp_directory_path() / ("csv-chunks-" + std::to_string(std::random_device()()));
    fs::create_directories(work);
    std::string text = "Date,Note,Close,Volume\n";
    for (int i = 0; i < 40000; ++i) {
        // Days stop at 28, so that each month has them all. 28 days and 12 months make 336 rows a
        // year: row 335 is 2000-12-28 and row 336 is 2001-1-1. Dates therefore rise without a
        // repeat, and the only row out of order is the one added on purpose.
        const int day = 1 + i % 28;
        // Notes of 0 to 36 characters vary the length of the lines, so that the ends of the chunks
        // do not keep falling at the same place in a line.
        const std::string note(static_cast<std::size_t>(i % 37), 'x');
        text += std::to_string(2000 + i / 336) + "-" + std::to_string(1 + i / 28 % 12) + "-" +
                std::to_string(day) + "," + note + "," + std::to_string(100 + i % 13) + "," +
                std::to_string(i) + "\n";
        if (i == 20000) {
            text += "2000-1-1," + std::string(3 << 19, 'y') + ",1,2\n"; // out of order
        }
    }
    const std::string path = (work / "chunks.csv").string();
    {
        // Binary, so that the file holds exactly the bytes of the text on each platform. The
        // enclosing block closes the stream, and so writes out its buffer, before the file is
        // read.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A message stays empty if nothing is thrown, which then fails the checks below.
    std::string fromFile;
    std::string fromText;
    try {
        ReadBarsFile(path);
    } catch (const InputError& e) {
        fromFile = e.what();
    }
    try {
        // Given the same path as the file, because the name is part of the message and the two are
        // compared whole.
        ParseBars(text, path);
    } catch (const InputError& e) {
        fromText = e.what();
    }
    EXPECT_THAT(fromFile, HasSubstr(":20003:1: '2000-1-1' in column 'Date' is out of order"));
    EXPECT_EQ(fromFile, fromText);

    // Without the long line that breaks the order, both read the same bars.
    const std::size_t start = text.find("2000-1-1,yyy");
    // The + 1 takes the newline too; without it an empty line would be left among the rows.
    text.erase(start, text.find('\n', start) - start + 1);
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const BarsFile file = ReadBarsFile(path);
    const BarsFile whole = ParseBars(text, path);
    ASSERT_EQ(file.bars.size(), 40000u);
    ASSERT_EQ(whole.bars.size(), file.bars.size());
    for (std::size_t i = 0; i < file.bars.size(); ++i) {
        // ASSERT stops at the first difference, where EXPECT could report thousands of bars after
        // one lost line.
        ASSERT_EQ(file.dates[i], whole.dates[i]) << i;
        ASSERT_EQ(file.bars[i].time, whole.bars[i].time) << i;
        // The volume is the row's own number, so a row lost, doubled or cut at the end of a chunk
        // shows at its index.
        ASSERT_EQ(file.bars[i].volume, static_cast<double>(i)) << i;
    }
    EXPECT_EQ(file.notes, whole.notes);
    fs::remove_all(work);
}

} // namespace
