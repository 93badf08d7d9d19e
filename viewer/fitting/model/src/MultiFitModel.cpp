/*
 * Holds the data, range, model choice and parameters of a curve fit and drives the fit one step at
 * a time. The full data are narrowed to the measured points inside the range, and estimate,
 * evaluation and fit read only these. A run begins with StartFit, which builds the fitter; the
 * caller then repeats StepFit while it returns Continue, and EndFit copies the outcome back into
 * the model. The fitter is reached through an interface and made by a factory, so the run logic
 * does not depend on the algorithm. Model settings and range can be loaded from and saved to a
 * profile.
 */
#include "viewer/fitting/MultiFitModel.h"

#include "datamodel/FitModels.h"
#include "datamodel/Fitter.h"
#include "support/MessageBox.h"
#include "viewer/fitting/CFormat.h"
#include "viewer/plot/MeasuredPoints.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace fitting {
namespace {

// The static object is constructed on the first call, before the list is handed out, so code here
// reaches the catalogue through this function. The result is a reference, and Model() passes on
// pointers into it.
const std::vector<FitModel>& Catalogue() {
    // Built once for the whole process; lives until it ends.
    static const FitFunx_Init init;
    return FitModelCatalogue;
}

// Both ends are allowed. ReadRows and RowsWritable use this to refuse a model whose parameters do
// not fit the rows, and a model with a single parameter is refused as well.
bool ValidCount(int count) { return count >= 2 && count <= MultiFitModel::kRowCount; }

// Adapts Marquardx to the FitRunFitter interface. It owns its Marquardx by value, so each fitter
// has its own state; apart from Refine, the methods only forward.
class MarquardxFitter : public FitRunFitter {
public:
    MarquardxFitter(const std::vector<double>& x, const std::vector<double>& y,
                    const FitModel& model, const std::vector<int>& locks,
                    const std::vector<double>& values)
        : m_fit(x, y, model, locks, values) {}

    void SetWeights(double s) override { m_fit.SetWeights(s); }
    bool Start() override { return m_fit.Start(); }
    bool Step() override { return m_fit.Step(); }
    double GetReducedChiSquare() const override { return m_fit.GetReducedChiSquare(); }
    double GetChiSquare() const override { return m_fit.GetChiSquare(); }
    double GetExpectedDecrease() const override { return m_fit.GetExpectedDecrease(); }
    double GetLambda() const override { return m_fit.GetLambda(); }
    double GetStandardDeviation() const override { return m_fit.GetStandardDeviation(); }
    double GetVariance() const override { return m_fit.GetVariance(); }
    double Finalise() override { return m_fit.Finalise(); }
    std::vector<double> GetParameters() const override { return m_fit.GetParameters(); }
    std::vector<double> GetParameterErrors() const override {
        return m_fit.GetParameterErrors();
    }
    double Evaluate(double x) const override { return m_fit.Evaluate(x); }
    // A positive limit is passed on, as StepFit does while the run is still going. Zero or less
    // selects Marquardx's own default arguments, which EndFit asks for with 0.0.
    bool Refine(double within) override {
        return within > 0.0 ? m_fit.Refine(20, within) : m_fit.Refine();
    }
    bool IsDetermined() const override { return m_fit.IsDetermined(); }

private:
    Marquardx m_fit;
};

} // namespace

FitterFactory MarquardxFactory() {
    return [](const std::vector<double>& x, const std::vector<double>& y, const FitModel& model,
              const std::vector<int>& locks, const std::vector<double>& values) {
        return std::unique_ptr<FitRunFitter>(
            std::make_unique<MarquardxFitter>(x, y, model, locks, values));
    };
}

// The fallback stands in for a missing key only; a stored empty string is returned as it is.
std::string MemoryProfile::Read(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

MultiFitModel::MultiFitModel() : m_factory(MarquardxFactory()) {}

MultiFitModel::~MultiFitModel() = default;

// Takes the values unchecked. Initialise then skips the model settings of the profile, though not
// its fit range, and validates the index through SelectModel.
void MultiFitModel::PresetModel(int index, const std::vector<double>& parameters,
                                const std::vector<double>& errors, const std::vector<int>& locks) {
    m_modelIndex = index;
    m_parameters = parameters;
    m_errors = errors;
    m_locks = locks;
    m_count = static_cast<int>(parameters.size());
    m_preset = true;
}

// The order matters: a range from the profile must be known before PlotData clips it to the data,
// and ApplyFitRange must come last, when the bounds are final. False means that the wanted model
// index was unusable and model 0 was selected instead.
bool MultiFitModel::Initialise(const ProfileStore& profile) {
    LoadFitRange(profile);
    if (!m_preset)
        LoadModelSettings(profile);
    PlotData();
    ApplyFitRange();
    // Selecting the index already held is not idle: it fits preset vectors to the model, so three
    // preset values for a model with five parameters gain two zeros.
    if (m_modelIndex >= 0 && SelectModel(m_modelIndex))
        return true;
    SelectModel(0);
    return false;
}

// ---- Model -----------------------------------------------------------------------

int MultiFitModel::CatalogueSize() { return static_cast<int>(Catalogue().size()); }

// at() throws std::out_of_range for a bad index, a negative one included, since it turns into a
// huge unsigned value. SelectModel and Model check the index first.
const FitModel& MultiFitModel::CatalogueModel(int index) {
    return Catalogue().at(static_cast<std::size_t>(index));
}

// Brings locks, parameters and errors to the length of the new model. Resizing keeps the leading
// entries, so going from three to five parameters retains the three old values and adds zeros. A
// refused index changes nothing.
bool MultiFitModel::SelectModel(int index) {
    if (index < 0 || index >= CatalogueSize())
        return false;
    const FitModel& model = CatalogueModel(index);
    m_count = model.GetParameterCount();
    m_modelIndex = index;
    const auto n = static_cast<std::size_t>(m_count);
    m_locks.resize(n, 0);
    m_parameters.resize(n, 0.0);
    m_errors.resize(n, 0.0);
    return true;
}

// Null means that no valid model is chosen; the other methods use this as their test before they
// touch the model.
const FitModel* MultiFitModel::Model() const {
    if (m_modelIndex < 0 || m_modelIndex >= CatalogueSize())
        return nullptr;
    return &CatalogueModel(m_modelIndex);
}

std::string MultiFitModel::ModelName() const {
    const FitModel* model = Model();
    return model ? model->GetName() : std::string();
}

std::string MultiFitModel::ModelFormula() const {
    const FitModel* model = Model();
    return model ? model->GetFormula() : std::string();
}

// The row is checked against the parameter count and also against the list of names, so a model
// with fewer names than parameters gives an empty name rather than a read past the end.
std::string MultiFitModel::ParameterName(int row) const {
    const FitModel* model = Model();
    if (!model || row < 0 || row >= m_count)
        return {};
    const auto& names = model->GetParameterNames();
    return static_cast<std::size_t>(row) < names.size() ? names[static_cast<std::size_t>(row)]
                                                        : std::string();
}

// ---- Parameters --------------------------------------------------------------------

bool MultiFitModel::RowsWritable() const {
    // The second test is needed because a preset sets the count and the vector directly, and the
    // vectors are resized separately from the check on the count.
    return ValidCount(m_count) && m_parameters.size() == static_cast<std::size_t>(m_count);
}

// Replaces all parameters and locks with the given rows. Text without a number counts as 0, and a
// row beyond the end of either list becomes 0 or unlocked. The errors keep their values.
void MultiFitModel::ReadRows(const std::vector<std::string>& values,
                             const std::vector<bool>& locks) {
    if (!ValidCount(m_count))
        return;
    const auto n = static_cast<std::size_t>(m_count);
    m_parameters.resize(n, 0.0);
    m_errors.resize(n, 0.0);
    m_locks.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        m_parameters[i] = i < values.size() ? LeadingNumber(values[i]) : 0.0;
        m_locks[i] = i < locks.size() && locks[i] ? 1 : 0;
    }
}

std::string MultiFitModel::ValueText(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_parameters.size())
        return {};
    // Seven significant digits are for display: 0.123456789 is shown as 0.1234568, and handing
    // that text to ReadRows stores the rounded value.
    return FormatC("%.7g", m_parameters[static_cast<std::size_t>(row)]);
}

std::string MultiFitModel::ErrorText(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_errors.size())
        return {};
    return FormatC("%.7g", m_errors[static_cast<std::size_t>(row)]);
}

// ---- Range ---------------------------------------------------------------------------

void MultiFitModel::ApplyFitRange() {
    m_rangeX.clear();
    m_rangeY.clear();
    // The bounds are single precision: x is compared at the same precision,
    // so that a range set from the data's extent keeps its end points.
    // A point never measured (no number) is no data: it stays out of the fit.
    const std::size_t n = std::min(m_allX.size(), m_allY.size());
    for (std::size_t i = 0; i < n; ++i) {
        // As a float, 0.1 becomes slightly larger than the double 0.1. Comparing the double with a
        // bound made from it would drop the first point.
        const float x = static_cast<float>(m_allX[i]);
        if (!IsMeasured(m_allY[i]))
            continue;
        // Both bounds are inclusive. An x that is no number fails both comparisons and drops out
        // here without a check of its own.
        if (x >= m_rangeStart && x <= m_rangeEnd) {
            m_rangeX.push_back(m_allX[i]);
            m_rangeY.push_back(m_allY[i]);
        }
    }
}

// With 100 measured points and 80 of them in the range, the note reads "20 of 100 points outside
// the fit range". It is empty when nothing was left out.
std::string MultiFitModel::RangeNote() const {
    std::size_t measured = 0;
    const std::size_t n = std::min(m_allX.size(), m_allY.size());
    for (std::size_t i = 0; i < n; ++i)
        if (IsMeasured(m_allX[i]) && IsMeasured(m_allY[i]))
            ++measured;
    // Also keeps the unsigned subtraction below from wrapping around.
    if (measured <= m_rangeX.size())
        return {};
    return FormatC("%zu of %zu points outside the fit range", measured - m_rangeX.size(),
                   measured);
}

// Relies on the extent that PlotData stored, so PlotData must have run for the current data.
void MultiFitModel::ResetRange() {
    m_rangeStart = static_cast<float>(m_dataXMin);
    m_rangeEnd = static_cast<float>(m_dataXMax);
    ApplyFitRange();
}

// More than a getter: it renews the stored extent and also resets or clips the fit range. After a
// call, ApplyFitRange has to run before the selected points match the bounds again.
std::vector<std::vector<support::FloatPoint>> MultiFitModel::PlotData() {
    const std::size_t n = std::min(m_allX.size(), m_allY.size());
    // The extent is that of the measured points, the only ones drawn.
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!IsMeasured(m_allX[i]) || !IsMeasured(m_allY[i]))
            continue;
        // The first measured point sets all four limits, so no starting value can leak into the
        // extent. Without any measured point the earlier limits remain.
        if (first) {
            first = false;
            m_dataXMin = m_dataXMax = m_allX[i];
            m_dataYMin = m_dataYMax = m_allY[i];
        } else {
            m_dataXMin = std::min(m_dataXMin, m_allX[i]);
            m_dataXMax = std::max(m_dataXMax, m_allX[i]);
            m_dataYMin = std::min(m_dataYMin, m_allY[i]);
            m_dataYMax = std::max(m_dataYMax, m_allY[i]);
        }
    }
    if (m_profileRangeLoaded) {
        // A stored range of 0 to 50 over data from 2 to 40 becomes 2 to 40. A stored range wholly
        // outside the data ends with its start above its end, and ApplyFitRange then selects no
        // point.
        m_rangeStart = static_cast<float>(std::max<double>(m_rangeStart, m_dataXMin));
        m_rangeEnd = static_cast<float>(std::min<double>(m_rangeEnd, m_dataXMax));
    } else {
        m_rangeStart = static_cast<float>(m_dataXMin);
        m_rangeEnd = static_cast<float>(m_dataXMax);
    }
    return MeasuredStretches(m_allX, m_allY);
}

// ---- Estimate and evaluation ---------------------------------------------------------

FitCurve MultiFitModel::CurveOf(const FitRunFitter& fitter) const {
    // The curve has one entry for each selected point, at the data's own x values, so it is only
    // as dense as the data.
    FitCurve curve;
    curve.fit.reserve(m_rangeX.size());
    curve.residuals.reserve(m_rangeX.size());
    for (std::size_t i = 0; i < m_rangeX.size(); ++i) {
        const double f = fitter.Evaluate(m_rangeX[i]);
        const float x = static_cast<float>(m_rangeX[i]);
        // Data minus model, subtracted in double and narrowed afterwards; narrowing first would
        // lose small differences between large values.
        const float r = static_cast<float>(m_rangeY[i] - f);
        curve.fit.push_back({x, static_cast<float>(f)});
        curve.residuals.push_back({x, r});
        // The limits widen from the defaults in FitCurve, not from the first residual. A residual
        // that is no number leaves them alone, because std::min and std::max return their first
        // argument when the comparison is false.
        curve.residualMin = std::min(curve.residualMin, r);
        curve.residualMax = std::max(curve.residualMax, r);
    }
    return curve;
}

// Replaces the parameters with guesses from the selected points and shows the curve they give,
// without fitting. Old errors are zeroed because they belonged to other values. The guess is not
// told about locks, so locked parameters are replaced too.
bool MultiFitModel::Estimate() {
    ClearResults();
    const FitModel* model = Model();
    if (!model)
        return false;
    const auto n = static_cast<std::size_t>(m_count);
    m_parameters.resize(n, 0.0);
    m_errors.assign(n, 0.0);
    m_locks.resize(n, 0);
    if (!EnoughPoints()) {
        AppMessageBox(MB_OK, "%s", kRangeMessage);
        return false;
    }
    try {
        const Marquardx guess(m_rangeX, m_rangeY, *model);
        std::vector<double> values = guess.GuessParameters();
        // Keeps the parameters as long as the errors and locks, whatever number of guesses came
        // back.
        values.resize(n, 0.0);
        m_parameters = values;
        const auto fitter = m_factory(m_rangeX, m_rangeY, *model, m_locks, m_parameters);
        m_curve = CurveOf(*fitter);
    } catch (const std::exception& error) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", error.what());
        return false;
    }
    return true;
}

// Draws the model for the current parameters. It uses a temporary fitter, so m_fitter and the
// statistics of the last run stay untouched. A parameter vector of the wrong length is refused
// here, not padded.
bool MultiFitModel::PlotEvaluation() {
    const FitModel* model = Model();
    if (!model || m_parameters.size() != static_cast<std::size_t>(m_count))
        return false;
    m_locks.resize(m_parameters.size(), 0);
    try {
        const auto fitter = m_factory(m_rangeX, m_rangeY, *model, m_locks, m_parameters);
        m_curve = CurveOf(*fitter);
    } catch (const std::exception& error) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", error.what());
        return false;
    }
    return true;
}

// ---- Fit run ---------------------------------------------------------------------------

void MultiFitModel::ClearResults() {
    m_chiSquare = 0.0;
    m_lambda = 0.0;
    m_iterations = 0;
    m_atMinimum = false;
    // An infinite start value lets the first refinement of a run pass the comparison with the
    // previous one in StepFit.
    m_refinedDecrease = HUGE_VAL;
    m_reducedVariance = 0.0;
    m_estimatedNoise = 0.0;
}

// A value outside 1 to 1000 is refused, not clamped, and the previous limit stays in force.
bool MultiFitModel::SetMaxIterations(int value) {
    if (value < 1 || value > 1000)
        return false;
    m_maxIterations = value;
    return true;
}

std::string MultiFitModel::TooFewPointsMessage(std::size_t points, int freeParameters) {
    return FormatC("The fit needs more points than free parameters: the range holds %zu "
                   "points for %d free parameters.\nWiden the fit range or lock parameters.",
                   points, freeParameters);
}

// Checks the input, builds a fresh fitter and marks the run as active. A missing model or too
// small a range returns before ClearResults, so the previous statistics survive; the later
// failures leave no fitter, and StepFit then answers Idle.
bool MultiFitModel::StartFit() {
    const FitModel* model = Model();
    if (!model)
        return false;
    // The weighting of the fit reads the first two x values.
    if (!EnoughPoints()) {
        AppMessageBox(MB_OK, "%s", kRangeMessage);
        return false;
    }
    ClearResults();
    m_fitter.reset();
    m_running = false;
    const auto n = static_cast<std::size_t>(m_count);
    m_parameters.resize(n, 0.0);
    m_errors.resize(n, 0.0);
    m_locks.resize(n, 0);
    // With no more points than free parameters nothing is left to judge the
    // fit by: the curve passes through every point.
    const int free = static_cast<int>(std::count(m_locks.begin(), m_locks.end(), 0));
    // A lock of 0 marks a free parameter. Four parameters with one locked leave three free, so
    // three points are refused and four are accepted.
    if (m_rangeX.size() <= static_cast<std::size_t>(free)) {
        AppMessageBox(MB_OK, "%s", TooFewPointsMessage(m_rangeX.size(), free).c_str());
        return false;
    }
    try {
        m_fitter = m_factory(m_rangeX, m_rangeY, *model, m_locks, m_parameters);
    } catch (const std::exception& error) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", error.what());
        return false;
    }
    // What rounding of the data alone leaves of chi-square.
    double ymax = 0.0;
    for (double v : m_rangeY)
        ymax = std::max(ymax, std::fabs(v));
    // For 100 points with a largest value of 1000 this is about 8.9e-13 per point, and the floor
    // comes to about 7.9e-23. Without the floor, a nearly exact fit would be held to a tolerance
    // close to zero and might not be recognised as a minimum.
    const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * ymax;
    m_roundingFloor = static_cast<double>(m_rangeY.size()) * rounding * rounding;
    // The iterations run with unit weights; the noise that EndFit weights by is known only once
    // the minimum is found.
    m_fitter->SetWeights(1.0);
    // A failing start shows itself at the first step.
    m_fitter->Start();
    m_running = true;
    return true;
}

// Does one iteration, refreshes the read-outs and the curve, and decides whether to go on. Once a
// run has ended, further calls return Idle and change nothing.
MultiFitModel::StepResult MultiFitModel::StepFit() {
    if (!m_fitter || !m_running)
        return StepResult::Idle;
    if (!m_fitter->Step()) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", kStepFailedMessage);
        EndFit(false);
        return StepResult::Failed;
    }
    ++m_iterations;
    // The read-out shows the reduced chi-square, while the tests for the minimum below use the
    // full one.
    m_chiSquare = m_fitter->GetReducedChiSquare();
    m_lambda = m_fitter->GetLambda();

    double decrease = m_fitter->GetExpectedDecrease();
    double chi = m_fitter->GetChiSquare();
    const double tolerance = kMinimumTolerance * chi + m_roundingFloor;
    // Refines only when the expected decrease is small against chi-square but still above the
    // tolerance. It must also have dropped a hundredfold since the last refinement: if that left
    // 1e-3, the next waits for less than 1e-5. This keeps refinement from being repeated at each
    // step near the minimum.
    if (std::isfinite(chi) && decrease > tolerance && decrease <= kRefineWithin * chi &&
        decrease < 0.01 * m_refinedDecrease) {
        // A failed refining step leaves the last accepted parameters.
        m_fitter->Refine(kMinimumTolerance);
        // Refining can move the parameters, so everything read before it is fetched again, and the
        // test for the minimum below works on the new values.
        decrease = m_fitter->GetExpectedDecrease();
        chi = m_fitter->GetChiSquare();
        m_refinedDecrease = decrease;
        m_chiSquare = m_fitter->GetReducedChiSquare();
        m_lambda = m_fitter->GetLambda();
    }
    m_curve = CurveOf(*m_fitter);
    // A chi-square that is no number is never a minimum.
    m_atMinimum = std::isfinite(chi) && decrease <= kMinimumTolerance * chi + m_roundingFloor;
    // Three things end the run: the minimum, the iteration limit, or a lambda that has reached its
    // limit. A lambda that is no number also ends it, since the comparison is then false.
    if (!m_atMinimum && m_iterations < m_maxIterations && m_lambda < kLambdaLimit)
        return StepResult::Continue;
    // True says that the run ended without a failed step, not that it converged. EndFit tells the
    // two apart by m_atMinimum.
    EndFit(true);
    return StepResult::Stopped;
}

// Returns true only for a converged fit with finite statistics. After a failed step only the curve
// is updated; otherwise the parameters are taken over and the fitter is released, converged or
// not.
bool MultiFitModel::EndFit(bool success) {
    m_running = false;
    if (!m_fitter)
        return false;
    m_curve = CurveOf(*m_fitter);
    if (!success)
        return false; // the fitter stays until the next start
    // Onto the minimum; a point the data do not determine (a saddle, a
    // runaway peak) is no minimum to report.
    if (m_atMinimum && (!m_fitter->Refine(0.0) || !m_fitter->IsDetermined()))
        m_atMinimum = false;
    if (m_atMinimum) {
        // Lambda and noise are read before the weights change. The noise has to come from the
        // unit-weight fit, and lambda is needed if the final statistics are rejected.
        const double lambda = m_fitter->GetLambda();
        const double noise = m_fitter->GetStandardDeviation();
        // A perfect fit has no noise: weighting every point by it would
        // divide by zero, so the final statistics keep unit weights then.
        const bool usableNoise = std::isfinite(noise) && noise > 0.0;
        m_fitter->SetWeights(usableNoise ? noise : 1.0);
        const double chi = m_fitter->Finalise();
        std::vector<double> errors = m_fitter->GetParameterErrors();
        const bool finite = std::all_of(errors.begin(), errors.end(),
                                        [](double e) { return std::isfinite(e); });
        // The results are tested before any member is written, so rejected statistics cannot leave
        // a mixture of old and new read-outs.
        if (chi >= 0.0 && std::isfinite(chi) && finite) {
            m_estimatedNoise = noise;
            m_chiSquare = chi;
            m_reducedVariance = m_fitter->GetVariance();
            m_lambda = m_fitter->GetLambda();
            m_parameters = m_fitter->GetParameters();
            m_errors = std::move(errors);
            m_errors.resize(m_parameters.size(), 0.0);
            m_curve = CurveOf(*m_fitter);
            m_fitter.reset();
            return true;
        }
        // Final statistics that are no numbers: not converged, and the
        // read-outs keep what they showed.
        m_lambda = lambda;
        m_atMinimum = false;
    }
    // Reached without convergence. The parameters arrived at are still kept, so another StartFit
    // continues from them.
    m_parameters = m_fitter->GetParameters();
    m_errors.resize(m_parameters.size(), 0.0);
    m_curve = CurveOf(*m_fitter);
    m_fitter.reset();
    AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", kNotConvergedMessage);
    return false;
}

// ---- Profile ---------------------------------------------------------------------------

void MultiFitModel::LoadModelSettings(const ProfileStore& profile) {
    // A missing entry, or one without a number, selects index 1.
    const int index = LeadingInteger(profile.Read("DefaultFunction", "1"), 1);
    // A stored index beyond the catalogue (another version's) is no model.
    if (index < 0 || index >= CatalogueSize())
        return;
    SelectModel(index);
    // The stored values are used only if their number matches the selected model; the -1 for a
    // missing entry matches no model.
    const int stored = LeadingInteger(profile.Read("NumParams", "-1"), -1);
    if (stored != m_count)
        return;
    for (int i = 0; i < m_count; ++i)
        m_parameters[static_cast<std::size_t>(i)] =
            LeadingNumber(profile.Read(FormatC("%d", i), ""));
}

// Without a set marker the bounds stay as they are and PlotData uses the whole data extent. With
// it, PlotData clips the loaded bounds, so this has to run first.
void MultiFitModel::LoadFitRange(const ProfileStore& profile) {
    if (LeadingInteger(profile.Read("RangeSet", "0"), 0) == 0)
        return;
    m_rangeStart = static_cast<float>(LeadingNumber(profile.Read("RangeFrom", "")));
    m_rangeEnd = static_cast<float>(LeadingNumber(profile.Read("RangeTo", "")));
    m_profileRangeLoaded = true;
}

// Each parameter is stored under its row number, "0", "1" and so on, the keys that
// LoadModelSettings reads. The formula is written too but plays no part in loading.
void MultiFitModel::SaveModelSettings(ProfileStore& profile) const {
    if (!Model())
        return;
    profile.Write("DefaultFunction", FormatC("%d", m_modelIndex));
    profile.Write("Equation", ModelFormula());
    profile.Write("NumParams", FormatC("%d", m_count));
    // Round-trip precision: a rate of 1e-7 must not come back as 0.
    for (std::size_t i = 0; i < m_parameters.size(); ++i)
        profile.Write(FormatC("%zu", i), FormatC("%.17g", m_parameters[i]));
}

void MultiFitModel::SaveFitRange(ProfileStore& profile) const {
    profile.Write("RangeFrom", FormatC("%g", static_cast<double>(m_rangeStart)));
    profile.Write("RangeTo", FormatC("%g", static_cast<double>(m_rangeEnd)));
    // LoadFitRange ignores both bounds unless this marker is there.
    profile.Write("RangeSet", "1");
}

// ---- Report ------------------------------------------------------------------------------

std::vector<std::string> MultiFitModel::ReportLines() const {
    std::vector<std::string> lines;
    lines.push_back("File : " + m_fileName);
    // The report puts the model's name under "Equation" and its formula under "Function", whereas
    // the profile key "Equation" holds the formula.
    lines.push_back("Equation: " + ModelName());
    lines.push_back("Function: " + ModelFormula());
    lines.push_back(FormatC("Fit range: %f to %f.", static_cast<double>(m_rangeStart),
                            static_cast<double>(m_rangeEnd)));
    lines.push_back("Parameters : ");
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        const std::string name = ParameterName(static_cast<int>(i));
        const double error = i < m_errors.size() ? m_errors[i] : 0.0;
        lines.push_back(FormatC("        %s = %f +/- %f", name.c_str(), m_parameters[i], error));
    }
    // This and the noise are 0 unless the last run converged, because ClearResults zeroes them and
    // only the converged branch of EndFit sets them.
    lines.push_back(FormatC("Normalised variance : %g.", m_reducedVariance));
    lines.push_back(FormatC("Estimated noise : %g.", m_estimatedNoise));
    return lines;
}

ReportLayout MultiFitModel::LayoutPage(const PageRect& page) {
    PageRect p = page;
    // A rectangle drawn backwards is turned round: left 100 with width -40 becomes left 60 with
    // width 40.
    if (p.width < 0) {
        p.left += p.width;
        p.width = -p.width;
    }
    if (p.height < 0) {
        p.top += p.height;
        p.height = -p.height;
    }
    const int w = p.width;
    const int h = p.height;
    ReportLayout layout;
    if (w < h) {
        // On an upright page the three parts are stacked. The text takes what integer division
        // leaves over: a height of 101 splits into 40, 20 and 41, with no gap.
        const int mainH = h * 40 / 100;
        const int resH = h * 20 / 100;
        layout.mainPlot = {p.left, p.top, w, mainH};
        layout.residualPlot = {p.left, p.top + mainH, w, resH};
        layout.text = {p.left, p.top + mainH + resH, w, h - mainH - resH};
    } else {
        // A wide or square page has the plots on the left and the text on the right. An odd width
        // gives its spare unit to the text: 301 becomes 150 and 151.
        const int half = w / 2;
        const int mainH = h * 60 / 100;
        layout.mainPlot = {p.left, p.top, half, mainH};
        layout.residualPlot = {p.left, p.top + mainH, half, h - mainH};
        layout.text = {p.left + half, p.top, w - half, h};
    }
    return layout;
}

} // namespace fitting
