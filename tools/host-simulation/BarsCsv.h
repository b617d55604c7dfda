// Reading bars from CSV as traders' tools export them: a header row, then
// one bar per row, held oldest first whatever the file's order.
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/support/Errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace charthost {

// One text per bar, packed into one buffer: a vector of strings would cost
// 32 bytes a bar before the text.
class BarTexts
{
public:
    std::size_t size() const { return spans_.size(); }
    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(text_.data() + (spans_[i] >> 16), spans_[i] & 0xFFFF);
    }
    // Appends `first`, and `second` after a space when it is not empty.
    // Texts longer than 65,535 bytes are cut there.
    void Append(std::string_view first, std::string_view second = {});
    void Reserve(std::size_t texts, std::size_t bytes);
    std::size_t Bytes() const { return text_.size(); }
    // Reverses the order of the texts (their bytes stay where they are).
    void Reverse();
    // Whether some text holds a character that CSV must quote.
    bool AnyNeedsQuotes() const;

private:
    std::string text_;
    std::vector<std::uint64_t> spans_; // offset << 16 | length
};

inline constexpr unsigned kNoOpen = 1;
inline constexpr unsigned kNoHigh = 2;
inline constexpr unsigned kNoLow = 4;

struct BarsFile
{
    // The bar-time column's name as read: with separate date and time
    // columns, both names joined by a space. Empty when there is none.
    std::string dateHeader;
    // One per bar when dateHeader is set, as written (date and time joined
    // by a space), in the bars' order.
    BarTexts dates;
    // Whether the bar times are unix stamps, which a chart shows as UTC.
    bool unixTimes = false;
    // Oldest first. `time` is the bar time in milliseconds since 1970-01-01
    // UTC when dateHeader is set, else the bar's index.
    std::vector<CKXBar> bars;
    bool hasOhlc = false; // open, high and low columns were all present
    // The price columns the file lacks, whose values are the close's:
    // kNoOpen | kNoHigh | kNoLow.
    unsigned missingPrices = 0;
    // What the reader did that the user should know, and the warnings, one
    // line each, once each, naming the file: "in.csv: dates run newest
    // first; ...", "in.csv: warning: 2 bars have a negative volume ...".
    std::vector<std::string> notes;
};

struct ReadOptions
{
    // A missing value (an empty field, "-", "null", "N/A", "NaN" ...) in a
    // column that is read: an input error, or the bar is dropped (and a note
    // says how many were).
    enum class Missing { Error, Skip } missing = Missing::Error;
    // A file without a volume column, or a missing volume value: an input
    // error (or, for the value, as `missing` says), or (for another
    // instrument than the chart's, an index or a currency pair that trades
    // none) read as NaN, which a note says.
    bool volumeOptional = false;
    // What messages call the file: "cannot open the bars file".
    const char* what = "bars file";
    // How a day-month-year column reads (--date-order): from the file's
    // dates, which a file of days 1 to 12 alone cannot tell, or as given.
    DayOrder dayOrder = DayOrder::Unknown;
};

// Parses CSV text: bytes into lines (CsvLines.h), the header into column
// roles (CsvHeader.h), the fields of each row into a bar (numbers as
// CsvNumber.h reads them, bar times as BarTime.h does), the order of bar
// times (BarOrder.h), and the notes (CsvNotes.h). A first line "sep=;"
// names the separator, else the header's most frequent of ',', ';' and tab
// does. Columns are found by name, case-insensitively, with or without
// angle brackets and ignoring blanks, '_', '/' and '.', in English or in the
// words of German, French, Spanish, Italian, Portuguese, Russian and
// Japanese exports (in UTF-8, or a header in code page 1252, 1251 or 932):
// close (last, price, ...) and volume (vol, real volume; tick volume,
// tickvol) are required; open, high, low, and a bar time (date, datetime,
// timestamp, time; or a date and a time column, joined) are optional;
// others are ignored. Fields may be quoted. Dates run oldest or newest
// first (the latter are reversed, with a note); times with a UTC offset
// are read as UTC; the hour repeated as daylight saving time ends is
// placed an hour on, with a note. Throws InputError naming `fileName`, the
// line and the column (counted in characters) for a header without close
// or volume (listing the columns found and the names accepted), a short or
// long row, a row's first field (by column) that is not a number or not a
// date, dates out of order, or a day-month-year column whose order the
// file cannot decide.
BarsFile ParseBars(std::string_view text, const std::string& fileName,
                   const ReadOptions& options = {});

// Reads and parses a file, in chunks (the whole text is never held); an
// unreadable file is an InputError too. `kStandardInput` ("-") reads
// standard input, named "<stdin>" in messages; it can be read once.
inline constexpr const char* kStandardInput = "-";
// What messages and titles call a file given as `path`: "<stdin>" for
// standard input, as compilers say, else the path.
std::string ShownName(const std::string& path);
BarsFile ReadBarsFile(const std::string& path, const ReadOptions& options = {});

} // namespace charthost
