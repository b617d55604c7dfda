// The export declaration of a plug-in module's one entry point.
//
// A host loads the module and looks up the plain name "Execute", a function
// taking the chart record and returning nothing, called with the C calling
// convention (cdecl) on every architecture. OBV_EXPORT_EXECUTE in front of
// the declaration or definition says all of that:
//
//   OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base) { ... }
//
// extern "C", so the name is not a C++ one; exported from the DLL on
// Windows, of default visibility elsewhere (modules are built with hidden
// visibility). On 32-bit Windows the plain name needs the default cdecl: a
// __stdcall (WINAPI) Execute is exported as "Execute@4", which the host does
// not find. obv_add_indicator fails the build when "Execute" is not exported.
#pragma once

#include "host/KXBaseData.h"

#if defined(_WIN32)
#define OBV_EXPORT_EXECUTE extern "C" __declspec(dllexport)
#else
#define OBV_EXPORT_EXECUTE extern "C" __attribute__((visibility("default")))
#endif

// The signature a host looks up by the name "Execute".
using ExecuteFunction = void (*)(CKXBaseData*);
