// A module whose Execute does nothing, built as the test plug-ins are: what
// it imports is the toolchain's start-up code alone, the baseline of check's
// imports row.
#include "host/KXBaseData.h"

#if defined(_WIN32)
#define EMPTY_EXPORT __declspec(dllexport)
#else
#define EMPTY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" EMPTY_EXPORT void Execute(CKXBaseData* /*base*/) {}
