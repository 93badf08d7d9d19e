#include "datamodel/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using numeric::NumMatrix;
using numeric::NumVector;

int MakeOdd(int n) {
    return (n / 2) * 2 + 1;
}

void savgol(NumVector<float>& c, int np, int nl, int nr, int ld, int m) {
    if (np < nl + nr + 1 || nl < 0 || nr < 0 || ld > m || nl + nr < m)
        numeric::numerror("bad args in savgol");

    NumVector<int> indx(1, m + 1, "allocation failure in ivector()");
    NumMatrix<float> a(1, m + 1, 1, m + 1);
    NumVector<float> b(1, m + 1);

    // Normal matrix of power sums over the window's offsets.
    for (int ipj = 0; ipj <= (m << 1); ++ipj) {
        float sum = (ipj != 0) ? 0.0f : 1.0f;
        for (int k = 1; k <= nr; ++k)
            sum = static_cast<float>(sum +
                                     std::pow(static_cast<double>(k), static_cast<double>(ipj)));
        for (int k = 1; k <= nl; ++k)
            sum = static_cast<float>(sum +
                                     std::pow(static_cast<double>(-k), static_cast<double>(ipj)));
        const int mm = std::min(ipj, 2 * m - ipj);
        for (int imj = -mm; imj <= mm; imj += 2)
            a[1 + (ipj + imj) / 2][1 + (ipj - imj) / 2] = sum;
    }

    float d = 0.0f;
    numeric::ludcmp(a, m + 1, indx, d);
    for (int j = 1; j <= m + 1; ++j)
        b[j] = 0.0f;
    b[ld + 1] = 1.0f;
    numeric::lubacksub(a, m + 1, indx, b);

    for (int kk = 1; kk <= np; ++kk)
        c[kk] = 0.0f;
    for (int k = -nl; k <= nr; ++k) {
        float sum = b[1];
        float fac = 1.0f;
        for (int mm = 1; mm <= m; ++mm) {
            fac *= static_cast<float>(k);
            sum += b[mm + 1] * fac;
        }
        const int kk = ((np - k) % np) + 1;
        c[kk] = sum;
    }
}

CSGFilter::CSGFilter(int window, int order) : m_order(order), m_window(MakeOdd(window)) {
    for (int np = m_minWindow; np <= m_maxWindow; np += 2)
        AddSet(np, m_order); // a refusal throws out of the constructor
    m_built = true;
}

CSGFilter::~CSGFilter() = default;

bool CSGFilter::AddSet(int np, int order) {
    const int nl = np / 2;
    NumVector<float> c(1, np);
    savgol(c, np, nl, nl, 0, order);
    CoefficientSet set;
    set.window = np;
    set.wrap.resize(static_cast<std::size_t>(np));
    set.offsets.resize(static_cast<std::size_t>(np));
    for (int j = 1; j <= np; ++j) {
        set.wrap[static_cast<std::size_t>(j - 1)] = c[j];
        set.offsets[static_cast<std::size_t>(j - 1)] = (j <= nl + 1) ? -(j - 1) : np - (j - 1);
    }
    m_cache.push_back(std::move(set));
    return true;
}

bool CSGFilter::Setup(int window, int order) {
    if (window < m_minWindow)
        return false;
    if (window <= m_maxWindow) {
        m_window = MakeOdd(window);
        return true;
    }
    m_order = order;
    m_maxWindow = MakeOdd(window);
    m_window = m_maxWindow;
    const int largest = m_cache.empty() ? m_minWindow - 2 : m_cache.back().window;
    for (int np = largest + 2; np <= m_maxWindow; np += 2) {
        try {
            AddSet(np, order);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

const CSGFilter::CoefficientSet* CSGFilter::Find(int np) const {
    for (const CoefficientSet& set : m_cache) {
        if (set.window == np)
            return &set;
    }
    return nullptr;
}

const std::vector<float>* CSGFilter::GetCoefficients(int np) const {
    const CoefficientSet* set = Find(np);
    return set ? &set->wrap : nullptr;
}

bool CSGFilter::SmoothPoint(const QLIB::Array<float>& y, int i, float& value) {
    const int n = static_cast<int>(y.GetCount());
    if (i == 0) {
        value = y[0];
        return true;
    }
    if (i == n - 1) {
        value = y[n - 1];
        return true;
    }
    const int h = m_window / 2;
    int local = m_window;
    if (i < h)
        local = 2 * i + 1;
    else if (i >= n - h)
        local = 2 * (n - i) - 1;
    const CoefficientSet* set = Find(local);
    if (!set)
        return false;
    float sum = 0.0f;
    for (int j = 0; j < local; ++j)
        sum += set->wrap[static_cast<std::size_t>(j)] *
               y[i + set->offsets[static_cast<std::size_t>(j)]];
    value = sum;
    return true;
}

void CSGFilter::SmoothInterior(const float* y, float* out, std::size_t outStride, int from, int to,
                               const CoefficientSet& set) {
    // Points are done in small blocks: the weights are applied one after the
    // other to the whole block, so each point still sums its terms in index
    // order while the block's sums stay in registers.
    constexpr int kBlock = 32;
    const int np = set.window;
    const float* w = set.wrap.data();
    const int* off = set.offsets.data();
    auto store = [&](int start, const float* acc, int len) {
        if (outStride == 1) {
            std::copy(acc, acc + len, out + start);
        } else {
            for (int k = 0; k < len; ++k)
                out[static_cast<std::size_t>(start + k) * outStride] = acc[k];
        }
    };
    // Eight groups of four sums held in vector registers (GCC vector
    // extension); lane arithmetic is the same single-precision multiply and
    // add as the plain loop below.
    typedef float Quad __attribute__((vector_size(16)));
    int start = from;
    for (; start + kBlock <= to; start += kBlock) {
        Quad acc[8] = {};
        for (int j = 0; j < np; ++j) {
            const Quad cj = {w[j], w[j], w[j], w[j]};
            const float* src = y + start + off[j];
            for (int q = 0; q < 8; ++q) {
                Quad v;
                std::memcpy(&v, src + 4 * q, sizeof v);
                acc[q] = acc[q] + cj * v;
            }
        }
        float res[kBlock];
        std::memcpy(res, acc, sizeof res);
        store(start, res, kBlock);
    }
    if (start < to) {
        const int len = to - start;
        float acc[kBlock] = {};
        for (int j = 0; j < np; ++j) {
            const float cj = w[j];
            const float* src = y + start + off[j];
            for (int k = 0; k < len; ++k)
                acc[k] = acc[k] + cj * src[k];
        }
        store(start, acc, len);
    }
}

bool CSGFilter::SmoothMeasuredStretches(const QLIB::Array<float>& input,
                                        QLIB::Array<float>& output) {
    const int n = static_cast<int>(input.GetCount());
    // Every stretch is copied out before anything is written, so an output
    // that is the input itself reads no smoothed value.
    struct Stretch {
        int first;
        QLIB::Array<float> values;
    };
    std::vector<Stretch> stretches;
    for (int i = 0; i < n;) {
        if (!std::isfinite(input[i])) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && std::isfinite(input[end]))
            ++end;
        Stretch stretch{i, QLIB::Array<float>(static_cast<uint32_t>(end - i))};
        for (int k = i; k < end; ++k)
            stretch.values[k - i] = input[k];
        stretches.push_back(std::move(stretch));
        i = end;
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(input[i]))
            output[i] = input[i];
    }
    for (Stretch& stretch : stretches) {
        QLIB::Array<float> smoothed(stretch.values.GetCount());
        if (!Smooth(stretch.values, smoothed))
            return false;
        for (int k = 0; k < static_cast<int>(smoothed.GetCount()); ++k)
            output[stretch.first + k] = smoothed[k];
    }
    return true;
}

bool CSGFilter::Smooth(const QLIB::Array<float>& input, QLIB::Array<float>& output) {
    const int n = static_cast<int>(input.GetCount());
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(input[i]))
            return SmoothMeasuredStretches(input, output);
    }
    const CoefficientSet* set = Find(m_window);
    // The fast path needs every read and write inside the traces (a window of
    // at most n + 1, an output at least as long as the input) and separate
    // memory for input and output. Otherwise the checked point-by-point path
    // runs, which reports the first bad access exactly where it happens.
    bool fast =
        set != nullptr && n >= 2 && m_window <= n + 1 && output.GetCount() >= input.GetCount();
    if (fast) {
        const float* inLo = input.GetData();
        const float* inHi = inLo + static_cast<std::size_t>(n - 1) * input.GetStride();
        const float* outLo = output.GetData();
        const float* outHi = outLo + static_cast<std::size_t>(n - 1) * output.GetStride();
        fast = outHi < inLo || inHi < outLo;
    }
    if (!fast) {
        for (int i = 0; i < n; ++i) {
            float v = 0.0f;
            if (!SmoothPoint(input, i, v))
                return false;
            output[i] = v;
        }
        return true;
    }

    const float* y = input.GetData();
    if (input.GetStride() != 1) {
        m_compact.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            m_compact[static_cast<std::size_t>(i)] = input[i];
        y = m_compact.data();
    }
    // Every local window of the ends is cached when the current one is (the
    // cache holds every odd window from 3 upwards without gaps).
    const int h = m_window / 2;
    const int lowEnd = std::min(h, n);
    const int highStart = std::max(n - h, lowEnd);
    float v = 0.0f;
    for (int i = 0; i < lowEnd; ++i) {
        SmoothPoint(input, i, v);
        output[i] = v;
    }
    SmoothInterior(y, output.GetData(), output.GetStride(), lowEnd, highStart, *set);
    for (int i = highStart; i < n; ++i) {
        SmoothPoint(input, i, v);
        output[i] = v;
    }
    return true;
}
