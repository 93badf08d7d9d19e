// What stays live in the main window while a run goes, on the emulated
// instrument from the real panes: the controls that would act on the
// instrument or on the numbers under the running run (the shutter, the
// detector high voltages, the CD calibration factor) are greyed until the
// run ends; the signal options stay live and set the next run, never the
// one that goes.

#include "panes/qt/MiscWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/SignalWin.h"

#include "PanesInProgram.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/Compliance.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A scan long enough to be under way while the controls are looked at.
class ScanOfManyPoints : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore) store.AddDimension(Dimension("Wavelength -iter", 300.0, 200.0, 101));
        return true;
    }
};

struct ControlDuringRun {
    const char* name;
    QAbstractButton* button;
    bool enabledWhileRunning;
};

using ControlsDuringARun = OnEmulatorInProgram;

TEST_F(ControlsDuringARun, InstrumentControlsAreGreyedUntilTheRunEndsAndSignalOptionsSetTheNextRun) {
    std::ofstream(ConfigPath("mdeg.conf")) << "1000\n";
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    // Calibration... is offered to administrators only.
    GetComplianceFlags()->administrator = 1;
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    ScanOfManyPoints mono;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;
        CSigCDWin* cd = nullptr;
        CSignalWin* signal = program.PlaceCdSignal(cd);
        ASSERT_NE(cd, nullptr);
        CMiscWin* misc = program.ShowSpectrumPanes(signal, &mono);
        // The emulated instrument has no NCO probe: NCO is not offered.
        EXPECT_FALSE(cd->NcoBox()->isChecked());
        EXPECT_FALSE(cd->NcoBox()->isEnabled());
        if (cd->NoScanBox()->isChecked()) cd->NoScanBox()->click();

        const std::vector<ControlDuringRun> controls = {
            {"Open", misc->OpenButton(), false},
            {"Close", misc->CloseButton(), false},
            {"Zero HV", misc->HvButton(), false},
            {"Calibration...", cd->CalibrationButton(), false},
            {"AutoShutter", misc->AutoShutterBox(), true},
            {"AutoPM", cd->AutoPMBox(), true},
            {"No Scan", cd->NoScanBox(), true},
        };
        for (const ControlDuringRun& c : controls)
            EXPECT_TRUE(c.button->isEnabled()) << c.name << " before the run";

        QPushButton* run = program.sequencer->AcquireButton();
        run->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return run->text() == QStringLiteral("&Stop") && run->isEnabled(); }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        // Every pane hears of the start.
        const auto showRunState = [&] {
            for (const ControlDuringRun& c : controls)
                if (c.button->isEnabled() != c.enabledWhileRunning) return false;
            return true;
        };
        (void)QTest::qWaitFor(showRunState, 10000);
        const int ended = view->RunsEnded();
        for (const ControlDuringRun& c : controls)
            EXPECT_EQ(c.button->isEnabled(), c.enabledWhileRunning) << c.name << " while the run goes";

        // No Scan ticked now is the next run's: the run going keeps scanning.
        cd->NoScanBox()->click();
        ASSERT_TRUE(cd->NoScanBox()->isChecked());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (run->text() == QStringLiteral("&Stop") && view->RunsEnded() == ended) run->click();
            return view->RunsEnded() > ended;
        }, 60000));
        DataStore stored;
        ASSERT_TRUE(stored.Load(view->LastStoredRun())) << view->LastStoredRun();
        const int cdProperty = stored.GetPropertyIndex("CircularDichroism");
        ASSERT_GE(cdProperty, 0);
        EXPECT_EQ(stored.GetPropertyName(cdProperty).find("-noscan"), std::string::npos);

        ASSERT_TRUE(QTest::qWaitFor([&] { return run->text() == QStringLiteral("&Acquire"); }, 10000));
        (void)QTest::qWaitFor([&] { return misc->HvButton()->isEnabled() && cd->CalibrationButton()->isEnabled(); },
                              10000);
        for (const ControlDuringRun& c : controls)
            EXPECT_TRUE(c.button->isEnabled()) << c.name << " after the run";
        view->ReleaseForShutdown();
    }
    worker.Quit();
    GetComplianceFlags()->administrator = 0;
    ResetProcessValues();
}

} // namespace
