// OBV modules that need a library the loader cannot find, for check's and
// chart-host's words on a module that does not load: NEEDS 1 calls TinyBase
// of that library directly; NEEDS 2 calls TinyValue of a library beside it,
// which needs that one in turn.
#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"

#include <string>

#if defined(_WIN32)
#define NEEDS_EXPORT __declspec(dllexport)
#else
#define NEEDS_EXPORT __attribute__((visibility("default")))
#endif

#if NEEDS == 1
extern "C" int TinyBase();
#define TINY_CALL TinyBase
#else
extern "C" int TinyValue();
#define TINY_CALL TinyValue
#endif

extern "C" NEEDS_EXPORT void Execute(CKXBaseData* base)
{
    if (TINY_CALL() != 0) {
        formula::RunBarLoop(base,
                            [](CSysFuncBase* funcs) { obv::ComputeBar(funcs, std::string()); });
    }
}
