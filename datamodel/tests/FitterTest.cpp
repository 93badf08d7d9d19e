#include "datamodel/Fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const FitModel& Model(int position) {
    return FitModelCatalogue[static_cast<std::size_t>(position)];
}

// Exact single exponential data, c + a.exp(-kx) with c = 1, a = 3, k = 0.5.
std::vector<double> DecayAt(const std::vector<double>& x) {
    std::vector<double> y;
    for (double v : x)
        y.push_back(1.0 + 3.0 * std::exp(-0.5 * v));
    return y;
}

} // namespace

TEST(FitterTest, LinearExactDataConvergesThenLambdaGrows) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    std::vector<double> y;
    for (double v : x)
        y.push_back(2 * v + 1);
    Marquardx fit(x, y, Model(0), {0, 0}, {0.5, 0.0});
    fit.SetWeights(1.0);
    EXPECT_EQ(fit.GetLambda(), -1.0);
    ASSERT_TRUE(fit.Start());
    EXPECT_DOUBLE_EQ(fit.GetLambda(), 0.1);
    double lambda = fit.GetLambda();
    int grows = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(fit.Step());
        const double next = fit.GetLambda();
        EXPECT_TRUE(std::fabs(next - lambda * 0.1) < 1e-12 * lambda ||
                    std::fabs(next - lambda * 10) < 1e-9 * lambda * 10);
        if (next > lambda)
            ++grows;
        lambda = next;
    }
    EXPECT_GT(grows, 0);
    const std::vector<double> p = fit.GetParameters();
    EXPECT_NEAR(p[0], 2.0, 1e-9);
    EXPECT_NEAR(p[1], 1.0, 1e-9);
    EXPECT_NEAR(fit.GetReducedChiSquare(), 0.0, 1e-18);
    EXPECT_NEAR(fit.Finalise(), 0.0, 1e-18);
    EXPECT_EQ(fit.GetLambda(), 0.0);
    // Covariance of a straight-line fit with unit sigmas: var(a) = 1/Sxx.
    const std::vector<double> err = fit.GetParameterErrors();
    EXPECT_NEAR(err[0], std::sqrt(1.0 / 17.5), 1e-9);
    // A later step starts afresh at lambda 1 (then x0.1 or x10).
    ASSERT_TRUE(fit.Step());
    EXPECT_TRUE(fit.GetLambda() == 0.1 || fit.GetLambda() == 10.0);
}

TEST(FitterTest, DoubleExponentialFromGuessWithErrors) {
    std::vector<double> x(500), y(500);
    for (int i = 0; i < 500; ++i) {
        const double t = i * 0.02;
        x[static_cast<std::size_t>(i)] = t;
        // small deterministic ripple as noise
        y[static_cast<std::size_t>(i)] =
            0.3 + 2.0 * std::exp(-3.0 * t) + 1.0 * std::exp(-0.4 * t) + 0.001 * std::sin(17.0 * i);
    }
    testing::internal::CaptureStderr();
    Marquardx fit(x, y, Model(3));
    testing::internal::GetCapturedStderr();
    fit.SetWeights(1.0);
    ASSERT_TRUE(fit.Start());
    for (int i = 0; i < 200 && fit.GetLambda() < 1e8; ++i)
        ASSERT_TRUE(fit.Step());
    const double chi = fit.Finalise();
    EXPECT_GE(chi, 0.0);
    EXPECT_LT(chi, 1e-5);
    std::vector<double> p = fit.GetParameters();
    // The two terms may come out in either order.
    if (p[2] < p[4]) {
        std::swap(p[1], p[3]);
        std::swap(p[2], p[4]);
    }
    EXPECT_NEAR(p[0], 0.3, 0.01);
    EXPECT_NEAR(p[1], 2.0, 0.01);
    EXPECT_NEAR(p[2], 3.0, 0.02);
    EXPECT_NEAR(p[3], 1.0, 0.01);
    EXPECT_NEAR(p[4], 0.4, 0.01);
    // Errors are for unit sigmas; scaled by the scatter they are small.
    for (double e : fit.GetParameterErrors()) {
        EXPECT_GT(e, 0.0);
        EXPECT_LT(e * std::sqrt(chi), 0.01);
    }
    EXPECT_NEAR(fit.GetStandardDeviation(), std::sqrt(fit.GetVariance()), 1e-15);
    EXPECT_NEAR(fit.GetVariance(), chi, 1e-12);
    const std::vector<double> curve = fit.GetFittedCurve();
    ASSERT_EQ(curve.size(), 500u);
    EXPECT_DOUBLE_EQ(curve[10], fit.Evaluate(x[10]));
}

TEST(FitterTest, LockedParametersStayAndGetZeroErrors) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y = DecayAt(x);
    // Hold c at a wrong value: a and k still fit, c stays.
    Marquardx fit(x, y, Model(1), {1, 0, 0}, {0.8, 2.0, 1.0});
    ASSERT_TRUE(fit.Start());
    for (int i = 0; i < 50; ++i)
        fit.Step();
    fit.Finalise();
    const std::vector<double> p = fit.GetParameters();
    EXPECT_EQ(p[0], 0.8);
    const std::vector<double> e = fit.GetParameterErrors();
    EXPECT_EQ(e[0], 0.0);
    EXPECT_GT(e[1], 0.0);

    // All held: parameters and chi-square stay, lambda grows by 10 a step.
    Marquardx held(x, y, Model(1), {1, 1, 1}, {0.8, 2.0, 1.0});
    ASSERT_TRUE(held.Start());
    const double chi = held.GetReducedChiSquare();
    EXPECT_EQ(held.GetLambda(), 10.0);
    ASSERT_TRUE(held.Step());
    EXPECT_EQ(held.GetLambda(), 100.0);
    EXPECT_EQ(held.GetReducedChiSquare(), chi);
    EXPECT_EQ(held.GetParameters(), (std::vector<double>{0.8, 2.0, 1.0}));
}

// A held parameter is no parameter of the fit: the variance, the reduced
// chi-square and the errors divide by the points less the fitted parameters.
// A line y = a.x + c with c held has the closed form a = Sxy / Sxx.
TEST(FitterTest, StatisticsCountOnlyTheFittedParameters) {
    std::vector<double> x, y;
    for (int i = 0; i < 9; ++i) {
        x.push_back(i);
        y.push_back(2.0 * i + 1.0 + 0.3 * std::sin(3.0 * i));
    }
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += x[i] * (y[i] - 1.0);
        sxx += x[i] * x[i];
    }
    const double a = sxy / sxx;
    double ssr = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        ssr += std::pow(y[i] - a * x[i] - 1.0, 2);
    const double variance = ssr / (9 - 1);

    Marquardx fit(x, y, Model(0), {0, 1}, {0.5, 1.0});
    fit.SetWeights(1.0);
    ASSERT_TRUE(fit.Start());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(fit.Step());
    EXPECT_NEAR(fit.GetParameters()[0], a, 1e-12);
    EXPECT_NEAR(fit.GetReducedChiSquare(), variance, 1e-12 * variance);
    EXPECT_NEAR(fit.GetVariance(), variance, 1e-12 * variance);
    // Final statistics as the dialog takes them: every point weighted by the
    // residuals' standard deviation.
    fit.SetWeights(fit.GetStandardDeviation());
    EXPECT_NEAR(fit.Finalise(), 1.0, 1e-9);
    EXPECT_NEAR(fit.GetParameterErrors()[0], std::sqrt(variance / sxx), 1e-9);
    EXPECT_EQ(fit.GetParameterErrors()[1], 0.0);
}

// For a model linear in its parameters chi-square is exactly quadratic: the
// expected decrease is what is left to the minimum. Held parameters and
// parameters the data do not determine count for nothing.
TEST(FitterTest, ExpectedDecreaseIsWhatIsLeftToTheMinimum) {
    std::vector<double> x, y;
    for (int i = 0; i < 12; ++i) {
        x.push_back(i);
        y.push_back(0.7 * i - 3.0 + 0.2 * std::cos(2.0 * i));
    }
    const auto chiAt = [&](double a, double c) {
        double sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            sum += std::pow(y[i] - a * x[i] - c, 2);
        return sum;
    };
    // The least-squares line.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double n = static_cast<double>(x.size());
    const double a = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double c = (sy - a * sx) / n;

    Marquardx fit(x, y, Model(0), {0, 0}, {2.0, 5.0});
    EXPECT_EQ(fit.GetExpectedDecrease(), 0.0); // not started
    fit.SetWeights(1.0);
    ASSERT_TRUE(fit.Start());
    const std::vector<double> p = fit.GetParameters();
    const double left = chiAt(p[0], p[1]) - chiAt(a, c);
    ASSERT_GT(left, 1.0);
    EXPECT_NEAR(fit.GetExpectedDecrease(), left, 1e-9 * left);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(fit.Step());
    EXPECT_LE(fit.GetExpectedDecrease(), 1e-20 * fit.GetChiSquare() + 1e-24);

    // c held at 5: the best a for that c is what is left to.
    Marquardx held(x, y, Model(0), {0, 1}, {2.0, 5.0});
    held.SetWeights(1.0);
    ASSERT_TRUE(held.Start());
    const double ah = (sxy - 5.0 * sx) / sxx;
    const double heldLeft = chiAt(held.GetParameters()[0], 5.0) - chiAt(ah, 5.0);
    EXPECT_NEAR(held.GetExpectedDecrease(), heldLeft, 1e-9 * heldLeft + 1e-12);

    // A Gaussian of zero amplitude: its width and centre change nothing.
    // The decrease is that of the offset alone, and finite.
    const FitModel& gauss = Model(11);
    Marquardx flat(x, y, gauss, {1, 0, 0, 0}, {0.0, 1.0, 5.0, 0.0});
    flat.SetWeights(1.0);
    flat.Start();
    EXPECT_TRUE(std::isfinite(flat.GetExpectedDecrease()));
}

TEST(FitterTest, RejectedStepKeepsParameters) {
    // A start far from the data with a tiny lambda: make the first trial worse
    // by starting at the optimum of a nonlinear model, where no step can
    // lower chi-square.
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y = DecayAt(x);
    Marquardx fit(x, y, Model(1), {0, 0, 0}, {1.0, 3.0, 0.5});
    ASSERT_TRUE(fit.Start());
    const std::vector<double> before = fit.GetParameters();
    const double lambda = fit.GetLambda();
    ASSERT_TRUE(fit.Step());
    if (fit.GetLambda() > lambda) {
        EXPECT_EQ(fit.GetParameters(), before);
    }
}

TEST(FitterTest, SizeChecks) {
    const std::vector<double> x10(10, 1.0), y9(9, 1.0);
    try {
        Marquardx fit(x10, y9, Model(0));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Marquardt : unmatched size in x and y");
    }
    const std::vector<double> x{0, 1, 2}, y{1, 2, 3};
    try {
        Marquardx fit(x, y, Model(0), {0, 0}, {1.0});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Marquardt : unmatched size in estimate");
    }
    try {
        Marquardx fit(x, y, Model(0), {0}, {1.0, 2.0});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Marquardt : unmatched size in locks");
    }
    Marquardx fit(x, y, Model(0));
    EXPECT_THROW(fit.SetEstimate({1.0, 2.0, 3.0}), std::exception);
    fit.SetEstimate({1.0, 2.0});
    EXPECT_EQ(fit.GetParameters(), (std::vector<double>{1.0, 2.0}));
}

TEST(FitterTest, SingularSystemFailsTheStep) {
    // All x equal: the linear model cannot separate slope and offset.
    const std::vector<double> x(5, 2.0), y{1, 2, 3, 4, 5};
    Marquardx fit(x, y, Model(0), {0, 0}, {0.0, 0.0});
    testing::internal::CaptureStderr();
    const bool started = fit.Start();
    for (int i = 0; i < 5; ++i)
        fit.Step();
    const double chi = fit.Finalise();
    const std::string err = testing::internal::GetCapturedStderr();
    // The damped system is regular; the undamped covariance is singular.
    EXPECT_TRUE(started);
    EXPECT_EQ(chi, -1.0);
    EXPECT_NE(err.find("gaussj: Singular Matrix"), std::string::npos);
}

// Fits from the catalogue's own guess come back to the parameters that made
// the data.
TEST(FitterTest, ModelsConvergeFromTheirGuess) {
    struct Case {
        int position;
        std::vector<double> truth;
        double x0, x1;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {0, {2.0, -1.0}, 0, 10, 1e-8},
        {1, {0.5, 2.0, 0.7}, 0, 10, 1e-6},
        {6, {0.5, 2.0, 0.7}, 0, 10, 1e-6},
        {7, {0.5, 2.0, 0.7, 0.8}, 0.01, 10, 1e-5},
        {10, {2.0, 0.8, 5.0, 0.3}, 0, 10, 1e-6},
        {11, {2.0, 0.8, 5.0, 0.3}, 0, 10, 1e-6},
        {14, {0.2, 1.3, 6.5}, 3, 10, 1e-6},
        {15, {0.2, 1.3, 5.0, 0.7}, 0, 10, 1e-6},
        {17, {0.2, 1.3, 5.0, 0.7, 0.05}, 0, 10, 1e-6},
    };
    for (const Case& c : cases) {
        const FitModel& m = Model(c.position);
        const int n = 200;
        std::vector<double> x(n), y(n), d(c.truth.size());
        for (int i = 0; i < n; ++i) {
            x[static_cast<std::size_t>(i)] = c.x0 + (c.x1 - c.x0) * i / (n - 1);
            m.Evaluate(x[static_cast<std::size_t>(i)], c.truth.data(),
                       y[static_cast<std::size_t>(i)], d.data());
        }
        testing::internal::CaptureStderr();
        Marquardx fit(x, y, m);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(fit.Start()) << m.GetName();
        for (int i = 0; i < 300 && fit.GetLambda() < 1e10; ++i)
            fit.Step();
        EXPECT_LT(fit.Finalise(), 1e-12) << m.GetName();
        const std::vector<double> p = fit.GetParameters();
        for (std::size_t j = 0; j < p.size(); ++j)
            EXPECT_NEAR(p[j], c.truth[j], c.tolerance * std::max(1.0, std::fabs(c.truth[j])))
                << m.GetName() << " parameter " << j;
    }
}

// One fitter used for fit after fit (of the same size, and of another size in
// between) answers exactly what a new fitter answers for each.
TEST(FitterTest, ReusedFitterGivesTheResultsOfANewOne) {
    struct Outcome {
        std::vector<double> parameters, errors, curve;
        double chi = 0, lambda = 0, finalChi = 0;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [](Marquardx& fit, const std::vector<double>& start) {
        fit.SetEstimate(start);
        fit.SetWeights(0.5);
        Outcome o;
        EXPECT_TRUE(fit.Start());
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(fit.Step());
        o.chi = fit.GetChiSquare();
        o.lambda = fit.GetLambda();
        o.finalChi = fit.Finalise();
        o.parameters = fit.GetParameters();
        o.errors = fit.GetParameterErrors();
        o.curve = fit.GetFittedCurve();
        return o;
    };
    const auto points = [](int n, double scale) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] = scale * i;
        return x;
    };
    const std::vector<int> locks{0, 1, 0}; // c + a.exp(-kx), a held
    const std::vector<double> start{0.5, 3.0, 0.2};
    const std::vector<double> x40 = points(40, 0.25), x40b = points(40, 0.3), x7 = points(7, 1);

    Marquardx reused(x7, DecayAt(x7), Model(1), locks, start);
    for (const std::vector<double>* x : {&x40, &x40b, &x7, &x40}) {
        const std::vector<double> y = DecayAt(*x);
        Marquardx fresh(*x, y, Model(1), locks, start);
        const Outcome expected = run(fresh, start);
        reused.SetData(*x, y);
        EXPECT_TRUE(run(reused, start) == expected) << x->size() << " points";
    }
}

// No more points than fitted parameters leaves no statistics: the final
// call fails instead of answering a reduced chi-square that is no number.
TEST(FitterTest, FinaliseNeedsMorePointsThanFittedParameters) {
    struct Case {
        int position;
        std::vector<double> x, start;
        std::vector<int> locks;
        bool fails;
    };
    const std::vector<Case> cases = {
        {0, {0, 1}, {1, 0}, {0, 0}, true},
        {1, {0, 1, 2}, {1, 3, 0.5}, {0, 0, 0}, true},
        {1, {0, 1, 2}, {1, 3, 0.5}, {0, 0, 1}, false},
        {0, {0, 1, 2}, {1, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.position << ", " << c.x.size()
                                        << " points");
        std::vector<double> y = DecayAt(c.x);
        y.back() += 0.01; // not on a line
        Marquardx fit(c.x, y, Model(c.position), c.locks, c.start);
        ASSERT_TRUE(fit.Start());
        for (int i = 0; i < 20; ++i)
            fit.Step();
        const double chi = fit.Finalise();
        if (c.fails)
            EXPECT_EQ(chi, -1.0);
        else
            EXPECT_TRUE(std::isfinite(chi) && chi >= 0.0) << chi;
    }
}

// A start with a parameter of no effect (an amplitude of 0 leaves its rate
// idle) steps on: the idle parameter waits while the others move, and the
// fit reaches the minimum of a start where every parameter acts.
TEST(FitterTest, ParameterWithoutEffectAtTheStartWaitsItsTurn) {
    std::vector<double> x;
    for (int i = 0; i < 40; ++i)
        x.push_back(0.25 * i);
    const std::vector<double> y = DecayAt(x);
    Marquardx idle(x, y, Model(1), {0, 0, 0}, {0.0, 0.0, 1.0});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(idle.Start());
    bool stepped = true;
    for (int i = 0; i < 60 && stepped; ++i)
        stepped = idle.Step();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stepped);
    EXPECT_EQ(err, "");
    const std::vector<double> p = idle.GetParameters();
    EXPECT_NEAR(p[0], 1.0, 1e-6);
    EXPECT_NEAR(p[1], 3.0, 1e-6);
    EXPECT_NEAR(p[2], 0.5, 1e-6);
    EXPECT_TRUE(idle.IsDetermined());
}

// Whether the data determine every fitted parameter: not when two rates are
// one, nor when two parameters act as one (the factor n of Sigmoid curve 2
// only shifts its midpoint).
TEST(FitterTest, DeterminedParameters) {
    std::vector<double> x;
    for (int i = 0; i < 60; ++i)
        x.push_back(0.25 * i);
    const std::vector<double> y = DecayAt(x);
    struct Case {
        int position;
        std::vector<double> start;
        bool determined;
    };
    const std::vector<Case> cases = {
        {1, {1.0, 3.0, 0.5}, true},
        {3, {1.0, 1.5, 0.5, 1.5, 0.5}, false},
        {3, {1.0, 1.5, 0.4, 1.5, 0.6}, true},
        {16, {1.0, 4.0, 5.0, 2.0, 1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.position);
        const std::vector<int> free(c.start.size(), 0);
        Marquardx fit(x, y, Model(c.position), free, c.start);
        EXPECT_FALSE(fit.IsDetermined()); // before Start
        ASSERT_TRUE(fit.Start());
        EXPECT_EQ(fit.IsDetermined(), c.determined);
    }
}

// A fit stopped beside its minimum lands on it with steps at the smallest
// damping: where no step could lower chi-square by more than its rounding,
// beside a fit run far longer (which stops when chi-square no longer tells
// its steps apart). With large residuals chi-square curves more than the
// Gauss-Newton step assumes, and the whole step overshoots the minimum.
TEST(FitterTest, RefineLandsOnTheMinimum) {
    for (const double wobble : {0.3, 3.0, 8.0}) {
        SCOPED_TRACE(testing::Message() << "wobble " << wobble);
        std::vector<double> x, y;
        for (int i = 0; i < 120; ++i) {
            x.push_back(0.5 * i);
            // A double exponential with a wobble: a minimum with residuals.
            y.push_back(1.0 + 8.0 * std::exp(-0.5 * x.back()) + 4.0 * std::exp(-0.05 * x.back()) +
                        wobble * std::sin(1.7 * i));
        }
        const std::vector<double> start{1.2, 7.0, 0.4, 4.5, 0.06};
        const std::vector<int> free(5, 0);
        Marquardx longRun(x, y, Model(3), free, start);
        longRun.Start();
        for (int i = 0; i < 1000; ++i)
            longRun.Step();
        Marquardx shortRun(x, y, Model(3), free, start);
        shortRun.Start();
        int steps = 0;
        while (shortRun.GetExpectedDecrease() > 1e-6 * shortRun.GetChiSquare() && steps < 100) {
            shortRun.Step();
            ++steps;
        }
        ASSERT_LT(steps, 100);
        EXPECT_TRUE(shortRun.Refine());
        const std::vector<double> a = longRun.GetParameters(), b = shortRun.GetParameters();
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(b[i], a[i], 1e-8 * std::fabs(a[i])) << "parameter " << i;
        EXPECT_LE(shortRun.GetChiSquare(), longRun.GetChiSquare() * (1 + 1e-14));
        EXPECT_LE(shortRun.GetExpectedDecrease(), 1e-20 * shortRun.GetChiSquare());
    }
    const std::vector<double> x{0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const std::vector<double> y{9.0, 6.0, 4.0, 3.0, 2.5, 2.2, 2.1};
    Marquardx unstarted(x, y, Model(3), std::vector<int>(5, 0), {1.2, 7.0, 0.4, 4.5, 0.06});
    EXPECT_FALSE(unstarted.Refine());
}
