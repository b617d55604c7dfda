#include "plugin/Execute.h"

#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"

#include <string>

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)
{
    // Each bar gets a new empty prefix: the series lives under "/v1".
    formula::RunBarLoop(base, [](CSysFuncBase* funcs) { obv::ComputeBar(funcs, std::string()); });
}
