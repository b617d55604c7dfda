// Data sources beyond the first: how the stand-in host lines another
// instrument's bars up with the chart's own, so that every data source holds
// one bar per bar of data source 0 and a shifted call names the same moment
// in each.
//
// The alignment rule. Data source 0 (the primary) sets the chart's bars;
// every other data source (a secondary) is aligned to them. For primary bar
// i, a secondary holds its own latest bar stamped at or before bar i's time:
//
//  - the first primary bar that a secondary bar is aligned to holds that bar
//    as it is;
//  - a later primary bar aligned to the same secondary bar (the secondary has
//    no newer bar there: a gap in its calendar) holds a filled bar: open,
//    high, low and close are that bar's close, the volume is 0 (nothing was
//    traded since), and the time is that bar's;
//  - a primary bar stamped before the secondary's first bar holds an absent
//    bar: time kAbsentBarTime, every price and the volume NaN. Close and Vol
//    of an absent bar return NaN, as the host reads the bar's fields;
//    CurrentBar and PlotNumeric act on it as on any bar.
//
// Secondary bars between two primary bars other than the latest are not
// seen: their volume is not added to the next. Absence is marked inside the
// existing bar record, not by a member of its own, because plug-ins that are
// already built use the record's layout inline.
//
// Times are compared as the numbers they are (milliseconds since 1970-01-01
// UTC in the stand-in host), so the rule is free of look-ahead only when
// every stamp is the moment at which the bar's close is known, in one clock.
// Date-only stamps are not: a secondary bar of the same date is aligned to a
// primary bar even when its session closes hours later. docs/chart-host.md
// says which files avoid it.
//
// Both bar lists must run oldest first with times that never fall (the
// stand-in host's reader ensures it). Equal times are allowed: of equal
// secondary bars the last is the latest; equal primary bars get the same
// secondary bar, the second one filled.
#pragma once

#include "host/HostApi.h"
#include "host/KXBaseData.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The bars of data source `source`: its data set 0, which the host answers
// Close and Vol from. Needs that data source and its data set 0 to exist, as
// every data source of the records chart-host and check build has; checks
// neither, as indexing a vector does (PrimaryBarCount is the count of a record
// that may lack them). For the host and its tools: a plug-in reads the bars
// through host calls.
inline const std::vector<CKXBar>& BarsOf(const CKXBaseData& base, std::size_t source = 0)
{
    return base.dataSources[source].dataSets[0].bars;
}
inline std::vector<CKXBar>& BarsOf(CKXBaseData& base, std::size_t source = 0)
{
    return base.dataSources[source].dataSets[0].bars;
}

// The time of an absent bar, which no bar file can carry.
inline constexpr std::int64_t kAbsentBarTime = std::numeric_limits<std::int64_t>::min();

inline bool IsAbsentBar(const CKXBar& bar)
{
    return bar.time == kAbsentBarTime;
}

// An absent bar: kAbsentBarTime and NaN everywhere else.
SYSFUNCS_API CKXBar AbsentBar();

// The filled bar that repeats `bar`: its time, its close as every price,
// volume 0.
SYSFUNCS_API CKXBar FilledBar(const CKXBar& bar);

// `secondary` aligned to `primary`: one bar per primary bar, by the rule
// above.
SYSFUNCS_API std::vector<CKXBar> AlignBars(const std::vector<CKXBar>& primary,
                                           const std::vector<CKXBar>& secondary);

// Makes `aligned` one bar per primary bar again, rewriting its bars from
// `from` on by the rule above and keeping those before `from`, from the
// first `count` bars of `secondary` (the ones that have arrived). A host
// calls it when it appends a primary bar (from: the new bar) and when a
// secondary bar arrives for a bar it holds (from: FirstBarAtOrAfter its
// time). Grows `aligned` within its capacity when there is room, so a
// session whose room was reserved moves nothing. Needs `from` at most the
// primary bar count and `count` at most the secondary's.
SYSFUNCS_API void RealignFrom(const std::vector<CKXBar>& primary, const CKXBar* secondary,
                              std::size_t count, std::size_t from, std::vector<CKXBar>& aligned);

// The first primary bar stamped at or after `time`, whose aligned bar a
// secondary bar of that time changes; primary.size() when there is none.
SYSFUNCS_API std::size_t FirstBarAtOrAfter(const std::vector<CKXBar>& primary, std::int64_t time);

// Appends `secondary`, aligned to the bars of data source 0, as the record's
// next data source (one data set).
SYSFUNCS_API void AddAlignedSource(CKXBaseData& base, const std::vector<CKXBar>& secondary);
