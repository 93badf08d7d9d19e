// Traces drawn from the column spans of their lines must give the picture
// that drawing every point gives. Each case draws one graph both ways and
// compares the two pictures pixel by pixel: no colour channel may differ by
// more than one step.

#include "viewer/plot/qt/TraceGraph.h"

#include "support/MessageBox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr int kSpansWidth = 700;
constexpr int kSpansHeight = 450;

// Random walks: noisy traces that cross many rows in every pixel column.
struct Data {
    std::vector<double> x;
    std::shared_ptr<Matrix> values;
    std::vector<std::string> names;
};

Data RandomWalks(int traces, int points, double step, std::uint32_t seed = 7u) {
    Data d;
    for (int j = 0; j < points; ++j)
        d.x.push_back(200.0 + 0.25 * j);
    d.values = std::make_shared<Matrix>(traces, points, 0.0);
    std::uint32_t state = seed;
    for (int t = 0; t < traces; ++t) {
        double v = t * 0.5;
        Matrix::Row& row = (*d.values)[t];
        for (int j = 0; j < points; ++j) {
            state = state * 1664525u + 1013904223u;
            v += step * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
            row[static_cast<size_t>(j)] = v;
        }
        d.names.push_back("Trace " + std::to_string(t + 1));
    }
    return d;
}

class TraceGraphSpansTest : public ::testing::Test {
protected:
    // Loads the data into a graph with automatic ranges.
    static void Load(CTraceGraph& g, const Data& d, std::vector<int> states = {}, std::vector<int> marks = {}) {
        states.resize(d.values->GetRowCount(), 1);
        marks.resize(d.values->GetRowCount(), 0);
        ASSERT_TRUE(g.SetData(d.x, std::shared_ptr<const Matrix>(d.values), {}, d.names, states, marks,
                              d.values->GetRowCount()));
        g.SetTitles("Wavelength [nm]", "CD [mdeg]");
        g.SetXRange(true, 0, 0);
        g.AutoScaleY();
        g.SetYRange(true, 0, 0);
    }

    // The picture with spans and the picture with every point, of the same
    // graph state; the graph is left drawing with spans.
    static void ExpectSamePictures(CTraceGraph& g, const char* what, int width = kSpansWidth, int height = kSpansHeight) {
        g.SetSpanDrawing(false);
        const QImage points = g.Draw(0, 0, width, height, nullptr, nullptr, 2, false)->copy();
        g.SetSpanDrawing(true);
        const QImage spans = g.Draw(0, 0, width, height, nullptr, nullptr, 2, false)->copy();
        ASSERT_EQ(points.size(), spans.size());
        int differing = 0, worst = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < points.height(); ++y) {
            const QRgb* const pointsRow = reinterpret_cast<const QRgb*>(points.constScanLine(y));
            const QRgb* const spansRow = reinterpret_cast<const QRgb*>(spans.constScanLine(y));
            if (std::equal(pointsRow, pointsRow + points.width(), spansRow))
                continue;
            for (int x = 0; x < points.width(); ++x) {
                const QRgb a = pointsRow[x], b = spansRow[x];
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                if (d > 1) {
                    if (differing++ == 0)
                        first = QPoint(x, y);
                    worst = std::max(worst, d);
                }
            }
        }
        EXPECT_EQ(differing, 0) << what << ": first at (" << first.x() << ", " << first.y() << "), worst step "
                                << worst;
        // The traces did set pixels: the picture is not the axes alone.
        int coloured = 0;
        g.KeepLayers(true);
        g.Draw(0, 0, width, height, nullptr, nullptr, 2, false);
        const QImage axes = g.AxesLayer().copy();
        g.KeepLayers(false);
        for (int y = 0; y < spans.height() && coloured <= 100; ++y) {
            const QRgb* const spansRow = reinterpret_cast<const QRgb*>(spans.constScanLine(y));
            const QRgb* const axesRow = reinterpret_cast<const QRgb*>(axes.constScanLine(y));
            for (int x = 0; x < spans.width(); ++x)
                coloured += spansRow[x] != axesRow[x];
        }
        EXPECT_GT(coloured, 100) << what;
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
};

TEST_F(TraceGraphSpansTest, NoisyTracesMatchEveryPointDrawing) {
    // Many points per column, steep steps, traces over each other; with and
    // without the legend (which narrows the plot), in grey levels too.
    CTraceGraph g(false);
    const Data d = RandomWalks(40, 3000, 3.0);
    Load(g, d);
    ExpectSamePictures(g, "noisy");
    g.SetLegend(true);
    ExpectSamePictures(g, "noisy with legend");
    g.SetColourMode(false);
    ExpectSamePictures(g, "noisy in grey");

    // Enough lines that the canvas shares the columns out between threads
    // in bands: the bands' edges must not show.
    CTraceGraph many(false);
    const Data m = RandomWalks(240, 2000, 3.0, 17u);
    Load(many, m);
    ExpectSamePictures(many, "many noisy traces");
}

TEST_F(TraceGraphSpansTest, LargePicturesAndLongTracesMatch) {
    // A window of 3840 x 2160 pixels: many noisy traces shared out in bands,
    // over a falling x (their spans run from right to left).
    CTraceGraph wide(false);
    Data m = RandomWalks(120, 2000, 3.0, 23u);
    std::reverse(m.x.begin(), m.x.end());
    Load(wide, m);
    ExpectSamePictures(wide, "3840 x 2160, falling x", 3840, 2160);

    // One trace of 2,000,000 points.
    CTraceGraph longTrace(false);
    const Data one = RandomWalks(1, 2000000, 1.0, 29u);
    Load(longTrace, one);
    ExpectSamePictures(longTrace, "2,000,000 points");
    longTrace.ZoomInStep(0);
    ExpectSamePictures(longTrace, "2,000,000 points zoomed in");
}

TEST_F(TraceGraphSpansTest, SparseAndZoomedTracesMatch) {
    CTraceGraph g(false);
    // Fewer points than columns: long segments across many columns, both flat
    // and steep.
    const Data sparse = RandomWalks(12, 90, 8.0, 11u);
    Load(g, sparse);
    ExpectSamePictures(g, "sparse");
    // Zoomed far in: segments start and end outside the plot, some at the
    // pixel limit.
    const Data dense = RandomWalks(8, 5000, 2.0, 3u);
    Load(g, dense);
    g.SetXRange(false, 700.0, 701.5);
    g.SetYRange(false, -3.0, 2.0);
    ExpectSamePictures(g, "zoomed in");
    g.SetXRange(false, -5000.0, 9000.0);
    ExpectSamePictures(g, "zoomed out");
}

TEST_F(TraceGraphSpansTest, StatesGapsAndOrderMatch) {
    CTraceGraph g(false);
    Data d = RandomWalks(20, 1500, 4.0, 5u);
    // Gaps: single missing points, a lone point between two gaps, a trace
    // that starts and ends missing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    (*d.values)[3][100] = nan;
    (*d.values)[3][102] = nan;
    (*d.values)[4][0] = nan;
    (*d.values)[4][1499] = nan;
    for (int j = 600; j < 700; ++j)
        (*d.values)[5][static_cast<size_t>(j)] = nan;
    // Removed, baseline (dotted), marked (black with markers) and
    // highlighted traces among the others.
    std::vector<int> states(20, 1), marks(20, 0);
    states[2] = 0;
    states[7] = 2;
    marks[9] = 1;
    Load(g, d, states, marks);
    g.SetHighlightedTrace(11);
    ExpectSamePictures(g, "states");
    g.SetHighlightedTrace(7); // a highlighted baseline is drawn solid
    ExpectSamePictures(g, "highlighted baseline");
}

TEST_F(TraceGraphSpansTest, DescendingLogarithmicAndUnorderedXMatch) {
    CTraceGraph g(false);
    Data d = RandomWalks(10, 2000, 1.0, 9u);
    // Descending x.
    for (size_t j = 0; j < d.x.size(); ++j)
        d.x[j] = 900.0 - 0.3 * static_cast<double>(j);
    Load(g, d);
    ExpectSamePictures(g, "descending");
    // A logarithmic y axis: values <= 0 are missing, each present point is
    // also set as a pixel.
    for (int t = 0; t < 10; ++t)
        for (double& v : (*d.values)[t])
            v = v + 2.0;
    g.SetLogY(1);
    Load(g, d);
    ExpectSamePictures(g, "logarithmic y");
    g.SetLogY(0);
    // x out of order: lines run back over columns they have left.
    std::uint32_t state = 1u;
    for (double& x : d.x) {
        state = state * 1664525u + 1013904223u;
        x = 200.0 + static_cast<double>(state >> 16) / 100.0;
    }
    Load(g, d);
    ExpectSamePictures(g, "unordered x");
}

TEST_F(TraceGraphSpansTest, SpansAreKeptUntilLayoutOrDataChange) {
    CTraceGraph g(false);
    const Data d = RandomWalks(30, 2000, 2.0);
    Load(g, d);
    g.Draw(0, 0, kSpansWidth, kSpansHeight, nullptr, nullptr, 2, false);
    EXPECT_EQ(g.GetSpansComputed(), 30);
    // A repaint, new marks (the selection), new colours: nothing computed.
    g.Draw(0, 0, kSpansWidth, kSpansHeight, nullptr, nullptr, 1, false);
    EXPECT_EQ(g.GetSpansComputed(), 0);
    std::vector<int> marks(30, 0);
    marks[4] = 1;
    ASSERT_TRUE(g.SetData(d.x, std::shared_ptr<const Matrix>(d.values), {}, d.names, std::vector<int>(30, 1),
                          marks, 30));
    g.RecomputeColours();
    g.SetColourMode(false);
    g.Draw(0, 0, kSpansWidth, kSpansHeight, nullptr, nullptr, 2, false);
    EXPECT_EQ(g.GetSpansComputed(), 0);
    // The same values handed over as a copy are recognised too.
    ASSERT_TRUE(g.SetData(d.x, Matrix(*d.values), {}, d.names, std::vector<int>(30, 1), marks, 30));
    g.Draw(0, 0, kSpansWidth, kSpansHeight, nullptr, nullptr, 2, false);
    EXPECT_EQ(g.GetSpansComputed(), 0);
    // A zoom, a new size, new values: computed again.
    g.ZoomInStep(0);
    g.Draw(0, 0, kSpansWidth, kSpansHeight, nullptr, nullptr, 2, false);
    EXPECT_EQ(g.GetSpansComputed(), 30);
    g.Draw(0, 0, kSpansWidth - 10, kSpansHeight, nullptr, nullptr, 1, false);
    EXPECT_EQ(g.GetSpansComputed(), 30);
    Matrix changed(*d.values);
    changed[3][10] += 1.0;
    ASSERT_TRUE(g.SetData(d.x, changed, {}, d.names, std::vector<int>(30, 1), marks, 30));
    g.Draw(0, 0, kSpansWidth - 10, kSpansHeight, nullptr, nullptr, 1, false);
    EXPECT_EQ(g.GetSpansComputed(), 30);
    // Removed traces get no spans until they are shown.
    std::vector<int> states(30, 1);
    states[6] = 0;
    ASSERT_TRUE(g.SetData(d.x, changed, {}, d.names, states, marks, 30));
    g.Draw(0, 0, kSpansWidth - 10, kSpansHeight, nullptr, nullptr, 1, false);
    EXPECT_EQ(g.GetSpansComputed(), 0);
    g.ZoomOutStep(0); // (only a drawn graph zooms)
    g.Draw(0, 0, kSpansWidth - 10, kSpansHeight, nullptr, nullptr, 2, false);
    EXPECT_EQ(g.GetSpansComputed(), 29);
    states[6] = 1;
    ASSERT_TRUE(g.SetData(d.x, changed, {}, d.names, states, marks, 30));
    g.Draw(0, 0, kSpansWidth - 10, kSpansHeight, nullptr, nullptr, 1, false);
    EXPECT_EQ(g.GetSpansComputed(), 1);
}

} // namespace
