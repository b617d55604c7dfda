#include "tools/check/schedules/EdgeCharts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charthost {
namespace {

// A random walk of `count` daily-looking bars: closes near 100 that move by
// up to 2% a bar, volumes of 1,000 to 100,000.
std::vector<CKXBar> Walk(std::mt19937_64& random, std::size_t count)
{
    std::uniform_real_distribution<double> move(-0.02, 0.02);
    std::uniform_real_distribution<double> volume(1000.0, 100000.0);
    std::vector<CKXBar> bars(count);
    double close = 100.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double open = close;
        close = open * (1.0 + move(random));
        CKXBar& bar = bars[i];
        bar.time = static_cast<std::int64_t>(i);
        bar.open = open;
        bar.close = close;
        bar.high = std::max(open, close) * 1.005;
        bar.low = std::min(open, close) * 0.995;
        bar.volume = std::round(volume(random));
    }
    return bars;
}

// `count` distinct bars of `size`, bar 0 and the last bar among them, in
// increasing order: where a chart's special values go.
std::vector<std::size_t> Places(std::mt19937_64& random, std::size_t size, std::size_t count)
{
    std::vector<std::size_t> places = {0, size - 1};
    std::uniform_int_distribution<std::size_t> any(1, size - 2);
    while (places.size() < count) {
        const std::size_t at = any(random);
        if (std::find(places.begin(), places.end(), at) == places.end()) {
            places.push_back(at);
        }
    }
    std::sort(places.begin(), places.end());
    return places;
}

void NanCloses(std::vector<CKXBar>& bars, std::mt19937_64& random)
{
    for (const std::size_t at : Places(random, bars.size(), 6)) {
        bars[at].close = std::numeric_limits<double>::quiet_NaN();
    }
}

void InfiniteCloses(std::vector<CKXBar>& bars, std::mt19937_64& random)
{
    bool positive = true;
    for (const std::size_t at : Places(random, bars.size(), 6)) {
        bars[at].close = positive ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity();
        positive = !positive;
    }
}

void ZeroAndNegativeVolumes(std::vector<CKXBar>& bars, std::mt19937_64& random)
{
    bool zero = true;
    for (const std::size_t at : Places(random, bars.size(), 10)) {
        bars[at].volume = zero ? 0.0 : -bars[at].volume;
        zero = !zero;
    }
}

// Most moves are smaller than the tolerance (1e-7) but not zero, so a formula
// that compares with == or < where the host's rule is tolerant plots other
// values; every fifth is exactly zero, every seventh an ordinary move.
void MovesBelowTolerance(std::vector<CKXBar>& bars, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> small(1e-9, 9e-8);
    std::bernoulli_distribution up(0.5);
    for (std::size_t i = 1; i < bars.size(); ++i) {
        if (i % 7 == 0) {
            continue;
        }
        const double previous = bars[i - 1].close;
        bars[i].close = i % 5 == 0 ? previous : previous + (up(random) ? 1 : -1) * small(random);
    }
}

constexpr std::size_t kShortBars = 48;

// Each chart's generator: the seed and the chart's place mixed (SplitMix64),
// so that a chart's bars do not depend on which other charts were made.
std::mt19937_64 Generator(std::uint64_t seed, std::size_t place)
{
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (place + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::mt19937_64(z ^ (z >> 31));
}

} // namespace

const std::vector<EdgeChartShape>& EdgeChartShapes()
{
    static const std::vector<EdgeChartShape> shapes = {
        {EdgeChart::NoBars, "no bars", 0, false, nullptr},
        {EdgeChart::OneBar, "1 bar", 1, false, nullptr},
        {EdgeChart::TwoBars, "2 bars", 2, false, nullptr},
        {EdgeChart::NanCloses, "NaN closes", kShortBars, false, NanCloses},
        {EdgeChart::InfiniteCloses, "infinite closes", kShortBars, false, InfiniteCloses},
        {EdgeChart::ZeroAndNegativeVolumes, "zero and negative volumes", kShortBars, false,
         ZeroAndNegativeVolumes},
        {EdgeChart::MovesBelowTolerance, "moves below the tolerance", kShortBars, false,
         MovesBelowTolerance},
        {EdgeChart::Long, "70000 bars", 70000, true, nullptr},
    };
    return shapes;
}

const EdgeChartShape* ShapeOf(EdgeChart chart)
{
    for (const EdgeChartShape& shape : EdgeChartShapes()) {
        if (shape.chart == chart) {
            return &shape;
        }
    }
    return nullptr;
}

std::vector<CKXBar> MakeEdgeChart(EdgeChart chart, std::uint64_t seed)
{
    const EdgeChartShape* shape = ShapeOf(chart);
    if (shape == nullptr) {
        return {};
    }
    // The generator's place is the chart's place in report order, as it
    // always was: a seed keeps naming the same bars.
    std::mt19937_64 random =
        Generator(seed, static_cast<std::size_t>(shape - EdgeChartShapes().data()));
    std::vector<CKXBar> bars = Walk(random, shape->bars);
    if (shape->shape != nullptr) {
        shape->shape(bars, random);
    }
    return bars;
}

} // namespace charthost
