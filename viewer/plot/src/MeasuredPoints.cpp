/*
 * Splits a trace into stretches of consecutive measured points, so that a gap in x or in the
 * values ends one stretch and the next measured point begins another.
 */
#include "viewer/plot/MeasuredPoints.h"

#include <algorithm>

std::vector<std::vector<support::FloatPoint>> MeasuredStretches(const std::vector<double>& x,
                                                                const std::vector<double>& values) {
    std::vector<std::vector<support::FloatPoint>> stretches(1);
    const std::size_t n = std::min(x.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float px = static_cast<float>(x[i]);
        const float py = static_cast<float>(values[i]);
        if (!IsMeasured(px) || !IsMeasured(py)) {
            if (!stretches.back().empty())
                stretches.emplace_back();
            continue;
        }
        stretches.back().push_back({px, py});
    }
    // A gap at the end leaves an empty stretch behind; with nothing measured the single empty one
    // stays.
    if (stretches.size() > 1 && stretches.back().empty())
        stretches.pop_back();
    return stretches;
}
