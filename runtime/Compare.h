// Tolerant comparisons for formula code.
//
// Two values are equal when their difference lies strictly within the
// absolute tolerance CompareEpsilon; every other outcome is decided from that
// same difference d = a - b, computed once in double precision. Every test is
// an ordered comparison, so any test against NaN is false, and Greater, being
// "not LessEqual", holds for a NaN difference and at exactly d = -1e-7.
//
// Pure functions: no state, no side effects, callable from any thread.
// Defined here, so that they inline into formula code wherever it is built.
#pragma once

#include "host/HostApi.h"

namespace formula {

// The absolute tolerance; it does not scale with the operands.
inline constexpr double CompareEpsilon = 1e-7;

// -1e-7 < x < 1e-7.
inline bool IsZero(double x)
{
    return -CompareEpsilon < x && x < CompareEpsilon;
}

// x < -1e-7.
inline bool IsNegative(double x)
{
    return x < -CompareEpsilon;
}

// IsZero(a - b).
inline bool Equal(double a, double b)
{
    return IsZero(a - b);
}

// IsZero(double(a) - b). Takes exactly the type the host's CurrentBar
// returns, so Equal(CurrentBar(...), 0.0) picks this form; the conversion is
// exact.
inline bool Equal(KXLong a, double b)
{
    return IsZero(static_cast<double>(a) - b);
}

// IsNegative(a - b).
inline bool Less(double a, double b)
{
    return IsNegative(a - b);
}

// Equal(a, b) or, only when that is false, Less(a, b).
inline bool LessEqual(double a, double b)
{
    // One difference serves both tests, as Equal and Less would compute it.
    const double d = a - b;
    return IsZero(d) || IsNegative(d);
}

// Not LessEqual(a, b).
inline bool Greater(double a, double b)
{
    return !LessEqual(a, b);
}

} // namespace formula
