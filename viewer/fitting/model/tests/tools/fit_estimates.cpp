// Prints the curve fitting dialog's Estimate for each trace on standard
// input, as tests/fit_reference.py asks for it. Input, per trace: a line
// "<model index> <point count>", then the x values, then the y values
// (white space between numbers). Output, per trace: one line with the
// estimated parameters in the model's order, 17 significant digits.
#include "viewer/fitting/MultiFitModel.h"

#include "support/MessageBox.h"

#include <cstdio>
#include <iostream>
#include <vector>

int main() {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    std::cin.imbue(std::locale::classic());
    int index = 0;
    std::size_t n = 0;
    while (std::cin >> index >> n) {
        std::vector<double> x(n), y(n);
        for (double& v : x)
            std::cin >> v;
        for (double& v : y)
            std::cin >> v;
        fitting::MultiFitModel model;
        model.SetXValues(x);
        model.SetYValues(y);
        model.Initialise(fitting::MemoryProfile());
        if (!model.SelectModel(index) || !model.Estimate()) {
            std::fprintf(stderr, "no estimate for model %d\n", index);
            return 1;
        }
        const std::vector<double>& p = model.Parameters();
        for (std::size_t i = 0; i < p.size(); ++i)
            std::printf("%s%.17g", i ? " " : "", p[i]);
        std::printf("\n");
    }
    return 0;
}
