/*
 * Checks when a fit run stops, what counts as converged, and how the fit model handles ranges,
 * estimates, saved settings, reports and page layout. The stop rules are driven by a scripted
 * fitter: a factory hands it to the model, StepFit pulls one scripted step at a time, and a shared
 * log keeps what the model asked for after the fitter itself is gone. The later tests use real
 * data instead: they set the trace, call Initialise, pick a model, fill the rows and then
 * estimate, evaluate or fit. Where a message box could appear, a recording presenter catches it so
 * that its text and count can be checked.
 */
#include "viewer/fitting/MultiFitModel.h"

#include "datamodel/FitModels.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using fitting::FitRunFitter;
using fitting::MemoryProfile;
using fitting::MultiFitModel;

namespace {

// One step of a scripted fit: what the fitter reports after it.
struct ScriptStep {
    // Reported both as chi-square and as reduced chi-square, so a scripted run cannot tell which
    // of the two the model reads.
    double chi;
    double lambda;
    // A false value makes Step fail and leaves the parameters where the step before put them.
    bool ok = true;
    // How far chi-square could still fall after the step.
    double decrease = 1.0;
};

// What the fitter answers at the end of a run.
struct ScriptEnd {
    // Comes back from Finalise. A converged run shows it as the model's ChiSquare; NaN or a
    // negative value must end the run as not converged.
    double finalised = 0.97;
    // The same error is reported for each parameter, locked or not.
    double error = 0.25;
    bool determined = true;
};

// Belongs to the test and not to the fitter, because the model drops its fitter when a run stops
// and the counts are read after that. The member end goes the other way: a test sets it before the
// run and the fitter reads it.
struct ScriptLog {
    ScriptEnd end;
    // One entry per SetWeights call, in call order.
    std::vector<double> weights;
    int starts = 0;
    // Also the index of the next script step, so a second fitter on the same log would go on where
    // the first one ended.
    int steps = 0;
    int finalised = 0;
    std::vector<double> startValues;
    std::vector<int> startLocks;
};

// Answers from a script; the parameters move by one per step.
class ScriptedFitter : public FitRunFitter {
public:
    // The log is held by reference and must outlive the fitter; the script and the values are the
    // fitter's own copies.
    ScriptedFitter(std::vector<ScriptStep> script, ScriptLog& log, std::vector<double> values,
                   double noise, double endLambda)
        : m_script(std::move(script)), m_log(log), m_values(std::move(values)), m_noise(noise),
          m_endLambda(endLambda) {}

    void SetWeights(double s) override { m_log.weights.push_back(s); }
    bool Start() override {
        ++m_log.starts;
        return true;
    }
    bool Step() override {
        // Uses at(), so a model that steps past the end of the script throws instead of reading
        // beyond it. Several scripts end exactly where the run has to stop and rely on this.
        const ScriptStep& step = m_script.at(static_cast<std::size_t>(m_log.steps++));
        // Makes the next GetLambda call count as the first read after this step.
        m_lambdaReads = 0;
        m_current = step;
        // Moving by one per good step lets a test work out the step count from the values: 3
        // becomes 8 after five steps. Locked parameters move too, as the script takes no notice of
        // locks.
        if (step.ok)
            for (double& v : m_values)
                v += 1.0;
        return step.ok;
    }
    double GetReducedChiSquare() const override { return m_current.chi; }
    double GetChiSquare() const override { return m_current.chi; }
    double GetExpectedDecrease() const override { return m_current.decrease; }
    // The first read after a step is the step's; later ones (the end of the
    // run) the scripted end value when one is given.
    double GetLambda() const override {
        // The counter is raised on each call, even with no end value. A negative m_endLambda, the
        // default, means none is given, and each read then answers the step's own number.
        return (m_lambdaReads++ > 0 && m_endLambda >= 0.0) ? m_endLambda : m_current.lambda;
    }
    double GetStandardDeviation() const override { return m_noise; }
    // Kept consistent with the standard deviation: a noise of 0.5 gives 0.25.
    double GetVariance() const override { return m_noise * m_noise; }
    double Finalise() override {
        ++m_log.finalised;
        return m_log.end.finalised;
    }
    std::vector<double> GetParameters() const override { return m_values; }
    std::vector<double> GetParameterErrors() const override {
        return std::vector<double>(m_values.size(), m_log.end.error);
    }
    bool IsDetermined() const override { return m_log.end.determined; }
    double Evaluate(double x) const override { return x; }

private:
    std::vector<ScriptStep> m_script;
    ScriptLog& m_log;
    std::vector<double> m_values;
    double m_noise;
    double m_endLambda;
    ScriptStep m_current{0.0, 0.0};
    // Mutable because the const GetLambda has to count its own reads.
    mutable int m_lambdaReads = 0;
};

// Each value is computed from its index, so rounding does not add up along the ramp. Ramp(10, 1.0,
// 2.0) gives 1, 3, 5 up to 19, which is y = 2x + 1 on x 0 to 9.
std::vector<double> Ramp(int n, double from, double step) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + step * i);
    return v;
}

// A model on a linear trace (ten points, x 0 .. 9) with a scripted fitter.
struct ScriptedRun {
    explicit ScriptedRun(std::vector<ScriptStep> script, double noise = 0.5,
                         double endLambda = -1.0) {
        // The trace has to be in place before Initialise, which takes the fit range from it when
        // the profile holds none.
        model.SetXValues(Ramp(10, 0.0, 1.0));
        model.SetYValues(Ramp(10, 1.0, 2.0));
        model.Initialise(MemoryProfile());
        model.SelectModel(0);
        // Row texts become the start values 3 and 4, with the second parameter locked.
        model.ReadRows({"3", "4"}, {false, true});
        // The script, noise and end value are captured by copy because the factory is called after
        // the constructor's arguments are gone. It also captures this to reach the log, so a
        // ScriptedRun must stay where it was built.
        model.SetFitterFactory([this, script, noise, endLambda](
                                   const std::vector<double>&, const std::vector<double>&,
                                   const FitModel&, const std::vector<int>& locks,
                                   const std::vector<double>& values) {
            log.startValues = values;
            log.startLocks = locks;
            return std::make_unique<ScriptedFitter>(script, log, values, noise, endLambda);
        });
    }
    // Steps until the run ends; answers the last result.
    MultiFitModel::StepResult Run() {
        // If the start is refused, the check fails and StepFit answers Idle, which ends the loop
        // below.
        EXPECT_TRUE(model.StartFit());
        MultiFitModel::StepResult result = MultiFitModel::StepResult::Continue;
        // The guard keeps a broken stop rule from hanging the test. It lies above 1000, the
        // largest iteration limit the model accepts, so it does not cut a proper run short.
        for (int guard = 0; guard < 2000 && result == MultiFitModel::StepResult::Continue; ++guard)
            result = model.StepFit();
        return result;
    }
    // Declaration order matters here: scope takes the address of boxes, and the model, whose
    // fitter refers to the log, comes last so that it is destroyed first.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    ScriptLog log;
    MultiFitModel model;
};

// Each step keeps the default decrease of 1.0, far above 1e-10 of the chi-squares used here. No
// step of a flat script is therefore a minimum, however little chi-square changes.
std::vector<ScriptStep> Flat(std::initializer_list<double> chis, double lambda = 0.01) {
    std::vector<ScriptStep> steps;
    for (double c : chis)
        steps.push_back({c, lambda});
    return steps;
}

// Steps as Flat, the last one at the minimum.
std::vector<ScriptStep> AtMinimumAfter(std::initializer_list<double> chis) {
    std::vector<ScriptStep> steps = Flat(chis);
    // A decrease of zero meets the stop rule for any finite chi-square. The list must not be
    // empty, since back() needs a last step.
    steps.back().decrease = 0.0;
    return steps;
}

} // namespace

// ---- Stop and convergence rules -------------------------------------------------

// A run stops at the minimum (chi-square could fall by no more than 1e-10 of
// itself), at the maximum iterations, or when the Marquardt number has grown
// to 1e10 away from the minimum; only the first is converged.
TEST(FitRunTest, StopRuleEndsAtTheMinimumOrAtTheLimits) {
    struct Case {
        const char* what;
        std::vector<ScriptStep> script;
        int stepsTaken;
        bool converged;
    };
    // The numbers sit on the limits. With chi-square 8 the tolerance is 8e-10, so a decrease of
    // exactly 8e-10 stops the run; with 9 it is 9e-10, so 9.1e-10 goes on to another step. A
    // chi-square of 0 has tolerance 0 and still passes because equality counts. A Marquardt number
    // of 1e10 ends the run at once, but the minimum is judged first, so the last case converges.
    const std::vector<Case> cases = {
        {"minimum at the third step",
         {{10, 0.1, true, 1.0}, {9, 0.01, true, 1e-3}, {8, 0.001, true, 8e-10}}, 3, true},
        {"just above the tolerance goes on",
         {{10, 0.1, true, 1.0}, {9, 0.01, true, 9.1e-10}, {9, 0.001, true, 0.0}}, 3, true},
        // Tiny changes of chi-square at a small Marquardt number are no
        // minimum while a step could still lower it: the old plateau stop.
        {"a plateau is no minimum",
         Flat({10, 9.999, 9.998, 9.997, 9.996, 9.995, 9.994, 9.993}), 8, false},
        {"a perfect fit is at its minimum", {{0, 0.1, true, 0.0}}, 1, true},
        {"a Marquardt number of 1e10 away from the minimum ends the run",
         {{10, 1e9, true, 1.0}, {10, 1e10, true, 1.0}, {10, 1e11, true, 1.0}}, 2, false},
        {"a Marquardt number of 1e10 at the minimum converges",
         {{10, 1e9, true, 1.0}, {10, 1e10, true, 0.0}}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRun run(c.script);
        // Eight is the length of the plateau script, so that run ends at the limit just as its
        // steps run out.
        run.model.SetMaxIterations(8);
        const auto result = run.Run();
        EXPECT_EQ(result, MultiFitModel::StepResult::Stopped);
        EXPECT_EQ(run.log.steps, c.stepsTaken);
        EXPECT_EQ(run.model.Iterations(), c.stepsTaken);
        // Final statistics are taken for a converged run; the others end with one message box
        // instead.
        EXPECT_EQ(run.log.finalised, c.converged ? 1 : 0);
        EXPECT_EQ(run.boxes.Count(), c.converged ? 0u : 1u);
    }
}

// Follows a converged run to its end: which weights the fitter was given, which of its answers the
// model took over, and that the fitter is released afterwards.
TEST(FitRunTest, ConvergedRunTakesFinalStatisticsWithNoiseWeights) {
    ScriptedRun run(AtMinimumAfter({10, 9.999, 9.998, 9.997, 9.996}));
    run.Run();
    EXPECT_EQ(run.boxes.Count(), 0u);
    // Start values and locks come from the rows.
    EXPECT_EQ(run.log.startValues, (std::vector<double>{3, 4}));
    EXPECT_EQ(run.log.startLocks, (std::vector<int>{0, 1}));
    // The run itself uses unit weights. The noise the fitter then reports, 0.5, becomes the weight
    // for the final statistics.
    EXPECT_EQ(run.log.weights, (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(run.log.finalised, 1);
    EXPECT_DOUBLE_EQ(run.model.EstimatedNoise(), 0.5);
    EXPECT_DOUBLE_EQ(run.model.ChiSquare(), 0.97);
    // The variance is the square of the noise: 0.5 * 0.5.
    EXPECT_DOUBLE_EQ(run.model.ReducedVariance(), 0.25);
    // Start values 3 and 4 plus one for each of the five steps.
    EXPECT_EQ(run.model.Parameters(), (std::vector<double>{8, 9}));
    EXPECT_EQ(run.model.ParameterErrors(), (std::vector<double>{0.25, 0.25}));
    EXPECT_FALSE(run.model.HasFitter());
}

// With a noise of zero the second weight must stay 1.0, since a zero standard deviation is no
// usable weight. The run still counts as converged and shows no message.
TEST(FitRunTest, PerfectFitKeepsUnitWeightsForTheFinalStatistics) {
    ScriptedRun run(AtMinimumAfter({10, 9.999, 9.998, 9.997, 9.996}), /*noise=*/0.0);
    run.Run();
    EXPECT_EQ(run.log.weights, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(run.model.EstimatedNoise(), 0.0);
    EXPECT_EQ(run.boxes.Count(), 0u);
}

// The script is longer than either limit and holds no minimum, so the iteration limit alone ends
// the run. A limit of 1 checks that the very first step is counted.
TEST(FitRunTest, MaximumIterationsEndsTheRunUnconverged) {
    for (int max : {1, 3}) {
        SCOPED_TRACE(max);
        ScriptedRun run(Flat({10, 9, 8, 7, 6, 5}));
        run.model.SetMaxIterations(max);
        EXPECT_EQ(run.Run(), MultiFitModel::StepResult::Stopped);
        EXPECT_EQ(run.log.steps, max);
        ASSERT_EQ(run.boxes.Count(), 1u);
        EXPECT_EQ(run.boxes.Boxes()[0].text, MultiFitModel::kNotConvergedMessage);
        // The mask leaves the icon bits of the style, so the check does not depend on which
        // buttons the box has.
        EXPECT_EQ(run.boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
        // The fitter's last parameters; no final statistics.
        EXPECT_EQ(run.model.Parameters(), (std::vector<double>{3.0 + max, 4.0 + max}));
        EXPECT_EQ(run.log.finalised, 0);
        EXPECT_EQ(run.model.EstimatedNoise(), 0.0);
        EXPECT_FALSE(run.model.HasFitter());
    }
    // The limit may run from 1 to 1000. The values just outside, 0 and 1001, are refused.
    MultiFitModel model;
    EXPECT_FALSE(model.SetMaxIterations(0));
    EXPECT_FALSE(model.SetMaxIterations(1001));
    EXPECT_TRUE(model.SetMaxIterations(1000));
    EXPECT_EQ(model.MaxIterations(), 1000);
}

// The minimum reached at the last iteration allowed is a converged fit.
TEST(FitRunTest, MinimumAtTheLastIterationConverges) {
    // With a limit of 3 the minimum and the limit fall on the same step, and the minimum has to
    // win. With 4 there is a step to spare, and the run must still stop after three.
    for (int max : {3, 4}) {
        SCOPED_TRACE(max);
        ScriptedRun run(AtMinimumAfter({10, 9, 8}));
        run.model.SetMaxIterations(max);
        run.Run();
        EXPECT_EQ(run.log.steps, 3);
        EXPECT_EQ(run.log.finalised, 1);
        EXPECT_EQ(run.boxes.Count(), 0u);
    }
}

// The third step fails, and the fourth is there to show that it is not taken. The model must
// answer Failed, which is a different result from Stopped, and warn with a different icon.
TEST(FitRunTest, FailingStepWarnsAndKeepsTheStartValues) {
    ScriptedRun run({{10, 0.01}, {9, 0.01}, {0, 0, false}, {1, 1}});
    EXPECT_EQ(run.Run(), MultiFitModel::StepResult::Failed);
    EXPECT_EQ(run.log.steps, 3);
    ASSERT_EQ(run.boxes.Count(), 1u);
    EXPECT_EQ(run.boxes.Boxes()[0].text, MultiFitModel::kStepFailedMessage);
    EXPECT_EQ(run.boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONWARNING));
    // By then the fitter has moved to 5 and 6. The rows still hold 3 and 4 because a failed run
    // does not take over the fitter's parameters, unlike a run that ends at the iteration limit.
    EXPECT_EQ(run.model.Parameters(), (std::vector<double>{3, 4}));
    EXPECT_FALSE(run.model.Running());
    EXPECT_TRUE(run.model.HasFitter()); // kept until the next start
    // A fitter that is still held does not make the run active: stepping after a failure does
    // nothing and answers Idle.
    EXPECT_EQ(run.model.StepFit(), MultiFitModel::StepResult::Idle);
}

TEST(FitRunTest, FitNeedsTwoPointsInTheRange) {
    ScriptedRun run(Flat({1}));
    // On x 0 to 9 the upper bound takes in x = 5 itself, while 4.5 leaves out 4.
    run.model.SetRangeFields(4.5f, 5.0f); // one point: x = 5
    run.model.ApplyFitRange();
    EXPECT_EQ(run.model.RangeX().size(), 1u);
    EXPECT_FALSE(run.model.StartFit());
    ASSERT_EQ(run.boxes.Count(), 1u);
    EXPECT_EQ(run.boxes.Boxes()[0].text, "Please select a suitable range");
    // The range is checked before the fitter is started, so a refused start leaves no trace in the
    // log.
    EXPECT_EQ(run.log.starts, 0);
    EXPECT_EQ(run.model.StepFit(), MultiFitModel::StepResult::Idle);
}

// A fit is converged only at a minimum that gives numbers: a chi-square that
// is no number is never a minimum, and final statistics that are no numbers,
// or a minimum whose parameters the data do not determine, end the run "not
// converged" with the read-outs as they were.
TEST(FitRunTest, NoMinimumWithoutNumbers) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char* what;
        std::vector<ScriptStep> script;
        ScriptEnd end;
        int finalised;
    };
    // An infinite chi-square needs its own check: its tolerance would be infinite too, and a
    // decrease of 0 would pass as a minimum. The finalised counts show the order of the other
    // checks: undetermined parameters are turned down before Finalise is called, bad final
    // statistics after it.
    const std::vector<Case> cases = {
        {"chi-square no number", AtMinimumAfter({10, 9, inf}), {}, 0},
        {"final chi-square no number", AtMinimumAfter({10, 9}), {nan, 0.25, true}, 1},
        {"final statistics failed", AtMinimumAfter({10, 9}), {-1.0, 0.25, true}, 1},
        {"errors no numbers", AtMinimumAfter({10, 9}), {0.97, inf, true}, 1},
        {"parameters not determined", AtMinimumAfter({10, 9}), {0.97, 0.25, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRun run(c.script);
        // The fitter reads the end values through the log, so they can be set after the run object
        // is built, as long as it has not run yet.
        run.log.end = c.end;
        // Three matches the infinite case, which uses up its three steps and ends at the limit.
        // The other scripts have two steps and must stop at the second, or the script would run
        // out.
        run.model.SetMaxIterations(3);
        EXPECT_EQ(run.Run(), MultiFitModel::StepResult::Stopped);
        EXPECT_EQ(run.log.finalised, c.finalised);
        ASSERT_EQ(run.boxes.Count(), 1u);
        EXPECT_EQ(run.boxes.Boxes()[0].text, MultiFitModel::kNotConvergedMessage);
        // The model has had no converged run yet, so read-outs left as they were are still zero.
        EXPECT_EQ(run.model.EstimatedNoise(), 0.0);
        EXPECT_EQ(run.model.ReducedVariance(), 0.0);
        EXPECT_EQ(run.model.ParameterErrors(), (std::vector<double>{0.0, 0.0}));
        EXPECT_FALSE(run.model.HasFitter());
    }
}

// ---- A real fit -------------------------------------------------------------------------

// A fit needs more points in its range than free parameters: with as many
// the curve passes through every point and nothing is left to judge it by.
TEST(MultiFitModelTest, FitNeedsMorePointsThanFreeParameters) {
    struct Case {
        int model;
        float rangeEnd; // x 0, 1, 2, ...
        std::vector<bool> locks;
        bool starts;
    };
    // With x 0, 1, 2 and so on, an end of 2 gives three points. Model 1 has three parameters, so
    // it is refused with all of them free, but starts when one is locked (two free) or when the
    // range reaches 3 (four points). Model 0, with two parameters, needs three points in the same
    // way.
    const std::vector<Case> cases = {
        {1, 2.0f, {false, false, false}, false},
        {0, 1.0f, {false, false}, false},
        {1, 2.0f, {false, false, true}, true},
        {1, 3.0f, {false, false, false}, true},
        {0, 2.0f, {false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " to " << c.rangeEnd);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope(&boxes);
        MultiFitModel model;
        model.SetXValues(Ramp(10, 0.0, 1.0));
        std::vector<double> y;
        // An exponential decay with an alternating offset of 0.01, so that no curve passes through
        // all the points exactly.
        for (int i = 0; i < 10; ++i)
            y.push_back(2.0 + 10.0 * std::exp(-0.2 * i) + (i % 2 ? 0.01 : -0.01));
        model.SetYValues(y);
        model.Initialise(MemoryProfile());
        model.SelectModel(c.model);
        // The start values are all 1; only the number of free parameters matters to this check.
        model.ReadRows(std::vector<std::string>(c.locks.size(), "1"), c.locks);
        model.SetRangeFields(0.0f, c.rangeEnd);
        model.ApplyFitRange();
        EXPECT_EQ(model.StartFit(), c.starts);
        if (c.starts) {
            EXPECT_EQ(boxes.Count(), 0u);
            continue;
        }
        ASSERT_EQ(boxes.Count(), 1u);
        // In each refused case the free parameters are exactly as many as the points, so one
        // number serves for both arguments of the message.
        const auto points = static_cast<std::size_t>(c.rangeEnd) + 1;
        EXPECT_EQ(boxes.Boxes()[0].text,
                  MultiFitModel::TooFewPointsMessage(points, static_cast<int>(points)));
        EXPECT_FALSE(model.HasFitter());
    }
    EXPECT_EQ(MultiFitModel::TooFewPointsMessage(3, 3),
              "The fit needs more points than free parameters: the range holds 3 points for 3 "
              "free parameters.\nWiden the fit range or lock parameters.");
}

// Runs the real fitter on a sum of two decays with known values, starting from the model's own
// estimate, and checks that the fit finds those values again.
TEST(MultiFitModelTest, DoubleExponentialFromItsGuessConverges) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    MultiFitModel model;
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
        const double t = 0.2 * i;
        x.push_back(t);
        // A small deterministic ripple stands for noise.
        y.push_back(0.1 + 1.2 * std::exp(-0.14 * t) + 1.5 * std::exp(-0.7 * t) +
                    0.002 * std::sin(7.3 * i));
    }
    model.SetXValues(x);
    model.SetYValues(y);
    model.Initialise(MemoryProfile());
    ASSERT_TRUE(model.SelectModel(3));
    ASSERT_EQ(model.ModelName(), "Double Exponential");
    ASSERT_TRUE(model.Estimate());
    ASSERT_TRUE(model.StartFit());
    auto result = MultiFitModel::StepResult::Continue;
    // Needs no guard of its own, because the model's iteration limit ends the run.
    while (result == MultiFitModel::StepResult::Continue)
        result = model.StepFit();
    EXPECT_EQ(result, MultiFitModel::StepResult::Stopped);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    // Staying below the limit shows that the run ended at a minimum and did not just run out of
    // iterations.
    EXPECT_LT(model.Iterations(), model.MaxIterations());

    const auto& p = model.Parameters(); // c, a1, k1, a2, k2
    ASSERT_EQ(p.size(), 5u);
    // The two terms can come out in either order with the same curve, so they are told apart by
    // rate before they are compared.
    const bool firstSlow = p[2] < p[4];
    const double aSlow = firstSlow ? p[1] : p[3], kSlow = firstSlow ? p[2] : p[4];
    const double aFast = firstSlow ? p[3] : p[1], kFast = firstSlow ? p[4] : p[2];
    EXPECT_NEAR(p[0], 0.1, 0.01);
    EXPECT_NEAR(aSlow, 1.2, 0.02);
    EXPECT_NEAR(kSlow, 0.14, 0.005);
    EXPECT_NEAR(aFast, 1.5, 0.02);
    EXPECT_NEAR(kFast, 0.7, 0.02);
    ASSERT_EQ(model.ParameterErrors().size(), 5u);
    for (double e : model.ParameterErrors())
        EXPECT_GT(e, 0.0);
    // A sine of amplitude 0.002 has a root mean square of 0.002 / sqrt(2), about 0.0014, and that
    // is the noise the fit should see.
    EXPECT_NEAR(model.EstimatedNoise(), 0.002 / std::sqrt(2.0), 0.0005);
    EXPECT_NEAR(model.ReducedVariance(), model.EstimatedNoise() * model.EstimatedNoise(), 1e-7);
    EXPECT_GT(model.ChiSquare(), 0.0);
    EXPECT_EQ(model.Curve().fit.size(), x.size());
}

// ---- Range, model, estimate and evaluation ------------------------------------------

TEST(MultiFitModelTest, RangeTakesPointsInsideItsBoundsInclusive) {
    MultiFitModel model;
    model.SetXValues({5, 1, 2, 3, 4});
    model.SetYValues({50, 10, 20, 30, 40});
    model.Initialise(MemoryProfile());
    // No saved range: the whole trace.
    EXPECT_EQ(model.RangeStart(), 1.0f);
    EXPECT_EQ(model.RangeEnd(), 5.0f);
    EXPECT_EQ(model.RangeX(), (std::vector<double>{5, 1, 2, 3, 4}));
    model.SetRangeFields(2.0f, 4.0f);
    model.ApplyFitRange();
    EXPECT_EQ(model.RangeX(), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(model.RangeY(), (std::vector<double>{20, 30, 40}));
    // A range beyond the data is accepted and holds no points; ResetRange brings the whole trace
    // back.
    model.SetRangeFields(6.0f, 7.0f);
    model.ApplyFitRange();
    EXPECT_TRUE(model.RangeX().empty());
    model.ResetRange();
    EXPECT_EQ(model.RangeX().size(), 5u);
    // Bounds are single precision; the data's own extent keeps both ends
    // (0.1 and 39.8 are not floats).
    model.SetXValues({0.1, 0.2, 39.8});
    model.SetYValues({1, 2, 3});
    model.PlotData();
    model.ApplyFitRange();
    EXPECT_EQ(model.RangeX(), (std::vector<double>{0.1, 0.2, 39.8}));
}

// Points a run never measured (NaN) are not data: the range, the data's
// extent and the fit take the measured points only.
TEST(MultiFitModelTest, PointsNeverMeasuredStayOutOfTheRangeAndTheFit) {
    const double nan = std::nan("");
    // The first trace has gaps at both ends, which leaves x 1 to 4 in one stretch. The second has
    // a gap in the middle, which leaves two stretches of three and the full extent 0 to 6.
    for (const std::vector<double>& y : {std::vector<double>{nan, 3, 5, 7, 9, nan, nan},
                                         std::vector<double>{1, 3, 5, nan, 9, 11, 13}}) {
        MultiFitModel model;
        model.SetXValues({0, 1, 2, 3, 4, 5, 6});
        model.SetYValues(y);
        model.Initialise(MemoryProfile());
        // Drawn as the stretches between the points never measured, which
        // no stretch holds; the x extent is the measured points'.
        const auto stretches = model.PlotData();
        std::vector<std::size_t> sizes;
        for (const auto& stretch : stretches) {
            sizes.push_back(stretch.size());
            for (const auto& point : stretch)
                EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
        }
        const std::vector<std::size_t> expected =
            std::isnan(y[0]) ? std::vector<std::size_t>{4} : std::vector<std::size_t>{3, 3};
        EXPECT_EQ(sizes, expected);
        EXPECT_EQ(model.DataXMin(), std::isnan(y[0]) ? 1.0 : 0.0);
        EXPECT_EQ(model.DataXMax(), std::isnan(y[0]) ? 4.0 : 6.0);
        EXPECT_TRUE(std::isfinite(model.DataYMin()) && std::isfinite(model.DataYMax()));
        model.ApplyFitRange();
        for (const double v : model.RangeY())
            EXPECT_TRUE(std::isfinite(v));
        // Four measured points in the first trace, six in the second.
        EXPECT_EQ(model.RangeX().size(), 4u + (std::isnan(y[0]) ? 0u : 1u + 1u));
        ASSERT_TRUE(model.Estimate());
        for (const auto& point : model.Curve().residuals)
            EXPECT_TRUE(std::isfinite(point.y));
    }
}

TEST(MultiFitModelTest, SavedRangeIsNarrowedToTheData) {
    MemoryProfile profile;
    // The lower bound of -100 is raised to the first x, 0. The upper bound of 3.5 lies inside the
    // data and stays, so x 0 to 3 are in the range.
    profile.values = {{"RangeSet", "1"}, {"RangeFrom", "-100"}, {"RangeTo", "3.5"}};
    MultiFitModel model;
    model.SetXValues(Ramp(10, 0.0, 1.0));
    model.SetYValues(Ramp(10, 0.0, 1.0));
    model.Initialise(profile);
    EXPECT_TRUE(model.ProfileRangeLoaded());
    EXPECT_EQ(model.RangeStart(), 0.0f);
    EXPECT_EQ(model.RangeEnd(), 3.5f);
    EXPECT_EQ(model.RangeX().size(), 4u);
}

// A range kept from an earlier trace never leaves points of this one out
// unseen: the note under the range says how many lie outside it, and the
// whole trace (Reset) has none.
TEST(MultiFitModelTest, KeptRangeShowsThePointsItLeavesOut) {
    struct Case {
        const char* from;
        const char* to;
        std::size_t inRange;
        const char* note;
    };
    // The trace has 301 points at x 0 to 300. From 1 to 300 leaves out x = 0; from -5 to 400 is
    // narrowed to the data and leaves out nothing; from 100 to 199 holds 100 points, which leaves
    // 201 outside.
    const Case cases[] = {
        {"1", "300", 300, "1 of 301 points outside the fit range"},
        {"-5", "400", 301, ""},
        {"100", "199", 100, "201 of 301 points outside the fit range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        MemoryProfile profile;
        profile.values = {{"RangeSet", "1"}, {"RangeFrom", c.from}, {"RangeTo", c.to}};
        MultiFitModel model;
        model.SetXValues(Ramp(301, 0.0, 1.0));
        model.SetYValues(Ramp(301, 5.0, -0.01));
        model.Initialise(profile);
        EXPECT_EQ(model.RangeX().size(), c.inRange);
        EXPECT_EQ(model.RangeNote(), c.note);
        model.ResetRange();
        EXPECT_EQ(model.RangeX().size(), 301u);
        EXPECT_EQ(model.RangeNote(), "");
    }
    // Points never measured are no points left out.
    MultiFitModel gaps;
    gaps.SetXValues({0, 1, 2, 3});
    gaps.SetYValues({std::nan(""), 1, 2, 3});
    gaps.Initialise(MemoryProfile());
    EXPECT_EQ(gaps.RangeNote(), "");
    // Of the three measured points, x = 1 lies below the range. The unmeasured one at x = 0 counts
    // neither as left out nor in the total.
    gaps.SetRangeFields(2.0f, 3.0f);
    gaps.ApplyFitRange();
    EXPECT_EQ(gaps.RangeNote(), "1 of 3 points outside the fit range");
}

TEST(MultiFitModelTest, ModelSelectionSizesRowsAndKeepsValues) {
    MultiFitModel model;
    ASSERT_TRUE(model.SelectModel(0)); // Linear: a, c
    EXPECT_EQ(model.ParameterCount(), 2);
    EXPECT_EQ(model.ParameterName(0), "a");
    EXPECT_EQ(model.ParameterName(1), "c");
    EXPECT_EQ(model.ParameterName(2), "");
    // A number is read from the start of the text: leading blanks are skipped and whatever follows
    // the number is ignored.
    model.ReadRows({"1.5e-3xyz", "  -2"}, {true, false});
    EXPECT_EQ(model.Parameters(), (std::vector<double>{0.0015, -2}));
    EXPECT_EQ(model.ValueText(0), "0.0015");
    ASSERT_TRUE(model.SelectModel(13)); // 3 Gaussians: ten parameters
    EXPECT_EQ(model.ParameterCount(), 10);
    EXPECT_TRUE(model.RowsWritable());
    // Going from two rows to ten keeps the values and locks already there and fills the new rows
    // with zero.
    EXPECT_EQ(model.Parameters()[0], 0.0015);
    EXPECT_EQ(model.Parameters()[9], 0.0);
    EXPECT_EQ(model.Locks()[0], 1);
    // Indexes run from 0 to CatalogueSize() - 1. A refused selection leaves the current model in
    // place, as the index check shows.
    EXPECT_FALSE(model.SelectModel(MultiFitModel::CatalogueSize()));
    EXPECT_FALSE(model.SelectModel(-1));
    EXPECT_EQ(model.ModelIndex(), 13);
    // Text that is no number reads as 0.
    model.ReadRows(std::vector<std::string>(10, "abc"), std::vector<bool>(10, false));
    EXPECT_EQ(model.Parameters()[0], 0.0);
}

TEST(MultiFitModelTest, EstimateOverwritesLockedValuesAndNeedsTwoPoints) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    MultiFitModel model;
    model.SetXValues(Ramp(10, 0.0, 1.0));
    model.SetYValues(Ramp(10, 1.0, 2.0)); // y = 2x + 1
    model.Initialise(MemoryProfile());
    model.SelectModel(0);
    // Both parameters are locked at wrong values. The estimate replaces the values but leaves the
    // locks set.
    model.ReadRows({"7", "7"}, {true, true});
    ASSERT_TRUE(model.Estimate());
    EXPECT_NEAR(model.Parameters()[0], 2.0, 1e-9);
    EXPECT_NEAR(model.Parameters()[1], 1.0, 1e-9);
    EXPECT_EQ(model.Locks(), (std::vector<int>{1, 1}));
    // Estimate also draws its curve, one point for each point in the range.
    ASSERT_EQ(model.Curve().fit.size(), 10u);
    EXPECT_NEAR(model.Curve().residualMax, 0.0, 1e-6);

    model.SetRangeFields(20.0f, 30.0f);
    model.ApplyFitRange();
    EXPECT_FALSE(model.Estimate());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please select a suitable range");
}

TEST(MultiFitModelTest, PlotEvaluationDrawsTheTypedValuesWithoutFitting) {
    MultiFitModel model;
    model.SetXValues(Ramp(5, 0.0, 1.0));
    model.SetYValues({1, 1, 1, 1, 1});
    model.Initialise(MemoryProfile());
    model.SelectModel(0);
    model.ReadRows({"0.5", "2"}, {false, false});
    ASSERT_TRUE(model.PlotEvaluation());
    const auto& curve = model.Curve();
    ASSERT_EQ(curve.fit.size(), 5u);
    EXPECT_FLOAT_EQ(curve.fit[4].y, 4.0f);         // 0.5 * 4 + 2
    EXPECT_FLOAT_EQ(curve.residuals[4].y, -3.0f);  // 1 - 4
    // Residuals are data minus curve. At x = 0 that is 1 - 2 = -1 and at x = 4 it is 1 - 4 = -3,
    // so these are the two extremes.
    EXPECT_FLOAT_EQ(curve.residualMin, -3.0f);
    EXPECT_FLOAT_EQ(curve.residualMax, -1.0f);
    EXPECT_EQ(model.Parameters(), (std::vector<double>{0.5, 2}));
}

TEST(MultiFitModelTest, LockedParameterStaysFixedInARealFit) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    MultiFitModel model;
    model.SetXValues(Ramp(20, 0.0, 1.0));
    std::vector<double> y;
    for (int i = 0; i < 20; ++i)
        y.push_back(3.0 * i + 5.0 + 0.01 * std::sin(i * 1.7));
    model.SetYValues(y);
    model.Initialise(MemoryProfile());
    model.SelectModel(0);
    model.ReadRows({"2.5", "0"}, {true, false});
    ASSERT_TRUE(model.StartFit());
    while (model.StepFit() == MultiFitModel::StepResult::Continue) {
    }
    // Compared exactly, since a locked value must come through the fit unchanged and not merely
    // close to its start.
    EXPECT_EQ(model.Parameters()[0], 2.5);
    // c takes the mean misfit: mean(3x + 5 - 2.5x) = 5 + 0.5 * 9.5.
    EXPECT_NEAR(model.Parameters()[1], 9.75, 0.01);
}

// ---- Profile --------------------------------------------------------------------------------

TEST(MultiFitModelTest, ProfileRoundTripKeepsSmallValuesExactly) {
    MemoryProfile profile;
    {
        // The inner scope ends the first model, so what the second one shows can only have come
        // through the profile.
        MultiFitModel model;
        model.SelectModel(1); // Single Exponential: c, a, k
        model.ReadRows({"0.25", "-3.5", "1e-7"}, {false, false, false});
        model.SetRangeFields(1.5f, 8.25f);
        model.SaveModelSettings(profile);
        model.SaveFitRange(profile);
    }
    EXPECT_EQ(profile.values.at("DefaultFunction"), "1");
    EXPECT_EQ(profile.values.at("Equation"), "a.exp(-kx)+c");
    EXPECT_EQ(profile.values.at("NumParams"), "3");
    // Parameters are saved under their index with 17 significant digits, enough to read the same
    // double back. Six fixed decimals would have stored 1e-7 as zero.
    EXPECT_EQ(profile.values.at("2"), "9.9999999999999995e-08");
    EXPECT_EQ(profile.values.at("RangeSet"), "1");
    EXPECT_EQ(profile.values.at("RangeFrom"), "1.5");
    EXPECT_EQ(profile.values.at("RangeTo"), "8.25");

    MultiFitModel model;
    model.SetXValues(Ramp(11, 0.0, 1.0));
    model.SetYValues(Ramp(11, 0.0, 1.0));
    model.Initialise(profile);
    EXPECT_EQ(model.ModelIndex(), 1);
    EXPECT_EQ(model.Parameters(), (std::vector<double>{0.25, -3.5, 1e-7}));
    EXPECT_EQ(model.RangeStart(), 1.5f);
    EXPECT_EQ(model.RangeEnd(), 8.25f);
    EXPECT_EQ(model.RangeX().size(), 7u); // 2 .. 8
}

TEST(MultiFitModelTest, ProfileReadsOldFormsAndRefusesBadModels) {
    struct Case {
        std::map<std::string, std::string> values;
        int modelIndex;
        std::vector<double> parameters;
    };
    // A missing model number and an unusable one end differently: nothing saved selects index 1, a
    // number outside the catalogue selects index 0. Saved values are taken when their count fits
    // the selected model, so neither the 5 nor the 4 below gets through.
    const std::vector<Case> cases = {
        // An older profile with "%f" values.
        {{{"DefaultFunction", "0"}, {"NumParams", "2"}, {"0", "0.500000"}, {"1", "-2.000000"}},
         0,
         {0.5, -2.0}},
        // A count that does not match the model: values stay 0.
        {{{"DefaultFunction", "0"}, {"NumParams", "3"}, {"0", "5"}}, 0, {0.0, 0.0}},
        // Nothing saved: the catalogue's second model.
        {{}, 1, {0.0, 0.0, 0.0}},
        // Negative: no saved model, the first is selected.
        {{{"DefaultFunction", "-1"}}, 0, {0.0, 0.0}},
        // Beyond the catalogue: no saved model either.
        {{{"DefaultFunction", "19"}, {"NumParams", "2"}, {"0", "4"}}, 0, {0.0, 0.0}},
        {{{"DefaultFunction", "100000"}}, 0, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        MemoryProfile profile;
        profile.values = c.values;
        MultiFitModel model;
        model.SetXValues(Ramp(5, 0.0, 1.0));
        model.SetYValues(Ramp(5, 0.0, 1.0));
        model.Initialise(profile);
        EXPECT_EQ(model.ModelIndex(), c.modelIndex);
        EXPECT_EQ(model.Parameters(), c.parameters);
    }
}

TEST(MultiFitModelTest, PresetModelIsNotReplacedByTheProfile) {
    MemoryProfile profile;
    profile.values = {{"DefaultFunction", "0"}, {"NumParams", "2"}, {"0", "9"}, {"1", "9"}};
    MultiFitModel model;
    // Takes the model index, values, errors and locks, and has to come before Initialise, which
    // would otherwise load the model from the profile.
    model.PresetModel(1, {1, 2, 3}, {0.1, 0.2, 0.3}, {0, 1, 0});
    model.SetXValues(Ramp(5, 0.0, 1.0));
    model.SetYValues(Ramp(5, 0.0, 1.0));
    model.Initialise(profile);
    EXPECT_EQ(model.ModelIndex(), 1);
    EXPECT_EQ(model.Parameters(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(model.ErrorText(2), "0.3");
    EXPECT_EQ(model.Locks(), (std::vector<int>{0, 1, 0}));
}

// ---- Report ------------------------------------------------------------------------------------

TEST(MultiFitModelTest, ReportListsModelRangeAndParameters) {
    MultiFitModel model;
    model.SetFileName("melt.dsx");
    model.SelectModel(0);
    model.ReadRows({"2", "1"}, {false, false});
    model.SetRangeFields(1.0f, 9.0f);
    const auto lines = model.ReportLines();
    const std::vector<std::string> expected = {
        "File : melt.dsx",
        "Equation: Linear",
        "Function: a.x+c",
        "Fit range: 1.000000 to 9.000000.",
        "Parameters : ",
        "        a = 2.000000 +/- 0.000000",
        "        c = 1.000000 +/- 0.000000",
        "Normalised variance : 0.",
        "Estimated noise : 0.",
    };
    EXPECT_EQ(lines, expected);
}

TEST(MultiFitModelTest, PageLayoutPutsTheTextBelowOrBeside) {
    using fitting::PageRect;
    // Rectangles are left, top, width and height. A page taller than wide stacks its parts at full
    // width: 40% main plot, 20% residuals and 40% text, or 800, 400 and 800 of 2000.
    const auto portrait = MultiFitModel::LayoutPage({0, 0, 1000, 2000});
    EXPECT_EQ(portrait.mainPlot, (PageRect{0, 0, 1000, 800}));
    EXPECT_EQ(portrait.residualPlot, (PageRect{0, 800, 1000, 400}));
    EXPECT_EQ(portrait.text, (PageRect{0, 1200, 1000, 800}));
    // A wide page puts the plots in the left half, split 60 to 40 in height, and the text in the
    // right half at full height. The offset of 10 and 20 must carry through to each part.
    const auto landscape = MultiFitModel::LayoutPage({10, 20, 2000, 1000});
    EXPECT_EQ(landscape.mainPlot, (PageRect{10, 20, 1000, 600}));
    EXPECT_EQ(landscape.residualPlot, (PageRect{10, 620, 1000, 400}));
    EXPECT_EQ(landscape.text, (PageRect{1010, 20, 1000, 1000}));
    // A rectangle given the wrong way round is normalised first.
    EXPECT_EQ(MultiFitModel::LayoutPage({1000, 2000, -1000, -2000}).text, portrait.text);
}
