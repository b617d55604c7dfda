// Bars for benchmarks: a seeded random walk in cents with whole volumes, about
// a fifth of the closes unchanged, the same on every run.
#pragma once

#include "host/KXBaseData.h"

#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<CKXBar> RandomWalkBars(std::size_t count, std::uint64_t seed = 20261222)
{
    std::uint64_t state = seed;
    auto next = [&state] { // 64-bit LCG, top 53 bits as a uniform double
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<CKXBar> bars(count);
    std::int64_t cents = 10000;
    for (std::size_t i = 0; i < count; ++i) {
        if (next() >= 0.2) {
            const auto step = static_cast<std::int64_t>((next() - 0.5) * 400);
            cents = std::max<std::int64_t>(100, cents + (step == 0 ? 1 : step));
        }
        CKXBar& bar = bars[i];
        bar.time = static_cast<std::int64_t>(i);
        bar.close = static_cast<double>(cents) / 100.0;
        bar.open = bar.high = bar.low = bar.close;
        bar.volume = static_cast<double>(100000 + static_cast<std::int64_t>(next() * 900000));
    }
    return bars;
}

// The on-balance volume rule as a plain loop over two arrays: the floor that
// the plug-in's per-bar cost is measured against.
inline void PlainObv(const double* close, const double* volume, double* out, std::size_t count)
{
    if (count == 0) {
        return;
    }
    double total = 0.0;
    out[0] = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        const double d = close[i] - close[i - 1];
        if (d < -1e-7) {
            total -= volume[i];
        } else if (!(d < 1e-7)) {
            total += volume[i];
        }
        out[i] = total;
    }
}

} // namespace bench
