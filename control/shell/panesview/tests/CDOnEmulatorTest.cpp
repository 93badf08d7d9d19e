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
#include "RunStopHolds.h"
#include "ScanHarness.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ProgressWin.h"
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesIn(const std::string& folder) {
    std::error_code ec;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

using namespace std::chrono_literals;

// Where a Stop lands in a run: a state of the engine, at its entry-th entry,
// or one of the moments before the engine's first step.
constexpr int kMadeNotHanded = -2;  // the client made, the start's short wait under way
constexpr int kHandedNotTaken = -1; // handed to the worker, not taken yet
struct StopMoment {
    int state;
    int entry;
};
std::string MomentName(const StopMoment& m) {
    if (m.state == kMadeNotHanded)
        return "client made, not handed over";
    if (m.state == kHandedNotTaken)
        return "handed over, not taken";
    return std::string(AcquireStateName(m.state)) + " (entry " + std::to_string(m.entry) + ")";
}

// Holds the task worker between two steps once the engine has entered the
// state it is armed with (for the entry-th time) until run control has asked
// the worker to abort; keeps how many points the run had published then, and
// the states a run entered, in the order first entered.
class StopHold : public StepHold {
public:
    explicit StopHold(const TaskWorker& worker) : m_worker(worker) {
        RegisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
    ~StopHold() {
        UnregisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }

    void Arm(int state, int entry) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_state = state;
        m_entry = entry;
        m_entries = 0;
        Rearm();
        m_states.clear();
    }
    std::vector<int> States() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_states;
    }
    // On the worker, after each step.
    void AfterStep() { HoldAfterStep(m_worker); }

private:
    static void Heard(uintptr_t context, uintptr_t, uintptr_t changedTo) {
        auto* self = reinterpret_cast<StopHold*>(context);
        const int state = static_cast<int>(changedTo);
        std::lock_guard<std::mutex> hold(self->m_lock);
        if (std::find(self->m_states.begin(), self->m_states.end(), state) == self->m_states.end())
            self->m_states.push_back(state);
        if (state == self->m_state && ++self->m_entries == self->m_entry) {
            self->m_entered = true;
            self->NotePoints();
        }
    }

    const TaskWorker& m_worker;
    int m_state = -1, m_entry = 0, m_entries = 0;
    std::vector<int> m_states;
};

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

// The user's Stop at every moment of a run's start and on to its end, on the
// emulated instrument from the real panes (AutoPM on, the automatic shutter
// on): the client made, handed to the worker, each state of the engine at its
// first entry (the monochromator driven, the shutter, AutoPM, the first point
// under way) and the first and last points stored. A Stop is no error: no box
// is shown, the run ends stopped ("Not completed.") unless every point was
// in, its file holds the points measured before the Stop (the others
// missing), however few, and the status reads "Ready." again. The next run
// then starts and measures: each stopped run is followed by the next
// moment's, and the last by a whole run.
TEST_F(CDOnEmulator, AStopAtEveryMomentOfARunsStartIsNoErrorAndKeepsWhatWasMeasured) {
    std::ofstream(ConfigPath("mdeg.conf")) << "1000\n";
    std::ofstream(ConfigPath("AutoABS.conf")) << "0.5\n";
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    PauseHold pause(support::SystemClock());
    TaskWorker worker(pause);
    pause.worker = &worker;
    ASSERT_TRUE(worker.Start());
    StopHold hold(worker);
    AppServices services;
    CZirvanXPDoc doc;
    ShortScan mono;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;
        bool stopWhenMade = false;
        view->SetClientFactory([&](DataStore* templ, int mode) -> AcquireClient* {
            AcquireClient* client = CreateAcquireClient(templ, mode);
            if (client && stopWhenMade) {
                // The Stop comes while the start's short wait goes on.
                stopWhenMade = false;
                PostPrivateMessage(view, WM_STOP_REQUEST);
            }
            return client ? new SteppedClient<StopHold>(client, hold) : nullptr;
        });
        CSigCDWin* cd = nullptr;
        CSignalWin* signal = program.PlaceCdSignal(cd);
        ASSERT_NE(cd, nullptr);
        CMiscWin* misc = program.ShowSpectrumPanes(signal, &mono);
        if (!cd->AutoPMBox()->isChecked())
            cd->AutoPMBox()->click();
        ASSERT_TRUE(cd->CDModel().autoPM);
        if (!misc->AutoShutterBox()->isChecked())
            misc->AutoShutterBox()->click();
        ASSERT_TRUE(misc->AutoShutterBox()->isChecked());

        const auto boxTexts = [&] {
            std::string texts;
            for (const auto& box : boxes.Boxes())
                texts += "box: " + box.text + "\n";
            return texts;
        };
        // Acquire as the sequencer asks for it; true once the run has ended.
        const auto acquireAndEnd = [&](const std::function<bool()>& then = {}) {
            const int before = view->RunsEnded();
            PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
            if (then && !then())
                return false;
            return QTest::qWaitFor(
                [&] { return view->RunsEnded() > before && !view->IsRunActive(); }, 60000);
        };
        const int cdAt = 0; // the CD property leads the run's properties
        // The stored run: its CD points measured (numbers, in scan order) up
        // to measured, the rest missing, "Not completed." unless all are in,
        // and no failure named.
        const auto expectStored = [&](int measured) {
            DataStore stored;
            ASSERT_TRUE(stored.Load(view->LastStoredRun())) << view->LastStoredRun();
            const int axis = stored.GetDimensionIndex("Wavelength");
            ASSERT_GE(axis, 0);
            const auto values = stored.GetDataSlice(axis, cdAt);
            ASSERT_EQ(stored.dimensions[axis].GetCount(), 3);
            for (int k = 0; k < 3; ++k) {
                if (k < measured)
                    EXPECT_TRUE(std::isfinite(values[k])) << "point " << k << " was measured";
                else
                    EXPECT_TRUE(std::isnan(values[k])) << "point " << k << " was never measured";
            }
            bool notCompleted = false;
            for (uint32_t i = 0; i < stored.remarks.GetCount(); ++i)
                notCompleted = notCompleted || stored.remarks[i] == "#Warning: Not completed.";
            EXPECT_EQ(notCompleted, measured < 3);
            EXPECT_EQ(stored.GetRemarkValue("Error"), "") << "a Stop is no failure";
        };

        // A whole run gives the states a run passes through.
        hold.Arm(-1, 0);
        ASSERT_TRUE(acquireAndEnd()) << boxTexts();
        ASSERT_EQ(boxes.Count(), 0u) << boxTexts();
        expectStored(3);
        std::vector<StopMoment> moments = {{kMadeNotHanded, 0}, {kHandedNotTaken, 0}};
        for (const int state : hold.States())
            moments.push_back({state, 1});
        moments.push_back({StateAcquiredData, 3}); // the last point stored
        for (const int state : {StateMovingToFirstWavelength, StateAutoPMing,
                                StateStartingAcquisition, StateAcquiringData, StateAcquiredData})
            ASSERT_NE(std::find_if(moments.begin(), moments.end(),
                                   [state](const StopMoment& m) { return m.state == state; }),
                      moments.end())
                << AcquireStateName(state);

        for (const StopMoment& moment : moments) {
            SCOPED_TRACE(MomentName(moment));
            if (moment.state == kHandedNotTaken) {
                // The worker pauses after a task: the next is handed over meanwhile.
                pause.Arm();
                hold.Arm(-1, 0);
                ASSERT_TRUE(acquireAndEnd()) << boxTexts();
                expectStored(3);
                ASSERT_TRUE(QTest::qWaitFor([&] { return pause.Held(); }, 20000));
            }
            boxes.Clear();
            hold.Arm(moment.state, moment.entry);
            const int before = view->RunsEnded();
            if (moment.state == kMadeNotHanded) {
                stopWhenMade = true;
                ASSERT_TRUE(acquireAndEnd()) << boxTexts();
            } else {
                ASSERT_TRUE(acquireAndEnd([&] {
                    if (moment.state == kHandedNotTaken) {
                        if (!QTest::qWaitFor([&] { return view->Run().TaskHanded(); }, 20000))
                            return false;
                        pause.ReleaseOnAbort();
                    } else if (!QTest::qWaitFor([&] { return hold.Held(); }, 60000)) {
                        ADD_FAILURE() << "the engine never entered the state";
                        return false;
                    }
                    // As the sequencer's Stop asks for it.
                    PostPrivateMessage(view, WM_STOP_REQUEST);
                    return true;
                })) << boxTexts();
            }
            EXPECT_EQ(view->RunsEnded(), before + 1);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return view->ProgressPane()->StatusText()->text() == QStringLiteral("Ready.");
                },
                5000))
                << view->ProgressPane()->StatusText()->text().toStdString();
            EXPECT_EQ(boxes.Count(), 0u) << "a Stop is no error:\n" << boxTexts();
            expectStored(std::max(hold.PointsMeasured(), 0));
        }
        boxes.Clear();
        hold.Arm(-1, 0);
        ASSERT_TRUE(acquireAndEnd()) << boxTexts();
        EXPECT_EQ(boxes.Count(), 0u) << boxTexts();
        expectStored(3);
        view->ReleaseForShutdown();
    }
    worker.Quit();
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
