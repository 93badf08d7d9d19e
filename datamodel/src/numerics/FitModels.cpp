// Model functions of the fit-model catalogue and the catalogue itself. Each
// function stores the model value in y and the analytic partial derivatives
// in dyda; parameters are indexed from 0 in the order of the parameter names.

#include "datamodel/FitModels.h"
#include "datamodel/DebugText.h"
#include "support/Diagnostics.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

FitModel::FitModel(FitModelFunction function, FitGuessFunction guess, std::string name, int count,
                   std::string formula, const std::string& paramList)
    : m_paramNames(static_cast<std::size_t>(count > 0 ? count : 0)), m_formula(std::move(formula)),
      m_function(function), m_guess(guess), m_count(count), m_name(std::move(name)) {
    std::size_t index = 0;
    std::size_t start = 0;
    while (start <= paramList.size()) {
        const std::size_t comma = paramList.find(',', start);
        const std::size_t end = comma == std::string::npos ? paramList.size() : comma;
        if (index >= m_paramNames.size())
            throw std::runtime_error("Incorrect number of parameters for fitting function");
        m_paramNames[index++] = paramList.substr(start, end - start);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

namespace fitmodels {

// y = a.x + c
void Linear(double x, const double* a, double& y, double* dyda, int) {
    y = a[0] * x + a[1];
    dyda[0] = x;
    dyda[1] = 1.0;
}

// y = c + a.exp(-k.x); da = 1/exp(kx), dk = -a.x/exp(kx) (both 1 when
// exp(kx) is exactly 0)
void SingleExp(double x, const double* a, double& y, double* dyda, int) {
    const double c = a[0], amp = a[1], k = a[2];
    const double e = std::exp(k * x);
    y = c + amp / e;
    dyda[0] = 1.0;
    if (e == 0.0) {
        dyda[1] = 1.0;
        dyda[2] = 1.0;
    } else {
        dyda[1] = 1.0 / e;
        dyda[2] = -amp * x / e;
    }
}

// y = a0 + sum_{i=1..(ma-2)/2} a[2i-1].exp(-a[2i].x) + a[ma-1].x
void ExpSlope(double x, const double* a, double& y, double* dyda, int ma) {
    y = a[0];
    dyda[0] = 1.0;
    const int terms = (ma - 2) / 2;
    for (int i = 1; i <= terms; ++i) {
        const double ex = std::exp(-a[2 * i] * x);
        y += a[2 * i - 1] * ex;
        dyda[2 * i - 1] = ex;
        dyda[2 * i] = -a[2 * i - 1] * x * ex;
    }
    y += a[ma - 1] * x;
    dyda[ma - 1] = x;
}

// y = a0 + sum_{i=1..ma/2} a[2i-1].exp(-a[2i].x)
void MultiExp(double x, const double* a, double& y, double* dyda, int ma) {
    y = a[0];
    dyda[0] = 1.0;
    const int terms = ma / 2;
    for (int i = 1; i <= terms; ++i) {
        const double ex = std::exp(-a[2 * i] * x);
        y += a[2 * i - 1] * ex;
        dyda[2 * i - 1] = ex;
        dyda[2 * i] = -a[2 * i - 1] * x * ex;
    }
}

// y = c + a.(1 - exp(-k.x)); da = 1 - 1/exp(kx), dk = a.x/exp(kx)
void InvertedExp(double x, const double* a, double& y, double* dyda, int) {
    const double c = a[0], amp = a[1], k = a[2];
    const double e = std::exp(k * x);
    y = c + amp * (1.0 - 1.0 / e);
    dyda[0] = 1.0;
    dyda[1] = 1.0 - 1.0 / e;
    dyda[2] = amp * x / e;
}

// x != 0: P = x^b (1 for b = 0), E = exp(-k.P), y = c + a.E,
//   da = E, dk = -P.a.E, db = -k.a.P.E.ln(x).
// x = 0: y = c + a (b != 0) or c (b = 0), the rate and exponent
//   derivatives 0.
void StretchedExp(double x, const double* a, double& y, double* dyda, int) {
    const double c = a[0], amp = a[1], k = a[2], b = a[3];
    dyda[0] = 1.0;
    if (x != 0.0) {
        const double p = (b == 0.0) ? 1.0 : std::pow(x, b);
        const double e = std::exp(-k * p);
        y = c + amp * e;
        dyda[1] = e;
        dyda[2] = -p * amp * e;
        dyda[3] = -k * amp * p * e * std::log(x);
    } else if (b != 0.0) {
        y = c + amp;
        dyda[1] = 1.0;
        dyda[2] = 0.0;
        dyda[3] = 0.0;
    } else {
        y = c;
        dyda[1] = 0.0;
        dyda[2] = 0.0;
        dyda[3] = 0.0;
    }
}

// y = a.x/(x + k) + c; da = x/(x + k), dk = -a.x/(x + k)^2
void Hyperbolic(double x, const double* a, double& y, double* dyda, int) {
    const double amp = a[0], k = a[1], c = a[2];
    const double den = x + k;
    y = amp * x / den + c;
    dyda[0] = x / den;
    dyda[1] = -amp * x / (den * den);
    dyda[2] = 1.0;
}

// E = exp(a.c.x), D = (b.E - 1)^2, y = d - a/(b.E - 1);
// da = ((a.c.x - 1).b.E + 1)/D, db = a.E/D, dc = a^2.b.x.E/D
void SecondOrder(double x, const double* p, double& y, double* dyda, int) {
    const double a = p[0], b = p[1], c = p[2], d = p[3];
    const double e = std::exp(a * c * x);
    const double q = b * e - 1.0;
    const double den = q * q;
    y = d - a / q;
    dyda[0] = ((a * c * x - 1.0) * b * e + 1.0) / den;
    dyda[1] = a * e / den;
    dyda[2] = a * a * b * x * e / den;
    dyda[3] = 1.0;
}

namespace {
// One Gaussian term: G = exp(-0.5 (x - c)^2 / b'^2) with b' = b, or 1e-05
// for b = 0; stores G, dG-weighted derivatives for amplitude a.
struct GaussTerm {
    double g, db, dc;
};
GaussTerm Gauss(double x, double amp, double b, double c) {
    const double bp = (b == 0.0) ? 1e-05 : b;
    const double dx = x - c;
    const double g = std::exp(-0.5 * dx * dx / (bp * bp));
    return {g, dx * dx * amp * g / (bp * bp * bp), dx * amp * g / (bp * bp)};
}
} // namespace

// (a, b, c, d): y = a.G + d
void SingleGaussian(double x, const double* p, double& y, double* dyda, int) {
    const GaussTerm t = Gauss(x, p[0], p[1], p[2]);
    y = p[0] * t.g + p[3];
    dyda[0] = t.g;
    dyda[1] = t.db;
    dyda[2] = t.dc;
    dyda[3] = 1.0;
}

// (a1..ap, b1..bp, c1..cp, d), p = ma/3: y = d + sum a_i.G_i
void Gaussians(double x, const double* p, double& y, double* dyda, int ma) {
    const int peaks = ma / 3;
    y = p[ma - 1];
    for (int i = 0; i < peaks; ++i) {
        const double amp = p[i];
        const GaussTerm t = Gauss(x, amp, p[peaks + i], p[2 * peaks + i]);
        y += amp * t.g;
        dyda[i] = t.g;
        dyda[peaks + i] = t.db;
        dyda[2 * peaks + i] = t.dc;
    }
    dyda[ma - 1] = 1.0;
}

// (Ab, At, pKa), x the pH: E = 10^(pKa - x) = exp((pKa - x).ln 10), D = 1 + E,
// y = Ab + (At - Ab)/D; dAb = 1 - 1/D, dAt = 1/D, dpKa = (Ab - At).ln10.E/D^2
void PhTitration(double x, const double* p, double& y, double* dyda, int) {
    const double ab = p[0], at = p[1], pka = p[2];
    const double e = std::exp((pka - x) * std::numbers::ln10);
    const double d = 1.0 + e;
    y = ab + (at - ab) / d;
    dyda[0] = 1.0 - 1.0 / d;
    dyda[1] = 1.0 / d;
    dyda[2] = (ab - at) * std::numbers::ln10 * e / (d * d);
}

namespace {
// Shared sigmoid: u = x0 - x, E = n.exp(u/w), D = 1 + E, y = Ab + (At - Ab)/D;
// dAb = 1 - 1/D, dAt = 1/D, dx0 = (Ab - At).E/(w.D^2),
// dw = (At - Ab).u.E/(w^2.D^2), dn = (Ab - At).exp(u/w)/D^2.
struct SigmoidTerm {
    double y, dab, dat, dx0, dw, dn;
};
SigmoidTerm SigmoidValue(double x, double ab, double at, double x0, double w, double n,
                         bool scaled) {
    const double u = x0 - x;
    const double ex = std::exp(u / w);
    const double e = scaled ? n * ex : ex;
    const double d = 1.0 + e;
    SigmoidTerm t;
    t.y = ab + (at - ab) / d;
    t.dab = 1.0 - 1.0 / d;
    t.dat = 1.0 / d;
    t.dx0 = (ab - at) * e / (w * d * d);
    t.dw = (at - ab) * u * e / (w * w * d * d);
    t.dn = (ab - at) * ex / (d * d);
    return t;
}
} // namespace

void Sigmoid(double x, const double* p, double& y, double* dyda, int) {
    const SigmoidTerm t = SigmoidValue(x, p[0], p[1], p[2], p[3], 1.0, false);
    y = t.y;
    dyda[0] = t.dab;
    dyda[1] = t.dat;
    dyda[2] = t.dx0;
    dyda[3] = t.dw;
}

void Sigmoid2(double x, const double* p, double& y, double* dyda, int) {
    const SigmoidTerm t = SigmoidValue(x, p[0], p[1], p[2], p[3], p[4], true);
    y = t.y;
    dyda[0] = t.dab;
    dyda[1] = t.dat;
    dyda[2] = t.dx0;
    dyda[3] = t.dw;
    dyda[4] = t.dn;
}

void SigmoidSlope(double x, const double* p, double& y, double* dyda, int) {
    const SigmoidTerm t = SigmoidValue(x, p[0], p[1], p[2], p[3], 1.0, false);
    y = t.y + p[4] * x;
    dyda[0] = t.dab;
    dyda[1] = t.dat;
    dyda[2] = t.dx0;
    dyda[3] = t.dw;
    dyda[4] = x;
}

// (Ab, Am, At, x0, x1, w0, w1): E0 = exp((x0 - x)/w0), D0 = 1 + E0, E1, D1
// likewise; y = Ab + (Am - Ab)/D0 + (At - Am)/D1.
void DoubleSigmoid(double x, const double* p, double& y, double* dyda, int) {
    const double ab = p[0], am = p[1], at = p[2], x0 = p[3], x1 = p[4], w0 = p[5], w1 = p[6];
    const double e0 = std::exp((x0 - x) / w0);
    const double d0 = 1.0 + e0;
    const double e1 = std::exp((x1 - x) / w1);
    const double d1 = 1.0 + e1;
    y = ab + (am - ab) / d0 + (at - am) / d1;
    dyda[0] = 1.0 - 1.0 / d0;
    dyda[1] = 1.0 / d0 - 1.0 / d1;
    dyda[2] = 1.0 / d1;
    dyda[3] = (ab - am) * e0 / (w0 * d0 * d0);
    dyda[4] = (am - at) * e1 / (w1 * d1 * d1);
    dyda[5] = (am - ab) * (x0 - x) * e0 / (w0 * w0 * d0 * d0);
    dyda[6] = (at - am) * (x1 - x) * e1 / (w1 * w1 * d1 * d1);
}

} // namespace fitmodels

std::vector<FitModel> FitModelCatalogue;

namespace {
int g_fitFunxCount = 0;

void BuildCatalogue() {
    using namespace fitmodels;
    std::vector<FitModel>& c = FitModelCatalogue;
    c.clear();
    c.emplace_back(Linear, GuessLinear, "Linear", 2, "a.x+c", "a,c");
    c.emplace_back(SingleExp, GuessSingleExp, "Single Exponential", 3, "a.exp(-kx)+c", "c,a,k");
    c.emplace_back(ExpSlope, GuessExpSlope, "Single Exponential + Slope", 4, "a.exp(-kx)+b.x+c",
                   "c,a,k,b");
    c.emplace_back(MultiExp, GuessMultiExp, "Double Exponential", 5,
                   "a1.exp(-k1.x)+a2.exp(-k2.x)+c", "c,a1,k1,a2,k2");
    c.emplace_back(MultiExp, GuessMultiExp, "Triple Exponential", 7,
                   "a1.exp(-k1.x)+a2.exp(-k2.x)+a3.exp(-k3.x)+c", "c,a1,k1,a2,k2,a3,k3");
    c.emplace_back(MultiExp, GuessMultiExp, "Quadruple Exponential", 9,
                   "a1.exp(-k1.x)+a2.exp(-k2.x)+a3.exp(-k3.x)+a4.exp(-k4.x)+c",
                   "c,a1,k1,a2,k2,a3,k3,a4,k4");
    c.emplace_back(InvertedExp, GuessInvertedExp, "Inverted Exponential", 3, "c+a.(1-exp(-k.x))",
                   "c,a,k");
    c.emplace_back(StretchedExp, GuessStretchedExp, "Stretched Exponential", 4, "c+a.exp(-kx^b)",
                   "c,a,k,b");
    c.emplace_back(Hyperbolic, GuessHyperbolic, "Hyperbolic", 3, "a.x/(x+k)+c", "a,k,c");
    c.emplace_back(SecondOrder, GuessSecondOrder, "Second order", 4, "-a/(b.exp(acx)-1)+d",
                   "a,b,c,d");
    c.emplace_back(SingleGaussian, GuessSingleGaussian, "Single Gaussian", 4,
                   "a.exp((-(x-c)^2)/(2.b^2)) + d", "a,b,c,d");
    c.emplace_back(Gaussians, GuessGaussians, "1 Gaussian", 4, "a.exp((-(x-c)^2)/(2.b^2)) + d",
                   "a,b,c,d");
    c.emplace_back(Gaussians, GuessGaussians, "2 Gaussians", 7,
                   "a1.exp((-(x-c1)^2)/(2.b1^2))+a2.exp((-(x-c2)^2)/(2.b2^2)) + d",
                   "a1,a2,b1,b2,c1,c2,d");
    c.emplace_back(Gaussians, GuessGaussians, "3 Gaussians", 10,
                   "a1.exp((-(x-c1)^2)/(2.b1^2))+a2.exp((-(x-c2)^2)/(2.b2^2))"
                   "+a3.exp((-(x-c3)^2)/(2.b3^2)) + d",
                   "a1,a2,a3,b1,b2,b3,c1,c2,c3,d");
    c.emplace_back(PhTitration, GuessPhTitration, "pH Titration curve", 3,
                   "Ab+((At-Ab)/(1+(10^(pKa-pH))))", "Ab,At,pKa");
    c.emplace_back(Sigmoid, GuessSigmoid, "Sigmoid curve", 4, "Ab+((At-Ab)/(1+exp((x0-x)/w)))",
                   "Ab,At,x0,w");
    c.emplace_back(Sigmoid2, GuessSigmoid2, "Sigmoid curve 2", 5,
                   "Ab+((At-Ab)/(1+n*exp((x0-x)/w)))", "Ab,At,x0,w,n");
    c.emplace_back(SigmoidSlope, GuessSigmoidSlope, "Sigmoid curve + slope", 5,
                   "Ab+((At-Ab)/(1+exp((x0-x)/w)))+m*x", "Ab,At,x0,w,m");
    c.emplace_back(DoubleSigmoid, GuessDoubleSigmoid, "Double Sigmoid curve", 7,
                   "Ab+((Am-Ab)/(1+exp((x0-x)/w0)))+((At-Am)/(1+exp((x1-x)/w1)))",
                   "Ab,Am,At,x0,x1,w0,w1");
}
} // namespace

FitFunx_Init::FitFunx_Init() {
    if (g_fitFunxCount == 0)
        BuildCatalogue();
    ++g_fitFunxCount;
}

FitFunx_Init::~FitFunx_Init() {
    --g_fitFunxCount;
    if (datamodel::DebugTextOn()) {
        support::DiagnosticLine() << "FitFunx_Init " << g_fitFunxCount << " finalising";
    }
}

// Built during program start-up, after the catalogue vector above (same
// translation unit, so in this order).
static FitFunx_Init s_fitFunxInit;
