/*
 * Brings in the data sources beyond the first and keeps them aligned by time with the primary
 * bars. The --data options become a gapless list of files, which are read, checked for times and
 * described in notes where they cover the primary bars poorly. During a live session SourceFeed
 * holds, per source, how many of its bars have arrived: Append adds a primary bar and aligns the
 * newest position, and Arrive lets further secondary bars in and realigns from the earliest
 * position they touch. Position k in the lists of files and sources is data source k + 1 of the
 * base.
 */
#include "tools/host-simulation/SecondarySources.h"

#include "host/DataSources.h"
#include "tools/host-simulation/BarTime.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace charthost {
namespace {

constexpr std::int64_t kDayMillis = 86'400'000;

// "a.csv" for "dir/a.csv", for the notes.
std::string FileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void NeedTimes(const BarsFile& file, const std::string& path, const std::string& why)
{
    if (file.dateHeader.empty()) {
        throw InputError(path + ":1:1: the header names no date or time column, so " + why +
                         " cannot be aligned by time; data sources beyond the first need bar "
                         "times in every file");
    }
}

// "2024-01-02", or "2024-01-02 15:30" for a time of day.
std::string Day(std::int64_t millis)
{
    const std::string text = FormatUtc(millis);
    // Only an exact multiple of a day loses its time: 86400000 gives 1970-01-02, while one minute
    // later keeps the time of day.
    return millis % kDayMillis == 0 ? text.substr(0, text.find(' ')) : text;
}

// What a data source leaves of the bars: none at or before any of them (all
// absent), or a start or an end more than a day inside their range, whose
// bars are absent before it, or repeat its last close after it.
void NoteCoverage(const BarsFile& primary, const std::string& primaryPath, const BarsFile& file,
                  const std::string& path, std::size_t source, std::vector<std::string>& notes)
{
    const std::vector<CKXBar>& bars = primary.bars;
    if (bars.empty()) {
        return;
    }
    const std::string warning = path + ": warning: data source " + std::to_string(source);
    const std::string of = FileName(primaryPath);
    const auto byTime = [](const CKXBar& bar, std::int64_t time) { return bar.time < time; };
    // Bars are taken to be in ascending time order, here and in the binary searches below, so the
    // first and last bar give the range. An empty source is tested first because front() needs a
    // bar.
    if (file.bars.empty() || file.bars.front().time > bars.back().time) {
        notes.push_back(warning + " has no bar at or before any bar of " + of +
                        ": every bar of it is absent (NaN)");
        return;
    }
    const std::int64_t first = file.bars.front().time;
    const std::int64_t last = file.bars.back().time;
    // Counts the primary bars strictly earlier than the source's first one. With daily bars from 1
    // January and a source starting on 4 January, that is 3.
    const auto before = static_cast<std::size_t>(
        std::lower_bound(bars.begin(), bars.end(), first, byTime) - bars.begin());
    // A gap of exactly one day or less stays silent, so small differences in session times cause
    // no warning.
    if (before > 0 && first - bars.front().time > kDayMillis) {
        notes.push_back(warning + " starts at " + Day(first) + ": the first " +
                        std::to_string(before) + " bars of " + of + " have it absent (NaN)");
    }
    // Counts the primary bars strictly later than the source's last one; a bar at that same time
    // is still covered.
    const auto after = static_cast<std::size_t>(
        bars.end() -
        std::upper_bound(bars.begin(), bars.end(), last,
                         [](std::int64_t time, const CKXBar& bar) { return time < bar.time; }));
    if (after > 0 && bars.back().time - last > kDayMillis) {
        notes.push_back(warning + " ends at " + Day(last) + ", " + std::to_string(after) +
                        " bars before the end of " + of + ": they repeat its last close");
    }
}

} // namespace

std::pair<std::size_t, std::string> ParseDataOption(const std::string& value)
{
    const std::size_t eq = value.find('=');
    std::size_t n = 0;
    const char* end = value.data() + (eq == std::string::npos ? 0 : eq);
    // Without an equals sign the range to parse is empty, so parsing fails cleanly. The number
    // must fill the whole part before the sign: 1=a.csv gives 1, while 1x=a.csv stops early and is
    // refused, as are 0 and a number too large for the type. Only the first equals sign splits, so
    // the file name may contain more.
    const auto parsed = std::from_chars(value.data(), end, n);
    if (eq == std::string::npos || eq == 0 || parsed.ec != std::errc() || parsed.ptr != end ||
        n < 1 || eq + 1 == value.size()) {
        throw UsageError("--data needs N=FILE.csv, with N the data source (1 or more), not '" +
                         value + "'");
    }
    return {n, value.substr(eq + 1)};
}

std::vector<std::string> DataSourceFiles(const std::vector<std::string>& values)
{
    std::map<std::size_t, std::string> files;
    for (const std::string& value : values) {
        auto [n, file] = ParseDataOption(value);
        if (!files.emplace(n, std::move(file)).second) {
            throw UsageError("--data " + std::to_string(n) + " given twice");
        }
    }
    std::vector<std::string> ordered;
    for (auto& [n, file] : files) {
        // The map iterates in ascending order, so a gap shows at the first number that is not the
        // next one: with 1 and 3 given, 3 meets an expected 2 and is refused. The options
        // themselves may come in any order.
        if (n != ordered.size() + 1) {
            throw UsageError("--data " + std::to_string(n) + " given without --data " +
                             std::to_string(ordered.size() + 1) +
                             ": data sources are numbered from 1 without a gap");
        }
        ordered.push_back(std::move(file));
    }
    return ordered;
}

BarsFile ReadDataSourceFile(const std::string& path, const ReadOptions& options)
{
    // An index or a currency pair has no volume to read.
    ReadOptions read = options;
    read.volumeOptional = true;
    read.what = "data file";
    return ReadBarsFile(path, read);
}

bool DatesOnly(const BarsFile& file)
{
    // Unix stamps at midnight UTC, as daily bars stamped with their open
    // are, carry no close time either.
    if (file.dateHeader.empty()) {
        return false;
    }
    // True for a file without bars as well, which is why ReadSecondarySources also asks for bars
    // before it warns. A single bar off midnight UTC makes it false.
    return std::all_of(file.bars.begin(), file.bars.end(),
                       [](const CKXBar& bar) { return bar.time % kDayMillis == 0; });
}

std::vector<BarsFile> ReadSecondarySources(const std::vector<std::string>& paths,
                                           const BarsFile& primary, const std::string& primaryPath,
                                           const ReadOptions& options,
                                           std::vector<std::string>& notes)
{
    std::vector<BarsFile> sources;
    if (paths.empty()) {
        return sources;
    }
    // Comes after the early return, so a run without secondary sources accepts a primary file that
    // has no times.
    NeedTimes(primary, primaryPath, "the data sources given with --data");
    for (std::size_t k = 0; k < paths.size(); ++k) {
        BarsFile file = ReadDataSourceFile(paths[k], options);
        const std::string shown = ShownName(paths[k]);
        NeedTimes(file, shown, "data source " + std::to_string(k + 1) + "'s bars");
        // The reader's own notes get the source number in front, so that they can be told apart
        // from those of other files.
        for (const std::string& note : file.notes) {
            notes.push_back("data source " + std::to_string(k + 1) + ": " + note);
        }
        if (DatesOnly(file) && !file.bars.empty()) {
            notes.push_back(
                shown + ": warning: data source " + std::to_string(k + 1) +
                " has dates without a time of day, so each of its bars is aligned to the bar of " +
                FileName(primaryPath) +
                " of the same date even when its own session closes later: a look-ahead that no "
                "check sees (give both files the times of their closes to avoid it)");
        }
        NoteCoverage(primary, primaryPath, file, shown, k + 1, notes);
        sources.push_back(std::move(file));
    }
    return sources;
}

std::string SourceStatsText(const CKXBaseData& base, const std::vector<std::string>& paths,
                            const std::vector<std::size_t>& barsRead, std::size_t lateBars)
{
    std::string text;
    for (std::size_t k = 1; k < base.dataSources.size(); ++k) {
        const std::vector<CKXBar>& bars = BarsOf(base, k);
        std::size_t absent = 0;
        std::size_t filled = 0;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            absent += IsAbsentBar(bars[i]) ? 1 : 0;
            // A bar with the same time as the one before it is a repeat carried forward by the
            // alignment: times 10, 10, 12 count one filled. The first bar has no predecessor and
            // is not counted.
            filled += i > 0 && !IsAbsentBar(bars[i]) && bars[i].time == bars[i - 1].time ? 1 : 0;
        }
        // The guards keep a base with more data sources than paths or counts from reading past
        // either list; such a source shows a question mark or 0.
        text += "data source " + std::to_string(k) + ": " +
                (k <= paths.size() ? paths[k - 1] : std::string("?")) + ", " +
                std::to_string(k <= barsRead.size() ? barsRead[k - 1] : 0) +
                " bars read; aligned: " + std::to_string(filled) + " filled, " +
                std::to_string(absent) + " absent\n";
    }
    if (base.dataSources.size() > 1 && lateBars > 0) {
        text += "live session: " + std::to_string(lateBars) +
                " secondary bars arrived for a bar already computed, each set of them followed "
                "by Execute from the first bar it rewrote\n";
    }
    return text;
}

// Secondary bars up to the last primary bar already in the base count as arrived. With that bar at
// time 100 and source times 90, 100 and 110, the count starts at 2. With no primary bars the
// counts stay 0. The sources must be in ascending time order.
SourceFeed::SourceFeed(CKXBaseData& base, const std::vector<std::vector<CKXBar>>& sources,
                       Order order)
    : base_(base), sources_(sources), order_(order), arrived_(sources.size(), 0)
{
    const std::vector<CKXBar>& primary = BarsOf(base_);
    if (primary.empty()) {
        return;
    }
    const std::int64_t last = primary.back().time;
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        const std::vector<CKXBar>& source = sources_[k];
        arrived_[k] = static_cast<std::size_t>(
            std::upper_bound(source.begin(), source.end(), last,
                             [](std::int64_t t, const CKXBar& bar) { return t < bar.time; }) -
            source.begin());
    }
}

void SourceFeed::Append(const CKXBar& bar)
{
    std::vector<CKXBar>& primary = BarsOf(base_);
    primary.push_back(bar);
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        // Runs after the push so that the new bar has a position to align. Just that last position
        // is redone, and from the arrived bars alone, so a secondary bar still to come cannot leak
        // into it.
        RealignFrom(primary, sources_[k].data(), arrived_[k], primary.size() - 1,
                    BarsOf(base_, k + 1));
    }
}

// Returns the earliest primary position realigned for any source, or -1 when none was. The caller
// can recompute from there.
std::int64_t SourceFeed::Arrive(std::int64_t next)
{
    const std::vector<CKXBar>& primary = BarsOf(base_);
    // Before any bar, nothing is computed that a secondary bar could be late for.
    const std::int64_t last =
        primary.empty() ? std::numeric_limits<std::int64_t>::min() : primary.back().time;
    std::int64_t first = -1;
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        const std::vector<CKXBar>& source = sources_[k];
        const std::size_t was = arrived_[k];
        std::size_t now = was;
        // By time, bars strictly before next arrive; in the other order, those up to the last
        // primary bar. With last 100, next 110 and source times 90, 100, 105 and 110, the first
        // takes three and the second two.
        while (now < source.size() &&
               (order_ == Order::ByTime ? source[now].time < next : source[now].time <= last)) {
            ++now;
        }
        // Stored before the skip below, so that bars later than the last primary one still count
        // as arrived and the next Append can use them.
        arrived_[k] = now;
        if (now == was || source[was].time > last) {
            continue; // none arrived, or only bars later than every bar computed
        }
        // Stops at the last primary bar's time: of arrivals at 90, 100 and 105 with last 100, two
        // are late, as nothing was computed yet for 105.
        for (std::size_t s = was; s < now && source[s].time <= last; ++s) {
            ++late_;
        }
        // The first new bar is the earliest, so positions before its time cannot change and keep
        // their alignment.
        const std::size_t from = FirstBarAtOrAfter(primary, source[was].time);
        RealignFrom(primary, source.data(), now, from, BarsOf(base_, k + 1));
        const auto bar = static_cast<std::int64_t>(from);
        // Sources may start at different positions; the smallest wins, and a negative value means
        // none was recorded yet.
        first = first < 0 ? bar : std::min(first, bar);
    }
    return first;
}

} // namespace charthost
