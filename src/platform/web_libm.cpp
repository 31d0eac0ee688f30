// sin, cos and hypot for the web build. The browser build's C library rounds them another
// way than the desktop's in a few calls in a hundred (hypot) or a thousand (sin, cos), and
// one unit in the last place moves a board face's vertex across a sixteenth of a pixel
// now and then. These round the 113-bit long double result, which is the correctly
// rounded value in all but vanishingly rare cases, and so the desktop's in nearly all.

#include <cmath>

extern "C" {

double sin(double x)
{
    return static_cast<double>(sinl(x));
}

double cos(double x)
{
    return static_cast<double>(cosl(x));
}

void sincos(double x, double* s, double* c)
{
    *s = static_cast<double>(sinl(x));
    *c = static_cast<double>(cosl(x));
}

double hypot(double x, double y)
{
    if (std::isinf(x) || std::isinf(y))
        return INFINITY;
    if (std::isnan(x) || std::isnan(y))
        return NAN;
    long double a = x, b = y;
    return static_cast<double>(sqrtl(a * a + b * b));
}

}  // extern "C"
