// Pictures of the graph, checked at chosen pixels. The plot is 400 x 300
// pixels over x 0..100 and y 0..10: three flat traces over 101 points, at
// y 2 (present, red), 5.5 (baseline, blue, dotted) and 8 (present, green).

#include "viewer/plot/qt/PlotFonts.h"
#include "viewer/plot/qt/TraceGraph.h"

#include "support/MessageBox.h"
#include "support/StringUtil.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// A printer as a reference: only its kind and resolution are asked.
class FakePrinter : public QPaintDevice {
public:
    int devType() const override { return QInternal::Printer; }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmWidth:
            return 4800;
        case PdmHeight:
            return 6600;
        case PdmDepth:
            return 32;
        default:
            return QPaintDevice::metric(metric);
        }
    }
};

class TraceGraphPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Load(graph, {2, 5.5, 8}, {1, 2, 1});
        graph.SetTitles("Wavelength [nm]", "CD [mdeg]");
        // The layers are looked at one by one.
        graph.KeepLayers(true);
    }
    static void Load(CTraceGraph& g, const std::vector<double>& levels, const std::vector<int>& states) {
        std::vector<double> x;
        for (int j = 0; j <= 100; ++j)
            x.push_back(j);
        Matrix m(static_cast<int>(levels.size()), 101, 0.0);
        std::vector<std::string> names;
        for (size_t t = 0; t < levels.size(); ++t) {
            m[static_cast<int>(t)] = std::vector<double>(101, levels[t]);
            names.push_back("Trace " + std::to_string(t + 1));
        }
        ASSERT_TRUE(g.SetData(x, m, {}, names, states, std::vector<int>(levels.size(), 0),
                              static_cast<int>(levels.size())));
        g.SetXRange(false, 0, 100);
        g.SetYRange(false, 0, 10);
    }
    QImage* Draw(int mode = 2) { return graph.Draw(0, 0, kWidth, kHeight, nullptr, nullptr, mode, false); }
    QPoint At(double x, double y) const {
        const TwoDPoint p = graph.WorldToPixel(TwoDPoint(x, y));
        return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    static QRgb Rgb(const QImage& image, QPoint p) { return image.pixel(p) & 0xFFFFFF; }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    CTraceGraph graph{false};
};

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kGrid = 0x9B9B9B;

} // namespace

TEST_F(TraceGraphPictureTest, FrameGridTracesAndBaseline) {
    const QImage& picture = *Draw();
    ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_TRUE(graph.IsDrawn());

    // The frame: black along the bottom and left edges of the plot area.
    const PlotRect area = graph.GetPlotAreaBox();
    EXPECT_EQ(Rgb(picture, QPoint(At(35, 0).x(), area.bottom)), kBlack);
    EXPECT_EQ(Rgb(picture, QPoint(area.left, At(0, 3.5).y())), kBlack);
    EXPECT_EQ(Rgb(picture, QPoint(area.right, At(0, 3.5).y())), kBlack);

    // Traces in their colours; the baseline dotted.
    EXPECT_EQ(Rgb(picture, At(35, 2)), kRed);
    EXPECT_EQ(Rgb(picture, At(35, 8)), kGreen);
    int blue = 0, white = 0;
    for (int x = At(31, 5.5).x(); x < At(39, 5.5).x(); ++x) {
        const QRgb c = Rgb(picture, QPoint(x, At(0, 5.5).y()));
        blue += c == kBlue;
        white += c == kWhite;
    }
    EXPECT_GE(blue, 6);
    EXPECT_GE(white, 6);
    EXPECT_EQ(blue + white, At(39, 5.5).x() - At(31, 5.5).x());

    // The grid: a dotted grey column at x = 50, white between the traces.
    int grey = 0, clear = 0;
    const int column = static_cast<int>(std::lround(graph.WorldToPixel(TwoDPoint(50, 0)).x));
    for (int y = At(0, 2.5).y(); y > At(0, 4.5).y(); --y) {
        const QRgb c = Rgb(picture, QPoint(column, y));
        grey += c == kGrid;
        clear += c == kWhite;
    }
    EXPECT_GE(grey, 10);
    EXPECT_GE(clear, 10);
    EXPECT_EQ(Rgb(picture, QPoint(column + 3, At(0, 3.5).y())), kWhite);

    // Something is written in the x title's box.
    const PlotRect box = graph.GetXTitleBox();
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            ink += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20);

    // The layers: no traces on the axes layer, no frame on the traces layer.
    EXPECT_EQ(Rgb(graph.AxesLayer(), At(35, 2)), kWhite);
    EXPECT_EQ(Rgb(graph.TracesLayer(), QPoint(At(35, 0).x(), area.bottom)), kWhite);
}

TEST_F(TraceGraphPictureTest, HighlightLegendAndCrosshair) {
    Draw();
    // The trace under the mouse turns black; its name is written in red above.
    const QPoint mouse = At(35, 8);
    ASSERT_EQ(graph.HitTestTrace(mouse.x(), mouse.y()), 2);
    const QImage& highlighted = *Draw(1);
    EXPECT_EQ(Rgb(highlighted, At(60, 8)), kBlack);
    int red = 0;
    for (int y = mouse.y() - 20; y < mouse.y() - 4; ++y)
        for (int x = mouse.x(); x < mouse.x() + 50; ++x)
            red += qRed(highlighted.pixel(x, y)) > 150 && qGreen(highlighted.pixel(x, y)) < 100;
    EXPECT_GT(red, 10);

    // Legend: the first row's sample line is red.
    graph.SetHighlightedTrace(-1);
    graph.SetLegend(true);
    const QImage& legend = *Draw(2);
    const double x1 = 100 + graph.MarginX();
    const double y = 10 + graph.MarginY();
    EXPECT_EQ(Rgb(legend, At(x1 + 0.045 * graph.SpanX(), y)), kRed);

    // Crosshair through point 55 of the one marked trace; markers on it.
    graph.SetLegend(false);
    graph.SetTraceMarks({1, 0, 0});
    graph.SetCursorPoint(55);
    const QImage& cross = *Draw(2);
    const int cx = At(55, 0).x();
    EXPECT_EQ(Rgb(cross, QPoint(cx, At(0, 3.5).y())), 0xBEBEBEu);
    EXPECT_EQ(Rgb(cross, QPoint(cx, At(0, 9.5).y())), 0xBEBEBEu);
    EXPECT_EQ(Rgb(cross, QPoint(cx + 2, At(0, 3.5).y())), kWhite);
    // The marked trace's markers (every tenth point) are black squares.
    EXPECT_EQ(Rgb(cross, At(50, 2) + QPoint(0, 1)), kBlack);
    EXPECT_EQ(Rgb(cross, At(35, 2) + QPoint(0, 1)), kWhite);
}

TEST_F(TraceGraphPictureTest, RubberBandInvertsItsDottedOutline) {
    const QImage before = Draw()->copy(); // kept: the graph draws the next picture in the same memory
    const PlotRect band{At(20, 9).x(), At(20, 9).y(), At(60, 3).x(), At(60, 3).y()};
    graph.SetZoomRect(band);
    ASSERT_TRUE(graph.BeginZoom());
    const QImage& after = *Draw(1);
    int inverted = 0, kept = 0, other = 0;
    for (int x = band.left; x < band.right; ++x) {
        const QPoint p(x, band.top);
        const QRgb was = Rgb(before, p), now = Rgb(after, p);
        inverted += now == (~was & 0xFFFFFF);
        kept += now == was;
        other += now != was && now != (~was & 0xFFFFFF);
    }
    EXPECT_GT(inverted, 10);
    EXPECT_GT(kept, 10);
    EXPECT_EQ(other, 0);
    // Inside and outside the outline the picture is as it was.
    EXPECT_EQ(after.pixel(At(40, 6)), before.pixel(At(40, 6)));
    EXPECT_EQ(after.pixel(At(35, 2)), before.pixel(At(35, 2)));
    EXPECT_EQ(after.pixel(band.right + 3, band.top), before.pixel(band.right + 3, band.top));

    EXPECT_TRUE(graph.ApplyZoom(true));
    const QImage zoomed = Draw(2)->copy();
    EXPECT_NEAR(graph.GetXRange().x, 20, 0.5);
    EXPECT_NEAR(graph.GetXRange().y, 60, 0.5);
    // Drawn again without a band: the picture of a graph that was given the
    // zoomed ranges directly and never had one.
    CTraceGraph plain(false);
    Load(plain, {2, 5.5, 8}, {1, 2, 1});
    plain.SetTitles("Wavelength [nm]", "CD [mdeg]");
    plain.KeepLayers(true);
    plain.SetXRange(false, graph.GetXRange().x, graph.GetXRange().y);
    plain.SetYRange(false, graph.GetYRange().x, graph.GetYRange().y);
    const QImage& direct = *plain.Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 2, false);
    ASSERT_EQ(direct.size(), zoomed.size());
    EXPECT_TRUE(direct == zoomed) << "the zoomed picture differs from the same ranges drawn without a band";
    EXPECT_FALSE(zoomed == before);
}

TEST_F(TraceGraphPictureTest, OverlayIsAndedOntoItsBase) {
    CTraceGraph overlay(true);
    Load(overlay, {6.5}, {1});
    QImage* base = Draw();
    QImage* own = overlay.Draw(0, 0, kWidth, kHeight, base, nullptr, 2, true);
    ASSERT_NE(own, base);
    // The overlay's trace is black on the picture below; what was there stays.
    EXPECT_EQ(Rgb(*base, At(35, 6.5)), kBlack);
    EXPECT_EQ(Rgb(*base, At(35, 2)), kRed);
    EXPECT_EQ(Rgb(*base, QPoint(At(35, 0).x(), graph.GetPlotAreaBox().bottom)), kBlack);
    // Its own picture has neither axes nor colour.
    EXPECT_EQ(Rgb(*own, At(35, 6.5)), kBlack);
    EXPECT_EQ(Rgb(*own, QPoint(At(35, 0).x(), graph.GetPlotAreaBox().bottom)), kWhite);
    EXPECT_TRUE(overlay.IsOverlay());
}

TEST_F(TraceGraphPictureTest, BlitToAnyPainterAndPrinterReference) {
    const QImage* picture = Draw();
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    screen.fill(Qt::darkGray);
    {
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        graph.BlitTo(&painter, picture);
        EXPECT_EQ(painter.compositionMode(), QPainter::RasterOp_SourceAndDestination);
    }
    EXPECT_EQ(screen, *picture);

    QImage filled(kWidth, kHeight, QImage::Format_RGB32);
    filled.fill(Qt::white);
    graph.FillBackground(RGB(10, 20, 30), &filled);
    EXPECT_EQ(filled.pixel(kWidth - 1, kHeight - 1) & 0xFFFFFF, 0x0A141Eu);

    // A printer reference lays the plot out at the printer's resolution.
    FakePrinter printer;
    graph.SetXRange(false, 10, 20);
    const QImage* printed = graph.Draw(0, 0, kWidth, kHeight, nullptr, &printer, 1, false);
    EXPECT_TRUE(graph.IsPrinting());
    EXPECT_EQ(graph.GetLayoutXRange().x, 10.0);
    EXPECT_EQ(printed->dotsPerMeterY(), std::lround(600 / 0.0254));
}

TEST_F(TraceGraphPictureTest, LayersDrawnIntoTheCompositeGiveTheSamePicture) {
    graph.SetLegend(true);
    QImage apart = Draw()->copy();
    const QImage first = apart;
    graph.KeepLayers(false);
    const QImage* together = Draw();
    EXPECT_EQ(*together, apart);
    EXPECT_EQ(graph.TracesLayer().constBits(), together->constBits());
    // A redraw without a new layout and a layout at another size, each both
    // ways.
    for (const int mode : {1, 2}) {
        for (const bool keep : {true, false}) {
            graph.KeepLayers(keep);
            const QImage* picture = graph.Draw(0, 0, kWidth - 10 * mode, kHeight, nullptr, nullptr, mode, false);
            if (keep)
                apart = picture->copy();
            else
                EXPECT_EQ(*picture, apart) << "mode " << mode;
        }
    }
    EXPECT_TRUE(graph.AxesLayer().isNull());
    // Redraws without a layout keep what the axes marked.
    Draw(2);
    Draw(1);
    EXPECT_EQ(*Draw(1), first);
    graph.KeepLayers(true);
    Draw();
    EXPECT_NE(graph.TracesLayer().constBits(), graph.Composite().constBits());
    EXPECT_FALSE(graph.AxesLayer().isNull());
}

TEST_F(TraceGraphPictureTest, TraceLinesAreThePolylineQPainterDraws) {
    // A wave that leaves the frame at the top and bottom.
    std::vector<double> x;
    Matrix m(1, 60, 0.0);
    for (int j = 0; j < 60; ++j) {
        x.push_back(j * 100.0 / 59);
        m[0][static_cast<size_t>(j)] = 5 + 9 * std::sin(j / 4.0);
    }
    ASSERT_TRUE(graph.SetData(x, m, {}, {"wave"}, {1}, {0}, 1));
    graph.SetXRange(false, 0, 100);
    graph.SetYRange(false, 0, 10);
    Draw();
    const QImage& layer = graph.TracesLayer();

    QImage reference(kWidth, kHeight, QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        const TwoDPoint a = graph.WorldToPixel(TwoDPoint(0, 10)), b = graph.WorldToPixel(TwoDPoint(100, 0));
        painter.setClipRect(QRect(QPoint(RoundHalfAwayFromZero(a.x) - 1, RoundHalfAwayFromZero(a.y) - 1),
                                  QPoint(RoundHalfAwayFromZero(b.x), RoundHalfAwayFromZero(b.y))));
        QPen pen(QColor(255, 0, 0));
        pen.setCosmetic(true);
        painter.setPen(pen);
        QPolygon line;
        for (int j = 0; j < 60; ++j) {
            const TwoDPoint p = graph.WorldToPixel(TwoDPoint(x[size_t(j)], m[0][size_t(j)]));
            line << QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
        }
        painter.drawPolyline(line);
    }
    // The same line: every pixel of either has one of the other at most a
    // pixel away (the two break ties between neighbouring pixels apart).
    const auto red = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && Rgb(image, QPoint(x, y)) == kRed;
    };
    const auto near = [&](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (red(image, x + dx, y + dy))
                    return true;
        return false;
    };
    int mine = 0, lonely = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x2 = 0; x2 < kWidth; ++x2) {
            if (red(layer, x2, y)) {
                ++mine;
                lonely += !near(reference, x2, y);
            }
            if (red(reference, x2, y))
                lonely += !near(layer, x2, y);
        }
    EXPECT_GT(mine, 500);
    EXPECT_LE(lonely, 4);
    // Nothing beyond the frame and its one-pixel border.
    const int top = static_cast<int>(graph.WorldToPixel(TwoDPoint(0, 10)).y);
    for (int y = 0; y < top - 2; ++y)
        for (int x2 = 0; x2 < kWidth; ++x2)
            ASSERT_NE(Rgb(layer, QPoint(x2, y)), kRed) << x2 << "," << y;
}

TEST_F(TraceGraphPictureTest, AnEmptyRectangleDrawsNothing) {
    const QImage* picture = graph.Draw(0, 0, 0, 0, nullptr, nullptr, 2, false);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isNull());
    EXPECT_TRUE(graph.IsDrawn());
    EXPECT_EQ(graph.HitTestTrace(5, 5), -1);
}

TEST(PlotFontsTest, PixelSizesAndFallbackFace) {
    PlotFont cell;
    cell.height = 24;
    const QFont a = PlotFontToQFont(cell);
    EXPECT_NEAR(QFontMetrics(a).height(), 24, 1);
    EXPECT_EQ(a.weight(), QFont::Normal); // the regular face for weight 100

    PlotFont em;
    em.height = -13;
    EXPECT_EQ(PlotFontToQFont(em).pixelSize(), 13);

    PlotFont narrow = cell;
    narrow.width = 6;
    EXPECT_NEAR(QFontMetrics(PlotFontToQFont(narrow)).averageCharWidth(), 6, 1.5);
    PlotFont wide = cell;
    wide.width = 16;
    EXPECT_GT(QFontMetrics(PlotFontToQFont(wide)).horizontalAdvance("Wavelength"),
              QFontMetrics(PlotFontToQFont(narrow)).horizontalAdvance("Wavelength"));

    PlotFont bold;
    bold.weight = 700;
    EXPECT_EQ(PlotFontToQFont(bold).weight(), QFont::Bold);

    // "Arial" is the face when there is one, else the system's sans face.
    const QFontInfo info(PlotFontToQFont(PlotFont{}));
    if (!QFontDatabase::families().contains(QStringLiteral("Arial"))) {
        EXPECT_FALSE(info.fixedPitch());
        EXPECT_FALSE(info.family().contains(QStringLiteral("Serif")) && !info.family().contains(QStringLiteral("Sans")))
            << info.family().toStdString();
    }

    EXPECT_EQ(DecodeWindows1252("\x80 5 \xB5m \x96"), QString::fromUtf8("€ 5 µm –"));
}

// The picture's blit and the opaque fill set their pixels straight into an
// image where they may: on every 32-bit image, at an offset, and where the
// painter is clipped, scaled or translucent (through QPainter), the image
// must end exactly as QPainter itself leaves it, outside the area unchanged.
TEST_F(TraceGraphPictureTest, BlitsAndFillsSetExactlyThePixelsQPainterSets) {
    const QImage picture = Draw()->copy();
    const QRect area(5, 3, 120, 70);
    struct State {
        const char* name;
        void (*set)(QPainter&);
    };
    const State states[] = {
        {"plain", [](QPainter&) {}},
        {"translated", [](QPainter& p) { p.translate(13, 7); }},
        {"clipped", [](QPainter& p) { p.setClipRect(QRect(20, 10, 200, 150)); }},
        {"scaled", [](QPainter& p) { p.scale(0.5, 0.5); }},
        {"translucent", [](QPainter& p) { p.setOpacity(0.5); }},
    };
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const State& state : states) {
            QImage direct(kWidth + 40, kHeight + 30, format);
            direct.fill(QColor(12, 34, 56));
            QImage reference = direct.copy();
            {
                QPainter painter(&direct);
                state.set(painter);
                graph.BlitTo(&painter, &picture);
                FillOpaque(painter, area, QColor(200, 100, 50));
            }
            {
                QPainter painter(&reference);
                state.set(painter);
                painter.drawImage(QPoint(graph.GetPlotRect().left, graph.GetPlotRect().top), picture,
                                  QRect(0, 0, graph.GetPlotWidth(), graph.GetPlotHeight()));
                painter.fillRect(area, QColor(200, 100, 50));
            }
            EXPECT_EQ(direct, reference) << state.name << ", format " << format;
        }
    }
}

namespace {

// The legend of a graph of one trace named name, the graph told which
// texts are file names; the picture is kWidth x kHeight.
QImage LegendPicture(const std::string& name, const std::vector<std::string>& fileNames) {
    CTraceGraph g{false};
    std::vector<double> x;
    for (int j = 0; j <= 100; ++j)
        x.push_back(j);
    Matrix m(1, 101, 2.0);
    EXPECT_TRUE(g.SetData(x, m, {}, {name}, {1}, {0}, 1));
    g.SetXRange(false, 0, 100);
    g.SetYRange(false, 0, 10);
    g.SetLegend(true);
    g.SetFileNames(fileNames);
    return g.Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 2, false)->copy();
}

// The columns right of the plot area, where the legend is.
QImage LegendColumns(const QImage& picture) {
    return picture.copy(QRect(QPoint(kWidth * 3 / 4, 0), QPoint(kWidth - 1, kHeight - 1)));
}

} // namespace

// A trace named after its file shows the name as the file system spells it
// (UTF-8 on Linux), the same picture as the data's own Windows-1252 bytes of
// that text give; a label of the data stays Windows-1252.
TEST(TraceGraphLegendTest, AFileNameIsShownAsTheNameIs) {
    const std::string utf8 = "\xC3\x9C" "berlauf \xE2\x80\x93 \xC2\xB5\xC2\xB0";
    const std::string windows1252 = "\xDC" "berlauf \x96 \xB5\xB0";
    const QImage asData = LegendColumns(LegendPicture(windows1252, {}));
    EXPECT_TRUE(LegendColumns(LegendPicture(utf8, {utf8})) == asData);
    EXPECT_TRUE(LegendColumns(LegendPicture(utf8 + "::222", {utf8})) ==
                LegendColumns(LegendPicture(windows1252 + "::222", {})));
    // Not a file name: the bytes are the data's, and read as such.
    EXPECT_FALSE(LegendColumns(LegendPicture(utf8, {})) == asData);
}

// A name longer than the room right of the plot ends in an ellipsis inside
// the picture rather than being cut at its edge.
TEST(TraceGraphLegendTest, ALongNameIsElidedInsideThePicture) {
    const std::string name(80, 'W');
    for (const auto& files : {std::vector<std::string>{}, std::vector<std::string>{name}}) {
        const QImage picture = LegendPicture(name, files);
        int ink = 0;
        for (int x = kWidth - 2; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                ink += qGray(picture.pixel(x, y)) < 128;
        EXPECT_EQ(ink, 0) << files.size();
    }
}
