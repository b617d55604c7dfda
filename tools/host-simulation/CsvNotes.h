// The last stage of reading a CSV file: the notes for the user, made from
// what the reader saw. Each note is one line that names the file; warnings
// say "warning:"; each is made once, with a count and the first line.
#pragma once

#include "tools/host-simulation/BarOrder.h"

#include <cstddef>
#include <string>
#include <vector>

namespace charthost {

// What the reader saw that the user should know.
struct ReadFacts
{
    std::string fileName;
    std::string codePage; // the header's Windows code page, or empty for UTF-8
    std::size_t bars = 0;

    // Volume: which column was read.
    bool noVolume = false;     // none, as options allow
    bool tickAsVolume = false; // tick volume only
    bool tickBeside = false;   // tick and real volume both
    bool tickUsed = false;     // and the real volume was all zero
    std::string volumeHeader;
    std::string tickHeader;
    std::size_t missingVolumes = 0; // read as NaN, as options allow
    Tally missing;                  // bars skipped

    // Bar times.
    int direction = 0;
    std::string oldestDate; // when newest first: the oldest bar's date, and its line
    std::size_t oldestLine = 0;
    Tally equalTimes;
    Tally repeatedHours;
    std::string repeatedDate; // the first repeated hour's first date as written
    std::size_t zoned = 0;    // times with a UTC offset
    std::size_t unzoned = 0;  // times without one, in a column with offsets
    std::size_t firstUnzonedLine = 0;
    int lowestOffset = 0; // in minutes east of UTC
    int highestOffset = 0;
    std::size_t offsetChangeLine = 0; // the first line whose offset differs from the one before

    // Values.
    std::size_t pointsAsThousands = 0; // "12.345" read as 12345
    std::string firstPoint;            // "'12.345' in column 'Volumen' (line 2) is 12345"
    std::size_t decimalCommaLine = 0;
    Tally nonFiniteClose;
    Tally nonFiniteVolume;
    Tally negativeVolume;
    Tally tinyMoves;
};

std::vector<std::string> NotesOf(const ReadFacts& facts);

} // namespace charthost
