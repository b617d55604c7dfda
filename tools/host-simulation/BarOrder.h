// The order of a column's bar times, fed in file order: which way they run,
// the neighbours with one time, the first time against the direction, and
// the local hours repeated as daylight saving time ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace charthost {

// How often something happened, and the line where it first did.
struct Tally
{
    std::size_t count = 0;
    std::size_t firstLine = 0;
    void Add(std::size_t line)
    {
        firstLine = count == 0 ? line : firstLine;
        ++count;
    }
};

struct OrderTrack
{
    int direction = 0; // +1 oldest first, -1 newest first, 0 not yet known
    bool any = false;
    std::int64_t previous = 0; // as placed on the time line
    std::size_t previousLine = 0;
    Tally equal;
    bool broken = false;
    std::size_t brokenLine = 0;
    std::size_t brokenPreviousLine = 0;
    std::size_t brokenBar = 0; // the bar against the direction; the one before it is brokenBar - 1
    std::int64_t brokenStep = 0; // how far that bar's time lies against the direction, in ms
    // Local hours read again as daylight saving time ended. Each moves the
    // bars after it in time one hour later: in a file oldest first, the
    // bars from it on (`shift`, added to each time fed); in one newest
    // first, the bars before it, which the caller moves when Feed sets
    // `moveEarlier`. Either way, a file and its rows reversed give the same
    // times.
    Tally repeatedHours;
    std::int64_t shift = 0;
    bool moveEarlier = false;
    std::int64_t lastRepeatDay = -1;

    // Feeds the next bar's time, and moves `time` by the repeated hours so
    // far. With `localClock` (wall-clock times without an offset), a step
    // against the direction of at most an hour within one day's first four
    // hours, once a day, is taken for the repeated hour. Returns true when
    // this time is the first against the direction.
    // Inline for the step of nearly every bar: on, in the direction known.
    bool Feed(std::int64_t& time, std::size_t line, std::size_t bar, bool localClock)
    {
        moveEarlier = false;
        time += shift;
        if (any && direction != 0 && time != previous && (time > previous) == (direction > 0)) {
            previous = time;
            previousLine = line;
            return false;
        }
        return FeedOther(time, line, bar, localClock);
    }

private:
    // Feed for the first times, equal times and steps against the
    // direction; `time` has the shift already.
    bool FeedOther(std::int64_t& time, std::size_t line, std::size_t bar, bool localClock);
};

} // namespace charthost
