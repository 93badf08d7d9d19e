// The fit run against reference fits of a standard Levenberg-Marquardt
// (tests/data/fit_reference.txt, made by tests/fit_reference.py): for every
// model of the catalogue, on a trace that model made with noise (the
// exponentials also on a drifting baseline), from the dialog's own Estimate.
#include "viewer/fitting/MultiFitModel.h"

#include "datamodel/FitModels.h"
#include "support/MessageBox.h"
#include "viewer/fitting/CFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using fitting::MemoryProfile;
using fitting::MultiFitModel;

namespace {

using Values = std::vector<double>;

struct ReferenceLock {
    int index = 0;
    bool converged = false;
    bool determined = true;
    double reducedVariance = 0.0;
    Values errors;
};

struct ReferenceCase {
    std::string name;
    int model = 0;
    Values x, y, start;
    bool converged = false;
    // False when the data do not determine every parameter (the scaled
    // curvature matrix is singular to working precision): only chi-square
    // is then compared.
    bool determined = true;
    double chiSquare = 0.0;
    double reducedVariance = 0.0;
    Values parameters, errors;
    std::vector<ReferenceLock> locks;
};

Values ReadValues(std::istringstream& line) {
    Values v;
    std::string word;
    while (line >> word)
        v.push_back(std::stod(word)); // "inf" and "nan" too
    return v;
}

std::vector<ReferenceCase> LoadReference() {
    std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/fit_reference.txt");
    std::vector<ReferenceCase> cases;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        line.imbue(std::locale::classic());
        std::string key;
        line >> key;
        if (key == "case") {
            cases.emplace_back();
            int n = 0;
            line >> cases.back().name >> cases.back().model >> n;
            continue;
        }
        if (cases.empty() || key.empty() || key[0] == '#')
            continue;
        ReferenceCase& c = cases.back();
        if (key == "x")
            c.x = ReadValues(line);
        else if (key == "y")
            c.y = ReadValues(line);
        else if (key == "start")
            c.start = ReadValues(line);
        else if (key == "status") {
            std::string s;
            line >> s;
            c.converged = s == "converged";
        } else if (key == "determined") {
            std::string s;
            line >> s;
            c.determined = s == "yes";
        } else if (key == "chisq")
            line >> c.chiSquare;
        else if (key == "redvar")
            line >> c.reducedVariance;
        else if (key == "params")
            c.parameters = ReadValues(line);
        else if (key == "errors")
            c.errors = ReadValues(line);
        else if (key == "lock") {
            ReferenceLock lock;
            std::string s, v;
            line >> lock.index >> s >> v;
            lock.converged = s != "failed";
            lock.determined = s == "converged";
            lock.reducedVariance = std::stod(v);
            lock.errors = ReadValues(line);
            c.locks.push_back(lock);
        }
    }
    return cases;
}

// A fit as the dialog runs it: the trace, the model, the values in the rows
// (the Estimate when none are given) and the locks; then Fit.
struct DialogFit {
    DialogFit(const ReferenceCase& c, const Values* values, const std::vector<bool>& locks) {
        model.SetXValues(c.x);
        model.SetYValues(c.y);
        model.Initialise(MemoryProfile());
        model.SelectModel(c.model);
        if (values == nullptr) {
            estimated = model.Estimate();
            estimate = model.Parameters();
        } else {
            std::vector<std::string> texts;
            for (double v : *values) {
                std::ostringstream s;
                s.imbue(std::locale::classic());
                s.precision(17);
                s << v;
                texts.push_back(s.str());
            }
            model.ReadRows(texts, locks);
        }
        model.RequestFit();
        if (!model.StartFit())
            return;
        MultiFitModel::StepResult result = MultiFitModel::StepResult::Continue;
        for (int guard = 0; guard < 5000 && result == MultiFitModel::StepResult::Continue; ++guard)
            result = model.StepFit();
        converged = result == MultiFitModel::StepResult::Stopped && boxes.Count() == 0;
        saidSo = !converged && boxes.Count() == 1 &&
                 (boxes.Boxes()[0].text == MultiFitModel::kNotConvergedMessage ||
                  boxes.Boxes()[0].text == MultiFitModel::kStepFailedMessage);
    }
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    MultiFitModel model;
    bool estimated = false;
    Values estimate;
    bool converged = false;
    bool saidSo = false;
};

bool Usable(double error) { return std::isfinite(error) && error > 0.0; }

// The order in which to compare a fit's parameters: a sum of exponentials
// (catalogue positions 3 to 5: c, a1, k1, a2, k2, ...) reaches one minimum
// with its terms in any order, so they are taken by rate.
std::vector<std::size_t> ComparisonOrder(int model, const Values& p) {
    std::vector<std::size_t> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (model < 3 || model > 5)
        return order;
    std::vector<std::size_t> terms;
    for (std::size_t t = 1; t + 1 < p.size(); t += 2)
        terms.push_back(t);
    std::stable_sort(terms.begin(), terms.end(),
                     [&](std::size_t a, std::size_t b) { return p[a + 1] < p[b + 1]; });
    for (std::size_t j = 0; j < terms.size(); ++j) {
        order[2 * j + 1] = terms[j];
        order[2 * j + 2] = terms[j] + 1;
    }
    return order;
}

} // namespace

// Every model from its Estimate: a fit said to have converged sits at the
// reference's minimum (chi-square to 1e-6, each parameter within a
// thousandth of its error, the errors themselves); any other fit says that it
// did not converge.
TEST(FitReferenceTest, EveryModelReachesTheMinimumOrSaysItDidNot) {
    const std::vector<ReferenceCase> cases = LoadReference();
    ASSERT_EQ(cases.size(), 38u);
    std::vector<bool> seen(static_cast<std::size_t>(MultiFitModel::CatalogueSize()), false);
    // Several exponentials on a baseline none of them has; traces on which
    // the fit once stopped where two rates became one; and Sigmoid curve 2,
    // whose factor n only shifts its midpoint (n and x0 act as one).
    const std::set<std::string> mayNotConverge = {
        "quadruple-exp", "quadruple-exp+drift", "triple-exp+drift", "sigmoid-2",
        "double-exp-on-single", "triple-exp/s2/n1/x0", "triple-exp+drift/s2/n1/x0",
        "quadruple-exp/s3/n0.3/x0", "triple-exp+drift/s3/n1/x1"};
    int converged = 0;
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        seen.at(static_cast<std::size_t>(c.model)) = true;
        const std::vector<bool> none(c.start.size(), false);
        DialogFit fit(c, nullptr, none);
        ASSERT_TRUE(fit.estimated);
        // The reference started where the dialog's Estimate starts.
        ASSERT_EQ(fit.estimate.size(), c.start.size());
        for (std::size_t i = 0; i < c.start.size(); ++i)
            ASSERT_NEAR(fit.estimate[i], c.start[i], 1e-12 * std::fabs(c.start[i]) + 1e-300)
                << "the estimate changed: make the reference again (fit_reference.py)";
        if (!fit.converged) {
            EXPECT_TRUE(fit.saidSo) << "a fit that did not converge must say so";
            // Only the ill-determined ones.
            EXPECT_TRUE(mayNotConverge.count(c.name))
                << "the Estimate should start a fit that converges";
            continue;
        }
        ++converged;
        const MultiFitModel& m = fit.model;
        const double chi = m.ReducedVariance() * static_cast<double>(c.x.size() - c.start.size());
        if (!c.converged || (!c.determined && chi < c.chiSquare * (1 - 1e-6))) {
            // The reference gave up on the way, or stopped where its
            // parameters are not determined (two rates become one): ours
            // must do at least as well.
            EXPECT_LE(chi, c.chiSquare * (1 + 1e-6));
            continue;
        }
        EXPECT_NEAR(chi, c.chiSquare, 1e-6 * c.chiSquare);
        EXPECT_NEAR(m.ReducedVariance(), c.reducedVariance, 1e-6 * c.reducedVariance);
        if (!c.determined)
            continue;
        const std::vector<std::size_t> ours = ComparisonOrder(c.model, m.Parameters());
        const std::vector<std::size_t> theirs = ComparisonOrder(c.model, c.parameters);
        for (std::size_t j = 0; j < c.parameters.size(); ++j) {
            const std::size_t i = ours[j], r = theirs[j];
            if (!Usable(c.errors[r]))
                continue;
            EXPECT_NEAR(m.Parameters()[i], c.parameters[r], 1e-3 * c.errors[r]) << "parameter " << i;
            EXPECT_NEAR(m.ParameterErrors()[i], c.errors[r], 1e-4 * c.errors[r]) << "error " << i;
            // The digits shown are the minimum's. Where chi-square is too
            // flat to tell points a millionth of an error apart, a last digit
            // may differ.
            const std::string shown = m.ValueText(static_cast<int>(i));
            if (shown != fitting::FormatC("%.7g", c.parameters[r])) {
                EXPECT_NEAR(m.Parameters()[i], c.parameters[r], 1e-6 * c.errors[r])
                    << "parameter " << i << " shows " << shown;
            }
        }
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "no reference for model " << i;
    RecordProperty("converged", converged);
}

// With one parameter held at the minimum's value in turn, the others fitted
// from the minimum: the reduced variance and the errors are the reference's
// with that parameter fixed (they divide by the points less the fitted
// parameters), and the held one has no error.
TEST(FitReferenceTest, EachParameterLockedInTurn) {
    for (const ReferenceCase& c : LoadReference()) {
        if (!c.converged || !c.determined)
            continue;
        for (const ReferenceLock& lock : c.locks) {
            SCOPED_TRACE(c.name + " with parameter " + std::to_string(lock.index) + " held");
            if (!lock.converged)
                continue;
            std::vector<bool> locks(c.parameters.size(), false);
            locks[static_cast<std::size_t>(lock.index)] = true;
            DialogFit fit(c, &c.parameters, locks);
            if (!fit.converged) {
                EXPECT_TRUE(fit.saidSo);
                continue;
            }
            const MultiFitModel& m = fit.model;
            EXPECT_NEAR(m.ReducedVariance(), lock.reducedVariance, 1e-6 * lock.reducedVariance);
            EXPECT_EQ(m.ParameterErrors()[static_cast<std::size_t>(lock.index)], 0.0);
            if (!lock.determined)
                continue;
            EXPECT_EQ(m.Parameters()[static_cast<std::size_t>(lock.index)],
                      c.parameters[static_cast<std::size_t>(lock.index)]);
            for (std::size_t i = 0; i < lock.errors.size(); ++i) {
                if (!Usable(lock.errors[i]))
                    continue;
                EXPECT_NEAR(m.ParameterErrors()[i], lock.errors[i], 1e-4 * lock.errors[i])
                    << "error " << i;
            }
        }
    }
}
