// Number fields as exports write them: plain numbers exactly, without
// locale; and, read more slowly, with blanks around them, a currency sign,
// thousands separators where they cannot be a decimal comma, decimal commas
// where they cannot be a thousands separator, and volumes with a K, M or B.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace charthost {

enum class NumberStatus : unsigned char {
    Ok,
    Missing,        // empty, "-", "null", "N/A", "NA", "#N/A", or NaN spelt other than "nan"
    NotANumber,     // `bad` is the offset of the first character not read
    OutOfRange,     // beyond a double
    DecimalComma,   // "101,5" quoted in a file whose separator is ','
    AmbiguousComma, // "1,234" in a file whose separator is not ',': a thousands
                    // separator or a decimal comma
};

// Whether a trimmed field is a missing-value marker: "-", "null", "NULL",
// "Null", "None", "N/A", "n/a", "NA" or "#N/A" (an empty field is missing
// too, and so, for numbers, is NaN spelt other than "nan").
bool IsMissingValue(std::string_view text);

// Reads the field `text` (without quotes) in a file separated by
// `separator`. The numbers that C++ writes ("nan", "-nan", "inf", "-inf",
// any exponent) read back as written: a host may hold such bars. Any other
// spelling of NaN ("NaN", "NAN") is what spreadsheet and script exports
// write for a missing value, and reads as Missing. A comma is a thousands
// separator only between groups of three digits and only where it cannot be
// a decimal comma: in a comma-separated file (whose numbers with a comma are
// quoted, and whose exports write no decimal comma), or with a second comma
// or a decimal point after the groups. One currency sign ($, €, £, ¥) before
// or after the number is dropped. In a file separated otherwise (';' or
// tab, where the exports of decimal-comma locales write "101,5"), a comma
// is a decimal comma where it cannot separate thousands: with other than
// three digits after it ("101,5", "1234,5678"), after a whole part of 0
// ("0,125"), or after points between groups of three ("1.234,56"); two
// points or more between groups of three are thousands too ("1.234.567");
// one
// comma before three digits and nothing else ("1,234") may be either and is
// AmbiguousComma. Blanks between groups of three digits (a space, a
// no-break space or a narrow one: "1 234,50", "12 345") group thousands in
// any file. With `suffixed` (a volume column), a final K, M or B (or
// k, m, b) after a digit multiplies by a thousand, a million, a billion.
NumberStatus ReadNumberSlowly(std::string_view text, char separator, double& value,
                              std::size_t& bad, bool suffixed = false);

// Whether `text` is one to three digits, the first not 0, one point and
// three digits ("12.345", "-1.234", not "0.125"): in a
// file whose other numbers have decimal commas, a thousands separator.
bool IsPointBeforeThree(std::string_view text);

// As ReadNumberSlowly, with a fast path for a plain number; and the fast
// path alone: whether `text` is a plain number, which it reads.
inline bool ReadPlainNumber(std::string_view text, double& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value == value;
}

inline NumberStatus ReadNumber(std::string_view text, char separator, double& value,
                               std::size_t& bad, bool suffixed = false)
{
    return ReadPlainNumber(text, value) ? NumberStatus::Ok
                                        : ReadNumberSlowly(text, separator, value, bad, suffixed);
}

} // namespace charthost
