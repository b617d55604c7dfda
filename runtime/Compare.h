// Tolerant comparisons for formula code.
//
// Two values are equal when their difference lies strictly within the
// absolute tolerance CompareEpsilon; every other outcome is decided from that
// same difference d = a - b, computed once in double precision. Every test is
// an ordered comparison, so any test against NaN is false, and Greater, being
// "not LessEqual", holds for a NaN difference and at exactly d = -1e-7.
//
// Pure functions: no state, no side effects, callable from any thread.
#pragma once

#include "host/HostApi.h"

namespace formula {

// The absolute tolerance; it does not scale with the operands.
inline constexpr double CompareEpsilon = 1e-7;

// -1e-7 < x < 1e-7.
bool IsZero(double x);
// x < -1e-7.
bool IsNegative(double x);
// IsZero(a - b).
bool Equal(double a, double b);
// IsZero(double(a) - b). Takes exactly the type the host's CurrentBar
// returns, so Equal(CurrentBar(...), 0.0) picks this form; the conversion is
// exact.
bool Equal(KXLong a, double b);
// IsNegative(a - b).
bool Less(double a, double b);
// Equal(a, b) or, only when that is false, Less(a, b).
bool LessEqual(double a, double b);
// Not LessEqual(a, b).
bool Greater(double a, double b);

} // namespace formula
