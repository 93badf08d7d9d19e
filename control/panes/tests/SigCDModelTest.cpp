/*
 * Exercises a circular dichroism page model against fake devices, a fake host and a throwaway
 * configuration folder. The fixture writes the two configuration files the page reads when it
 * initialises, and the tests then drive the page through channel-spec exchanges, window messages
 * and engine events. Results are read from four places: the properties and remarks of a DataStore,
 * the requests posted to the host, the message boxes that were recorded, and the files left on
 * disk. Calibration factors and the baseline store are process-wide, so the teardown resets
 * process values and event subscriptions between tests. Engine event 0 stands for a started run, 1
 * for an aborted one and 2 for a finished one, and the page must be activated before it reacts to
 * them.
 */
#include "panes/SigCDModel.h"

#include "CDPagesFakes.h"
#include "FakePaneHost.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The declaration order matters at the end of a test: scoped holds a pointer to boxes, and members
// are destroyed in reverse order, so the presenter is taken down while its target still exists.
struct SigCDTest : ::testing::Test, CDChannels {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    ConfigRootFolder config;
    FakePaneHost host;
    bool runActive = false;
    std::tm when{};

    // The clock is fixed at 14 December 2026, 23:05:09, because tm_year counts from 1900 and
    // tm_mon from 0. The background test expects exactly this moment in a file name,
    // 20261214_230509. The two files end their lines differently, \r\n and \n, and both have to
    // parse. The HV readings 512.25 and 300 reappear as text in the remarks test.
    SigCDTest() {
        when.tm_year = 126;
        when.tm_mon = 11;
        when.tm_mday = 14;
        when.tm_hour = 23;
        when.tm_min = 5;
        when.tm_sec = 9;
        config.Write("mdeg.conf", "1234.5\r\n");
        config.Write("AutoABS.conf", "0.25\n");
        fs::create_directories(config.Root() + "/tmp");
        dc.hv = 512.25;
        flu.hv = 300;
    }
    // Both resets act on state that outlives the fixture. Without them a factor or a subscription
    // from one test would still be there when the next one begins.
    void TearDown() override {
        ResetProcessValues();
        ResetAcquireEvents();
    }

    // Builds an initialised but still hidden page, so a test that needs engine events has to call
    // OnPageActivated(true) itself. The two lambdas capture the fixture and read its members when
    // called, which lets a test change runActive after the page exists. Pages made by repeated
    // calls share the same host and configuration folder.
    std::unique_ptr<SigCDModel> Page() {
        SigCDModel::Environment env;
        env.tempFolder = config.Root() + "/tmp";
        env.userDataFolder = config.Root() + "/user";
        env.runActive = [this] { return runActive; };
        env.localTime = [this] { return when; };
        auto page = std::make_unique<SigCDModel>(host, env, Devices());
        page->OnInitDialog();
        return page;
    }
};

// Copies the properties in order, so that a comparison with a vector checks the sequence and the
// number of entries as well as the text.
std::vector<std::string> SigCDProperties(const DataStore& s) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < s.properties.GetCount(); ++i) out.push_back(s.properties[i]);
    return out;
}

// The token string is assembled from four settings. Units 1 gives -mdeg and 0 gives -deltaa, while
// a changed HV suppresses -autopm even though autoPM is still ticked, as the second row shows
// against the first.
TEST_F(SigCDTest, MeasurementPropertyTokens) {
    struct Case {
        int units;
        bool autoPM, autoSub, hvChanged;
        const char* text;
    };
    const Case cases[] = {
        {1, true, true, false, "CircularDichroism -autopm -mdeg -autosub"},
        {1, true, true, true, "CircularDichroism -mdeg -autosub"},
        {0, false, false, false, "CircularDichroism -deltaa"},
    };
    auto page = Page();
    for (const Case& c : cases) {
        page->units = c.units;
        page->autoPM = c.autoPM;
        page->autoSubtract = c.autoSub;
        page->hvChanged = c.hvChanged;
        DataStore t;
        // The stale entry proves that AddToTemplate replaces the property list: the expected
        // vector holds one string, so an append would fail here.
        t.AddProperty("Old");
        EXPECT_EQ(page->AddToTemplate(t), 1);
        EXPECT_EQ(SigCDProperties(t), std::vector<std::string>{c.text});
    }
    // A result for the CD DC channel counts as a changed HV.
    page->hvChanged = false;
    // Channel 3 is not the channel of the CD DC detector, so its result must leave the flag as it
    // was. The flag is cleared just before to make that visible.
    page->OnMessage(WM_HV_SETUP_RESULT, 0, 3);
    EXPECT_FALSE(page->hvChanged);
    page->OnMessage(WM_HV_SETUP_RESULT, 0, 4);
    EXPECT_TRUE(page->hvChanged);
}

// The Absorbance property needs both the ticked option and a measured background. Row one has the
// option alone and gets the -autoabs token without the property, row two has both and gets both,
// and row three has the background alone and gets neither. Voltage closes the list in all three
// rows.
TEST_F(SigCDTest, PropertyListsAndRemarks) {
    struct Case {
        bool autoPM, absorbance, background, fluorescence, nco, noScan, autoScale;
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {true, true, false, false, false, false, false,
         {"CircularDichroism -autopm -mdeg -autoabs", "HV", "Voltage"}},
        {false, true, true, true, true, true, true,
         {"CircularDichroism -noautopm -mdeg -autoabs -autoscale -noscan", "HV", "Absorbance",
          "Fluorescence", "NCO", "Voltage"}},
        {true, false, true, false, false, false, false,
         {"CircularDichroism -autopm -mdeg", "HV", "Voltage"}},
    };
    auto page = Page();
    for (const Case& c : cases) {
        page->autoPM = c.autoPM;
        page->auxAbsorbance = c.absorbance;
        page->backgroundAvailable = c.background;
        page->auxFluorescence = c.fluorescence;
        page->auxNco = c.nco;
        page->noScan = c.noScan;
        // The preferences repeat the absorbance and fluorescence values already set on the page,
        // so the expected lists hold whether or not ApplyPreferences overwrites those members.
        // cdMode 1 goes with the -mdeg token in the expected strings.
        PreferenceRecord prefs{};
        prefs.autoScale = c.autoScale;
        prefs.cdMode = 1;
        prefs.cdAutoAbsorbance = c.absorbance;
        prefs.cdAuxFlu = c.fluorescence;
        page->ApplyPreferences(prefs);
        DataStore t;
        ASSERT_EQ(page->BuildDisplaySpec(t, 0), 1);
        EXPECT_EQ(SigCDProperties(t), c.properties);
        // The remark text starts with a space and prints the reading without padding zeros, so 300
        // becomes " 300 v". A channel that is not recorded yields an empty remark value.
        EXPECT_EQ(t.GetRemarkValue("HV (CDDC channel)"), " 512.25 v");
        EXPECT_EQ(t.GetRemarkValue("HV (Fluorescence channel)"), c.fluorescence ? " 300 v" : "");
    }
    DataStore t;
    // The last argument is the direction. A display spec can be built with 0, but asking to load
    // one with 1 is refused with 0.
    EXPECT_EQ(page->BuildDisplaySpec(t, 1), 0);
}

// The Absorbance box is unavailable, and says why, until a background
// exists; a run asked for absorbance without one says that none was
// recorded. NCO is offered only by an instrument with an NCO probe (a
// template's NCO can still be taken off).
TEST_F(SigCDTest, AbsorbanceAndNcoBoxesSayWhatARunCanRecord) {
    const std::string noAbsorbance =
        "#Warning: Absorbance was not recorded: no background has been measured.";
    // Counts exact matches by adding the comparison result, 0 or 1, for each remark. A count is
    // needed because the tests below must tell a remark written twice from one written once.
    const auto said = [&noAbsorbance](const DataStore& t) {
        int n = 0;
        for (uint32_t r = 0; r < t.remarks.GetCount(); ++r) n += t.remarks[r] == noAbsorbance;
        return n;
    };
    auto page = Page();
    page->OnPageActivated(true);
    // The option is on because the fixture supplied AutoABS.conf; a page initialised without that
    // file switches it off, and the rest of this test would then prove nothing.
    ASSERT_TRUE(page->auxAbsorbance);
    EXPECT_FALSE(page->absorbanceEnabled);
    EXPECT_EQ(page->AbsorbanceTip(), SigCDModel::kNoBackgroundTip);
    DataStore first;
    ASSERT_EQ(page->ExchangeChannelSpec(first, 2, 0), 1);
    EXPECT_EQ(said(first), 1);
    // Built again into the same template: said once.
    page->ExchangeChannelSpec(first, 0, 0);
    EXPECT_EQ(said(first), 1);

    // A background run: no remark for it, and afterwards the box is
    // available and the run records absorbance.
    page->OnBackground();
    DataStore background;
    page->ExchangeChannelSpec(background, 2, 0);
    EXPECT_EQ(said(background), 0);
    page->OnEngineEvent(0);
    page->OnEngineEvent(2);
    EXPECT_TRUE(page->backgroundAvailable);
    EXPECT_TRUE(page->absorbanceEnabled);
    EXPECT_EQ(page->AbsorbanceTip(), "");
    DataStore second;
    page->ExchangeChannelSpec(second, 2, 0);
    EXPECT_GE(second.GetPropertyIndex("Absorbance"), 0);
    EXPECT_EQ(said(second), 0);

    // Unticked: nothing to say.
    page->auxAbsorbance = false;
    // The background is taken away again so that the missing remark can be explained by the
    // unticked box alone. With a background present the remark would be absent anyway.
    page->backgroundAvailable = false;
    DataStore unticked;
    page->ExchangeChannelSpec(unticked, 2, 0);
    EXPECT_EQ(said(unticked), 0);

    // NCO.
    EXPECT_FALSE(page->NcoOffered());
    EXPECT_EQ(page->NcoTip(), SigCDModel::kNoNcoProbeTip);
    // Sets the member as a loaded template would. The box has to stay offered while it is ticked,
    // or the user could not clear it on an instrument without the probe.
    page->auxNco = true;
    EXPECT_TRUE(page->NcoOffered());
    SigCDModel::Devices withProbe = Devices();
    withProbe.ncoProbe = true;
    SigCDModel probed(host, SigCDModel::Environment{}, withProbe);
    probed.OnInitDialog();
    EXPECT_TRUE(probed.NcoOffered());
    EXPECT_EQ(probed.NcoTip(), "");
}

// A calibration run uses a reduced list: -autoabs is absent although the absorbance option is on
// after initialisation, and one wavelength point takes the place of a scan. In the message, 1
// starts the run and 2 stops it.
TEST_F(SigCDTest, CalibrationRunWritesThreePropertiesAndOneWavelength) {
    auto page = Page();
    page->OnMessage(WM_CD_CALIBRATION_RUN, 1, 0);
    EXPECT_TRUE(page->calibrating);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 2, 0}));
    DataStore t;
    ASSERT_EQ(page->ExchangeChannelSpec(t, 2, 0), 1);
    EXPECT_EQ(SigCDProperties(t), (std::vector<std::string>{"CircularDichroism -autopm -mdeg", "HV", "Voltage"}));
    ASSERT_EQ(t.GetDimensionCount(), 1);
    EXPECT_EQ(t.dimensions[0].GetName(), "Wavelength -set");
    EXPECT_EQ(t.dimensions[0].GetCount(), 1);
    EXPECT_EQ(t.title, page->templateTitle);
    // The run's end takes the factor the client left.
    page->OnPageActivated(true);
    page->calibrating = true;
    // Plays the part of the acquisition client, which leaves its result in the global. The end
    // event must copy it into the page, replacing the 1234.5 read from the file.
    CDCalibrationFactor = 777.0;
    page->OnEngineEvent(2);
    EXPECT_FALSE(page->calibrating);
    EXPECT_DOUBLE_EQ(page->calibrationValue, 777.0);
    page->OnMessage(WM_CD_CALIBRATION_RUN, 2, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 0, 0}));
}

// A default Devices value carries no detectors. The spec exchange then returns 0 and leaves the
// store untouched, and initialising with an empty environment must also work.
TEST_F(SigCDTest, WithoutCdDetectorsNothingIsStored) {
    SigCDModel::Environment env;
    SigCDModel page(host, env, SigCDModel::Devices{});
    page.OnInitDialog();
    DataStore t;
    EXPECT_EQ(page.ExchangeChannelSpec(t, 0, 0), 0);
    EXPECT_EQ(t.GetPropertyCount(), 0);
}

// Loading accepts two signs of absorbance, the Absorbance property or the -autoabs token, and rows
// two and three use one each. The same page serves all rows, so each load has to overwrite what
// the previous row left behind.
TEST_F(SigCDTest, LoadBack) {
    struct Case {
        std::vector<std::string> properties;
        bool autoPM;
        int units;
        bool absorbance, fluorescence, nco;
    };
    const Case cases[] = {
        {{"CircularDichroism -noautopm -deltaa", "HV", "Voltage"}, false, 0, false, false, false},
        {{"CircularDichroism -autopm -mdeg", "HV", "Absorbance", "Fluorescence", "NCO", "Voltage"},
         true, 1, true, true, true},
        // Absorbance ticked where no background had been measured: the
        // token without the property.
        {{"CircularDichroism -autopm -mdeg -autoabs", "HV", "Voltage"}, true, 1, true, false, false},
    };
    auto page = Page();
    for (const Case& c : cases) {
        // Set before each load because none of the strings contains -autosub. Finding it false
        // afterwards shows that the load clears the option when its token is missing.
        page->autoSubtract = true;
        DataStore t;
        t.title = "Loaded";
        for (const auto& p : c.properties) t.AddProperty(p);
        EXPECT_EQ(page->ExchangeChannelSpec(t, 2, 1), 1);
        EXPECT_EQ(page->autoPM, c.autoPM);
        EXPECT_EQ(page->units, c.units);
        EXPECT_FALSE(page->autoSubtract);
        EXPECT_EQ(page->auxAbsorbance, c.absorbance);
        EXPECT_EQ(page->auxFluorescence, c.fluorescence);
        EXPECT_EQ(page->auxNco, c.nco);
        EXPECT_EQ(page->templateTitle, "Loaded");
    }
    // Another mode's template leaves everything but the title.
    page->units = 1;
    DataStore other;
    other.title = "Abs";
    other.AddProperty("Absorbance -deltaa");
    page->ExchangeChannelSpec(other, 2, 1);
    EXPECT_EQ(page->units, 1);
    EXPECT_EQ(page->templateTitle, "Abs");
    // Units as a method setting.
    DataStore s;
    EXPECT_EQ(page->StoreProperties(s), 1);
    std::string v;
    ASSERT_TRUE(GetPropertyEntryByName(s.settings, "CDUnits", v));
    EXPECT_EQ(v, "1");
}

// A usable factor is nonzero and at most 2000 in magnitude: 2000 itself and -1999.5 pass, while
// 2001, -2500 and 0 fail. A refused or unreadable value falls back to 1.0 with one box, and a
// missing file gives the same fallback with two.
TEST_F(SigCDTest, CalibrationFileCases) {
    struct Case {
        const char* text; // null: no file
        double factor;
        size_t boxes;
    };
    const Case cases[] = {
        {"2000\n", 2000.0, 0}, {"-1999.5", -1999.5, 0}, {"2001\n", 1.0, 1},
        {"0\n", 1.0, 1},       {"-2500\n", 1.0, 1},     {"abc\n", 1.0, 1},
        {nullptr, 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "missing");
        // Each row starts from reset globals, an empty box list and no file. Otherwise a factor or
        // a file left by the previous row could satisfy the checks.
        ResetProcessValues();
        boxes.Clear();
        fs::remove(config.Config("mdeg.conf"));
        if (c.text) config.Write("mdeg.conf", c.text);
        auto page = Page();
        EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), c.factor);
        EXPECT_DOUBLE_EQ(page->calibrationValue, c.factor);
        ASSERT_EQ(boxes.Count(), c.boxes);
        if (c.boxes) {
            EXPECT_NE(boxes.Boxes().back().text.find(config.Config("mdeg.conf")), std::string::npos);
        }
    }
    // AutoABS.conf: read into the reference, or the option switched off.
    EXPECT_DOUBLE_EQ(AutoAbsFactor.load(), 0.25);
    // A valid calibration file is put back first, because the last row left none. The single box
    // counted below can then come only from the missing AutoABS.conf.
    config.Write("mdeg.conf", "2000\n");
    fs::remove(config.Config("AutoABS.conf"));
    boxes.Clear();
    auto page = Page();
    EXPECT_FALSE(page->auxAbsorbance);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("AutoABS.conf"), std::string::npos);
}

// Stores 987.654321 and reads 987.654, so the text in the file carries fewer digits than the value
// handed over. A test comparing a stored factor with its source has to allow for that.
TEST_F(SigCDTest, StoredCalibrationIsReadBackByAFreshPage) {
    auto page = Page();
    page->OnMessageValue(PrivateMessage::Make<WM_CD_CALIBRATION_VALUE>({987.654321}));
    EXPECT_EQ(boxes.Boxes().back().text, SigCDModel::kCalibrationStoredText);
    // Clears the factor held in memory, so the value seen by the fresh page must have come from
    // the file.
    ResetProcessValues();
    auto fresh = Page();
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 987.654);
    EXPECT_DOUBLE_EQ(fresh->calibrationValue, 987.654);

    // A configuration folder that cannot be written: reported with the path.
    fs::remove_all(config.Root() + "/Config");
    boxes.Clear();
    // A failed write does not undo the calibration: 500 is in force for the process although the
    // file could not be written, and the box names the path.
    page->StoreCalibration(500.0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(config.Config("mdeg.conf")), std::string::npos);
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 500.0);
}

// The dialog is bracketed by a begin and an end call that keep the host's busy count balanced.
// Begin refuses anyone but an administrator, and after a refusal no end call follows.
TEST_F(SigCDTest, CalibrationDialogBracketKeepsOrTakesTheValue) {
    auto page = Page();
    EXPECT_FALSE(page->BeginCalibrationDialog());
    EXPECT_EQ(boxes.Boxes().back().text, SigCDModel::kNotAdministratorText);
    host.administrator = true;
    ASSERT_TRUE(page->BeginCalibrationDialog());
    EXPECT_EQ(host.busy, 1);
    // Imitates a calibration run that changed the factor while the dialog was open. Cancelling has
    // to bring back 1234.5, the value in use at the start, and ignore the 900 passed along with
    // the refusal.
    CDCalibrationFactor = 42.0;
    page->EndCalibrationDialog(false, 900.0);
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1234.5);
    EXPECT_EQ(host.busy, 0);
    ASSERT_TRUE(page->BeginCalibrationDialog());
    page->EndCalibrationDialog(true, 900.0);
    EXPECT_DOUBLE_EQ(page->calibrationValue, 900.0);
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 900.0);
}

// Follows one background from request to saved files, then repeats it and aborts a third.
// OnBackground is a toggle: it requests a run when none is pending and a stop when one is.
TEST_F(SigCDTest, BackgroundRunSavesTheFileAndNeverReplacesADatedCopy) {
    auto page = Page();
    page->OnPageActivated(true);
    page->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 1, 0}));
    page->OnEngineEvent(0);
    EXPECT_EQ(page->backgroundButton.text, "Stop");
    EXPECT_FALSE(page->showEnabled);
    {
        // The store is filled under the acquisition lock, with properties and dimensions set
        // before InitialiseStorage is called. The inner braces release the lock before the end
        // event, so the page's save does not run while the test holds it.
        AcquireLock hold(AcquireCriticalSection());
        CDBaselineStore().AddProperty("Voltage");
        CDBaselineStore().AddDimension(Dimension("Wavelength", 200.0, 190.0, 3));
        CDBaselineStore().AddDimension(Dimension("Channel", 4.0, 5.0, 2));
        CDBaselineStore().InitialiseStorage();
    }
    page->OnEngineEvent(2);
    // The text after << is evaluated only if the check fails. On success the list is empty and
    // back() is not called.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
    EXPECT_TRUE(page->backgroundAvailable);
    EXPECT_FALSE(page->backgroundRunning);
    EXPECT_EQ(page->backgroundButton.text, "&Background");
    EXPECT_TRUE(page->autoSubtractEnabled);
    EXPECT_TRUE(fs::exists(config.Root() + "/tmp/CDCal.dsx"));
    const std::string folder = config.Root() + "/user/Orvane/Quellmark/baselines/";
    EXPECT_TRUE(fs::exists(folder + "20261214_230509.dsx"));
    // A second background in the same second gets a name of its own.
    page->OnBackground();
    page->OnEngineEvent(0);
    page->OnEngineEvent(2);
    EXPECT_TRUE(fs::exists(folder + "20261214_230509_2.dsx"));
    EXPECT_TRUE(page->CanShowBackground());

    // With the sequencer in kinetics the request is mode 3; a stop follows.
    page->OnMessage(WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 1);
    page->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 3, 0}));
    // No start event has arrived yet, but the request alone makes the run pending, so the second
    // press stops it. The stop carries the same mode 3 as the request.
    page->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 3, 0}));
    // An abort drops the background that the earlier runs had made available, and automatic
    // subtraction goes with it.
    page->OnEngineEvent(1);
    EXPECT_FALSE(page->backgroundAvailable);
    EXPECT_FALSE(page->autoSubtractEnabled);
}

// SaveBackground writes a temporary copy and a dated one, and reports false if either of them
// fails. Both failures are produced here separately.
TEST_F(SigCDTest, FailedBackgroundWritesAreReported) {
    auto page = Page();
    page->OnPageActivated(true);
    fs::remove_all(config.Root() + "/tmp");
    {
        AcquireLock hold(AcquireCriticalSection());
        CDBaselineStore().AddProperty("Voltage");
        CDBaselineStore().AddDimension(Dimension("Wavelength", 200.0, 190.0, 3));
        CDBaselineStore().InitialiseStorage();
    }
    EXPECT_FALSE(page->SaveBackground());
    // The check allows more than one box and looks at the first, which must name the temporary
    // file.
    ASSERT_GE(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(config.Root() + "/tmp/CDCal.dsx"), std::string::npos);

    // Without a known data folder the temporary copy is kept, the dated one
    // is refused, and no folder is made anywhere else (such as below "/").
    fs::create_directories(config.Root() + "/tmp");
    // Changes a copy of the environment and hands it back, so that the temp folder and the two
    // callbacks stay as they were.
    SigCDModel::Environment env = page->Env();
    env.userDataFolder.clear();
    page->SetEnvironment(env);
    const size_t before = boxes.Count();
    EXPECT_FALSE(page->SaveBackground());
    EXPECT_TRUE(fs::exists(config.Root() + "/tmp/CDCal.dsx"));
    ASSERT_EQ(boxes.Count(), before + 1);
    EXPECT_NE(boxes.Boxes().back().text.find("/Orvane/Quellmark/baselines"), std::string::npos);
    EXPECT_FALSE(fs::exists("/Orvane/Quellmark/baselines"));
}

// While a run is active the accepted data is refused and nothing becomes available to show. The
// same call succeeds once runActive is false, since the page asks again on each call.
TEST_F(SigCDTest, QuickViewResultReplacesTheStoreOnlyWithoutARun) {
    auto page = Page();
    DataStore bg;
    bg.AddProperty("Voltage");
    bg.AddDimension(Dimension("Wavelength", 200.0, 190.0, 3));
    bg.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
    bg.InitialiseStorage();
    runActive = true;
    EXPECT_FALSE(page->OnQuickViewAccepted(bg));
    EXPECT_FALSE(page->CanShowBackground());
    EXPECT_EQ(boxes.Boxes().back().text, SigCDModel::kRunActiveText);
    runActive = false;
    EXPECT_TRUE(page->OnQuickViewAccepted(bg));
    EXPECT_TRUE(page->backgroundAvailable);
    EXPECT_TRUE(page->CanShowBackground());
}

TEST_F(SigCDTest, EngineEventsWhileHiddenChangeNothing) {
    auto page = Page();
    // Makes the page look as if a background were in progress. If event 0 were handled while
    // hidden, the button would read Stop and showing would be disabled.
    page->backgroundRunning = true;
    page->OnEngineEvent(0);
    EXPECT_EQ(page->backgroundButton.text, "&Background");
    EXPECT_TRUE(page->showEnabled);
    // Shown: units code and the demodulation check.
    ac.demodulationCode = 5;
    page->units = 0;
    page->OnPageActivated(true);
    EXPECT_EQ(page->GetUnitsCode(), 1);
    EXPECT_EQ(boxes.Boxes().back().text, SigCDModel::kDemodulationText);
}

} // namespace
