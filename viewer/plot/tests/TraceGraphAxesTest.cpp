// World window, transforms, the steps of a Draw and the axes layer.

#include "viewer/plot/TraceGraphModel.h"

#include "RecordingCanvas.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class TraceGraphAxesTest : public ::testing::Test {
protected:
    // One trace over x 0..100, shown over x0..x1, y0..y1.
    void Load(double x0, double x1, double y0, double y1, int logX = 0, int logY = 0) {
        graph.SetLogX(logX);
        graph.SetLogY(logY);
        std::vector<double> x;
        for (int i = 0; i <= 10; ++i)
            x.push_back(logX ? std::pow(10.0, i / 10.0) : i * 10.0);
        ASSERT_TRUE(graph.SetData(x, Matrix(1, 11, 5.0), {}, {"A"}, {1}, {0}, 1));
        graph.SetXRange(false, x0, x1);
        graph.SetYRange(false, logY ? std::pow(10.0, y0) : y0, logY ? std::pow(10.0, y1) : y1);
    }
    // The x axis's tick labels: the texts below the frame but its title.
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn.axes.Texts())
            if (d.font.escapement == 0 && d.text != graph.GetXTitle() &&
                d.points[0].y > graph.GetPlotAreaBox().bottom)
                out.push_back(d.text);
        return out;
    }
    bool HasLabel(const std::string& text) const {
        const auto labels = Labels();
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    TraceGraphModel graph{false};
    DrawnGraph drawn;
};

} // namespace

TEST_F(TraceGraphAxesTest, WindowAndMapping) {
    // Before any layout a point only moves by the plot's origin.
    const TwoDPoint raw = graph.WorldToPixel(TwoDPoint(3, 4));
    EXPECT_EQ(raw.x, 3.0);
    EXPECT_EQ(raw.y, -4.0);

    Load(0, 100, 0, 10);
    drawn.Draw(graph, 400, 300);
    EXPECT_DOUBLE_EQ(graph.WindowX0(), -17.0);
    EXPECT_DOUBLE_EQ(graph.WindowX1(), 107.0);
    EXPECT_NEAR(graph.WindowY0(), -1.4, 1e-12);
    EXPECT_NEAR(graph.WindowY1(), 10.7, 1e-12);
    EXPECT_DOUBLE_EQ(graph.MarginX(), 2.0);
    EXPECT_NEAR(graph.MarginY(), 0.2, 1e-12);

    const struct {
        double wx, wy, px, py;
    } points[] = {{0, 0, 54.84, 265.29}, {100, 10, 377.42, 17.36}};
    for (const auto& p : points) {
        const TwoDPoint pixel = graph.WorldToPixel(TwoDPoint(p.wx, p.wy));
        EXPECT_NEAR(pixel.x, p.px, 0.005);
        EXPECT_NEAR(pixel.y, p.py, 0.005);
        const TwoDPoint back = graph.PixelToWorld(pixel);
        EXPECT_NEAR(back.x, p.wx, 1e-9);
        EXPECT_NEAR(back.y, p.wy, 1e-9);
    }
    // Far away and not-a-number positions stay within the pixel limits.
    const TwoDPoint far = graph.WorldToPixel(TwoDPoint(1e6, -1e6));
    EXPECT_EQ(far.x, 10000.0);
    EXPECT_EQ(far.y, 10000.0);
    const TwoDPoint nan = graph.WorldToPixel(TwoDPoint(std::nan(""), 0));
    EXPECT_EQ(nan.x, -10000.0);

    graph.SetLegend(true);
    drawn.Draw(graph, 400, 300, 2);
    EXPECT_DOUBLE_EQ(graph.WindowX1(), 127.0);
}

TEST_F(TraceGraphAxesTest, DrawModesDecideTheLayout) {
    Load(0, 100, 0, 10);
    drawn.Draw(graph, 400, 300, 1); // a new rectangle lays out whatever the mode
    EXPECT_EQ(drawn.pass.mode, 2);
    EXPECT_TRUE(drawn.pass.sizeChanged);
    EXPECT_TRUE(graph.IsDrawn());

    graph.SetXRange(false, 10, 20);
    drawn.Draw(graph, 400, 300, 1); // plain repaint: the old layout stays
    EXPECT_FALSE(drawn.pass.Layout());
    EXPECT_TRUE(drawn.axes.items.empty());
    EXPECT_EQ(graph.GetLayoutXRange().x, 0.0);

    drawn.Draw(graph, 400, 300, 3); // the layout range is put back
    EXPECT_EQ(graph.GetXRange().x, 0.0);
    EXPECT_EQ(graph.GetXRange().y, 100.0);

    graph.SetXRange(false, 10, 20);
    drawn.Draw(graph, 400, 300, 2);
    EXPECT_EQ(graph.GetLayoutXRange().x, 10.0);
    EXPECT_EQ(graph.GetLayoutXRange().y, 20.0);

    const auto pass = graph.BeginDraw(0, 0, 400, 300, true, 600, 1, false);
    EXPECT_EQ(pass.mode, 2);
    EXPECT_TRUE(graph.IsPrinting());
    EXPECT_FALSE(graph.IsDrawn());

    // An overlay's axes layer is empty; its window and transforms are laid out.
    drawn.Draw(graph, 300, 200, 2, true);
    EXPECT_TRUE(graph.IsOverlay());
    EXPECT_TRUE(drawn.axes.items.empty());
    EXPECT_DOUBLE_EQ(graph.WindowX0(), 10.0 - 0.2 - 1.5);
}

TEST_F(TraceGraphAxesTest, ARangeThatCannotBeMappedNeverReachesTheLayout) {
    // Never given a range: the layout widens 0..0 to -1..1 and stays finite.
    ASSERT_TRUE(graph.SetData({1, 2}, Matrix(1, 2, 3.0), {}, {}, {1}, {0}, 1));
    drawn.Draw(graph, 400, 300);
    EXPECT_EQ(graph.GetLayoutYRange().x, -1.0);
    EXPECT_EQ(graph.GetLayoutYRange().y, 1.0);
    for (const auto& m : {graph.GetWorldToDevice(), graph.GetDeviceToWorld()})
        for (int i = 0; i < 3; ++i)
            for (double v : m[i])
                EXPECT_TRUE(std::isfinite(v));

    // A flat trace auto-scaled: one unit each side.
    graph.SetXRange(true, 0, 0);
    graph.AutoScaleY();
    graph.SetYRange(true, 0, 0);
    drawn.Draw(graph, 400, 300);
    EXPECT_EQ(graph.GetLayoutYRange().x, 2.0);
    EXPECT_EQ(graph.GetLayoutYRange().y, 4.0);
    EXPECT_GT(graph.SpanY(), 0.0);
}

TEST_F(TraceGraphAxesTest, TickLoopStartsAtTheStepBelowTheMinimum) {
    Load(2.5, 10, 0, 10);
    drawn.Draw(graph, 800, 600);
    EXPECT_EQ(graph.GetXScale().GetMajorStep(), 1.0);
    EXPECT_FALSE(HasLabel("2"));
    EXPECT_TRUE(HasLabel("3"));
    EXPECT_TRUE(HasLabel("10"));

    Load(-2.5, 5, 0, 10);
    drawn.Draw(graph, 800, 600);
    EXPECT_FALSE(HasLabel("-3"));
    EXPECT_TRUE(HasLabel("-2"));
    EXPECT_TRUE(HasLabel("5"));

    // A tick a rounding error away from zero reads 0.
    Load(-0.3, 0.5, 0, 10);
    drawn.Draw(graph, 800, 600);
    EXPECT_TRUE(HasLabel("0"));
    for (const std::string& label : Labels())
        EXPECT_EQ(label.find("e-"), std::string::npos) << label;
}

TEST_F(TraceGraphAxesTest, LogarithmicLabelsAndZeroLines) {
    Load(0, 1, 0, 1, 1, 1);
    drawn.Draw(graph, 800, 600);
    EXPECT_TRUE(HasLabel("1"));
    EXPECT_TRUE(HasLabel("3.16228"));
    EXPECT_TRUE(HasLabel("10"));
    EXPECT_TRUE(drawn.axes.LinesIn(RGB(0, 0, 0)).size() == 4u); // the frame only: no zero lines

    Load(-5, 5, -1, 1);
    drawn.Draw(graph, 800, 600);
    int dotted = 0;
    for (const Drawn& line : drawn.axes.LinesIn(RGB(0, 0, 0)))
        dotted += line.style == kPenDot;
    EXPECT_EQ(dotted, 2);
    const TwoDPoint zero = graph.WorldToPixel(TwoDPoint(0, 0));
    const auto lines = drawn.axes.LinesIn(RGB(0, 0, 0));
    const Drawn& vertical = lines[4];
    EXPECT_EQ(vertical.points[0].x, RoundHalfAwayFromZero(zero.x));
    EXPECT_EQ(vertical.points[1].x, RoundHalfAwayFromZero(zero.x));

    graph.SetZeroLines(false);
    drawn.Draw(graph, 800, 600, 2);
    EXPECT_EQ(drawn.axes.LinesIn(RGB(0, 0, 0)).size(), 4u);
}

TEST_F(TraceGraphAxesTest, GridOrTicks) {
    Load(0, 100, 0, 10);
    drawn.Draw(graph, 400, 300);
    const auto grid = drawn.axes.LinesIn(RGB(155, 155, 155));
    ASSERT_FALSE(grid.empty());
    for (const Drawn& line : grid)
        EXPECT_EQ(line.style, kPenDot);

    graph.SetGrid(false);
    drawn.Draw(graph, 400, 300, 2);
    EXPECT_TRUE(drawn.axes.LinesIn(RGB(155, 155, 155)).empty());
    // Ticks point into the plot from the bottom and left axes, 2 % of the span long.
    const TwoDPoint origin = graph.WorldToPixel(TwoDPoint(0, 0));
    const double tickY = origin.y - graph.WorldToPixel(TwoDPoint(0, 0.2)).y;
    const double tickX = graph.WorldToPixel(TwoDPoint(2, 0)).x - origin.x;
    int xTicks = 0, yTicks = 0;
    for (const Drawn& line : drawn.axes.LinesIn(RGB(0, 0, 0))) {
        if (line.width != 1)
            continue;
        const PixelPoint a = line.points[0], b = line.points[1];
        if (a.x == b.x && a.y == RoundHalfAwayFromZero(origin.y)) {
            ++xTicks;
            EXPECT_NEAR(a.y - b.y, tickY, 1.0);
        } else if (a.y == b.y && a.x == RoundHalfAwayFromZero(origin.x)) {
            ++yTicks;
            EXPECT_NEAR(b.x - a.x, tickX, 1.0);
        }
    }
    EXPECT_EQ(xTicks, 11); // 0, 10, ..., 100
    EXPECT_EQ(yTicks, 11); // 0, 1, ..., 10
}

TEST_F(TraceGraphAxesTest, LabelsTitlesFrameAndBoxes) {
    graph.SetTitles("Wavelength", "CD");
    Load(0, 100, 0, 10);
    drawn.Draw(graph, 400, 300);

    // Without a font of its own a label fills its box: the box's height and
    // 85 % of its width shared by the characters.
    const Drawn* hundred = drawn.axes.TextOf("100");
    ASSERT_NE(hundred, nullptr);
    const double boxHeight = graph.WorldToPixel(TwoDPoint(0, -0.5)).y - graph.WorldToPixel(TwoDPoint(0, -0.1)).y;
    EXPECT_EQ(hundred->font.height, RoundHalfAwayFromZero(boxHeight));
    // The 3-character box is narrowed to 3 % of the window's width.
    const double boxWidth = 124.0 * 0.03 * 400.0 / 124.0;
    EXPECT_EQ(hundred->font.width, RoundHalfAwayFromZero(boxWidth * 0.85 / 3));
    // Centred on its tick.
    const double tick = graph.WorldToPixel(TwoDPoint(100, 0)).x;
    EXPECT_NEAR(hundred->points[0].x + 7 * 3 / 2.0, tick, 1.0);

    // Titles: sized by the room left of and below the labels, centred.
    const Drawn* x = drawn.axes.TextOf("Wavelength");
    const Drawn* y = drawn.axes.TextOf("CD");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->font.height, y->font.height);
    EXPECT_EQ(y->font.escapement, 900);
    EXPECT_EQ(x->font.escapement, 0);
    const TwoDPoint a = graph.WorldToPixel(TwoDPoint(50, -0.2 - 0.5));
    const int s = static_cast<int>(std::min(std::fabs(a.y - graph.WorldToPixel(TwoDPoint(50, -1.4 + 0.05)).y),
                                            std::fabs(0.055 * 100 * 400 / 124)));
    EXPECT_EQ(x->font.height, static_cast<int>(0.6 * s));
    EXPECT_EQ(x->font.width, static_cast<int>(0.4 * s));
    const PlotRect xBox = graph.GetXTitleBox();
    EXPECT_EQ(xBox.Width(), 70);
    EXPECT_NEAR((xBox.left + xBox.right) / 2.0, a.x, 1.0);
    const PlotRect yBox = graph.GetYTitleBox();
    EXPECT_EQ(yBox.Height(), 14);
    EXPECT_EQ(yBox.Width(), y->font.height);

    // The frame: four black lines of width 2 around the layout range.
    int frame = 0;
    for (const Drawn& line : drawn.axes.LinesIn(RGB(0, 0, 0)))
        frame += line.width == 2;
    EXPECT_EQ(frame, 4);
    EXPECT_EQ(graph.GetPlotAreaBox(), (PlotRect{54, 17, 377, 265}));
}

TEST_F(TraceGraphAxesTest, CustomLabelFontIsScaledForAPrinter) {
    Load(0, 100, 0, 10);
    PlotFont font;
    font.height = 10;
    graph.SetLabelFont(font);
    graph.BeginDraw(0, 0, 4000, 3000, true, 600, 2, false);
    RecordingCanvas axes;
    graph.DrawAxesLayer(axes);
    const Drawn* label = axes.TextOf("50");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font.height, -83);
    EXPECT_EQ(graph.GetLabelFont().height, 10);

    // On screen the font is used as it is.
    graph.BeginDraw(0, 0, 400, 300, false, 96, 2, false);
    axes.Clear();
    graph.DrawAxesLayer(axes);
    EXPECT_EQ(axes.TextOf("50")->font.height, 10);
}
