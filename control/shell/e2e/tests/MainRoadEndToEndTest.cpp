// The main road as a new user drives it, on the real main window: the
// control program comes up on KORALSIM with a fresh per-user profile and
// data folder, the monochromator's range is set to 260..200 nm step 1 with
// its "Set" button before the sequencer is touched, Acquire is pressed and
// the run ends; a second run is started and the program is quit during it.
// Everything goes through the widgets - mouse clicks and key presses on the
// real edits and buttons and the File menu's Exit - never through models.
//
// It checks what the user would see and keep: the first run stored as
// Spec00000.dsx with 61 wavelengths from 260 to 200 nm and the emulated CD
// band; no box
// but the exit question; the quit stored the partial second run marked
// "Not completed."; both runs hold the same properties and dimensions.
// Pictures of the main window before, during and after the first run are
// written to the build folder.

#include "EmulatedProgram.h"
#include "UserInput.h"
#include "PaneFactory.h"

#include "shell/qt/ProgressWin.h"
#include "shell/qt/ZirvanXPView.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using programtest::WaitFor;

using programtest::FreePort;

// The visible widget of type T named name below root.
template <class T> T* Visible(QWidget* root, const char* name) {
    for (T* w : root->findChildren<T*>(QString::fromLatin1(name)))
        if (w->isVisible())
            return w;
    return nullptr;
}

// Replaces an edit's text as a user does: click into it, select from the
// end to the start, type.
void TypeInto(QLineEdit* edit, const char* text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

void Grab(QWidget* window, const char* name) {
    window->grab().save(QStringLiteral(QM_SCREEN_OUT_DIR) + "/" + name);
}

bool HasRemark(const DataStore& store, const std::string& text) {
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
        if (store.remarks[i] == text)
            return true;
    }
    return false;
}

std::vector<std::string> PropertyNames(const DataStore& store) {
    std::vector<std::string> names;
    for (int p = 0; p < store.GetPropertyCount(); ++p)
        names.push_back(store.GetPropertyName(p));
    return names;
}

// Each dimension's name and values.
std::vector<std::pair<std::string, std::vector<float>>> Dimensions(const DataStore& store) {
    std::vector<std::pair<std::string, std::vector<float>>> out;
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        const Dimension& dim = store.dimensions[d];
        std::vector<float> values;
        for (int k = 0; k < dim.GetCount(); ++k)
            values.push_back(dim[k]);
        out.emplace_back(dim.GetName(), values);
    }
    return out;
}

TEST(MainRoadEndToEnd, SetRangeAcquireThenQuitDuringTheSecondRun) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";

    // A fresh installation on a copy of the emulated instrument's
    // configuration: nothing in the user's profile but the emulator switch
    // and the data folder, which does not exist yet.
    programtest::EmulatedInstallation installation;
    const QString dataFolder = installation.Path(QStringLiteral("home/Documents/My Data"));
    const int port = FreePort();
    ASSERT_GT(port, 0);
    installation.Write(QStringLiteral("/usr/bin/true"), {{"LiveDataPort", port}}, // no viewer windows here
                       {{"DataFolder", dataFolder}});

    programtest::EmulatedProgram program;
    support::RecordingPresenter& presenter = program.Presenter();
    ASSERT_TRUE(program.Start()) << program.Boxes();
    CZirvanXPApp& app = program.App();
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    CZirvanXPView* view = frame->View();
    InstallPanes(*view);
    FitFrameToPanes(*frame);
    frame->raise();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The start-up mode reached the panes: Spectrum is selected, the status
    // says "Ready." and the busy mark of the first monochromator move goes.
    QRadioButton* spectrum = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (QRadioButton* b : frame->findChildren<QRadioButton*>())
                if (b->text() == QLatin1String("&Spectrum"))
                    spectrum = b;
            return spectrum && spectrum->isChecked();
        },
        10000));
    EXPECT_EQ(view->SequencingMode(), 0);
    EXPECT_TRUE(WaitFor([&] { return view->ProgressPane()->StatusText()->text() == "Ready."; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !frame->windowTitle().contains(QLatin1Char('^')); }, 30000))
        << frame->windowTitle().toStdString();
    // Every pane has taken the mode before the user's first click.
    QTest::qWait(200);
    // Before the first run a viewer is served the panes' settings, under the
    // name the view was created with.
    ASSERT_TRUE(WaitFor([&] { return view->LiveSource().CurrentStore() != nullptr; }, 5000));
    const std::optional<LiveDataView> before = view->LiveSource().CurrentView();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->fileName, "Run00000.dsx");
    ASSERT_NE(before->store, nullptr);
    EXPECT_GE(before->store->GetDimensionIndex("Wavelength"), 0);
    Grab(frame, "MainRoadBefore.png");

    // The sampling pane counts the default scan's 121 points.
    auto* scanTime = frame->findChild<QLineEdit*>(QStringLiteral("scanTime"));
    ASSERT_NE(scanTime, nullptr);
    EXPECT_TRUE(WaitFor([&] { return scanTime->text() == "77 seconds."; }, 10000))
        << scanTime->text().toStdString();

    // The monochromator's range, set with its own "Set" before the
    // sequencer is touched.
    QWidget* mono = frame->findChild<QWidget*>(QStringLiteral("MonoWnd"));
    ASSERT_NE(mono, nullptr);
    auto* high = Visible<QLineEdit>(mono, "high");
    auto* low = Visible<QLineEdit>(mono, "low");
    auto* step = Visible<QLineEdit>(mono, "step");
    auto* setRange = Visible<QPushButton>(mono, "setRange");
    ASSERT_TRUE(high && low && step && setRange);
    TypeInto(high, "260");
    TypeInto(low, "200");
    TypeInto(step, "1");
    EXPECT_EQ(high->text(), "260");
    EXPECT_EQ(low->text(), "200");
    EXPECT_EQ(step->text(), "1");
    QTest::mouseClick(setRange, Qt::LeftButton);
    QApplication::processEvents();

    // Acquire, as a user presses it.
    auto* acquire = frame->findChild<QPushButton*>(QStringLiteral("acquire"));
    ASSERT_NE(acquire, nullptr);
    programtest::WaitAReactionTime();
    programtest::ClickAsAUser(acquire);
    ASSERT_TRUE(WaitFor([&] { return view->IsRunActive(); }, 10000)) << program.Boxes();
    // The overall bar only rises during the run.
    QProgressBar* overall = view->ProgressPane()->OverallBar();
    int highest = 0, drops = 0, samples = 0;
    bool grabbed = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const int value = overall->value();
            if (view->IsRunActive()) {
                drops += value < highest ? 1 : 0;
                highest = std::max(highest, value);
                ++samples;
                if (!grabbed && LivePointCount() >= 20) {
                    Grab(frame, "MainRoadDuring.png");
                    grabbed = true;
                }
            }
            return view->RunsEnded() >= 1 && !view->IsRunActive();
        },
        240000))
        << program.Boxes();
    Grab(frame, "MainRoadAfter.png");
    EXPECT_EQ(drops, 0) << "the overall bar went back during the run";
    EXPECT_GE(highest, 90) << "after " << samples << " looks";

    const QString first = dataFolder + "/Spec00000.dsx";
    ASSERT_EQ(view->LastStoredRun(), first.toStdString()) << program.Boxes();
    DataStore run1;
    ASSERT_TRUE(run1.Load(first.toStdString()));
    const int w = run1.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    const Dimension& wavelength = run1.dimensions[w];
    ASSERT_EQ(wavelength.GetCount(), 61);
    EXPECT_FLOAT_EQ(wavelength[0], 260.0f);
    EXPECT_FLOAT_EQ(wavelength[60], 200.0f);
    // CD: not zero, and following the emulated band, centred at 300 nm and
    // 50 nm wide: fitted to the band's shape, its height stands well clear
    // of the noise (a CD of noise alone, or of another shape, does not).
    ASSERT_GT(run1.GetPropertyCount(), 0);
    ASSERT_NE(run1.GetPropertyName(0).find("CircularDichroism"), std::string::npos);
    run1.SetCurrentProperty(0);
    std::vector<double> cd, band;
    for (int k = 0; k < 61; ++k) {
        run1.SetDimensionPosition(w, k);
        cd.push_back(run1.CurrentValue());
        const double x = (wavelength[k] - 300.0) / 50.0;
        band.push_back(std::exp(-x * x));
    }
    EXPECT_GT(std::count_if(cd.begin(), cd.end(), [](double v) { return v != 0.0; }), 50);
    double both = 0, bandSquared = 0;
    for (size_t k = 0; k < cd.size(); ++k) {
        both += cd[k] * band[k];
        bandSquared += band[k] * band[k];
    }
    const double height = both / bandSquared;
    double residuals = 0;
    for (size_t k = 0; k < cd.size(); ++k)
        residuals += (cd[k] - height * band[k]) * (cd[k] - height * band[k]);
    const double uncertainty = std::sqrt(residuals / double(cd.size() - 1) / bandSquared);
    EXPECT_GT(height, 5 * uncertainty) << "the CD does not follow the emulated band";
    // No box during the run.
    EXPECT_EQ(presenter.Count(), 0u) << program.Boxes();

    // The second run, then File > Exit during it, answered Yes.
    ASSERT_TRUE(WaitFor([&] { return acquire->isEnabled(); }, 10000));
    programtest::WaitAReactionTime();
    programtest::ClickAsAUser(acquire);
    ASSERT_TRUE(WaitFor([&] { return view->IsRunActive() && LivePointCount() >= 5; }, 60000))
        << program.Boxes();
    presenter.QueueAnswer(IDYES);
    auto* exit = frame->findChild<QAction*>(QStringLiteral("ExitAction"));
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 60000)) << program.Boxes();
    ASSERT_EQ(presenter.Count(), 1u) << program.Boxes();
    EXPECT_NE(presenter.Boxes()[0].text.find("A measurement is running"), std::string::npos)
        << program.Boxes();
    EXPECT_EQ(app.Shutdown(), 0);

    const QString second = dataFolder + "/Spec00001.dsx";
    DataStore run2;
    ASSERT_TRUE(run2.Load(second.toStdString())) << "the quit lost the run";
    EXPECT_TRUE(HasRemark(run2, "#Warning: Not completed."));
    EXPECT_FALSE(HasRemark(run1, "#Warning: Not completed."));
    EXPECT_EQ(PropertyNames(run2), PropertyNames(run1));
    EXPECT_EQ(Dimensions(run2), Dimensions(run1));
    // The templates and the backups of stored runs went with the program.
    EXPECT_TRUE(QDir(program.TempPath() + "/Quellmark")
                    .entryList({QStringLiteral("templ*.dsa"), QStringLiteral("tmp*.dsx")}, QDir::Files)
                    .isEmpty());
}

} // namespace
