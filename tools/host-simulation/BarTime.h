// Bar times as exports write them: a date in one of several forms,
// optionally with a time of day, or a unix stamp; read into milliseconds
// since 1970-01-01 00:00 UTC, so that bar times compare as times.
//
// A wall-clock time without a zone is taken as UTC: bars are ordered by it,
// never shifted. A time with a UTC offset ("+01:00", "-0500", "Z") is
// converted to UTC, so that a file whose offset changes keeps one time line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace charthost {

// The forms of a date. A column keeps the form (and the separator) of its
// first value.
enum class DateForm : std::uint8_t {
    YearFirst,    // YYYY-MM-DD, YYYY.MM.DD or YYYY/MM/DD
    Compact,      // YYYYMMDD
    DayMonthYear, // MM/DD/YYYY or DD/MM/YYYY (also with '.' or '-')
    UnixSeconds,  // 9 or 10 digits
    UnixMillis,   // 12 or 13 digits
    MonthName,    // Dec 16, 2024 or December 16, 2024 (English month names)
    DayMonthName, // 16-Dec-2024 or 16 December 2024
};

// Which of the first two numbers of a DayMonthYear date is the month.
enum class DayOrder : std::uint8_t { Unknown, MonthFirst, DayFirst };

// What a bar-time column has shown so far. Starts empty; the first value
// fixes `form` and `separator`; the first DayMonthYear value with a number
// above 12 fixes `order`.
struct DateColumn
{
    bool known = false;
    DateForm form = DateForm::YearFirst;
    char separator = 0;
    DayOrder order = DayOrder::Unknown;
};

enum class DateError : std::uint8_t {
    None,
    NotADate,    // in no form read here
    OtherForm,   // a form (or separator) other than the column's first value's
    BadMonth,    // month out of 1..12 (for DayMonthYear: in the column's order)
    BadDay,      // no such day in that month
    BadTime,     // a time of day that is malformed or out of range
    TimeNotHere, // a time of day where none may be (after a unix stamp)
};

struct ParsedDate
{
    std::int64_t millis = 0; // for an undecided DayMonthYear: read month first
    bool hasTime = false;    // a time of day followed the date
    // For a DayMonthYear date in a column whose order is still Unknown: the
    // order that this value proves (a number above 12), or Unknown when both
    // numbers are 12 or less and both readings are valid dates.
    DayOrder proves = DayOrder::Unknown;
    // The time carried a UTC offset (Z is +00:00), which `millis` has
    // taken off: `millis` is UTC.
    bool zoned = false;
    int offsetMinutes = 0; // east of UTC: +01:00 is 60
};

// Parses one date field (already trimmed) against `column`, which it fixes
// on the first value. Changes `column` only when it was not yet known, and
// never its order: the caller decides the order from `proves`, or sets it
// before the first value (as --date-order gives it).
DateError ParseDate(std::string_view text, DateColumn& column, ParsedDate& out);

// A UTC offset read after a time of day.
struct UtcOffset
{
    bool given = false;
    int minutes = 0; // east of UTC
};

// Parses a time of day: H:MM, H:MM:SS or H:MM:SS.fff (up to nine fraction
// digits, kept to the millisecond), HHMM or HHMMSS, optionally followed by
// AM or PM (then the hour is 1 to 12) and by Z or a UTC offset (+HH:MM,
// +HHMM or +HH, or with '-'; at most 14 hours), which is stored in `offset`
// (when it is null, only Z is read). Returns milliseconds into the day as
// written (the offset not applied), or -1.
std::int64_t ParseTimeOfDay(std::string_view text, UtcOffset* offset = nullptr);

// "+01:00", "-05:00".
std::string FormatOffset(int minutes);

// A month-first reading of an ambiguous DayMonthYear date, read day first
// instead (and back): the same year and time of day, day and month swapped.
std::int64_t SwapDayAndMonth(std::int64_t millis);

// "YYYY-MM-DD HH:MM", with ":SS" when the seconds are not 0 (UTC).
std::string FormatUtc(std::int64_t millis);

// The UTC calendar day of a bar time, and that day as days since 1970-01-01
// (negative before it).
struct UtcDate
{
    std::int64_t year;
    std::int64_t month; // 1 to 12
    std::int64_t day;   // 1 to 31
};
UtcDate UtcDateOf(std::int64_t millis);
std::int64_t UtcDayOf(std::int64_t millis);

// The names of the forms, for messages.
std::string DateFormName(const DateColumn& column);
extern const char* const kDateForms;

} // namespace charthost
