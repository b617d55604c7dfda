/*
 * Converts between the text of dates and times and milliseconds since 1970-01-01 UTC, using its
 * own calendar arithmetic instead of the C library's. ParseDate recognises a date's form by its
 * leading characters, checks it against what the column's earlier dates settled, turns it into
 * days with DaysFromCivil and leaves any time after it to ParseTimeOfDay, which in turn reads an
 * offset with ReadOffset. The formatting functions go the other way through DayOf and
 * CivilFromDays. The DateColumn passed in is the only state carried from one date to the next, so
 * a column's dates must share one.
 */
#include "tools/host-simulation/BarTime.h"

#include <cstdio>

namespace charthost {
namespace {

constexpr std::int64_t kMillisPerDay = 86400000;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its year and shifts no later month.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years. Subtracting 399 makes the division round down for negative years, which
    // keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
    // for April, 61 for May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself, era 4 gives 584388 and dayOfEra is 135080, which add up to 719468 and so
    // to day 0.
    return era * 146097 + dayOfEra - 719468;
}

// A calendar date with month 1 to 12 and day 1 to 31, unlike the March-based months used inside
// the conversions.
struct Civil
{
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// The inverse of DaysFromCivil.
Civil CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365; the last term keeps the final day of the era
    // in year 399 instead of starting year 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    // Back from March as 0 to January as 1; the last two shifted months, 10 and 11, belong to the
    // next calendar year, which the return adds.
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    return Civil{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The month must already be known to lie in 1 to 12, since it indexes the table.
std::int64_t DaysInMonth(std::int64_t year, std::int64_t month)
{
    static const std::int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads the digits at `pos` and moves past them; `count` is how many there
// were. Only the first 18 go into the value, so it cannot overflow; callers
// refuse longer runs by their count.
inline std::int64_t Digits(std::string_view text, std::size_t& pos, std::size_t& count)
{
    std::int64_t value = 0;
    count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (count < 18) {
            value = value * 10 + (text[pos] - '0');
        }
        ++count;
        ++pos;
    }
    return value;
}

// Floor division by a day, so that times before 1970 split into a day and a
// time of day as well.
std::int64_t DayOf(std::int64_t millis)
{
    // Plain division would round toward zero and put -1 ms into day 0; this gives day -1, with
    // 86399999 ms left as the time of day.
    return millis >= 0 ? millis / kMillisPerDay : -((-millis + kMillisPerDay - 1) / kMillisPerDay);
}

// `upper` has to be a capital letter; its small form is found by the fixed distance between the
// two cases in ASCII.
bool IsLetter(char c, char upper)
{
    return c == upper || c == upper + ('a' - 'A');
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The month an English name or its abbreviation names ("Dec", "December",
// "Sept", any case), with an optional final '.'; moves past it. 0 for none.
std::int64_t MonthName(std::string_view text, std::size_t& pos)
{
    static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                          "may",       "june",     "july",     "august",
                                          "september", "october",  "november", "december"};
    std::string word;
    // Ten letters are one more than "september", the longest name, so a longer word stops here and
    // matches nothing.
    while (pos < text.size() && IsAlpha(text[pos]) && word.size() < 10) {
        // Setting this bit turns an ASCII capital into its small letter and leaves small letters
        // as they are.
        word += static_cast<char>(text[pos] | 0x20);
        ++pos;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
    }
    for (std::int64_t month = 1; month <= 12; ++month) {
        const std::string_view name = kMonths[month - 1];
        // An abbreviation must be exactly three letters, apart from "sept": "Dec" and "December"
        // match, "Dece" does not.
        if (word == name || (word.size() == 3 && name.substr(0, 3) == word) ||
            (month == 9 && word == "sept")) {
            return month;
        }
    }
    return 0;
}

} // namespace

// Describes the forms ParseDate accepts, so a form added there belongs in this text as well.
const char* const kDateForms =
    "YYYY-MM-DD, YYYY.MM.DD, YYYYMMDD, MM/DD/YYYY or DD/MM/YYYY, Dec 16, 2024, 16-Dec-2024 or "
    "16 December 2024, each optionally with a time HH:MM[:SS] and a UTC offset, or unix seconds "
    "(9-10 digits) or milliseconds (12-13 digits)";

namespace {

// Reads a date with a month's name from the start of `text`, in `form`:
// "Dec 16, 2024" (MonthName) or "16-Dec-2024", "16 December 2024"
// (DayMonthName); leaves `pos` after the year. Apart from ParseDate, which
// stays small enough for its digits to be read inline.
bool MonthNameDate(std::string_view text, DateForm form, std::size_t& pos, char& separator,
                   std::int64_t& year, std::int64_t& month, std::int64_t& day)
{
    std::size_t count = 0;
    pos = 0;
    if (form == DateForm::MonthName) {
        month = MonthName(text, pos);
        separator = pos < text.size() ? text[pos] : '\0';
        if (month == 0 || separator != ' ') {
            return false;
        }
        ++pos;
        day = Digits(text, pos, count);
        if (count == 0 || count > 2) {
            return false;
        }
        // The comma is optional, but a space must follow the day: "Dec 16 2024" passes and "Dec
        // 16,2024" does not.
        pos += pos < text.size() && text[pos] == ',' ? 1 : 0;
        if (pos >= text.size() || text[pos] != ' ') {
            return false;
        }
    } else {
        day = Digits(text, pos, count);
        // Can be read without a bounds check because ParseDate takes this path only after seeing a
        // separator and a letter behind the day.
        separator = text[pos];
        ++pos;
        month = MonthName(text, pos);
        // Both separators must agree, so "16-Dec 2024" is refused.
        if (month == 0 || pos >= text.size() || text[pos] != separator) {
            return false;
        }
    }
    ++pos;
    year = Digits(text, pos, count);
    return count == 4;
}

} // namespace

// The number of leading digits and the character after them choose the form. The column is written
// only when the whole text has been accepted, so a refused date settles nothing for those that
// follow. On an error `out` may be partly filled and should not be used.
DateError ParseDate(std::string_view text, DateColumn& column, ParsedDate& out)
{
    out = ParsedDate{};
    std::size_t pos = 0;
    std::size_t firstCount = 0;
    const std::int64_t first = Digits(text, pos, firstCount);
    DateForm form = DateForm::YearFirst;
    char separator = 0;
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    const char next = pos < text.size() ? text[pos] : '\0';
    if (firstCount == 0 && !text.empty() && IsAlpha(text[0])) {
        form = DateForm::MonthName;
        if (!MonthNameDate(text, form, pos, separator, year, month, day)) {
            return DateError::NotADate;
        }
    } else if (firstCount == 0) {
        return DateError::NotADate;
    } else if (firstCount <= 2 && (next == '-' || next == ' ') && pos + 1 < text.size() &&
               IsAlpha(text[pos + 1])) {
        form = DateForm::DayMonthName;
        pos = 0;
        if (!MonthNameDate(text, form, pos, separator, year, month, day)) {
            return DateError::NotADate;
        }
    } else if (next == '-' || next == '.' || next == '/') {
        separator = next;
        ++pos;
        std::size_t secondCount = 0;
        const std::int64_t second = Digits(text, pos, secondCount);
        if (secondCount == 0 || secondCount > 2 || pos >= text.size() || text[pos] != separator) {
            return DateError::NotADate;
        }
        ++pos;
        std::size_t thirdCount = 0;
        const std::int64_t third = Digits(text, pos, thirdCount);
        // With the year first, month and day may have one digit or two, so "2024-1-5" is accepted.
        if (firstCount == 4 && thirdCount >= 1 && thirdCount <= 2) {
            year = first;
            month = second;
            day = third;
        } else if (firstCount <= 2 && thirdCount == 4) {
            form = DateForm::DayMonthYear;
            year = third;
            // The column's order: decided by an earlier date, or given.
            DayOrder order = column.order;
            if (order == DayOrder::Unknown) {
                if (first > 12 && second > 12) {
                    return DateError::BadMonth;
                }
                // A number above 12 can only be a day: 16/12/2024 proves day first and 12/16/2024
                // month first. 05/06/2024 proves nothing and is read as May 6; SwapDayAndMonth can
                // turn it into June 5. The proof goes out through `out.proves`, as the column's
                // order is not changed here.
                out.proves = first > 12    ? DayOrder::DayFirst
                             : second > 12 ? DayOrder::MonthFirst
                                           : DayOrder::Unknown;
                order = out.proves == DayOrder::Unknown ? DayOrder::MonthFirst : out.proves;
            }
            month = order == DayOrder::MonthFirst ? first : second;
            day = order == DayOrder::MonthFirst ? second : first;
        } else {
            return DateError::NotADate;
        }
    } else if (firstCount == 8) {
        form = DateForm::Compact;
        // 20241216 splits into 2024, 12 and 16.
        year = first / 10000;
        month = first / 100 % 100;
        day = first % 100;
    } else if (firstCount == 9 || firstCount == 10 || firstCount == 12 || firstCount == 13) {
        form = firstCount <= 10 ? DateForm::UnixSeconds : DateForm::UnixMillis;
        // Unix times return before the common checks below, so the form is compared here, without
        // a separator.
        if (column.known && form != column.form) {
            return DateError::OtherForm;
        }
        if (pos != text.size()) {
            // A time of day after a unix time gets its own error, because the number already holds
            // the time.
            return next == ' ' || next == 'T' ? DateError::TimeNotHere : DateError::NotADate;
        }
        out.millis = form == DateForm::UnixSeconds ? first * 1000 : first;
        out.hasTime = true;
        column.known = true;
        column.form = form;
        return DateError::None;
    } else {
        return DateError::NotADate;
    }
    // One column keeps to one form and one separator: after 2024-12-16, neither 2024.12.17 nor
    // 20241217 is accepted. Compact dates keep the separator 0, so they agree with each other.
    if (column.known && (form != column.form || separator != column.separator)) {
        return DateError::OtherForm;
    }
    // The month goes first, as DaysInMonth relies on it.
    if (month < 1 || month > 12) {
        return DateError::BadMonth;
    }
    if (day < 1 || day > DaysInMonth(year, month)) {
        return DateError::BadDay;
    }
    out.millis = DaysFromCivil(year, month, day) * kMillisPerDay;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') {
            return DateError::NotADate;
        }
        ++pos;
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        UtcOffset offset;
        const std::int64_t time = ParseTimeOfDay(text.substr(pos), &offset);
        if (time < 0) {
            return DateError::BadTime;
        }
        // Local time minus its offset is UTC: 01:00 at +02:00 on December 16 becomes 23:00 on
        // December 15. Without an offset the clock time is kept as if it were UTC.
        out.millis += time - std::int64_t{offset.minutes} * 60000;
        out.hasTime = true;
        out.zoned = offset.given;
        out.offsetMinutes = offset.minutes;
    }
    if (!column.known) {
        column.known = true;
        column.form = form;
        column.separator = separator;
    }
    return DateError::None;
}

namespace {

// Reads "Z", or a sign and HH, HHMM or HH:MM, at `pos` to the end of `text`.
bool ReadOffset(std::string_view text, std::size_t pos, UtcOffset& offset)
{
    // Only a capital Z that ends the text counts.
    if (text.substr(pos) == "Z") {
        offset = UtcOffset{true, 0};
        return true;
    }
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
        return false;
    }
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    std::size_t count = 0;
    std::int64_t hours = Digits(text, pos, count);
    std::int64_t minutes = 0;
    // Four digits hold both parts: 0530 splits into 5 hours and 30 minutes. Otherwise the hours
    // need exactly two digits, so "+5" is refused.
    if (count == 4) {
        minutes = hours % 100;
        hours /= 100;
    } else if (count != 2) {
        return false;
    } else if (pos < text.size() && text[pos] == ':') {
        ++pos;
        minutes = Digits(text, pos, count);
        if (count != 2) {
            return false;
        }
    }
    if (pos != text.size() || hours > 14 || minutes > 59) {
        return false;
    }
    // The sign covers hours and minutes together: -05:30 is -330. `offset` is written only on
    // success.
    offset = UtcOffset{true, sign * static_cast<int>(hours * 60 + minutes)};
    return true;
}

} // namespace

std::string FormatOffset(int minutes)
{
    // The sign is taken apart first, because -30 / 60 is 0 and would lose it; -30 gives "-00:30".
    const int magnitude = minutes < 0 ? -minutes : minutes;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return buffer;
}

// Returns milliseconds since midnight, 0 to 86399999, or -1 for text it cannot read. The parts
// must come in order: the clock time, AM or PM, then the offset, with optional spaces between
// them.
std::int64_t ParseTimeOfDay(std::string_view text, UtcOffset* offset)
{
    std::size_t pos = 0;
    std::size_t count = 0;
    std::int64_t hour = Digits(text, pos, count);
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == ':') {
        if (count < 1 || count > 2) {
            return -1;
        }
        ++pos;
        minute = Digits(text, pos, count);
        if (count != 2) {
            return -1;
        }
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            second = Digits(text, pos, count);
            if (count != 2) {
                return -1;
            }
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                const std::int64_t fraction = Digits(text, pos, count);
                if (count < 1 || count > 9) {
                    return -1;
                }
                // Scaled to three digits, with finer ones cut off: ".5" becomes 500 and ".123456"
                // becomes 123. The digit count is needed because ".05" and ".5" have the same
                // value.
                millis = fraction;
                for (std::size_t k = count; k < 3; ++k) {
                    millis *= 10;
                }
                for (std::size_t k = 3; k < count; ++k) {
                    millis /= 10;
                }
            }
        }
    } else if (count == 4 || count == 6) {
        const std::int64_t digits = hour;
        // Without colons, 0930 is 9:30 and 093015 is 9:30:15.
        hour = count == 4 ? digits / 100 : digits / 10000;
        minute = count == 4 ? digits % 100 : digits / 100 % 100;
        second = count == 4 ? 0 : digits % 100;
    } else {
        return -1;
    }
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    if (pos + 1 < text.size() && (IsLetter(text[pos], 'A') || IsLetter(text[pos], 'P')) &&
        IsLetter(text[pos + 1], 'M')) {
        // Checked before the conversion, which would otherwise fold 13 PM into a valid hour.
        if (hour < 1 || hour > 12) {
            return -1;
        }
        // The remainder turns 12 into 0, so 12 AM is hour 0, 12 PM is 12 and 1 PM is 13.
        hour = hour % 12 + (IsLetter(text[pos], 'P') ? 12 : 0);
        pos += 2;
    }
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    UtcOffset zone;
    // Whatever is left must be an offset in full; other trailing text makes the time unreadable.
    if (pos < text.size() && !ReadOffset(text, pos, zone)) {
        return -1;
    }
    // A caller that passes no `offset` could not learn of a shift, so a non-zero one is refused;
    // "Z" and "+00:00" still pass, as they change nothing.
    if ((zone.given && zone.minutes != 0 && offset == nullptr) || hour > 23 || minute > 59 ||
        second > 59) {
        return -1;
    }
    if (offset != nullptr) {
        *offset = zone;
    }
    return ((hour * 60 + minute) * 60 + second) * 1000 + millis;
}

// Exchanges the two numbers and keeps the time of day, so 2024-05-06 10:00 becomes 2024-06-05
// 10:00. The day must be 12 or less, since it becomes the month and is not checked here.
std::int64_t SwapDayAndMonth(std::int64_t millis)
{
    const std::int64_t days = DayOf(millis);
    const Civil date = CivilFromDays(days);
    return DaysFromCivil(date.year, date.day, date.month) * kMillisPerDay +
           (millis - days * kMillisPerDay);
}

std::string FormatUtc(std::int64_t millis)
{
    const std::int64_t days = DayOf(millis);
    const Civil date = CivilFromDays(days);
    // DayOf rounds down, so this is never negative, even before 1970; milliseconds are dropped.
    const std::int64_t seconds = (millis - days * kMillisPerDay) / 1000;
    char buffer[48];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld",
                      static_cast<long long>(date.year), static_cast<long long>(date.month),
                      static_cast<long long>(date.day), static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    std::string out(buffer, static_cast<std::size_t>(length));
    // Seconds appear only when they are not zero: time 0 gives "1970-01-01 00:00".
    if (seconds % 60 != 0) {
        std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(seconds % 60));
        out += buffer;
    }
    return out;
}

UtcDate UtcDateOf(std::int64_t millis)
{
    const Civil date = CivilFromDays(DayOf(millis));
    return UtcDate{date.year, date.month, date.day};
}

// Also serves wall-clock times without an offset, for which it gives the local day.
std::int64_t UtcDayOf(std::int64_t millis)
{
    return DayOf(millis);
}

std::string DateFormName(const DateColumn& column)
{
    const std::string s(1, column.separator);
    switch (column.form) {
    case DateForm::YearFirst:
        return "YYYY" + s + "MM" + s + "DD";
    case DateForm::Compact:
        return "YYYYMMDD";
    case DateForm::DayMonthYear:
        // While no date has settled the order, both readings are named.
        return column.order == DayOrder::MonthFirst ? "MM" + s + "DD" + s + "YYYY"
               : column.order == DayOrder::DayFirst
                   ? "DD" + s + "MM" + s + "YYYY"
                   : "MM" + s + "DD" + s + "YYYY or DD" + s + "MM" + s + "YYYY";
    case DateForm::UnixSeconds:
        return "unix seconds";
    case DateForm::UnixMillis:
        return "unix milliseconds";
    case DateForm::MonthName:
        // This form has a fixed spelling, as MonthNameDate accepts only spaces around its day.
        return "Mon DD, YYYY";
    case DateForm::DayMonthName:
        return "DD" + s + "Mon" + s + "YYYY";
    }
    return "";
}

} // namespace charthost
