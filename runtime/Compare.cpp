#include "runtime/Compare.h"

namespace formula {

bool IsZero(double x)
{
    return -CompareEpsilon < x && x < CompareEpsilon;
}

bool IsNegative(double x)
{
    return x < -CompareEpsilon;
}

bool Equal(double a, double b)
{
    return IsZero(a - b);
}

bool Equal(KXLong a, double b)
{
    return IsZero(static_cast<double>(a) - b);
}

bool Less(double a, double b)
{
    return IsNegative(a - b);
}

bool LessEqual(double a, double b)
{
    // One difference serves both tests, as Equal and Less would compute it.
    const double d = a - b;
    return IsZero(d) || IsNegative(d);
}

bool Greater(double a, double b)
{
    return !LessEqual(a, b);
}

} // namespace formula
