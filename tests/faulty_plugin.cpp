// Deliberately faulty plug-ins, one per FAULT value, each breaking one rule of
// the host contract for chart-host check to catch. Built only for the tests.
#include "host/SysFuncs.h"
#include "plugin/ComputeBar.h"
#include "plugin/Execute.h"

#include <string>

#define FAULT_READS_NEXT_BAR 1
#define FAULT_SKIPS_CHECKOUT 2
#define FAULT_STATIC_TOTAL 3
#define FAULT_MOVES_CURBAR_FORWARD 4

extern "C" OBV_EXPORT void Execute(CKXBaseData* base)
{
    CSystemFuncs funcs(base);
    const auto count = static_cast<std::int32_t>(PrimaryBarCount(*base));
    for (std::int32_t i = base->curBar; i < count; ++i) {
        base->curBar = i;
#if FAULT == FAULT_READS_NEXT_BAR
        if (i + 1 < count) {
            base->curBar = i + 1; // peeks at a bar the host has not given yet
            funcs.Close();
            base->curBar = i;
        }
#endif
#if FAULT == FAULT_STATIC_TOTAL
        // A running total kept in the module instead of the record.
        static double total = 0.0;
        total += funcs.Vol();
        funcs.PlotNumeric("OBV", total, 0.0, -1, 0);
#else
        obv::ComputeBar(&funcs, std::string());
#endif
#if FAULT == FAULT_SKIPS_CHECKOUT
        if (i == 3) {
            continue;
        }
#endif
        funcs.BarCheckout();
    }
#if FAULT == FAULT_MOVES_CURBAR_FORWARD
    base->curBar = count; // one past the last bar
#endif
}
