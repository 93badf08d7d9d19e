// Prints the curve fitting dialog's Estimate for each trace on standard
// input, as tests/fit_reference.py asks for it. Input, per trace: a line
// "<model index> <point count>", then the x values, then the y values
// (white space between numbers). Output, per trace: one line with the
// estimated parameters in the model's order, 17 significant digits.
//
// With the argument --fit it then fits the trace from the estimate as the
// dialog runs a fit (tests/fit_survey.py) and prints a second line: the end
// ("converged", "warned", "failed" or "refused"), the iteration count and
// the parameters the dialog shows at the end. A number after --fit sets the
// dialog's maximum iterations (1 to 1000) in place of its default.
#include "viewer/fitting/MultiFitModel.h"

#include "support/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

void PrintValues(const std::vector<double>& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        std::printf("%s%.17g", i ? " " : "", p[i]);
}

} // namespace

int main(int argc, char** argv) {
    const bool fit = argc > 1 && std::strcmp(argv[1], "--fit") == 0;
    const bool setLimit = fit && argc > 2;
    const int maxIterations = setLimit ? std::atoi(argv[2]) : 0;
    std::cin.imbue(std::locale::classic());
    int index = 0;
    std::size_t n = 0;
    while (std::cin >> index >> n) {
        std::vector<double> x(n), y(n);
        for (double& v : x)
            std::cin >> v;
        for (double& v : y)
            std::cin >> v;
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope(&boxes);
        fitting::MultiFitModel model;
        model.SetXValues(x);
        model.SetYValues(y);
        model.Initialise(fitting::MemoryProfile());
        if (!model.SelectModel(index) || !model.Estimate()) {
            std::fprintf(stderr, "no estimate for model %d\n", index);
            return 1;
        }
        PrintValues(model.Parameters());
        std::printf("\n");
        if (!fit)
            continue;
        if (setLimit && !model.SetMaxIterations(maxIterations)) {
            std::fprintf(stderr, "maximum iterations not in 1 .. 1000: %s\n", argv[2]);
            return 1;
        }
        model.RequestFit();
        const char* end = "refused";
        if (model.StartFit()) {
            auto result = fitting::MultiFitModel::StepResult::Continue;
            while (result == fitting::MultiFitModel::StepResult::Continue)
                result = model.StepFit();
            end = result == fitting::MultiFitModel::StepResult::Failed ? "failed"
                  : boxes.Count() == 0                                 ? "converged"
                                                                       : "warned";
        }
        std::printf("%s %d ", end, model.Iterations());
        PrintValues(model.Parameters());
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
