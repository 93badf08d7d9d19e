#include "datamodel/Fitter.h"

#include <cmath>
#include <stdexcept>
#include <utility>

using numeric::NumMatrix;
using numeric::NumVector;

Marquardx::Marquardx(const std::vector<double>& x, const std::vector<double>& y,
                     const FitModel& model)
    : m_model(model), m_ma(static_cast<int>(model.GetParameterNames().size())) {
    Allocate();
    SetData(x, y);
    const std::vector<double> guess = GuessParameters();
    for (int i = 1; i <= m_ma; ++i) {
        m_a[i] = static_cast<std::size_t>(i - 1) < guess.size()
                     ? guess[static_cast<std::size_t>(i - 1)]
                     : 0.0;
        m_ia[i] = 1;
    }
}

Marquardx::Marquardx(const std::vector<double>& x, const std::vector<double>& y,
                     const FitModel& model, const std::vector<int>& locks,
                     const std::vector<double>& estimate)
    : m_model(model), m_ma(static_cast<int>(model.GetParameterNames().size())) {
    if (estimate.size() != static_cast<std::size_t>(m_ma))
        throw std::runtime_error("Marquardt : unmatched size in estimate");
    if (locks.size() != static_cast<std::size_t>(m_ma))
        throw std::runtime_error("Marquardt : unmatched size in locks");
    Allocate();
    SetData(x, y);
    for (int i = 1; i <= m_ma; ++i) {
        m_a[i] = estimate[static_cast<std::size_t>(i - 1)];
        m_ia[i] = locks[static_cast<std::size_t>(i - 1)] == 1 ? 0 : 1;
    }
}

Marquardx::~Marquardx() = default;

void Marquardx::Allocate() {
    m_a.Allocate(1, m_ma, "allocation failure in dvector()");
    m_ia.Allocate(1, m_ma, "allocation failure in ivector()");
    m_covar.Allocate(1, m_ma, 1, m_ma);
    m_alpha.Allocate(1, m_ma, 1, m_ma);
    m_dyda.Allocate(1, m_ma, "allocation failure in dvector()");
}

void Marquardx::SetData(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size())
        throw std::runtime_error("Marquardt : unmatched size in x and y");
    // The fit takes the measured points: a point that holds no number (never
    // measured) is left out.
    int measured = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isfinite(x[i]) && std::isfinite(y[i]))
            ++measured;
    }
    m_ndata = measured;
    // Every element is written below; data of the count the fitter already
    // holds reuses its arrays.
    m_x.Resize(1, m_ndata, "allocation failure in dvector()");
    m_y.Resize(1, m_ndata, "allocation failure in dvector()");
    m_sig.Resize(1, m_ndata, "allocation failure in dvector()");
    int k = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        ++k;
        m_x[k] = x[i];
        m_y[k] = y[i];
        m_sig[k] = m_weight;
    }
}

void Marquardx::SetWeights(double s) {
    m_weight = s;
    for (int i = 1; i <= m_ndata; ++i)
        m_sig[i] = s;
}

void Marquardx::SetEstimate(const std::vector<double>& estimate) {
    if (estimate.size() != static_cast<std::size_t>(m_ma))
        throw std::runtime_error("Marquardt : unmatched size in estimate");
    for (int i = 1; i <= m_ma; ++i)
        m_a[i] = estimate[static_cast<std::size_t>(i - 1)];
}

bool Marquardx::Start() {
    try {
        m_lambda = -1.0;
        MarqStep();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Marquardx::Step() {
    try {
        if (m_lambda == 0.0)
            m_lambda = -1.0;
        MarqStep();
        return true;
    } catch (...) {
        return false;
    }
}

double Marquardx::Finalise() {
    try {
        m_lambda = -1.0;
        MarqStep();
        m_lambda = 0.0;
        MarqStep();
        // No more points than fitted parameters, or a chi-square that is no
        // number, leaves no statistics: the fit failed.
        const double reduced = GetReducedChiSquare();
        if (m_ndata <= GetFreeParameterCount() || !std::isfinite(reduced))
            return -1.0;
        return reduced;
    } catch (const std::exception&) {
        return -1.0;
    }
}

bool Marquardx::Refine(int maxSteps, double within) {
    if (m_lambda <= 0.0)
        return false;
    try {
        // Where the curvature differs from the Gauss-Newton one in more than
        // one direction the steps zigzag, a long stride and a short one in
        // turn: progress is judged over two steps.
        double before = HUGE_VAL, older = HUGE_VAL;
        for (int i = 0; i < maxSteps; ++i) {
            double fall = 0.0;
            if (!RefineStep(within * m_chisq, older, fall))
                break;
            older = before;
            before = fall;
        }
        m_lambda = kRefineLambda;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Marquardx::RefineStep(double enough, double before, double& fall) {
    const int mfit = m_mfit;
    SolveDamped(kRefineLambda);
    // Chi-square falls along the step at a rate of 2 beta.s at its start, and
    // at 2 beta(t).s at a fraction t of it. Far from the data's noise the
    // Gauss-Newton curvature is chi-square's and the whole step lands on the
    // minimum; with large residuals chi-square curves more, the step
    // overshoots and the rate turns before its end: the rate's zero between
    // (a secant on the rate, exact for a quadratic) is where it lands then.
    double start = 0.0;
    for (int j = 1; j <= mfit; ++j)
        start += m_beta[j] * m_oneda[j][1];
    fall = start;
    // Near enough, or no nearer than before: rounding is all that is left.
    if (!(start > enough) || !(start < before))
        return false;
    const auto tryAt = [&](double t) {
        for (int j = 0, l = 1; l <= m_ma; ++l)
            if (m_ia[l])
                m_atry[l] = m_a[l] + t * m_oneda[++j][1];
        MarqCoef(m_atry, m_covar, m_da, m_chisq);
        double rate = 0.0;
        for (int j = 1; j <= mfit; ++j)
            rate += m_da[j] * m_oneda[j][1];
        return rate;
    };
    const double end = tryAt(1.0);
    if (end < 0.0)
        tryAt(start / (start - end));
    // Chi-square may not rise beyond its rounding.
    if (!(m_chisq <= m_ochisq * (1.0 + kRefineSlack))) {
        m_chisq = m_ochisq;
        return false;
    }
    AcceptTrial();
    return true;
}

void Marquardx::SolveDamped(double lambda) {
    const int mfit = m_mfit;
    for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= mfit; ++k)
            m_covar[j][k] = m_alpha[j][k];
        m_covar[j][j] = m_alpha[j][j] * (1.0 + lambda);
        // A parameter that has no effect at these values (an amplitude of 0
        // makes its rate idle) has an empty row and column: damped by lambda
        // alone it stays where it is while the others move, and the damped
        // matrix stays invertible.
        if (m_alpha[j][j] == 0.0 && lambda > 0.0)
            m_covar[j][j] = lambda;
        m_oneda[j][1] = m_beta[j];
    }
    numeric::gaussj(m_covar, mfit, m_oneda, 1, m_gj);
}

void Marquardx::AcceptTrial() {
    m_ochisq = m_chisq;
    for (int j = 0, l = 1; l <= m_ma; ++l) {
        if (!m_ia[l])
            continue;
        ++j;
        for (int k = 1; k <= m_mfit; ++k)
            m_alpha[j][k] = m_covar[j][k];
        m_beta[j] = m_da[j];
        m_a[l] = m_atry[l];
    }
}

void Marquardx::MarqCoef(const NumVector<double>& a, NumMatrix<double>& alpha,
                         NumVector<double>& beta, double& chisq) {
    const int mfit = m_mfit;
    for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= j; ++k)
            alpha[j][k] = 0.0;
        beta[j] = 0.0;
    }
    chisq = 0.0;
    const FitModelFunction f = m_model.GetFunction();
    double* dyda = m_dyda.data();
    for (int i = 1; i <= m_ndata; ++i) {
        double ymod = 0.0;
        f(m_x[i], a.data(), ymod, dyda, m_ma);
        const double sig2i = 1.0 / (m_sig[i] * m_sig[i]);
        const double dy = m_y[i] - ymod;
        for (int j = 0, l = 1; l <= m_ma; ++l) {
            if (!m_ia[l])
                continue;
            const double wt = m_dyda[l] * sig2i;
            ++j;
            double* row = alpha[j];
            for (int k = 0, m = 1; m <= l; ++m) {
                if (m_ia[m])
                    row[++k] += wt * m_dyda[m];
            }
            beta[j] += dy * wt;
        }
        chisq += dy * dy * sig2i;
    }
    for (int j = 2; j <= mfit; ++j)
        for (int k = 1; k < j; ++k)
            alpha[k][j] = alpha[j][k];
}

void Marquardx::MarqStep() {
    if (m_lambda < 0.0) {
        // The scratch of the previous fit is kept: each element is written
        // before it is read.
        m_atry.Resize(1, m_ma, "allocation failure in dvector()");
        m_beta.Resize(1, m_ma, "allocation failure in dvector()");
        m_da.Resize(1, m_ma, "allocation failure in dvector()");
        m_mfit = 0;
        for (int j = 1; j <= m_ma; ++j)
            if (m_ia[j])
                ++m_mfit;
        if (m_oneda.rows() != m_mfit || m_oneda.cols() != 1)
            m_oneda.Allocate(1, m_mfit, 1, 1);
        m_lambda = 1.0;
        MarqCoef(m_a, m_alpha, m_beta, m_chisq);
        m_ochisq = m_chisq;
        for (int j = 1; j <= m_ma; ++j)
            m_atry[j] = m_a[j];
    }
    const int mfit = m_mfit;
    SolveDamped(m_lambda);
    for (int j = 1; j <= mfit; ++j)
        m_da[j] = m_oneda[j][1];
    if (m_lambda == 0.0) {
        CovSort();
        return;
    }
    for (int j = 0, l = 1; l <= m_ma; ++l)
        if (m_ia[l])
            m_atry[l] = m_a[l] + m_da[++j];
    MarqCoef(m_atry, m_covar, m_da, m_chisq);
    if (m_chisq < m_ochisq) {
        m_lambda *= 0.1;
        AcceptTrial();
    } else {
        m_lambda *= 10.0;
        m_chisq = m_ochisq;
    }
}

void Marquardx::CovSort() {
    for (int i = m_mfit + 1; i <= m_ma; ++i)
        for (int j = 1; j <= i; ++j)
            m_covar[i][j] = m_covar[j][i] = 0.0;
    int k = m_mfit;
    for (int j = m_ma; j >= 1; --j) {
        if (!m_ia[j])
            continue;
        for (int i = 1; i <= m_ma; ++i)
            std::swap(m_covar[i][k], m_covar[i][j]);
        for (int i = 1; i <= m_ma; ++i)
            std::swap(m_covar[k][i], m_covar[j][i]);
        --k;
    }
}

int Marquardx::GetFreeParameterCount() const {
    int free = 0;
    for (int j = 1; j <= m_ma; ++j)
        if (m_ia[j])
            ++free;
    return free;
}

double Marquardx::GetReducedChiSquare() const {
    return m_chisq / static_cast<double>(m_ndata - GetFreeParameterCount());
}

double Marquardx::Factorise(double& smallestPivot) const {
    const int m = m_mfit;
    smallestPivot = m_lambda < 0.0 ? 0.0 : 1.0;
    if (m_lambda < 0.0 || m <= 0)
        return 0.0;
    const auto size = static_cast<std::size_t>(m);
    // alpha scaled to a unit diagonal, S = L.D.L', then b' S^-1 b = z' D^-1 z
    // with L.z = b (b the scaled beta).
    std::vector<double> scale(size), b(size), d(size), l(size * size, 0.0);
    for (std::size_t j = 0; j < size; ++j) {
        const double a = m_alpha[static_cast<int>(j) + 1][static_cast<int>(j) + 1];
        scale[j] = a > 0.0 ? std::sqrt(a) : 0.0;
        b[j] = scale[j] > 0.0 ? m_beta[static_cast<int>(j) + 1] / scale[j] : 0.0;
    }
    const auto s = [&](std::size_t i, std::size_t j) {
        // A parameter without effect determines nothing: its pivot is 0.
        if (scale[i] == 0.0 || scale[j] == 0.0)
            return 0.0;
        return m_alpha[static_cast<int>(i) + 1][static_cast<int>(j) + 1] / (scale[i] * scale[j]);
    };
    double decrease = 0.0;
    for (std::size_t j = 0; j < size; ++j) {
        double pivot = s(j, j);
        for (std::size_t k = 0; k < j; ++k)
            pivot -= l[j * size + k] * l[j * size + k] * d[k];
        if (!(pivot >= smallestPivot))
            smallestPivot = std::isnan(pivot) ? 0.0 : pivot;
        d[j] = pivot > 1e-12 ? pivot : 0.0;
        for (std::size_t i = j + 1; i < size; ++i) {
            double v = s(i, j);
            for (std::size_t k = 0; k < j; ++k)
                v -= l[i * size + k] * l[j * size + k] * d[k];
            l[i * size + j] = d[j] > 0.0 ? v / d[j] : 0.0;
        }
        double z = b[j];
        for (std::size_t k = 0; k < j; ++k)
            z -= l[j * size + k] * b[k];
        b[j] = z; // b now holds z up to j
        if (d[j] > 0.0)
            decrease += z * z / d[j];
    }
    return decrease;
}

double Marquardx::GetExpectedDecrease() const {
    double pivot = 0.0;
    return Factorise(pivot);
}

bool Marquardx::IsDetermined() const {
    double pivot = 0.0;
    Factorise(pivot);
    return pivot > kDeterminedPivot;
}

std::vector<double> Marquardx::GetParameters() const {
    std::vector<double> p(static_cast<std::size_t>(m_ma));
    for (int i = 1; i <= m_ma; ++i)
        p[static_cast<std::size_t>(i - 1)] = m_a[i];
    return p;
}

std::vector<double> Marquardx::GetParameterErrors() const {
    std::vector<double> e(static_cast<std::size_t>(m_ma));
    for (int i = 1; i <= m_ma; ++i)
        e[static_cast<std::size_t>(i - 1)] = std::sqrt(m_covar[i][i]);
    return e;
}

std::vector<double> Marquardx::GuessParameters() const {
    std::vector<double> x(static_cast<std::size_t>(m_ndata)), y(static_cast<std::size_t>(m_ndata));
    for (int i = 1; i <= m_ndata; ++i) {
        x[static_cast<std::size_t>(i - 1)] = m_x[i];
        y[static_cast<std::size_t>(i - 1)] = m_y[i];
    }
    return m_model.GetGuessFunction()(x, y, m_ma);
}

double Marquardx::Evaluate(double x) const {
    std::vector<double> dyda(static_cast<std::size_t>(m_ma > 0 ? m_ma : 1));
    double y = 0.0;
    m_model.GetFunction()(x, m_a.data(), y, dyda.data(), m_ma);
    return y;
}

std::vector<double> Marquardx::GetFittedCurve() const {
    std::vector<double> curve(static_cast<std::size_t>(m_ndata));
    std::vector<double> dyda(static_cast<std::size_t>(m_ma > 0 ? m_ma : 1));
    for (int i = 1; i <= m_ndata; ++i) {
        double y = 0.0;
        m_model.GetFunction()(m_x[i], m_a.data(), y, dyda.data(), m_ma);
        curve[static_cast<std::size_t>(i - 1)] = y;
    }
    return curve;
}

double Marquardx::GetVariance() const {
    const std::vector<double> curve = GetFittedCurve();
    double sum = 0.0;
    for (int i = 1; i <= m_ndata; ++i) {
        const double d = m_y[i] - curve[static_cast<std::size_t>(i - 1)];
        sum += d * d;
    }
    return sum / static_cast<double>(m_ndata - GetFreeParameterCount());
}

double Marquardx::GetStandardDeviation() const {
    return std::sqrt(GetVariance());
}
