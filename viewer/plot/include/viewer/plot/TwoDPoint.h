#pragma once
// TwoDPoint: the plot engine's point, an (x, y) pair that can carry a third,
// homogeneous coordinate w so that it can be multiplied by 3 x 3 transform
// matrices.

#include "datamodel/Matrix.h"

class TwoDPoint {
public:
    TwoDPoint() = default;
    TwoDPoint(double x, double y) : x(x), y(y) {}
    // A copy takes x, y, w and the homogeneous flag.
    TwoDPoint(const TwoDPoint&) = default;
    TwoDPoint& operator=(const TwoDPoint&) = default;
    virtual ~TwoDPoint() = default;

    // x (0), y (1) or, while homogeneous, w (2). Any other index throws
    // QMViewerError: "2D point index error. index = <i>", or "Homogenised 2D
    // point index error. index = <i>" while homogeneous.
    double& operator[](int index);
    double operator[](int index) const;

    // When not homogeneous: w := 1.
    void Homogenise();
    // When homogeneous: x and y divided by w, no longer homogeneous.
    void Dehomogenise();
    // Homogenises, then, for a 3 x 3 matrix only, replaces (x, y, w) by the
    // matrix times that column and dehomogenises. Any other shape leaves the
    // point as it is, homogeneous.
    void Transform(const Matrix& m);

    bool IsHomogeneous() const { return m_homogeneous; }
    double W() const { return m_w; }

    double x = 0.0;
    double y = 0.0;

private:
    double m_w = 1.0; // valid only while homogeneous
    bool m_homogeneous = false;
};
