/*
 * Drives the curve-fitting dialog through its widgets and checks what the model, the plots, the
 * message boxes, the saved profile and the printed report then hold. Most tests load a synthetic
 * decay, show or initialise the dialog, estimate start values and act from there. The fixture
 * clears the saved profile and puts a recording presenter in place of real message boxes, so a
 * test can count and read them and queue an answer. A fit runs on the event loop, so a test that
 * clicks Fit waits for the run to start and then for its end before it reads results.
 */
#include "viewer/fitting/qt/MultiFitDlg.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/PdfPrint.h"

#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "viewer/launchpad/ExportFormats.h"
#include "support/qt/ButtonST.h"
#include "support/qt/LinePlot.h"
#include "support/qt/Settings.h"
#include "viewer/fitting/qt/SettingsProfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../../../../support/tests/FullFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <cmath>
#include <cstring>
#include <iostream>

#include <unistd.h>

using fitting::MultiFitModel;

namespace {

// y = 0.2 + 1.5 exp(-0.3 x) over x 0 .. 19.9, with a small ripple.
void SetDecay(CMultiFitDlg& dlg) {
    // The ripple is a fixed function of i, so each run sees the same data. Its amplitude of 0.001
    // is well below the tolerances, 0.01 and 0.005, within which the fit has to find the
    // parameters again.
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
        x.push_back(0.1 * i);
        y.push_back(0.2 + 1.5 * std::exp(-0.3 * 0.1 * i) + 0.001 * std::sin(5.1 * i));
    }
    dlg.SetXValues(x);
    dlg.SetYValues(y);
}

// Each test starts with an empty profile.
struct MultiFitDlgTest : ::testing::Test {
    // The user settings outlive a dialog, and several tests save to them. Without this removal a
    // model saved by one test would replace the default that the next one expects.
    void SetUp() override {
        support::qt::UserSettings()->remove(QString::fromLatin1(MultiFitModel::kProfileGroup));
    }
    // Declared before scope, which holds its address: members are destroyed in reverse order, so
    // the presenter outlives the scope that points to it.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
};

// Waits for the end of a run that has already begun. Before a run disables the Fit button this
// condition can hold at once, so callers first wait for the button to go grey. Returns false if
// the run has not ended within 20 seconds.
bool WaitForRunEnd(CMultiFitDlg& dlg) {
    return QTest::qWaitFor([&] { return !dlg.FitRunning() && dlg.FitButton()->isEnabled(); },
                           20000);
}

} // namespace

TEST_F(MultiFitDlgTest, ModelListRowsAndFormulaFollowTheSelection) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.Initialise();
    EXPECT_EQ(dlg.ModelList()->count(), MultiFitModel::CatalogueSize());
    // Nothing saved: the catalogue's second model.
    EXPECT_EQ(dlg.ModelList()->currentIndex(), 1);
    EXPECT_EQ(dlg.FormulaBox()->text(), "a.exp(-kx)+c");
    // The rows do not follow the order of the formula: for a.exp(-kx)+c, row 0 is c, row 1 is a
    // and row 2 is k. Three parameters fill rows 0 to 2, so row 3 is the first disabled one.
    EXPECT_EQ(dlg.NameBox(2)->text(), "k");
    EXPECT_TRUE(dlg.ValueBox(2)->isEnabled());
    EXPECT_FALSE(dlg.ValueBox(3)->isEnabled());

    dlg.ValueBox(0)->setText("0.25");
    dlg.ValueBox(1)->setText("1.75");
    dlg.SelectModel(0); // Linear: two rows
    // Row 0 belonged to c a moment ago and now belongs to a. The names change with the model while
    // the typed text stays, so 0.25 now stands for another parameter.
    EXPECT_EQ(dlg.NameBox(0)->text(), "a");
    EXPECT_EQ(dlg.NameBox(2)->text(), "");
    EXPECT_FALSE(dlg.LockBox(2)->isEnabled());
    // The value boxes keep their text.
    EXPECT_EQ(dlg.ValueBox(0)->text(), "0.25");
    EXPECT_EQ(dlg.ValueBox(2)->text(), "0"); // shown at start, kept while disabled
    // This model leaves no row over, so it shows that rows disabled by the smaller model come
    // back.
    dlg.SelectModel(13); // ten parameters
    for (int r = 0; r < MultiFitModel::kRowCount; ++r)
        EXPECT_TRUE(dlg.ValueBox(r)->isEnabled()) << r;
}

TEST_F(MultiFitDlgTest, RangeBoxesSetResetAndRefuseText) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.Initialise();
    EXPECT_EQ(dlg.RangeStartBox()->text(), "0");
    // Without a saved range the boxes take the ends of the data: the last x is 0.1 * 199 = 19.9,
    // and all 200 points are in range.
    EXPECT_EQ(dlg.RangeEndBox()->text(), "19.9");
    EXPECT_EQ(dlg.Model().RangeX().size(), 200u);
    dlg.RangeStartBox()->setText("5");
    dlg.RangeEndBox()->setText("10");
    dlg.ApplyFitRange();
    // Both ends count: x = 5 is point 50 and x = 10 is point 100, which makes 51 points.
    EXPECT_EQ(dlg.Model().RangeX().size(), 51u);
    // Text that is not a number raises one box and leaves the last good range in force, so the
    // model still has 51 points.
    dlg.RangeEndBox()->setText("ten");
    dlg.ApplyFitRange();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter a number.");
    EXPECT_EQ(dlg.Model().RangeX().size(), 51u);
    // Reset takes its numbers from the data, not from the boxes, so it also replaces the
    // unreadable text.
    dlg.ResetFitRange();
    EXPECT_EQ(dlg.RangeEndBox()->text(), "19.9");
    EXPECT_EQ(dlg.Model().RangeX().size(), 200u);
    // ApplyFitRange checks the iteration limit as well as the range. 0 is just below the lowest
    // value allowed, and the box is read with back() because the earlier one is still recorded.
    dlg.MaxIterationsBox()->setText("0");
    dlg.ApplyFitRange();
    EXPECT_EQ(boxes.Boxes().back().text, "Please enter an integer between 1 and 1000.");
}

TEST_F(MultiFitDlgTest, EstimateAndEvaluationDrawFitAndResiduals) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.Initialise();
    // Before an estimate or evaluation the main plot holds the data alone; the fit curve is added
    // as series 1.
    ASSERT_EQ(dlg.MainPlot().SeriesCount(), 1);
    EXPECT_EQ(dlg.MainPlot().Series(0).name, "Data");
    EXPECT_EQ(dlg.MainPlot().Series(0).colour, QColor(0, 0, 255));
    dlg.LockBox(0)->setChecked(true);
    dlg.ValueBox(0)->setText("99");
    dlg.Estimate();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_NE(dlg.ValueBox(0)->text(), "99"); // locked values are estimated too
    ASSERT_EQ(dlg.MainPlot().SeriesCount(), 2);
    EXPECT_EQ(dlg.MainPlot().Series(1).name, "Fit");
    EXPECT_EQ(dlg.MainPlot().Series(1).colour, QColor(0, 255, 0));
    ASSERT_EQ(dlg.ResidualPlot().SeriesCount(), 1);
    EXPECT_EQ(dlg.ResidualPlot().Series(0).name, "Res");

    // Hand-typed values: the curve is theirs.
    dlg.ValueBox(0)->setText("1");   // c
    dlg.ValueBox(1)->setText("2");   // a
    dlg.ValueBox(2)->setText("0");   // k
    dlg.PlotEvaluation();
    // The evaluated curve takes the place of the estimated one, so the count stays at two instead
    // of growing to three.
    ASSERT_EQ(dlg.MainPlot().SeriesCount(), 2);
    // With k = 0 the exponential is 1 at every x, so the curve is flat at 2 * 1 + 1 = 3 and any
    // point would serve for the check.
    EXPECT_FLOAT_EQ(dlg.MainPlot().Series(1).points[10].y, 3.0f);
    EXPECT_EQ(dlg.ResidualPlot().SeriesCount(), 1);

    // The range 50 to 60 lies wholly beyond the last x of 19.9 and holds no point. Applying it and
    // estimating raise one box between them.
    dlg.RangeStartBox()->setText("50");
    dlg.RangeEndBox()->setText("60");
    dlg.ApplyFitRange();
    dlg.Estimate();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please select a suitable range");
}

TEST_F(MultiFitDlgTest, FitRunsThroughTheEventLoopAndOkReturnsTheResults) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.SetFileName("decay.dsx");
    dlg.show();
    // The estimate reads the range and fills in the start values, so the fit begins near the
    // solution.
    dlg.Estimate();
    QTest::mouseClick(dlg.FitButton(), Qt::LeftButton);
    // The run starts on a later turn of the event loop and disables the buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.FitButton()->isEnabled(); }, 5000));
    EXPECT_FALSE(dlg.EstimateButton()->isEnabled());
    EXPECT_FALSE(dlg.EvaluationButton()->isEnabled());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_FALSE(dlg.IterationsLabel()->text().isEmpty());
    EXPECT_FALSE(dlg.VarianceBox()->text().isEmpty());
    // The parameters come in row order, c, a and k, and are compared with the 0.2, 1.5 and 0.3
    // from which SetDecay built the data.
    const auto p = dlg.GetParameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 0.2, 0.01);
    EXPECT_NEAR(p[1], 1.5, 0.01);
    EXPECT_NEAR(p[2], 0.3, 0.005);
    // The box has to show the model's own text for the value; formatting the number a second time
    // here could differ in its digits.
    EXPECT_EQ(dlg.ValueBox(2)->text().toStdString(), dlg.Model().ValueText(2));
    EXPECT_FALSE(dlg.ErrorBox(2)->text().isEmpty());
    EXPECT_GT(dlg.GetEstimatedNoise(), 0.0);

    // After a finished fit OK accepts the dialog. Without a fit the same button rejects it, as a
    // later test shows.
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    double start = 0, end = 0;
    dlg.GetFitRange(start, end);
    // The range end has passed through a float. As a double, 19.9f is about 19.8999996, so a
    // comparison with plain 19.9 would fail.
    EXPECT_EQ(end, double(19.9f));
    EXPECT_EQ(dlg.GetModelName(), "Single Exponential");
    EXPECT_TRUE(dlg.IncludeResiduals());
}

TEST_F(MultiFitDlgTest, ClosingDuringARunEndsIt) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.show();
    // The highest limit the box takes, so that the run cannot reach its last iteration before the
    // test closes the dialog.
    dlg.MaxIterationsBox()->setText("1000");
    // A fit that never settles: the zero start makes every step count anew.
    dlg.SelectModel(0);
    dlg.ValueBox(0)->setText("0");
    dlg.ValueBox(1)->setText("0");
    dlg.LockBox(0)->setChecked(true);
    // The factory has to be in place before Fit, which is where the run begins. It builds the real
    // fitter and wraps it, so the start, the parameters and their errors stay real while the
    // progress figures are made up.
    dlg.Model().SetFitterFactory(
        [](const std::vector<double>& x, const std::vector<double>& y, const FitModel& model,
           const std::vector<int>& locks, const std::vector<double>& values) {
            auto real = fitting::MarquardxFactory()(x, y, model, locks, values);
            // Step leaves the parameters alone and only halves a made-up chi-square: 1000, 500,
            // 250, 125 and so on. In proportion each step improves as much as the one before, so
            // the run sees no sign of settling. Even after 1000 halvings the value is still above
            // zero in a double.
            struct Restless : fitting::FitRunFitter {
                std::unique_ptr<fitting::FitRunFitter> inner;
                double chi = 1000;
                void SetWeights(double s) override { inner->SetWeights(s); }
                bool Start() override { return inner->Start(); }
                bool Step() override {
                    chi *= 0.5;
                    return true;
                }
                double GetReducedChiSquare() const override { return chi; }
                double GetChiSquare() const override { return chi; }
                // Equal to chi-square itself, so the gain still promised does not shrink in
                // relation to the current value either.
                double GetExpectedDecrease() const override { return chi; }
                double GetLambda() const override { return 0.01; }
                double GetStandardDeviation() const override { return 1; }
                double GetVariance() const override { return 1; }
                double Finalise() override { return 1; }
                std::vector<double> GetParameters() const override { return inner->GetParameters(); }
                std::vector<double> GetParameterErrors() const override {
                    return inner->GetParameterErrors();
                }
                double Evaluate(double v) const override { return inner->Evaluate(v); }
            };
            auto fitter = std::make_unique<Restless>();
            // The wrapper owns the real fitter, which therefore lives as long as the run keeps the
            // wrapper.
            fitter->inner = std::move(real);
            return std::unique_ptr<fitting::FitRunFitter>(std::move(fitter));
        });
    dlg.Fit();
    // Three counted iterations show that the event loop is really stepping the fit, so the dialog
    // is closed in the middle of a run and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Model().Iterations() >= 3; }, 5000));
    EXPECT_TRUE(dlg.FitRunning());
    dlg.reject();
    // Checked without turning the event loop in between: reject itself has to end the run before
    // it returns.
    EXPECT_FALSE(dlg.FitRunning());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    const int iterations = dlg.Model().Iterations();
    // Turns the event loop for 60 ms. A step still waiting in the queue would run now and raise
    // the iteration count.
    QTest::qWait(60);
    EXPECT_EQ(dlg.Model().Iterations(), iterations);
    EXPECT_TRUE(dlg.FitButton()->isEnabled());
    // A fit was requested: closing saves the model, not the range.
    SettingsProfile profile;
    // "0" is the index of the model chosen above. The fixture emptied the profile, so reading
    // "none" on the next line shows that no range flag was saved.
    EXPECT_EQ(profile.Read("DefaultFunction", ""), "0");
    EXPECT_EQ(profile.Read("RangeSet", "none"), "none");
}

namespace {

// One case of the reference fits: its x, y, parameters and errors.
bool ReadReferenceCase(const std::string& name, std::map<std::string, std::vector<double>>& out) {
    // A file that cannot be opened yields no lines, so the result is false, just as for a case
    // that is not there.
    std::ifstream in(QM_FIT_REFERENCE);
    std::string text;
    bool inside = false;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        line.imbue(std::locale::classic());
        std::string key;
        line >> key;
        // A "case" line ends one block and opens the next. When the wanted block has been read,
        // the next such line returns at once, so later blocks cannot add to its values.
        if (key == "case") {
            std::string which;
            line >> which;
            if (inside)
                return true;
            inside = which == name;
            continue;
        }
        if (!inside)
            continue;
        // The first word of a line is the key and the rest are its numbers. The entry is created
        // on first use, and a key that occurs again within the block adds to the same list.
        std::vector<double>& values = out[key];
        std::string word;
        while (line >> word)
            values.push_back(std::strtod(word.c_str(), nullptr));
    }
    // When the wanted case is the last in the file no further "case" line follows, so the loop
    // runs out with inside still true.
    return inside;
}

} // namespace

// A kinetic trace on a drifting baseline, fitted in the dialog as a user does
// (Single Exponential + Slope, Estimate, Fit): the run converges to the
// reference's parameters, and the printed report gives the function fitted.
TEST_F(MultiFitDlgTest, DriftingKineticTraceReachesTheReferenceFit) {
    std::map<std::string, std::vector<double>> ref;
    // Stops the test here, because the map would otherwise hand out empty lists for x, y and the
    // expected values.
    ASSERT_TRUE(ReadReferenceCase("exp-slope+drift", ref));
    CMultiFitDlg dlg;
    dlg.SetXValues(ref["x"]);
    dlg.SetYValues(ref["y"]);
    dlg.show();
    dlg.SelectModel(2);
    dlg.Estimate();
    QTest::mouseClick(dlg.FitButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.FitButton()->isEnabled(); }, 5000));
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    const std::vector<double> p = dlg.GetParameters();
    const std::vector<double> e = dlg.Model().ParameterErrors();
    ASSERT_EQ(p.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The tolerances scale with the reference's own errors. For an error of 0.02 the parameter
        // may be off by 0.00002 and the error itself by 0.000002.
        EXPECT_NEAR(p[i], ref["params"][i], 1e-3 * ref["errors"][i]) << i;
        EXPECT_NEAR(e[i], ref["errors"][i], 1e-4 * ref["errors"][i]) << i;
    }
    const std::vector<std::string> report = dlg.Model().ReportLines();
    ASSERT_GT(report.size(), 2u);
    EXPECT_EQ(report[1], "Equation: Single Exponential + Slope");
    EXPECT_EQ(report[2], "Function: a.exp(-kx)+b.x+c");
}

TEST_F(MultiFitDlgTest, OkWithoutAFitCancelsButSavesTheProfile) {
    {
        // This dialog is closed and destroyed before the settings are read, so the second dialog
        // can get its values only from the saved profile.
        CMultiFitDlg dlg;
        SetDecay(dlg);
        dlg.show();
        dlg.SelectModel(1);
        dlg.ValueBox(2)->setText("1e-7");
        dlg.RangeStartBox()->setText("2.5");
        // An end beyond the data is entered on purpose: the second dialog must narrow 30 to 19.9
        // when it loads the range.
        dlg.RangeEndBox()->setText("30");
        dlg.ApplyFitRange();
        // The values are read into the model by a fit, an estimate or an
        // evaluation; an evaluation keeps them as typed.
        dlg.PlotEvaluation();
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        const auto settings = support::qt::UserSettings();
        EXPECT_EQ(settings->value("Preferences/Fitting/RangeSet").toString(), "1");
        // The value is saved with 17 significant digits, enough to read back the very same double,
        // hence the exact comparison with 1e-7 below. The box shows the shorter "1e-07". The key
        // "2" is the parameter's row.
        EXPECT_EQ(settings->value("Preferences/Fitting/2").toString(), "9.9999999999999995e-08");
    }
    CMultiFitDlg again;
    SetDecay(again);
    again.Initialise();
    EXPECT_EQ(again.GetModelIndex(), 1);
    EXPECT_EQ(again.GetParameters()[2], 1e-7);
    EXPECT_EQ(again.ValueBox(2)->text(), "1e-07");
    // The saved range is narrowed to the data.
    EXPECT_EQ(again.RangeStartBox()->text(), "2.5");
    EXPECT_EQ(again.RangeEndBox()->text(), "19.9");
    // It leaves out the points before 2.5, and says so until Reset.
    again.show();
    // The points at 0.0, 0.1 and so on up to 2.4 lie before the start, which makes 25. The point
    // at 2.5 itself belongs to the range.
    EXPECT_EQ(again.RangeNoteLabel()->text(), "25 of 200 points outside the fit range");
    // A child widget counts as visible only while its window is shown, so Initialise alone would
    // not be enough for this check.
    EXPECT_TRUE(again.RangeNoteLabel()->isVisible());
    again.ResetFitRange();
    EXPECT_EQ(again.RangeNoteLabel()->text(), "");
    EXPECT_FALSE(again.RangeNoteLabel()->isVisible());
}

TEST_F(MultiFitDlgTest, PlotButtonsZoomAndRestyleTheMainPlot) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.show();
    EXPECT_EQ(dlg.PlotButton(0)->toolTip(), "Zoom In");
    EXPECT_EQ(dlg.PlotButton(7)->toolTip(), "Print plot");
    // A copy, so the zoom that follows cannot change the limits it is compared with.
    const auto before = dlg.MainPlot().Limits();
    QTest::mouseClick(dlg.PlotButton(0), Qt::LeftButton);
    EXPECT_LT(dlg.MainPlot().Limits().xMax - dlg.MainPlot().Limits().xMin,
              before.xMax - before.xMin);
    // Button 3 brings back the full range that button 0 narrowed.
    QTest::mouseClick(dlg.PlotButton(3), Qt::LeftButton);
    EXPECT_FLOAT_EQ(dlg.MainPlot().Limits().xMax, before.xMax);
    // Buttons 4, 6 and 5 are clicked in an order in which each asks for another style than the
    // click before, so a button that did nothing would be noticed.
    QTest::mouseClick(dlg.PlotButton(4), Qt::LeftButton);
    EXPECT_EQ(dlg.MainPlot().Series(0).style, CPlotData::Dots);
    QTest::mouseClick(dlg.PlotButton(6), Qt::LeftButton);
    EXPECT_EQ(dlg.MainPlot().Series(0).style, CPlotData::SquaresJoined);
    QTest::mouseClick(dlg.PlotButton(5), Qt::LeftButton);
    EXPECT_EQ(dlg.MainPlot().Series(0).style, CPlotData::Lines);
}

TEST_F(MultiFitDlgTest, ReportPrintsIntoAPdfInBothOrientations) {
    QTemporaryDir dir;
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.SetFileName("decay.dsx");
    dlg.show();
    dlg.Estimate();
    for (auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        SCOPED_TRACE(int(orientation));
        const QString path =
            dir.filePath(orientation == QPageLayout::Portrait ? "portrait.pdf" : "landscape.pdf");
        // Each orientation gets its own printer, set up in full before PrintReport, which paints
        // to whatever format, file and orientation it finds there.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageOrientation(orientation);
        ASSERT_TRUE(dlg.PrintReport(printer));
        // The document name is fixed and does not contain the name given by SetFileName.
        EXPECT_EQ(printer.docName(), "fitting.");
        EXPECT_EQ(printer.width() > printer.height(), orientation == QPageLayout::Landscape);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        EXPECT_TRUE(pdf.startsWith("%PDF"));
        // The header alone would also pass for a nearly empty file, so the size is checked as
        // well.
        EXPECT_GT(pdf.size(), 2000);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// In the regulated mode the fit report printed to a PDF file is an export:
// the warning first (Cancel writes nothing), then one audit entry for the
// file written or the attempt that failed; outside the mode neither.
TEST_F(MultiFitDlgTest, AReportPrintedToAPdfInTheRegulatedModeIsAnExport) {
    QTemporaryDir dir;
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.SetFileName("decay.dsx");
    dlg.show();
    dlg.Estimate();
    const struct {
        const char* name;
        bool regulated;
        int answer;
        // Serves two checks: what PrintReport returns, and whether the file exists afterwards.
        bool written;
        const char* recorded; // "" for no entry
    } cases[] = {
        {"written.pdf", true, IDOK, true, "Data exported from decay.dsx to "},
        {"cancelled.pdf", true, IDCANCEL, false, ""},
        {"gone/failed.pdf", true, IDOK, false, "Data export from decay.dsx to "},
        {"plain.pdf", false, IDOK, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the records read below come from this one print.
        support::ScopedAuditCapture audit;
        if (c.regulated)
            GetComplianceFlags()->cfrCompliant = 1;
        boxes.Clear();
        // The answer has to be queued before printing, since PrintReport shows the warning and
        // reads the answer within the same call.
        boxes.QueueAnswer(c.answer);
        const QString path = dir.filePath(QLatin1String(c.name));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        EXPECT_EQ(dlg.PrintReport(printer), c.written);
        // The flags are global. They are reset right after the print and before the ASSERT below,
        // which could leave the test and hand the regulated mode on to later ones.
        ResetComplianceFlags();
        EXPECT_EQ(QFile::exists(path), c.written);
        // Only the first box is looked at, because a failed print shows a further box after the
        // warning. The count is tested first, so an empty list is not indexed.
        EXPECT_EQ(boxes.Count() > 0 && boxes.Boxes()[0].text == launchpad::kExportWarningText, c.regulated);
        const auto records = audit.Records();
        // The first character of recorded decides: "" begins with the terminating zero and asks
        // for no entry, any other text for exactly one. The folder "gone" is never made, so that
        // print fails after OK and its entry reads "Data export from", not "Data exported from".
        ASSERT_EQ(records.size(), *c.recorded ? 1u : 0u);
        if (*c.recorded) {
            EXPECT_NE(records[0].text.find(c.recorded + path.toStdString() + " as PDF (fit report)"),
                      std::string::npos)
                << records[0].text;
        }
    }
}

// A PDF file that cannot be written (its folder is gone, or a folder has
// its name): both print boxes keep their text and name the reason.
TEST_F(MultiFitDlgTest, PrintsToAPdfThatCannotBeWrittenNameTheReason) {
    QTemporaryDir dir;
    // A folder that bears the file's name gives the "is a directory" reason. The folder "gone" is
    // not created, which gives the "no such file" reason.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.pdf"));
    // For a missing folder the reason names the folder, not the PDF inside it; for a name taken by
    // a folder it names the full path.
    const std::string gone = dir.filePath("gone").toStdString();
    const std::string taken = dir.filePath("taken.pdf").toStdString();
    struct Case {
        QString path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.filePath("gone/report.pdf"), gone + ": " + std::strerror(ENOENT)},
        {dir.filePath("taken.pdf"), taken + ": " + std::strerror(EISDIR)},
    };
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.show();
    dlg.Estimate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The reason is asked for directly first; both boxes below must then quote this same text.
        EXPECT_EQ(support::qt::PdfRefusalReason(c.path), c.reason);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(c.path);
        // Clears the boxes of the previous case, so that index 0 is the box from PrintReport and
        // index 1 the one from ReportPrintFailure.
        boxes.Clear();
        EXPECT_FALSE(dlg.PrintReport(printer));
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Cannot Start Print Job.\n(" + c.reason + ")\n");
        support::qt::ReportPrintFailure(printer);
        ASSERT_EQ(boxes.Count(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].text, "Sorry!\n\nThe pages could not be printed to the PDF file\n\n" +
                                             c.path.toStdString() +
                                             "\n\nPlease check the file name and the folder's permissions.\n(" +
                                             c.reason + ")\n");
    }
}

// The report's PDF file is written whole or not at all: over a file with a
// second name (a hard link) it is refused and both names keep their
// content; on a disk with no room left nothing is left behind. The box
// names the reason.
TEST_F(MultiFitDlgTest, TheReportIsNeitherWrittenThroughAHardLinkNorLeftHalfWritten) {
    QTemporaryDir dir;
    const QString linked = dir.filePath("report.pdf");
    {
        QFile file(linked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old report");
    }
    // Both names now lead to the same file content, so writing in place through one of them would
    // change what the other shows.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(dir.filePath("copy.pdf")).constData()), 0);
    FullFolder full;
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.show();
    dlg.Estimate();
    const struct {
        QString path;
        const char* reason;
    } cases[] = {{linked, "(hard links)"}, {QString::fromStdString(full / "report.pdf"), std::strerror(ENOSPC)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The full disk may not be available where the tests run. Only that case is then skipped,
        // with its reason printed, while the hard link case still runs.
        if (c.path.startsWith(QString::fromStdString(full.Path())) && !full.Ready()) {
            std::cout << "skipped: " << full.Problem() << "\n";
            continue;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(c.path);
        boxes.Clear();
        EXPECT_FALSE(dlg.PrintReport(printer));
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.reason), std::string::npos) << boxes.Boxes()[0].text;
    }
    // Both names are read because they catch different mistakes: writing in place would change
    // both, while putting a new file under the name would change only report.pdf.
    for (const char* name : {"report.pdf", "copy.pdf"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the old report")) << name;
    }
    if (full.Ready()) {
        // The text after << is evaluated only when the check fails, so begin() is not read from an
        // empty list.
        EXPECT_TRUE(full.Written().empty()) << *full.Written().begin();
    }
}

namespace {

// The share of dark pixels in a part of a picture.
double DarkShare(const QImage& image, const QRect& area) {
    // The bottom and right of a QRect are its last pixels, hence <= in the loops. Pure blue counts
    // as dark, as its qGray is 39, so the area has to keep clear of the data curve.
    int dark = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++all)
            if (qGray(image.pixel(x, y)) < 96)
                ++dark;
    // An empty area gives 0 instead of a division by zero.
    return all ? double(dark) / all : 0.0;
}

// One pixel of exactly this colour is enough. The mask drops the alpha byte, and pixels blended
// with the background by smooth drawing do not match.
bool HasColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

// A CD spectrum at the dialog's own size, at the default font and at one a
// quarter larger: the pictures are kept for a look, and the dialog is never
// smaller than its contents ask.
TEST_F(MultiFitDlgTest, TheDialogAndItsPreviewsFitAtTheDefaultAndALargerFont) {
    // The font belongs to the whole application, so it is kept here and put back after each pass
    // for the tests that follow.
    const QFont normal = QApplication::font();
    for (const double scale : {1.0, 1.25}) {
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(font);
        {
            // Created after the font is set and destroyed, by the inner block, before the font is
            // put back.
            CMultiFitDlg dlg;
            std::vector<double> x, y;
            for (int i = 0; i <= 80; ++i) {
                x.push_back(180.0 + i);
                // A dip centred on 222 nm, where the value is -30 + 0.5 = -29.5.
                y.push_back(-30.0 * std::exp(-std::pow((x.back() - 222.0) / 9.0, 2)) + 0.5);
            }
            dlg.SetXValues(x);
            dlg.SetYValues(y);
            dlg.SetAxisTitles(QStringLiteral("Wavelength (nm)"),
                              QStringLiteral("Circular Dichroism (mdeg)"));
            dlg.show();
            dlg.Estimate();
            // Handles the pending layout and paint events, so that the sizes below are the settled
            // ones.
            QApplication::processEvents();
            EXPECT_GE(dlg.width(), dlg.minimumSizeHint().width()) << scale;
            EXPECT_GE(dlg.height(), dlg.minimumSizeHint().height()) << scale;
            dlg.grab().save(QStringLiteral("fitting-dialog-%1.png").arg(scale));
        }
        QApplication::setFont(normal);
    }
}

// A run stopped at 291 nm of a 320 .. 200 nm scan: the points it never
// measured are drawn nowhere (no series holds one, no line falls from the
// last measured value to the plot's edge), and both plots span the measured
// points only, as the data-set window and the smoothing preview draw them.
// The picture is kept for a look.
TEST_F(MultiFitDlgTest, AStoppedRunIsDrawnInsideItsMeasuredRange) {
    CMultiFitDlg dlg;
    std::vector<double> x, y;
    for (int nm = 320; nm >= 200; --nm) {
        x.push_back(nm);
        // 320 down to 291 nm gives 30 measured points; the other 91 of the 121 are NaN, as for a
        // scan that was stopped.
        y.push_back(nm >= 291 ? 4.0 * std::sin((nm - 291) / 6.0) - 1.5 : std::nan(""));
    }
    dlg.SetXValues(x);
    dlg.SetYValues(y);
    dlg.SetAxisTitles(QStringLiteral("Wavelength (nm)"), QStringLiteral("Circular Dichroism (mdeg)"));
    dlg.resize(1000, 620);
    dlg.show();
    QApplication::processEvents();
    dlg.grab().save("fitting-dialog-stopped-run.png");

    int drawn = 0;
    for (int i = 0; i < dlg.MainPlot().SeriesCount(); ++i) {
        const CPlotData& series = dlg.MainPlot().Series(i);
        for (const support::FloatPoint& p : series.points) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << series.name.toStdString();
            EXPECT_GE(p.x, 291.0f);
        }
        drawn += series.Count();
    }
    // No fit or estimate has been made, so the data are the only points drawn: 320 - 291 + 1 = 30.
    EXPECT_EQ(drawn, 30);
    for (const CLinePlot* plot : {&dlg.MainPlot(), &dlg.ResidualPlot()}) {
        EXPECT_EQ(plot->Limits().xMin, 291.0f);
        EXPECT_EQ(plot->Limits().xMax, 320.0f);
    }
    EXPECT_EQ(dlg.MainPlot().HomeLimits().xMin, 291.0f);
    // The range boxes follow the measured points too, and run from low to high although the scan
    // runs downwards.
    EXPECT_EQ(dlg.RangeStartBox()->text(), "291");
    EXPECT_EQ(dlg.RangeEndBox()->text(), "320");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MultiFitDlgTest, PicturesShowDataFitAndTheReportWhereItBelongs) {
    CMultiFitDlg dlg;
    SetDecay(dlg);
    dlg.SetFileName("decay.dsx");
    dlg.resize(1000, 620);
    dlg.show();
    dlg.Estimate();
    QApplication::processEvents();
    const QImage window = dlg.grab().toImage();
    window.save("fitting-dialog.png");
    const QImage plot = dlg.MainPlot().grab().toImage();
    // Blue is the data and green the fit; red, on the lower plot, is the residual.
    EXPECT_TRUE(HasColour(plot, qRgb(0, 0, 255)));
    EXPECT_TRUE(HasColour(plot, qRgb(0, 255, 0)));
    EXPECT_TRUE(HasColour(dlg.ResidualPlot().grab().toImage(), qRgb(255, 0, 0)));

    for (bool portrait : {true, false}) {
        SCOPED_TRACE(portrait);
        QImage page(portrait ? QSize(850, 1100) : QSize(1100, 850), QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The block ends the painter before the page is saved and its pixels are read.
            QPainter painter(&page);
            dlg.PaintReport(painter, page.rect());
        }
        page.save(portrait ? "fitting-report-portrait.png" : "fitting-report-landscape.png");
        // For the portrait page of 850 x 1100 the text area starts at y = 662 and is 425 x 110
        // pixels. For the landscape page of 1100 x 850 it starts at x = 552, y = 2 and is 275 x
        // 85.
        const int w = page.width(), h = page.height();
        // The report's first lines: under the plots, or top right.
        const QRect text = portrait ? QRect(0, h * 60 / 100 + 2, w / 2, h / 10)
                                    : QRect(w / 2 + 2, 2, w / 4, h / 10);
        // Half a percent is enough to tell lines of text from blank paper: on the portrait page at
        // least 234 of 46750 pixels.
        EXPECT_GT(DarkShare(page, text), 0.005);
        // Where the text would be in the other orientation, the plots are.
        EXPECT_TRUE(HasColour(page.copy(portrait ? QRect(0, 0, w, h * 40 / 100)
                                                 : QRect(0, 0, w / 2, h * 60 / 100)),
                              qRgb(0, 0, 255)));
    }
}
