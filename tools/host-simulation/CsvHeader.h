// The second stage of reading a CSV file: the header row into column
// roles. Columns are found by the words exports use for them, in English
// and in the languages of the usual export locales, written in UTF-8 or in
// the Windows code page of their locale (1252, 1251, 932).
#pragma once

#include "tools/host-simulation/CsvLines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace charthost {

// Volume and TickVolume come last: the reader tells the volumes by `>= Volume`.
enum class Role : std::uint8_t { Ignored, Date, Time, Open, High, Low, Close, Volume, TickVolume };
constexpr std::size_t kRoles = 9;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::size_t Slot(Role role)
{
    return static_cast<std::size_t>(role);
}

// What a header row says of each column.
struct ColumnRoles
{
    char separator = ',';
    std::vector<Role> roles;                 // one per column
    std::vector<std::string> headers;        // as read, trimmed, in UTF-8
    std::vector<std::size_t> headerColumns;  // in characters
    std::array<std::size_t, kRoles> index{}; // the column of each role, or kNone
    // The number columns, in column order, and the same with the bar time's
    // date column among them, so that a row's first bad field is named.
    std::vector<Role> numbers;
    std::vector<Role> reads;
    bool tickAsVolume = false; // the file has tick volume only
    bool noVolume = false;     // no volume column, as options allow: volumes are NaN
    // The Windows code page the header was recognised in ("1251
    // (Cyrillic)"), or empty for UTF-8.
    std::string codePage;

    bool Has(Role role) const { return index[Slot(role)] != kNone; }
    const std::string& Header(Role role) const { return headers[index[Slot(role)]]; }
};

// The separator of a header row: whichever of ',', ';' and tab it holds most
// of outside quotes; ',' when it holds none.
char DetectSeparator(std::string_view header);

// Maps the header row at `place` (its text without a byte order mark),
// split by `separator`, to roles. A time column alone is the bar time; a
// tick-volume column alone the volume. Throws InputError at `place` for a
// column of a kind that appears twice, and for a header without close or
// volume (without close only when `volumeOptional`), listing the columns
// found and the names accepted.
ColumnRoles MapHeader(const LinePlace& place, char separator, bool volumeOptional);

// A header's name as compared: its letters and digits alone, in lower case
// (Latin and Cyrillic letters beyond ASCII included, 'ё' as 'е'), so that
// "<TICKVOL>", "Tick Volume" and "tick_volume" are one name, and so are
// "Объём" and "объем".
std::string NormalizedName(std::string_view header);

} // namespace charthost
