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

// Linear least squares of y on m columns (m <= 4), the columns of point i
// given by column(i, out). Answers the residual sum of squares, or infinity
// when a column is not finite or the normal equations are singular.
template <typename Columns>
double LinearFit(const Data& y, const std::vector<std::size_t>& points, int m, Columns column,
                 double* coef) {
    double ata[4][4] = {}, atb[4] = {}, yy = 0.0;
    double col[4];
    for (std::size_t i : points) {
        column(i, col);
        for (int j = 0; j < m; ++j) {
            if (!std::isfinite(col[j]))
                return HUGE_VAL;
            for (int k = 0; k <= j; ++k)
                ata[j][k] += col[j] * col[k];
            atb[j] += col[j] * y[i];
        }
        yy += y[i] * y[i];
    }
    for (int j = 0; j < m; ++j)
        for (int k = j + 1; k < m; ++k)
            ata[j][k] = ata[k][j];
    // Gaussian elimination with partial pivoting on the copy.
    double a[4][5];
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k < m; ++k)
            a[j][k] = ata[j][k];
        a[j][m] = atb[j];
    }
    for (int p = 0; p < m; ++p) {
        int best = p;
        for (int r = p + 1; r < m; ++r)
            if (std::fabs(a[r][p]) > std::fabs(a[best][p]))
                best = r;
        if (!(std::fabs(a[best][p]) > 1e-13 * std::fabs(ata[p][p])) || a[best][p] == 0.0)
            return HUGE_VAL;
        if (best != p)
            for (int k = 0; k <= m; ++k)
                std::swap(a[p][k], a[best][k]);
        for (int r = p + 1; r < m; ++r) {
            const double f = a[r][p] / a[p][p];
            for (int k = p; k <= m; ++k)
                a[r][k] -= f * a[p][k];
        }
    }
    for (int p = m - 1; p >= 0; --p) {
        double v = a[p][m];
        for (int k = p + 1; k < m; ++k)
            v -= a[p][k] * coef[k];
        coef[p] = v / a[p][p];
    }
    // SSR = y.y - 2 coef.A'y + coef.A'A.coef
    double ssr = yy;
    for (int j = 0; j < m; ++j) {
        ssr -= 2.0 * coef[j] * atb[j];
        for (int k = 0; k < m; ++k)
            ssr += coef[j] * ata[j][k] * coef[k];
    }
    return std::isfinite(ssr) ? ssr : HUGE_VAL;
}

// The points a grid search looks at: all of them, or about 400 spread evenly
// over a long trace.
std::vector<std::size_t> GridPoints(std::size_t n) {
    const std::size_t step = n > 400 ? n / 400 : 1;
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < n; i += step)
        points.push_back(i);
    if (points.back() != n - 1)
        points.push_back(n - 1);
    return points;
}

// Smallest x and the x span of the trace.
void XExtent(const Data& x, std::size_t n, double& x0, double& span) {
    double lo = x[0], hi = x[0];
    for (std::size_t i = 1; i < n; ++i) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    x0 = lo;
    span = hi - lo;
}

// A logarithmic grid of count values from lo to hi.
double LogGrid(double lo, double hi, int i, int count) {
    return lo * std::pow(hi / lo, static_cast<double>(i) / (count - 1));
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

// For a rate k the model c + a.exp(-k.x) + b.x is linear in c, a and b:
// every rate of a logarithmic grid (from a tenth of the trace's span to a
// third of its point spacing) gets its least-squares c, a and b, and the rate
// that leaves the smallest residuals wins. Result (c, a, k, b).
Data GuessExpSlope(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n < 4 || ma < 4)
        return r;
    double x0 = 0.0, span = 0.0;
    XExtent(x, n, x0, span);
    if (!(span > 0.0))
        return r;
    const std::vector<std::size_t> points = GridPoints(n);
    const int count = 121;
    const double kLo = 0.1 / span, kHi = std::max(kLo * 10.0, (n - 1) / (3.0 * span));
    double best = HUGE_VAL;
    for (int g = 0; g < count; ++g) {
        const double k = LogGrid(kLo, kHi, g, count);
        double coef[3] = {};
        const double ssr = LinearFit(y, points, 3,
                                     [&](std::size_t i, double* col) {
                                         col[0] = 1.0;
                                         col[1] = std::exp(-k * (x[i] - x0));
                                         col[2] = x[i];
                                     },
                                     coef);
        if (ssr < best) {
            best = ssr;
            r[0] = coef[0];
            r[1] = coef[1] * std::exp(k * x0); // the amplitude at x = 0
            r[2] = k;
            r[3] = coef[2];
        }
    }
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

// For a half-saturation k the model a.x/(x + k) + c is linear in a and c:
// k runs over a logarithmic grid of distances beyond the smallest x (a
// thousandth to a thousand times the span), each with its least-squares a
// and c; the k with the smallest residuals wins.
Data GuessHyperbolic(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n < 3 || ma < 3)
        return r;
    double x0 = 0.0, span = 0.0;
    XExtent(x, n, x0, span);
    if (!(span > 0.0))
        return r;
    const std::vector<std::size_t> points = GridPoints(n);
    const int count = 121;
    double best = HUGE_VAL;
    for (int g = 0; g < count; ++g) {
        const double k = LogGrid(1e-3 * span, 1e3 * span, g, count) - x0;
        double coef[2] = {};
        const double ssr = LinearFit(y, points, 2,
                                     [&](std::size_t i, double* col) {
                                         col[0] = x[i] / (x[i] + k);
                                         col[1] = 1.0;
                                     },
                                     coef);
        if (ssr < best) {
            best = ssr;
            r[0] = coef[0];
            r[1] = k;
            r[2] = coef[1];
        }
    }
    return r;
}

// With r = a.c and B = b.exp(r.x0) (x0 the smallest x) the model
// d - a/(B.exp(r.(x - x0)) - 1) is linear in a and d: r runs over a
// logarithmic grid of both signs and B over values on both sides of 1, each
// pair whose denominator keeps its sign over the trace gets its least-squares
// a and d, and the pair with the smallest residuals wins. Then c = r/a and
// b = B.exp(-r.x0). A trace too short or too flat keeps d at the mean of its
// last third and a = 0.1, b = 2, c = 1.
Data GuessSecondOrder(const Data& x, const Data& y, int) {
    Data r{0.1, 2.0, 1.0, 0.0};
    const std::size_t n = PointCount(x, y);
    const std::size_t third = n / 3;
    r[3] = PerPoint(SumRange(y, 2 * third, n), third);
    if (n < 4)
        return r;
    double x0 = 0.0, span = 0.0;
    XExtent(x, n, x0, span);
    if (!(span > 0.0))
        return r;
    const std::vector<std::size_t> points = GridPoints(n);
    const int rates = 41, bases = 41;
    double best = HUGE_VAL;
    for (int sign : {1, -1}) {
        for (int g = 0; g < rates; ++g) {
            const double rate = sign * LogGrid(0.1 / span, 100.0 / span, g, rates);
            for (int h = 0; h < bases; ++h) {
                // B - 1 from 1e-3 to 1e3 above 1, and 1 - B from 1e-3 to 0.999 below.
                const double s = LogGrid(1e-3, 1e3, h, bases);
                for (double base : {1.0 + s, 1.0 - s}) {
                    if (!(base > 0.0))
                        continue;
                    const double d0 = base - 1.0;
                    const double d1 = base * std::exp(rate * span) - 1.0;
                    if (!(d0 * d1 > 0.0))
                        continue;
                    double coef[2] = {};
                    const double ssr =
                        LinearFit(y, points, 2,
                                  [&](std::size_t i, double* col) {
                                      col[0] = -1.0 / (base * std::exp(rate * (x[i] - x0)) - 1.0);
                                      col[1] = 1.0;
                                  },
                                  coef);
                    if (ssr < best && coef[0] != 0.0) {
                        best = ssr;
                        r[0] = coef[0];
                        r[1] = base * std::exp(-rate * x0);
                        r[2] = rate / coef[0];
                        r[3] = coef[1];
                    }
                }
            }
        }
    }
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

namespace {

// The half width at half height of the peak at index top of h (heights over
// the baseline), as a Gaussian's b: from the nearest points on either side
// that fall below half the peak's height (the trace's ends when none does).
double PeakWidth(const Data& x, const Data& h, std::size_t top) {
    const double half = h[top] / 2;
    std::size_t left = top, right = top;
    while (left > 0 && h[left] > half)
        --left;
    while (right + 1 < h.size() && h[right] > half)
        ++right;
    // Full width at half height = 2 sqrt(2 ln 2) b.
    const double width = std::fabs(x[right] - x[left]) / 2.3548200450309493;
    return width > 0.0 ? width : std::fabs(x[h.size() - 1] - x[0]) / 10;
}

// Two peaks found in the data: the baseline d is the mean of the first and
// last tenths; on the trace smoothed by a running mean (n/100 points either
// side) the largest departure from d in the direction of the largest one is
// the first peak (height, half-height width, centre); the second is the
// largest departure that remains once a Gaussian of the first is taken off.
// Left peak first. False when no peak stands out of the baseline.
bool GuessTwoPeaks(const Data& x, const Data& y, std::size_t n, Data& r) {
    if (n < 5)
        return false;
    const std::size_t tenth = std::max<std::size_t>(n / 10, 1);
    const double d = (SumRange(y, 0, tenth) + SumRange(y, n - tenth, n)) / (2.0 * tenth);
    const std::size_t reach = n / 100;
    Data h(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i >= reach ? i - reach : 0;
        const std::size_t to = std::min(n, i + reach + 1);
        h[i] = SumRange(y, from, to) / static_cast<double>(to - from) - d;
    }
    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    const double sign = *hi >= -*lo ? 1.0 : -1.0;
    for (double& v : h)
        v *= sign;
    const auto top1 = static_cast<std::size_t>(std::max_element(h.begin(), h.end()) - h.begin());
    const double a1 = h[top1];
    if (!(a1 > 0.0))
        return false;
    const double b1 = PeakWidth(x, h, top1);
    const double c1 = x[top1];
    for (std::size_t i = 0; i < n; ++i)
        h[i] -= a1 * std::exp(-0.5 * (x[i] - c1) * (x[i] - c1) / (b1 * b1));
    const auto top2 = static_cast<std::size_t>(std::max_element(h.begin(), h.end()) - h.begin());
    double a2 = h[top2];
    double b2 = PeakWidth(x, h, top2);
    const double c2 = x[top2];
    if (!(a2 > 0.0)) {
        a2 = a1 / 10;
        b2 = b1;
    }
    const bool swap = c2 < c1;
    r[0] = sign * (swap ? a2 : a1);
    r[1] = sign * (swap ? a1 : a2);
    r[2] = swap ? b2 : b1;
    r[3] = swap ? b1 : b2;
    r[4] = swap ? c2 : c1;
    r[5] = swap ? c1 : c2;
    r[6] = d;
    return true;
}

} // namespace

// p = ma/3 peaks. Two peaks are looked for in the data (GuessTwoPeaks);
// otherwise, and when no peak stands out, they are spread evenly:
// step = 3(x[n-1] - x[0])/ma, c_i = x[0] + step/2 + (i-1).step,
// a_i = b_i = 1, d = 0.
Data GuessGaussians(const Data& x, const Data& y, int ma) {
    Data r(static_cast<std::size_t>(ma), 0.0);
    const std::size_t n = PointCount(x, y);
    if (n == 0 || ma < 4)
        return r;
    const int p = ma / 3;
    if (p == 2 && ma == 7 && GuessTwoPeaks(x, y, n, r))
        return r;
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
