/*
 * Gives a 2D point an optional third component under one flag: Homogenise adds w = 1, Transform
 * multiplies by a 3 x 3 matrix, and Dehomogenise divides w back out. The flag also decides whether
 * index 2 is valid.
 */
#include "viewer/plot/TwoDPoint.h"

#include "viewer/plot/ViewerError.h"

#include <string>

namespace {

[[noreturn]] void ThrowIndexError(bool homogeneous, int index) {
    throw QMViewerError(std::string(homogeneous ? "Homogenised 2D point index error. index = "
                                                : "2D point index error. index = ") +
                        std::to_string(index));
}

} // namespace

double& TwoDPoint::operator[](int index) {
    switch (index) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        if (m_homogeneous)
            return m_w;
        break;
    default:
        break;
    }
    ThrowIndexError(m_homogeneous, index);
}

// The cast lets both overloads share one index check; the value is returned by copy, so nothing is
// written.
double TwoDPoint::operator[](int index) const { return const_cast<TwoDPoint&>(*this)[index]; }

void TwoDPoint::Homogenise() {
    if (!m_homogeneous) {
        m_w = 1.0;
        m_homogeneous = true;
    }
}

void TwoDPoint::Dehomogenise() {
    if (m_homogeneous) {
        x /= m_w;
        y /= m_w;
        m_homogeneous = false;
    }
}

void TwoDPoint::Transform(const Matrix& m) {
    Homogenise();
    // Homogenise has already run, so a matrix of another size leaves x and y alone but the point
    // homogeneous.
    if (m.GetRowCount() != 3 || m.GetColumnCount() != 3)
        return;
    const double in[3] = {x, y, m_w};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const Matrix::Row& row = m[i];
        double sum = 0.0;
        for (int j = 0; j < 3; ++j)
            sum += row[static_cast<size_t>(j)] * in[j];
        out[i] = sum;
    }
    x = out[0];
    y = out[1];
    m_w = out[2];
    Dehomogenise();
}
