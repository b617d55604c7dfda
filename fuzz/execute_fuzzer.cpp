// Execute over random records, checked against what the series and lookback
// rules promise and, for a clean record from bar 0, against a plain
// on-balance volume loop.
#include "host/SysFuncs.h"
#include "plugin/Execute.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Aborting makes the fuzzer keep the input as a crash. Since this never returns, code after a
// failed check can rely on what was checked.
[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "invariant broken: %s\n", rule);
    std::abort();
}

// Picks one of four kinds of value from the input: a listed edge case, NaN, whole cents from
// -50.00 to 50.00, or a finite double of any size. Once the input runs out each choice takes its
// minimum, so the value is 0.0.
double Value(FuzzedDataProvider& in)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Neighbours such as 100.0 and 100.0000001 put a close change right around the 1e-7 tolerance;
    // the huge values and infinities can overflow the total or turn it into NaN.
    static constexpr double kSpecial[] = {0.0,    -0.0,  1e-7,        -1e-7,     1.0,
                                          -1.0,   1e308, -1e308,      inf,       -inf,
                                          5e-324, 100.0, 100.0000001, 99.9999999};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
    case 1:
        return std::numeric_limits<double>::quiet_NaN();
    case 2:
        return static_cast<double>(in.ConsumeIntegralInRange(-5000, 5000)) / 100.0;
    default:
        return in.ConsumeFloatingPoint<double>();
    }
}

bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The rule, written plainly: within the tolerance nothing changes, below it
// the volume goes, otherwise (NaN too) it comes.
std::vector<double> ReferenceObv(const std::vector<CKXBar>& bars)
{
    // Bar 0 stays at 0.0 whatever its volume. Closes 10, 10.5, 10.5, 10 with volumes 100, 200,
    // 300, 50 give 0, 200, 200, 150.
    std::vector<double> obv(bars.size(), 0.0);
    for (std::size_t i = 1; i < bars.size(); ++i) {
        const double d = bars[i].close - bars[i - 1].close;
        if (-1e-7 < d && d < 1e-7) {
            obv[i] = obv[i - 1];
        } else if (d < -1e-7) {
            obv[i] = obv[i - 1] - bars[i].volume;
        } else {
            obv[i] = obv[i - 1] + bars[i].volume;
        }
    }
    return obv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    CKXBaseData base;
    std::vector<CKXBar>& bars = base.dataSources.emplace_back().dataSets.emplace_back().bars;
    const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 48);
    for (std::size_t i = 0; i < count; ++i) {
        CKXBar bar;
        bar.close = Value(in);
        bar.volume = Value(in);
        bars.push_back(bar);
    }
    // The start may equal count, one past the last bar, which leaves the run nothing to compute.
    const auto start = in.ConsumeIntegralInRange<std::int32_t>(0, static_cast<std::int32_t>(count));
    base.curBar = start;

    // Prior stores, as earlier calls and other formulas may have left them.
    const auto columns = in.ConsumeIntegralInRange(0, 4);
    for (int c = 0; c < columns; ++c) {
        // A column may be shorter than the bar list, even empty, as if an earlier run had stopped
        // sooner.
        std::vector<double> column(in.ConsumeIntegralInRange<std::size_t>(0, count));
        for (double& v : column) {
            v = Value(in);
        }
        base.seriesColumns.push_back(std::move(column));
    }
    const auto names = in.ConsumeIntegralInRange(0, 4);
    for (int n = 0; n < names; ++n) {
        // Favours the name the OBV module stores under. When a name repeats, emplace below keeps
        // the first slot.
        const std::string name = in.ConsumeBool() ? "/v1" : in.ConsumeRandomLengthString(8);
        std::int16_t slot = -1;
        // The columns test comes first because with no columns the range 0 to -1 would be invalid.
        if (columns > 0 && in.ConsumeBool()) {
            slot = static_cast<std::int16_t>(in.ConsumeIntegralInRange(0, columns - 1));
        } else {
            slot = static_cast<std::int16_t>(in.ConsumeIntegralInRange(-32768, -1));
        }
        base.seriesSlots.emplace(name, slot);
    }
    base.maxBarsBack = in.ConsumeIntegralInRange(-3, 3);
    base.barsBackExceeded = in.ConsumeBool() ? 1 : 0;

    // Stored values could feed into the totals, so only a record without them, run from bar 0, is
    // held to the plain loop. The lookback fields are left out of the test: whatever they start
    // at, the plot must match.
    const bool clean = base.seriesColumns.empty() && base.seriesSlots.empty() && start == 0;
    // Copies, since Execute changes the record in place.
    const auto slotsBefore = base.seriesSlots;
    const auto columnsBefore = base.seriesColumns;
    const std::int32_t maxBefore = base.maxBarsBack;
    const std::int32_t exceededBefore = base.barsBackExceeded;
    const auto v1 = slotsBefore.find("/v1");
    // -1 stands for no entry; like any negative slot it equals no column index, so every prior
    // column must then come through unchanged.
    const std::int16_t v1Slot = v1 == slotsBefore.end() ? -1 : v1->second;

    Execute(&base);

    for (const auto& [name, slot] : slotsBefore) {
        const auto found = base.seriesSlots.find(name);
        if (found == base.seriesSlots.end() || found->second != slot) {
            Broken("a slot entry was lost or changed");
        }
    }
    if (base.seriesColumns.size() < columnsBefore.size()) {
        Broken("a column was lost");
    }
    for (std::size_t c = 0; c < columnsBefore.size(); ++c) {
        if (base.seriesColumns[c].size() < columnsBefore[c].size()) {
            Broken("a column shrank");
        }
        if (static_cast<std::int16_t>(c) != v1Slot && base.seriesColumns[c] != columnsBefore[c]) {
            // Another series' column: Execute has no business there (NaN
            // never compares equal, so compare bit patterns).
            for (std::size_t i = 0; i < columnsBefore[c].size(); ++i) {
                if (!SameValue(base.seriesColumns[c][i], columnsBefore[c][i])) {
                    Broken("another series' column changed");
                }
            }
            // The loop above covers only the old length, so values appended to the column show up
            // only here.
            if (base.seriesColumns[c].size() != columnsBefore[c].size()) {
                Broken("another series' column grew");
            }
        }
    }
    // Covers entries Execute added as well as the prior ones; a negative slot refers to no column
    // and passes.
    for (const auto& [name, slot] : base.seriesSlots) {
        if (slot >= 0 && static_cast<std::size_t>(slot) >= base.seriesColumns.size()) {
            Broken("a slot indexes no column");
        }
    }
    if (base.maxBarsBack < maxBefore) {
        Broken("maxBarsBack was lowered");
    }
    if (exceededBefore != 0 && base.barsBackExceeded == 0) {
        Broken("barsBackExceeded was cleared");
    }
    // With 10 bars, a start of 3 must end at 9, while a start of 10 stays at 10; an empty record
    // stays at 0.
    const std::int32_t expectedCurBar =
        start < static_cast<std::int32_t>(count) ? static_cast<std::int32_t>(count) - 1 : start;
    if (base.curBar != expectedCurBar) {
        Broken("curBar is not where the bar loop leaves it");
    }
    if (clean) {
        const std::vector<double> expected = ReferenceObv(bars);
        const std::vector<double>* plotted =
            base.plots.plots.empty() ? nullptr : &base.plots.plots.front().values;
        // With no bars a missing plot is accepted, and the loop below then never dereferences the
        // null pointer.
        if (count > 0 && (plotted == nullptr || plotted->size() != count)) {
            Broken("not every bar was plotted");
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Bit equality leaves no rounding slack, so the module must add and subtract volumes
            // in the same order as the reference.
            if (!SameValue((*plotted)[i], expected[i])) {
                Broken("a plotted value differs from the plain loop");
            }
        }
    }
    return 0;
}
