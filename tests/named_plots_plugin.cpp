// An OBV module that also plots under names a page must show as text (markup,
// quotes, scripts, other scripts' letters, a line separator) and values the
// charts must show as the --out CSV writes them: the far ends of a double's
// range, a negative zero, NaN, infinities, and bars with nothing plotted.
#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"
#include "runtime/ShiftedCalls.h"

#include <cmath>
#include <limits>

#if defined(_WIN32)
#define NAMED_EXPORT __declspec(dllexport)
#else
#define NAMED_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Bar k plots kValues[k % size] under the hostile name, and the unicode one
// only on even bars.
const double kValues[] = {1e21,
                          1e20,
                          1e-7,
                          0.0001,
                          -0.0,
                          5e-324,
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          123456.789,
                          1.0 / 3.0};

void Plots(CSysFuncBase* funcs)
{
    obv::ComputeBar(funcs, "");
    const auto bar = static_cast<std::size_t>(formula::CurrentBar(funcs, 0, 0));
    formula::PlotNumeric(funcs, 0, 0, "</script><script>alert(1)</script>",
                         kValues[bar % (sizeof kValues / sizeof kValues[0])], 0.0, -1, 0);
    if (bar % 2 == 0) {
        formula::PlotNumeric(funcs, 0, 0, "\"Ünïcødé\" & '日本語' \xE2\x80\xA8 <b>",
                             static_cast<double>(bar) * 0.25, 0.0, -1, 0);
    }
}

} // namespace

extern "C" NAMED_EXPORT void Execute(CKXBaseData* base)
{
    formula::RunBarLoop(base, Plots);
}
