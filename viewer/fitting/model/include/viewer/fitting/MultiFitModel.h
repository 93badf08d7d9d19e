#pragma once
// The curve fitting dialog without its widgets: the trace, the fit range,
// the selected model with its parameter values, errors and locks, the fit
// run and its results, the profile and the printed report.
//
// The fit run is a Levenberg-Marquardt fit of the points in the range, one
// iteration per StepFit call, driven by the dialog (one call per event-loop
// turn). After every step the run asks the fitter how much chi-square could
// still fall (the decrease of a full Gauss-Newton step on the quadratic model
// of chi-square, FitRunFitter::GetExpectedDecrease):
//   at its minimum when  decrease <= 1e-10 chi^2 + n (4 eps max|y|)^2,
// the second term being what rounding of the data alone leaves (n points in
// the range, eps the double's epsilon). The run stops
//   - at the minimum: converged;
//   - when the iteration count reaches the maximum, or when the Marquardt
//     number has grown to 1e10 (no step, however short, lowers chi-square
//     any more) away from the minimum: not converged, with its warning.
// Once the expected decrease is within kRefineWithin (1e-4) of chi-square,
// and again each time it has fallen a hundredfold below what the last
// refining left, refining steps (FitRunFitter::Refine: Gauss-Newton steps,
// each searched along) are taken after the step: where Marquardt steps would
// crawl (large residuals make chi-square curve more than the Gauss-Newton
// steps assume, a long narrow valley) they land on the minimum. At the
// minimum, they land the parameters on it to working precision. A fit is converged only when it then stands on a
// minimum the data determine: every fitted parameter determined
// (FitRunFitter::IsDetermined; two rates that became one, a peak that ran
// away flat are not), a finite chi-square from the final statistics and
// finite errors; any other end is "not converged".
// A converged fit has reached the minimum a standard Levenberg-Marquardt
// reaches from the same start: chi-square to a part in 1e10, parameters to
// their shown digits. Its final statistics are taken
// with every point's standard deviation set to the residuals' (unit weights
// when that is zero: a perfect fit); they divide by the points less the
// fitted parameters.
//
// Messages go through the support library's presenter (AppMessageBox).

#include "support/PlotMath.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FitModel;

namespace fitting {

// What the fit run needs of a fitter; Marquardx behind it in the program,
// a scripted one in tests.
class FitRunFitter {
public:
    virtual ~FitRunFitter() = default;
    // Standard deviation of every point.
    virtual void SetWeights(double s) = 0;
    virtual bool Start() = 0;
    virtual bool Step() = 0;
    virtual double GetReducedChiSquare() const = 0;
    virtual double GetChiSquare() const = 0;
    // Decrease of chi-square a full Gauss-Newton step would give.
    virtual double GetExpectedDecrease() const = 0;
    virtual double GetLambda() const = 0;
    virtual double GetStandardDeviation() const = 0;
    virtual double GetVariance() const = 0;
    // Reduced chi-square of the final iterations, -1 on failure.
    virtual double Finalise() = 0;
    virtual std::vector<double> GetParameters() const = 0;
    virtual std::vector<double> GetParameterErrors() const = 0;
    virtual double Evaluate(double x) const = 0;
    // Steps at the smallest damping onto the minimum the run is beside,
    // until a step would lower chi-square by no more than within of itself
    // (0: to working precision); false when one failed.
    virtual bool Refine(double /*within*/) { return true; }
    // Whether the data determine every fitted parameter at the current values.
    virtual bool IsDetermined() const { return true; }
};

// Makes the fitter of a run: range x and y, the model, locks, start values.
using FitterFactory = std::function<std::unique_ptr<FitRunFitter>(
    const std::vector<double>&, const std::vector<double>&, const FitModel&,
    const std::vector<int>&, const std::vector<double>&)>;

// The data model's Levenberg-Marquardt fitter.
FitterFactory MarquardxFactory();

// Text values under keys: the dialog's profile group.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    // The value under key; fallback when there is none.
    virtual std::string Read(const std::string& key, const std::string& fallback) const = 0;
    virtual void Write(const std::string& key, const std::string& value) = 0;
};

class MemoryProfile : public ProfileStore {
public:
    std::string Read(const std::string& key, const std::string& fallback) const override;
    void Write(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values;
};

// A rectangle in device units.
struct PageRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PageRect&) const = default;
};
// Where the printed report puts its three parts.
struct ReportLayout {
    PageRect mainPlot, residualPlot, text;
};

// The curve of a fitter over the range and the residuals.
struct FitCurve {
    std::vector<support::FloatPoint> fit;
    std::vector<support::FloatPoint> residuals;
    float residualMin = 1e6f;
    float residualMax = -1e6f;
};

class MultiFitModel {
public:
    static constexpr int kRowCount = 10;
    static constexpr int kDefaultMaxIterations = 100;
    // At the minimum: expected decrease <= kMinimumTolerance chi^2 (plus
    // the rounding floor of the data).
    static constexpr double kMinimumTolerance = 1e-10;
    // A Marquardt number this large away from the minimum ends the run.
    static constexpr double kLambdaLimit = 1e10;
    // Within this part of chi^2 of the minimum (expected decrease), refining
    // steps take the run onto it.
    static constexpr double kRefineWithin = 1e-4;
    static constexpr const char* kRangeMessage = "Please select a suitable range";
    // The refusal of a fit whose range holds no more points than it has
    // free parameters.
    static std::string TooFewPointsMessage(std::size_t points, int freeParameters);
    static constexpr const char* kStepFailedMessage =
        "Warning!\n\nThe fitting routine failed because of a floating point library error.\n"
        "Check the fitting parameters and associated locks and try again.\n";
    static constexpr const char* kNotConvergedMessage =
        "Warning!\n\nThe fitting process may not have converged properly.\n"
        "Please check selected equation and try again.\n";

    MultiFitModel();
    ~MultiFitModel();
    MultiFitModel(const MultiFitModel&) = delete;
    MultiFitModel& operator=(const MultiFitModel&) = delete;

    // ---- Set by the caller ----------------------------------------------------
    void SetXValues(const std::vector<double>& x) { m_allX = x; }
    void SetYValues(const std::vector<double>& y) { m_allY = y; }
    // A preset model: no model is restored from the profile then. The
    // vectors are taken as given (one entry per parameter).
    void PresetModel(int index, const std::vector<double>& parameters,
                     const std::vector<double>& errors, const std::vector<int>& locks);
    void SetParameterCount(int count) { m_count = count; }
    void SetFileName(std::string name) { m_fileName = std::move(name); }
    void SetFitterFactory(FitterFactory factory) { m_factory = std::move(factory); }

    // ---- Start-up ------------------------------------------------------------------
    // Restores the range and (without a preset) the model from the profile,
    // takes the data's extent, applies the range and selects the model (the
    // first of the catalogue when none). True when a preset or saved model
    // was selected: the rows then show its values.
    bool Initialise(const ProfileStore& profile);

    // ---- Model ------------------------------------------------------------------------
    static int CatalogueSize();
    static const FitModel& CatalogueModel(int index);
    // False, changing nothing, for an index outside the catalogue.
    bool SelectModel(int index);
    int ModelIndex() const { return m_modelIndex; }
    // Null when no model is selected.
    const FitModel* Model() const;
    std::string ModelName() const;
    std::string ModelFormula() const;
    int ParameterCount() const { return m_count; }
    // Row texts: the name of row i ("" beyond the count).
    std::string ParameterName(int row) const;

    // ---- Parameters --------------------------------------------------------------
    const std::vector<double>& Parameters() const { return m_parameters; }
    const std::vector<double>& ParameterErrors() const { return m_errors; }
    const std::vector<int>& Locks() const { return m_locks; }
    // Whether the rows can show the lists: a count of 2 to 10 and a value
    // list of exactly that size.
    bool RowsWritable() const;
    // The values typed into the rows (each parsed from its leading numeric
    // text) and the lock boxes; ignored outside a count of 2 to 10.
    void ReadRows(const std::vector<std::string>& values, const std::vector<bool>& locks);
    // "%.7g" of value or error i.
    std::string ValueText(int row) const;
    std::string ErrorText(int row) const;

    // ---- Range ----------------------------------------------------------------------
    float RangeStart() const { return m_rangeStart; }
    float RangeEnd() const { return m_rangeEnd; }
    void SetRangeFields(float start, float end) {
        m_rangeStart = start;
        m_rangeEnd = end;
    }
    // The points with start <= x <= end, in trace order.
    void ApplyFitRange();
    // The whole trace's x extent, then ApplyFitRange.
    void ResetRange();
    // "<k> of <n> points outside the fit range" when the range leaves out k
    // of the trace's n measured points, else empty.
    std::string RangeNote() const;
    const std::vector<double>& RangeX() const { return m_rangeX; }
    const std::vector<double>& RangeY() const { return m_rangeY; }
    // The trace as float points in the stretches that points never measured
    // break (MeasuredStretches), with the extent of the measured points;
    // narrows a restored range to it (or takes the whole extent). Does not
    // apply the range.
    std::vector<std::vector<support::FloatPoint>> PlotData();
    double DataXMin() const { return m_dataXMin; }
    double DataXMax() const { return m_dataXMax; }
    double DataYMin() const { return m_dataYMin; }
    double DataYMax() const { return m_dataYMax; }
    bool ProfileRangeLoaded() const { return m_profileRangeLoaded; }

    // ---- Estimate and evaluation --------------------------------------------------
    // The model's guess from the range into every parameter (locked ones
    // too), and its curve. False with "Please select a suitable range" for
    // fewer than two points.
    bool Estimate();
    // The curve of the values as they stand. False when no model is
    // selected or the fitter refuses the values.
    bool PlotEvaluation();
    // The last curve computed (by Estimate, PlotEvaluation or the run).
    const FitCurve& Curve() const { return m_curve; }

    // ---- Fit run ----------------------------------------------------------------------
    // "&Fit" pressed: the caller then starts the run.
    void RequestFit() { m_fitRequested = true; }
    bool FitRequested() const { return m_fitRequested; }
    // Clears the results and starts a run with the values and locks as
    // they stand. False, with "Please select a suitable range", for fewer
    // than two points, with TooFewPointsMessage for no more points than
    // free parameters, and false when no model is selected.
    bool StartFit();
    enum class StepResult { Idle, Continue, Stopped, Failed };
    // One iteration. Continue: post the next step; Stopped: the run ended
    // (EndFit was called); Failed: a step failed (message shown, EndFit
    // called with false).
    StepResult StepFit();
    // Ends the run: true only for a converged fit.
    bool EndFit(bool success);
    // Ends a run without results (the dialog goes away).
    void AbortFit() { m_fitter.reset(); }
    bool Running() const { return m_fitter != nullptr && m_running; }
    bool HasFitter() const { return m_fitter != nullptr; }
    // Empties the read-outs: the counts and results are 0.
    void ClearResults();

    int MaxIterations() const { return m_maxIterations; }
    // False, keeping the old value, outside 1 .. 1000.
    bool SetMaxIterations(int value);
    int Iterations() const { return m_iterations; }
    // Whether the last step left the fit at its minimum.
    bool AtMinimum() const { return m_atMinimum; }
    double ChiSquare() const { return m_chiSquare; }
    double MarquardtNumber() const { return m_lambda; }
    double ReducedVariance() const { return m_reducedVariance; }
    double EstimatedNoise() const { return m_estimatedNoise; }
    bool IncludeResiduals() const { return m_includeResiduals; }
    void SetIncludeResiduals(bool on) { m_includeResiduals = on; }

    // ---- Profile ----------------------------------------------------------------------
    static constexpr const char* kProfileGroup = "Preferences/Fitting";
    void LoadModelSettings(const ProfileStore& profile);
    void LoadFitRange(const ProfileStore& profile);
    void SaveModelSettings(ProfileStore& profile) const;
    void SaveFitRange(ProfileStore& profile) const;

    // ---- Report -------------------------------------------------------------------------
    const std::string& FileName() const { return m_fileName; }
    // The report's lines in print order.
    std::vector<std::string> ReportLines() const;
    // Portrait (width < height): plots in the top 40 % and the next 20 %,
    // the text below; landscape: plots in the left half of the top 60 % and
    // the bottom 40 %, the text in the right half.
    static ReportLayout LayoutPage(const PageRect& page);

private:
    FitCurve CurveOf(const FitRunFitter& fitter) const;
    bool EnoughPoints() const { return m_rangeX.size() >= 2; }

    std::vector<double> m_allX, m_allY;
    std::vector<double> m_rangeX, m_rangeY;
    std::vector<double> m_parameters, m_errors;
    std::vector<int> m_locks;
    int m_count = 0;
    int m_modelIndex = -1;
    bool m_preset = false;
    float m_rangeStart = 0.0f, m_rangeEnd = 0.0f;
    bool m_profileRangeLoaded = false;
    double m_dataXMin = 0.0, m_dataXMax = 0.0, m_dataYMin = 0.0, m_dataYMax = 0.0;
    std::string m_fileName;

    FitterFactory m_factory;
    std::unique_ptr<FitRunFitter> m_fitter;
    bool m_running = false;
    bool m_fitRequested = false;
    int m_maxIterations = kDefaultMaxIterations;
    int m_iterations = 0;
    bool m_atMinimum = false;
    double m_roundingFloor = 0.0;
    // The expected decrease the last refining left; none yet: infinite.
    double m_refinedDecrease = HUGE_VAL;
    double m_chiSquare = 0.0;
    double m_lambda = 0.0;
    double m_reducedVariance = 0.0;
    double m_estimatedNoise = 0.0;
    bool m_includeResiduals = true;
    FitCurve m_curve;
};

} // namespace fitting
