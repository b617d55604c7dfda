// Reading bars from CSV: a header row, then one bar per row.
#pragma once

#include "host/KXBaseData.h"
#include "tools/support/Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace charthost {

struct BarsFile
{
    std::string dateHeader;         // the date or time column's name as read; empty if none
    std::vector<std::string> dates; // one per bar when dateHeader is set
    std::vector<CKXBar> bars;       // time is the row's bar index
    bool hasOhlc = false;           // open, high and low columns were all present
};

// Parses CSV text. Columns are found by name, case-insensitively: close and
// volume (required), open, high, low, and a date or time column (date, time,
// datetime, timestamp); others are ignored. Fields may be quoted. Numbers are
// parsed exactly, without locale. Throws InputError naming `fileName`, the
// line and the column for a missing column, a short or long row, or a field
// that is not a number.
BarsFile ParseBars(std::string_view text, const std::string& fileName);

// Reads and parses a file; an unreadable file is an InputError too.
BarsFile ReadBarsFile(const std::string& path);

} // namespace charthost
