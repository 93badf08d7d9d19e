// The absorbance, linear dichroism, optical rotation and FDCD roads on the
// emulated instrument (KORALSIM) from the real pages: an absorbance
// reference run and a measurement on the CD DC detector, a fresh page's
// "&Recall", an LD scan, an ORD background and an auto-subtracted ORD scan,
// and an FDCD scan.

#include "panes/qt/MiscWin.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SigABSWin.h"
#include "panes/qt/SigFDCDWin.h"
#include "panes/qt/SigLDWin.h"
#include "panes/qt/SigOrdWin.h"
#include "panes/qt/SignalWin.h"

#include "PanesInProgram.h"
#include "ScanHarness.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/TaskWorker.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Clicks only a ticked box, so it ends unticked whatever its state was. click() also emits
// clicked(), as a user's click does, which setChecked() would not. The box must be enabled, since
// Qt ignores click() on a disabled button.
void Uncheck(QCheckBox* box) {
    if (box->isChecked()) box->click();
}

using PhotometricOnEmulator = OnEmulatorInProgram;

TEST_F(PhotometricOnEmulator, ReferenceBackgroundsAndScansFromTheRealPages) {
    // The configuration files are written before any page exists, so a page finds them whenever it
    // reads them.
    std::ofstream(ConfigPath("mdeg.conf")) << "1000\n";
    std::ofstream(ConfigPath("AutoABS.conf")) << "0.5\n";
    std::ofstream(ConfigPath("FDCDConf.conf")) << "Cal:1000\n";
    std::ofstream(ConfigPath("ORDConf.conf")) << "Cal:1\nGchan:1\nJ0:0\nJ2:0.4318\n";
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    {
        auto settings = support::qt::UserSettings();
        const char* modes[] = {"Absorbance", "Linear Dichroism", "Optical Rotation", "FDCD"};
        // Keys 0 to 3 hold the mode names, and Entries must equal their number. A mode added to
        // the array needs the loop bound and Entries raised with it.
        for (int i = 0; i < 4; ++i) settings->setValue(QStringLiteral("SignalOptions/%1").arg(i), modes[i]);
        settings->setValue(QStringLiteral("SignalOptions/Entries"), 4);
        settings->sync();
    }
    // The modes above are this test's own: the tests after it start without them.
    struct SignalOptionsRemoved {
        // A destructor does the removal because a failed ASSERT returns from the test body at
        // once. Declared before the worker, services and document, it runs after they are
        // destroyed.
        ~SignalOptionsRemoved() {
            auto settings = support::qt::UserSettings();
            settings->remove(QStringLiteral("SignalOptions"));
            settings->sync();
        }
    } signalOptionsRemoved;
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    // Declared outside the block because the program is handed its address and must not outlive
    // it.
    ShortScan mono;
    {
        // The block destroys the panes before the worker they were given is told to quit.
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;

        // The absorbance page on the CD DC detector.
        SigABSModel::Devices absDevices = SigABSModel::Devices::Current();
        // Only this copy loses channel 1; the page built from it then reports detector 4, which is
        // checked below.
        absDevices.channels[1] = nullptr;
        CSigABSWin* abs = nullptr;
        CSigLDWin* ld = nullptr;
        CSigOrdWin* ord = nullptr;
        CSigFDCDWin* fdcd = nullptr;
        auto* signal = new CSignalWin(view->PanePlace(0));
        signal->Host().SetView(view);
        // Init calls this factory before it returns, so the four typed pointers are set by the
        // assertion that follows. An id matching no page yields null, and each page has its view
        // before the pane receives it.
        signal->Init([&](unsigned id) -> CSignalPage* {
            CSignalPage* page = nullptr;
            if (id == SigABSModel::kPageId) page = abs = new CSigABSWin(nullptr, absDevices);
            if (id == SigLDModel::kPageId) page = ld = new CSigLDWin;
            if (id == SigOrdModel::kPageId) page = ord = new CSigOrdWin;
            if (id == SigFDCDModel::kPageId) page = fdcd = new CSigFDCDWin;
            if (page) page->Host().SetView(view);
            return page;
        });
        ASSERT_TRUE(abs && ld && ord && fdcd);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;
        program.ShowSpectrumPanes(signal, &mono);
        CSequencerWin* sequencer = program.sequencer;

        // A failed ASSERT here leaves only the lambda: the failure is recorded, but the test goes
        // on.
        auto select = [&](const char* mode) {
            const int index = signal->ModeCombo()->findText(QString::fromLatin1(mode));
            ASSERT_GE(index, 0) << mode;
            signal->ModeCombo()->setCurrentIndex(index);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the
            // user, so it is emitted by hand.
            emit signal->ModeCombo()->activated(index);
            QCoreApplication::processEvents();
        };
        // Takes the total to reach, not a number of further runs, so callers read RunsEnded()
        // before they click. With 2 runs ended, they wait for 3.
        auto waitRuns = [&](int runs) {
            return QTest::qWaitFor([&] { return view->RunsEnded() == runs; }, 60000);
        };
        auto lastBox = [&] { return boxes.Count() ? boxes.Boxes().back().text : std::string("no box"); };
        // Where the program stood, for a run that did not end.
        auto state = [&] {
            QPushButton* acquire = sequencer->AcquireButton();
            AcquireClient* client = view->Run().Client();
            return "button \"" + acquire->text().toStdString() + (acquire->isEnabled() ? "\"" : "\" (disabled)") +
                   ", run " + (view->IsRunActive() ? "active" : "not active") + ", client " +
                   (client ? "in state " + std::to_string(client->GetState()) : std::string("none")) +
                   (view->Run().IsReleasing() ? ", releasing" : "");
        };
        // Returns the first stored property name, or an empty string on failure. ASSERT macros
        // need a void function, hence ADD_FAILURE with an explicit return.
        auto measure = [&](const char* prefix) -> std::string {
            const int runs = view->RunsEnded();
            // The run before has ended; the button says so once the
            // sequencer has heard of it (a click on "&Stop" stops nothing).
            QPushButton* acquire = sequencer->AcquireButton();
            if (!QTest::qWaitFor(
                    [&] {
                        return acquire->isEnabled() && acquire->text() == QLatin1String(SequencerModel::kAcquireText);
                    },
                    30000)) {
                ADD_FAILURE() << prefix << ": the run button does not offer a run: " << state();
                return {};
            }
            // Taken before the click so that a timeout can report both states.
            const std::string before = state();
            acquire->click();
            if (!waitRuns(runs + 1)) {
                ADD_FAILURE() << prefix << ": " << lastBox() << "\nbefore the click: " << before
                              << "\nafter: " << state();
                return {};
            }
            DataStore stored;
            if (!stored.Load(view->LastStoredRun())) {
                ADD_FAILURE() << prefix << ": nothing stored";
                return {};
            }
            // rfind with position 0 tries only the start of the name, so 0 means it begins with
            // the prefix. Flags must come in the order given; further ones may follow.
            EXPECT_EQ(stored.GetPropertyName(0).rfind(prefix, 0), 0u) << stored.GetPropertyName(0);
            EXPECT_EQ(stored.dimensions[stored.GetDimensionIndex("Wavelength")].GetCount(), 3);
            return stored.GetPropertyName(0);
        };

        // 1. Absorbance: a reference run, then a measurement on detector 4.
        select("Absorbance");
        Uncheck(abs->AutoHvBox());
        EXPECT_EQ(abs->AbsModel().DetectorChannel(), 4);
        int runs = view->RunsEnded();
        abs->BaselineButton()->click();
        ASSERT_TRUE(waitRuns(runs + 1)) << lastBox();
        // The page clears its own flag, which is waited for separately from the count of ended
        // runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !abs->AbsModel().referenceRunning; }, 5000));
        EXPECT_TRUE(fs::exists(view->Context().tempFolder + "/AbsCal.dsx")) << lastBox();
        const std::string absProperty = measure("Absorbance");
        EXPECT_NE(absProperty.find(" -cd"), std::string::npos) << absProperty;

        // A fresh page's "&Recall" reloads the saved reference.
        {
            // The lock covers only the replacement and is released at the closing brace, before
            // the recall. With the store emptied, a Wavelength axis found afterwards must come
            // from the reload.
            AcquireLock hold(AcquireCriticalSection());
            AbsReferenceStore() = DataStore();
        }
        // Without a parent, the page belongs to this scope and is destroyed before the program
        // whose view it uses.
        CSigABSWin fresh(nullptr, absDevices);
        fresh.Host().SetView(view);
        fresh.RecallButton()->click();
        EXPECT_EQ(boxes.Boxes().back().text, SigABSModel::kRecalledText);
        EXPECT_GE(AbsReferenceStore().GetDimensionIndex("Wavelength"), 0);

        // 2. A linear dichroism scan.
        select("Linear Dichroism");
        Uncheck(ld->AutoPMBox());
        measure("LinearDichroism -noautopm -deltaa");

        // 3. An ORD background, then an auto-subtracted scan.
        select("Optical Rotation");
        Uncheck(ord->AutoPMBox());
        runs = view->RunsEnded();
        ord->BackgroundButton()->click();
        ASSERT_TRUE(waitRuns(runs + 1)) << lastBox();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ord->OrdModel().backgroundAvailable; }, 5000))
            << lastBox();
        EXPECT_TRUE(fs::exists(view->Context().tempFolder + "/ORDCal.dsx"));
        // A click on a disabled box would do nothing, and the scan would then lack the -autosub
        // expected below.
        ASSERT_TRUE(ord->AutoSubtractBox()->isEnabled());
        ord->AutoSubtractBox()->click();
        const std::string ordProperty = measure("OpticalRotation -mdeg -noautopm -autosub");

        // 4. An FDCD scan.
        select("FDCD");
        Uncheck(fdcd->AutoPMBox());
        measure("CircularDichroism -fdcd -noautopm");
        // The view releases its run while the panes still exist; the program is destroyed at the
        // brace after it.
        view->ReleaseForShutdown();
    }
    worker.Quit();
    // The events and process values outlive this test's objects, so they are reset last, after the
    // worker has been told to quit.
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
