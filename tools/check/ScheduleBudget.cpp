#include "tools/check/ScheduleBudget.h"

#include "tools/support/ProcessProbes.h"

#include <cstdio>

namespace charthost {
namespace {

constexpr std::int32_t kFirstPlace = 64;
// How much of the growth of its place a bar's cost must show.
constexpr double kGrowthShare = 0.6;
// Host calls in a row without a checkout that may be a loop.
constexpr std::uint64_t kLoopCalls = 100000;
// The least CPU a stretch measured may have taken: Windows counts a
// thread's time in steps of 10 to 16 ms.
#if defined(_WIN32)
constexpr double kLeastMeasured = 0.05;
#else
constexpr double kLeastMeasured = 0.005;
#endif

// The stretch of bar places `bar` lies in: 0 for 64 to 127, 1 for 128 to
// 255, ...; -1 below 64.
int StretchOf(std::int32_t bar)
{
    int k = -1;
    for (std::int32_t from = kFirstPlace; from <= bar && from > 0; from *= 2) {
        ++k;
    }
    return k;
}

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
      lastRead_(start_.value_or(0.0)), lastCheckout_(start_.value_or(0.0))
{
}

bool ScheduleBudget::HostCall(bool checkout, std::int32_t bar, const void* record, bool counted)
{
    if (Stopped()) {
        return true;
    }
    ++calls_;
    if (checkout) {
        ++checkouts_;
        current_ = counted ? StretchOf(bar) : -1;
        if (current_ >= 0) {
            if (record_ >= records_.size() || records_[record_].record != record) {
                record_ = 0;
                while (record_ < records_.size() && records_[record_].record != record) {
                    ++record_;
                }
                if (record_ == records_.size()) {
                    records_.push_back(Record{record, {}});
                }
            }
            std::vector<Stretch>& stretches = records_[record_].stretches;
            if (static_cast<std::size_t>(current_) >= stretches.size()) {
                stretches.resize(static_cast<std::size_t>(current_) + 1);
            }
            Stretch& stretch = stretches[static_cast<std::size_t>(current_)];
            ++stretch.bars;
            stretch.places += static_cast<double>(bar);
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
    // What was spent since the clock was last read, on the bars of the
    // latest checkout's stretch: a schedule computes its bars in order (and
    // the records it interleaves, at the same places).
    if (current_ >= 0) {
        records_[record_].stretches[static_cast<std::size_t>(current_)].cpu += *now - lastRead_;
    }
    lastRead_ = *now;
    const double spent = *now - *start_;
    // Host calls that never end in a checkout make progress for the stall
    // watchdog, but compute nothing.
    if (checkouts_ != checkoutsMeasured_) {
        checkoutsMeasured_ = checkouts_;
        lastCheckout_ = *now;
        callsAtCheckout_ = calls_;
    } else if (*now - lastCheckout_ >= seconds_ && calls_ - callsAtCheckout_ >= kLoopCalls) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "stopped past its budget (--budget %.3g s of CPU) after %.1f s: %s host "
                      "calls and no bar computed in the last %.1f s (a loop over host calls "
                      "that never checks its bar out)",
                      seconds_, spent, Grouped(calls_ - callsAtCheckout_).c_str(),
                      *now - lastCheckout_);
        reason_ = text;
        return;
    }
    if (spent < seconds_ || current_ < 2) {
        return;
    }
    // The latest stretch once a quarter of its places has been computed in
    // some record, else the one before it.
    const std::vector<Stretch>& stretches = records_[record_].stretches;
    int latest = current_;
    const auto places = [](int k) { return static_cast<std::uint64_t>(kFirstPlace) << k; };
    if (stretches[static_cast<std::size_t>(latest)].bars < places(latest) / 4) {
        --latest;
    }
    if (latest < 2) {
        return;
    }
    const Stretch& last = stretches[static_cast<std::size_t>(latest)];
    const Stretch& before = stretches[static_cast<std::size_t>(latest - 1)];
    const Stretch& earlier = stretches[static_cast<std::size_t>(latest - 2)];
    if (last.bars == 0 || before.bars == 0 || earlier.bars == 0 || last.cpu < kLeastMeasured ||
        before.cpu < kLeastMeasured || earlier.cpu < kLeastMeasured) {
        return;
    }
    const auto perBar = [](const Stretch& s) { return s.cpu / static_cast<double>(s.bars); };
    const auto place = [](const Stretch& s) { return s.places / static_cast<double>(s.bars); };
    const auto grew = [&](const Stretch& later, const Stretch& sooner) {
        const double places = place(later) / place(sooner);
        return perBar(later) >= perBar(sooner) * (1.0 + kGrowthShare * (places - 1.0));
    };
    if (!grew(last, before) || !grew(before, earlier) || !grew(last, earlier)) {
        return;
    }
    const auto range = [&](int k) {
        return Grouped(places(k)) + " to " + Grouped(places(k + 1) - 1);
    };
    char text[640];
    std::snprintf(text, sizeof text,
                  "stopped past its budget (--budget %.3g s of CPU) after %.1f s and %s bars "
                  "computed (a bar computed again counts again): the cost of a bar grows with "
                  "its place in the chart, as work over the whole history on every bar or "
                  "call does: %.3g ms a bar at bars %s, %.3g ms at %s, %.3g ms at %s; the "
                  "schedule's time grows about as the square of the chart's length",
                  seconds_, spent, Grouped(checkouts_).c_str(), perBar(earlier) * 1e3,
                  range(latest - 2).c_str(), perBar(before) * 1e3, range(latest - 1).c_str(),
                  perBar(last) * 1e3, range(latest).c_str());
    reason_ = text;
    grew_ = true;
}

bool ScheduleBudget::PlotStore(std::size_t names, std::size_t bars)
{
    if (!reason_.empty()) {
        return true;
    }
    if (static_cast<std::uint64_t>(names) * bars <= kMaxPlotValues) {
        return false;
    }
    reason_ = "stopped: " + Grouped(names) + " plot names on a chart of " + Grouped(bars) +
              " bars could hold " + Grouped(static_cast<std::uint64_t>(names) * bars) +
              " values, more than check keeps for a record (" + Grouped(kMaxPlotValues) +
              "); check the module on a shorter chart";
    return true;
}

} // namespace charthost
