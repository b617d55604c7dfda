#include "tools/check/CheckCharts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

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
        {"no bars", 0, false},
        {"1 bar", 1, false},
        {"2 bars", 2, false},
        {"NaN closes", kShortBars, false},
        {"infinite closes", kShortBars, false},
        {"zero and negative volumes", kShortBars, false},
        {"moves below the tolerance", kShortBars, false},
        {"70000 bars", 70000, true},
    };
    return shapes;
}

std::vector<CKXBar> MakeEdgeChart(const std::string& name, std::uint64_t seed)
{
    const std::vector<EdgeChartShape>& shapes = EdgeChartShapes();
    std::size_t place = 0;
    while (place < shapes.size() && name != shapes[place].name) {
        ++place;
    }
    if (place == shapes.size()) {
        return {};
    }
    std::mt19937_64 random = Generator(seed, place);
    const std::size_t count = shapes[place].bars;
    std::vector<CKXBar> bars = Walk(random, count);
    if (name == "NaN closes") {
        for (const std::size_t at : Places(random, count, 6)) {
            bars[at].close = std::numeric_limits<double>::quiet_NaN();
        }
    } else if (name == "infinite closes") {
        bool positive = true;
        for (const std::size_t at : Places(random, count, 6)) {
            bars[at].close = positive ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity();
            positive = !positive;
        }
    } else if (name == "zero and negative volumes") {
        bool zero = true;
        for (const std::size_t at : Places(random, count, 10)) {
            bars[at].volume = zero ? 0.0 : -bars[at].volume;
            zero = !zero;
        }
    } else if (name == "moves below the tolerance") {
        // Most moves are smaller than the tolerance (1e-7) but not zero, so a
        // formula that compares with == or < where the host's rule is
        // tolerant plots other values; every fifth is exactly zero, every
        // seventh an ordinary move.
        std::uniform_real_distribution<double> small(1e-9, 9e-8);
        std::bernoulli_distribution up(0.5);
        for (std::size_t i = 1; i < count; ++i) {
            if (i % 7 == 0) {
                continue;
            }
            const double previous = bars[i - 1].close;
            bars[i].close =
                i % 5 == 0 ? previous : previous + (up(random) ? 1 : -1) * small(random);
        }
    }
    return bars;
}

} // namespace charthost
