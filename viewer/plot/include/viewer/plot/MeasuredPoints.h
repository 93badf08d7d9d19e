#pragma once
// Which points of a trace were measured, one rule for every plot of the
// viewer. A point a run never measured (a run stopped before its end, a
// point that failed) holds a missing value: a value, or an x, that is not a
// finite number. A missing point is not drawn and sets no limit of an axis;
// a line breaks at it instead of joining its neighbours (or falling to the
// edge of the plot).

#include "support/PlotMath.h"

#include <cmath>
#include <vector>

// Whether v (a trace value or an x) is a measured number.
inline bool IsMeasured(double v) { return std::isfinite(v); }

// The measured points of a trace (x and values, paired by index up to the
// shorter), as single-precision points in stretches that a missing point
// ends: each stretch is drawn as one line, and no stretch holds a missing
// point. A value that is no finite single-precision number counts as
// missing too. A trace without a measured point gives one empty stretch, so
// that it is still listed.
std::vector<std::vector<support::FloatPoint>> MeasuredStretches(const std::vector<double>& x,
                                                                const std::vector<double>& values);
