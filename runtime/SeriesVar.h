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
#pragma once

#include "host/KXBaseData.h"

#include <cstdint>
#include <limits>
#include <string>

namespace formula {

// What a read returns when it has no value to give: the largest finite double.
inline constexpr double InvalidValue = 1.7976931348623157e308;
static_assert(InvalidValue == std::numeric_limits<double>::max());

// Slots are signed 16-bit: one record holds at most this many series.
inline constexpr std::size_t MaxSeriesPerRecord = 32768;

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
    // No column (slot -1) and nothing touched: a null record, an empty name,
    // a negative curBar, or a new name when the record already holds
    // MaxSeriesPerRecord columns. A name the record maps to a negative slot
    // takes that slot and touches nothing either. Memory exhaustion passes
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

} // namespace formula
