/*
 * Checks the catalogue of fit models from three sides: its fixed order, names and parameter
 * counts; the model functions with their analytic derivatives and printed formulas; and the
 * guesses that supply a starting point for a fit. Most tests make a trace from known parameters,
 * pass it to a guess or a model and compare within a tolerance. A small recursive-descent reader
 * evaluates the formula text independently, so that text and function can be compared. Models are
 * picked by their position in the catalogue, so a change of order there must be followed here.
 */
#include "datamodel/FitModels.h"
#include "datamodel/DebugText.h"
#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One model's check: its index in the catalogue, a full parameter set in the catalogue's order,
// and the x values to test at.
struct DerivativeCase {
    int position;
    std::vector<double> params;
    std::vector<double> xs;
};

} // namespace

TEST(FitModelsTest, CatalogueOrderNamesAndCounts) {
    // The order is part of the contract: the other tests select models by index, for instance 8
    // for Hyperbolic, and names[i] pairs with counts[i] below.
    const char* names[] = {"Linear",
                           "Single Exponential",
                           "Single Exponential + Slope",
                           "Double Exponential",
                           "Triple Exponential",
                           "Quadruple Exponential",
                           "Inverted Exponential",
                           "Stretched Exponential",
                           "Hyperbolic",
                           "Second order",
                           "Single Gaussian",
                           "1 Gaussian",
                           "2 Gaussians",
                           "3 Gaussians",
                           "pH Titration curve",
                           "Sigmoid curve",
                           "Sigmoid curve 2",
                           "Sigmoid curve + slope",
                           "Double Sigmoid curve"};
    const int counts[] = {2, 3, 4, 5, 7, 9, 3, 4, 3, 4, 4, 4, 7, 10, 3, 4, 5, 5, 7};
    // ASSERT rather than EXPECT, because the loop below indexes 19 entries and a shorter catalogue
    // would be read past its end.
    ASSERT_EQ(FitModelCatalogue.size(), 19u);
    for (int i = 0; i < 19; ++i) {
        const FitModel& m = FitModelCatalogue[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.GetName(), names[i]);
        EXPECT_EQ(m.GetParameterCount(), counts[i]);
        EXPECT_EQ(m.GetParameterNames().size(), static_cast<std::size_t>(counts[i]));
        for (const std::string& p : m.GetParameterNames())
            EXPECT_FALSE(p.empty()) << m.GetName();
    }
    EXPECT_EQ(FitModelCatalogue[3].GetParameterNames()[4], "k2");
}

TEST(FitModelsTest, ParameterListParsing) {
    // Two names for a count of three: the missing last name is filled with an empty string, so the
    // list length still equals the count.
    FitModel fewer(fitmodels::Linear, fitmodels::GuessLinear, "x", 3, "f", "a,b");
    EXPECT_EQ(fewer.GetParameterNames(), (std::vector<std::string>{"a", "b", ""}));
    // The list is split at the comma alone; the blank after it stays part of the name.
    FitModel blanks(fitmodels::Linear, fitmodels::GuessLinear, "x", 2, "f", "a, b");
    EXPECT_EQ(blanks.GetParameterNames()[1], " b");
    // Too many names is an error, unlike too few: three names for a count of two must throw from
    // the constructor.
    try {
        FitModel more(fitmodels::Linear, fitmodels::GuessLinear, "x", 2, "f", "a,b,c");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Incorrect number of parameters for fitting function");
    }
}

// Every model's analytic derivatives against central differences.
TEST(FitModelsTest, DerivativesMatchFiniteDifferences) {
    // All points lie above zero, which keeps the special handling at x = 0 out of this comparison;
    // SpecialPointsOfModels covers it with exact values.
    const std::vector<double> xs{0.3, 1.1, 2.5, 4.0};
    const std::vector<DerivativeCase> cases = {
        {0, {2.0, -1.0}, xs},
        {1, {0.5, 2.0, 0.7}, xs},
        {2, {0.5, 2.0, 0.7, 0.1}, xs},
        {3, {0.2, 1.5, 0.9, 0.8, 0.2}, xs},
        {4, {0.2, 1.5, 0.9, 0.8, 0.2, 0.3, 2.1}, xs},
        {5, {0.2, 1.5, 0.9, 0.8, 0.2, 0.3, 2.1, -0.4, 0.05}, xs},
        {6, {0.5, 2.0, 0.7}, xs},
        {7, {0.5, 2.0, 0.7, 0.8}, xs},
        {8, {3.0, 1.5, 0.2}, xs},
        {9, {0.3, 2.0, 0.5, 0.1}, xs},
        {10, {2.0, 0.8, 1.7, 0.3}, xs},
        {11, {2.0, 0.8, 1.7, 0.3}, xs},
        {12, {2.0, 1.0, 0.8, 1.2, 1.0, 3.0, 0.3}, xs},
        {13, {2.0, 1.0, 0.5, 0.8, 1.2, 0.9, 1.0, 3.0, 2.0, 0.3}, xs},
        {14, {0.2, 1.3, 6.5}, {5.0, 6.1, 6.9, 8.0}},
        {15, {0.2, 1.3, 2.0, 0.7}, xs},
        {16, {0.2, 1.3, 2.0, 0.7, 1.4}, xs},
        {17, {0.2, 1.3, 2.0, 0.7, 0.05}, xs},
        {18, {0.2, 1.0, 2.0, 1.0, 3.0, 0.4, 0.6}, xs},
    };
    // Ties the table to the catalogue: a model added there without a case here fails at once
    // instead of going unchecked.
    ASSERT_EQ(cases.size(), FitModelCatalogue.size());
    for (const DerivativeCase& c : cases) {
        const FitModel& m = FitModelCatalogue[static_cast<std::size_t>(c.position)];
        const int ma = m.GetParameterCount();
        // Evaluate gets bare pointers and no length, so a parameter set that is too short must
        // stop the test before the call.
        ASSERT_EQ(c.params.size(), static_cast<std::size_t>(ma)) << m.GetName();
        for (double x : c.xs) {
            std::vector<double> dyda(static_cast<std::size_t>(ma));
            double y = 0;
            m.Evaluate(x, c.params.data(), y, dyda.data());
            ASSERT_TRUE(std::isfinite(y)) << m.GetName();
            for (int j = 0; j < ma; ++j) {
                std::vector<double> p = c.params;
                // The step grows with the parameter but has a floor: 6.5 gives h = 6.5e-6, while
                // 0.05 gives 1e-6. Without the floor a parameter of 0 would give h = 0 and a
                // division by zero.
                const double h = 1e-6 * std::max(1.0, std::fabs(p[static_cast<std::size_t>(j)]));
                // Evaluate fills a derivative array on each call; a separate one keeps the
                // analytic values in dyda for the comparison.
                std::vector<double> scratch(static_cast<std::size_t>(ma));
                double yp = 0, ym = 0;
                p[static_cast<std::size_t>(j)] = c.params[static_cast<std::size_t>(j)] + h;
                m.Evaluate(x, p.data(), yp, scratch.data());
                p[static_cast<std::size_t>(j)] = c.params[static_cast<std::size_t>(j)] - h;
                m.Evaluate(x, p.data(), ym, scratch.data());
                // Taking the difference on both sides cancels the first-order error, leaving one
                // that shrinks with h squared, small enough for the tolerance below.
                const double numeric = (yp - ym) / (2 * h);
                // The tolerance is absolute for slopes below 1 and relative above: a slope of 50
                // may differ by 5e-5.
                EXPECT_NEAR(dyda[static_cast<std::size_t>(j)], numeric,
                            1e-6 * std::max(1.0, std::fabs(numeric)))
                    << m.GetName() << " parameter "
                    << m.GetParameterNames()[static_cast<std::size_t>(j)] << " at x = " << x;
            }
        }
    }
}

TEST(FitModelsTest, SpecialPointsOfModels) {
    // One buffer serves all the calls; each check reads d right after the call that filled it.
    double d[10];
    double y = 0;
    // Stretched exponential at x = 0.
    const double s1[] = {1.0, 2.0, 0.7, 0.5};
    // At x = 0 the exponential is 1, so y = 1 + 2 = 3, and neither the rate nor the exponent has
    // any influence.
    fitmodels::StretchedExp(0.0, s1, y, d, 4);
    EXPECT_EQ(y, 3.0);
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(d[2], 0.0);
    EXPECT_EQ(d[3], 0.0);
    // With the exponent also 0 the exponential term is expected to vanish: y falls back to the
    // offset 1 and the amplitude loses its slope.
    const double s0[] = {1.0, 2.0, 0.7, 0.0};
    fitmodels::StretchedExp(0.0, s0, y, d, 4);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(d[1], 0.0);
    // Hyperbolic at x = 0.
    const double h[] = {3.0, 1.5, 0.2};
    // Only the third parameter, the offset 0.2, is left at x = 0, so its derivative is 1 and the
    // other two are 0.
    fitmodels::Hyperbolic(0.0, h, y, d, 3);
    EXPECT_EQ(y, 0.2);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 1.0);
    // Single Gaussian and 1 Gaussian agree; a zero width counts as 1e-05.
    const double g[] = {2.0, 0.8, 1.7, 0.3};
    double y1 = 0, y2 = 0;
    for (double x : {0.0, 1.0, 1.7, 3.3}) {
        fitmodels::SingleGaussian(x, g, y1, d, 4);
        fitmodels::Gaussians(x, g, y2, d, 4);
        EXPECT_EQ(y1, y2);
    }
    // At the centre y is 2 + 0.3 = 2.3. Half a unit away the distance is 50000 widths of 1e-05,
    // the exponential underflows to 0 and only the offset 0.3 remains.
    const double g0[] = {2.0, 0.0, 1.0, 0.3};
    fitmodels::SingleGaussian(1.0, g0, y, d, 4);
    EXPECT_EQ(y, 2.3);
    fitmodels::SingleGaussian(1.5, g0, y, d, 4);
    EXPECT_EQ(y, 0.3);
    // Single exponential far out: exp(kx) is 0, the derivatives are 1.
    const double e[] = {0.0, 1.0, -1.0};
    fitmodels::SingleExp(1000.0, e, y, d, 3);
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(d[2], 1.0);
}

TEST(FitModelsTest, SimpleGuesses) {
    using V = std::vector<double>;
    // The points lie exactly on y = 2x + 1; the slope comes first in the result, the intercept
    // second.
    EXPECT_EQ(fitmodels::GuessLinear({0, 1, 2}, {1, 3, 5}, 2), (V{2, 1}));

    V x(11), y(11, 0.0);
    for (int i = 0; i <= 10; ++i)
        x[static_cast<std::size_t>(i)] = i;
    // The flat trace has no peak to find, so defaults are expected: height 1, width 1, offset 0.
    // The centre is 15 / 4 = 3.75 for four parameters; for seven, below, the centres are 15 / 7
    // and three times that.
    EXPECT_EQ(fitmodels::GuessGaussians(x, y, 4), (V{1, 1, 3.75, 0}));
    const V g2 = fitmodels::GuessGaussians(x, y, 7);
    EXPECT_DOUBLE_EQ(g2[4], 15.0 / 7);
    EXPECT_DOUBLE_EQ(g2[5], 45.0 / 7);
    EXPECT_EQ(g2[0], 1.0);
    EXPECT_EQ(g2[3], 1.0);
    EXPECT_EQ(g2[6], 0.0);

    V x10(10), y10(10);
    for (int i = 0; i < 10; ++i) {
        x10[static_cast<std::size_t>(i)] = i;
        y10[static_cast<std::size_t>(i)] = i * i + 0.5;
    }
    // A start the model can be evaluated at: no zero denominator anywhere.
    const V so = fitmodels::GuessSecondOrder(x10, y10, 4);
    for (double xv : x10) {
        double v = 0.0;
        V dyda(4);
        fitmodels::SecondOrder(xv, so.data(), v, dyda.data(), 4);
        EXPECT_TRUE(std::isfinite(v)) << "x = " << xv;
    }

    // A flat trace (no span of x) gives no slope guess.
    support::ScopedDiagnosticCapture capture;
    // Round brackets matter: V(39, 1.0) is 39 copies of 1, whereas braces would make a vector of
    // two elements.
    const V z = fitmodels::GuessExpSlope(V(39, 1.0), V(39, 1.0), 4);
    const std::string err = capture.Text();
    EXPECT_EQ(z, V(4, 0.0));
    EXPECT_EQ(err, "");
}

TEST(FitModelsTest, PhTitrationGuess) {
    using V = std::vector<double>;
    // Rising: first point at or above the midpoint is index 5; pKa at index 6.
    const V x{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const V y{0, 0, 0, 0.2, 0.4, 0.6, 1, 1, 1};
    const V r = fitmodels::GuessPhTitration(x, y, 3);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 7.0);
    // Midpoint reached only at the last point: pKa stays x[n/2].
    const V y2{0, 0, 0, 0, 0, 0, 0, 0, 3};
    // With nine points n/2 is 4 in integer division, and x[4] is 5.
    EXPECT_EQ(fitmodels::GuessPhTitration(x, y2, 3)[2], 5.0);
}

TEST(FitModelsTest, ExponentialAndShapeGuesses) {
    using V = std::vector<double>;
    // The trace runs to x = 9.95, where the exponential has dropped to about 1e-5, so its end
    // shows the offset 0.5 almost exactly.
    V x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[static_cast<std::size_t>(i)] = i * 0.05;
        y[static_cast<std::size_t>(i)] =
            0.5 + 2.0 * std::exp(-1.2 * x[static_cast<std::size_t>(i)]);
    }
    const V s = fitmodels::GuessSingleExp(x, y, 3);
    EXPECT_NEAR(s[0], 0.5, 0.01);
    EXPECT_NEAR(s[1], 2.0, 0.01);
    // The rate need only be of the right size, as a fit refines it; the trace was made with 1.2.
    EXPECT_GT(s[2], 0.5);
    EXPECT_LT(s[2], 3.0);
    const V st = fitmodels::GuessStretchedExp(x, y, 4);
    // An exponent of 1 turns the stretched model into the plain exponential, so the
    // single-exponential guess is a fitting start for it.
    EXPECT_EQ(st[3], 1.0);
    EXPECT_EQ(st[0], s[0]);

    support::ScopedDiagnosticCapture capture;
    const V d = fitmodels::GuessMultiExp(x, y, 5);
    const std::string err = capture.Text();
    EXPECT_EQ(err, "");
    EXPECT_NEAR(d[0], 0.5, 0.01);
    EXPECT_GT(d[1], 0.0);
    // The second rate starts at a fifth of the first. Equal rates would make the two terms
    // indistinguishable, and a fit could not tell their amplitudes apart.
    EXPECT_NEAR(d[4], d[2] / 5, 1e-12);
    // Few points: the tail is not a number, the guess still returns ma values.
    const V few = fitmodels::GuessMultiExp({0, 1, 2}, {3, 2, 1}, 5);
    EXPECT_EQ(few.size(), 5u);

    // Gaussian peak centred at 5, width ~1.
    V gx(101), gy(101);
    for (int i = 0; i <= 100; ++i) {
        gx[static_cast<std::size_t>(i)] = i * 0.1;
        gy[static_cast<std::size_t>(i)] =
            1.0 + 3.0 * std::exp(-0.5 * std::pow(gx[static_cast<std::size_t>(i)] - 5.0, 2));
    }
    const V g = fitmodels::GuessSingleGaussian(gx, gy, 4);
    EXPECT_NEAR(g[0], 3.0, 0.01);
    // For a Gaussian of width 1 the half width at half height is sqrt(2 ln 2), about 1.18; the
    // points are 0.1 apart, hence the loose tolerance.
    EXPECT_NEAR(g[1], 1.15, 0.1); // half width at half height
    EXPECT_NEAR(g[2], 5.0, 1e-9);
    EXPECT_NEAR(g[3], 1.0, 0.1);
    // A dip gives a negative amplitude.
    V dy = gy;
    // Negating the whole trace turns baseline 1 and top 4 into baseline -1 and bottom -4, an
    // amplitude of about -3.
    for (double& v : dy)
        v = -v;
    EXPECT_LT(fitmodels::GuessSingleGaussian(gx, dy, 4)[0], 0.0);

    // Sigmoid: lo, hi, centre near the transition.
    V sx(100), sy(100);
    for (int i = 0; i < 100; ++i) {
        sx[static_cast<std::size_t>(i)] = i;
        // Runs from 1 up to 5 with its midpoint at 50; the trace reaches both plateaus, so the two
        // levels can be read from its ends.
        sy[static_cast<std::size_t>(i)] = 1.0 + 4.0 / (1 + std::exp((50.0 - i) / 3.0));
    }
    const V sg = fitmodels::GuessSigmoid2(sx, sy, 5);
    EXPECT_NEAR(sg[0], 1.0, 0.01);
    EXPECT_NEAR(sg[1], 5.0, 0.01);
    EXPECT_NEAR(sg[2], 50.0, 2.0);
    EXPECT_EQ(sg[4], 1.0);
    // The last parameter differs by model: the slope starts at 0, meaning no slope, while the
    // factor of the model above starts at 1.
    EXPECT_EQ(fitmodels::GuessSigmoidSlope(sx, sy, 5)[4], 0.0);
    // The trace has one step, not two, so only the length of the result is checked here;
    // MoreGuesses checks the values on a real double step.
    const V ds = fitmodels::GuessDoubleSigmoid(sx, sy, 7);
    EXPECT_EQ(ds.size(), 7u);

    // Every guess copes with an empty trace.
    for (const FitModel& m : FitModelCatalogue) {
        support::ScopedDiagnosticCapture quiet;
        // Called through the catalogue, so a new model is covered without a change here. The
        // result must have full length even with no data, as callers index it by parameter.
        const V e = m.Guess({}, {});
        EXPECT_EQ(e.size(), static_cast<std::size_t>(m.GetParameterCount())) << m.GetName();
    }
}

TEST(FitModelsTest, HalfChangeDistance) {
    using V = std::vector<double>;
    const V x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const V y{10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0};
    // Window means fall below 5 from i = 6 on (mean of 2..9 = 5, not < 5).
    EXPECT_EQ(HalfChangeDistance(y, x, 10, 0), 8.0);
    EXPECT_EQ(HalfChangeDistance(y, x, 0, 0), 1.0);
    // No window comes near c: the whole range, no read past the end.
    EXPECT_EQ(HalfChangeDistance(y, x, 1, 100), 11.0);
    // Ordered comparisons with NaN are false, so such a c acts like one out of reach and gives the
    // whole range, 11 - 0.
    EXPECT_EQ(HalfChangeDistance(y, x, 1, std::nan("")), 11.0);
}

TEST(FitModelsTest, InitCounterBuildsOnceAndReports) {
    const FitModel* first = &FitModelCatalogue[0];
    support::ScopedDiagnosticCapture capture;
    // The debug switch is shared by the whole program; its state is kept and put back below so
    // that this test does not affect others.
    const bool debugWas = datamodel::DebugTextOn();
    // Debug text is off by default: nothing reaches the sink.
    datamodel::SetDebugText(false);
    { FitFunx_Init quiet; }
    EXPECT_TRUE(capture.Lines().empty());
    datamodel::SetDebugText(true);
    {
        // The inner braces end this object's life before the lines are read, so output from both
        // its constructor and its destructor is covered.
        FitFunx_Init second;
        EXPECT_EQ(&FitModelCatalogue[0], first); // not rebuilt
    }
    datamodel::SetDebugText(debugWas);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"FitFunx_Init 1 finalising"});
    EXPECT_EQ(FitModelCatalogue.size(), 19u);
}

TEST(FitModelsTest, MoreGuesses) {
    using V = std::vector<double>;
    // Slope guess on a straight line y = 0.5 x + 2 over 60 points.
    V x(60), y(60);
    for (int i = 0; i < 60; ++i) {
        x[static_cast<std::size_t>(i)] = i;
        y[static_cast<std::size_t>(i)] = 0.5 * i + 2;
    }
    support::ScopedDiagnosticCapture capture;
    const V s = fitmodels::GuessExpSlope(x, y, 4);
    const std::string err = capture.Text();
    EXPECT_NEAR(s[3], 0.5, 1e-6);
    // Only the slope and the whole curve are compared, not the other parameters: on a straight
    // line they are not unique. With amplitude 0 any rate fits, and with rate 0 offset and
    // amplitude can share the 2 in any way.
    for (double xv : x)
        EXPECT_NEAR(s[0] + s[1] * std::exp(-s[2] * xv) + s[3] * xv, 0.5 * xv + 2, 1e-6);
    EXPECT_EQ(err, "");

    // On the traces their models make, the grid estimates land near the
    // parameters (the rate within a step of the grid), a start from which
    // the fit reaches its minimum.
    struct Recovery {
        const char* what;
        int position;
        // The trace is computed from these parameters with the model itself, at 201 evenly spaced
        // points between from and to, both included.
        V truth;
        double from, to;
    };
    const Recovery recoveries[] = {
        {"decay on a slope", 2, {5.0, 30.0, 0.05, -0.04}, 0.0, 300.0},
        {"decay on a slope, late start", 2, {5.0, 30.0, 0.05, -0.04}, 100.0, 400.0},
        {"hyperbolic", 8, {10.0, 5.0, 1.0}, 0.0, 100.0},
        {"hyperbolic from x = 1", 8, {3.0, 2.0, 1.0}, 1.0, 20.0},
        {"second order", 9, {2.0, 3.0, 0.02, 1.0}, 0.0, 100.0},
    };
    for (const Recovery& r : recoveries) {
        SCOPED_TRACE(r.what);
        const FitModel& m = FitModelCatalogue[static_cast<std::size_t>(r.position)];
        V rx, ry, dyda(r.truth.size());
        for (int i = 0; i <= 200; ++i) {
            rx.push_back(r.from + (r.to - r.from) * i / 200.0);
            double v = 0.0;
            m.Evaluate(rx.back(), r.truth.data(), v, dyda.data());
            ry.push_back(v);
        }
        const V g = m.Guess(rx, ry);
        double worst = 0.0, span = 0.0;
        for (std::size_t i = 0; i < rx.size(); ++i) {
            double v = 0.0;
            m.Evaluate(rx[i], g.data(), v, dyda.data());
            // Curves are compared instead of parameters, because quite different parameters can
            // give nearly the same curve. The largest gap must stay under 5% of the trace's
            // largest distance from its first point: the first case falls from 35 to -7, a span of
            // 42, so 2.1 is allowed.
            worst = std::max(worst, std::fabs(v - ry[i]));
            span = std::max(span, std::fabs(ry[i] - ry[0]));
        }
        EXPECT_LT(worst, 0.05 * span) << "the estimated curve is far from the trace";
    }

    // Double sigmoid with levels 0, 1 and 2.
    V dx(120), dy(120);
    // Two unit steps centred at 30 and 90 are added, far enough apart for a clear plateau at 1
    // between them.
    for (int i = 0; i < 120; ++i) {
        dx[static_cast<std::size_t>(i)] = i;
        dy[static_cast<std::size_t>(i)] =
            1 / (1 + std::exp((30.0 - i) / 2)) + 1 / (1 + std::exp((90.0 - i) / 2));
    }
    const V ds = fitmodels::GuessDoubleSigmoid(dx, dy, 7);
    EXPECT_NEAR(ds[0], 0.0, 0.1);
    EXPECT_NEAR(ds[1], 1.0, 0.1);
    EXPECT_NEAR(ds[2], 2.0, 0.1);
    // The two centres must come out in rising order, matching the order of the three levels before
    // them.
    EXPECT_LT(ds[3], ds[4]);
}

// An estimate is a calculation, not a report: no model's guess writes
// diagnostic lines, whatever the trace (long, short, empty, flat).
TEST(FitModelsTest, GuessesWriteNoDiagnostics) {
    using V = std::vector<double>;
    V x(120), y(120);
    for (int i = 0; i < 120; ++i) {
        x[static_cast<std::size_t>(i)] = i * 0.1;
        y[static_cast<std::size_t>(i)] = 2.0 + 3.0 * std::exp(-0.4 * i * 0.1) + 0.01 * i;
    }
    // The full trace, its first 12 points, no points at all, and a flat y over the full x.
    const std::vector<std::pair<V, V>> traces = {
        {x, y}, {V(x.begin(), x.begin() + 12), V(y.begin(), y.begin() + 12)}, {{}, {}},
        {x, V(120, 1.0)}};
    for (const FitModel& m : FitModelCatalogue) {
        for (const auto& [tx, ty] : traces) {
            // A new capture for each guess ties any line written to one model and one trace, which
            // the failure message then names.
            support::ScopedDiagnosticCapture capture;
            const V guess = m.Guess(tx, ty);
            EXPECT_EQ(guess.size(), static_cast<std::size_t>(m.GetParameterCount()));
            EXPECT_EQ(capture.Text(), "") << m.GetName() << " on " << tx.size() << " points";
        }
    }
}

namespace {

// Reads a formula text as a scientist does: the parameter names, x (also
// written pH), numbers, + - * / ^, "." or juxtaposition for a product, and
// exp( ). Throws on anything it cannot read.
class FormulaReader {
public:
    // names and values pair by index, so values must be at least as long as names; x is entered
    // under both of its spellings.
    FormulaReader(std::string text, const std::vector<std::string>& names,
                  const std::vector<double>& values, double x)
        : m_text(std::move(text)), m_x(x) {
        for (std::size_t i = 0; i < names.size(); ++i)
            m_vars.emplace_back(names[i], values[i]);
        m_vars.emplace_back("x", x);
        m_vars.emplace_back("pH", x);
        m_vars.emplace_back("exp", 0.0); // so that "exp" is read as one word
        // Longest names first, because Atom takes the first name that matches. With k ahead of k2,
        // the text "k2" would be read as k times 2 without any error.
        std::sort(m_vars.begin(), m_vars.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
    }
    // Reads the whole text as one sum; anything left over is an error rather than silently
    // ignored. The position is not rewound, so an object serves for one call.
    double Value() {
        const double v = Sum();
        Skip();
        if (m_pos != m_text.size())
            throw std::runtime_error("unread text at " + std::to_string(m_pos));
        return v;
    }

private:
    void Skip() {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    // Consumes c if it is the next character after blanks. On a mismatch only the blanks are
    // passed, so callers can try one character after another.
    bool Take(char c) {
        Skip();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // The lowest level of precedence. Working from left to right makes 5 - 2 - 1 equal to 2, not
    // 4.
    double Sum() {
        double v = Product();
        for (;;) {
            if (Take('+'))
                v += Product();
            else if (Take('-'))
                v -= Product();
            else
                return v;
        }
    }
    // Tells whether a product goes on without a sign, as in "2x". A minus is deliberately not
    // accepted, or "a - b" would become a times -b.
    bool StartsFactor() {
        Skip();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        return std::isalnum(static_cast<unsigned char>(c)) || c == '(';
    }
    // Multiplication, division and juxtaposition rank equally and run from left to right, so
    // "a/2b" means (a/2) times b.
    double Product() {
        double v = Unary();
        for (;;) {
            if (Take('*') || Take('.'))
                v *= Unary();
            else if (Take('/'))
                v /= Unary();
            else if (StartsFactor())
                v *= Unary();
            else
                return v;
        }
    }
    // The minus applies to the result of the power, so -3^2 is -9.
    double Unary() {
        if (Take('-'))
            return -Unary();
        return Power();
    }
    // Reading the exponent through Unary allows "2^-1" and groups repeated powers from the right:
    // 2^3^2 is 2^9 = 512.
    double Power() {
        const double base = Atom();
        if (Take('^'))
            return std::pow(base, Unary());
        return base;
    }
    // The smallest unit: a bracketed sum, a number, exp( ) or a named value. Brackets go back to
    // Sum, which closes the recursion.
    double Atom() {
        Skip();
        if (Take('(')) {
            const double v = Sum();
            if (!Take(')'))
                throw std::runtime_error("missing )");
            return v;
        }
        if (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            std::size_t end = m_pos;
            while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end])))
                ++end;
            // A point belongs to the number only if a digit follows: "2.5" is one number, while in
            // "2.exp(" the point is left for Product to read as a multiplication.
            if (end + 1 < m_text.size() && m_text[end] == '.' &&
                std::isdigit(static_cast<unsigned char>(m_text[end + 1]))) {
                ++end;
                while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end])))
                    ++end;
            }
            const double v = std::stod(m_text.substr(m_pos, end - m_pos));
            m_pos = end;
            return v;
        }
        for (const auto& [name, value] : m_vars) {
            // compare shortens the range at the end of the text, so a name longer than what
            // remains simply does not match.
            if (m_text.compare(m_pos, name.size(), name) != 0)
                continue;
            m_pos += name.size();
            // exp is the one entry whose stored value is not used; its argument is read here as a
            // bracketed sum.
            if (name == "exp") {
                if (!Take('('))
                    throw std::runtime_error("exp without (");
                const double v = Sum();
                if (!Take(')'))
                    throw std::runtime_error("missing )");
                return std::exp(v);
            }
            return value;
        }
        throw std::runtime_error("unknown word at " + std::to_string(m_pos));
    }

    std::string m_text;
    double m_x;
    std::vector<std::pair<std::string, double>> m_vars;
    std::size_t m_pos = 0;
};

} // namespace

// The formula shown beside a model and printed in the report is the function
// the fit uses: read with the parameters' names it gives the model's values.
TEST(FitModelsTest, FormulaTextIsTheFunctionFitted) {
    // Parameters away from special values, so that no term can hide.
    for (const FitModel& m : FitModelCatalogue) {
        SCOPED_TRACE(m.GetName() + " \"" + m.GetFormula() + "\"");
        std::vector<double> a;
        // The values rise as 0.7, 1.07, 1.44 and so on, all different, so a formula with two
        // parameters swapped is likely to show up.
        for (int i = 0; i < m.GetParameterCount(); ++i)
            a.push_back(0.7 + 0.37 * i);
        for (double x : {0.3, 1.1, 2.9}) {
            double y = 0.0;
            std::vector<double> dyda(a.size());
            m.Evaluate(x, a.data(), y, dyda.data());
            double shown = std::nan("");
            try {
                shown = FormulaReader(m.GetFormula(), m.GetParameterNames(), a, x).Value();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                // A text that cannot be read fails for the other x values too, so one failure per
                // model is enough; the loop goes on with the next model.
                break;
            }
            // The two sides may do their arithmetic in a different order, so they have to agree to
            // rounding only, not bit for bit.
            EXPECT_NEAR(shown, y, 1e-12 * std::max(1.0, std::fabs(y))) << "x = " << x;
        }
    }
}

// The 2 Gaussians guess finds the two peaks of the data, up or down, with
// their heights, widths and the baseline, the left peak first.
TEST(FitModelsTest, TwoGaussiansGuessFindsBothPeaks) {
    using V = std::vector<double>;
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        V x, y;
        for (int i = 0; i <= 200; ++i) {
            const double v = 0.5 * i;
            x.push_back(v);
            // The divisors are squared widths: 64 gives width 8 at 65, and 36 gives width 6 at 25.
            // The right peak is written first and is the smaller one, while the result must list
            // the left one first.
            y.push_back(1.0 + sign * (3.0 * std::exp(-0.5 * (v - 65) * (v - 65) / 64.0) +
                                      5.0 * std::exp(-0.5 * (v - 25) * (v - 25) / 36.0)));
        }
        const V g = fitmodels::GuessGaussians(x, y, 7);
        ASSERT_EQ(g.size(), 7u);
        // The result holds both heights, then both widths, both centres and the baseline. Only the
        // heights change sign for dips; widths stay positive and the baseline stays at 1.
        EXPECT_NEAR(g[0], sign * 5.0, 0.3);
        EXPECT_NEAR(g[1], sign * 3.0, 0.3);
        EXPECT_NEAR(g[2], 6.0, 1.0);
        EXPECT_NEAR(g[3], 8.0, 1.0);
        EXPECT_NEAR(g[4], 25.0, 1.0);
        EXPECT_NEAR(g[5], 65.0, 1.0);
        EXPECT_NEAR(g[6], 1.0, 0.1);
    }
}
