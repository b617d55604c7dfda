// Build-level facts shared by the host library, its record and every plug-in
// built against them: the export macro of the host library and the host's
// 32-bit whole-number type.
#pragma once

#include <cstdint>

// SYSFUNCS_API marks what the host library exports. The library's own build
// defines SYSFUNCS_BUILDING; everyone else imports.
#if defined(_WIN32)
#if defined(SYSFUNCS_BUILDING)
#define SYSFUNCS_API __declspec(dllexport)
#else
#define SYSFUNCS_API __declspec(dllimport)
#endif
#else
#define SYSFUNCS_API __attribute__((visibility("default")))
#endif

// The host's `long`: a signed 32-bit number. On Windows `long` is that type
// and is what the host's exported signatures carry, so it is used as is; on
// LP64 systems `long` is 64-bit and `int` is the 32-bit type.
#if defined(_WIN32)
using KXLong = long;
#else
using KXLong = int;
#endif
static_assert(sizeof(KXLong) == 4, "the host's long is a signed 32-bit number");
static_assert(static_cast<KXLong>(-1) < 0, "the host's long is signed");
