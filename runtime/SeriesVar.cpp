#include "runtime/SeriesVar.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace formula {
namespace detail {

// The name is entered only once nothing can stop its column from being
// appended: the column and the room for it in seriesColumns are made first.
std::int16_t CreateSeries(CKXBaseData& base, const std::string& name, double initial,
                          std::size_t bar)
{
    std::vector<std::vector<double>>& columns = base.seriesColumns;
    if (columns.size() >= MaxSeriesPerRecord) {
        // Entered without a column: the host sees the refusal, and the next
        // construction under the name finds it and looks no further.
        base.seriesSlots.emplace(name, std::int16_t{-1});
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

} // namespace detail
} // namespace formula
