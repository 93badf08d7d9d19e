#pragma once
// Levenberg-Marquardt fit of one trace with a model of the fit catalogue.
//
// With chi^2(a) = sum_i (y_i - f(x_i; a))^2 / sig_i^2, one step solves the
// damped normal equations over the fitted parameters
//   sum_k alpha'[j][k] da[k] = beta[j],  alpha'[j][j] = alpha[j][j] (1 + lambda),
//   alpha[j][k] = sum_i df/da_j df/da_k / sig_i^2,
//   beta[j] = sum_i (y_i - f) df/da_j / sig_i^2,
// by Gauss-Jordan elimination with full pivoting, and tries a + da. A trial
// with a strictly smaller chi^2 is accepted and lambda divided by 10;
// otherwise the parameters stay and lambda is multiplied by 10. The final
// call (lambda = 0) inverts the undamped curvature matrix: the covariance of
// the fitted parameters, spread over all parameters (held ones get zero rows
// and columns). Parameters can be held fixed ("locks").
//
// The caller drives the iteration: Start, then Step until its own stopping
// rule, then Finalise; all scratch space belongs to the object. One object
// serves any number of fits: SetData, SetEstimate and Start begin the next,
// and a fit of the same size reuses the arrays of the last (nothing is
// allocated), with the same results as a new object.

#include <string>
#include <vector>

#include "datamodel/FitModels.h"
#include "datamodel/NumericCore.h"

class Marquardx {
public:
    // Parameters from the model's guess, every parameter fitted.
    Marquardx(const std::vector<double>& x, const std::vector<double>& y, const FitModel& model);
    // Parameters from estimate; parameter i is held fixed when locks[i] is 1.
    // Both need one entry per parameter: "Marquardt : unmatched size in
    // estimate" and "Marquardt : unmatched size in locks" otherwise.
    Marquardx(const std::vector<double>& x, const std::vector<double>& y, const FitModel& model,
              const std::vector<int>& locks, const std::vector<double>& estimate);
    virtual ~Marquardx();

    // "Marquardt : unmatched size in x and y" when the lengths differ. Points
    // whose x or y is no number (never measured) are left out: the fit, its
    // point count and GetFittedCurve cover the measured points only.
    void SetData(const std::vector<double>& x, const std::vector<double>& y);
    // Standard deviation of every point.
    void SetWeights(double s);
    // "Marquardt : unmatched size in estimate" unless one entry per parameter.
    void SetEstimate(const std::vector<double>& estimate);

    // lambda := -1 and one step (initialisation plus a step at lambda 1).
    // False when a std::exception was thrown.
    bool Start();
    // One step; a finished fit (lambda 0) starts afresh. False on any
    // exception.
    bool Step();
    // A fresh step at the current parameters, then the covariance. Answers
    // the reduced chi-square, -1 on failure: no more points than fitted
    // parameters, or a chi-square that is no number, fails too.
    double Finalise();
    // Up to maxSteps Gauss-Newton steps (at the smallest damping,
    // kRefineLambda), each searched along for where chi-square stops
    // falling: a fit that stopped within a small part of an error of its
    // minimum lands on it to working precision. It ends once a step would
    // lower chi-square by no more than within of itself, or would bring it
    // no nearer than two steps before. False when a step failed (the
    // parameters stay at the last accepted one) and before Start.
    bool Refine(int maxSteps = 20, double within = kRefinedFall);
    // Whether the data determine every fitted parameter: the curvature matrix
    // scaled to a unit diagonal has no pivot at or below kDeterminedPivot
    // (a parameter without effect, two rates that became one, a peak that ran
    // away flat). False before Start, true with no parameter fitted.
    bool IsDetermined() const;
    static constexpr double kRefineLambda = 1e-12;
    static constexpr double kRefinedFall = 1e-22;
    // How far a refining step may raise chi-square (its rounding).
    static constexpr double kRefineSlack = 1e-13;
    static constexpr double kDeterminedPivot = 1e-10;

    // chi^2 / (ndata - mfit), mfit the number of fitted (not held)
    // parameters.
    double GetReducedChiSquare() const;
    double GetChiSquare() const { return m_chisq; }
    double GetLambda() const { return m_lambda; }
    std::vector<double> GetParameters() const;
    // Square roots of the covariance diagonal.
    std::vector<double> GetParameterErrors() const;
    std::vector<double> GuessParameters() const;
    double Evaluate(double x) const;
    std::vector<double> GetFittedCurve() const;
    // How far chi-square could still fall: the decrease that a full
    // Gauss-Newton step from the current parameters would give on the
    // quadratic model of chi^2, beta' alpha^-1 beta over the fitted
    // parameters. Directions the data do not determine (a pivot below 1e-12
    // of the scaled curvature matrix) count for nothing. 0 before Start and
    // with no parameter fitted. A fit at its minimum has a decrease that is a
    // negligible part of chi-square.
    double GetExpectedDecrease() const;
    // sum (y - f)^2 / (ndata - mfit) and its square root.
    double GetVariance() const;
    double GetStandardDeviation() const;
    int GetPointCount() const { return m_ndata; }
    int GetParameterCount() const { return m_ma; }
    // The parameters not held fixed.
    int GetFreeParameterCount() const;
    const FitModel& GetModel() const { return m_model; }

private:
    void Allocate();
    void MarqStep();
    // covar := alpha damped by lambda, oneda := beta; then covar holds its
    // inverse and oneda the step.
    void SolveDamped(double lambda);
    // The trial parameters with their curvature (in covar), gradient (in da)
    // and chi-square become the current ones.
    void AcceptTrial();
    // One refining step, taken unless it expects to lower chi-square by no
    // more than enough, or by no less than before; fall is what it expects.
    bool RefineStep(double enough, double before, double& fall);
    // alpha, beta and chi^2 at parameters a (1-based arrays).
    void MarqCoef(const numeric::NumVector<double>& a, numeric::NumMatrix<double>& alpha,
                  numeric::NumVector<double>& beta, double& chisq);
    void CovSort();
    // The scaled curvature matrix's L.D.L' factors: the expected decrease,
    // and the smallest pivot into smallestPivot.
    double Factorise(double& smallestPivot) const;

    int m_ndata = 0;
    numeric::NumVector<double> m_x, m_y, m_sig;
    FitModel m_model;
    int m_ma = 0;
    numeric::NumVector<double> m_a;
    numeric::NumVector<int> m_ia;
    numeric::NumMatrix<double> m_covar;
    numeric::NumMatrix<double> m_alpha;
    double m_chisq = 0.0;
    double m_lambda = -1.0;
    double m_weight = 1.0;

    // Between steps of one fit.
    int m_mfit = 0;
    double m_ochisq = 0.0;
    numeric::NumVector<double> m_atry, m_beta, m_da;
    numeric::NumMatrix<double> m_oneda;
    numeric::NumVector<double> m_dyda; // model derivatives, 1-based
    numeric::GaussJordanScratch m_gj;
};
