#pragma once
// Small numeric helpers of the data model.

#include <ostream>
#include <vector>

// a <= b with a relative tolerance of 2^-23: true when b + 2^-23 * |a| >= a,
// evaluated in double precision. Counts the axis values at or below a limit.
bool FloatLessEqual(float a, float b);

// For i = 0, step, 2 * step, ... below x.size(): when xmin <= x[i] <= xmax
// writes x[i], a tab, y[i] and "\n" in the stream's current number format;
// then one more line end and a flush. A step of 0 is taken as 1; y values
// missing for an x are not written.
void WriteXYColumns(std::ostream& out, const std::vector<double>& x, const std::vector<double>& y,
                    unsigned step, int xmin, int xmax);
