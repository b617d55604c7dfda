#include "tools/check/ScheduleBudget.h"

#include "tools/support/ProcessProbes.h"

#include <cstdio>

namespace charthost {
namespace {

constexpr std::uint64_t kFirstDoubling = 64;
// Growth, seen either way:
// - the CPU spent by n bars computed against n/2's, and n/2's against
//   n/4's, both above this: 2 for level work, 4 for work over the whole
//   history (where it dominates what each bar costs anyway), and no more
//   than 3 and then 2.3 for level work slowed twice over from a point on;
constexpr double kSpentGrowth = 2.6;
// - or the cost of a bar over the latest stretch of bars computed against
//   the stretch before it and the one before that, above these: 2 and 4
//   for work over the whole history, 1 and 1 for level work, and about 2
//   and 2 for level work that a busy sibling core slowed for a while. This
//   one sees growth after a level start (the full runs before a stream).
constexpr double kGrowthOverOne = 1.6;
constexpr double kGrowthOverTwo = 3.2;
// The least CPU a stretch measured may have taken: Windows counts a
// thread's time in steps of 10 to 16 ms.
#if defined(_WIN32)
constexpr double kLeastMeasured = 0.05;
#else
constexpr double kLeastMeasured = 0.005;
#endif

struct Stretch
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    double cpu = 0.0; // spent from bar `from` computed to bar `to`

    double PerBar() const { return cpu / static_cast<double>(to - from); }
};

std::string Grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

} // namespace

ScheduleBudget::ScheduleBudget(double seconds, Clock clock)
    : seconds_(seconds), clock_(clock != nullptr ? clock : ThreadCpuSeconds), start_(clock_()),
      lastCheckout_(start_.value_or(0.0))
{
}

bool ScheduleBudget::HostCall(bool checkout)
{
    if (Stopped()) {
        return true;
    }
    ++calls_;
    if (checkout) {
        ++checkouts_;
        const std::uint64_t doubling = kFirstDoubling << atDoubling_.size();
        if (checkouts_ == doubling && start_) {
            const std::optional<double> now = clock_();
            atDoubling_.push_back(now ? *now - *start_ : 0.0);
        }
    }
    if ((checkout && checkouts_ % 256 == 0) || calls_ % 4096 == 0) {
        Measure();
    }
    return Stopped();
}

void ScheduleBudget::Measure()
{
    const std::optional<double> now = clock_();
    if (!now || !start_) {
        return;
    }
    // Host calls that never end in a checkout make progress for the stall
    // watchdog, but compute nothing.
    if (checkouts_ != checkoutsMeasured_) {
        checkoutsMeasured_ = checkouts_;
        lastCheckout_ = *now;
    } else if (*now - lastCheckout_ >= seconds_) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "stopped after %.1f s of CPU: %s host calls and no bar computed in the "
                      "last %.1f s of it (a loop over host calls that never checks its bar out)",
                      *now - *start_, Grouped(calls_).c_str(), *now - lastCheckout_);
        reason_ = text;
        return;
    }
    if (*now - *start_ < seconds_ || atDoubling_.size() < 3) {
        return;
    }
    // The stretches between the last doublings of the bars computed, the
    // latest one up to now once it is a quarter done.
    const double spent = *now - *start_;
    const auto at = [&](std::size_t k) { return kFirstDoubling << k; };
    std::size_t k = atDoubling_.size() - 1;
    Stretch latest{at(k), checkouts_, spent - atDoubling_[k]};
    if (checkouts_ < at(k) + at(k) / 4) {
        if (k < 3) {
            return;
        }
        latest = Stretch{at(k - 1), at(k), atDoubling_[k] - atDoubling_[k - 1]};
        --k;
    }
    const Stretch before{at(k - 1), at(k), atDoubling_[k] - atDoubling_[k - 1]};
    const Stretch earlier{at(k - 2), at(k - 1), atDoubling_[k - 1] - atDoubling_[k - 2]};
    const double quarter = atDoubling_[k - 1];
    const double half = atDoubling_[k];
    const double whole = half + latest.cpu;
    const bool spentGrows = latest.to == 2 * latest.from && quarter >= kLeastMeasured &&
                            half >= kSpentGrowth * quarter && whole >= kSpentGrowth * half;
    const bool barsCostMore = earlier.cpu >= kLeastMeasured && before.cpu >= kLeastMeasured &&
                              latest.PerBar() >= kGrowthOverOne * before.PerBar() &&
                              latest.PerBar() >= kGrowthOverTwo * earlier.PerBar();
    if (!spentGrows && !barsCostMore) {
        return;
    }
    const auto bars = [](const Stretch& s) { return Grouped(s.from) + " to " + Grouped(s.to); };
    char text[640];
    std::snprintf(text, sizeof text,
                  "stopped after %.1f s of CPU and %s bars computed (a bar computed again "
                  "counts again): the cost of a bar grows with their number, as work over the "
                  "whole history on every bar or call does: %.3g ms a bar over bars %s, %.3g ms "
                  "over %s, %.3g ms over %s; the schedule's time grows about as the square of "
                  "the chart's length",
                  spent, Grouped(checkouts_).c_str(), earlier.PerBar() * 1e3, bars(earlier).c_str(),
                  before.PerBar() * 1e3, bars(before).c_str(), latest.PerBar() * 1e3,
                  bars(latest).c_str());
    reason_ = text;
}

} // namespace charthost
