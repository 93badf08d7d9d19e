// A spectrum on the emulated instrument (KORALSIM) started from the real
// sequencer pane: the template comes from the real signal-mode pane (with
// the program's circular dichroism stand-in page), the monochromator pane,
// the sampling pane and the repeats pane. The monochromator pane also moves
// the emulated monochromator and keeps the view locked while it drives.

#include "panes/qt/MonoWnd.h"
#include "panes/qt/RuleCtrl.h"
#include "shell/qt/SmartEdit.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"

#include "PanesInProgram.h"
#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using SpectrumOnEmulator = OnEmulatorInProgram;

TEST_F(SpectrumOnEmulator, TheSequencerRunsASpectrumFromThePanesTemplate) {
    CDCalibrationFactor = 10000.0;
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;

        auto* signal = new CSignalWin(view->PanePlace(0), SignalModeModel::Devices{});
        signal->Host().SetView(view);
        signal->Init([](unsigned id) -> CSignalPage* { return id == 116 ? new CDStandInPage : nullptr; });
        auto* mono = new CMonoWnd(view->PanePlace(4));
        mono->Init(view->SequencingMode());
        CMonoWin* monoPage = mono->StandardPage();
        ASSERT_NE(monoPage, nullptr);
        monoPage->Host().SetView(view);
        program.PlaceRunPanes();
        CSequencerWin* sequencer = program.sequencer;
        TemplatePanes panes;
        panes.signal = signal;
        panes.mono = mono;
        program.Show({signal, mono}, panes);

        // The first move (to the default axis) ends and unlocks the view.
        // The idle refresh of list 3 comes when the loop would wait; the
        // test's waits never block, so they give it.
        auto idle = [&] {
            services.PostRefresh(3);
            return !monoPage->Model().moving && !monoPage->Model().MoveStarting() &&
                   monoPage->SetButton()->isEnabled();
        };
        QTest::qWait(100); // the move request is a queued message
        ASSERT_TRUE(QTest::qWaitFor(idle, 30000));
        // Set drives the emulated monochromator; the edit and the ruler follow
        // it while it moves, and the view is locked until it stops.
        monoPage->WavelengthEdit()->setText(QStringLiteral("250"));
        monoPage->Model().SetWavelengthText("250");
        monoPage->SetButton()->click();
        bool sawLocked = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            services.PostRefresh(3);
            if (monoPage->Model().viewLocked) {
                sawLocked = true;
                EXPECT_FALSE(monoPage->SetButton()->isEnabled());
            }
            if (sawLocked && idle()) break;
            QThread::msleep(1);
        }
        EXPECT_TRUE(sawLocked);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(monoPage->Model().viewLocked);
        EXPECT_NEAR(g_Mono->GetWavelengthNm(), 250.0, 0.05);
        EXPECT_EQ(monoPage->WavelengthEdit()->text().trimmed(), QStringLiteral("250.0"));
        EXPECT_DOUBLE_EQ(monoPage->Ruler()->Model().Value(), 250.0);


        // A short time per point keeps the scan quick.
        program.QuickSpectra();
        ASSERT_EQ(view->SequencingMode(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return monoPage->Model().sequencingMode == 0; }, 5000));
        // A short range built in the pane is the run's axis.
        monoPage->HighEdit()->setText(QStringLiteral("300"));
        monoPage->LowEdit()->setText(QStringLiteral("290"));
        monoPage->StepEdit()->setText(QStringLiteral("5"));
        monoPage->SetRangeButton()->click();
        ASSERT_EQ(monoPage->Model().wavelength.GetCount(), 3);
        ASSERT_TRUE(QTest::qWaitFor(idle, 30000)); // the pane drives to nothing new; no lock left
        sequencer->AcquireButton()->click();

        ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !signal->ModeCombo()->isEnabled(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sequencer->AcquireButton()->text() == QStringLiteral("&Acquire"); },
            10000));
        EXPECT_TRUE(sequencer->AcquireButton()->isEnabled());
        ASSERT_FALSE(view->LastStoredRun().empty());
        EXPECT_TRUE(std::filesystem::exists(view->LastStoredRun()));
        std::shared_ptr<DataStore> run = doc.GetDataStore();
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->GetPropertyName(0, true), "CircularDichroism");
        EXPECT_GE(run->FindProperty("Count", true), 0);
        const int axis = run->GetDimensionIndex("Wavelength");
        ASSERT_GE(axis, 0);
        const Dimension& stored = run->dimensions[axis];
        EXPECT_EQ(stored.GetCount(), 3);
        const std::string name = stored.GetName();
        EXPECT_EQ(name.substr(name.size() - 7), " -range") << name;

        // A range typed but not set is the range the next run measures,
        // as the pane shows it.
        monoPage->HighEdit()->setText(QStringLiteral("295"));
        monoPage->LowEdit()->setText(QStringLiteral("291"));
        monoPage->StepEdit()->setText(QStringLiteral("2"));
        sequencer->AcquireButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 2; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sequencer->AcquireButton()->text() == QStringLiteral("&Acquire"); },
            10000));
        run = doc.GetDataStore();
        ASSERT_NE(run, nullptr);
        const Dimension& typed = run->dimensions[run->GetDimensionIndex("Wavelength")];
        ASSERT_EQ(typed.GetCount(), 3);
        EXPECT_FLOAT_EQ(typed[0], 295.0f);
        EXPECT_FLOAT_EQ(typed[2], 291.0f);
        EXPECT_EQ(monoPage->HighEdit()->text().trimmed(), QStringLiteral("295.0"));
        EXPECT_EQ(monoPage->StepEdit()->text().trimmed(), QStringLiteral("2.0"));
        view->ReleaseForShutdown();
    }
    worker.Quit();
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
