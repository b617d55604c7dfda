// How much of its thread's CPU one schedule may spend. A module whose cost
// per bar grows with the chart (a walk over its whole history on every bar,
// or on every call of a stream) takes the square of the chart's length: past
// its budget, such a schedule is stopped, and the rows it feeds are not run,
// with words of what grew and how fast. So is one whose host calls went on
// for a budget's CPU without a bar computed. A module whose cost per bar
// stays level runs to its end however long the chart, over its budget or
// not: a long chart alone never stops a schedule.
//
// Judged on the thread's CPU time, which load on the machine barely moves,
// and on what a bar costs by its place in its record, bars 64 to 127, 128
// to 255, ... (each record of the schedule on its own): stopped when the
// mean cost of a bar grew, over each of the last three such stretches taken
// in pairs, by at least 0.6 times as much as the mean place of their bars
// (work over the whole history grows as much as the place, level work not
// at all), so that a cache, a busy sibling core or a vector's reallocation
// that makes one stretch dearer stops nothing: growth must hold over all
// three.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {

// A schedule's CPU budget, in seconds, when check is not given one.
inline constexpr double kDefaultScheduleBudget = 5.0;

// The most plotted values (plot names times bars) a record of a schedule may
// hold: 128 MiB of store.
inline constexpr std::uint64_t kMaxPlotValues = std::uint64_t{1} << 24;

class ScheduleBudget
{
public:
    // The calling thread's CPU seconds; empty when the system cannot tell.
    using Clock = std::optional<double> (*)();

    // Starts counting now, on the calling thread: the schedule's.
    explicit ScheduleBudget(double seconds, Clock clock = nullptr);

    // Told of each host call the schedule's audits see; for a checkout (a
    // bar computed), of the bar, the record (any value that tells the
    // schedule's records apart), and whether its cost counts towards growth:
    // not on a record short enough for the audit to compare it whole on
    // every call, which is work the square of its length of check's own.
    // True once the schedule is to stop, and from then on. Cheap: it reads
    // the clock every 256 checkouts or 4,096 calls.
    bool HostCall(bool checkout, std::int32_t bar = 0, const void* record = nullptr,
                  bool counted = true);

    // Told, as a plot name is plotted, of the plot names its record holds
    // and the record's bars: true, and stopped, once the plot store could
    // hold more than kMaxPlotValues values. check keeps copies of a record's
    // plots for its rows and its report, several bytes for each byte of the
    // store: past this, a schedule would hold gigabytes (10,000 names on the
    // 70,000-bar edge chart are 700 million values), so it stops saying so.
    bool PlotStore(std::size_t names, std::size_t bars);

    bool Stopped() const { return !reason_.empty(); }
    // Stopped for a bar's cost that grew with its place (not for a loop).
    bool Grew() const { return grew_; }
    // Why it stopped, in words ("stopped after 5.0 s of CPU and 12,288 bars
    // computed: ..."); empty while it has not.
    const std::string& Reason() const { return reason_; }

private:
    void Measure();

    // The bars computed at places 2^(k+6) to 2^(k+7) - 1 of their records,
    // and the CPU spent while they were.
    struct Stretch
    {
        std::uint64_t bars = 0;
        double places = 0.0; // the sum of the bars' places
        double cpu = 0.0;
    };
    struct Record
    {
        const void* record;
        std::vector<Stretch> stretches;
    };

    double seconds_;
    Clock clock_;
    std::optional<double> start_;
    double lastRead_ = 0.0;
    std::uint64_t checkouts_ = 0;
    std::uint64_t calls_ = 0;
    std::vector<Record> records_;
    // The record and stretch of the latest checkout that counts; none
    // (stretch -1) below bar 64 or for one that does not count.
    std::size_t record_ = 0;
    int current_ = -1;
    // The checkouts the clock was last read at, and the clock when they
    // were last seen to have moved.
    std::uint64_t checkoutsMeasured_ = 0;
    double lastCheckout_ = 0.0;
    std::uint64_t callsAtCheckout_ = 0; // calls_ when the checkouts last moved
    std::string reason_;
    bool grew_ = false;
};

// What a host call throws once the budget is spent, so that a long Execute
// ends too: the audit's own exception, which no rule judges the plug-in by.
class BudgetSpent : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace charthost
