/*
 * Turns the facts gathered while reading into messages, one string for each thing worth telling.
 * NotesOf tests the facts in a fixed order (code page, volume column, skipped bars, bar times,
 * values), and the notes come out in that order. A fact left at zero, false or empty adds nothing,
 * so an uneventful read gives an empty list. The small helpers above it word the counts and the
 * first line, and they rely on NotesOf having checked that there is something to count.
 */
#include "tools/host-simulation/CsvNotes.h"

#include "tools/host-simulation/BarTime.h"

#include <cstdio>

namespace charthost {
namespace {

// An empty whole gives "0.0%" rather than a division by zero. 3 of 800 is 0.375 and prints as
// "0.4%".
std::string Percent(std::size_t part, std::size_t whole)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%",
                  whole == 0 ? 0.0
                             : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return buffer;
}

// "1 close", "2 closes".
std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Bars(std::size_t count)
{
    return Count(count, "bar", "bars");
}

// "1 bar has", "2 bars have".
std::string BarsHave(std::size_t count)
{
    return Count(count, "bar has", "bars have");
}

// Begins with a blank, so it is appended directly to a phrase. The line has a meaning only for a
// tally that counted something, which each use below makes sure of first.
std::string FirstAt(const Tally& tally)
{
    return " (first at line " + std::to_string(tally.firstLine) + ")";
}

} // namespace

std::vector<std::string> NotesOf(const ReadFacts& facts)
{
    std::vector<std::string> notes;
    const std::string file = facts.fileName + ": ";
    const std::string warning = file + "warning: ";
    if (!facts.codePage.empty()) {
        notes.push_back(file + "header read in Windows code page " + facts.codePage +
                        ", as it is no UTF-8");
    }
    // At most one of these three notes is made, and the order decides which: a missing column
    // comes before tick volume alone, and that before both kinds side by side.
    if (facts.noVolume) {
        notes.push_back(file + "no volume column: every volume reads NaN");
    } else if (facts.tickAsVolume) {
        // In this case `volumeHeader` names the tick-volume column; in the next one it names the
        // real-volume column, and `tickHeader` the other.
        notes.push_back(file + "volume from column '" + facts.volumeHeader +
                        "' (tick volume): the file has no real volume");
    } else if (facts.tickBeside) {
        // `tickUsed` swaps the roles: the note names the column that was read first, then the one
        // passed over and why.
        notes.push_back(
            file + "volume from column '" +
            (facts.tickUsed ? facts.tickHeader : facts.volumeHeader) + "' (" +
            (facts.tickUsed
                 ? "tick volume), as column '" + facts.volumeHeader + "' (real volume) is all zero"
                 : "real volume); column '" + facts.tickHeader + "' (tick volume) is not used"));
    }
    if (facts.missingVolumes > 0) {
        notes.push_back(file + BarsHave(facts.missingVolumes) + " no volume: it reads NaN there");
    }
    if (facts.missing.count > 0) {
        notes.push_back(file + "skipped " + Bars(facts.missing.count) + " with a missing value" +
                        FirstAt(facts.missing));
    }
    // Only a negative direction is reported; zero and positive ones leave the bars as they stand
    // in the file and need no note.
    if (facts.direction < 0) {
        notes.push_back(file + "dates run newest first: bars reversed, so that bar 0 is the " +
                        "oldest ('" + facts.oldestDate + "', line " +
                        std::to_string(facts.oldestLine) + ")");
    }
    // Two places are named: `decimalCommaLine` is where the file showed its decimal commas, while
    // `firstPoint` carries the column and line of the first number read this way.
    if (facts.pointsAsThousands > 0) {
        notes.push_back(file + Count(facts.pointsAsThousands, "number", "numbers") +
                        " with a point before three digits read as thousands, as the file's "
                        "numbers have decimal commas (first at line " +
                        std::to_string(facts.decimalCommaLine) + "): " + facts.firstPoint);
    }
    // Lines are counted from 1, so 0 stands for offsets that never changed.
    if (facts.offsetChangeLine != 0) {
        notes.push_back(file + "the times' UTC offsets change, from " +
                        FormatOffset(facts.lowestOffset) + " to " +
                        FormatOffset(facts.highestOffset) + " (first at line " +
                        std::to_string(facts.offsetChangeLine) +
                        "): every time is read as UTC, on one time line");
    }
    // Needs both kinds: a file whose times all have an offset, or all lack one, gives no warning.
    if (facts.zoned > 0 && facts.unzoned > 0) {
        notes.push_back(warning + BarsHave(facts.unzoned) +
                        " a time without a UTC offset among times with one (first at line " +
                        std::to_string(facts.firstUnzonedLine) + "): those are read as UTC");
    }
    if (facts.repeatedHours.count > 0) {
        notes.push_back(file + Count(facts.repeatedHours.count, "hour repeats", "hours repeat") +
                        " as daylight saving time ends (first at line " +
                        std::to_string(facts.repeatedHours.firstLine) + ", '" + facts.repeatedDate +
                        "'): its bars are placed an hour on, after the first ones, and the "
                        "times are shown as written");
    }
    if (facts.equalTimes.count > 0) {
        notes.push_back(warning + BarsHave(facts.equalTimes.count) + " the time of the bar before" +
                        FirstAt(facts.equalTimes));
    }
    const Tally& close = facts.nonFiniteClose;
    const Tally& volume = facts.nonFiniteVolume;
    if (close.count + volume.count > 0) {
        const Tally& first =
            close.count > 0 && (volume.count == 0 || close.firstLine < volume.firstLine) ? close
                                                                                         : volume;
        notes.push_back(warning + "NaN or infinite values in " +
                        Count(close.count, "close", "closes") + " and " +
                        Count(volume.count, "volume", "volumes") + FirstAt(first) +
                        ": the runtime's comparisons take a NaN difference for a rise, and a "
                        "NaN or infinite volume makes every later total NaN or infinite");
    }
    // On-balance volume adds a bar's volume when the close rises, so a volume of -500 on a rise
    // lowers the total by 500.
    if (facts.negativeVolume.count > 0) {
        notes.push_back(warning + BarsHave(facts.negativeVolume.count) + " a negative volume" +
                        FirstAt(facts.negativeVolume) +
                        ": on-balance volume then moves against the close");
    }
    // The share is taken of `facts.bars`, so 3 such moves in 800 bars read "3 of 800 bars (0.4%)".
    if (facts.tinyMoves.count > 0) {
        notes.push_back(warning + std::to_string(facts.tinyMoves.count) + " of " +
                        Bars(facts.bars) + " (" + Percent(facts.tinyMoves.count, facts.bars) +
                        ") have a close within 1e-7 of the previous close but not equal to it" +
                        FirstAt(facts.tinyMoves) +
                        ": the runtime's comparisons count these moves as no change");
    }
    return notes;
}

} // namespace charthost
