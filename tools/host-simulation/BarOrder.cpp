/*
 * Handles the bar times that the inline Feed does not settle itself: it fixes the direction,
 * tallies equal neighbours, absorbs a repeated local hour and records the first step against the
 * direction. Bars must come in file order, as each is judged by the state the earlier ones left.
 */
#include "tools/host-simulation/BarOrder.h"

#include "tools/host-simulation/BarTime.h"

namespace charthost {
namespace {

constexpr std::int64_t kOneHour = 3'600'000;

// Whether a step from `from` to `to` against the direction may be the hour
// that daylight saving time repeats: an hour or less, on one day, both
// before 4:00, where every zone's change falls.
bool MayBeRepeatedHour(std::int64_t from, std::int64_t to, int direction)
{
    const std::int64_t back = (from - to) * direction;
    const std::int64_t day = UtcDayOf(from);
    return back > 0 && back <= kOneHour && UtcDayOf(to) == day &&
           from - day * 86'400'000 < 4 * kOneHour && to - day * 86'400'000 < 4 * kOneHour;
}

} // namespace

bool OrderTrack::FeedOther(std::int64_t& time, std::size_t line, std::size_t bar, bool localClock)
{
    bool breaks = false;
    if (any && time == previous) {
        equal.Add(line);
    } else if (any) {
        int step = time > previous ? 1 : -1;
        direction = direction == 0 ? step : direction;
        // Without `shift`, this is the day on the file's own clock, which the once-a-day rule
        // needs.
        const std::int64_t day = UtcDayOf(time - shift);
        if (step != direction && localClock && !broken && day != lastRepeatDay &&
            MayBeRepeatedHour(previous - shift, time - shift, direction)) {
            repeatedHours.Add(line);
            lastRepeatDay = day;
            // Oldest first, 01:30 then 01:00 becomes 01:30 then 02:00. Newest first, 01:00 then
            // 01:30 is compared as 02:00 then 01:30, and the caller moves the bars already fed.
            if (direction > 0) {
                shift += kOneHour;
                time += kOneHour;
            } else {
                moveEarlier = true;
                previous += kOneHour;
            }
            step = time == previous ? 0 : time > previous ? 1 : -1;
            if (step == 0) {
                equal.Add(line);
            }
        }
        // Only the first break is kept; later ones leave these fields alone.
        if (step != 0 && step != direction && !broken) {
            broken = breaks = true;
            brokenLine = line;
            brokenPreviousLine = previousLine;
            brokenBar = bar;
            brokenStep = (previous - time) * direction;
        }
    }
    any = true;
    previous = time;
    previousLine = line;
    return breaks;
}

} // namespace charthost
