// The traces layer: colours, legend, states, highlight, marks, crosshair and
// missing points.

#include "viewer/plot/TraceGraphModel.h"

#include "RecordingCanvas.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);

class TraceGraphTracesTest : public ::testing::Test {
protected:
    // traces rows of n points, x 0..n-1, trace t at value t + 1.
    void Load(int traces, int n, std::vector<int> states = {}, std::vector<int> marks = {}, int legend = -1) {
        std::vector<double> x;
        for (int j = 0; j < n; ++j)
            x.push_back(j);
        Matrix m(traces, n, 0.0);
        std::vector<std::string> names;
        for (int t = 0; t < traces; ++t) {
            for (int j = 0; j < n; ++j)
                m[t][static_cast<size_t>(j)] = t + 1;
            names.push_back("T" + std::to_string(t));
        }
        Load(x, m, names, states, marks, legend < 0 ? traces : legend);
    }
    void Load(const std::vector<double>& x, const Matrix& m, std::vector<std::string> names = {},
              std::vector<int> states = {}, std::vector<int> marks = {}, int legend = 1) {
        ASSERT_TRUE(graph.SetData(x, m, {}, names, states, marks, legend));
        graph.SetXRange(true, 0, 0);
        graph.AutoScaleY();
        graph.SetYRange(true, 0, 0);
        drawn.Draw(graph, 800, 600);
    }
    // The trace polylines (not the legend samples, which have two points).
    std::vector<Drawn> TraceLines() const {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn.traces.Of(Drawn::Polyline))
            if (d.points.size() > 2)
                out.push_back(d);
        return out;
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    TraceGraphModel graph{false};
    DrawnGraph drawn;
};

} // namespace

TEST_F(TraceGraphTracesTest, ColourIndexesAndGroups) {
    Load(5, 4);
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 5u);
    const COLORREF expected[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 255, 255),
                                 RGB(255, 0, 255)};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].colour, expected[i]) << i;
        EXPECT_EQ(lines[i].style, kPenSolid);
        EXPECT_EQ(lines[i].width, 1);
    }

    // 20 traces: neighbours share an index.
    Load(20, 4);
    const auto many = TraceLines();
    ASSERT_EQ(many.size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(many[i].colour, graph.GetTraceColour(int(i / 2) + 1)) << i;

    // Once assigned, the wheel's colours.
    graph.RecomputeColours();
    drawn.Draw(graph, 800, 600, 1);
    EXPECT_EQ(TraceLines()[1].colour, graph.GetColourList()[1]);
}

TEST_F(TraceGraphTracesTest, LegendRows) {
    graph.SetLegend(true);
    Load(20, 4, {}, {}, 20);
    const auto texts = drawn.traces.Texts();
    ASSERT_EQ(texts.size(), 10u); // every second trace
    EXPECT_EQ(texts[0].text, "T0");
    EXPECT_EQ(texts[1].text, "T2");
    EXPECT_EQ(texts[9].text, "T18");
    EXPECT_EQ(texts[0].font.height, 12);
    EXPECT_EQ(texts[0].font.width, 6);
    EXPECT_EQ(graph.GetTitleFont().height, 12);
    // 16 rows fill the frame and its margins: 1.04 dy / 16.
    const double dy = graph.SpanY();
    const double y1 = graph.GetLayoutYRange().y, x1 = graph.GetLayoutXRange().y;
    const double h = 1.04 * dy / 16;
    const double legendX = x1 + graph.MarginX() + 0.02 * graph.SpanX();
    for (int r = 0; r < 2; ++r) {
        const TwoDPoint text = graph.WorldToPixel(TwoDPoint(legendX, y1 + graph.MarginY() - r * h - 0.1 * h));
        EXPECT_EQ(texts[size_t(r)].points[0], (PixelPoint{RoundHalfAwayFromZero(text.x), RoundHalfAwayFromZero(text.y)}));
    }
    // The sample lines in the traces' colours, 5 % of the x span long.
    std::vector<Drawn> samples;
    for (const Drawn& d : drawn.traces.Of(Drawn::Polyline))
        if (d.points.size() == 2)
            samples.push_back(d);
    ASSERT_EQ(samples.size(), 10u);
    EXPECT_EQ(samples[1].colour, graph.GetTraceColour(2)); // trace 2 is in the second colour group
    const TwoDPoint from = graph.WorldToPixel(TwoDPoint(legendX, y1 + graph.MarginY() - h));
    const TwoDPoint to = graph.WorldToPixel(TwoDPoint(x1 + graph.MarginX() + 0.07 * graph.SpanX(), 0));
    EXPECT_EQ(samples[1].points[0], (PixelPoint{RoundHalfAwayFromZero(from.x), RoundHalfAwayFromZero(from.y)}));
    EXPECT_EQ(samples[1].points[1].x, RoundHalfAwayFromZero(to.x));

    // Ten entries: rows of 0.07 dy.
    Load(10, 4, {}, {}, 10);
    const auto ten = drawn.traces.Texts();
    ASSERT_EQ(ten.size(), 10u);
    const double step = graph.WorldToPixel(TwoDPoint(0, 0)).y - graph.WorldToPixel(TwoDPoint(0, 0.07 * graph.SpanY())).y;
    EXPECT_NEAR(ten[1].points[0].y - ten[0].points[0].y, step, 1.0);
}

// A legend name that is the name of a file, or begins with one before
// "::" (a trace added from that file), is handed on with those bytes marked
// as a file name: the rest, and every other name, are texts of the data.
// Every name has the room from its place to the picture's right edge, so a
// long one can be elided there rather than cut.
TEST_F(TraceGraphTracesTest, LegendNamesMarkTheirFileNames) {
    const std::string file = "Kinetik \xC3\x9C" "berlauf \xE2\x80\x93 \xE6\xB8\xAC\xE5\xAE\x9A.dsx";
    const struct {
        std::string name;
        size_t fileNameBytes;
    } cases[] = {
        {file, file.size()},
        {file + "::222", file.size()},
        {"222", 0},
        {file + "x", 0},                 // another text that begins like it
        {"Temp \xB0" "C", 0},           // a label of the data (Windows-1252)
        {"other.dsx::222", 0},           // not a file this graph was told of
    };
    graph.SetLegend(true);
    graph.SetFileNames({file, "third.dsx"});
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    Matrix m(static_cast<int>(names.size()), 3, 1.0);
    Load({0, 1, 2}, m, names, {}, {}, static_cast<int>(names.size()));
    const auto texts = drawn.traces.Texts();
    ASSERT_EQ(texts.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].text, cases[i].name);
        EXPECT_EQ(texts[i].fileNameBytes, cases[i].fileNameBytes);
        EXPECT_GT(texts[i].maxWidth, 0);
        EXPECT_EQ(texts[i].points[0].x + texts[i].maxWidth, 798);
    }
}

TEST_F(TraceGraphTracesTest, StatesHighlightAndOverlay) {
    graph.SetLegend(true);
    Load(3, 5, {1, 2, 0});
    auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 2u); // the removed trace is not drawn ...
    EXPECT_EQ(lines[1].style, kPenDot); // ... the baseline is dotted
    ASSERT_EQ(drawn.traces.Texts().size(), 2u); // ... nor listed
    EXPECT_EQ(drawn.traces.TextOf("T2"), nullptr);

    // The highlighted trace: black and solid even as a baseline, its name in
    // red 20 pixels above the mouse.
    graph.SetHighlightedTrace(1);
    graph.HitTestTrace(-100, -100); // stores the mouse, highlights nothing
    graph.SetHighlightedTrace(1);
    drawn.Draw(graph, 800, 600, 1);
    lines = TraceLines();
    EXPECT_EQ(lines[1].colour, kBlack);
    EXPECT_EQ(lines[1].style, kPenSolid);
    const Drawn* name = nullptr;
    for (const Drawn& d : drawn.traces.items)
        if (d.kind == Drawn::Text && d.colour == RGB(255, 0, 0))
            name = &d;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, "T1");
    EXPECT_EQ(name->points[0], (PixelPoint{-100, -120}));
    EXPECT_EQ(name->font.height, -13); // 10 points at 96 dpi
    EXPECT_TRUE(name->font.faceName.empty());
    graph.SetShowHighlightedName(false);
    drawn.Draw(graph, 800, 600, 1);
    EXPECT_EQ(drawn.traces.Texts().size(), 2u);

    // An overlay: all black, no legend.
    graph.SetHighlightedTrace(-1);
    drawn.Draw(graph, 800, 600, 1, true);
    EXPECT_TRUE(drawn.traces.Texts().empty());
    for (const Drawn& line : TraceLines())
        EXPECT_EQ(line.colour, kBlack);
}

TEST_F(TraceGraphTracesTest, LinesBreakAtMissingPoints) {
    graph.SetLogY(1);
    Matrix m(1, 5, 0.0);
    m[0] = {1, 10, 0, 100, 1000};
    Load({1, 2, 3, 4, 5}, m);
    const auto lines = TraceLines();
    auto polylines = drawn.traces.Of(Drawn::Polyline);
    ASSERT_EQ(polylines.size(), 2u);
    EXPECT_EQ(polylines[0].points.size(), 2u);
    EXPECT_EQ(polylines[1].points.size(), 2u);
    size_t pixels = 0;
    for (const Drawn& d : drawn.traces.Of(Drawn::Pixels))
        pixels += d.points.size();
    EXPECT_EQ(pixels, 4u);
    EXPECT_EQ(polylines[1].points[0], drawn.traces.Of(Drawn::Pixels)[1].points[0]);

    // On a linear axis a value or an x that is no number leaves a gap too.
    graph.SetLogY(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m[0] = {1, 2, nan, 4, 5};
    Load({1, 2, 3, std::numeric_limits<double>::infinity(), 5}, m);
    polylines = drawn.traces.Of(Drawn::Polyline);
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0].points.size(), 2u);
    ASSERT_EQ(drawn.traces.Of(Drawn::Pixels).size(), 1u); // the lone last point
    for (const Drawn& d : drawn.traces.items)
        for (const PixelPoint& p : d.points)
            EXPECT_TRUE(std::abs(p.x) < 10000 && std::abs(p.y) < 10000);
}

TEST_F(TraceGraphTracesTest, OnePointIsOnePixel) {
    Load(3, 1);
    EXPECT_TRUE(drawn.traces.Of(Drawn::Polyline).empty());
    const auto pixels = drawn.traces.Of(Drawn::Pixels);
    ASSERT_EQ(pixels.size(), 3u);
    EXPECT_EQ(pixels[0].colour, RGB(255, 0, 0));
    // Each trace is clipped to the frame, enlarged by a pixel.
    const auto clips = drawn.traces.Of(Drawn::Clip);
    ASSERT_EQ(clips.size(), 3u);
    const TwoDPoint a = graph.WorldToPixel(TwoDPoint(graph.GetLayoutXRange().x, graph.GetLayoutYRange().y));
    EXPECT_EQ(clips[0].rect.left, RoundHalfAwayFromZero(a.x) - 1);
    EXPECT_EQ(clips[0].rect.top, RoundHalfAwayFromZero(a.y) - 1);
}

TEST_F(TraceGraphTracesTest, MarkersAndCrosshair) {
    const struct {
        int points;
        std::vector<int> marked; // point indexes with a marker
    } cases[] = {
        {25, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}},
        {7, {0, 6}},
        {31, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}},
    };
    for (const auto& c : cases) {
        Load(2, c.points, {1, 1}, {0, 1});
        const auto rects = drawn.traces.Of(Drawn::Rect);
        ASSERT_EQ(rects.size(), c.marked.size()) << c.points;
        const int r = static_cast<int>((800 + 600) * 0.005 * 0.5);
        for (size_t k = 0; k < rects.size(); ++k) {
            const TwoDPoint p = graph.WorldToPixel(TwoDPoint(c.marked[k], 2));
            EXPECT_EQ(rects[k].rect.left, RoundHalfAwayFromZero(p.x - r));
            EXPECT_EQ(rects[k].rect.right, RoundHalfAwayFromZero(p.x + r));
            EXPECT_EQ(rects[k].colour, kBlack);
        }
        // The marked trace is drawn again, in black, after the traces.
        const auto lines = TraceLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].colour, kBlack);
        EXPECT_EQ(lines[2].points, lines[1].points);
    }

    // One marked trace and a cursor: a light grey cross through its point
    // spanning the frame.
    Load(2, 10, {1, 1}, {0, 1});
    graph.SetCursorPoint(3);
    drawn.Draw(graph, 800, 600, 1);
    auto cross = drawn.traces.LinesIn(RGB(190, 190, 190));
    ASSERT_EQ(cross.size(), 2u);
    const TwoDPoint p = graph.WorldToPixel(TwoDPoint(3, 2));
    const TwoDPoint a = graph.WorldToPixel(TwoDPoint(graph.GetLayoutXRange().x, graph.GetLayoutYRange().x));
    const TwoDPoint b = graph.WorldToPixel(TwoDPoint(graph.GetLayoutXRange().y, graph.GetLayoutYRange().y));
    EXPECT_EQ(cross[0].points[0], (PixelPoint{int(a.x), int(p.y)}));
    EXPECT_EQ(cross[0].points[1], (PixelPoint{int(b.x), int(p.y)}));
    EXPECT_EQ(cross[1].points[0], (PixelPoint{int(p.x), int(a.y)}));
    EXPECT_EQ(cross[1].points[1], (PixelPoint{int(p.x), int(b.y)}));

    const struct {
        const char* what;
        std::function<void()> change;
    } none[] = {
        {"two marked traces", [&] { graph.SetTraceMarks({1, 1}); }},
        {"cursor off", [&] { graph.SetCursorPoint(-1); }},
        {"crosshair hidden", [&] { graph.SetCrosshairShown(false); }},
        {"read-out inactive", [&] { graph.SetCursorReadoutActive(false); }},
        // Shorter data than the cursor point: no crosshair rather than a read past the end.
        {"cursor beyond the data", [&] { Load(2, 3, {1, 1}, {0, 1}); }},
    };
    for (const auto& c : none) {
        Load(2, 10, {1, 1}, {0, 1});
        graph.SetCursorPoint(3);
        graph.SetCrosshairShown(true);
        graph.SetCursorReadoutActive(true);
        graph.SetCursorPoint(c.what == std::string("cursor beyond the data") ? 7 : 3);
        c.change();
        drawn.Draw(graph, 800, 600, 1);
        EXPECT_TRUE(drawn.traces.LinesIn(RGB(190, 190, 190)).empty()) << c.what;
    }

    // A marked trace that is a baseline or removed gets no markers.
    Load(2, 10, {1, 2}, {0, 1});
    EXPECT_TRUE(drawn.traces.Of(Drawn::Rect).empty());
    RecordingCanvas canvas;
    EXPECT_EQ(graph.DrawMarkedTrace(5, canvas), -1);
    EXPECT_EQ(graph.DrawMarkedTrace(1, canvas), 1);
}

namespace {

// A canvas that takes lines as column spans and keeps each layer's spans.
class SpanRecordingCanvas : public RecordingCanvas {
public:
    bool DrawsSpans() const override { return true; }
    void SpanLayers(const ColumnSpan* const* lists, const int* counts, const COLORREF*, const signed char*,
                    int layers) override {
        for (int k = 0; k < layers; ++k)
            spans.emplace_back(lists[k], lists[k] + counts[k]);
    }
    std::vector<std::vector<ColumnSpan>> spans;
};

// Long noisy traces (long enough for the work to be shared between threads).
std::shared_ptr<const Matrix> Walks(int traces, int points) {
    auto m = std::make_shared<Matrix>(traces, points, 0.0);
    std::uint32_t state = 5u;
    for (int t = 0; t < traces; ++t) {
        double v = t;
        for (int j = 0; j < points; ++j) {
            state = state * 1664525u + 1013904223u;
            v += static_cast<double>(state >> 8) / 16777216.0 - 0.5;
            (*m)[t][static_cast<size_t>(j)] = v;
        }
    }
    return m;
}

} // namespace

TEST_F(TraceGraphTracesTest, SpansAfterResizesAndZoomsAreThoseOfAFreshGraph) {
    // One graph taken through sizes and ranges one after the other, against
    // a new graph drawn at each step: what one step worked out and kept
    // must never show in the next.
    constexpr int kPoints = 250000;
    auto x = std::make_shared<const std::vector<double>>([] {
        std::vector<double> v(kPoints);
        for (int j = 0; j < kPoints; ++j)
            v[static_cast<size_t>(j)] = 0.01 * j;
        return v;
    }());
    const struct {
        int width, height;
        double x0, x1, y0, y1;
        const char* what;
    } steps[] = {
        {700, 450, 0, 2500, -400, 400, "first"},
        {690, 450, 0, 2500, -400, 400, "narrower"},
        {690, 400, 0, 2500, -400, 400, "lower"},
        {690, 400, 0, 2500, -300, 350, "y range"},
        {690, 400, 300, 2100, -300, 350, "x range"},
        {700, 450, 300, 2100, -300, 350, "back to the first size"},
    };
    for (const int traces : {1, 3}) {
        const std::shared_ptr<const Matrix> values = Walks(traces, kPoints);
        TraceGraphModel kept(false);
        ASSERT_TRUE(kept.SetData(x, values, {}, {}, {}, {}, traces));
        for (const auto& s : steps) {
            const auto draw = [&s](TraceGraphModel& g) {
                g.SetXRange(false, s.x0, s.x1);
                g.SetYRange(false, s.y0, s.y1);
                RecordingCanvas axes;
                SpanRecordingCanvas canvas;
                g.BeginDraw(0, 0, s.width, s.height, false, 96, 2, false);
                g.DrawAxesLayer(axes);
                g.DrawTracesLayer(canvas);
                g.EndDraw();
                return canvas.spans;
            };
            TraceGraphModel fresh(false);
            ASSERT_TRUE(fresh.SetData(x, values, {}, {}, {}, {}, traces));
            const std::vector<std::vector<ColumnSpan>> expected = draw(fresh);
            ASSERT_EQ(expected.size(), static_cast<size_t>(traces)) << s.what;
            EXPECT_GT(expected[0].size(), 100u) << s.what;
            EXPECT_TRUE(draw(kept) == expected) << traces << " traces, " << s.what;
        }
    }
}
