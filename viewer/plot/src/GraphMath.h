#pragma once
// Small numeric helpers of the graph's drawing arithmetic.

#include <cstdint>
#include <cstdlib>

namespace plotmath {

// Pixel positions are kept within this distance of the origin.
inline constexpr double kPixelLimit = 10000.0;

// v limited to -10000..10000; not a number counts as -10000.
inline double LimitPixel(double v) {
    if (!(v > -kPixelLimit))
        return -kPixelLimit;
    if (!(v < kPixelLimit))
        return kPixelLimit;
    return v;
}

// a * b / c rounded to the nearest integer, halves away from zero, computed
// without overflow; -1 for c = 0.
inline int MulDivRound(int a, int b, int c) {
    if (c == 0)
        return -1;
    int64_t p = int64_t(a) * b;
    int64_t d = c;
    if (d < 0) {
        d = -d;
        p = -p;
    }
    const int64_t q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
    return int(q);
}

// The 3 x 3 homogeneous transform of (x, y, 1), the same sums in the same
// order as TwoDPoint::Transform, then dehomogenised.
inline void ApplyTransform(const double m[9], double x, double y, double& outX, double& outY) {
    double sx = 0.0, sy = 0.0, sw = 0.0;
    sx += m[0] * x;
    sx += m[1] * y;
    sx += m[2] * 1.0;
    sy += m[3] * x;
    sy += m[4] * y;
    sy += m[5] * 1.0;
    sw += m[6] * x;
    sw += m[7] * y;
    sw += m[8] * 1.0;
    outX = sx / sw;
    outY = sy / sw;
}

} // namespace plotmath
