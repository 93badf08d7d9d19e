// Initial parameters of the fit models, derived from the data. Indices run
// from 0; n is the number of points. A trace without points gives zeros.

#include "datamodel/FitModels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Data = std::vector<double>;

std::size_t PointCount(const Data& x, const Data& y) {
    return std::min(x.size(), y.size());
}

// Sum of y[from .. to-1].
double SumRange(const Data& y, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += y[i];
    return s;
}

// A sum over part of the trace per point of the part's nominal size (the
// size taken as 1 when it is 0).
double PerPoint(double sum, std::size_t size) {
    return sum / static_cast<double>(size > 0 ? size : 1);
}

// Means of the first and of the last n/parts points, both per n/parts points
// (the last part takes in the remainder).
void EndMeans(const Data& y, std::size_t n, std::size_t parts, double& first, double& last) {
    const std::size_t part = n / parts;
    first = PerPoint(SumRange(y, 0, part), part);
    last = PerPoint(SumRange(y, (parts - 1) * part, n), part);
}

// Mean of y[j] for j in [lo, hi] that also lie in [first, n-1]; 0 for none.
double WindowMean(const Data& y, long lo, long hi, long first, long n) {
    double s = 0.0;
    long count = 0;
    for (long j = std::max(lo, first); j <= hi && j < n; ++j) {
        s += y[static_cast<std::size_t>(j)];
        ++count;
    }
    return count > 0 ? s / static_cast<double>(count) : 0.0;
}

// k = 1/t, or 1 when t = 0.
double RateFromDistance(double t) {
    return t == 0.0 ? 1.0 : 1.0 / t;
}

// Single-exponential guess shared by positions 1 and 7: (c, a, k).
void GuessExpCore(const Data& x, const Data& y, std::size_t n, double& c, double& a, double& k) {
    const std::size_t r = 9 * (n / 10);
    const std::size_t count = n - r;
    c = PerPoint(SumRange(y, r, n), count);
    a = y[0] - c;
    const double t = HalfChangeDistance(y, x, std::fabs(y[n - 1] - y[0]), c);
    k = RateFromDistance(t);
}

// Mean x and ln(x range) of the points whose y lies in [lower, upper] and
// whose index lies in [from, to). No such point: x0 = the middle x, w = 1.
void Transition(const Data& x, const Data& y, std::size_t from, std::size_t to, double lower,
                double upper, double& x0, double& w) {
    double sum = 0.0;
    std::size_t count = 0;
    double xmin = 0.0, xmax = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        if (lower <= y[i] && y[i] <= upper) {
            if (count == 0 || x[i] < xmin)
                xmin = x[i];
            if (count == 0 || x[i] > xmax)
                xmax = x[i];
            sum += x[i];
            ++count;
        }
    }
    if (count == 0) {
        x0 = x[x.size() / 2];
        w = 1.0;
        return;
    }
    x0 = sum / static_cast<double>(count);
    w = std::log(xmax - xmin);
}

// Shared by the three single sigmoids: (Ab, At, x0, w).
Data GuessSigmoidCore(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 4)
        return r;
    double lo = 0.0, hi = 0.0;
    EndMeans(y, n, 4, lo, hi);
    double x0 = 0.0, w = 0.0;
    Transition(x, y, 0, n, std::min(lo, hi), std::max(lo, hi), x0, w);
    r[0] = lo;
    r[1] = hi;
    r[2] = x0;
    r[3] = w;
    return r;
}

} // namespace

double HalfChangeDistance(const Data& y, const Data& x, double span, double c) {
    const std::size_t n = PointCount(x, y);
    if (n < 2)
        return 0.0;
    if (!(span > 0.0))
        return x[1] - x[0];
    const long ln = static_cast<long>(n);
    for (long i = 0; i < ln; ++i) {
        const double m = WindowMean(y, i - 4, i + 3, 0, ln);
        if (std::fabs(m - c) < std::fabs(span) / 2.0)
            return x[static_cast<std::size_t>(std::min(i + 1, ln - 1))] - x[0];
    }
    // No window comes near c: the change takes at least the whole trace.
    return x[n - 1] - x[0];
}

namespace fitmodels {

// a = (y[n-1] - y[0]) / (x[n-1] - x[0]); c = y[0] - a.x[0]
Data GuessLinear(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 2)
        return r;
    r[0] = (y[n - 1] - y[0]) / (x[n - 1] - x[0]);
    r[1] = y[0] - r[0] * x[0];
    return r;
}

// c = mean of the last tenth (from 9.(n/10)); a = y[0] - c;
// k = 1/HalfChangeDistance(y, x, |y[n-1] - y[0]|, c)
Data GuessSingleExp(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 3)
        return r;
    GuessExpCore(x, y, n, r[0], r[1], r[2]);
    return r;
}

// Needs 40 points. Slope b from the means of 9 points around 3n/4 and of the
// last 9; c = b.x[n-5]; k = ln2/(0.1 x[n-1]); a = y[i0] - c at the first
// x >= 0. Result (c, a, k, b).
Data GuessExpSlope(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n < 40)
        return r;
    if (ma < 4)
        return r;
    const std::size_t q = (3 * n) / 4;
    const double m1 = SumRange(y, q - 4, q + 5) / 9.0;
    const double m2 = SumRange(y, n - 9, n) / 9.0;
    const double dx = x[n - 5] - x[q];
    const double b = dx != 0.0 ? (m2 - m1) / dx : 0.0;
    const double c = b * x[n - 5];
    const double k = std::numbers::ln2 / (0.1 * x[n - 1]);
    std::size_t i0 = 0;
    while (i0 < n && !(x[i0] >= 0.0))
        ++i0;
    if (i0 == n)
        i0 = 0;
    const double a = y[i0] - c;
    r[0] = c;
    r[1] = a;
    r[2] = k;
    r[3] = b;
    return r;
}

// p = ma/2 terms (c, a1, k1, a2, k2, ...): c from the last tenth; amplitude
// from the means around the extremes; rate k = |0.6931 / half-change
// distance|, term i gets k.5^-i and amp/p.exp(k_i.x[0]).
Data GuessMultiExp(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 3)
        return r;
    const long ln = static_cast<long>(n);
    const int p = ma / 2;

    const std::size_t tenth = n / 10;
    const double c = PerPoint(SumRange(y, n - tenth, n), tenth);

    std::size_t imin = 0, imax = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (y[i] < y[imin])
            imin = i;
        if (y[i] > y[imax])
            imax = i;
    }
    const long lmin = static_cast<long>(imin), lmax = static_cast<long>(imax);
    const double lo = WindowMean(y, lmin - 4, lmin + 3, 1, ln);
    const double hi = WindowMean(y, lmax - 4, lmax + 3, 1, ln);
    const double tail = n < 8 ? std::nan("") : WindowMean(y, ln - 8, ln - 1, 1, ln);
    double amp = hi - lo;
    if (imin < imax)
        amp = -amp;

    const double t = HalfChangeDistance(y, x, std::fabs(amp), tail);
    const double k = std::fabs(0.6931 / t);
    r[0] = c;
    for (int i = 0; i < p; ++i) {
        const double ki = k * std::pow(5.0, -i);
        const double ai = (amp / p) * std::exp(ki * x[0]);
        r[static_cast<std::size_t>(2 * i + 2)] = ki;
        r[static_cast<std::size_t>(2 * i + 1)] = ai;
    }
    const double thr = tail / 50.0;
    if (p > 1 && thr < x[imax] && x[imax] < tail / 2.0)
        r[1] = -r[1];
    if (p > 1 && thr < x[imin] && x[imin] < tail / 2.0)
        r[3] = -r[3];
    return r;
}

// c = y[0]; a = y[n-1] - y[0]; k = 1/HalfChangeDistance(y, x, |a|, y[n-1])
Data GuessInvertedExp(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 3)
        return r;
    r[0] = y[0];
    r[1] = y[n - 1] - y[0];
    r[2] = RateFromDistance(HalfChangeDistance(y, x, std::fabs(y[n - 1] - y[0]), y[n - 1]));
    return r;
}

// As the single exponential, with b = 1.
Data GuessStretchedExp(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 4)
        return r;
    GuessExpCore(x, y, n, r[0], r[1], r[2]);
    r[3] = 1.0;
    return r;
}

// a = -y[0]; k = HalfChangeDistance(y, x, ymax - ymin, ymin); c = y[n-1]
Data GuessHyperbolic(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 3)
        return r;
    double ymin = y[0], ymax = y[0];
    for (std::size_t i = 1; i < n; ++i) {
        ymin = std::min(ymin, y[i]);
        ymax = std::max(ymax, y[i]);
    }
    r[0] = -y[0];
    r[1] = HalfChangeDistance(y, x, ymax - ymin, ymin);
    r[2] = y[n - 1];
    return r;
}

// a = 0.1, b = 1, c = 1, d = sum of y[2(n/3) .. n-1] / (n/3)
Data GuessSecondOrder(const Data& x, const Data& y, int) {
    Data r{0.1, 1.0, 1.0, 0.0};
    const std::size_t n = PointCount(x, y);
    const std::size_t third = n / 3;
    r[3] = PerPoint(SumRange(y, 2 * third, n), third);
    return r;
}

// Base from the outer quarters; a peak when the mean lies above the base,
// else a dip; width from the last crossings of the half height.
Data GuessSingleGaussian(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 4)
        return r;
    const std::size_t q = n / 4;
    const double base =
        (SumRange(y, 0, q) + SumRange(y, 3 * q, n)) / static_cast<double>(q + n - 3 * q);
    float ymin = static_cast<float>(y[0]), ymax = static_cast<float>(y[0]);
    std::size_t imin = 0, imax = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (y[i] < ymin) {
            ymin = static_cast<float>(y[i]);
            imin = i;
        }
        if (y[i] > ymax) {
            ymax = static_cast<float>(y[i]);
            imax = i;
        }
    }
    const double mean = SumRange(y, 0, n) / static_cast<double>(n);
    const bool peak = mean > base;
    const double centre = peak ? x[imax] : x[imin];
    const float half = (ymax + ymin) / 2;
    long lastRise = -1, lastFall = -1;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (y[i] < half && half <= y[i + 1])
            lastRise = static_cast<long>(i);
        if (y[i] > half && half >= y[i + 1])
            lastFall = static_cast<long>(i);
    }
    std::size_t entry = imin, exit = imax;
    const long entryCrossing = peak ? lastRise : lastFall;
    const long exitCrossing = peak ? lastFall : lastRise;
    if (entryCrossing >= 0)
        entry = static_cast<std::size_t>(entryCrossing);
    if (exitCrossing >= 0)
        exit = static_cast<std::size_t>(exitCrossing);
    const float height = ymax - ymin;
    r[0] = peak ? height : -height;
    r[1] = (x[exit] - x[entry]) / 2;
    r[2] = centre;
    r[3] = base;
    return r;
}

// p = ma/3 peaks spread evenly: step = 3(x[n-1] - x[0])/ma,
// c_i = x[0] + step/2 + (i-1).step, a_i = b_i = 1, d = 0.
Data GuessGaussians(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 4)
        return r;
    const int p = ma / 3;
    const double step = 3 * (x[n - 1] - x[0]) / ma;
    for (int i = 0; i < p; ++i) {
        r[static_cast<std::size_t>(i)] = 1.0;
        r[static_cast<std::size_t>(p + i)] = 1.0;
        r[static_cast<std::size_t>(2 * p + i)] = x[0] + step / 2 + i * step;
    }
    r[static_cast<std::size_t>(ma - 1)] = 0.0;
    return r;
}

// lo, hi: means of the first and last thirds (divisor n/3); pKa at the point
// after the first one that reaches the midpoint, else x[n/2].
Data GuessPhTitration(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 3)
        return r;
    double lo = 0.0, hi = 0.0;
    EndMeans(y, n, 3, lo, hi);
    double pka = x[n / 2];
    const double mid = (lo + hi) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const bool reached = hi > lo ? y[i] >= mid : y[i] <= mid;
        if (reached) {
            if (i + 1 < n)
                pka = x[i + 1];
            break;
        }
    }
    r[0] = lo;
    r[1] = hi;
    r[2] = pka;
    return r;
}

Data GuessSigmoid(const Data& x, const Data& y, int ma) {
    return GuessSigmoidCore(x, y, ma);
}

Data GuessSigmoid2(const Data& x, const Data& y, int ma) {
    Data r = GuessSigmoidCore(x, y, ma);
    if (ma >= 5)
        r[4] = 1.0;
    return r;
}

Data GuessSigmoidSlope(const Data& x, const Data& y, int ma) {
    Data r = GuessSigmoidCore(x, y, ma);
    if (ma >= 5)
        r[4] = 0.0;
    return r;
}

// low, mid, high from the first quarter, the middle third and the last
// quarter; each transition from the points between its two levels.
Data GuessDoubleSigmoid(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 7)
        return r;
    const std::size_t t = n / 3;
    double low = 0.0, high = 0.0;
    EndMeans(y, n, 4, low, high);
    const double mid = PerPoint(SumRange(y, t, 2 * t), t);
    const double lower = std::min(low, high), upper = std::max(low, high);
    double x0 = 0.0, w0 = 0.0, x1 = 0.0, w1 = 0.0;
    Transition(x, y, 0, std::min(2 * t, n), lower, mid, x0, w0);
    Transition(x, y, t, n, mid, upper, x1, w1);
    r[0] = low;
    r[1] = mid;
    r[2] = high;
    r[3] = x0;
    r[4] = x1;
    r[5] = w0;
    r[6] = w1;
    return r;
}

} // namespace fitmodels
