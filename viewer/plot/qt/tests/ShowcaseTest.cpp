// A graph as a scientist sees it, written to trace-graph.png in the working
// folder for looking at: a CD spectrum with a baseline and two more traces,
// legend and axes.

#include "viewer/plot/qt/TraceGraph.h"

#include "support/MessageBox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

// Synthetic curves go through data, titles, ranges and drawing in turn; the assertions cover only
// loading, a non-null picture and saving, so its look is left to the eye.
TEST(TraceGraphShowcaseTest, WritesAPicture) {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped(&presenter);
    std::vector<double> x;
    for (int j = 0; j <= 500; ++j)
        x.push_back(190.0 + 0.2 * j);
    Matrix m(4, 501, 0.0);
    for (int j = 0; j <= 500; ++j) {
        const double w = x[static_cast<size_t>(j)];
        // A Gaussian: 1 at the centre, 1/e one width away, so band(193, 6) is about 0.37 at 199.
        const auto band = [w](double centre, double width) { return std::exp(-std::pow((w - centre) / width, 2)); };
        m[0][static_cast<size_t>(j)] = 35 * band(193, 6) - 32 * band(208, 7) - 29 * band(222, 8);
        m[1][static_cast<size_t>(j)] = 0.8 * m[0][static_cast<size_t>(j)] + 2 * std::sin(j * 0.05);
        m[2][static_cast<size_t>(j)] = 15 * band(196, 7) - 18 * band(217, 10);
        m[3][static_cast<size_t>(j)] = 0.5;
    }
    CTraceGraph graph(false);
    // The literal is split after \xB0 because C is a hex digit and would be read into the escape.
    ASSERT_TRUE(graph.SetData(x, m, {}, {"Lysozyme 20 \xB0" "C", "Lysozyme 80 \xB0" "C", "Poly-L-lysine", "Baseline"},
                              {1, 1, 1, 2}, {0, 0, 0, 0}, 4));
    graph.SetTitles("Wavelength [nm]", "CD [mdeg]");
    graph.SetLegend(true);
    graph.SetXRange(true, 0, 0);
    graph.AutoScaleY();
    graph.SetYRange(true, 0, 0);
    // Read while the range is automatic, then fixed an eighth wider at each end: -40..40 would
    // become -50..50.
    const TwoDPoint y = graph.GetYRange();
    const double margin = 0.125 * (y.y - y.x);
    graph.SetYRange(false, y.x - margin, y.y + margin);
    const QImage* picture = graph.Draw(0, 0, 1000, 700, nullptr, nullptr, 2, false);
    ASSERT_FALSE(picture->isNull());
    EXPECT_TRUE(picture->save(QStringLiteral("trace-graph.png")));
}
