// The circular dichroism road on the emulated instrument (KORALSIM) from
// the real panes: a CD scan whose stored file carries the CD page's
// properties and HV remark, a background run that writes the background
// files and enables auto subtraction, and a calibration from the CD
// calibration dialog whose applied value a fresh page reads back.

#include "panes/qt/CDCalibDlg.h"
#include "panes/qt/MiscWin.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/SignalWin.h"

#include "PanesInProgram.h"
#include "ScanHarness.h"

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
#include "support/Compliance.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesIn(const std::string& folder) {
    std::error_code ec;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

using CDOnEmulator = OnEmulatorInProgram;

TEST_F(CDOnEmulator, ScanBackgroundAndCalibrationFromTheRealPanes) {
    std::ofstream(ConfigPath("mdeg.conf")) << "1000\n";
    std::ofstream(ConfigPath("AutoABS.conf")) << "0.5\n";
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    GetComplianceFlags()->administrator = 1;
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    ShortScan mono;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;

        CSigCDWin* cd = nullptr;
        CSignalWin* signal = program.PlaceCdSignal(cd);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;
        program.ShowSpectrumPanes(signal, &mono);
        CSequencerWin* sequencer = program.sequencer;
        if (cd->AutoPMBox()->isChecked()) cd->AutoPMBox()->click(); // the HV set above stays
        ASSERT_FALSE(cd->CDModel().autoPM);

        // 1. A CD scan.
        sequencer->AcquireButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        std::shared_ptr<DataStore> run = doc.GetDataStore();
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(fs::exists(view->LastStoredRun()));
        DataStore stored;
        ASSERT_TRUE(stored.Load(view->LastStoredRun()));
        EXPECT_EQ(stored.GetPropertyName(0).rfind("CircularDichroism -noautopm -mdeg", 0), 0u)
            << stored.GetPropertyName(0);
        EXPECT_GE(stored.FindProperty("Count", true), 0);
        EXPECT_GE(stored.FindProperty("HV", true), 0);
        EXPECT_EQ(stored.GetDimensionName(stored.GetDimensionIndex("Wavelength"), true), "Wavelength");
        EXPECT_EQ(stored.dimensions[stored.GetDimensionIndex("Wavelength")].GetCount(), 3);
        EXPECT_NE(stored.GetRemarkValue("HV (CDDC channel)").find(" v"), std::string::npos);
        // The measured CD over the factor in force gives the standard's raw ratio.
        const int cdIndex = stored.GetPropertyIndex("CircularDichroism");
        // (At the last wavelength, where the monochromator stays.)
        const double measured = stored.GetDataSlice(stored.GetDimensionIndex("Wavelength"), cdIndex)[2];

        // 2. A background run.
        const int before = view->RunsEnded();
        const std::string baselines = cd->Host().UserDataFolder() + "/Orvane/Quellmark/baselines";
        const std::set<std::string> dated = FilesIn(baselines);
        cd->BackgroundButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == before + 1; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cd->CDModel().backgroundAvailable; }, 5000));
        EXPECT_TRUE(fs::exists(view->Context().tempFolder + "/CDCal.dsx"));
        std::set<std::string> added = FilesIn(baselines);
        for (const std::string& name : dated) added.erase(name);
        std::string addedNames;
        for (const std::string& name : added) addedNames += name + " ";
        ASSERT_EQ(added.size(), 1u) << addedNames;
        EXPECT_TRUE(added.begin()->ends_with(".dsx")) << *added.begin();
        EXPECT_TRUE(cd->AutoSubtractBox()->isEnabled());
        EXPECT_EQ(cd->BackgroundButton()->text(), QStringLiteral("&Background"));

        // 3. A calibration from the dialog, aiming at a factor of about 800.
        if (std::fabs(measured) < 1.0) {
            ADD_FAILURE() << "the emulated CD is too small to calibrate on: " << measured;
        } else {
            const double desired = std::clamp(measured * 0.8, -1500.0, 1500.0);
            double applied = 0.0;
            const int runs = view->RunsEnded();
            cd->AutoSubtractBox()->setChecked(false);
            {
                panes::ScopedModalRunner runner([&](QDialog& d) {
                    auto& dialog = dynamic_cast<CCDCalibDlg&>(d);
                    dialog.show();
                    dialog.DesiredEdit()->setValue(desired);
                    boxes.QueueAnswer(IDOK);
                    dialog.MeasureButton()->click();
                    if (!QTest::qWaitFor([&] { return view->RunsEnded() == runs + 1; }, 120000))
                        return int(QDialog::Rejected);
                    (void)QTest::qWaitFor([&] { return dialog.ApplyButton()->isEnabled(); }, 5000);
                    applied = dialog.Model().newValue;
                    dialog.ApplyButton()->click();
                    QTest::qWait(50);
                    dialog.OkButton()->click();
                    return dialog.result();
                });
                cd->CalibrationButton()->click();
            }
            EXPECT_NE(applied, 1000.0);
            EXPECT_GT(std::fabs(applied), 0.0);
            EXPECT_LE(std::fabs(applied), 2000.0);
            EXPECT_NEAR(CDCalibrationFactor.load(), applied, std::fabs(applied) * 1e-6);
            // "mdeg.conf" at the configuration root holds it; a fresh page reads it.
            ResetProcessValues();
            CSigCDWin fresh;
            EXPECT_NEAR(CDCalibrationFactor.load(), applied, std::fabs(applied) * 1e-5);
        }
        view->ReleaseForShutdown();
    }
    worker.Quit();
    GetComplianceFlags()->administrator = 0;
    ResetAcquireEvents();
    ResetProcessValues();
}

// A CD scan with AutoPM from a detector whose high voltage is off (as the
// idle monitor leaves it): the run's HV remark states the voltage its first
// point was measured at, as its "HV" property holds it.
TEST_F(CDOnEmulator, TheHvRemarkOfAScanFromHvOffAgreesWithItsHvProperty) {
    std::ofstream(ConfigPath("mdeg.conf")) << "1000\n";
    std::ofstream(ConfigPath("AutoABS.conf")) << "0.5\n";
    ASSERT_EQ(g_DetectorChannel[4]->SwitchOffHV(), rc::kOk);
    ASSERT_LT(g_DetectorChannel[4]->GetHVValue(), 1.0);
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    ShortScan mono;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;
        CSigCDWin* cd = nullptr;
        CSignalWin* signal = program.PlaceCdSignal(cd);
        ASSERT_NE(cd, nullptr);
        program.ShowSpectrumPanes(signal, &mono);
        if (!cd->AutoPMBox()->isChecked()) cd->AutoPMBox()->click();
        ASSERT_TRUE(cd->CDModel().autoPM);
        program.sequencer->AcquireButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1; }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        DataStore stored;
        ASSERT_TRUE(stored.Load(view->LastStoredRun()));
        const int hv = stored.GetPropertyIndex("HV");
        ASSERT_GE(hv, 0);
        const float first = stored.GetDataSlice(stored.GetDimensionIndex("Wavelength"), hv)[0];
        const std::string remark = stored.GetRemarkValue("HV (CDDC channel)");
        EXPECT_GT(first, 1.0f);
        ASSERT_NE(remark.find(" v"), std::string::npos) << remark;
        EXPECT_NEAR(std::stof(remark), first, 1.0f) << remark;
        view->ReleaseForShutdown();
    }
    worker.Quit();
    ResetAcquireEvents();
    ResetProcessValues();
}

TEST_F(CDOnEmulator, AutoPMFromTheHvDialogSettlesWhileTheWindowRepaints) {
    AppServices services;
    PMU* channel = g_DetectorChannel[4];
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->SetHV(300.0), rc::kOk);
    CSetHvDlg dialog;
    dialog.SetDevice(channel);
    dialog.show();
    ASSERT_NE(dialog.ActivePage(), nullptr);
    dialog.ActivePage()->AutoPMButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Model().AutoPMActive(); }, 1000));
    int paints = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog.repaint();
            ++paints;
            return !dialog.Model().AutoPMActive();
        },
        60000));
    EXPECT_GT(paints, 5);
    EXPECT_EQ(dialog.Model().LastAutoPMCode(), 0u)
        << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
    EXPECT_EQ(services.BusyCount(), 0);
    // The page shows the voltage the electronics settled on.
    QTest::qWait(50);
    EXPECT_NEAR(dialog.ActivePage()->HvEdit()->value(), channel->GetHVValue(), 0.05);
}

} // namespace
