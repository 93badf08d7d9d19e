// Each method setting of a template has one keeper, on the program's own
// panes and the emulated instrument (KORALSIM): a stored run opened as a
// template hands each setting to the pane that shows it, what the user then
// edits in that pane is what the next run uses and stores, and the settings
// no pane keeps reach the run as the template had them.

#include "PaneFactory.h"
#include "PanesInProgram.h"

#include "panes/SignalModeModel.h"
#include "panes/StirrerModel.h"
#include "panes/qt/MiscWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/TcuWin.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace {

constexpr char kMelt[] = QM_EXAMPLES_DIR "/Thermal melt.dsx";

int Slack() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    return slack ? std::max(1, std::atoi(slack)) : 1;
}

// The first widget of type T below root (the panes have no meta-object of
// their own for findChild to tell them apart).
template <class T> T* Find(QObject* root) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(w)) return found;
    return nullptr;
}

void Settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

std::string Setting(const DataStore& store, const char* name, bool* found = nullptr) {
    std::string value;
    const bool there = GetPropertyEntryByName(store.settings, name, value);
    if (found) *found = there;
    return value;
}

class TemplateSettings : public OnEmulatorInProgram {
protected:
    void SetUp() override {
        OnEmulatorInProgram::SetUp();
        if (HasFatalFailure()) return;
        // The CD mode only, as the program offers it on this instrument.
        auto user = support::qt::UserSettings();
        user->beginGroup(QString::fromLatin1(SignalModeModel::kOptionsSection));
        user->remove(QString());
        user->setValue(QStringLiteral("0"), QStringLiteral("Circular Dichroism"));
        user->setValue(QString::fromLatin1(SignalModeModel::kEntriesKey), 1);
        user->endGroup();
        user->sync();
        ASSERT_TRUE(worker.Start());

        program = std::make_unique<PanesInProgram>(instrument.Root(), worker, doc);
        view = program->view;
        doc.SetView(view);
        InstallPanes(*view); // every pane the program places
        program->frame.show();
        Settle();
        tcu = Find<CTCUWin>(&program->frame);
        misc = Find<CMiscWin>(&program->frame);
        shu = Find<CSHUWin>(&program->frame);
        sequencer = Find<CSequencerWin>(&program->frame);
        cd = Find<CSigCDWin>(&program->frame);
        ASSERT_TRUE(tcu && misc && shu && sequencer && cd);
    }
    void TearDown() override {
        if (view) view->ReleaseForShutdown();
        program.reset();
        worker.Quit();
        support::qt::UserSettings()->remove(QString::fromLatin1(SignalModeModel::kOptionsSection));
        ResetAcquireEvents();
        ResetProcessValues();
    }

    // Opens a stored run as File > Open does; false when the panes did not
    // take it without a message.
    bool Open(const std::string& path) {
        const size_t before = boxes.Count();
        doc.OpenDataStore(QString::fromStdString(path), false);
        Settle();
        return boxes.Count() == before;
    }
    // Acquire, as the user clicks it; the run stored. False (with the
    // reason) when it did not end or cannot be read back.
    ::testing::AssertionResult RunAndRead(DataStore& stored) {
        const int before = view->RunsEnded();
        sequencer->AcquireButton()->click();
        if (!QTest::qWaitFor([&] { return view->RunsEnded() == before + 1; }, 120000 * Slack()))
            return ::testing::AssertionFailure()
                   << "no run ended: " << (boxes.Count() ? boxes.Boxes().back().text : "no box");
        if (!stored.Load(view->LastStoredRun()))
            return ::testing::AssertionFailure() << "cannot read " << view->LastStoredRun();
        return ::testing::AssertionSuccess();
    }
    // "Settings..." of the temperature pane, edited by edit, then OK.
    void EditTemperatureMethod(const std::function<void(CShuTempDlg&)>& edit) {
        bool accepted = false;
        tcu->SetDialogRunner([&](CShuTempDlg& d) {
            d.show();
            edit(d);
            d.accept();
            return accepted = d.result() == QDialog::Accepted;
        });
        ASSERT_TRUE(tcu->SettingsButton()->isEnabled());
        tcu->SettingsButton()->click();
        tcu->SetDialogRunner(nullptr);
        ASSERT_TRUE(accepted) << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
    }

    // The sequencer's mode, as its radio button sets it.
    void ChooseMode(int mode) {
        sequencer->ModeButton(mode)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->SequencingMode() == mode; }, 5000));
        Settle();
    }
    // Acquire, and the run stored once it has ended; false (with a failure)
    // when it did not end.
    bool AcquireAndLoad(DataStore& stored) {
        const int before = view->RunsEnded();
        sequencer->AcquireButton()->click();
        const bool ended =
            QTest::qWaitFor([&] { return view->RunsEnded() == before + 1; }, 120000 * Slack());
        EXPECT_TRUE(ended) << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
        if (!ended) return false;
        EXPECT_TRUE(stored.Load(view->LastStoredRun())) << view->LastStoredRun();
        Settle();
        return true;
    }
    // The account the runs are made by.
    void SignOn(const char* account) {
        RunContext context = view->Context();
        context.userName = account;
        view->SetRunContext(context);
    }

    TaskWorker worker;
    AppServices services;
    CZirvanXPDoc doc;
    std::unique_ptr<PanesInProgram> program;
    CZirvanXPView* view = nullptr;
    CTCUWin* tcu = nullptr;
    CMiscWin* misc = nullptr;
    CSHUWin* shu = nullptr;
    CSequencerWin* sequencer = nullptr;
    CSigCDWin* cd = nullptr;
};

// Every setting a template carries: the melt example's own and those the
// panes keep (the temperature method, the auto shutter, the stirrer, the CD
// units, the sequencing mode), and two no pane keeps. Each is edited in its
// pane after the template was opened; the template a run starts from holds
// the edited value, a kept setting its pane does not write is not carried
// past its keeper, and the settings no pane keeps arrive unchanged.
TEST_F(TemplateSettings, EachSettingComesFromItsPaneAfterATemplateWasOpened) {
    struct Row {
        const char* name;
        const char* opened; // in the opened template
        const char* stored; // in the run's template (null: absent)
    } rows[] = {
        {"ShuTemp_SettlingTime", "60.000000", "0.500000"},
        {"ShuTemp_TempTolerance", "0.200000", "0.300000"},
        {"ShuTemp_EndTemp", "40.000000", "25.000000"},
        {"ShuTemp_EnableAtEndBehaviour", "0", "1"},
        {"ShuTemp_AtEndAction", "1", "2"},
        {"Misc_AutoShutter", "0", "1"},
        {"ShuStirrer_AutoStirrer", "0", "1"},
        {"ShuStirrer_StirTime", "12", "20"},
        {"ShuStirrer_StirStopTime", "3", "5"},
        // Kept by panes that store them otherwise: the CD page's units as its
        // property's token, the sequencer's mode as the run's dimensions.
        {"CDUnits", "1", nullptr},
        {"SequencingMode", "0", nullptr},
        {"AdvMono_ScanMode", "2", "2"},   // no pane keeps these two
        {"Lab note", "kept: as it was", "kept: as it was"},
    };
    DataStore melt;
    ASSERT_TRUE(melt.Load(kMelt));
    for (const Row& r : rows) SetPropertyEntry(melt.settings, r.name, r.opened);
    const std::string path = instrument.Root() + "/Melt with every setting.dsx";
    ASSERT_TRUE(melt.WriteQelBinaryXFile(path));

    // The E-SHU, which keeps the stirrer settings, chosen as Experiment >
    // Change SHU does.
    PostPrivateMessage(shu, WM_SHU_CHANGED, 0, 0);
    Settle();
    CESHUWin* eshu = shu->EshuPage();
    ASSERT_NE(eshu, nullptr) << "the emulated instrument has an E-SHU";
    ASSERT_TRUE(Open(path)) << boxes.Boxes().back().text;

    // Each pane shows what the template handed it.
    EXPECT_FALSE(misc->AutoShutterBox()->isChecked());
    EXPECT_TRUE(cd->MdegButton()->isChecked());
    EXPECT_EQ(sequencer->Model().Mode(), 0);
    std::string v;
    EXPECT_TRUE(GetPropertyEntryByName(eshu->Model().stirrerSettings, "ShuStirrer_StirTime", v));
    EXPECT_EQ(v, "12");

    // The user's edits, pane by pane.
    EditTemperatureMethod([](CShuTempDlg& d) {
        EXPECT_DOUBLE_EQ(d.SettlingEdit()->value(), 60.0);
        EXPECT_DOUBLE_EQ(d.ToleranceEdit()->value(), 0.2);
        d.SettlingEdit()->setValue(0.5);
        d.ToleranceEdit()->setValue(0.3);
        if (!d.AtEndBox()->isChecked()) d.AtEndBox()->click();
        d.EndActionButton(2)->click();
        d.SpecifiedEdit()->setValue(25.0);
    });
    misc->AutoShutterBox()->click();
    {
        StirrerModel stirrer(eshu->Host(), nullptr);
        eshu->Model().FillStirrer(stirrer);
        stirrer.autoStirrer = 1;
        stirrer.stirTime = 20;
        stirrer.stirStopTime = 5;
        stirrer.OnAutoClicked(); // the dialog's entries as its OK leaves them
        eshu->Model().TakeStirrer(stirrer);
    }
    cd->DeltaAButton()->click();
    Settle();

    DataStore run;
    ASSERT_TRUE(view->SetupTemplate(run, TemplateStore))
        << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
    EXPECT_NE(run.GetPropertyName(0).find(" -deltaa"), std::string::npos) << run.GetPropertyName(0);
    for (const Row& r : rows) {
        bool found = false;
        const std::string value = Setting(run, r.name, &found);
        EXPECT_EQ(found, r.stored != nullptr) << r.name << " holds " << value;
        if (found && r.stored) {
            EXPECT_EQ(value, r.stored) << r.name;
        }
    }
}

// The user's way, through a whole run: the thermal melt of File > Open
// Examples..., the temperature pane's Settings... with a shorter ramp, a
// settling time and a tolerance of the user's, OK, Acquire. The stored run
// holds the edited values, which are the ones its run read.
TEST_F(TemplateSettings, TheMeltExampleRunsWithTheEditedTemperatureMethod) {
    ASSERT_TRUE(Open(kMelt)) << boxes.Boxes().back().text;
    EditTemperatureMethod([](CShuTempDlg& d) {
        EXPECT_DOUBLE_EQ(d.SettlingEdit()->value(), 60.0);
        EXPECT_DOUBLE_EQ(d.StartEdit()->value(), 20.0);
        d.StopEdit()->setValue(21.0); // two temperatures keep the run short
        d.StepEdit()->setValue(1.0);
        d.SettlingEdit()->setValue(0.5);
        d.ToleranceEdit()->setValue(0.3);
    });
    sequencer->AcquireButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1; }, 120000 * Slack()))
        << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));
    DataStore stored;
    ASSERT_TRUE(stored.Load(view->LastStoredRun())) << view->LastStoredRun();
    EXPECT_EQ(Setting(stored, "ShuTemp_SettlingTime"), "0.500000");
    EXPECT_EQ(Setting(stored, "ShuTemp_TempTolerance"), "0.300000");
    const int t = stored.GetDimensionIndex("Temperature");
    ASSERT_GE(t, 0);
    ASSERT_EQ(stored.dimensions[t].GetCount(), 2);
    EXPECT_FLOAT_EQ(stored.dimensions[t][1], 21.0f);
    EXPECT_EQ(stored.GetRemarkValue("Warning"), "") << "the run finished";
}

// The temperature boxes in the kinetic modes, on the program's panes and
// the emulated instrument: "Record TCU Temperature" stays ticked and
// enabled, and a Kinetics and a Spectra-Kinetics run record the
// controller's reading ("TCUTemp") along every trace; the E-SHU's "Measure
// Temperature" and "Measure pH", whose readings a kinetic trace has not,
// are disabled there with the reason in their tool tips, and the runs hold
// neither property.
TEST_F(TemplateSettings, KineticRunsRecordWhatTheTemperatureBoxesShowTicked) {
    PostPrivateMessage(shu, WM_SHU_CHANGED, 0, 0);
    Settle();
    CESHUWin* eshu = shu->EshuPage();
    ASSERT_NE(eshu, nullptr) << "the emulated instrument has an E-SHU";
    EditTemperatureMethod([](CShuTempDlg& d) {
        if (!d.RecordBox()->isChecked()) d.RecordBox()->click();
    });
    auto* mono = Find<CMonoWnd>(&program->frame);
    ASSERT_TRUE(mono && mono->StandardPage());
    CMonoWin* monoPage = mono->StandardPage();

    struct Case {
        int mode;
        const char* name;
        int wavelengths;
    } cases[] = {{1, "Kinetics", 1}, {2, "Spectra-Kinetics", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseMode(c.mode);
        if (c.wavelengths > 1) {
            // Two wavelengths keep the run short.
            monoPage->HighEdit()->setText(QStringLiteral("300"));
            monoPage->LowEdit()->setText(QStringLiteral("295"));
            monoPage->StepEdit()->setText(QStringLiteral("5"));
            monoPage->SetRangeButton()->click();
            ASSERT_EQ(monoPage->Model().wavelength.GetCount(), 2);
        }
        EditTemperatureMethod([](CShuTempDlg& d) {
            EXPECT_TRUE(d.RecordBox()->isChecked());
            EXPECT_TRUE(d.RecordBox()->isEnabled());
        });
        for (QCheckBox* box : {eshu->TemperatureBox(), eshu->PhBox()}) {
            EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
            EXPECT_FALSE(box->toolTip().isEmpty()) << box->text().toStdString();
        }

        DataStore stored;
        ASSERT_TRUE(AcquireAndLoad(stored));
        EXPECT_EQ(stored.GetRemarkValue("Warning"), "") << "the run finished";
        EXPECT_EQ(stored.GetPropertyIndex("Temperature"), -1);
        EXPECT_EQ(stored.GetPropertyIndex("pH"), -1);
        const int tcu = stored.GetPropertyIndex("TCUTemp");
        ASSERT_GE(tcu, 0) << "the ticked box records the controller's temperature";
        const int time = stored.GetDimensionIndex("Time");
        const int wavelength = stored.GetDimensionIndex("Wavelength");
        ASSERT_GE(time, 0);
        ASSERT_GE(wavelength, 0);
        ASSERT_EQ(stored.dimensions[wavelength].GetCount(), c.wavelengths);
        for (int w = 0; w < c.wavelengths; ++w) {
            stored.SetDimensionPosition(wavelength, w);
            const QLIB::Array<float> trace = stored.GetDataSlice(time, tcu);
            ASSERT_GT(trace.GetCount(), 0u);
            for (uint32_t k = 0; k < trace.GetCount(); ++k) {
                // The emulated controller holds the sample near room temperature.
                EXPECT_TRUE(std::isfinite(trace[k]) && trace[k] > 0.0f && trace[k] < 100.0f)
                    << "wavelength " << w << ", time " << k << ": " << trace[k];
            }
        }
    }
}

// The "User:" remarks of runs made from runs, on the program's panes and
// the emulated instrument: a run made from a run made from a run names its
// maker once, and a run made from another account's run names only the
// account that made it.
TEST_F(TemplateSettings, ARunMadeFromStoredRunsNamesItsMakerOnce) {
    const auto users = [](const DataStore& store) {
        std::vector<std::string> found;
        for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
            if (store.remarks[i].rfind("User:", 0) == 0) found.push_back(store.remarks[i]);
        }
        return found;
    };
    const std::vector<std::string> mine{"User: qmsci9"};
    SignOn("qmsci9");
    ChooseMode(1); // a kinetic run of one second is the quickest

    DataStore run;
    ASSERT_TRUE(AcquireAndLoad(run));
    EXPECT_EQ(users(run), mine) << "the first run";
    for (int generation = 2; generation <= 3; ++generation) {
        ASSERT_TRUE(Open(view->LastStoredRun())) << boxes.Boxes().back().text;
        ASSERT_TRUE(AcquireAndLoad(run));
        EXPECT_EQ(users(run), mine) << "run " << generation << " of the chain";
    }

    // Another account's run as the template.
    DataStore theirs;
    ASSERT_TRUE(theirs.Load(view->LastStoredRun()));
    theirs.remarks = QLIB::Array<std::string>();
    theirs.AddRemark("User: bert");
    theirs.AddRemark("buffer A");
    const std::string path = instrument.Root() + "/Bert's run.dsx";
    ASSERT_TRUE(theirs.WriteQelBinaryXFile(path));
    ASSERT_TRUE(Open(path)) << boxes.Boxes().back().text;
    ASSERT_TRUE(AcquireAndLoad(run));
    EXPECT_EQ(users(run), mine) << "made from another account's run";
    bool kept = false;
    for (uint32_t i = 0; i < run.remarks.GetCount(); ++i) kept = kept || run.remarks[i] == "buffer A";
    EXPECT_TRUE(kept) << "the template's own remark is kept";
}

// The sequencing modes the sequencer offers (Spectrum, Kinetics,
// Spectra-Kinetics) and a small stored run of each, with points points along
// its time axis (its wavelength axis for a spectrum).
constexpr const char* kModeNames[] = {"Spectrum", "Kinetics", "Spectra-Kinetics"};

DataStore SmallRunOfMode(int mode, int points) {
    constexpr char kBand[] = "Wavelength -en 1.000000 -ex 1.000000 -iter";
    DataStore run;
    run.title = std::string("Small ") + kModeNames[mode];
    run.AddProperty("CircularDichroism -mdeg");
    run.AddProperty("HV");
    switch (mode) {
    case 0:
        run.AddDimension(Dimension(std::string(kBand) + " -range", 230.0, 231.0 - points, points));
        break;
    case 1:
        run.AddDimension(Dimension("Time -ovs ", 0.1, 0.1 * points, points));
        run.AddDimension(Dimension(kBand, 222.0f));
        break;
    default:
        run.AddDimension(Dimension("Time -ovs ", 1.0, 1.0 * points, points));
        run.AddDimension(Dimension(std::string(kBand) + " -range", 223.0, 222.0, 2));
        break;
    }
    run.InitialiseStorage();
    return run;
}

// The first words of a store's properties (its signals).
std::set<std::string> Signals(const DataStore& store) {
    std::set<std::string> out;
    for (int p = 0; p < store.GetPropertyCount(); ++p) out.insert(store.GetPropertyName(p, true));
    return out;
}

// The stored run records every signal of the template it was made from,
// and none of the CD page's extra signals that the template lacks.
void ExpectTheSignalsOf(const DataStore& opened, const DataStore& stored) {
    const std::set<std::string> want = Signals(opened), got = Signals(stored);
    for (const std::string& signal : want) EXPECT_EQ(got.count(signal), 1u) << signal << " not stored";
    for (const char* extra : {"Absorbance", "Fluorescence", "NCO"}) {
        if (!want.count(extra)) {
            EXPECT_EQ(got.count(extra), 0u) << extra << " stored";
        }
    }
}

// Whether stored has each axis of opened, named alike, with as many values,
// each within a hundredth of the axis's step (times are whole sample
// periods).
::testing::AssertionResult SameAxes(const DataStore& opened, const DataStore& stored) {
    for (int d = 0; d < opened.GetDimensionCount(); ++d) {
        const Dimension& want = opened.dimensions[d];
        const std::string name = want.GetShortName();
        const int s = stored.GetDimensionIndex(name);
        if (s < 0) return ::testing::AssertionFailure() << "no " << name << " axis stored";
        const Dimension& got = stored.dimensions[s];
        if (got.GetCount() != want.GetCount())
            return ::testing::AssertionFailure() << name << " has " << got.GetCount() << " values, not "
                                                 << want.GetCount();
        const double step = want.GetCount() > 1 ? std::fabs(want[1] - want[0]) : 1.0;
        for (int k = 0; k < want.GetCount(); ++k) {
            if (std::fabs(got[k] - want[k]) > 0.01 * step)
                return ::testing::AssertionFailure() << name << "[" << k << "] is " << got[k] << ", not "
                                                     << want[k];
        }
    }
    return ::testing::AssertionSuccess();
}

// A stored run opened as a template while another sequencing mode is shown
// runs as the template says: for each mode of the template and each other
// mode shown, NCO is ticked, the mode's button clicked, the template opened
// and the run acquired; the stored run has the template's mode, its axes
// (the time base of a kinetic run) and its signals. Each case's template
// has a point count of its own, so no case passes on what an earlier one
// left behind.
TEST_F(TemplateSettings, ATemplateRunsItsOwnModeWhicheverModeIsShown) {
    auto* sampling = Find<CSamplingWin>(&program->frame);
    ASSERT_NE(sampling, nullptr);
    sampling->AdaptivePage()->TimeEdit()->setText(QStringLiteral("0.05"));
    sampling->AdaptivePage()->Model().OnTimeEdited("0.05");
    int points = 3;
    for (int opened = 0; opened < 3; ++opened) {
        for (int shown = 0; shown < 3; ++shown) {
            if (shown == opened) continue;
            SCOPED_TRACE(std::string(kModeNames[opened]) + " opened while " + kModeNames[shown] +
                         " is shown");
            // NCO ticked, as the user may have left it.
            if (!cd->NcoBox()->isChecked()) cd->NcoBox()->click();
            sequencer->ModeButton(shown)->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->SequencingMode() == shown; }, 5000 * Slack()));
            Settle();
            const DataStore templ = SmallRunOfMode(opened, points++);
            const std::string path = instrument.Root() + "/" + templ.title + ".dsx";
            ASSERT_TRUE(DataStore(templ).WriteQelBinaryXFile(path));
            ASSERT_TRUE(Open(path)) << boxes.Boxes().back().text;
            EXPECT_EQ(sequencer->Model().Mode(), opened);
            EXPECT_EQ(view->SequencingMode(), opened);

            DataStore stored;
            ASSERT_TRUE(RunAndRead(stored));
            EXPECT_TRUE(SameAxes(templ, stored));
            EXPECT_EQ(stored.GetDimensionCount(), templ.GetDimensionCount());
            ExpectTheSignalsOf(templ, stored);
        }
    }
}

// A template without the CD page's extra signals runs without them, however
// long after its opening the run starts: NCO and Absorbance ticked, the
// melt (signals "CircularDichroism" and "HV") opened, the page refreshed,
// the run acquired.
TEST_F(TemplateSettings, ATemplateWithoutTheExtraSignalsRunsWithoutThem) {
    DataStore melt;
    ASSERT_TRUE(melt.Load(kMelt));
    // NCO and Absorbance ticked by an earlier template: this instrument
    // offers neither box to a click (it has no NCO probe, and no background
    // has been measured).
    DataStore earlier = melt;
    earlier.properties = QLIB::Array<std::string>();
    for (const char* p : {"CircularDichroism -autopm -mdeg -autoabs", "HV", "Absorbance", "NCO"})
        earlier.AddProperty(p);
    earlier.InitialiseStorage();
    const std::string earlierPath = instrument.Root() + "/Earlier.dsx";
    ASSERT_TRUE(earlier.WriteQelBinaryXFile(earlierPath));
    ASSERT_TRUE(Open(earlierPath)) << boxes.Boxes().back().text;
    Settle();
    ASSERT_TRUE(cd->CDModel().auxNco);
    ASSERT_TRUE(cd->NcoBox()->isChecked());
    ASSERT_TRUE(cd->AbsorbanceBox()->isChecked());

    // Two temperatures and a short settling time keep the run short.
    const int t = melt.GetDimensionIndex("Temperature");
    ASSERT_GE(t, 0);
    melt.dimensions[t] = Dimension(melt.dimensions[t].GetName(), 20.0, 21.0, 2);
    melt.InitialiseStorage();
    SetPropertyEntry(melt.settings, "ShuTemp_SettlingTime", "0.500000");
    SetPropertyEntry(melt.settings, "ShuTemp_TempTolerance", "0.300000");
    const std::string path = instrument.Root() + "/Short melt.dsx";
    ASSERT_TRUE(melt.WriteQelBinaryXFile(path));
    ASSERT_TRUE(Open(path)) << boxes.Boxes().back().text;

    // A refresh of the page, which takes its boxes into it.
    SendPrivateMessage(cd, WM_REFRESH, 0, 0);
    EXPECT_FALSE(cd->CDModel().auxNco);
    EXPECT_FALSE(cd->CDModel().auxAbsorbance);
    EXPECT_FALSE(cd->NcoBox()->isChecked());
    EXPECT_FALSE(cd->AbsorbanceBox()->isChecked());

    DataStore stored;
    ASSERT_TRUE(RunAndRead(stored));
    ExpectTheSignalsOf(melt, stored);
}

} // namespace

namespace {

constexpr char kSpectrum[] = QM_EXAMPLES_DIR "/CD spectrum.dsx";

// A stored example with each axis cut to its first points (at most
// points), written beside the instrument as the user would keep it.
std::string ShortCopy(const char* example, const std::string& folder, int points) {
    DataStore store;
    EXPECT_TRUE(store.Load(example)) << example;
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        const Dimension& was = store.dimensions[d];
        const int n = std::min(points, was.GetCount());
        if (n == was.GetCount()) continue;
        Dimension cut(was.GetName(), n);
        for (int k = 0; k < n; ++k) cut[k] = was[k];
        store.dimensions[d] = cut;
    }
    store.InitialiseStorage();
    SetPropertyEntry(store.settings, "ShuTemp_SettlingTime", "0.500000");
    const std::string path = folder + "/Short " + std::filesystem::path(example).filename().string();
    EXPECT_TRUE(store.WriteQelBinaryXFile(path));
    return path;
}

} // namespace

// The E-SHU's boxes and the temperature method follow the template a run is
// made from: with "Measure Temperature" and "Measure pH" ticked, the melt
// opened and then the CD spectrum, the spectrum runs with its own signals
// only, and records no temperature method, as it has no ramp.
TEST_F(TemplateSettings, ASpectrumOpenedAfterTheMeltRunsWithItsOwnSignalsAndNoRampSettings) {
    PostPrivateMessage(shu, WM_SHU_CHANGED, 0, 0);
    Settle();
    CESHUWin* eshu = shu->EshuPage();
    ASSERT_NE(eshu, nullptr) << "the emulated instrument has an E-SHU";
    for (QCheckBox* box : {eshu->TemperatureBox(), eshu->PhBox()})
        if (!box->isChecked()) box->click();
    ASSERT_TRUE(Open(ShortCopy(kMelt, instrument.Root(), 2))) << boxes.Boxes().back().text;
    DataStore spectrum;
    ASSERT_TRUE(spectrum.Load(ShortCopy(kSpectrum, instrument.Root(), 3)));
    ASSERT_TRUE(Open(instrument.Root() + "/Short CD spectrum.dsx")) << boxes.Boxes().back().text;
    EXPECT_FALSE(eshu->TemperatureBox()->isChecked());
    EXPECT_FALSE(eshu->PhBox()->isChecked());

    DataStore stored;
    ASSERT_TRUE(RunAndRead(stored));
    ExpectTheSignalsOf(spectrum, stored);
    EXPECT_EQ(stored.GetPropertyIndex("Temperature"), -1);
    EXPECT_EQ(stored.GetPropertyIndex("pH"), -1);
    EXPECT_EQ(stored.GetDimensionIndex("Temperature"), -1);
    for (const char* name : {"ShuTemp_SettlingTime", "ShuTemp_TempTolerance", "ShuTemp_EndTemp"}) {
        bool found = false;
        Setting(stored, name, &found);
        EXPECT_FALSE(found) << name;
    }
}

// A stopped-flow run opened as the template while the E-SHU is selected
// gives the E-SHU's sample nothing of the stopped-flow cell: the run made
// from it stores the E-SHU's own cell, and names the unit that made it.
TEST_F(TemplateSettings, AStoppedFlowRunOpenedOnTheEshuKeepsItsCellOut) {
    PostPrivateMessage(shu, WM_SHU_CHANGED, 0, 0);
    Settle();
    ASSERT_NE(shu->EshuPage(), nullptr) << "the emulated instrument has an E-SHU";
    DataStore kinetic = SmallRunOfMode(1, 4);
    kinetic.SetRemarkValue("Temperature", "21.50 C");
    kinetic.SetRemarkValue("Cell type", "SF quartz 2mm");
    kinetic.SetRemarkFloat("Pathlength", 2.0f);
    const std::string path = instrument.Root() + "/Stopped flow.dsx";
    ASSERT_TRUE(kinetic.WriteQelBinaryXFile(path));
    ASSERT_TRUE(Open(path)) << boxes.Boxes().back().text;

    DataStore stored;
    ASSERT_TRUE(RunAndRead(stored));
    EXPECT_EQ(stored.GetRemarkValue("Cell type"), "");
    EXPECT_EQ(stored.GetRemarkValue("Pathlength"), " 10 mm");
    EXPECT_EQ(stored.GetRemarkValue("Sample handling unit"), " E-SHU");
}
