#include "support/qt/LinePlot.h"

#include "WidgetTestUtil.h"

#include "../../tests/FullFolder.h"

#include "support/MessageBox.h"
#include "support/qt/Desktop.h"
#include "support/qt/PrintTarget.h"

#include <QDir>
#include <QSettings>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace {

using support::FloatPoint;
using support::PlotLimits;
using namespace widgettest;

std::vector<FloatPoint> Ramp(float from, float to, int n) {
    std::vector<FloatPoint> pts;
    for (int i = 0; i < n; ++i) {
        const float x = from + (to - from) * float(i) / float(n - 1);
        pts.push_back({x, std::fabs(x)});
    }
    return pts;
}

bool HasColour(const QImage& image, const QRect& area, QColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

class LinePlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        plot.resize(600, 400);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        Repaint();
    }
    void Repaint() { image = plot.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The pixel of a data point, by the plot's own mapping.
    QPoint At(float x, float y) const {
        const QRect r = plot.PlotRect();
        const PlotLimits& l = plot.Limits();
        return {r.left() + int((x - l.xMin) * float(r.width() - 1) / (l.xMax - l.xMin)),
                r.bottom() - int((y - l.yMin) * float(r.height() - 1) / (l.yMax - l.yMin))};
    }
    QPoint LegendRow(int i) const { return plot.Series(i).legendRect.center(); }

    CLinePlot plot;
    QImage image;
};

TEST_F(LinePlotTest, ZoomStackKeepsFiftyViewsAndUndoStopsAtTheBottom) {
    const PlotLimits initial{0, 10, 10, 0};
    QSignalSpy ranges(&plot, &CLinePlot::rangeChanged);
    // Undo right after construction returns the initial view and keeps it.
    plot.UndoZoom();
    EXPECT_EQ(plot.Limits(), initial);
    EXPECT_EQ(plot.ZoomHistory().Size(), 1);
    EXPECT_EQ(ranges.count(), 1);

    plot.ZoomIn(1);
    const PlotLimits first = plot.Limits();
    EXPECT_FLOAT_EQ(first.xMin, 1.25f);
    EXPECT_FLOAT_EQ(first.xMax, 8.75f);
    EXPECT_EQ(first.yMax, 10.0f);
    for (int i = 2; i <= 50; ++i)
        plot.ZoomIn(1);
    EXPECT_EQ(plot.ZoomHistory().Size(), 50);
    EXPECT_EQ(plot.ZoomHistory().At(0), initial);
    plot.ZoomIn(1); // the 51st drops the last copy of the initial view
    EXPECT_EQ(plot.ZoomHistory().At(0), first);

    for (int i = 0; i < 60; ++i)
        plot.UndoZoom();
    EXPECT_EQ(plot.Limits(), first);
    EXPECT_EQ(plot.ZoomHistory().Size(), 1);
}

TEST_F(LinePlotTest, DragZoomStaysInsideTheCurrentRange) {
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::Lines, Ramp(0, 10, 11));
    Repaint();
    QSignalSpy ranges(&plot, &CLinePlot::rangeChanged);
    QSignalSpy corner(&plot, &CLinePlot::cursorMoved);
    const QRect r = plot.PlotRect();

    // A drag that stays in the margins changes nothing and pushes nothing.
    Mouse(&plot, QEvent::MouseButtonPress, QPoint(3, 3));
    Mouse(&plot, QEvent::MouseMove, QPoint(3, r.bottom() + 10));
    Mouse(&plot, QEvent::MouseButtonRelease, QPoint(3, r.bottom() + 10));
    EXPECT_EQ(plot.Limits(), (PlotLimits{0, 10, 10, 0}));
    EXPECT_EQ(plot.ZoomHistory().Size(), 1);
    EXPECT_EQ(ranges.count(), 0);

    // From the point (2.5, 7.5) to beyond the bottom-right corner.
    Mouse(&plot, QEvent::MouseButtonPress, At(2.5f, 7.5f));
    Mouse(&plot, QEvent::MouseMove, At(6, 3));
    EXPECT_TRUE(plot.IsDragging());
    Mouse(&plot, QEvent::MouseMove, QPoint(r.right() + 40, r.bottom() + 30));
    Mouse(&plot, QEvent::MouseButtonRelease, QPoint(r.right() + 40, r.bottom() + 30));
    EXPECT_GE(corner.count(), 2);
    EXPECT_FALSE(plot.IsDragging());
    EXPECT_EQ(ranges.count(), 1);
    EXPECT_EQ(plot.ZoomHistory().Size(), 2);
    const PlotLimits& z = plot.Limits();
    EXPECT_NEAR(z.xMin, 2.5, 0.05);
    EXPECT_EQ(z.xMax, 10.0f);
    EXPECT_NEAR(z.yMax, 7.5, 0.05);
    EXPECT_EQ(z.yMin, 0.0f);

    plot.UndoZoom();
    EXPECT_EQ(plot.Limits(), (PlotLimits{0, 10, 10, 0}));

    // A left double-click goes home, a right one zooms out on both axes.
    plot.SetAxisLimits(PlotLimits{-1, 11, 11, -1});
    Mouse(&plot, QEvent::MouseButtonDblClick, At(5, 5));
    EXPECT_EQ(plot.Limits(), (PlotLimits{-1, 11, 11, -1}));
    Mouse(&plot, QEvent::MouseButtonDblClick, At(5, 5), Qt::RightButton);
    EXPECT_EQ(plot.Limits(), (PlotLimits{-2.5f, 12.5f, 12.5f, -2.5f}));
}

TEST_F(LinePlotTest, WheelZoomsByModifier) {
    const QPoint inside = plot.PlotRect().center();
    Wheel(&plot, inside, 120); // away from the user: in, both axes
    EXPECT_EQ(plot.Limits(), (PlotLimits{1.25f, 8.75f, 8.75f, 1.25f}));
    Wheel(&plot, inside, -120, Qt::ShiftModifier); // towards: out, y only
    EXPECT_EQ(plot.Limits(), (PlotLimits{1.25f, 9.6875f, 8.75f, 0.3125f}));
    Wheel(&plot, inside, 120, Qt::ControlModifier); // in, x only
    EXPECT_EQ(plot.Limits(), (PlotLimits{2.1875f, 9.6875f, 7.8125f, 0.3125f}));
    Wheel(&plot, inside, -120, Qt::ControlModifier | Qt::ShiftModifier); // both
    EXPECT_EQ(plot.Limits(), (PlotLimits{1.484375f, 10.859375f, 8.515625f, -0.859375f}));
    EXPECT_EQ(plot.ZoomHistory().Size(), 5);
}

TEST_F(LinePlotTest, CursorFollowsTheMouseOnAscendingAndDescendingSeries) {
    auto descending = Ramp(0, 10, 11);
    std::reverse(descending.begin(), descending.end());
    plot.AddSeries("up", Qt::blue, CPlotData::Lines, Ramp(0, 10, 11));
    plot.AddSeries("down", Qt::red, CPlotData::Lines, descending);
    Repaint();
    QSignalSpy moved(&plot, &CLinePlot::cursorMoved);

    // Without a selection the cursor stays away.
    Move(&plot, At(4.5f, 5));
    EXPECT_EQ(plot.CursorIndex(), -1);

    Click(&plot, LegendRow(0));
    ASSERT_EQ(plot.SelectedSeries(), 0);
    Move(&plot, At(4.5f, 5));
    EXPECT_EQ(plot.CursorIndex(), 5); // first x at or right of the mouse
    EXPECT_TRUE(plot.HoverMask() & CLinePlot::OverPlot);
    Move(&plot, QPoint(plot.PlotRect().right(), plot.PlotRect().center().y()));
    EXPECT_EQ(plot.CursorIndex(), 10);

    Click(&plot, LegendRow(1));
    ASSERT_EQ(plot.SelectedSeries(), 1);
    Move(&plot, At(4.5f, 5));
    EXPECT_EQ(plot.CursorIndex(), 6); // x = 4, the first at or left of it
    Move(&plot, At(0, 5));
    EXPECT_EQ(plot.CursorIndex(), 10);
    Move(&plot, At(5, 5));
    EXPECT_EQ(plot.CursorIndex(), 5);
    EXPECT_GE(moved.count(), 5);

    // The crosshair shows on screen, through the cursor point.
    Repaint();
    const QRect r = plot.PlotRect();
    EXPECT_TRUE(HasColour(image, QRect(At(5, 5).x(), r.top() + 1, 1, r.height() - 2), Qt::black));
    EXPECT_FALSE(HasColour(image, QRect(At(5, 5).x() + 2, r.top() + 1, 1, At(5, 5).y() - r.top() - 3), Qt::black));

    Move(&plot, QPoint(2, 2)); // outside the plot
    EXPECT_EQ(plot.CursorIndex(), -1);
    EXPECT_EQ(plot.HoverMask() & CLinePlot::OverPlot, 0u);
}

TEST_F(LinePlotTest, LegendSelectsAndRemovalMovesTheSelection) {
    QSignalSpy series(&plot, &CLinePlot::seriesChanged);
    plot.AddSeries("first", Qt::blue, CPlotData::Lines, Ramp(0, 10, 5));
    plot.AddSeries("second", Qt::red, CPlotData::Dots, Ramp(0, 10, 5));
    EXPECT_EQ(series.count(), 2);
    Repaint();

    Move(&plot, LegendRow(1));
    EXPECT_EQ(plot.HoveredSeries(), 1);
    EXPECT_TRUE(plot.HoverMask() & CLinePlot::OverLegend);
    Click(&plot, LegendRow(1));
    EXPECT_EQ(plot.SelectedSeries(), 1);
    Click(&plot, LegendRow(1)); // again: no selection
    EXPECT_EQ(plot.SelectedSeries(), -1);
    Click(&plot, LegendRow(1));
    EXPECT_EQ(series.count(), 5);

    EXPECT_FALSE(plot.RemoveSeries(2));
    EXPECT_FALSE(plot.RemoveSeries(-1));
    ASSERT_TRUE(plot.RemoveSeries(1)); // the selected last of two: the first
    EXPECT_EQ(plot.SelectedSeries(), 0);
    EXPECT_TRUE(plot.HasSelection());
    ASSERT_TRUE(plot.RemoveSeries(0)); // the only one
    EXPECT_EQ(plot.SelectedSeries(), 0);
    EXPECT_FALSE(plot.HasSelection());
    EXPECT_EQ(series.count(), 7);
    Repaint(); // nothing to draw, nothing selected
    Move(&plot, plot.PlotRect().center());
    EXPECT_EQ(plot.CursorIndex(), -1);

    plot.AddSeries("again", Qt::blue, CPlotData::Lines, Ramp(0, 10, 5));
    plot.RemoveAllSeries();
    EXPECT_EQ(plot.SelectedSeries(), -1);
    EXPECT_EQ(plot.SeriesCount(), 0);
}

TEST_F(LinePlotTest, AddAndFitWidensTheRangesAndMakesThemHome) {
    plot.AddSeriesAndFit("a", Qt::blue, CPlotData::Lines, {{200, -5}, {800, 3}});
    EXPECT_EQ(plot.Limits(), (PlotLimits{0, 10, 800, -5}));
    plot.AddSeriesAndFit("b", Qt::red, CPlotData::Lines, {{300, 1}, {400, 2}}); // never shrinks
    EXPECT_EQ(plot.Limits(), (PlotLimits{0, 10, 800, -5}));
    EXPECT_EQ(plot.HomeLimits(), plot.Limits());
    plot.AddSeriesAndFit("empty", Qt::red, CPlotData::Lines, {});
    EXPECT_EQ(plot.Limits(), (PlotLimits{0, 10, 800, -5}));
    const CPlotData& a = plot.Series(0);
    EXPECT_EQ(a.xMin, 200.0f);
    EXPECT_FLOAT_EQ(a.yMean, -1.0f);
    EXPECT_TRUE(a.ascending);
}

TEST_F(LinePlotTest, AutomaticDecimalsAndAZeroSpanDrawsNoSeries) {
    plot.SetXMax(0.001f);
    plot.AutoXDecimals();
    EXPECT_EQ(plot.xDecimals, 2); // 3 + 2, kept at 2
    plot.SetYMax(1000);
    plot.AutoYDecimals();
    EXPECT_EQ(plot.yDecimals, 1); // -3 + 4

    plot.SetXMax(10);
    plot.SetYMax(10);
    plot.AddSeries("ramp", QColor(0, 160, 0), CPlotData::Lines, Ramp(0, 10, 11));
    Repaint();
    EXPECT_TRUE(HasColour(image, plot.PlotRect(), QColor(0, 160, 0)));

    // No x span: the decimals stay and no series is drawn (and nothing divides
    // by zero).
    plot.xDecimals = 1;
    QSignalSpy ranges(&plot, &CLinePlot::rangeChanged);
    plot.SetXMax(0);
    plot.SetXMax(0); // unchanged: no second notice
    EXPECT_EQ(ranges.count(), 1);
    plot.AutoXDecimals();
    EXPECT_EQ(plot.xDecimals, 1);
    Repaint();
    EXPECT_FALSE(HasColour(image, plot.PlotRect(), QColor(0, 160, 0)));
    Click(&plot, LegendRow(0));
    Move(&plot, plot.PlotRect().center());
    EXPECT_EQ(plot.CursorIndex(), -1);
}

TEST_F(LinePlotTest, LimitEditTakesEnterAndDropsEscape) {
    QSignalSpy ranges(&plot, &CLinePlot::rangeChanged);
    QLineEdit* edit = plot.LimitEdit();
    ASSERT_FALSE(edit->isVisible());

    Click(&plot, plot.LimitLabelRect(CLinePlot::XMin).center());
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "0.00");
    edit->setText("2.5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(plot.Limits().xMin, 2.5f);
    EXPECT_EQ(ranges.count(), 1);

    Repaint(); // the labels moved with the new limit
    Click(&plot, plot.LimitLabelRect(CLinePlot::YMax).center());
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "10.00");
    edit->setText("99");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(plot.Limits().yMax, 10.0f);
    EXPECT_EQ(ranges.count(), 1);

    // Refused: a limit that meets its opposite, and what is not one number
    // in the C locale.
    for (const char* text : {"2.5", "1,5", "abc", ""}) {
        Repaint();
        Click(&plot, plot.LimitLabelRect(CLinePlot::XMax).center());
        ASSERT_TRUE(edit->isVisible()) << text;
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_FALSE(edit->isVisible());
        EXPECT_EQ(plot.Limits().xMax, 10.0f) << text;
    }
    EXPECT_EQ(ranges.count(), 1);

    // A click elsewhere commits an open edit.
    Repaint();
    Click(&plot, plot.LimitLabelRect(CLinePlot::YMin).center());
    edit->setText("-4");
    Click(&plot, plot.PlotRect().center());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(plot.Limits().yMin, -4.0f);
    EXPECT_EQ(ranges.count(), 2);
}

TEST_F(LinePlotTest, PrintingLeavesOutTheScreenDecorations) {
    plot.title = "Drive profile";
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::SquaresJoined, Ramp(0, 10, 11));
    plot.AddSeries("bars", QColor(0, 160, 0), CPlotData::Bars, Ramp(0, 10, 11));
    Repaint();
    auto printed = [&] {
        QImage page(600, 400, QImage::Format_RGB32);
        page.fill(Qt::gray);
        QPainter painter(&page);
        plot.PrintPage(painter, page.rect());
        return page;
    };
    const QImage plain = printed();

    // Selected series, a cursor, a hovered label and a drag under way.
    Click(&plot, LegendRow(0));
    Move(&plot, At(5, 5));
    ASSERT_GE(plot.CursorIndex(), 0);
    Move(&plot, plot.LimitLabelRect(CLinePlot::XMin).center());
    ASSERT_TRUE(plot.HoverMask() & CLinePlot::OverXMinLabel);
    Repaint();
    EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::white)); // the sunken edge on screen
    Mouse(&plot, QEvent::MouseButtonPress, At(3, 3));
    Mouse(&plot, QEvent::MouseMove, At(6, 6));
    ASSERT_TRUE(plot.IsDragging());
    const QImage busy = printed();
    Mouse(&plot, QEvent::MouseButtonRelease, At(6, 6));

    EXPECT_EQ(plain.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_TRUE(HasColour(plain, plain.rect(), Qt::blue));
    // The selection adds its Min/Max read-out; nothing else may differ.
    const QRect readOut(0, 360, 600, 40);
    for (int y = 0; y < readOut.top(); ++y)
        for (int x = 0; x < 600; ++x)
            ASSERT_EQ(plain.pixel(x, y), busy.pixel(x, y)) << x << "," << y;
}

TEST_F(LinePlotTest, PrintsIntoAPdfAndReportsAJobThatCannotStart) {
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::Lines, Ramp(0, 10, 101));
    QTemporaryDir dir;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("plot.pdf"));
        EXPECT_TRUE(plot.PrintTo(printer));
    }
    QFile pdf(dir.filePath("plot.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 1000);

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    QPrinter broken(QPrinter::HighResolution);
    broken.setOutputFormat(QPrinter::PdfFormat);
    broken.setOutputFileName(dir.filePath("no/such/folder/plot.pdf"));
    EXPECT_FALSE(plot.PrintTo(broken));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("Cannot Start Print Job.\n(", 0), 0u) << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find("no/such/folder: "), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));

    // Print asks for the printer first; a cancelled choice prints nothing.
    support::qt::SetPrinterLister([] { return QStringList{QStringLiteral("lab")}; });
    int asked = 0;
    support::qt::SetPrinterChooser([&](QPrinter& printer, QWidget*) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("chosen.pdf"));
        return asked == 2;
    });
    plot.Print();
    EXPECT_FALSE(QFile::exists(dir.filePath("chosen.pdf")));
    plot.Print();
    EXPECT_TRUE(QFile::exists(dir.filePath("chosen.pdf")));
    support::qt::SetPrinterChooser({});
    support::qt::SetPrinterLister({});
    EXPECT_EQ(boxes.Count(), 1u);
}

// A print into a file writes a PDF file, and its name says so: a name typed
// in the print dialog without ".pdf" (QuickView's "qv_noext") gets it, one
// with another extension gets it added; nothing is written under the name
// as typed.
TEST_F(LinePlotTest, EveryPrintIntoAFileEndsInPdf) {
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::Lines, Ramp(0, 10, 101));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"qv_noext", "qv_noext.pdf"},
        {"plot.txt", "plot.txt.pdf"},
        {"plot.", "plot.pdf"},
        {"upper.PDF", "upper.PDF"},
        {"plain.pdf", "plain.pdf"},
    };
    support::qt::SetPrinterLister([] { return QStringList{QStringLiteral("lab")}; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        support::qt::SetPrinterChooser([&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir.filePath(QLatin1String(c.typed)));
            return true;
        });
        plot.Print();
        QFile pdf(dir.filePath(QLatin1String(c.written)));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
        if (std::strcmp(c.typed, c.written) != 0) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(c.typed))));
        }
    }
    support::qt::SetPrinterChooser({});
    support::qt::SetPrinterLister({});
}

// On a computer without a printer queue, Print offers the plot as a PDF file
// in the data folder (a box says so before the dialog), the dialog offers
// printing to a file, and the file is written whole; a PDF file that cannot
// be written whole (a hard link, a full disk) is refused with the reason in
// the box. The stopped-flow and QuickView plots print this way (their
// tests open the desktop's print dialog).
TEST_F(LinePlotTest, WithoutAPrinterPrintOffersAPdfFileWrittenByTheSafeRule) {
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::Lines, Ramp(0, 10, 101));
    QTemporaryDir data;
    QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
    control.setValue(QStringLiteral("DataFolder"), data.path());
    control.sync();
    support::qt::SetPrinterLister([] { return QStringList(); });
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    const QString offered = QDir(data.path()).filePath(QStringLiteral("plot.pdf"));

    // The dialog is asked with the offered file (the box said so first);
    // its OK writes that file.
    QString chosen;
    QString target; // empty: keep what the dialog offered
    support::qt::SetPrinterChooser([&](QPrinter& printer, QWidget*) {
        chosen = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
        if (!target.isEmpty())
            printer.setOutputFileName(target);
        return true;
    });
    plot.Print();
    EXPECT_EQ(chosen.toStdString(), offered.toStdString());
    QFile pdf(offered);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    ASSERT_EQ(boxes.Count(), 1u); // the notice only
    EXPECT_NE(boxes.Boxes()[0].text.find("No printer is installed."), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find(offered.toStdString()), std::string::npos) << boxes.Boxes()[0].text;
    pdf.close();

    const QString linked = QDir(data.path()).filePath(QStringLiteral("linked.pdf"));
    {
        QFile file(linked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(QDir(data.path()).filePath(QStringLiteral("second.pdf"))).constData()),
              0);
    FullFolder full;
    struct Case {
        const char* name;
        QString target;
        std::string reason;
        bool available;
    };
    const Case cases[] = {
        {"over a hard link", linked, "(hard links)", true},
        {"into a full folder", QString::fromStdString(full / "plot.pdf"), std::strerror(ENOSPC), full.Ready()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << full.Problem() << std::endl;
            continue;
        }
        const size_t before = boxes.Count();
        target = c.target;
        plot.Print();
        ASSERT_EQ(boxes.Count(), before + 2); // the notice, then the refusal
        const std::string text = boxes.Boxes().back().text;
        EXPECT_EQ(text.rfind("Cannot Start Print Job.\n(", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    // A job that does not start never shows an empty reason.
    {
        QPrinter unnamed(QPrinter::HighResolution);
        unnamed.setOutputFormat(QPrinter::PdfFormat);
        const size_t before = boxes.Count();
        EXPECT_FALSE(plot.PrintTo(unnamed));
        ASSERT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(boxes.Boxes().back().text, "Cannot Start Print Job.\n(no PDF file was named)\n");
    }
    QFile kept(linked);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    if (full.Ready()) {
        EXPECT_TRUE(full.Written().empty()) << *full.Written().begin();
    }
    support::qt::SetPrinterChooser({});
    support::qt::SetPrinterLister({});
    control.remove(QStringLiteral("DataFolder"));
}

// A PDF file that cannot be written whole is not written at all, and the box
// says why: a file with a second name keeps both names' content, and a full
// folder is left as it was (no empty file).
TEST_F(LinePlotTest, APdfThatCannotBeWrittenWholeIsNotWrittenAndTheBoxSaysWhy) {
    plot.AddSeriesAndFit("ramp", Qt::blue, CPlotData::Lines, Ramp(0, 10, 101));
    QTemporaryDir dir;
    const QString linked = dir.filePath("linked.pdf");
    const QString second = dir.filePath("second.pdf");
    {
        QFile file(linked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(second).constData()), 0);
    FullFolder full;

    struct Case {
        const char* name;
        QString target;
        bool available;
    };
    const Case cases[] = {
        {"over a hard link", linked, true},
        {"into a full folder", QString::fromStdString(full / "plot.pdf"), full.Ready()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << full.Problem() << std::endl;
            continue;
        }
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(c.target);
        EXPECT_FALSE(plot.PrintTo(printer));
        EXPECT_EQ(boxes.Count(), 1u);
        if (boxes.Count() != 1u)
            continue;
        const std::string text = boxes.Boxes()[0].text;
        EXPECT_EQ(text.rfind("Cannot Start Print Job.", 0), 0u) << text;
        EXPECT_NE(text.find(QFile::encodeName(c.target).toStdString() + ": "), std::string::npos) << text;
        EXPECT_EQ(boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    }
    for (const QString& name : {linked, second}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().left(16).toStdString(), "kept") << name.toStdString();
    }
    if (full.Ready()) {
        EXPECT_TRUE(full.Written().empty()) << *full.Written().begin();
    }
}

TEST_F(LinePlotTest, ThinnedLinesDrawWhatEveryPointWouldDraw) {
    // 20,000 noisy points over a few hundred pixel columns.
    std::vector<FloatPoint> pts;
    uint32_t state = 1;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        pts.push_back({10.0f * float(i) / 19999.0f, 5.0f + 3.0f * std::sin(float(i) / 900.0f) + float(state >> 22) / 512.0f});
    }
    const QColor colour(1, 2, 3);
    plot.AddSeries("dense", colour, CPlotData::Lines, pts);
    Repaint();
    const CPlotData& s = plot.Series(0);
    ASSERT_EQ(s.devicePoints.size(), 20000);
    EXPECT_LT(s.linePoints.size(), 4 * plot.PlotRect().width() + 4);

    QImage full(image.size(), QImage::Format_RGB32);
    full.fill(Qt::white);
    {
        QPainter painter(&full);
        painter.setClipRect(plot.PlotRect());
        painter.setPen(QPen(colour, 0));
        painter.drawPolyline(s.devicePoints);
    }
    int drawn = 0, differ = 0;
    const QRect r = plot.PlotRect(); // the legend's swatch has the colour too
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const bool a = image.pixelColor(x, y) == colour, b = full.pixelColor(x, y) == colour;
            drawn += b;
            differ += a != b;
        }
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(differ, 0);
}

// A picture of the plot as a scientist sees it, kept in the build folder.
TEST_F(LinePlotTest, ScreenshotReadsAsAPlot) {
    plot.resize(700, 450);
    plot.xAxisTitle = "Wavelength /nm";
    plot.yAxisTitle = "CD /mdeg";
    std::vector<FloatPoint> cd, baseline;
    for (int nm = 190; nm <= 250; ++nm) {
        const float t = float(nm);
        cd.push_back({t, 30.0f * std::exp(-std::pow((t - 195) / 6, 2.0f)) - 25.0f * std::exp(-std::pow((t - 222) / 10, 2.0f))});
        baseline.push_back({t, 0.5f * std::sin(t / 5)});
    }
    plot.AddSeriesAndFit("Sample", QColor(0, 0, 200), CPlotData::Lines, cd);
    plot.AddSeriesAndFit("Baseline", QColor(200, 0, 0), CPlotData::Lines, baseline);
    plot.SetXMin(190);
    plot.SetXMax(250);
    plot.SetYMin(-40);
    plot.SetYMax(40);
    plot.xDecimals = 0;
    plot.yDecimals = 0;
    plot.SetAxisLimits(plot.Limits());
    Repaint();
    Click(&plot, LegendRow(0));
    Move(&plot, At(222, 0));
    Repaint();
    EXPECT_TRUE(image.save(QDir::current().filePath("lineplot.png")));
    const QRect r = plot.PlotRect();
    EXPECT_EQ(image.pixelColor(r.left(), r.top() + r.height() / 5), QColor(Qt::black)); // the frame
    EXPECT_EQ(image.pixelColor(r.left() + 3, r.top() + 3), QColor(Qt::white));
    EXPECT_TRUE(HasColour(image, r, QColor(0, 0, 200)));
    EXPECT_TRUE(HasColour(image, r, QColor(200, 0, 0)));
    EXPECT_GT(r.width(), 450);
    EXPECT_GT(r.height(), 300);
}

} // namespace

namespace {

// Eight traces in the small previews of a dialog: every legend row lies in
// the window, clear of the plot and of the last x label.
TEST_F(LinePlotTest, ManyTracesKeepTheirLegendInsideASmallPlot) {
    const int em = plot.fontMetrics().height();
    struct Size {
        int width, height;
    } sizes[] = {{34 * em, 17 * em}, {34 * em, 11 * em}, {34 * em * 5 / 4, 11 * em * 5 / 4}};
    for (int n = 0; n < 8; ++n)
        plot.AddSeriesAndFit(QStringLiteral("Smooth (s) : %1").arg(2 * n + 5), QColor(20 * n, 0, 200),
                             CPlotData::Lines, Ramp(200.0f, 700.0f, 50));
    plot.xDecimals = 1;
    for (const Size& size : sizes) {
        plot.resize(size.width, size.height);
        Repaint();
        const QRect xMaxLabel = plot.LimitLabelRect(CLinePlot::XMax);
        ASSERT_FALSE(plot.PlotRect().isEmpty()) << size.width << "x" << size.height;
        for (int i = 0; i < 8; ++i) {
            const QRect row = plot.Series(i).legendRect;
            EXPECT_FALSE(row.isEmpty()) << i;
            EXPECT_TRUE(plot.rect().contains(row)) << size.width << "x" << size.height << " row " << i;
            EXPECT_FALSE(row.intersects(xMaxLabel)) << size.width << "x" << size.height << " row " << i;
            EXPECT_FALSE(row.intersects(plot.PlotRect())) << size.width << "x" << size.height << " row " << i;
        }
    }
}

} // namespace

namespace {

bool HasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                return true;
    return false;
}

// The x title of a plot narrowed by its legend is not cut to the plot's
// width: it stands centred under the plot, whole, as long as the window has
// room for it, clear of the legend; only a window too narrow for it elides
// it.
TEST_F(LinePlotTest, XTitleUsesTheWindowsWidthAndIsElidedOnlyWhenThatIsTooNarrow) {
    const int em = plot.fontMetrics().height();
    plot.yAxisTitle = QStringLiteral("Circular Dichroism (mdeg)");
    for (int n = 0; n < 4; ++n)
        plot.AddSeriesAndFit(QStringLiteral("Smooth (s) : %1").arg(n + 1), QColor(20 * n, 0, 200),
                             CPlotData::Lines, Ramp(221.0f, 260.0f, 40));
    const QString wavelength = QStringLiteral("Wavelength (nm)");
    const QString longer = QStringLiteral("Wavelength of the excitation monochromator (nm)");
    struct Case {
        int width, height;
        bool legend;
        QString title;
        bool whole;
    } cases[] = {{30 * em, 14 * em, true, wavelength, true},
                 {22 * em, 14 * em, true, wavelength, true},
                 {12 * em, 14 * em, false, longer, false}};
    for (const Case& c : cases) {
        plot.showLegend = c.legend;
        plot.xAxisTitle = c.title;
        plot.resize(c.width, c.height);
        Repaint();
        const QRect title = plot.XTitleRect();
        const QString text = plot.XTitleText();
        ASSERT_FALSE(title.isEmpty()) << c.width;
        EXPECT_TRUE(plot.rect().contains(title)) << c.width;
        if (c.whole) {
            EXPECT_EQ(text, plot.xAxisTitle) << c.width;
            EXPECT_GE(title.width(), plot.PlotRect().width() / 2) << c.width;
            EXPECT_NEAR(title.center().x(), plot.PlotRect().center().x(), 1) << c.width;
            for (int i = 0; i < plot.SeriesCount(); ++i)
                EXPECT_FALSE(title.intersects(plot.Series(i).legendRect))
                    << c.width << " row " << i;
        } else {
            EXPECT_NE(text, plot.xAxisTitle) << c.width;
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        }
        // The text is drawn where the frame says, and no letter is cut at
        // either side of it.
        EXPECT_TRUE(HasInk(image, title)) << c.width;
        EXPECT_FALSE(HasInk(image, QRect(title.left(), title.top(), 1, title.height()))) << c.width;
        EXPECT_FALSE(HasInk(image, QRect(title.right(), title.top(), 1, title.height())))
            << c.width;
    }
    // At the middle size the plot is narrower than its title: the title's
    // ink reaches beyond the plot's edges.
    plot.showLegend = true;
    plot.xAxisTitle = wavelength;
    plot.resize(22 * em, 14 * em);
    Repaint();
    image.save(QDir::current().filePath("lineplot-narrow.png")); // kept for a look
    const QRect title = plot.XTitleRect();
    const QRect plotRect = plot.PlotRect();
    ASSERT_GT(title.width(), plotRect.width());
    EXPECT_TRUE(HasInk(
        image, QRect(title.left(), title.top(), plotRect.left() - title.left(), title.height())));
    EXPECT_TRUE(HasInk(image, QRect(plotRect.right() + 1, title.top(),
                                    title.right() - plotRect.right(), title.height())));
}

} // namespace

namespace {

// A label that rounds to zero reads "0.0000", never "-0.0000"; a value
// that does not round to zero keeps its sign.
TEST_F(LinePlotTest, LabelsThatRoundToZeroCarryNoSign) {
    struct Case {
        float value;
        const char* format;
        int decimals;
        const char* text;
    } cases[] = {
        {-0.0000333f, "%%0.%uf", 4, "0.0000"},
        {-0.0f, "%%0.%uf", 2, "0.00"},
        {-0.4f, "%%0.%uf", 0, "0"},
        {-0.00006f, "%%0.%uf", 4, "-0.0001"},
        {0.0000333f, "%%0.%uf", 4, "0.0000"},
        {-2.5f, "%%0.%uf", 1, "-2.5"},
        {-0.0f, "%%0.%ug", 3, "0"},
        {-1e-20f, "%%0.%ug", 3, "-1e-20"},
    };
    for (const Case& c : cases) {
        plot.yValueFormat = c.format;
        plot.yDecimals = c.decimals;
        EXPECT_EQ(plot.LabelText(c.value, false).toStdString(), c.text)
            << c.value << " " << c.format;
    }
}

} // namespace
