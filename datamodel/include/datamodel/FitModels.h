#pragma once
// The catalogue of fit models offered by the fit dialogs.
//
// Every model has a model function f(x, a, y, dyda, ma) that stores the model
// value at x in y and the partial derivatives dy/da[j] in dyda[j], and a guess
// function g(x, y, ma) that derives initial parameters from the data. In this
// code the parameters are indexed from 0 in the order of the model's parameter
// names (a[0] is the first name).
//
// The nineteen models, by position (formula in the parameter names):
//   0 Linear                        a.x + c
//   1 Single Exponential            c + a.exp(-k.x)
//   2 Single Exponential + Slope    c + a.exp(-k.x) + b.x
//   3..5 Double/Triple/Quadruple    c + sum_i a_i.exp(-k_i.x)      (terms from ma)
//   6 Inverted Exponential          c + a.(1 - exp(-k.x))
//   7 Stretched Exponential         c + a.exp(-k.x^b)   (x = 0: c + a, or c for b = 0)
//   8 Hyperbolic                    a.x/(x + k) + c
//   9 Second order                  d - a/(b.exp(a.c.x) - 1)
//   10, 11..13 Gaussians            d + sum_i a_i.exp(-(x - c_i)^2 / (2 b_i^2))
//                                   (a zero width counts as 1e-05)
//   14 pH Titration curve           Ab + (At - Ab)/(1 + 10^(pKa - x))
//   15 Sigmoid curve                Ab + (At - Ab)/(1 + exp((x0 - x)/w))
//   16 Sigmoid curve 2              Ab + (At - Ab)/(1 + n.exp((x0 - x)/w))
//   17 Sigmoid curve + slope        Ab + (At - Ab)/(1 + exp((x0 - x)/w)) + m.x
//   18 Double Sigmoid curve         Ab + (Am - Ab)/(1 + exp((x0 - x)/w0))
//                                      + (At - Am)/(1 + exp((x1 - x)/w1))
// The guess rules are stated with each function in FitModels.cpp and
// FitGuesses.cpp; a guess reports nothing.

#include <string>
#include <vector>

using FitModelFunction = void (*)(double x, const double* a, double& y, double* dyda, int ma);
using FitGuessFunction = std::vector<double> (*)(const std::vector<double>& x,
                                                 const std::vector<double>& y, int ma);

class FitModel {
public:
    // paramList: names separated by ',' (not trimmed). More names than count
    // throws "Incorrect number of parameters for fitting function"; fewer
    // leave the remaining names empty.
    FitModel(FitModelFunction function, FitGuessFunction guess, std::string name, int count,
             std::string formula, const std::string& paramList);

    std::string GetName() const { return m_name; }
    const std::string& GetFormula() const { return m_formula; }
    const std::vector<std::string>& GetParameterNames() const { return m_paramNames; }
    int GetParameterCount() const { return m_count; }
    FitModelFunction GetFunction() const { return m_function; }
    FitGuessFunction GetGuessFunction() const { return m_guess; }

    // Model value at x (dyda must hold GetParameterCount() elements).
    void Evaluate(double x, const double* a, double& y, double* dyda) const {
        m_function(x, a, y, dyda, m_count);
    }
    std::vector<double> Guess(const std::vector<double>& x, const std::vector<double>& y) const {
        return m_guess(x, y, m_count);
    }

private:
    std::vector<std::string> m_paramNames;
    std::string m_formula;
    FitModelFunction m_function;
    FitGuessFunction m_guess;
    int m_count;
    std::string m_name;
};

// The nineteen models in catalogue order; filled once at program start-up
// (by the first FitFunx_Init) and never changed afterwards.
extern std::vector<FitModel> FitModelCatalogue;

// Guards the catalogue: the first object builds it; destroying one writes
// the debug line "FitFunx_Init <count> finalising" (datamodel/DebugText.h).
class FitFunx_Init {
public:
    FitFunx_Init();
    ~FitFunx_Init();
    FitFunx_Init(const FitFunx_Init&) = delete;
    FitFunx_Init& operator=(const FitFunx_Init&) = delete;
};

// Distance along x over which y comes within half of span of c:
// span > 0: for i = 0, 1, ... the mean m_i of y[i-4 .. i+3] (points inside
// the trace) is formed; at the first i with |m_i - c| < |span|/2 the result is
// x[i+1] - x[0] (x[n-1] - x[0] when that i is the last point, or when no i
// qualifies). span <= 0 or NaN: x[1] - x[0]. Fewer than two points give 0.
double HalfChangeDistance(const std::vector<double>& y, const std::vector<double>& x, double span,
                          double c);

// Model and guess functions (catalogue positions in brackets).
namespace fitmodels {
void Linear(double x, const double* a, double& y, double* dyda, int ma);         // 0
void SingleExp(double x, const double* a, double& y, double* dyda, int ma);      // 1
void ExpSlope(double x, const double* a, double& y, double* dyda, int ma);       // 2
void MultiExp(double x, const double* a, double& y, double* dyda, int ma);       // 3-5
void InvertedExp(double x, const double* a, double& y, double* dyda, int ma);    // 6
void StretchedExp(double x, const double* a, double& y, double* dyda, int ma);   // 7
void Hyperbolic(double x, const double* a, double& y, double* dyda, int ma);     // 8
void SecondOrder(double x, const double* a, double& y, double* dyda, int ma);    // 9
void SingleGaussian(double x, const double* a, double& y, double* dyda, int ma); // 10
void Gaussians(double x, const double* a, double& y, double* dyda, int ma);      // 11-13
void PhTitration(double x, const double* a, double& y, double* dyda, int ma);    // 14
void Sigmoid(double x, const double* a, double& y, double* dyda, int ma);        // 15
void Sigmoid2(double x, const double* a, double& y, double* dyda, int ma);       // 16
void SigmoidSlope(double x, const double* a, double& y, double* dyda, int ma);   // 17
void DoubleSigmoid(double x, const double* a, double& y, double* dyda, int ma);  // 18

using Data = std::vector<double>;
Data GuessLinear(const Data& x, const Data& y, int ma);
Data GuessSingleExp(const Data& x, const Data& y, int ma);
Data GuessExpSlope(const Data& x, const Data& y, int ma);
Data GuessMultiExp(const Data& x, const Data& y, int ma);
Data GuessInvertedExp(const Data& x, const Data& y, int ma);
Data GuessStretchedExp(const Data& x, const Data& y, int ma);
Data GuessHyperbolic(const Data& x, const Data& y, int ma);
Data GuessSecondOrder(const Data& x, const Data& y, int ma);
Data GuessSingleGaussian(const Data& x, const Data& y, int ma);
Data GuessGaussians(const Data& x, const Data& y, int ma);
Data GuessPhTitration(const Data& x, const Data& y, int ma);
Data GuessSigmoid(const Data& x, const Data& y, int ma);
Data GuessSigmoid2(const Data& x, const Data& y, int ma);
Data GuessSigmoidSlope(const Data& x, const Data& y, int ma);
Data GuessDoubleSigmoid(const Data& x, const Data& y, int ma);
} // namespace fitmodels
