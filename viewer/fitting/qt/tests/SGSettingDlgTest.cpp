/*
 * Checks the smoothing dialog on a real frame and view that have opened a small data file written
 * by the test. The x values and traces are handed over first; then showing or initialising the
 * dialog lets its half-width box, spin box and filter be tried out. The upper plot previews the
 * traces with their smoothed versions, the lower one the residuals, and after OK both are fetched
 * as data sets. The dialog works on the caller's filter, so a new half width can be read there.
 */
#include "viewer/fitting/qt/SGSettingDlg.h"

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/Dimension.h"
#include "datamodel/Smoothing.h"
#include "support/MessageBox.h"
#include "support/qt/LinePlot.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two noisy CD traces over a descending wavelength axis (260 .. 221 nm);
// with measured below points, a stopped run: the points after the first
// measured ones were never measured (missing values).
QString WriteNoisyFile(const QTemporaryDir& dir, int points, int measured = -1) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(260 - k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 2);
    temperature[0] = 20.0f;
    temperature[1] = 60.0f;
    store.AddDimension(temperature);
    // The second trace is twice as tall as the first, and the alternating 0.2 is the noise to be
    // smoothed away. With the default of -1 every point gets a value; with measured = 25 the
    // points 0 to 24 (260 to 236 nm) do and the rest are NaN.
    for (int t = 0; t < 2; ++t) {
        // Wavelength was added first and is dimension 0, so temperature is dimension 1; its
        // position chooses the trace that the values go into.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < points; ++k)
            store.SetDataValue(0, 0, k,
                               measured >= 0 && k >= measured
                                   ? std::nanf("")
                                   : static_cast<float>((1 + t) * std::sin(0.1 * k) +
                                                        ((k % 2) ? 0.2 : -0.2)));
    }
    store.selection.Reset(store);
    const QString path = dir.filePath("noisy.dsx");
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

struct SGSettingDlgTest : ::testing::Test {
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use view and
        // its data set without checking them again.
        ASSERT_TRUE(frame.Create(false, WriteNoisyFile(dir, 40)));
        view = frame.GetActiveView();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->Model().DataSet(), nullptr);
    }
    // Fills the dialog as the view's smoothing command does.
    void Fill(CSGSettingDlg& dlg, int marker = 0) {
        // Traces are numbered from 1, and the marker goes to the second trace only. A marker of 1
        // there is enough to lock the Replace box.
        const CDataSet& set = *view->Model().DataSet();
        dlg.SetXValues(set.GetXValues());
        for (int i = 0; i < set.GetTraceCount(); ++i)
            dlg.AddTrace({set.GetValues()[i], "T" + std::to_string(i)}, i == 1 ? marker : 0,
                         i + 1);
    }
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the frame is gone before the folder with its
    // file is removed. The view pointer comes from this frame and does not own anything.
    CDSFrame frame;
    CDSView* view = nullptr;
    CSGFilter filter{3, 2};
};

} // namespace

TEST(SGSettingDlgNoView, RefusesToInitialiseWithoutAView) {
    CSGFilter filter(3, 2);
    CSGSettingDlg dlg(nullptr, nullptr, &filter);
    // The constructor accepts the null view and model; the refusal comes from Initialise as its
    // return value.
    EXPECT_FALSE(dlg.Initialise());
}

// The preview at the dialog's own size, at the default font and at one a
// quarter larger; the pictures are kept for a look.
TEST_F(SGSettingDlgTest, TheDialogAndItsPreviewsFitAtTheDefaultAndALargerFont) {
    const QFont normal = QApplication::font();
    for (const double scale : {1.0, 1.25}) {
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(font);
        {
            CSGSettingDlg dlg(view, &view->Model(), &filter);
            Fill(dlg);
            dlg.show();
            QApplication::processEvents();
            EXPECT_GE(dlg.width(), dlg.minimumSizeHint().width()) << scale;
            EXPECT_GE(dlg.height(), dlg.minimumSizeHint().height()) << scale;
            // The larger font must not squeeze the upper plot down to nothing.
            EXPECT_FALSE(dlg.UpperPlot().PlotRect().isEmpty()) << scale;
            dlg.grab().save(QStringLiteral("smoothing-dialog-%1.png").arg(scale));
        }
        QApplication::setFont(normal);
    }
}

TEST_F(SGSettingDlgTest, HalfWidthBoxFollowsTheRules) {
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    Fill(dlg);
    ASSERT_TRUE(dlg.Initialise());
    EXPECT_EQ(dlg.HalfWidthBox()->text(), "1");
    EXPECT_EQ(dlg.HalfWidth(), 1);
    dlg.HalfWidthBox()->setText("5");
    EXPECT_EQ(dlg.HalfWidth(), 5);
    EXPECT_EQ(dlg.Spin()->value(), 5);
    // A half width of 5 takes five points on each side and the one in the middle: 2 * 5 + 1 = 11.
    EXPECT_EQ(filter.GetWindow(), 11);
    // 40 points: at most 19, a window of 39.
    dlg.HalfWidthBox()->setText("25");
    // 2 * 19 + 1 = 39 still fits into 40 points, while 20 would need 41. The box is rewritten, so
    // it shows the value in use and not the 25 typed.
    EXPECT_EQ(dlg.HalfWidth(), 19);
    EXPECT_EQ(dlg.HalfWidthBox()->text(), "19");
    // Text that is no number falls back to 1, the smallest half width, and so does a 0 from the
    // spin box. Neither raises a message box.
    dlg.HalfWidthBox()->setText("x");
    EXPECT_EQ(dlg.HalfWidth(), 1);
    dlg.Spin()->setValue(0);
    EXPECT_EQ(dlg.HalfWidth(), 1);
    dlg.Spin()->setValue(3);
    EXPECT_EQ(dlg.HalfWidthBox()->text(), "3");
    EXPECT_EQ(dlg.HalfWidth(), 3);
    // The spin box keeps its own wide limit; the bound of 19 is applied by the dialog when it
    // takes over a value.
    EXPECT_EQ(dlg.Spin()->maximum(), 1000);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SGSettingDlgTest, PreviewShowsEveryTraceWithinItsLimits) {
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    Fill(dlg);
    dlg.show();
    dlg.HalfWidthBox()->setText("4");
    // Each trace is followed by its smoothed version, so two traces make four series here, while
    // the lower plot has one residual for each trace.
    ASSERT_EQ(dlg.UpperPlot().SeriesCount(), 4);
    EXPECT_EQ(dlg.UpperPlot().Series(0).colour, QColor(0, 0, 255));
    EXPECT_EQ(dlg.UpperPlot().Series(1).colour, QColor(100, 0, 0));
    EXPECT_EQ(dlg.UpperPlot().Series(1).name, "Smooth (s) : 1");
    ASSERT_EQ(dlg.LowerPlot().SeriesCount(), 2);
    EXPECT_EQ(dlg.LowerPlot().Series(1).name, "Smooth (r) : 2");
    // Descending x: the axis still runs upwards.
    EXPECT_EQ(dlg.UpperPlot().Limits().xMin, 221.0f);
    EXPECT_EQ(dlg.UpperPlot().Limits().xMax, 260.0f);
    dlg.resize(640, 620);
    QApplication::processEvents();
    dlg.grab().save("smoothing-dialog.png");
    EXPECT_LE(dlg.LowerPlot().Limits().yMin, -0.0001f);
    EXPECT_GE(dlg.LowerPlot().Limits().yMax, 0.0001f);
}

// At the opening window (half width 1) the smoothed trace is the original
// and the residual is flat: its axis is still symmetric around 0, never
// narrower than +-0.0001, and every label reads as a distinct number,
// none of them "-0.0000".
TEST_F(SGSettingDlgTest, AFlatResidualGetsAnAxisThatReads) {
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    Fill(dlg);
    dlg.show();
    ASSERT_EQ(dlg.HalfWidth(), 1);
    const CLinePlot& lower = dlg.LowerPlot();
    ASSERT_EQ(lower.SeriesCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_LE(std::fabs(lower.Series(i).yMax - lower.Series(i).yMin), 1e-5f) << i;
    const support::PlotLimits limits = lower.Limits();
    EXPECT_EQ(limits.yMin, -limits.yMax);
    EXPECT_GE(limits.yMax, 0.0001f);
    QStringList labels;
    for (int i = 0; i <= lower.yGridDivisions; ++i) {
        // There is one tick more than there are divisions, hence <= in the loop. With limits of
        // +-0.0001 and two divisions the ticks would be -0.0001, 0 and 0.0001.
        const float tick =
            limits.yMin + float(i) * (limits.yMax - limits.yMin) / float(lower.yGridDivisions);
        const QString label = lower.LabelText(tick, false);
        EXPECT_FALSE(label.startsWith(QLatin1String("-0.0000"))) << label.toStdString();
        // The label is its tick's value, not a rounding of it.
        EXPECT_NEAR(label.toDouble(), tick, 1e-7) << label.toStdString();
        labels << label;
    }
    // removeDuplicates returns how many entries it took out, so 0 means that no two labels are
    // alike.
    EXPECT_EQ(labels.removeDuplicates(), 0) << labels.join(QLatin1Char(' ')).toStdString();

    // Residuals that are not flat widen the axis to take every trace's in.
    dlg.HalfWidthBox()->setText("4");
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(dlg.LowerPlot().Limits().yMax, dlg.LowerPlot().Series(i).yMax) << i;
        EXPECT_LE(dlg.LowerPlot().Limits().yMin, dlg.LowerPlot().Series(i).yMin) << i;
    }
}

// The preview of a stopped run: the points never measured are drawn
// nowhere (no series holds one, no line leaves the plot towards them), and
// the axes are those of the measured points. The picture is kept for a look.
TEST(SGSettingDlgStoppedRun, PointsNeverMeasuredAreNotDrawn) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    QTemporaryDir dir;
    CDSFrame frame;
    // Opens its own file instead of using the fixture, whose file is fully measured: here only 25
    // of the 40 points have values.
    ASSERT_TRUE(frame.Create(false, WriteNoisyFile(dir, 40, 25)));
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    const CDataSet& set = *view->Model().DataSet();
    CSGFilter filter(3, 2);
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    dlg.SetXValues(set.GetXValues());
    for (int i = 0; i < set.GetTraceCount(); ++i)
        dlg.AddTrace({set.GetValues()[i], "T" + std::to_string(i)}, 0, i + 1);
    dlg.show();
    dlg.HalfWidthBox()->setText("3");
    dlg.resize(640, 620);
    QApplication::processEvents();
    const QImage picture = dlg.grab().toImage();
    picture.save("smoothing-dialog-stopped-run.png");

    for (const CLinePlot* plot : {&dlg.UpperPlot(), &dlg.LowerPlot()}) {
        ASSERT_GT(plot->SeriesCount(), 0);
        for (int i = 0; i < plot->SeriesCount(); ++i) {
            const CPlotData& series = plot->Series(i);
            // This holds for the smoothed and residual series as well: smoothing neither loses
            // points at the last measured one nor adds any beyond it.
            EXPECT_EQ(series.Count(), 25) << series.name.toStdString();
            for (const support::FloatPoint& p : series.points)
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << series.name.toStdString();
        }
        const support::PlotLimits limits = plot->Limits();
        EXPECT_TRUE(std::isfinite(limits.yMin) && std::isfinite(limits.yMax));
        // The x axis spans the whole scan, 221 .. 260 nm, measured or not.
        EXPECT_EQ(limits.xMin, 221.0f);
        EXPECT_EQ(limits.xMax, 260.0f);
    }
    // No residual pixel below the lower plot's frame.
    const CLinePlot& lower = dlg.LowerPlot();
    const QRect plot = lower.PlotRect();
    // The picture is of the whole dialog, so the plot's own coordinates are shifted by its place
    // in the dialog before pixels are read.
    const QPoint origin = lower.mapTo(&dlg, QPoint(0, 0));
    int below = 0;
    // Scans from just under the plot's frame to the lower edge of the widget for the colour (100,
    // 0, 0), which a line falling out of the frame would leave there.
    for (int y = origin.y() + plot.bottom() + 2; y < origin.y() + lower.height() && y < picture.height(); ++y)
        for (int x = origin.x() + plot.left(); x <= origin.x() + plot.right() && x < picture.width(); ++x)
            below += picture.pixelColor(x, y) == QColor(100, 0, 0) ? 1 : 0;
    EXPECT_EQ(below, 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SGSettingDlgTest, ReplaceAndResidualBoxes) {
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    Fill(dlg);
    dlg.show();
    EXPECT_TRUE(dlg.ResidualBox()->isChecked());
    EXPECT_TRUE(dlg.ReplaceBox()->isEnabled());
    QTest::mouseClick(dlg.ReplaceBox(), Qt::LeftButton);
    EXPECT_TRUE(dlg.ReplaceOriginal());
    EXPECT_FALSE(dlg.ResidualBox()->isChecked());
    EXPECT_FALSE(dlg.ResidualBox()->isEnabled());
    // Unticking Replace makes the Residual box usable again but does not bring back its tick, so
    // it is set by hand below before SaveResidual is checked.
    QTest::mouseClick(dlg.ReplaceBox(), Qt::LeftButton);
    EXPECT_FALSE(dlg.ReplaceOriginal());
    EXPECT_TRUE(dlg.ResidualBox()->isEnabled());
    EXPECT_FALSE(dlg.ResidualBox()->isChecked());
    dlg.ResidualBox()->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.SaveResidual());

    // Two separate causes lock the Replace box: in the first pass a marked trace in an ordinary
    // window, in the second a live window with no marked trace.
    for (bool live : {false, true}) {
        CSGSettingDlg locked(view, &view->Model(), &filter);
        Fill(locked, live ? 0 : 1);
        locked.SetLiveWindow(live);
        locked.show();
        EXPECT_FALSE(locked.ReplaceBox()->isEnabled());
        EXPECT_FALSE(locked.ReplaceOriginal());
    }
}

TEST_F(SGSettingDlgTest, ResultDataSetsHoldTheSmoothedTracesAndTheirHistory) {
    CSGSettingDlg dlg(view, &view->Model(), &filter);
    Fill(dlg);
    dlg.show();
    dlg.HalfWidthBox()->setText("2");
    dlg.accept();
    const CDataSet smoothed = dlg.GetSmoothedDataSet();
    ASSERT_EQ(smoothed.GetTraceCount(), 2);
    // Compared exactly: the data set must hold the very numbers that the preview's model computed.
    EXPECT_EQ(smoothed.GetValues()[0], dlg.Model().Smoothed()[0].values);
    EXPECT_EQ(smoothed.GetTraceKinds()[1], kKindSmoothed);
    ASSERT_EQ(smoothed.GetHistory().GetCount(), 2);
    // The window size in the history is the half width typed, 2, and not the 5 points it covers.
    EXPECT_EQ(smoothed.GetHistory()[0].GetDetail(),
              "Original Trace : \\..T0\r\nSmoothed Trace : \\..Smooth (s) : 1\r\n"
              "Window Size    : 2\r\n");
    const CDataSet residual = dlg.GetResidualDataSet();
    ASSERT_EQ(residual.GetTraceCount(), 2);
    EXPECT_EQ(residual.GetTraceKinds()[0], kKindSmoothResidual);
    // Smoothed plus residual gives the original back.
    const auto& original = view->Model().DataSet()->GetValues()[1];
    // The tolerance leaves room for the rounding of a subtraction and an addition.
    for (std::size_t k = 0; k < original.size(); ++k)
        EXPECT_NEAR(smoothed.GetValues()[1][k] + residual.GetValues()[1][k], original[k], 1e-5);
    EXPECT_EQ(residual.GetHistory()[1].GetAction(), "Smooth:");
}
