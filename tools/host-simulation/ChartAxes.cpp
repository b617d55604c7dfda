#include "tools/host-simulation/ChartAxes.h"

#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/PlotCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace charthost {
namespace {

constexpr double kLabelGap = 14; // the least room between two labels of the bar axis

// A step of 1, 2 or 5 times a power of ten that cuts `span` into the
// number of parts nearest to six.
double NiceStep(double span)
{
    if (!(span > 0) || !std::isfinite(span)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(span / 6)));
    double best = power;
    for (const double step : {power, 2 * power, 5 * power, 10 * power}) {
        if (std::fabs(span / step - 6) < std::fabs(span / best - 6)) {
            best = step;
        }
    }
    return best;
}

// `value` in the axis's suffix with `decimals` decimals, trailing zeros dropped.
std::string Scaled(double value, const ValueAxis& axis, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value / axis.divisor);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    if (text == "0" || text == "-0") {
        return "0";
    }
    return text + axis.suffix;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t quotient = a / b;
    return a % b != 0 && (a < 0) != (b < 0) ? quotient - 1 : quotient;
}

enum class Field { Year, Month, Week, Day, Hour, Minute, Second };

struct Unit
{
    Field field;
    std::int64_t step;
};

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Coarse to fine; the hours', minutes' and seconds' steps divide the next
// unit, so their periods start on round times of day.
constexpr Unit kUnits[] = {
    {Field::Year, 1000}, {Field::Year, 500},  {Field::Year, 200},  {Field::Year, 100},
    {Field::Year, 50},   {Field::Year, 20},   {Field::Year, 10},   {Field::Year, 5},
    {Field::Year, 2},    {Field::Year, 1},    {Field::Month, 6},   {Field::Month, 3},
    {Field::Month, 2},   {Field::Month, 1},   {Field::Week, 1},    {Field::Day, 1},
    {Field::Hour, 12},   {Field::Hour, 6},    {Field::Hour, 3},    {Field::Hour, 2},
    {Field::Hour, 1},    {Field::Minute, 30}, {Field::Minute, 15}, {Field::Minute, 10},
    {Field::Minute, 5},  {Field::Minute, 2},  {Field::Minute, 1},  {Field::Second, 30},
    {Field::Second, 15}, {Field::Second, 10}, {Field::Second, 5},  {Field::Second, 2},
    {Field::Second, 1}};

bool Intraday(const Unit& unit)
{
    return unit.field >= Field::Hour;
}

// The shortest a period of `unit` can be, for an upper bound on its ticks.
std::int64_t ShortestPeriod(const Unit& unit)
{
    switch (unit.field) {
    case Field::Year:
        return unit.step * 365 * kDay;
    case Field::Month:
        return unit.step * 28 * kDay;
    case Field::Week:
        return 7 * kDay;
    case Field::Day:
        return kDay;
    case Field::Hour:
        return unit.step * kHour;
    case Field::Minute:
        return unit.step * kMinute;
    case Field::Second:
        break;
    }
    return unit.step * kSecond;
}

// The number of the period of `unit` that holds time `t`.
std::int64_t PeriodOf(std::int64_t t, const Unit& unit)
{
    switch (unit.field) {
    case Field::Year:
        return FloorDiv(UtcDateOf(t).year, unit.step);
    case Field::Month: {
        const UtcDate date = UtcDateOf(t);
        return FloorDiv(date.year * 12 + date.month - 1, unit.step);
    }
    case Field::Week:
        return FloorDiv(UtcDayOf(t) + 3, 7); // 1970-01-01 was a Thursday
    case Field::Day:
        return UtcDayOf(t);
    case Field::Hour:
    case Field::Minute:
    case Field::Second:
        break;
    }
    return FloorDiv(t, ShortestPeriod(unit));
}

std::string TickLabel(std::int64_t t, const Unit& unit, bool newDay)
{
    const UtcDate date = UtcDateOf(t);
    const auto y = static_cast<long long>(date.year);
    const auto m = static_cast<long long>(date.month);
    const auto d = static_cast<long long>(date.day);
    const std::int64_t ofDay = t - UtcDayOf(t) * kDay;
    const auto hours = static_cast<long long>(ofDay / kHour);
    const auto minutes = static_cast<long long>(ofDay / kMinute % 60);
    const auto seconds = static_cast<long long>(ofDay / kSecond % 60);
    char buffer[48];
    if (unit.field == Field::Year) {
        std::snprintf(buffer, sizeof buffer, "%04lld", y);
    } else if (unit.field == Field::Month) {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld", y, m);
    } else if (!Intraday(unit) || newDay) {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", y, m, d);
    } else if (unit.field == Field::Second) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", hours, minutes);
    }
    return buffer;
}

// How many labels of `unit` fit across `width` pixels.
std::size_t Fitting(const Unit& unit, double width)
{
    const std::size_t characters = unit.field == Field::Year     ? 4
                                   : unit.field == Field::Month  ? 7
                                   : !Intraday(unit)             ? 10
                                   : unit.field == Field::Second ? 8
                                                                 : 5;
    const double each = LabelWidth(std::string(characters, '0')) + kLabelGap;
    return std::max<std::size_t>(1, static_cast<std::size_t>(width / each));
}

struct Candidate
{
    AxisTick tick;
    bool major; // starts a new day within an intraday unit: kept first
};

// The ticks of `unit` over `bars`, or false when there are more than `most`.
bool UnitTicks(const std::vector<CKXBar>& bars, const Unit& unit, std::size_t most,
               std::vector<Candidate>& ticks)
{
    ticks.clear();
    // Bar 0 begins a period only when it lies on the period's first moment;
    // within a day, it is labelled with its date all the same, so that the
    // first day's times have one.
    const std::int64_t first = bars.front().time;
    std::int64_t previous = PeriodOf(first - 1, unit);
    std::int64_t previousDay = UtcDayOf(first - 1);
    if (Intraday(unit)) {
        ticks.push_back(Candidate{AxisTick{0, TickLabel(first, unit, true)}, true});
        previous = PeriodOf(first, unit);
        previousDay = UtcDayOf(first);
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const std::int64_t t = bars[i].time;
        const std::int64_t period = PeriodOf(t, unit);
        if (period != previous) {
            if (ticks.size() == most) {
                return false;
            }
            const bool newDay = Intraday(unit) && UtcDayOf(t) != previousDay;
            ticks.push_back(Candidate{AxisTick{i, TickLabel(t, unit, newDay)}, newDay});
        }
        previous = period;
        previousDay = UtcDayOf(t);
    }
    return true;
}

// Keeps the ticks whose labels do not overlap: major ones first, then the
// others from the left, each where it does not crowd one kept before.
std::vector<AxisTick> Uncrowded(const std::vector<Candidate>& candidates, double barWidth)
{
    const auto x = [barWidth](std::size_t bar) { return static_cast<double>(bar) * barWidth; };
    std::vector<const Candidate*> kept;
    for (const bool major : {true, false}) {
        for (const Candidate& candidate : candidates) {
            if (candidate.major != major) {
                continue;
            }
            const double half = LabelWidth(candidate.tick.label) / 2;
            const bool clear = std::all_of(kept.begin(), kept.end(), [&](const Candidate* other) {
                const double apart = std::fabs(x(candidate.tick.bar) - x(other->tick.bar));
                return apart >= half + LabelWidth(other->tick.label) / 2 + kLabelGap;
            });
            if (clear) {
                kept.push_back(&candidate);
            }
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const Candidate* a, const Candidate* b) { return a->tick.bar < b->tick.bar; });
    std::vector<AxisTick> ticks;
    for (const Candidate* candidate : kept) {
        ticks.push_back(candidate->tick);
    }
    return ticks;
}

} // namespace

ValueAxis MakeValueAxis(double low, double high)
{
    ValueAxis axis;
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
        return axis;
    }
    const double step = NiceStep(high - low);
    axis.step = step;
    const double first = std::ceil(low / step);
    const double last = std::floor(high / step);
    for (double k = first; k <= last && axis.ticks.size() < 100; ++k) {
        axis.ticks.push_back(k == 0 ? 0.0 : k * step);
    }
    double largest = 0.0;
    for (const double tick : axis.ticks) {
        largest = std::max(largest, std::fabs(tick));
    }
    const struct
    {
        double at;
        double divisor;
        const char* suffix;
    } scales[] = {{1e9, 1e9, "B"}, {1e6, 1e6, "M"}, {1e4, 1e3, "k"}};
    // A suffix only where the step needs at most two decimals in it: ticks
    // of 10,006 and 10,008 read as such, not as 10.006k and 10.008k.
    for (const auto& scale : scales) {
        if (largest >= scale.at && step >= scale.divisor / 100) {
            axis.divisor = scale.divisor;
            axis.suffix = scale.suffix;
            break;
        }
    }
    axis.decimals =
        std::max(0, -static_cast<int>(std::floor(std::log10(step / axis.divisor) + 1e-9)));
    for (const double tick : axis.ticks) {
        axis.labels.push_back(Scaled(tick, axis, axis.decimals));
    }
    return axis;
}

std::string LastValueLabel(double value, const ValueAxis& axis)
{
    if (!std::isfinite(value)) {
        return {};
    }
    if (axis.suffix.empty()) {
        std::string exact;
        AppendDouble(exact, value);
        if (exact.size() <= 10 && exact.find('e') == std::string::npos) {
            return exact;
        }
    }
    // The ticks beside it, on the axis or just beyond its ends.
    const double below = std::floor(value / axis.step) * axis.step;
    const double above = std::ceil(value / axis.step) * axis.step;
    const std::string belowLabel = Scaled(below, axis, axis.decimals);
    const std::string aboveLabel = Scaled(above, axis, axis.decimals);
    if (below == value || above == value) {
        return below == value ? belowLabel : aboveLabel; // the same number: the same label
    }
    // Three significant digits at least, so that a coarse axis does not
    // round -4.46M to "-4M".
    const double shown = std::fabs(value / axis.divisor);
    const int threeDigits = shown > 0 ? 2 - static_cast<int>(std::floor(std::log10(shown))) : 0;
    std::string text;
    for (int decimals = std::max(axis.decimals, threeDigits); decimals <= axis.decimals + 12;
         ++decimals) {
        text = Scaled(value, axis, decimals);
        if (text != belowLabel && text != aboveLabel) {
            break;
        }
    }
    return text;
}

std::vector<AxisTick> DateTicks(const std::vector<CKXBar>& bars, double barWidth)
{
    if (bars.empty()) {
        return {};
    }
    const double width = barWidth * static_cast<double>(bars.size());
    const std::int64_t span = bars.back().time - bars.front().time;
    // The finest unit whose ticks are sure to fit by the span alone; a finer
    // one may fit too, where the bars leave gaps (nights, weekends).
    std::size_t unit = 0;
    for (std::size_t u = 0; u < std::size(kUnits); ++u) {
        const std::int64_t most = span / ShortestPeriod(kUnits[u]) + 2;
        if (most <= static_cast<std::int64_t>(Fitting(kUnits[u], width))) {
            unit = u;
        }
    }
    std::vector<Candidate> best;
    UnitTicks(bars, kUnits[unit], bars.size() + 1, best);
    // Of the units that fit, the one with the most ticks, and of those the
    // coarsest, whose labels are the plainest ("10:00", not "10:00:30").
    std::vector<Candidate> finer;
    for (std::size_t u = unit + 1; u < std::size(kUnits); ++u) {
        if (!UnitTicks(bars, kUnits[u], Fitting(kUnits[u], width), finer)) {
            break;
        }
        if (finer.size() > best.size()) {
            best.swap(finer);
        }
    }
    return Uncrowded(best, barWidth);
}

std::vector<AxisTick> BarNumberTicks(std::size_t count, double barWidth)
{
    if (count == 0) {
        return {};
    }
    const double width = barWidth * static_cast<double>(count);
    const double each = LabelWidth(std::to_string(count - 1)) + kLabelGap;
    const auto fitting = std::max<std::size_t>(1, static_cast<std::size_t>(width / each));
    std::size_t step = 1;
    for (std::size_t power = 1; (count - 1) / step + 1 > fitting; power *= 10) {
        for (const std::size_t factor : {1, 2, 5}) {
            step = factor * power;
            if ((count - 1) / step + 1 <= fitting) {
                break;
            }
        }
    }
    std::vector<AxisTick> ticks;
    for (std::size_t bar = 0; bar < count; bar += step) {
        ticks.push_back(AxisTick{bar, std::to_string(bar)});
    }
    return ticks;
}

double LabelWidth(const std::string& label)
{
    double width = 0.0;
    for (const char c : label) {
        width += c == ':' || c == '.' || c == ' ' ? 3.1 : c == '-' ? 3.7 : 6.2;
    }
    return width;
}

} // namespace charthost
