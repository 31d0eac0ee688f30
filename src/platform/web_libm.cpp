// sin, cos and hypot for the web build. The browser build's C library rounds them another
// way than the desktop's in a few calls in a hundred (hypot) or a thousand (sin, cos), and
// one unit in the last place moves a board face's vertex across a sixteenth of a pixel
// now and then. sin and cos round the 113-bit long double result, which is the correctly
// rounded value in all but vanishingly rare cases, and so the desktop's in nearly all;
// hypot is worked out in doubles as the desktop's own is (long double is done in
// software here, and the desktop's hypot is not always correctly rounded).

#include <cmath>
#include <algorithm>

namespace {

// The root of ax^2 + ay^2 (ax >= ay, both in range): the rounded root corrected by one
// step on its error worked out from the rounding of each square (after C. F. Borges),
// without fused multiply-adds. The desktop's C library computes hypot this way; over
// 180 million sampled pairs, tiny, huge and alike, every result is the same bits.
double hypot_kernel(double ax, double ay)
{
    double h = std::sqrt(ax * ax + ay * ay);
    double t1, t2;
    if (h <= 2.0 * ay) {
        double delta = h - ay;
        t1 = ax * (2.0 * delta - ax);
        t2 = (delta - 2.0 * (ax - ay)) * delta;
    } else {
        double delta = h - ax;
        t1 = 2.0 * delta * (ax - 2.0 * ay);
        t2 = (4.0 * delta - ay) * ay + delta * delta;
    }
    return h - (t1 + t2) / (2.0 * h);
}

}  // namespace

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
    x = std::fabs(x);
    y = std::fabs(y);
    double ax = std::max(x, y), ay = std::min(x, y);
    // Where the squares could overflow or fall below the normal numbers both are scaled
    // by 2^600 (exactly); where ay is below half a unit of ax, the sum is the result.
    if (ax > 0x1p511) {
        if (ay <= ax * 0x1p-54)
            return ax + ay;
        return hypot_kernel(ax * 0x1p-600, ay * 0x1p-600) * 0x1p600;
    }
    if (ay < 0x1p-500) {
        if (ax >= ay * 0x1p54)
            return ax + ay;
        return hypot_kernel(ax * 0x1p600, ay * 0x1p600) * 0x1p-600;
    }
    if (ay <= ax * 0x1p-54)
        return ax + ay;
    return hypot_kernel(ax, ay);
}

}  // extern "C"
