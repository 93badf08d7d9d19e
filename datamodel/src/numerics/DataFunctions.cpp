/*
 * Compares floats with a relative tolerance and writes paired samples as tab-separated rows.
 */
#include "datamodel/DataFunctions.h"

#include <cmath>

bool FloatLessEqual(float a, float b) {
    constexpr double kEpsilon = 1.1920928955078125e-7; // 2^-23
    const double da = a;
    // The slack scales with a, so a = 0 gets none; a NaN gives false.
    return static_cast<double>(b) + kEpsilon * std::fabs(da) >= da;
}

void WriteXYColumns(std::ostream& out, const std::vector<double>& x, const std::vector<double>& y,
                    unsigned step, int xmin, int xmax) {
    // A zero step would never advance the loop below.
    if (step == 0) {
        step = 1;
    }
    const double low = xmin;
    const double high = xmax;
    for (size_t i = 0; i < x.size() && i < y.size(); i += step) {
        if (low <= x[i] && x[i] <= high) {
            out << x[i] << '\t' << y[i] << '\n';
        }
    }
    out << '\n';
    out.flush();
}
