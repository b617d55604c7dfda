#include "runtime/SeriesVar.h"

#include "runtime/Lookback.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace formula {
namespace {

// Enters `name` with a new column of bar + 1 copies of `initial` and returns
// its slot, or -1 when no 16-bit slot is left. The name is entered only once
// nothing can stop its column from being appended: the column and the room
// for it in seriesColumns are made first, so a failed allocation leaves both
// stores as they were.
std::int16_t CreateSeries(CKXBaseData& base, const std::string& name, double initial,
                          std::size_t bar)
{
    std::vector<std::vector<double>>& columns = base.seriesColumns;
    if (columns.size() >= MaxSeriesPerRecord) {
        return -1;
    }
    std::vector<double> column;
    column.reserve(std::max(bar + 1, PrimaryBarCount(base)));
    column.assign(bar + 1, initial);
    if (columns.size() == columns.capacity()) {
        columns.reserve(std::min(std::max<std::size_t>(2 * columns.size(), 8), MaxSeriesPerRecord));
    }
    const auto slot = static_cast<std::int16_t>(columns.size());
    base.seriesSlots.emplace(name, slot);
    columns.push_back(std::move(column)); // within capacity: cannot throw
    return slot;
}

} // namespace

CSeriesVar::CSeriesVar(const double& initial, const std::string& name, CKXBaseData* baseData,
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
        slot = CreateSeries(*baseData, name, value, bar);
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

double CSeriesVar::operator=(const double& newValue)
{
    value = newValue;
    Commit();
    return newValue;
}

double CSeriesVar::operator[](int barsAgo) const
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

void CSeriesVar::Commit()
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
