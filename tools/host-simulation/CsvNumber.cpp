#include "tools/host-simulation/CsvNumber.h"

#include <array>
#include <string>

namespace charthost {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool IsMissingValue(std::string_view text)
{
    static const std::array<std::string_view, 9> markers{"-",   "null", "NULL", "Null", "N/A",
                                                         "n/a", "NA",   "#N/A", "None"};
    for (const std::string_view marker : markers) {
        if (text == marker) {
            return true;
        }
    }
    return false;
}

namespace {

// The spellings of NaN that C++ writes, and so reads back as a number.
bool IsWrittenNan(std::string_view text)
{
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return text.substr(0, 3) == "nan";
}

// Removes a plus sign, and one currency sign at the front (after an optional
// sign) or at the back, with blanks next to it; keeps the minus sign in
// `negative`.
std::string_view WithoutCurrency(std::string_view text, bool& negative)
{
    static const std::array<std::string_view, 4> signs{"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};
    negative = false;
    std::string_view rest = text;
    const auto isSigned = [](std::string_view s) {
        return !s.empty() && (s.front() == '-' || s.front() == '+');
    };
    if (isSigned(rest)) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
        if (isSigned(rest)) {
            negative = false;
            return text; // two signs: no number, as written
        }
    }
    for (const std::string_view sign : signs) {
        if (rest.substr(0, sign.size()) == sign) {
            rest.remove_prefix(sign.size());
            while (!rest.empty() && rest.front() == ' ') {
                rest.remove_prefix(1);
            }
            return rest;
        }
        if (rest.size() > sign.size() && rest.substr(rest.size() - sign.size()) == sign) {
            rest.remove_suffix(sign.size());
            while (!rest.empty() && rest.back() == ' ') {
                rest.remove_suffix(1);
            }
            return rest;
        }
    }
    // No currency sign: a minus sign stays where from_chars reads it.
    if (negative) {
        negative = false;
        return text;
    }
    return rest;
}

enum class Grouping { None, Valid, Invalid };

// Whether the commas in `text` separate groups of three digits in its whole
// part, as in 1,234,567.25; counts them.
Grouping CheckGrouping(std::string_view text, std::size_t& commas, bool& point)
{
    commas = 0;
    point = false;
    std::size_t pos = text.size() > 0 && text[0] == '-' ? 1 : 0;
    std::size_t group = 0;
    for (; pos < text.size() && text[pos] != '.'; ++pos) {
        if (IsDigit(text[pos])) {
            ++group;
            continue;
        }
        if (text[pos] != ',' || group == 0 || (commas == 0 ? group > 3 : group != 3)) {
            return commas == 0 ? Grouping::None : Grouping::Invalid;
        }
        ++commas;
        group = 0;
    }
    if (commas == 0) {
        return Grouping::None;
    }
    if (group != 3) {
        return Grouping::Invalid;
    }
    point = pos < text.size();
    for (++pos; pos < text.size(); ++pos) {
        if (!IsDigit(text[pos])) {
            return Grouping::Invalid;
        }
    }
    return Grouping::Valid;
}

} // namespace

namespace {

// The digits of `text` from `pos` on, and where they stop.
std::size_t DigitsFrom(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

// Whether `text` (after an optional minus sign) is a number with a decimal
// comma that no thousands separator can be: "101,5", "0,125", "1234,5678",
// or with points between groups of three before it, "1.234,56"; or a whole
// number whose points group thousands, as only two or more can show,
// "1.234.567". Writes it with a decimal point (if any) into `out`.
bool DecimalCommaForm(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t pos = !text.empty() && text[0] == '-' ? 1 : 0;
    out.append(text.substr(0, pos));
    const std::size_t whole = pos;
    std::size_t group = DigitsFrom(text, pos) - pos;
    if (group == 0) {
        return false;
    }
    out.append(text.substr(pos, group));
    pos += group;
    bool points = false;
    while (pos < text.size() && text[pos] == '.') {
        if (group > 3 || (points && group != 3)) {
            return false;
        }
        group = DigitsFrom(text, pos + 1) - pos - 1;
        if (group != 3) {
            return false;
        }
        out.append(text.substr(pos + 1, group));
        pos += 1 + group;
        points = true;
    }
    if (pos == text.size() && points && out.size() - whole > 6) {
        return true; // "1.234.567": two points or more group thousands alone
    }
    if (pos >= text.size() || text[pos] != ',') {
        return false;
    }
    const std::size_t fraction = DigitsFrom(text, pos + 1) - pos - 1;
    if (fraction == 0 || pos + 1 + fraction != text.size()) {
        return false;
    }
    // "1,234" could be a thousand; a whole part of one zero cannot be.
    const bool zero = pos - whole == 1 && text[whole] == '0';
    if (fraction == 3 && !points && !zero) {
        return false;
    }
    out += '.';
    out.append(text.substr(pos + 1));
    return true;
}

// The length of a blank that groups thousands at `pos`: a space, a
// no-break space or a narrow no-break space (as French and Russian exports
// write "1 234,50"), or 0.
std::size_t GroupBlank(std::string_view text, std::size_t pos)
{
    for (const std::string_view blank :
         {std::string_view(" "), std::string_view("\xC2\xA0"), std::string_view("\xE2\x80\xAF")}) {
        if (text.substr(pos, blank.size()) == blank) {
            return blank.size();
        }
    }
    return 0;
}

// `text` without the blanks between its groups of three digits ("1 234,50"
// as "1234,50", "12 345" as "12345"), when it has such blanks and nothing
// else between digits; else false. A blank is never a decimal mark, so
// this reads the same whatever the separator.
bool WithoutGroupBlanks(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t pos = !text.empty() && text[0] == '-' ? 1 : 0;
    out.append(text.substr(0, pos));
    std::size_t group = DigitsFrom(text, pos) - pos;
    if (group == 0 || group > 3) {
        return false;
    }
    out.append(text.substr(pos, group));
    pos += group;
    bool any = false;
    while (const std::size_t blank = GroupBlank(text, pos)) {
        group = DigitsFrom(text, pos + blank) - pos - blank;
        if (group != 3) {
            return false;
        }
        out.append(text.substr(pos + blank, group));
        pos += blank + group;
        any = true;
    }
    out.append(text.substr(pos));
    return any;
}

// The power of ten a volume's suffix stands for, or 0: K, M and B (or k, m,
// b), as finance sites write volumes ("45.6K", "1.35M").
int SuffixPower(char c)
{
    switch (c) {
    case 'K':
    case 'k':
        return 3;
    case 'M':
    case 'm':
        return 6;
    case 'B':
    case 'b':
        return 9;
    default:
        return 0;
    }
}

} // namespace

bool IsPointBeforeThree(std::string_view text)
{
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.size() >= 4 ? text.size() - 4 : 0;
    // "0.200" cannot be thousands: no group of them starts with 0.
    return point > start && point - start <= 3 && text[point] == '.' && text[start] != '0' &&
           DigitsFrom(text, start) == point && DigitsFrom(text, point + 1) == text.size();
}

NumberStatus ReadNumberSlowly(std::string_view text, char separator, double& value,
                              std::size_t& bad, bool suffixed)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    std::size_t stop = text.size();
    while (stop > start && (text[stop - 1] == ' ' || text[stop - 1] == '\t')) {
        --stop;
    }
    const std::string_view trimmed = text.substr(start, stop - start);
    bad = start;
    if (trimmed.empty() || IsMissingValue(trimmed)) {
        return NumberStatus::Missing;
    }

    bool negative = false;
    std::string_view bare = WithoutCurrency(trimmed, negative);
    // The suffix becomes an exponent, so that "1.35M" reads as 1350000
    // exactly rather than as 1.35 times a million.
    int power = 0;
    if (suffixed && bare.size() > 1 && IsDigit(bare[bare.size() - 2])) {
        power = SuffixPower(bare.back());
        bare.remove_suffix(power > 0 ? 1 : 0);
    }
    std::string ungrouped;
    if (WithoutGroupBlanks(bare, ungrouped)) {
        bare = ungrouped;
    }
    std::size_t commas = 0;
    bool point = false;
    const Grouping grouping = CheckGrouping(bare, commas, point);
    std::string decimal;
    const bool commaForm = DecimalCommaForm(bare, decimal);
    if (commaForm && separator == ',' && grouping != Grouping::Valid &&
        bare.find(',') != std::string_view::npos) {
        return NumberStatus::DecimalComma;
    }
    const bool decimalComma = commaForm && separator != ',';
    if (!decimalComma && grouping == Grouping::Valid && separator != ',' && commas == 1 && !point) {
        return NumberStatus::AmbiguousComma;
    }
    // The number as from_chars takes it: sign, digits without commas.
    std::string cleaned;
    std::string_view number = trimmed;
    if (bare.size() != trimmed.size() || grouping == Grouping::Valid || decimalComma) {
        if (negative) {
            cleaned += '-';
        }
        if (decimalComma) {
            cleaned += decimal;
        } else {
            for (const char c : bare) {
                if (c != ',' || grouping != Grouping::Valid) {
                    cleaned += c;
                }
            }
        }
        if (power > 0) {
            cleaned += 'e';
            cleaned += static_cast<char>('0' + power);
        }
        number = cleaned;
    }

    const char* end = number.data() + number.size();
    const auto result = std::from_chars(number.data(), end, value);
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
        return NumberStatus::OutOfRange;
    }
    if (result.ec == std::errc() && result.ptr == end) {
        return value == value || IsWrittenNan(number) ? NumberStatus::Ok : NumberStatus::Missing;
    }
    // Where reading stopped, in the field as written (the trimmed start when
    // the number had to be cleaned first).
    bad = number.data() == trimmed.data()
              ? start + static_cast<std::size_t>(
                            result.ec == std::errc() ? result.ptr - number.data() : 0)
              : start;
    return NumberStatus::NotANumber;
}

} // namespace charthost
