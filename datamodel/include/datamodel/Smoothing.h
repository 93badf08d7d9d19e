#pragma once
// Savitzky-Golay smoothing.
//
// Every point y[i] is replaced by the value at offset 0 of the least-squares
// polynomial of degree m fitted to the window y[i-nl] .. y[i+nr]. That value is
// a fixed linear combination of the window's points: with the normal matrix
//   A[r][c] = s(r+c-2),  s(p) = sum_{k=-nl..nr} k^p   (r, c = 1 .. m+1)
// and b the solution of A.b = e(ld+1), the weight of offset k is
//   c(k) = sum_{q=0..m} b[q+1] * k^q.
// The weights are kept in wrap-around order: index 1 is offset 0, indices
// 2 .. nl+1 are offsets -1 .. -nl and indices np .. nl+2 offsets +1 .. +nr.
//
// CSGFilter keeps one weight set per odd window from 3 up to its maximum
// window, computed once. Towards the ends of a trace the window shrinks
// symmetrically (2i+1 for the first points, 2(n-i)-1 for the last ones); the
// first and last points are taken unchanged. Sums are accumulated in single
// precision, rounded after every term, in the index order 1 .. np.

#include <deque>
#include <utility>
#include <vector>

#include "datamodel/Array.h"
#include "datamodel/NumericCore.h"

// (n / 2) * 2 + 1: an odd n stays, an even n becomes n + 1.
int MakeOdd(int n);

// Fills c[1..np] with the weights for nl points left and nr right, derivative
// order ld and polynomial order m, in wrap-around order. Refuses through
// numerror("bad args in savgol") when np < nl + nr + 1, nl < 0, nr < 0,
// ld > m or nl + nr < m.
void savgol(numeric::NumVector<float>& c, int np, int nl, int nr, int ld, int m);

class CSGFilter {
public:
    // Caches the weight sets of every odd window 3 .. 53 for the order; throws
    // numeric::NumericalError when the order is too high for window 3.
    CSGFilter(int window, int order);
    virtual ~CSGFilter();

    // w < 3: false. w <= maximum window: window := MakeOdd(w) (order kept).
    // Otherwise order := m, maximum := MakeOdd(w), window := maximum, and the
    // missing sets are computed with order m; false when one of them fails
    // (those added before it stay).
    virtual bool Setup(int window, int order);

    // The smoothed value of point i of the trace; false when no weight set
    // exists for the local window. Reads outside the trace throw
    // "Array out of bounds!".
    virtual bool SmoothPoint(const QLIB::Array<float>& trace, int i, float& value);

    // Smooths every point of input into the same index of output (which must
    // already hold as many elements). Stops at the first point that fails and
    // answers false; true for an empty trace. A point that holds no number
    // (never measured) stays as it is, and each stretch of measured points
    // between such points is smoothed as a trace of its own: no window
    // reaches across a gap.
    virtual bool Smooth(const QLIB::Array<float>& input, QLIB::Array<float>& output);

    int GetWindow() const { return m_window; }
    int GetOrder() const { return m_order; }
    int GetMinimumWindow() const { return m_minWindow; }
    int GetMaximumWindow() const { return m_maxWindow; }
    // The cached weights of window np in wrap-around order (element 0 is the
    // index-1 weight); null when none is cached.
    const std::vector<float>* GetCoefficients(int np) const;

private:
    struct CoefficientSet {
        int window = 0;
        std::vector<float> wrap;  // wrap-around order, element j-1 = index j
        std::vector<int> offsets; // offset of each weight, same order
    };

    bool AddSet(int np, int order);
    // Smooth for a trace with points that hold no number.
    bool SmoothMeasuredStretches(const QLIB::Array<float>& input, QLIB::Array<float>& output);
    const CoefficientSet* Find(int np) const;
    // Smooths points [from, to) of a compact trace of n points whose local
    // windows are all the current window (interior points).
    void SmoothInterior(const float* y, float* out, std::size_t outStride, int from, int to,
                        const CoefficientSet& set);

    int m_order = 0;
    int m_window = 3;
    bool m_built = false;
    int m_minWindow = 3;
    int m_maxWindow = 53;
    std::deque<CoefficientSet> m_cache;
    std::vector<float> m_compact; // gathered copy of a strided input
};
