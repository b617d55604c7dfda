// chart-host's parts in process: the CSV reader, the output, the run
// schedules, the trace and the chart.
#include "host/SysFuncs.h"
#include "tests/CheckTestSupport.h"
#include "tests/ObvModule.h"
#include "tools/chart-host/Options.h"
#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/ChartPageAssets.h"
#include "tools/host-simulation/HostRun.h"
#include "tools/host-simulation/HtmlChart.h"
#include "tools/host-simulation/OutputFiles.h"
#include "tools/host-simulation/PlotCsv.h"
#include "tools/host-simulation/SvgChart.h"
#include "tools/support/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Copies the texts out by index, so that ElementsAre can compare them as strings.
std::vector<std::string> Texts(const BarTexts& texts)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out.emplace_back(texts[i]);
    }
    return out;
}

// Every option that takes a value, read from the help, where each is
// described as "  --name VALUE  what it does" and one without a value as
// "  --name  what it does".
std::vector<std::string> OptionsTakingAValue()
{
    std::vector<std::string> names;
    std::istringstream help(kUsage);
    for (std::string line; std::getline(help, line);) {
        // The search starts at 2, past the indent, so end is the space after the name. In "  --out
        // FILE  ..." end is 7 and character 8 is F, the start of a value; an option without a
        // value has a second space there and is passed over.
        const std::size_t end = line.find(' ', 2);
        if (line.rfind("  --", 0) == 0 && end != std::string::npos && end + 1 < line.size() &&
            line[end + 1] != ' ' &&
            std::find(names.begin(), names.end(), line.substr(2, end - 2)) == names.end()) {
            // The name is what lies between the indent and that space. One listed before is left
            // out, so that an option is tried once even if the help describes it twice.
            names.push_back(line.substr(2, end - 2));
        }
    }
    return names;
}

// An empty value is no value: `--plugin "$UNSET"` must not check the
// bundled module. Each option, in either spelling, for each command that
// takes it, is a usage error that names it.
TEST(CommandLine, AnEmptyValueIsAUsageErrorNamingTheOption)
{
    const std::vector<std::string> options = OptionsTakingAValue();
    EXPECT_GE(options.size(), 18u); // the help's layout changed, or options went
    for (const std::string& option : options) {
        std::size_t takenBy = 0;
        // Four argument lists for each option: with and without the check command, and with the
        // empty value joined by = or given as the next argument.
        for (const bool check : {false, true}) {
            for (const bool joined : {false, true}) {
                std::vector<std::string> args;
                if (check) {
                    args.push_back("check");
                }
                if (joined) {
                    args.push_back(option + "=");
                } else {
                    args.insert(args.end(), {option, ""});
                }
                SCOPED_TRACE(::testing::PrintToString(args));
                try {
                    ParseOptions(args);
                    // Reached only when parsing succeeded, that is, when the empty value was
                    // accepted.
                    ADD_FAILURE() << "taken";
                } catch (const UsageError& e) {
                    const std::string words = e.what();
                    // A command that does not know the option reports it as unknown, which is no
                    // failure here and is not counted. Whatever else it says must be the exact
                    // message about the empty value.
                    if (words.rfind("unknown option '" + option + "'", 0) != 0) {
                        EXPECT_EQ(words, "option " + option + " has an empty value");
                        ++takenBy;
                    }
                }
            }
        }
        // A command that takes the option adds 2, one for each spelling, so an option of both
        // commands reaches 4. A count of 0 means that the help lists a name the parser does not
        // know.
        EXPECT_GE(takenBy, 2u) << option << " is taken by no command";
    }
}

TEST(BarsCsv, ReadsADailyExportByColumnNameIgnoringOthers)
{
    // Lines end in CR LF, and Adj Close lies between two wanted columns with values of its own, so
    // taking a column by position or by a part of its name would show in the values checked.
    const BarsFile file = ParseBars("Date,Open,High,Low,Close,Adj Close,Volume\r\n"
                                    "2024-01-02,10,12,9,11.5,11.4,1000\r\n"
                                    "2024-01-03,11.5,11.5,10,10.25,10.2,2000\r\n",
                                    "daily.csv");
    ASSERT_EQ(file.bars.size(), 2u);
    EXPECT_EQ(file.dateHeader, "Date");
    EXPECT_THAT(Texts(file.dates), ElementsAre("2024-01-02", "2024-01-03"));
    EXPECT_TRUE(file.hasOhlc);
    EXPECT_EQ(file.bars[0].close, 11.5); // Close, not Adj Close
    EXPECT_EQ(file.bars[1].volume, 2000.0);
    EXPECT_EQ(file.bars[1].low, 10.0);
    // Day 19725 of the unix epoch times 86400000 milliseconds; the date's text is kept as well, in
    // dates.
    EXPECT_EQ(file.bars[1].time, 1704240000000); // 2024-01-03 00:00 UTC, in milliseconds
}

TEST(BarsCsv, CloseAndVolumeAloneSufficeInAnyCaseAndOrder)
{
    // The text opens with the three bytes of a UTF-8 byte order mark, which must not become part
    // of the name volume. It also has a quoted number, an empty line between the rows and spaces
    // around fields, none of which may add or spoil a bar.
    const BarsFile file = ParseBars("\xEF\xBB\xBFvolume,CLOSE\n5,\"1.5\"\n\n 7 , 0.1\n", "min.csv");
    ASSERT_EQ(file.bars.size(), 2u);
    EXPECT_TRUE(file.dateHeader.empty());
    EXPECT_FALSE(file.hasOhlc);
    EXPECT_EQ(file.bars[0].close, 1.5);
    // Without an open column the bar's open is its close, and hasOhlc tells that the prices were
    // not in the file.
    EXPECT_EQ(file.bars[0].open, 1.5);
    EXPECT_EQ(file.bars[1].close, 0.1); // exactly the double nearest 0.1
    EXPECT_EQ(file.bars[1].volume, 7.0);
}

// One malformed input with its label for the test output and the message it must give.
struct BadCsv
{
    const char* what;
    const char* text;
    const char* message; // the whole message, with file:line:column; a prefix when it ends "..."
};

// gtest would print the bytes, padding included; the name says it all.
std::ostream& operator<<(std::ostream& out, const BadCsv& c)
{
    return out << c.what;
}

class BarsCsvErrors : public ::testing::TestWithParam<BadCsv>
{
};

TEST_P(BarsCsvErrors, NameTheFileLineColumnAndWhatWasExpected)
{
    const BadCsv& c = GetParam();
    try {
        ParseBars(c.text, "in.csv");
        FAIL() << c.what << ": no error";
    } catch (const InputError& e) {
        const std::string message = c.message;
        // A message ending in three dots is compared as a prefix with the dots cut off. The size
        // test keeps a text of three dots alone from becoming an empty prefix, which would match
        // whatever the error says.
        if (message.size() > 3 && message.substr(message.size() - 3) == "...") {
            EXPECT_THAT(e.what(), ::testing::StartsWith(message.substr(0, message.size() - 3)));
        } else {
            EXPECT_EQ(e.what(), message) << c.what;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, BarsCsvErrors, ::testing::Values(
    BadCsv{"empty file", "",
           "in.csv:1:1: the file is empty; expected a header row naming close and volume"},
    BadCsv{"blank first line", "\nclose,volume\n",
           "in.csv:1:1: expected a header row naming close and volume"},
    BadCsv{"no close column", "Date,Volume\nx,1\n",
           "in.csv:1:1: header has no close column; found 'Date', 'Volume'; names accepted: "
           "close: close, last, close/last; volume: volume, vol, ..."},
    BadCsv{"no volume column, the header's other columns listed", "<DATE>,<CLOSE>,Turnover\nx,1,2\n",
           "in.csv:1:1: header has no volume column; found '<DATE>', '<CLOSE>', 'Turnover'; names..."},
    BadCsv{"neither", "a;b\n", "in.csv:1:1: header has no close and no volume column; found 'a', 'b'..."},
    BadCsv{"duplicate close", "close,volume,Close\n1,2,3\n",
           "in.csv:1:14: second 'Close' column; each column may appear once"},
    BadCsv{"not a number", "close,volume\n1,2\n3,abc\n",
           "in.csv:3:3: expected a number in column 'volume', found 'abc'"},
    BadCsv{"trailing garbage", "close,volume\n12.5x,2\n",
           "in.csv:2:5: expected a number in column 'close', found '12.5x'"},
    BadCsv{"empty field", "close,volume\n,2\n",
           "in.csv:2:1: expected a number in column 'close', found an empty field (a missing value); "
           "--missing skip drops such bars"},
    BadCsv{"empty open", "open,close,volume\n , 1,2\n",
           "in.csv:2:1: expected a number in column 'open', found an empty field (a missing value); "
           "--missing skip drops such bars"},
    BadCsv{"missing-value marker", "close,volume\n1,2\nnull,2\n",
           "in.csv:3:1: expected a number in column 'close', found 'null', a missing value; "
           "--missing skip drops such bars"},
    BadCsv{"NaN as spreadsheets write a missing value", "close,volume\n1, NaN\n",
           "in.csv:2:3: expected a number in column 'volume', found 'NaN', a missing value (a NaN "
           "that the host is to hold is written nan); --missing skip drops such bars"},
    BadCsv{"columns count characters, not bytes", "Name,close,volume\n\xC3\x84pfel \xE2\x82\xAC,abc,1\n",
           "in.csv:2:9: expected a number in column 'close', found 'abc'"},
    BadCsv{"a single comma in a ';' file may be either", "date;close;volume\n2024-01-02;1,234;7\n",
           "in.csv:2:12: '1,234' in column 'close' has a comma that may be a thousands separator or "
           "a decimal comma: in a file separated by ';' both are written so, and one comma before "
           "three digits reads either way; write numbers with a decimal point and no thousands "
           "separator"},
    BadCsv{"so may one in a tab file", "close\tvolume\n1,234\t7\n",
           "in.csv:2:1: '1,234' in column 'close' has a comma that may be a thousands separator or "
           "a decimal comma: in a file separated by '\\t' both..."},
    BadCsv{"a decimal comma in a ',' file", "close,volume\n\"101,5\",7\n",
           "in.csv:2:2: '101,5' in column 'close' has a decimal comma in a file separated by ',', "
           "where a comma in a number separates thousands: write numbers with a decimal point, or "
           "separate the fields by ';'"},
    BadCsv{"a suffix on a close", "close,volume\n1.5M,7\n",
           "in.csv:2:4: expected a number in column 'close', found '1.5M'"},
    BadCsv{"a suffix the volume cannot have", "close,volume\n1,7T\n",
           "in.csv:2:4: expected a number in column 'volume', found '7T'"},
    BadCsv{"thousands groups of other than three digits", "close,volume\n\"1,23,456\",1\n",
           "in.csv:2:3: expected a number in column 'close', found '1,23,456'"},
    BadCsv{"a second close column by another name", "Close,Last,Volume\n1,2,3\n",
           "in.csv:1:7: 'Last' is a second column of the kind of 'Close'; each may appear once"},
    BadCsv{"not a date", "Date,close,volume\n2024-01-02,1,1\nyesterday,1,1\n",
           "in.csv:3:1: expected a date in column 'Date', found 'yesterday'; dates are read as "
           "YYYY-MM-DD, ..."},
    BadCsv{"no such day", "Date,close,volume\n2023-02-29,1,1\n",
           "in.csv:2:1: '2023-02-29' in column 'Date' names a day its month lacks"},
    BadCsv{"another form than the first date's", "Date,close,volume\n2024-01-02,1,1\n2024.01.03,1,1\n",
           "in.csv:3:1: '2024.01.03' in column 'Date' is not in the form of the column's first date, "
           "YYYY-MM-DD"},
    BadCsv{"against the day order the file showed", "Date,close,volume\n13/01/2024,1,1\n01/14/2024,1,1\n",
           "in.csv:3:1: '01/14/2024' in column 'Date' has no month from 1 to 12 in the column's "
           "form, DD/MM/YYYY (as line 2 shows)"},
    BadCsv{"out of order after a newest-first start", "Date,close,volume\n2024-01-03,1,1\n"
           "2024-01-02,1,1\n2024-01-04,1,1\n",
           "in.csv:4:1: '2024-01-04' in column 'Date' is out of order: the dates before it run "
           "newest first, and line 3 has '2024-01-02'; a file's dates must run one way"},
    BadCsv{"an hour repeated twice in a day", "Local time,close,volume\n"
           "2024-11-03 01:00,1,1\n2024-11-03 01:30,1,1\n2024-11-03 01:00,1,1\n2024-11-03 01:30,1,1\n"
           "2024-11-03 01:00,1,1\n",
           "in.csv:6:1: '2024-11-03 01:00' in column 'Local time' is out of order: the dates before "
           "it run oldest first, and line 5 has '2024-11-03 01:30'; a file's dates must run one way "
           "(local times that repeat an hour as daylight saving time ends are read only before "
           "4:00, once a day; write them in UTC, with their UTC offset, or as unix stamps)"},
    BadCsv{"an hour back in the afternoon", "Local time,close,volume\n"
           "2024-11-03 15:00,1,1\n2024-11-03 15:30,1,1\n2024-11-03 15:00,1,1\n",
           "in.csv:4:1: '2024-11-03 15:00' in column 'Local time' is out of order: the dates before "
           "it run oldest first, and line 3 has '2024-11-03 15:30'; a file's dates must run one way "
           "(local times that repeat..."},
    BadCsv{"an hour back with offsets written", "Time,close,volume\n"
           "2024-11-03T01:00:00-04:00,1,1\n2024-11-03T01:30:00-04:00,1,1\n2024-11-03T01:00:00-04:00,1,1\n",
           "in.csv:4:1: '2024-11-03T01:00:00-04:00' in column 'Time' is out of order: the dates "
           "before it run oldest first..."},
    BadCsv{"a time beside a time column", "Date,Time,close,volume\n2024-01-02 10:00,10:00,1,1\n",
           "in.csv:2:1: '2024-01-02 10:00' in column 'Date' holds a time, but the times are in "
           "column 'Time'"},
    BadCsv{"an hour out of range", "Date,Time,close,volume\n2024-01-02,24:00,1,1\n",
           "in.csv:2:12: expected a time of day (H:MM, H:MM:SS, HHMM or HHMMSS, and a UTC offset if "
           "any) in column 'Time', found '24:00'"},
    BadCsv{"a UTC offset beyond 14 hours", "Date,close,volume\n2024-01-02T10:00:00+15:00,1,1\n",
           "in.csv:2:1: '2024-01-02T10:00:00+15:00' in column 'Date' has a time of day that is not "
           "H:MM[:SS[.fff]] from 0:00 to 23:59:59, with a UTC offset of at most 14 hours (+HH:MM, "
           "+HHMM, +HH or Z) if any"},
    BadCsv{"a month name that is none", "Date,close,volume\n\"Dez 16, 2024\",1,1\n",
           "in.csv:2:2: expected a date in column 'Date', found 'Dez 16, 2024'..."},
    BadCsv{"a month name against the column's form", "Date,close,volume\n16-Dec-2024,1,1\n"
           "17 Dec 2024,1,1\n",
           "in.csv:3:1: '17 Dec 2024' in column 'Date' is not in the form of the column's first date, "
           "DD-Mon-YYYY"},
    BadCsv{"a bad date before a bad close names the date", "Date;Close;Volume\n2024-13-01;abc;1\n",
           "in.csv:2:1: '2024-13-01' in column 'Date' has no month from 1 to 12"},
    BadCsv{"a bad close before a bad date names the close", "Close;Date;Volume\nabc;2024-13-01;1\n",
           "in.csv:2:1: expected a number in column 'Close', found 'abc'"},
    BadCsv{"a sep= line and nothing after it", "sep=;\n",
           "in.csv:2:1: expected a header row naming close and volume"},
    BadCsv{"a time of day alone", "Time,close,volume\n09:30,1,1\n",
           "in.csv:2:1: expected a date in column 'Time', found '09:30'..."},
    BadCsv{"out of range", "close,Volume\n1,1e400\n",
           "in.csv:2:3: '1e400' in column 'Volume' is out of the range of a double"},
    BadCsv{"out of range, negative", "close,volume\n-1e999,1\n",
           "in.csv:2:1: '-1e999' in column 'close' is out of the range of a double"},
    BadCsv{"the first bad field in the row, not the close", "date;open;close;volume\n"
           "2024-01-02;1x;1y;7\n",
           "in.csv:2:13: expected a number in column 'open', found '1x'"},
    BadCsv{"short row", "date,close,volume\n2024-01-02,1\n",
           "in.csv:2:13: expected 3 fields as in the header, found 2"},
    BadCsv{"long row", "close,volume\n1,2,3\n",
           "in.csv:2:5: expected 2 fields as in the header, found 3"},
    BadCsv{"a month-name date unquoted in a ',' file", "Date,close,volume\nDec 16, 2024,1,1\n",
           "in.csv:2:16: expected 3 fields as in the header, found 4 ('Dec 16' in column 'Date' and "
           "the field after it look like one date whose comma splits it: quote such dates, "
           "\"Dec 16, 2024\")"},
    BadCsv{"open quote", "close,volume\n\"1,2\n",
           "in.csv:2:1: quoted field has no closing quote"}));
// clang-format on

TEST(BarsCsv, SeparatorIsTakenFromTheHeaderAndNanAndInfinityAreKept)
{
    // The same two bars in three separators; the header row decides which one splits the rows.
    // Lower-case nan and inf are values that reach the bar, unlike the spelling NaN, which the
    // error cases above refuse as a missing value.
    for (const char* text : {"date;close;volume\n2024-01-02;1.5;nan\n2024-01-03;inf;2\n",
                             "date\tclose\tvolume\n2024-01-02\t1.5\tnan\n2024-01-03\tinf\t2\n",
                             "date,close,volume\n2024-01-02,1.5,nan\n2024-01-03,inf,2\n"}) {
        const BarsFile file = ParseBars(text, "sep.csv");
        ASSERT_EQ(file.bars.size(), 2u) << text;
        EXPECT_EQ(file.dates[1], "2024-01-03");
        EXPECT_EQ(file.bars[0].close, 1.5);
        // NaN is unequal to itself, so EXPECT_EQ could not check it.
        EXPECT_TRUE(std::isnan(file.bars[0].volume));
        EXPECT_TRUE(std::isinf(file.bars[1].close));
    }
}

// A file of days 1 to 12 alone cannot tell MM/DD from DD/MM: --date-order
// says, and a date against it is an error naming it.
TEST(BarsCsv, TheDateOrderGivenReadsWhatTheFileCannotTell)
{
    // Both rows have days and months up to 12: they are 4 and 5 March or 3 April and 3 May. With
    // no order given the reader refuses to choose and throws.
    const std::string text = "Date,Close,Volume\n03/04/2024,1,1\n03/05/2024,2,1\n";
    EXPECT_THROW(ParseBars(text, "in.csv"), InputError);
    ReadOptions read;
    read.dayOrder = DayOrder::MonthFirst;
    const BarsFile monthFirst = ParseBars(text, "in.csv", read);
    read.dayOrder = DayOrder::DayFirst;
    const BarsFile dayFirst = ParseBars(text, "in.csv", read);
    constexpr std::int64_t day = 86'400'000; // 2024-03-04 is day 19786 of the unix epoch
    EXPECT_EQ(monthFirst.bars[0].time, 19786 * day);
    EXPECT_EQ(monthFirst.bars[1].time, 19787 * day);
    // Day first makes 03/04/2024 the third of April, 30 days after the fourth of March: 19786 + 30
    // = 19816.
    EXPECT_EQ(dayFirst.bars[0].time, 19816 * day);
    try {
        // The options are filled by position, so a field added before dayOrder in ReadOptions
        // would shift these values. Read month first, the 13 of the second row is no month, and
        // the message names --date-order as the source of the form.
        ParseBars(
            "Date,Close,Volume\n03/04/2024,1,1\n13/05/2024,2,1\n", "in.csv",
            ReadOptions{ReadOptions::Missing::Error, false, "bars file", DayOrder::MonthFirst});
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "in.csv:3:1: '13/05/2024' in column 'Date' has no month from 1 to "
                               "12 in the column's form, MM/DD/YYYY (as --date-order says)");
    }
}

// Files that are no CSV text are named for what they are, from their first
// bytes, read from a file (in chunks) or from text alike.
TEST(BarsCsv, AFileThatIsNoTextSaysWhatItIs)
{
    using namespace std::string_literals;
    // The s suffix makes strings that keep their zero bytes; a plain literal passed on as a char
    // pointer would end at the first one. The UTF-16 case is written as two literals because the D
    // after FE is a hexadecimal digit and would be read as part of the escape.
    const std::pair<std::string, const char*> cases[] = {
        {"\x1F\x8B\x08\x08\0\0\0\0"s, "is a gzip archive, not CSV text: unpack it first"},
        {"PK\x03\x04\x14\0\x06\0"s, "is a zip archive (as an .xlsx workbook is), not CSV text"},
        {"\xFF\xFE"
         "D\0a\0t\0e\0,\0"s,
         "is UTF-16 text: save it as UTF-8 (or ASCII) CSV"},
        {"D\0a\0t\0e\0,\0C\0"s, "holds NUL bytes: it is binary data"},
        {"Date,Close,Volume\r2024-01-02,1,1\r2024-01-03,2,1\r"s,
         "has lines that end with CR alone (an old Mac text file): convert them to LF or CR LF"},
    };
    const checktest::TempFolder folder;
    for (const auto& [bytes, what] : cases) {
        // The cases overwrite the same in.csv in turn, and the folder goes with its destructor at
        // the end of the test.
        const std::string path = folder.Write("in.csv", bytes);
        for (const bool fromFile : {true, false}) {
            try {
                // The two branches yield the same type and the result is dropped; what counts is
                // that reading the file and parsing the text raise the same message at 1:1.
                fromFile ? ReadBarsFile(path) : ParseBars(bytes, path);
                ADD_FAILURE() << what << ": no error";
            } catch (const InputError& e) {
                EXPECT_THAT(e.what(), HasSubstr(path + ":1:1: the file " + what))
                    << (fromFile ? "from the file" : "from the text");
            }
        }
    }
}

// A plus sign, as some exports write a change, reads as the number.
TEST(BarsCsv, APlusSignIsRead)
{
    // The plus may stand before a currency sign too, as in +$2.25, but two signs in a row, +-1,
    // are an error.
    const BarsFile file = ParseBars("close,volume\n+1.5,+10\n\"+$2.25\",7\n", "in.csv");
    ASSERT_EQ(file.bars.size(), 2u);
    EXPECT_EQ(file.bars[0].close, 1.5);
    EXPECT_EQ(file.bars[0].volume, 10.0);
    EXPECT_EQ(file.bars[1].close, 2.25);
    EXPECT_THROW(ParseBars("close,volume\n+-1,1\n", "in.csv"), InputError);
}

TEST(BarsCsv, HeaderWithoutRowsOrFinalNewlineGivesNoBars)
{
    // Found by fuzzing: the header's end was taken one past the text.
    EXPECT_TRUE(ParseBars("close,volume", "header.csv").bars.empty());
    EXPECT_TRUE(ParseBars("close,volume\n", "header.csv").bars.empty());
    // A last row without a line end is still a bar.
    EXPECT_EQ(ParseBars("close,volume\n1,2", "last.csv").bars.size(), 1u);
}

TEST(BarsCsv, UnreadableFileIsAnInputError)
{
    // A file that cannot be opened raises the same error type as a malformed one, so one handler
    // covers both.
    EXPECT_THROW(ReadBarsFile("/nonexistent/bars.csv"), InputError);
}

// Runs the OBV plug-in in this process. The module is loaded before the suite's first test, so
// that a failed load is reported with its error text, and Run then calls Execute without testing
// it.
class Runs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(test::ObvModule().Execute(), nullptr) << test::ObvModule().Error();
    }

    // Starts from an empty record that RunPlugin fills, and returns it with its plots, series and
    // hooks for inspection; the statistics are dropped. The tests pass -1 as from for a plain run,
    // and a stream as trace when they want the host calls written out.
    static CKXBaseData Run(const std::vector<CKXBar>& bars, Schedule schedule, std::int64_t from,
                           std::FILE* trace = nullptr)
    {
        RunOptions options;
        options.schedule = schedule;
        options.recomputeFrom = from;
        options.trace = trace;
        RunStats stats;
        CKXBaseData base;
        RunPlugin(test::ObvModule().Execute(), bars, options, base, stats);
        return base;
    }
};

TEST_F(Runs, AllModesPlotTheSameOnTheSample)
{
    const BarsFile sample = ReadBarsFile(SAMPLE_BARS);
    ASSERT_GT(sample.bars.size(), 100u);
    const CKXBaseData full = Run(sample.bars, Schedule::Full, -1);
    const std::string expected = FormatPlotCsv(sample, full);
    // The sample has 300 bars, so the restarts cover the first bar, the middle, the last bar (299)
    // and a bar past the end (1000). Comparing the CSV texts compares the values exactly, since
    // they are written in a form that reads back to the same double.
    for (const auto& [schedule, from] :
         std::vector<std::pair<Schedule, std::int64_t>>{{Schedule::Stream, -1},
                                                        {Schedule::Full, 0},
                                                        {Schedule::Full, 150},
                                                        {Schedule::Stream, 299},
                                                        {Schedule::Full, 1000}}) {
        EXPECT_EQ(FormatPlotCsv(sample, Run(sample.bars, schedule, from)), expected)
            << "stream " << (schedule == Schedule::Stream) << " from " << from;
    }
}

TEST_F(Runs, TraceOfThreeBarsListsTheHostCallsInOrder)
{
    // The closes rise once and then hold: bar 1 adds its volume 6 to the total, and bar 2 leaves
    // it at 6.
    const BarsFile bars = ParseBars("close,volume\n10,5\n11,6\n11,7\n", "three.csv");
    // Streamed as the calls end, with nothing kept in the record.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const CKXBaseData base = Run(bars.bars, Schedule::Full, -1, file);
    EXPECT_TRUE(base.hooks->trace.empty());
    // The stream was just written, so it must be repositioned before it can be read.
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        // The last character is the line feed that fgets keeps. A trace line must fit the 256-byte
        // buffer, or it would arrive in two pieces.
        lines.emplace_back(buffer, std::strlen(buffer) - 1);
    }
    std::fclose(file);
    // No read goes before bar 0, so the lookback fields stay 0 throughout.
    const std::string none = " maxBarsBack=0 barsBackExceeded=0";
    // A read of the previous close shows bar 0 while bar 1 is computed, and the next call shows
    // bar 1 again: the shift lasts for one host call. At bar 1 one pair of closes settles the
    // case. At bar 2 the closes are equal, two pairs are read, and Vol is not called, because the
    // total does not change.
    EXPECT_THAT(lines,
                ElementsAre("# Execute from bar 0",
                            "CurrentBar bar=0 data=0 args=()" + none + " result=0",
                            "PlotNumeric bar=0 data=0 args=(\"OBV\",0,0,-1,0)" + none + " result=0",
                            "BarCheckout bar=0 data=0 args=()" + none + " result=0",
                            "CurrentBar bar=1 data=0 args=()" + none + " result=1",
                            "Close bar=0 data=0 args=()" + none + " result=10",
                            "Close bar=1 data=0 args=()" + none + " result=11",
                            "Vol bar=1 data=0 args=()" + none + " result=6",
                            "PlotNumeric bar=1 data=0 args=(\"OBV\",6,0,-1,0)" + none + " result=6",
                            "BarCheckout bar=1 data=0 args=()" + none + " result=0",
                            "CurrentBar bar=2 data=0 args=()" + none + " result=2",
                            "Close bar=1 data=0 args=()" + none + " result=11",
                            "Close bar=2 data=0 args=()" + none + " result=11",
                            "Close bar=1 data=0 args=()" + none + " result=11",
                            "Close bar=2 data=0 args=()" + none + " result=11",
                            "PlotNumeric bar=2 data=0 args=(\"OBV\",6,0,-1,0)" + none + " result=6",
                            "BarCheckout bar=2 data=0 args=()" + none + " result=0"));
}

TEST_F(Runs, FullRunNeedsNoMoreThanSixteenBytesPerBar)
{
    const BarsFile sample = ReadBarsFile(SAMPLE_BARS);
    const CKXBaseData base = Run(sample.bars, Schedule::Full, -1);
    // One double in the series column and one in the plot: 300 bars take 4800 bytes.
    EXPECT_EQ(SeriesAndPlotBytes(base), sample.bars.size() * 16);
}

TEST(PlotCsv, WritesShortestRoundTripValuesLeavesGapsEmptyAndPlottedNanAsNan)
{
    BarsFile bars;
    bars.dateHeader = "Time";
    // The second text holds a comma and so must come out quoted, or the row would gain a field.
    bars.dates.Append("09:30");
    bars.dates.Append("a,b");
    CKXBaseData base = MakeChartRecord(std::vector<CKXBar>(2));
    const double third = 1.0 / 3.0;
    base.plots.plots.push_back({"OBV", {third, -1e300}});
    // NotPlotted marks a bar without a plotted value and leaves the field empty, while a NaN that
    // was plotted is written as nan. The Gap plot holds one value for two bars, so its second
    // field is empty as well.
    base.plots.plots.push_back({"Late", {NotPlotted(), 2.0}});
    base.plots.plots.push_back({"Gap", {std::numeric_limits<double>::quiet_NaN()}});
    const std::string csv = FormatPlotCsv(bars, base);
    EXPECT_EQ(csv, "bar,Time,OBV,Late,Gap\n0,09:30,0.3333333333333333,,nan\n"
                   "1,\"a,b\",-1e+300,2,\n");

    // Sixteen digits are enough here: read back, the text gives the very double that 1.0 / 3.0
    // gave.
    double back = 0.0;
    const std::string text = "0.3333333333333333";
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, third);
}

// Well-formed XML, by a small check: every tag closed in order, attribute
// values quoted, no stray '&' or '<'.
bool WellFormed(const std::string& xml, std::string& why)
{
    // The names of the elements still open, innermost last. A closing tag must match the last of
    // them, and the document passes when none is left.
    std::vector<std::string> open;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '&') {
            // Four named entities are accepted, and numeric references are refused. Without a
            // semicolon the substring equals none of the four, so a bare ampersand is reported
            // too.
            const std::size_t semi = xml.find(';', i);
            const std::string entity = xml.substr(i, semi - i + 1);
            if (entity != "&lt;" && entity != "&gt;" && entity != "&amp;" && entity != "&quot;") {
                why = "bad entity at " + std::to_string(i);
                return false;
            }
            continue;
        }
        if (xml[i] != '<') {
            continue;
        }
        // A greater-than sign inside a quoted attribute value ends the tag too early here; the
        // quotes before it are then odd in number, and the check below reports it.
        const std::size_t end = xml.find('>', i);
        if (end == std::string::npos) {
            why = "unclosed tag";
            return false;
        }
        const std::string tag = xml.substr(i + 1, end - i - 1);
        i = end;
        if (tag[0] == '?') {
            continue;
        }
        if (tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) {
                why = "mismatched </" + tag.substr(1) + ">";
                return false;
            }
            open.pop_back();
            continue;
        }
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0 ||
            tag.find('<') != std::string::npos) {
            why = "bad attributes in <" + tag + ">";
            return false;
        }
        // A tag ending in a slash closes itself; of the others the name is kept, up to the first
        // space or line feed, for the closing tag to match.
        if (tag.back() != '/') {
            open.push_back(tag.substr(0, tag.find_first_of(" \n")));
        }
    }
    why = open.empty() ? "" : "unclosed <" + open.back() + ">";
    return open.empty();
}

// The page of a run: one document whose only elements of script are its
// data (inert JSON) and two scripts the policy allows by hash; every name
// escaped where it stands, and nothing that could fetch.
TEST_F(Runs, HtmlChartEscapesEveryNameAndFetchesNothing)
{
    // An empty text means that the page can be rendered; otherwise the test is skipped with that
    // text as the reason.
    if (!HtmlChartUnavailable().empty()) {
        GTEST_SKIP() << HtmlChartUnavailable();
    }
    const BarsFile sample = ReadBarsFile(SAMPLE_BARS);
    CKXBaseData base = Run(sample.bars, Schedule::Full, -1);
    // The plot's name tries to close the data's script element and open one of its own. Added to
    // it are U+2028, a line separator that older JavaScript does not accept in a string literal, a
    // double quote, an apostrophe and an ampersand.
    const std::string hostile = "</script><script>alert(1)</script>";
    base.plots.plots.at(0).name = hostile + "\xE2\x80\xA8\"'&";
    const std::string page = RenderHtmlChart(sample, base, "<b onclick=\"x\">&.csv");
    EXPECT_THAT(page, HasSubstr("<title>&lt;b onclick=&quot;x&quot;&gt;&amp;.csv: 300 bars, "
                                "2024-01-02 to 2025-02-24</title>"));
    EXPECT_THAT(page,
                HasSubstr("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                          "'none'; script-src 'sha256-"));
    // Keywords such as unsafe-inline would let scripts run without a matching hash.
    EXPECT_THAT(page, Not(HasSubstr("unsafe-")));
    EXPECT_THAT(page, Not(HasSubstr("alert(1)</script>")));
    EXPECT_THAT(page, Not(HasSubstr("<b ")));
    // Three script elements: the data, uPlot, the page's own; and between
    // the data's tags no character that markup reads.
    std::size_t scripts = 0;
    // Counts opening script tags across the whole page. A plot name that kept its markup would
    // make a fourth.
    for (std::size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 3u);
    const std::string open = "<script type=\"application/json\" id=\"chart-data\">";
    const std::size_t begin = page.find(open) + open.size();
    const std::string json = page.substr(begin, page.find("</script>", begin) - begin);
    // In the JSON these characters stand as backslash-u escapes, so that an HTML parser finds no
    // tag or entity inside the data while a JSON parser still gets the name back unchanged.
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos);
    EXPECT_THAT(json, HasSubstr("\"title\":\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"
                                "\\u003c/script\\u003e\\u2028\\\"'\\u0026\""));
    // No address anywhere but in uPlot's own script (its banner, the SVG
    // namespace), which the policy's hash pins.
    std::string own = page;
    // The library's script is cut from the copy by its exact text. If the page held it in another
    // form, find would return npos and erase would throw, failing the test.
    const std::string uplot = std::string(ChartPage().uplotScript);
    own.erase(own.find(uplot), uplot.size());
    for (const char* scheme : {"http:", "https:", "ftp:", "src=", "href=", "url(", "@import"}) {
        EXPECT_EQ(own.find(scheme), std::string::npos) << scheme;
    }
}

TEST_F(Runs, ChartIsWellFormedSvgWithAPanePerPlot)
{
    const BarsFile sample = ReadBarsFile(SAMPLE_BARS);
    const CKXBaseData base = Run(sample.bars, Schedule::Full, -1);
    // The title carries an ampersand and angle brackets, which must appear as entities both for
    // the document to pass WellFormed and to match the expected text below.
    const std::string svg = RenderSvgChart(sample, base, "Sample & <test>");
    std::string why;
    EXPECT_TRUE(WellFormed(svg, why)) << why;
    // It scales to the window: a viewBox and no fixed size.
    EXPECT_THAT(svg, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" "
                               "viewBox=\"0 0 1100 "));
    const std::string root = svg.substr(svg.find("<svg "), svg.find('>', svg.find("<svg ")));
    EXPECT_THAT(root, ::testing::Not(HasSubstr(" height=")));
    EXPECT_THAT(svg, HasSubstr(">OBV</text>"));
    EXPECT_THAT(svg, HasSubstr(">Price (candles)</text>"));
    EXPECT_THAT(svg, HasSubstr(">Sample &amp; &lt;test&gt;: 300 bars, 2024-01-02 to 2025-02-24<"));
    // Monthly ticks from the first month that begins in the chart.
    EXPECT_THAT(svg, HasSubstr("class=\"date\">2024-02</text>"));
    EXPECT_THAT(svg, HasSubstr("class=\"date\">2025-02</text>"));
    // The last close and the last total, with the digits that tell them from
    // the ticks beside them (-8M).
    EXPECT_THAT(svg, HasSubstr("class=\"last\" fill=\"#333\">78.45</text>"));
    EXPECT_THAT(svg, HasSubstr("class=\"last\" fill=\"#1f77b4\">-8.002M</text>"));

    // A long chart stays a small file: bars sharing a pixel column are drawn
    // by their extremes.
    std::vector<CKXBar> many(200000);
    // A sawtooth, so that neighbouring bars differ. At 950 pixels across, a column stands for
    // about 210 bars.
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].close = static_cast<double>(i % 977);
    }
    CKXBaseData plotted = MakeChartRecord(many);
    plotted.plots.plots.push_back({"OBV", std::vector<double>(many.size(), 1.0)});
    const std::string big = RenderSvgChart(BarsFile{}, plotted, "many");
    EXPECT_TRUE(WellFormed(big, why)) << why;
    // That is under 1.5 bytes a bar, which leaves no room for a point per bar.
    EXPECT_LT(big.size(), 300000u);
    EXPECT_THAT(big, HasSubstr(">Price (close)</text>"));
    EXPECT_THAT(big, HasSubstr(">many: 200,000 bars (no dates)<"));
    // Without dates, round bar numbers.
    EXPECT_THAT(big, HasSubstr("class=\"date\">100000</text>"));

    // No bars and no plots still make a document, which says so.
    const std::string empty = RenderSvgChart(BarsFile{}, CKXBaseData{}, "empty");
    EXPECT_TRUE(WellFormed(empty, why)) << why;
    EXPECT_THAT(empty, HasSubstr(">empty: no bars</text>"));
}

TEST(SvgChart, RoundTicksAZeroLineShortLargeValuesAndTheLastValue)
{
    std::vector<CKXBar> bars(4);
    for (std::size_t i = 0; i < 4; ++i) {
        CKXBar& bar = bars[i];
        bar.close = bar.open = bar.high = bar.low = 10.0 + static_cast<double>(i); // all positive
    }
    CKXBaseData base = MakeChartRecord(bars);
    // The plot crosses zero, from -0.4B to 1.53B, so its pane needs the zero line. Steps of 0.5B
    // put ticks at 0 to 1.5B, and -0.5B lies outside the axis.
    base.plots.plots.push_back({"OBV", {-0.4e9, 1.0e9, 1.53e9, 1.2e9}});
    const std::string svg = RenderSvgChart(BarsFile{}, base, "t");
    for (const char* tick : {">0</text>", ">0.5B</text>", ">1B</text>", ">1.5B</text>",
                             ">10</text>", ">10.5</text>", ">12</text>"}) {
        EXPECT_THAT(svg, HasSubstr(tick));
    }
    EXPECT_THAT(svg, HasSubstr("class=\"zero\""));
    EXPECT_THAT(svg, HasSubstr("class=\"last\" fill=\"#1f77b4\">1.2B</text>"));
    EXPECT_THAT(svg, HasSubstr("class=\"last\" fill=\"#333\">13</text>"));
    // Label text starts right after a tag's end, so this pattern would find a negative tick in
    // either pane.
    EXPECT_THAT(svg, ::testing::Not(HasSubstr(">-"))); // no price tick below zero
}

// Labels at the right edge count the value at the last bar only: a plot that
// stopped, or whose last bars are NaN, would otherwise show a stale value.
TEST(SvgChart, NoLastValueLabelWithoutAValueAtTheLastBar)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<CKXBar> bars(4);
    for (std::size_t i = 0; i < 4; ++i) {
        bars[i].close = 10.0 + static_cast<double>(i);
    }
    // The price pane is covered as well: its last close is NaN and must get no label, nor may 12,
    // the close before it, stand in.
    bars[3].close = nan;
    CKXBaseData base = MakeChartRecord(bars);
    // Three ways to lack a value at bar 3: NaN, a column of two values for four bars, and the
    // marker for a bar not plotted. The fourth plot has one and must be labelled.
    base.plots.plots.push_back({"NanAtTheEnd", {1.0, 2.0, nan, nan}});
    base.plots.plots.push_back({"Stopped", {5.0, 6.0}});
    base.plots.plots.push_back({"NotPlottedLast", {5.0, 6.0, 7.0, NotPlotted()}});
    base.plots.plots.push_back({"Plotted", {1.0, 2.0, 3.0, 4.25}});
    const std::string svg = RenderSvgChart(BarsFile{}, base, "t");
    std::vector<std::string> labels;
    for (std::size_t at = svg.find("class=\"last\""); at != std::string::npos;
         at = svg.find("class=\"last\"", at + 1)) {
        // The label's text lies between the end of the tag that holds the class and the start of
        // the next tag.
        const std::size_t text = svg.find('>', at) + 1;
        labels.push_back(svg.substr(text, svg.find('<', text) - text));
    }
    EXPECT_THAT(labels, ElementsAre("4.25")); // neither the NaN close nor a stale value
}

// A plot name in another code page, or with control characters, still gives
// a document that parses: such bytes become U+FFFD.
TEST(SvgChart, NamesThatAreNoUtf8GiveAValidDocument)
{
    std::vector<CKXBar> bars(3);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i].close = 1.0 + static_cast<double>(i);
    }
    CKXBaseData base = MakeChartRecord(bars);
    // FC alone is no valid UTF-8 and 01 is a control character that XML 1.0 forbids; both become
    // U+FFFD, the bytes EF BF BD. The pair C3 BC is a valid character and must be left as it is.
    base.plots.plots.push_back({"Schl\xFC"
                                "ssel\x01 \xC3\xBC",
                                {1.0, 2.0, 3.0}});
    const std::string svg = RenderSvgChart(BarsFile{}, base, "t");
    std::string why;
    EXPECT_TRUE(WellFormed(svg, why)) << why;
    EXPECT_THAT(svg, HasSubstr(">Schl\xEF\xBF\xBDssel\xEF\xBF\xBD \xC3\xBC</text>"));
}

// A value alone between gaps is a dot: a polyline of one point draws nothing.
TEST(SvgChart, AValueAloneBetweenGapsIsDrawn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<CKXBar> bars(5);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i].close = 1.0 + static_cast<double>(i);
    }
    CKXBaseData base = MakeChartRecord(bars);
    // NaN on both sides leaves bar 2 without a neighbour to draw a line to.
    base.plots.plots.push_back({"Lone", {nan, nan, 3.0, nan, nan}});
    const std::string svg = RenderSvgChart(BarsFile{}, base, "t");
    // Cut from the plot's title on, so that a polyline in the price pane before it is not counted.
    const std::string pane = svg.substr(svg.find(">Lone</text>"));
    EXPECT_THAT(pane, HasSubstr("<circle "));
    EXPECT_THAT(pane, Not(HasSubstr("<polyline ")));
}

TEST(SvgChart, UnixTimesAreLabelledInUtcAndWrittenAsRead)
{
    // The stamps are seconds: 3630 lie between them, so the second bar is at 10:00:30. The title
    // shows seconds where there are some, the tick names the minute as 10:00, and the CSV repeats
    // the stamps as they were read.
    const BarsFile bars = ParseBars("time,close,volume\n1704186000,1,1\n1704189630,2,1\n", "u.csv");
    EXPECT_TRUE(bars.unixTimes);
    CKXBaseData base = MakeChartRecord(bars.bars);
    base.plots.plots.push_back({"OBV", {0.0, 1.0}});
    const std::string svg = RenderSvgChart(bars, base, "u");
    EXPECT_THAT(svg, HasSubstr(">u: 2 bars, 2024-01-02 09:00 to 2024-01-02 10:00:30 UTC<"));
    EXPECT_THAT(svg, HasSubstr("class=\"date\">2024-01-02</text>"));
    EXPECT_THAT(svg, HasSubstr("class=\"date\">10:00</text>"));
    EXPECT_EQ(FormatPlotCsv(bars, base), "bar,time,OBV\n0,1704186000,0\n1,1704189630,1\n");
}

// The classes of the volume pane's columns, in order.
std::vector<std::string> VolumeKinds(const std::string& svg)
{
    std::vector<std::string> kinds;
    for (std::size_t at = svg.find(" column\""); at != std::string::npos;
         at = svg.find(" column\"", at + 1)) {
        // The match lies at the space before column; searching back from there finds the quote
        // that opens the class. From "up column" this takes "up".
        const std::size_t cls = svg.rfind('"', at - 1) + 1;
        kinds.push_back(svg.substr(cls, at - cls));
    }
    return kinds;
}

TEST(SvgChart, VolumeBarsFollowThePluginsTolerantRule)
{
    // Bar 0 has no previous close; then rose, held within 1e-7, fell, and
    // fell by exactly 1e-7, where Greater holds as the plug-in decides.
    const BarsFile bars =
        ParseBars("close,volume\n10,5\n11,5\n11.00000001,5\n1e-7,5\n0,5\n", "v.csv");
    // The moves after bar 0 are +1, about 1e-8, about -11 and -1e-7, in the order of the kinds
    // expected.
    const std::string svg = RenderSvgChart(bars, MakeChartRecord(bars.bars), "v");
    EXPECT_THAT(VolumeKinds(svg), ElementsAre("flat", "up", "flat", "down", "up"));
    EXPECT_THAT(svg, HasSubstr(">Volume (close <tspan"));
}

// Where bars share a pixel column, the column shows their mean volume, split
// into the volume of rising, falling and unchanged bars, and the title says
// so: the largest volume alone made a long chart a solid wall.
TEST(SvgChart, VolumeColumnsShowTheMeanOfTheirBarsSplitByTheCloseMove)
{
    // 950 pixel columns share the 1900 bars. A column holds an even and an odd bar, so apart from
    // the first it has one that falls back to 10 and one that rises to 11.
    std::vector<CKXBar> bars(1900); // two bars a column
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i].close = i % 2 == 0 ? 10.0 : 11.0;  // odd bars rise, even ones fall
        bars[i].volume = i % 2 == 0 ? 40.0 : 80.0; // a column's mean: 60
    }
    const std::string svg = RenderSvgChart(BarsFile{}, MakeChartRecord(bars), "v");
    EXPECT_THAT(svg, HasSubstr(">Volume per bar, the mean of each pixel column's 2 bars (close"));
    const std::vector<std::string> kinds = VolumeKinds(svg);
    // A column gives two parts, the rising one listed first: 950 columns make 1900.
    ASSERT_EQ(kinds.size(), 2 * 950u); // two parts a column
    EXPECT_EQ(kinds[0], "up");
    EXPECT_EQ(kinds[1], "flat"); // bar 0 has no previous close
    EXPECT_EQ(kinds[2], "up");
    EXPECT_EQ(kinds[3], "down");
    // The axis reaches the mean (60 at most), not the largest volume (80).
    EXPECT_THAT(svg, HasSubstr("class=\"value\">60</text>"));
    EXPECT_THAT(svg, ::testing::Not(HasSubstr("class=\"value\">80</text>")));
}

// Windows keeps a folder with an open file in it, so the failure is made on
// Linux only.
#if !defined(_WIN32)
TEST(OutputFiles, AFailedRenameNamesTheOutputsAlreadyReplaced)
{
    namespace fs = std::filesystem;
    // A random suffix keeps test runs at the same time apart, and a leftover folder of the same
    // name is removed before use.
    const fs::path work =
        fs::temp_directory_path() / ("output-files-" + std::to_string(std::random_device()()));
    fs::remove_all(work);
    fs::create_directories(work / "a");
    fs::create_directories(work / "b");
    const std::string first = (work / "a" / "x.csv").string();
    const std::string second = (work / "b" / "y.csv").string();
    std::string message;
    {
        // The order of calls matters: Add returns the handle that Write takes, Open comes before
        // the writes, and Commit renames the results into place. The block ends the object's life
        // before the files are looked at and the folder is removed.
        OutputFiles files;
        const std::size_t a = files.Add(first, "--out");
        const std::size_t b = files.Add(second, "--chart");
        files.Open();
        files.Write(a, "first\n");
        files.Write(b, "second\n");
        // The second rename now fails: its target became a folder.
        fs::create_directories(work / "b" / "y.csv" / "inside");
        // The blocking folder was made after Add and Open had accepted the path, so the failure
        // falls on the rename and not earlier. The first output is renamed before it, which the
        // message must then say.
        try {
            files.Commit();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    }
    EXPECT_THAT(message, HasSubstr("cannot rename "));
    EXPECT_THAT(message, HasSubstr("; already replaced: " + first));
    // The first output is not rolled back: its new content is in place.
    std::ifstream in(first);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "first");
    fs::remove_all(work);
}

// chart-host and check give an output they cannot write its exit status by
// the error's type, so every way an output fails is an OutputError: a folder
// that is not there, a full device, no temporary folder to stage in.
TEST(OutputFiles, EveryOutputThatCannotBeWrittenIsAnOutputError)
{
    namespace fs = std::filesystem;
    const fs::path work =
        fs::temp_directory_path() / ("output-error-" + std::to_string(std::random_device()()));
    fs::remove_all(work);
    fs::create_directories(work);
    {
        OutputFiles files;
        // A missing folder is found as the output is added, before there is anything to write.
        EXPECT_THROW(files.Add((work / "missing" / "x.csv").string(), "--out"), OutputError);
    }
    // On Linux writes to /dev/full fail for lack of space. The error is due from Commit, after
    // Add, Open and Write have gone through.
    if (fs::exists("/dev/full")) {
        OutputFiles files;
        const std::size_t full = files.Add("/dev/full", "--out");
        files.Open();
        files.Write(full, "values\n");
        EXPECT_THROW(files.Commit(), OutputError);
    }
    {
        const char* const was = std::getenv("TMPDIR");
        // Copied before setenv, which may make the pointer from getenv invalid. Whether the
        // variable was set at all is still known from was being null.
        const std::string saved = was == nullptr ? "" : was;
        // On POSIX systems TMPDIR names the temporary folder; here it points to one that does not
        // exist.
        setenv("TMPDIR", (work / "missing").c_str(), 1);
        OutputFiles files;
        // Staged in the temporary folder, which is found as it is added:
        // before a plug-in runs.
        EXPECT_THROW(files.Add("-", "--out"), OutputError);
        // A variable that was unset is removed again and not set to an empty text, as other tests
        // in the process look up the temporary folder too.
        if (was == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved.c_str(), 1);
        }
    }
    fs::remove_all(work);
}
#endif

// A chart of N bars of which the last ones arrive one at a time. Where there are bars, at least
// one is history: N=300 with K=5000 gives a session of 299, N=1 with K=1 gives 0.
struct LiveEdge
{
    std::size_t bars;    // N
    std::size_t live;    // K asked for
    std::size_t session; // the bars that arrive live: K, at most N - 1
};

std::ostream& operator<<(std::ostream& out, const LiveEdge& c)
{
    return out << "N=" << c.bars << " K=" << c.live;
}

class LiveSession : public ::testing::TestWithParam<LiveEdge>
{
};

// Whatever K, a reserved session moves no vector, reports its room split into
// the bars' and the stores', and plots the full run's values.
TEST_P(LiveSession, ReservedRoomMeansNoVectorMovesAndTheFullRunsValues)
{
    const LiveEdge& c = GetParam();
    ASSERT_NE(test::ObvModule().Execute(), nullptr) << test::ObvModule().Error();
    BarsFile sample = ReadBarsFile(SAMPLE_BARS);
    ASSERT_GE(sample.bars.size(), c.bars);
    sample.bars.resize(c.bars);
    // One run over the shortened sample on a fresh record. The statistics go to the caller's
    // object, so each run is given a new one.
    const auto run = [&](Schedule schedule, bool reserve, RunStats& stats) {
        RunOptions options;
        options.schedule = schedule;
        options.liveBars = c.live;
        options.reserveSession = reserve;
        CKXBaseData base;
        RunPlugin(test::ObvModule().Execute(), sample.bars, options, base, stats);
        return base;
    };
    EXPECT_EQ(SessionBars(c.live, c.bars), c.session);
    RunStats live;
    const CKXBaseData session = run(Schedule::Live, true, live);
    EXPECT_TRUE(live.liveSession);
    EXPECT_EQ(live.sessionReallocations, 0u); // bars, the series column and the plot stayed
    EXPECT_EQ(live.liveUpdateSeconds.size(), c.session);
    // One call for the history and one per live bar. With N=300 and K=120 that is 121 calls: 180
    // bars at first, then 120 more, which makes 300 with no bar computed twice.
    EXPECT_EQ(live.executeCalls, 1 + c.session);
    EXPECT_EQ(live.barsComputed, c.bars);
    // The room is what the session needs and no more: with K=120, 120 times sizeof(CKXBar) here,
    // and 120 times 16 bytes for the series column and the plot below.
    EXPECT_EQ(live.sessionRoomBarBytes, c.session * sizeof(CKXBar));
    // One series column and one plot, each sized to the full run's bars.
    const std::size_t stores = c.bars == 0 ? 0 : 2 * sizeof(double);
    EXPECT_EQ(live.sessionRoomSeriesBytes, c.session * stores);
    EXPECT_EQ(SeriesAndPlotBytes(session), c.bars * stores);
    RunStats full;
    EXPECT_EQ(FormatPlotCsv(sample, session),
              FormatPlotCsv(sample, run(Schedule::Full, true, full)));

    // Without the host's reservation the full columns move on the first
    // bar of the session: the bars, the series column and the plot.
    RunStats unreserved;
    run(Schedule::Live, false, unreserved);
    // Three is expected for a session of one bar and of 299 alike; with no live bar nothing grows
    // and nothing moves.
    EXPECT_EQ(unreserved.sessionReallocations, c.session == 0 ? 0u : 3u);
    EXPECT_EQ(unreserved.sessionRoomBarBytes + unreserved.sessionRoomSeriesBytes, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, LiveSession, ::testing::Values(
    LiveEdge{300, 0, 0}, LiveEdge{300, 1, 1}, LiveEdge{300, 120, 120}, LiveEdge{300, 299, 299},
    LiveEdge{300, 300, 299}, LiveEdge{300, 5000, 299}, LiveEdge{1, 1, 0}, LiveEdge{1, 0, 0},
    LiveEdge{0, 3, 0}));
// clang-format on

} // namespace
