// Data sources beyond the first in chart-host: the --data files, read and
// checked against the bars file, and the live session's arrivals on a chart
// that holds them. The alignment rule itself is the host's
// (host/DataSources.h).
#pragma once

#include "host/KXBaseData.h"
#include "tools/host-simulation/BarsCsv.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace charthost {

// --data's value, "N=FILE.csv": N (1 or more) and the file. Throws
// UsageError for another form.
std::pair<std::size_t, std::string> ParseDataOption(const std::string& value);

// Data source N's file at N - 1, from the values of every --data given, in
// any order. Throws UsageError for a source given twice or a gap in the
// numbers (--data 2 without --data 1).
std::vector<std::string> DataSourceFiles(const std::vector<std::string>& values);

// Reads the files of data sources 1 and on. Alignment needs bar times, so a
// bars file or a data file without a bar-time column is an InputError naming
// it (line 1, column 1). Adds to `notes` what the user should know: a data
// file whose times carry no time of day aligns a bar of the same date
// whatever its session's close, a hidden look-ahead; a data source with no
// bar at or before any of the bars (all absent), or one that starts or ends
// more than a day inside their range (absent before, its last close after).
std::vector<BarsFile> ReadSecondarySources(const std::vector<std::string>& paths,
                                           const BarsFile& primary, const std::string& primaryPath,
                                           const ReadOptions& options,
                                           std::vector<std::string>& notes);

// A data file as every data source beyond 0 is read: as the bars are, but a
// file without a volume column is read with every volume NaN.
BarsFile ReadDataSourceFile(const std::string& path, const ReadOptions& options);

// Whether every bar time is a whole day, as a file of dates alone reads (or
// of unix stamps at midnight UTC).
bool DatesOnly(const BarsFile& file);

// For --stats: one line per data source beyond 0 of `base`, with its file
// (`paths`, data source N at N - 1), its bars as read, and how many of its
// aligned bars are filled and absent; `lateBars` of them arrived late in a
// live session.
std::string SourceStatsText(const CKXBaseData& base, const std::vector<std::string>& paths,
                            const std::vector<std::size_t>& barsRead, std::size_t lateBars);

// A live session on a chart of several data sources. Bars of data source 0
// arrive one at a time; each secondary source's bars arrive in between:
//
//  - ByTime: by their times, a bar of data source 0 before a secondary bar
//    of the same time (the secondary's session closing later). A secondary
//    bar stamped at or before a bar already computed is late;
//  - Late: each secondary bar only once the first bar of data source 0 that
//    it is aligned to has been computed: every secondary bar is late.
//
// A late bar rewrites the aligned bars of its source from the first bar of
// data source 0 at or after its time, and the host calls Execute from there.
class SourceFeed
{
public:
    enum class Order { ByTime, Late };

    // `base` holds the session's history: data source 0's bars so far and
    // data sources 1 and on aligned to them; `sources` holds every bar of
    // each of those sources, as read. The secondary bars stamped at or
    // before the last bar so far have arrived. Both must outlive the feed.
    SourceFeed(CKXBaseData& base, const std::vector<std::vector<CKXBar>>& sources, Order order);

    // Appends `bar` to data source 0 and to each other source the bar
    // aligned to it from the secondary bars that have arrived.
    void Append(const CKXBar& bar);

    // The secondary bars that arrive after the last bar appended and before
    // the next bar of data source 0, stamped `next` (INT64_MAX when there is
    // none). Returns the first bar whose aligned bars they rewrote, or -1
    // when they rewrote none (they wait for a later bar). A host calls it
    // once before the session's first bar too, with that bar's time.
    std::int64_t Arrive(std::int64_t next);

    // The late secondary bars so far.
    std::size_t LateBars() const { return late_; }

private:
    CKXBaseData& base_;
    const std::vector<std::vector<CKXBar>>& sources_;
    Order order_;
    std::vector<std::size_t> arrived_; // per source: its first bars that have arrived
    std::size_t late_ = 0;
};

} // namespace charthost
