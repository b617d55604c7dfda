#include "plugin/ComputeBar.h"

#include "runtime/Compare.h"
#include "runtime/SeriesVar.h"
#include "runtime/ShiftedCalls.h"

namespace obv {
namespace {

using namespace formula;

// Each read is its own statement: the order of host calls is part of the
// behaviour (every call sets curData and may raise the lookback), and C++
// leaves the order of function arguments and operands open.

// The prefix followed by `name`; the empty prefix that Execute passes costs
// no concatenation.
std::string SeriesName(const std::string& prefix, const char* name)
{
    return prefix.empty() ? std::string(name) : prefix + name;
}

bool CloseRose(CSysFuncBase* funcs)
{
    const double previous = Close(funcs, 0, 1);
    const double current = Close(funcs, 0, 0);
    return Greater(current, previous);
}

bool CloseFell(CSysFuncBase* funcs)
{
    const double previous = Close(funcs, 0, 1);
    const double current = Close(funcs, 0, 0);
    return Less(current, previous);
}

} // namespace

void AssignObv(CSysFuncBase* funcs, CSeriesVar& obv)
{
    if (Equal(CurrentBar(funcs, 0, 0), 0.0)) {
        obv = 0.0;
    } else if (CloseRose(funcs)) {
        const double total = obv[1];
        obv = total + Vol(funcs, 0, 0);
    } else if (CloseFell(funcs)) {
        const double total = obv[1];
        obv = total - Vol(funcs, 0, 0);
    } else {
        obv = obv[1];
    }
}

void ComputeBar(CSysFuncBase* funcs, const std::string& prefix)
{
    CSeriesVar obv(0.0, SeriesName(prefix, "/v1"), funcs->GetBaseData(), true);
    AssignObv(funcs, obv);
    PlotNumeric(funcs, 0, 0, "OBV", obv[0], 0.0, -1, 0);
}

} // namespace obv
