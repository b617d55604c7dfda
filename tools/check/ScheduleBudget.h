// How much of its thread's CPU one schedule may spend. A module whose cost
// per bar grows with the chart (a walk over its whole history on every bar,
// or on every call of a stream) takes the square of the chart's length: past
// its budget, such a schedule is stopped, and the rows it feeds are not run,
// with words of what grew and how fast. So is one whose host calls went on
// for a budget's CPU without a bar computed. A module whose cost per bar stays
// level runs to its end however long the chart, over its budget or not: a
// long chart alone never stops a schedule.
//
// Judged on the thread's CPU time, which load on the machine barely moves,
// and only on growth that holds over two doublings of the bars computed:
// the cost of a bar over the latest stretch 1.6 times that of the stretch
// before it and 3.2 times that of the one before that (work over the whole
// history: 2 and 4), so that a cache or a busy sibling core that slows a
// stretch stops nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {

// A schedule's CPU budget, in seconds, when check is not given one.
inline constexpr double kDefaultScheduleBudget = 5.0;

class ScheduleBudget
{
public:
    // The calling thread's CPU seconds; empty when the system cannot tell.
    using Clock = std::optional<double> (*)();

    // Starts counting now, on the calling thread: the schedule's.
    explicit ScheduleBudget(double seconds, Clock clock = nullptr);

    // Told of each host call the schedule's audits see, and whether it is a
    // checkout (a bar computed). True once the schedule is to stop, and from
    // then on. Cheap: it reads the clock every 256 checkouts or 4,096 calls.
    bool HostCall(bool checkout);

    bool Stopped() const { return !reason_.empty(); }
    // Why it stopped, in words ("stopped after 5.0 s of CPU, 12,288 bars
    // computed: ..."); empty while it has not.
    const std::string& Reason() const { return reason_; }

private:
    void Measure();

    double seconds_;
    Clock clock_;
    std::optional<double> start_;
    std::uint64_t checkouts_ = 0;
    std::uint64_t calls_ = 0;
    // The CPU spent when 64, 128, 256, ... bars had been computed.
    std::vector<double> atDoubling_;
    // The checkouts the clock was last read at, and the clock when they
    // were last seen to have moved.
    std::uint64_t checkoutsMeasured_ = 0;
    double lastCheckout_ = 0.0;
    std::string reason_;
};

// What a host call throws once the budget is spent, so that a long Execute
// ends too: the audit's own exception, which no rule judges the plug-in by.
class BudgetSpent : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace charthost
