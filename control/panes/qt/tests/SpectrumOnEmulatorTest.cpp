// A spectrum on the emulated instrument (KORALSIM) started from the real
// sequencer pane: the template comes from the real signal-mode pane (with
// the program's circular dichroism stand-in page), the sampling pane and the
// repeats pane, with the program's fixed wavelength scan where the
// monochromator pane will be.

#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"

#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The run goes through the real controls: the panes are placed in the view, the template is
// gathered from them, Acquire is clicked, and the event loop is then turned until the worker's run
// has ended and its stored file and data can be examined.
TEST(SpectrumOnEmulator, TheSequencerRunsASpectrumFromThePanesTemplate) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    scanharness::EmulatedInstrument instrument;
    ASSERT_TRUE(instrument.Ok()) << instrument.Error();
    // Acquire events and process values are shared beyond this test, so they are cleared before
    // the run and again at the end.
    ResetAcquireEvents();
    ResetProcessValues();
    CDCalibrationFactor = 10000.0;
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    MonoStandIn mono;
    {
        CMainFrame frame;
        CZirvanXPView* view = frame.View();
        RunContext context;
        context.worker = &worker;
        context.document = &doc;
        context.dataFolder = instrument.Root() + "/My Data";
        context.tempFolder = instrument.Root() + "/tmpfolder";
        std::filesystem::create_directories(context.tempFolder);
        context.startViewerOnRun = false;
        view->SetRunContext(context);

        auto* signal = new CSignalWin(view->PanePlace(0), SignalModeModel::Devices{});
        signal->Host().SetView(view);
        // Page 116 is the only one the factory makes; any other id gets null.
        signal->Init([](unsigned id) -> CSignalPage* { return id == 116 ? new CDStandInPage : nullptr; });
        auto* sampling = new CSamplingWin(view->PanePlace(5));
        sampling->Init();
        auto* repeats = new CSeqRepWin(view->PanePlace(6));
        repeats->Host().SetView(view);
        auto* sequencer = new CSequencerWin(view->PanePlace(7));
        sequencer->Host().SetView(view);
        for (QObject* pane : std::initializer_list<QObject*>{signal, sampling, repeats, sequencer})
            view->AddPlacedPane(pane);
        TemplatePanes panes;
        panes.signal = signal;
        panes.mono = &mono;
        panes.sampling = sampling;
        panes.repeats = repeats;
        panes.sequencer = sequencer;
        view->SetTemplatePanes(panes);
        frame.show();

        // A short time per point keeps the scan quick.
        sampling->AdaptivePage()->TimeEdit()->setText(QStringLiteral("0.05"));
        // QLineEdit's setText does not emit textEdited, so the model is told of the new time
        // directly.
        sampling->AdaptivePage()->Model().OnTimeEdited("0.05");
        sequencer->ModeButton(0)->click();
        ASSERT_EQ(view->SequencingMode(), 0);
        sequencer->AcquireButton()->click();

        // qWaitFor keeps processing events while it waits, so what the run posts to the window
        // thread is still delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !signal->ModeCombo()->isEnabled(); }, 10000));
        // A scan that has not ended within 60 s fails with the text of the last message box, or
        // "no box" if there was none.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        // The ended count alone does not show that the button has its caption back, so that is
        // waited for on its own.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sequencer->AcquireButton()->text() == QStringLiteral("&Acquire"); },
            10000));
        EXPECT_TRUE(sequencer->AcquireButton()->isEnabled());
        ASSERT_FALSE(view->LastStoredRun().empty());
        EXPECT_TRUE(std::filesystem::exists(view->LastStoredRun()));
        std::shared_ptr<DataStore> run = doc.GetDataStore();
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->GetPropertyName(0, true), "CircularDichroism");
        // Both lookups give an index, where 0 is a valid place, so found means at least 0.
        EXPECT_GE(run->FindProperty("Count", true), 0);
        EXPECT_GE(run->GetDimensionIndex("Wavelength"), 0);
        // The view is released while the frame and the worker both still exist.
        view->ReleaseForShutdown();
    }
    worker.Quit();
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
