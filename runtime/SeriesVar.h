// CSeriesVar: a named double with one value per bar, kept in the record.
//
// The values live in the record's seriesSlots (name -> slot) and
// seriesColumns (slot -> one double per bar); a CSeriesVar lasts one bar's
// calculation and owns nothing. It keeps no name and no pointer into a
// column: every operation finds the column as seriesColumns[slot] and the bar
// as the record's curBar at that moment. So a variable must be read and
// assigned only while curBar holds the bar it was constructed at.
//
// What the series code guarantees about the stores: entries are only added
// to seriesSlots, columns only appended and grown at their end, a new name's
// slot is the number of columns at that moment and its column is appended at
// once (never a name without its column), and after construction at bar c
// with a column the column holds at least c + 1 values.
//
// Threads: the caller's; the record must not be used elsewhere meanwhile.
//
// The operations are defined in this header, so that they inline into the
// formula wherever it is built; only creating a series is a call into the
// runtime.
#pragma once

#include "host/KXBaseData.h"
#include "runtime/Lookback.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace formula {

// What a read returns when it has no value to give: the largest finite double.
inline constexpr double InvalidValue = 1.7976931348623157e308;
static_assert(InvalidValue == std::numeric_limits<double>::max());

// Slots are signed 16-bit: one record holds at most this many series.
inline constexpr std::size_t MaxSeriesPerRecord = kMaxSeriesSlots;

namespace detail {

// Enters `name` with a new column of bar + 1 copies of `initial` and returns
// its slot; when no 16-bit slot is left, enters it with slot -1 (no column),
// so that the host can tell what was refused, and returns -1. A failed
// allocation leaves both stores as they were.
std::int16_t CreateSeries(CKXBaseData& base, const std::string& name, double initial,
                          std::size_t bar);

} // namespace detail

class CSeriesVar
{
public:
    // Finds the series `name` in `baseData`, or creates it, and stores the
    // starting value at curBar.
    //
    // Starting value: `initial`, or with `carryLast` the last value of an
    // existing column (whichever bar holds it). An existing column shorter
    // than curBar + 1 is filled up to it with the starting value; element
    // curBar is then set to it. A new series gets slot = number of columns
    // and a column of curBar + 1 copies of `initial`, with room reserved for
    // the chart's bar count.
    //
    // No column (slot -1) and nothing touched: a null record, an empty name
    // or a negative curBar. A new name when the record already holds
    // MaxSeriesPerRecord columns is refused: entered with slot -1 and no
    // column, which tells the host (NoteLimitsReached), and read as having
    // no value from then on. A name the record maps to a negative slot takes
    // that slot and touches nothing. Memory exhaustion passes
    // out as std::bad_alloc with the stores as they were.
    CSeriesVar(const double& initial, const std::string& name, CKXBaseData* baseData,
               bool carryLast);

    // Sets the value and commits it; returns the new value.
    double operator=(const double& newValue);

    // The value `barsAgo` bars before curBar. A position before bar 0 reads
    // bar 0 and is recorded in the lookback bookkeeping (RecordReach).
    // InvalidValue, with nothing recorded, when the variable has no column,
    // `barsAgo` is negative, or the position lies past the column's end.
    double operator[](int barsAgo) const;

    // Stores the value at element curBar of the column, when there is a
    // column and that element exists; otherwise does nothing.
    void Commit();

    double Value() const { return value; }
    std::int16_t Slot() const { return slot; }

private:
    double value;
    std::int16_t slot;
    CKXBaseData* baseData;
};

inline CSeriesVar::CSeriesVar(const double& initial, const std::string& name, CKXBaseData* baseData,
                              bool carryLast)
    : value(initial), slot(-1), baseData(baseData)
{
    if (baseData == nullptr || name.empty() || baseData->curBar < 0) {
        return;
    }
    const auto bar = static_cast<std::size_t>(baseData->curBar);
    // One lookup. A record with one series (every bar of a one-series
    // formula) is answered by its one entry; otherwise the first name not
    // ordered before `name`, then a test for equality, which costs less than
    // map::find's second ordering test.
    std::map<std::string, std::int16_t>& slots = baseData->seriesSlots;
    const auto found = slots.size() == 1 ? slots.begin() : slots.lower_bound(name);
    if (found == slots.end() || !SameName(found->first, name)) {
        slot = detail::CreateSeries(*baseData, name, value, bar);
        return;
    }
    slot = found->second;
    if (slot < 0) {
        return;
    }
    std::vector<double>& column = baseData->seriesColumns[static_cast<std::size_t>(slot)];
    if (carryLast && !column.empty()) {
        value = column.back();
    }
    if (column.size() == bar) {
        column.push_back(value); // the bar loop's case: one value missing
    } else if (column.size() < bar) {
        column.resize(bar + 1, value);
    } else {
        column[bar] = value;
    }
}

inline double CSeriesVar::operator=(const double& newValue)
{
    value = newValue;
    Commit();
    return newValue;
}

inline double CSeriesVar::operator[](int barsAgo) const
{
    // A slot of 0 or more is only ever set with a record.
    if (slot < 0 || barsAgo < 0) {
        return InvalidValue;
    }
    const std::vector<double>& column = baseData->seriesColumns[static_cast<std::size_t>(slot)];
    const std::int64_t position = std::int64_t{baseData->curBar} - barsAgo;
    if (position >= 0) {
        const auto at = static_cast<std::size_t>(position);
        return at < column.size() ? column[at] : InvalidValue;
    }
    if (column.empty()) {
        return InvalidValue;
    }
    RecordReach(*baseData, -position);
    return column.front();
}

inline void CSeriesVar::Commit()
{
    // A slot of 0 or more is only ever set with a record; a negative curBar
    // is no index below the column's size.
    if (slot < 0) {
        return;
    }
    std::vector<double>& column = baseData->seriesColumns[static_cast<std::size_t>(slot)];
    const auto bar = static_cast<std::size_t>(baseData->curBar);
    if (bar < column.size()) {
        column[bar] = value;
    }
}

} // namespace formula
