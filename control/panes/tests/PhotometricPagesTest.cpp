// The absorbance, low-gain CD, linear dichroism, optical rotation and FDCD
// pages: their property lists side by side, tokens, remarks, load-back,
// reference and background runs with their files.
#include "panes/SigABSModel.h"
#include "panes/SigCDLowGainModel.h"
#include "panes/SigCDModel.h"
#include "panes/SigFDCDModel.h"
#include "panes/SigLDModel.h"
#include "panes/SigOrdModel.h"
#include "panes/OrdDialogModels.h"

#include "CDPagesFakes.h"
#include "FakePaneHost.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Copies the property names out in store order, so one comparison checks the wording, the number
// and the order of the properties together.
std::vector<std::string> Properties(const DataStore& s) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < s.properties.GetCount(); ++i) out.push_back(s.properties[i]);
    return out;
}

// A small raw background or reference: two wavelengths by the two CD channels.
DataStore RawStore(float voltage) {
    // Wavelength is dimension 0 and Channel is dimension 1, which is why several tests check that
    // `GetDimensionIndex("Channel")` is 1 after a load or a conversion.
    DataStore s;
    s.AddDimension(Dimension("Wavelength", 200.0, 210.0, 2));
    s.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
    s.AddProperty("Voltage");
    s.AddProperty("HV");
    s.InitialiseStorage();
    for (int c = 0; c < 2; ++c) {
        // SetDataValue writes at the current position of the Channel dimension, so the position
        // must be set before the inner loop. Only property 0, "Voltage", is filled, and the store
        // is returned standing at channel position 1. A caller that needs the other channel has to
        // set the position first.
        s.SetDimensionPosition(1, c);
        for (int i = 0; i < 2; ++i) s.SetDataValue(0, 0, i, voltage);
    }
    return s;
}

// Shared fixture that gives the page models a scratch configuration folder, fake detectors and a
// recording message presenter in place of real boxes. Tests first set files and flags, then build
// a page with Make or a derived fixture's builder, drive it with messages, and read back the
// templates, the posted requests, the boxes and the files. Calibration factors and baseline stores
// are process-wide, so a page can see values that another page left behind. For that reason tests
// reset or empty them before showing that a value came from a file.
struct PhotometricPagesTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    ConfigRootFolder config;
    FakePaneHost host;
    HvPmu absorbance{1}, flu{3}, dc{4}, ac{5};
    // Read by Devices() when a page is built, so a test must set it before calling Make; a later
    // change does not reach an existing page.
    bool withAbsorbanceChannel = true;
    // Unlike withAbsorbanceChannel, this is read through the lambda in Env() at each query, so
    // changing it affects pages that already exist.
    bool runActive = false;

    // The files must exist before a page is initialised, because the pages take their factors from
    // them. The three HV readings differ (250.5, 300 and 512.25), so the number in an HV remark
    // shows which detector was read.
    PhotometricPagesTest() {
        config.Write("mdeg.conf", "1234.5\r\n");
        config.Write("AutoABS.conf", "0.25\n");
        fs::create_directories(config.Root() + "/tmp");
        dc.hv = 512.25;
        flu.hv = 300;
        absorbance.hv = 250.5;
    }
    void TearDown() override {
        // The factors live in process-wide atomics and would otherwise carry over into the next
        // test.
        ResetProcessValues();
        ResetAcquireEvents();
    }

    SigCDModel::Devices Devices() {
        // The index in `channels` matches the number given to each HvPmu, and the same number is
        // used in the HV messages and in DetectorChannelName. Channel 2 stays unset here; the FDCD
        // fixture adds it.
        SigCDModel::Devices d;
        if (withAbsorbanceChannel) d.channels[1] = &absorbance;
        d.channels[3] = &flu;
        d.channels[4] = &dc;
        d.channels[5] = &ac;
        return d;
    }
    SigCDModel::Environment Env() {
        SigCDModel::Environment env;
        env.tempFolder = config.Root() + "/tmp";
        env.userDataFolder = config.Root() + "/user";
        env.runActive = [this] { return runActive; };
        env.localTime = [] {
            // A fixed clock makes dated file names predictable. std::tm counts years from 1900 and
            // months from 0, so these values mean 14 December 2026, 23:05:00, which becomes
            // `20261214_230500` in the archive test.
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 23, t.tm_min = 5;
            return t;
        };
        return env;
    }
    // Builds and initialises a page in one step, taking Devices() and Env() as they are at that
    // moment. The ORD and FDCD pages have device structures of their own, and the FDCD constructor
    // takes no environment, so they are built separately.
    template <class Page> std::unique_ptr<Page> Make() {
        auto page = std::make_unique<Page>(host, Env(), Devices());
        page->OnInitDialog();
        return page;
    }
};

// ---- Absorbance page --------------------------------------------------------------

TEST_F(PhotometricPagesTest, AbsorbanceTokensFollowTheDetectorAndTheHvState) {
    struct Case {
        bool channel1, autoPM, transmission, hvResult;
        const char* text;
    };
    const Case cases[] = {
        {true, true, false, false, "Absorbance -autopm -abs"},
        {false, true, false, false, "Absorbance -autopm -cd"},
        {true, false, true, false, "Absorbance -tran -abs"},
        // A result for the page's own detector: relative, no AutoPM.
        {false, true, false, true, "Absorbance -rel -cd"},
    };
    // Channel 1 decides the last token: `-abs` with it, `-cd` without it. In the fourth case
    // autoPM is true before the HV result arrives, yet the text has `-rel` and no `-autopm`, so
    // the result overrides the option.
    for (const Case& c : cases) {
        withAbsorbanceChannel = c.channel1;
        auto page = Make<SigABSModel>();
        page->autoPM = c.autoPM;
        page->transmission = c.transmission;
        // The page is asked for its own channel because the detector in use depends on whether
        // channel 1 is present.
        if (c.hvResult) page->OnMessage(WM_HV_SETUP_RESULT, 0, page->DetectorChannel());
        DataStore t;
        // The leftover property shows that AddToTemplate replaces the list and does not append to
        // it.
        t.AddProperty("Old");
        EXPECT_EQ(page->AddToTemplate(t), 1);
        EXPECT_EQ(Properties(t), std::vector<std::string>{c.text});
    }
    // A result for another channel changes nothing.
    auto page = Make<SigABSModel>();
    // The last case left withAbsorbanceChannel false, so this page has no channel 1 and works with
    // the `-cd` detector. Channel 3 is not that detector, so its result must be ignored.
    page->OnMessage(WM_HV_SETUP_RESULT, 0, 3);
    EXPECT_TRUE(page->autoPM);
    EXPECT_FALSE(page->hvChanged);
}

// With no detector at all the page reports 0 and leaves the template untouched, so a caller can
// tell "nothing written" from an empty list.
TEST_F(PhotometricPagesTest, AbsorbanceWithoutDetectorWritesNothing) {
    SigCDModel::Devices none;
    SigABSModel page(host, Env(), none);
    page.OnInitDialog();
    DataStore t;
    t.AddProperty("Old");
    EXPECT_EQ(page.AddToTemplate(t), 0);
    // The second argument selects the part to exchange: 0 for the full template, 1 for the
    // dimensions, 2 for an ORD calibration run. The third gives the direction: 0 writes the page
    // into the store, 1 loads the store into the page.
    EXPECT_EQ(page.ExchangeChannelSpec(t, 0, 0), 0);
    EXPECT_EQ(page.ExchangeChannelSpec(t, 0, 1), 0);
    EXPECT_EQ(Properties(t), std::vector<std::string>{"Old"});
    EXPECT_FALSE(page.pmuVisible);
}

TEST_F(PhotometricPagesTest, AbsorbanceLoadBack) {
    struct Case {
        const char* property;
        bool relative, transmission, autoPM;
    };
    const Case cases[] = {
        {"Absorbance -rel -tran -abs", true, true, false},
        {"Absorbance -autohv -cd", false, false, true},
        {"Absorbance -autopm", false, false, true},
    };
    // One page serves all the cases, so loading must also clear options. The first case turns
    // relative and transmission on, and the second passes only if both are turned off again.
    // `-autohv` is accepted as meaning the same as `-autopm`.
    auto page = Make<SigABSModel>();
    for (const Case& c : cases) {
        DataStore t;
        t.title = "T";
        t.AddProperty(c.property);
        EXPECT_EQ(page->ExchangeChannelSpec(t, 0, 1), 1);
        EXPECT_EQ(page->relativeLoaded, c.relative) << c.property;
        EXPECT_EQ(page->transmission, c.transmission) << c.property;
        EXPECT_EQ(page->autoPM, c.autoPM) << c.property;
    }
    // Another mode's template leaves the options as they are.
    DataStore other;
    // The page now has autoPM on and relative off. This text has `-rel` and no `-autopm`, so
    // reading it as an absorbance template would flip both.
    other.AddProperty("CircularDichroism -rel");
    page->ExchangeChannelSpec(other, 0, 1);
    EXPECT_TRUE(page->autoPM);
    EXPECT_FALSE(page->relativeLoaded);
}

TEST_F(PhotometricPagesTest, AbsorbanceStoreWritesTheListAndRemarks) {
    auto page = Make<SigABSModel>();
    page->auxFluorescence = true;
    // A loaded `-rel` is written back next to `-autopm`, whereas the relative mode that follows an
    // HV result drops `-autopm`.
    page->relativeLoaded = true;
    DataStore t;
    EXPECT_EQ(page->ExchangeChannelSpec(t, 0, 0), 1);
    EXPECT_EQ(Properties(t),
              (std::vector<std::string>{"Absorbance -rel -autopm -abs", "HV", "Fluorescence"}));
    // The remark value starts with a space and carries no unit on this page; the low-gain and FDCD
    // pages append " v". The channel 3 remark goes with the ticked fluorescence option.
    EXPECT_EQ(t.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(1) + " channel)"),
              " 250.5");
    EXPECT_EQ(t.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(3) + " channel)"),
              " 300");
    EXPECT_EQ(t.title, page->templateTitle);
    // Dimensions only: the properties stay.
    DataStore d;
    d.AddProperty("Old");
    EXPECT_EQ(page->ExchangeChannelSpec(d, 1, 0), 1);
    EXPECT_EQ(Properties(d), std::vector<std::string>{"Old"});
}

TEST_F(PhotometricPagesTest, AbsorbanceReferenceRunSavesAndRecalls) {
    auto page = Make<SigABSModel>();
    // Each test that sends WM_ACQUIRE_EVENT to a page activates that page first.
    page->OnPageActivated(true);
    page->OnMessage(WM_SEQUENCING_MODE, 0, 1);
    EXPECT_EQ(page->baselineButton.text, "Reference");
    page->OnMessage(WM_HV_SETUP_CLOSED, 0, 0);
    EXPECT_TRUE(page->hvChanged);
    page->OnReference();
    // The first number of the request identifies the kind of run: 3 for this reference, 1 for the
    // LD background and 2 for the ORD calibration. The stop request further down carries the same
    // 3.
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 3, 0}));
    EXPECT_FALSE(page->hvChanged);
    DataStore t;
    page->BuildDisplaySpec(t, 0);
    // While the reference runs, `-base` stands where `-autopm` would be, although the autoPM
    // option itself is on by default.
    EXPECT_EQ(t.GetPropertyName(0), "Absorbance -base -abs");
    // The first argument of WM_ACQUIRE_EVENT gives the stage: 0 started, 1 aborted, 2 finished.
    // Once started, the same button means "Stop", so the next OnReference posts a stop request and
    // does not start a second run.
    page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_EQ(page->baselineButton.text, "Stop");
    EXPECT_TRUE(page->baselineButton.enabled);
    page->OnReference();
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 3, 0}));

    const std::string file = config.Root() + "/tmp/AbsCal.dsx";
    // Aborted: no file.
    page->OnMessage(WM_ACQUIRE_EVENT, 1, 0);
    EXPECT_FALSE(page->referenceRunning);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(page->baselineButton.text, "Reference");

    AbsReferenceStore() = RawStore(0.5f);
    // No client measures here, so the test has filled the shared store itself. The page writes
    // whatever that store holds when event 2 arrives.
    page->OnReference();
    page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    page->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(boxes.Count(), 0u);

    // A fresh page's "&Recall" reloads it.
    AbsReferenceStore() = DataStore();
    auto fresh = Make<SigABSModel>();
    // Set by hand to show that a recall clears the mark, just as starting a reference run does.
    fresh->hvChanged = true;
    EXPECT_TRUE(fresh->RecallReference());
    EXPECT_FALSE(fresh->hvChanged);
    EXPECT_EQ(boxes.Boxes().back().text, SigABSModel::kRecalledText);
    // The store was emptied before the recall, so a Channel dimension at index 1 can only have
    // come from the file.
    EXPECT_EQ(AbsReferenceStore().GetDimensionIndex("Channel"), 1);

    // Not while a run is on; the store stays.
    runActive = true;
    AbsReferenceStore() = DataStore();
    EXPECT_FALSE(fresh->RecallReference());
    // The file is still on disk and would load, so an empty store proves that the refusal came
    // before any reading.
    EXPECT_EQ(AbsReferenceStore().GetDimensionCount(), 0);
}

TEST_F(PhotometricPagesTest, AbsorbanceReferenceFailuresAreReportedWithThePath) {
    auto page = Make<SigABSModel>();
    // Missing file on recall.
    EXPECT_FALSE(page->RecallReference());
    const std::string file = config.Root() + "/tmp/AbsCal.dsx";
    EXPECT_NE(boxes.Boxes().back().text.find(file), std::string::npos);
    // A write that fails: the temporary folder is gone.
    fs::remove_all(config.Root() + "/tmp");
    // Removing the folder, and not just the file, is what makes the write fail: a missing file
    // alone would simply be created.
    EXPECT_FALSE(page->SaveReference());
    EXPECT_NE(boxes.Boxes().back().text.find(file), std::string::npos);
}

TEST_F(PhotometricPagesTest, AbsorbanceMonoNotifySwitchesTheHvOffWithAutoPM) {
    auto page = Make<SigABSModel>();
    page->OnMessage(WM_MONO_NOTIFY_4C9, 0, 0);
    // switchOffs is a running count on the fake detector. It reaches 1 with AutoPM on and must
    // still be 1 after the second notification, when AutoPM is off.
    EXPECT_EQ(absorbance.switchOffs, 1);
    page->autoPM = false;
    page->OnMessage(WM_MONO_NOTIFY_4C9, 0, 0);
    EXPECT_EQ(absorbance.switchOffs, 1);
    // Units follow the mode.
    page->OnTransmission(1);
    EXPECT_EQ(page->GetUnitsCode(), 3);
    page->OnTransmission(0);
    EXPECT_EQ(page->GetUnitsCode(), 2);
}

// ---- The pages side by side ---------------------------------------------------------

// Defaults after initialisation, with a background (reference) available and
// AutoScale on: the full property list each page writes for a measurement.
TEST_F(PhotometricPagesTest, PropertyListsSideBySide) {
    // The builders below capture `prefs` by reference and are called inside the loop further down,
    // while it is still in scope.
    PreferenceRecord prefs = DefaultPreferences();
    prefs.autoScale = 1;
    struct Case {
        const char* page;
        std::function<std::unique_ptr<SignalPageModel>()> make;
        std::vector<std::string> properties;
    };
    // The explicit return type converts the concrete page pointer to the base pointer, so builders
    // for different page classes fit the one std::function type in Case.
    auto cd = [&]() -> std::unique_ptr<SignalPageModel> {
        auto p = Make<SigCDModel>();
        p->ApplyPreferences(prefs);
        p->backgroundAvailable = true;
        return p;
    };
    auto lowGain = [&]() -> std::unique_ptr<SignalPageModel> {
        auto p = Make<SigCDLowGainModel>();
        p->ApplyPreferences(prefs);
        // The available background accounts for "Absorbance" and "Voltage" in the list, and the
        // ticked option for "Fluorescence". The low-gain text has two spaces before `-lowgain`
        // here but one in AddToTemplate, and both forms are compared exactly.
        p->backgroundAvailable = true;
        p->auxFluorescence = true;
        return p;
    };
    auto ld = [&]() -> std::unique_ptr<SignalPageModel> {
        auto p = Make<SigLDModel>();
        p->ApplyPreferences(prefs);
        p->backgroundAvailable = true;
        return p;
    };
    auto ord = [&]() -> std::unique_ptr<SignalPageModel> {
        SigOrdModel::Devices d;
        // The ORD device structure extends the CD one, so the cast assigns just the shared
        // detector slots and leaves `comms` as constructed.
        static_cast<SigCDModel::Devices&>(d) = Devices();
        auto p = std::make_unique<SigOrdModel>(host, Env(), d);
        p->OnInitDialog();
        p->ApplyPreferences(prefs);
        p->backgroundAvailable = true;
        return p;
    };
    auto fdcd = [&]() -> std::unique_ptr<SignalPageModel> {
        SigFDCDModel::Devices d;
        static_cast<SigCDModel::Devices&>(d) = Devices();
        auto p = std::make_unique<SigFDCDModel>(host, d);
        p->OnInitDialog();
        p->ApplyPreferences(prefs);
        // No background is set for this page, yet its list ends with "Voltage". It also puts
        // "Fluorescence" before "HV", the reverse of the low-gain page, so the order has to be
        // kept page by page.
        p->auxFluorescence = true;
        return p;
    };
    auto abs = [&]() -> std::unique_ptr<SignalPageModel> {
        auto p = Make<SigABSModel>();
        p->ApplyPreferences(prefs);
        return p;
    };
    const Case cases[] = {
        {"CD", cd, {"CircularDichroism -autopm -mdeg -autoabs -autoscale", "HV", "Absorbance",
                    "Voltage"}},
        {"low-gain CD", lowGain,
         {"CircularDichroism  -lowgain -autopm -mdeg -autoabs -autoscale", "HV", "Absorbance",
          "Fluorescence", "Voltage"}},
        {"LD", ld, {"LinearDichroism -autopm -deltaa -autoabs -autoscale", "HV", "Absorbance",
                    "Voltage"}},
        {"ORD", ord, {"OpticalRotation -mdeg -autopm -autoabs -autoscale", "HV", "Absorbance",
                      "Voltage"}},
        {"FDCD", fdcd, {"CircularDichroism -fdcd -autopm -mdeg -autoscale", "Fluorescence", "HV",
                        "Voltage"}},
        {"absorbance", abs, {"Absorbance -autopm -autoscale -abs", "HV"}},
    };
    for (const Case& c : cases) {
        auto page = c.make();
        DataStore t;
        t.AddProperty("Old");
        // With 0 the full list replaces "Old". With 1 BuildDisplaySpec returns 0, and neither
        // AddDimensions call adds a dimension, although the first returns 1.
        EXPECT_EQ(page->BuildDisplaySpec(t, 0), 1) << c.page;
        EXPECT_EQ(Properties(t), c.properties) << c.page;
        EXPECT_EQ(page->BuildDisplaySpec(t, 1), 0) << c.page;
        EXPECT_EQ(page->AddDimensions(t, 0), 1) << c.page;
        EXPECT_EQ(page->AddDimensions(t, 1), 0) << c.page;
        EXPECT_EQ(t.GetDimensionCount(), 0) << c.page;
    }
}

// ---- Low-gain CD page -------------------------------------------------------------

TEST_F(PhotometricPagesTest, LowGainTokensAndRemarks) {
    auto page = Make<SigCDLowGainModel>();
    EXPECT_EQ(page->PageId(), 352);
    // The value comes from "mdeg.conf", which the fixture writes before the page is built.
    EXPECT_EQ(CDCalibrationFactor.load(), 1234.5); // the CD page's file
    struct Case {
        int units;
        bool autoPM, hvChanged;
        const char* text;
    };
    const Case cases[] = {
        {1, true, false, "CircularDichroism -lowgain -autopm -mdeg"},
        {0, true, true, "CircularDichroism -lowgain -deltaa"},
    };
    // Units 1 gives `-mdeg` and 0 gives `-deltaa`. In the second case autoPM is true, but a
    // changed HV still removes `-autopm` from the template text.
    for (const Case& c : cases) {
        page->units = c.units;
        page->autoPM = c.autoPM;
        page->hvChanged = c.hvChanged;
        page->autoSubtract = true; // no such option here
        DataStore t;
        page->AddToTemplate(t);
        EXPECT_EQ(Properties(t), std::vector<std::string>{c.text});
    }
    page->auxFluorescence = true;
    // The page keeps units 0, autoPM and hvChanged from the last case. BuildDisplaySpec writes
    // `-autopm` all the same, and `-autoabs` appears during the background run although absorbance
    // is unticked. The "Absorbance" property stays out because no background is available yet.
    page->backgroundRunning = true;
    page->auxAbsorbance = false;
    DataStore t;
    page->BuildDisplaySpec(t, 0);
    EXPECT_EQ(Properties(t), (std::vector<std::string>{"CircularDichroism  -lowgain -autopm "
                                                       "-deltaa -autoabs",
                                                       "HV", "Fluorescence", "Voltage"}));
    EXPECT_EQ(t.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(4) + " channel)"),
              " 512.25 v");
    EXPECT_EQ(t.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(3) + " channel)"),
              " 300 v");
}

TEST_F(PhotometricPagesTest, LowGainLoadBack) {
    auto page = Make<SigCDLowGainModel>();
    DataStore t;
    t.title = "Low";
    // The mode is found although it is not the first word, and `-noautopm` must count as off even
    // though it contains the letters "autopm".
    t.AddProperty("Run CircularDichroism -lowgain -noautopm -deltaa");
    t.AddProperty("HV");
    t.AddProperty("Fluorescence");
    EXPECT_EQ(page->ExchangeChannelSpec(t, 0, 1), 1);
    EXPECT_FALSE(page->autoPM);
    EXPECT_EQ(page->units, 0);
    EXPECT_FALSE(page->auxAbsorbance);
    EXPECT_TRUE(page->auxFluorescence);
    EXPECT_EQ(page->templateTitle, "Low");
    DataStore other;
    // AutoPM is off at this point, so the `-autopm` of a foreign mode would show at once if it
    // were read.
    other.AddProperty("LinearDichroism -autopm");
    page->ExchangeChannelSpec(other, 0, 1);
    EXPECT_FALSE(page->autoPM);
    // Absorbance ticked where no background had been measured: the token
    // without the property still ticks it.
    DataStore noBackground;
    noBackground.AddProperty("CircularDichroism  -lowgain -autopm -deltaa -autoabs");
    noBackground.AddProperty("HV");
    // auxAbsorbance was cleared by the first load, so the `-autoabs` token alone must turn it back
    // on.
    page->ExchangeChannelSpec(noBackground, 0, 1);
    EXPECT_TRUE(page->auxAbsorbance);
}

TEST_F(PhotometricPagesTest, LowGainBackgroundRunUsesTheCdStore) {
    auto page = Make<SigCDLowGainModel>();
    page->OnPageActivated(true);
    // The low-gain page has no store of its own: it saves the CD baseline store, and to the CD
    // file name, so a background taken here replaces the CD page's.
    CDBaselineStore() = RawStore(0.25f);
    page->OnBackground();
    page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_EQ(page->backgroundButton.text, "Stop");
    page->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(page->backgroundAvailable);
    EXPECT_TRUE(fs::exists(config.Root() + "/tmp/CDCal.dsx"));
    EXPECT_TRUE(page->CanShowBackground());
}

// ---- Linear dichroism page --------------------------------------------------------

TEST_F(PhotometricPagesTest, LdConstantsAndAutoAbsComeFromTheConfigurationRoot) {
    config.Write("LDConf.conf", "CalFac:2.5\nJ2:0.5\n");
    auto page = Make<SigLDModel>();
    EXPECT_EQ(LDCalibrationFactor.load(), 2.5);
    // "LDConf.conf" above has no entry for the gain, so the default of 1.0 stays while the two
    // listed values are taken over.
    EXPECT_EQ(LDChannelGain.load(), 1.0);
    EXPECT_EQ(LDBesselJ2.load(), 0.5);
    EXPECT_EQ(LDAutoAbsFactor.load(), 0.25);
    EXPECT_TRUE(page->absorbance);
    EXPECT_EQ(boxes.Count(), 0u);

    // Without "AutoABS.conf": the message with the path, absorbance off.
    ResetProcessValues();
    // The reset just before this matters: without it the 2.5 from the first page would still be in
    // force, and the default of 1.235 could not be seen.
    fs::remove(config.Config("AutoABS.conf"));
    fs::remove(config.Config("LDConf.conf"));
    auto bare = Make<SigLDModel>();
    EXPECT_FALSE(bare->absorbance);
    EXPECT_EQ(LDCalibrationFactor.load(), 1.235);
    // Both files are missing but a single box appears. The LD page keeps its defaults without a
    // word when "LDConf.conf" is absent and reports just the missing "AutoABS.conf".
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(config.Config("AutoABS.conf")), std::string::npos);
}

TEST_F(PhotometricPagesTest, LdTokensAndLoadBack) {
    auto page = Make<SigLDModel>();
    DataStore t;
    page->AddToTemplate(t);
    EXPECT_EQ(Properties(t), std::vector<std::string>{"LinearDichroism -autopm -deltaa"});
    // Channel 4 is the detector this page uses, so the result marks the HV as changed and the next
    // AddToTemplate leaves `-autopm` out.
    page->OnMessage(WM_HV_SETUP_RESULT, 0, 4);
    page->AddToTemplate(t);
    EXPECT_EQ(Properties(t), std::vector<std::string>{"LinearDichroism -deltaa"});
    // BuildDisplaySpec keeps AutoPM.
    page->BuildDisplaySpec(t, 0);
    EXPECT_EQ(t.GetPropertyName(0), "LinearDichroism -autopm -deltaa -autoabs");

    // Turned off by hand because it is on after initialisation; otherwise "left as it was" could
    // not be told apart from "switched on by the load".
    page->absorbance = false;
    DataStore l;
    l.AddProperty("LinearDichroism -noautopm");
    l.AddProperty("Fluorescence");
    page->ExchangeChannelSpec(l, 0, 1);
    EXPECT_FALSE(page->autoPM);
    EXPECT_FALSE(page->absorbance); // no Absorbance property: left as it was
    EXPECT_TRUE(page->fluorescence);
}

TEST_F(PhotometricPagesTest, LdBackgroundRunSavesAndRecalls) {
    auto page = Make<SigLDModel>();
    page->OnPageActivated(true);
    EXPECT_EQ(page->GetUnitsCode(), 1);
    page->absorbance = false;
    page->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 1, 0}));
    DataStore t;
    page->BuildDisplaySpec(t, 0);
    EXPECT_TRUE(page->absorbance); // forced on during the run
    // "Absorbance" is missing even though the option was just forced on: the property needs an
    // available background, and this run is the one that will supply it.
    EXPECT_EQ(Properties(t), (std::vector<std::string>{"LinearDichroism -autopm -deltaa -autoabs",
                                                       "HV", "Voltage"}));
    const std::string file = config.Root() + "/tmp/LDCal.dsx";
    page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    // Recall is locked while a run is on, since it would overwrite the store that the run is
    // filling.
    EXPECT_FALSE(page->recallEnabled);
    page->OnMessage(WM_ACQUIRE_EVENT, 1, 0); // aborted
    EXPECT_FALSE(fs::exists(file));
    // An aborted run gives no usable background, so subtraction stays disabled; the completed run
    // below enables it.
    EXPECT_FALSE(page->autoSubtractEnabled);

    LDBaselineStore() = RawStore(0.75f);
    page->OnBackground();
    page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    page->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(page->autoSubtractEnabled);
    EXPECT_EQ(page->backgroundButton.text, "&Background");

    LDBaselineStore() = DataStore();
    auto fresh = Make<SigLDModel>();
    EXPECT_TRUE(fresh->OnRecall());
    EXPECT_TRUE(fresh->backgroundAvailable);
    EXPECT_EQ(boxes.Boxes().back().text, SigLDModel::kRecalledText);
    EXPECT_EQ(LDBaselineStore().GetDimensionIndex("Channel"), 1);

    // A file that does not read: its own message, state unchanged.
    std::ofstream(file, std::ios::trunc) << "not a store";
    // The stream above is a temporary and closes at the end of its statement, so the bad contents
    // are on disk before the page reads them. The shared store still holds the recalled background
    // here, but a new page does not take that as an available background.
    auto other = Make<SigLDModel>();
    EXPECT_FALSE(other->OnRecall());
    EXPECT_FALSE(other->backgroundAvailable);
    EXPECT_NE(boxes.Boxes().back().text.find("error loading the last LD background"),
              std::string::npos);
    fs::remove_all(config.Root() + "/tmp");
    EXPECT_FALSE(other->SaveBackground());
    EXPECT_NE(boxes.Boxes().back().text.find(file), std::string::npos);
}

// ---- Optical rotation page --------------------------------------------------------

struct FakeComms : EUCommsServices {
    // Records the argument of each call in order. The list holds ints, so a test can compare the
    // whole sequence of shutdown requests.
    ResultCode SetHVShutdown(uint8_t on) override {
        calls.push_back(on);
        return 0;
    }
    ResultCode GetSystemTemperature1(float* degrees) override {
        *degrees = 25.0f;
        return 0;
    }
    std::vector<int> calls;
};

// Adds the communication fake to the base fixture. The page receives a pointer to the `comms`
// member, which outlives the pages because those are local to the test bodies.
struct OrdPageTest : PhotometricPagesTest {
    FakeComms comms;
    std::unique_ptr<SigOrdModel> Ord() {
        SigOrdModel::Devices d;
        // Copies the detector slots from the base fixture; `comms` belongs to the derived
        // structure and is set separately.
        static_cast<SigCDModel::Devices&>(d) = Devices();
        d.comms = &comms;
        auto page = std::make_unique<SigOrdModel>(host, Env(), d);
        page->OnInitDialog();
        return page;
    }
};

TEST_F(OrdPageTest, PropertyListsTokensAndCalibrationRun) {
    config.Write("ORDConf.conf", "Cal:2\nGchan:1.5\n");
    auto page = Ord();
    EXPECT_EQ(ORDCalibrationFactor.load(), 2.0);
    EXPECT_EQ(ORDChannelGain.load(), 1.5);
    // "J2" is not in the file, so its default of 0.4318 applies. The auto-absorbance factor comes
    // from "AutoABS.conf" and not from the ORD file.
    EXPECT_EQ(ORDJ2Factor.load(), 0.4318);
    EXPECT_EQ(ORDAutoAbsFactor.load(), 0.25);
    EXPECT_EQ(boxes.Count(), 0u);

    DataStore t;
    page->AddToTemplate(t); // the HV counts as changed from the start
    EXPECT_EQ(Properties(t), std::vector<std::string>{"OpticalRotation -mdeg"});
    page->backgroundAvailable = true;
    page->BuildDisplaySpec(t, 0);
    EXPECT_EQ(Properties(t), (std::vector<std::string>{"OpticalRotation -mdeg -autopm -autoabs",
                                                       "HV", "Absorbance", "Voltage"}));
    EXPECT_EQ(t.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(4) + " channel)"),
              " 512.25");

    // A calibration run: three properties and one wavelength.
    page->autoSubtract = true;
    page->OnMessage(WM_ORD_CALIBRATION_RUN, 1, 0);
    // The calibration posts an acquire request with run code 2 without anyone pressing the
    // background button.
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 2, 0}));
    DataStore c;
    EXPECT_EQ(page->ExchangeChannelSpec(c, 2, 0), 1);
    // Mode 2 writes a reduced list. "Absorbance" is left out although a background is available,
    // and no `-autosub` appears although the option was set just before the run.
    EXPECT_EQ(Properties(c), (std::vector<std::string>{"OpticalRotation -mdeg -autopm -autoabs",
                                                       "HV", "Voltage"}));
    ASSERT_EQ(c.GetDimensionCount(), 1);
    EXPECT_EQ(c.GetDimensionName(0), "Wavelength -set");
    page->OnPageActivated(true);
    // Event 2 ends the calibration state, so later templates are no longer built as calibration
    // runs.
    page->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_FALSE(page->calibrationPending);

    // Load-back.
    DataStore l;
    l.AddProperty("OpticalRotation -mdeg -noautopm -autosub");
    l.AddProperty("Fluorescence");
    page->ExchangeChannelSpec(l, 0, 1);
    EXPECT_FALSE(page->autoPM);
    // The loaded text contains `-autosub`, but that token does not switch subtraction on for this
    // page.
    EXPECT_FALSE(page->autoSubtract);
    EXPECT_TRUE(page->fluorescence);
}

TEST_F(OrdPageTest, CalibrationValueGoesToTheFileAFreshPageReads) {
    auto page = Ord();
    ASSERT_EQ(boxes.Count(), 1u); // no "ORDConf.conf" yet
    EXPECT_NE(boxes.Boxes()[0].text.find(config.Config("ORDConf.conf")), std::string::npos);
    // One message has three effects, checked in turn: a confirmation box, the process-wide factor
    // and a rewritten file.
    page->OnMessageValue(PrivateMessage::Make<WM_ORD_CALIBRATION_VALUE>({1.25}));
    EXPECT_EQ(boxes.Boxes().back().text, SigOrdModel::kStoredText);
    EXPECT_EQ(ORDCalibrationFactor.load(), 1.25);
    std::ifstream in(config.Config("ORDConf.conf"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole file is compared. It is written in full, so the parameters that were not changed
    // appear with their current values, here the defaults.
    EXPECT_EQ(text, "# ORDConf.conf\r\n#\r\n# Calibration and configuration parameters for "
                    "ORD.\r\n#\r\nCal:1.25\r\nGchan:1\r\nJ0:0\r\nJ2:0.4318\r\n\r\n");
    ResetProcessValues();
    // The factor was reset first, so 1.25 can only have been read from the file just written.
    auto fresh = Ord();
    EXPECT_EQ(fresh->calValue, 1.25);
    EXPECT_EQ(ORDCalibrationFactor.load(), 1.25);

    // A non-administrator cannot open the dialog; an administrator's Cancel
    // keeps the value.
    EXPECT_FALSE(fresh->BeginCalibrationDialog());
    EXPECT_EQ(boxes.Boxes().back().text, SigOrdModel::kNotAdministratorText);
    host.administrator = true;
    ASSERT_TRUE(fresh->BeginCalibrationDialog());
    // The busy count goes up when the dialog opens and must come down when it ends, so each
    // successful Begin needs exactly one End, on Cancel as well.
    EXPECT_EQ(host.busy, 1);
    // False means cancelled, so the 9.0 passed along is discarded.
    fresh->EndCalibrationDialog(false, 9.0);
    EXPECT_EQ(fresh->calValue, 1.25);
    EXPECT_EQ(host.busy, 0);
}

TEST_F(OrdPageTest, BackgroundRunWritesTheFileAndADatedCopyNeverReplaced) {
    // Without this file the page would show a box at start-up, and the check for zero boxes below
    // would fail.
    config.Write("ORDConf.conf", "Cal:1\n");
    auto page = Ord();
    page->OnPageActivated(true);
    // Activating the page asks for the HV shutdown to be switched off, recorded as 0.
    EXPECT_EQ(comms.calls, std::vector<int>{0});
    ORDBaselineStore() = RawStore(-1.0f);
    const std::string archive = config.Root() + "/user/Orvane/Quellmark/ORDBaselines";
    // The clock is fixed, so both runs get the stamp `20261214_230500`. The second copy must then
    // take the suffix `_2`, while "ORDCal.dsx" has one fixed name and holds the latest run.
    for (int run = 0; run < 2; ++run) {
        page->OnBackground();
        page->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
        EXPECT_EQ(page->backgroundButton.text, "Stop");
        page->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    }
    // The streamed text is evaluated only if the check fails. That matters because back() on an
    // empty list of boxes would be undefined.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
    EXPECT_TRUE(fs::exists(config.Root() + "/tmp/ORDCal.dsx"));
    EXPECT_TRUE(fs::exists(archive + "/20261214_230500.dsx"));
    EXPECT_TRUE(fs::exists(archive + "/20261214_230500_2.dsx"));
    EXPECT_TRUE(page->autoSubtractEnabled);
    EXPECT_TRUE(page->CanShowBackground());

    // The quick view's result replaces the store only while no run is on.
    runActive = true;
    // An empty store is offered while a run is active. Had it been accepted, CanShowBackground
    // would turn false on the next line.
    EXPECT_FALSE(page->OnQuickViewAccepted(DataStore()));
    EXPECT_TRUE(page->CanShowBackground());
    // Hiding: the HV shutdown stays off without a sample-cell controller.
    page->OnPageActivated(false);
    EXPECT_EQ(comms.calls, (std::vector<int>{0, 0}));
}

// ---- ORD dialogs ------------------------------------------------------------------

TEST(OrdQuickView, ConversionsBothWays) {
    // The 0.5 at the end scales the result below. The third value is j0, which must be zero for
    // the conversion back to raw form.
    ordview::Constants k{1.0, 1.0, 0.0, 0.5};
    DataStore raw = RawStore(-1.0f);
    raw.SetDimensionPosition(1, 1);
    raw.SetDataValue(0, 0, 0, 0.001f);
    // Property 1 is "HV". It is written at channel position 1 alone, and the conversion must pick
    // it up from there.
    raw.SetDataValue(0, 1, 0, 700.0f);
    raw.SetDimensionPosition(1, 0);
    raw.SetDataValue(0, 0, 1, 0.0f); // d = 0 at the second wavelength
    DataStore ord;
    ASSERT_TRUE(ordview::ToOrdForm(raw, k, ord));
    EXPECT_EQ(Properties(ord),
              (std::vector<std::string>{"OpticalRotation -mdeg", "HV", "Voltage"}));
    // At the first wavelength the signal is 0.001 and the level is -1, so the constant gives 0.001
    // x 0.5 = 0.0005 radians. Multiplying by 180000 / pi gives about 28.65 millidegrees.
    EXPECT_NEAR(ord.GetDataSlice(0, 0)[0], 0.0005 * 180000 / 3.14159265358979, 1e-3);
    // The level at the second wavelength is zero. The result is defined as 0 there, so a division
    // by zero never puts an infinity or NaN into the spectrum.
    EXPECT_EQ(ord.GetDataSlice(0, 0)[1], 0.0f);
    EXPECT_EQ(ord.GetDataSlice(0, 1)[0], 700.0f);

    DataStore back;
    ASSERT_TRUE(ordview::ToRawForm(ord, k, back));
    // The way back needs both channel positions: position 1 gets the signal, 0.001 again, and
    // position 0 the level of -1 that the ORD form carried in its "Voltage" property.
    back.SetDimensionPosition(1, 1);
    EXPECT_NEAR(back.GetDataSlice(0, 0)[0], 0.001, 1e-7);
    EXPECT_EQ(back.GetDataSlice(0, 1)[0], 700.0f);
    back.SetDimensionPosition(1, 0);
    EXPECT_EQ(back.GetDataSlice(0, 0)[0], -1.0f);
    EXPECT_EQ(back.GetDataSlice(0, 1)[0], 700.0f); // HV at both channel positions

    // With a non-zero j0 the raw form is refused. The second call fails for a different reason:
    // its input is already in ORD form and has no channels left to combine.
    k.j0 = 0.1;
    EXPECT_FALSE(ordview::ToRawForm(ord, k, back));
    EXPECT_FALSE(ordview::ToOrdForm(ord, k, back)); // no "Channel"
}

TEST_F(PhotometricPagesTest, OrdQuickViewSmoothsAcceptsAndKeepsWhatItCannotConvert) {
    OrdQuickViewModel view;
    view.constants = {1.0, 1.0, 0.0, 0.5};
    // Accepting a view that holds no store counts as a cancel, so the caller receives nothing to
    // take over.
    EXPECT_EQ(view.OnAccept(), OrdQuickViewModel::Accept::Cancel);
    DataStore ord;
    ord.AddProperty("OpticalRotation -mdeg");
    ord.AddProperty("HV");
    ord.AddProperty("Voltage");
    ord.AddDimension(Dimension("Wavelength", 200.0, 220.0, 3));
    ord.InitialiseStorage();
    ord.SetDataValue(0, 0, 1, 10.0f);
    // "Voltage" is property 2 and holds the level that the conversion to raw form needs.
    // ValidateStore also insists on the property, as the store without it shows further down.
    for (int i = 0; i < 3; ++i) ord.SetDataValue(0, 2, i, -1.0f);
    view.SetStore(ord);
    ASSERT_TRUE(view.ValidateStore());
    EXPECT_EQ(view.pointCount, 3);
    ASSERT_TRUE(view.OnSmooth());
    DataStore s = view.GetStore();
    // The input is 0, 10, 0. The results fit a pass that works in place: 0.1 x 10 = 1.0 at the
    // first point, and 0.1 x 6.2 = 0.62 at the last, which uses the already smoothed middle value.
    // With the original 10 the last point would be 1.0.
    EXPECT_NEAR(s.GetDataSlice(0, 0)[0], 1.0, 1e-6);
    EXPECT_NEAR(s.GetDataSlice(0, 0)[1], 6.2, 1e-5);
    EXPECT_NEAR(s.GetDataSlice(0, 0)[2], 0.62, 1e-5);

    view.constants.j0 = 0.2;
    // Stay keeps the dialog open with its store intact, which is why the same view can be accepted
    // once j0 is back to zero.
    EXPECT_EQ(view.OnAccept(), OrdQuickViewModel::Accept::Stay);
    EXPECT_EQ(boxes.Boxes().back().text, OrdQuickViewModel::kRawFailedText);
    view.constants.j0 = 0.0;
    ASSERT_EQ(view.OnAccept(), OrdQuickViewModel::Accept::Ok);
    // After Ok the view's store is in raw form, with the Channel dimension back, ready to serve as
    // the shared baseline.
    EXPECT_EQ(view.GetStore().GetDimensionIndex("Channel"), 1);

    // Recall of a missing file names the path; an invalid store empties the view.
    OrdQuickViewModel other;
    EXPECT_FALSE(other.OnRecallLast(config.Root() + "/tmp"));
    EXPECT_NE(boxes.Boxes().back().text.find(config.Root() + "/tmp/ORDCal.dsx"),
              std::string::npos);
    DataStore bad;
    bad.AddProperty("HV");
    other.SetStore(bad);
    EXPECT_FALSE(other.ValidateStore());
    EXPECT_EQ(boxes.Boxes().back().text, OrdQuickViewModel::kNoVoltageText);
    // The invalid store is dropped and not merely reported, so the view cannot go on to show or
    // accept it.
    EXPECT_FALSE(other.HasStore());
}

TEST_F(PhotometricPagesTest, OrdCalibrationDialogMeasuresAppliesAndAsksBeforeAborting) {
    std::vector<Posted> toPage;
    PrivateMessage lastToPage;
    OrdCalibModel dialog(host, [&](PrivateMessage m) {
        // The summary must be taken before the message is moved into `lastToPage`, since the
        // moved-from message can no longer be relied on.
        toPage.push_back(Posted::Of(m));
        lastToPage = std::move(m);
    });
    ORDCalibrationFactor = 1.5;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.calValue, 1.5f);
    EXPECT_EQ(dialog.desiredValue, 663.0f);
    // An answer must be queued before the call that shows the box. Here Cancel stops the
    // measurement, so nothing reaches the page.
    boxes.QueueAnswer(IDCANCEL);
    dialog.OnMeasure();
    EXPECT_TRUE(toPage.empty());
    boxes.QueueAnswer(IDOK);
    dialog.desiredValue = 500.0f;
    dialog.OnMeasure();
    EXPECT_EQ(toPage.back(), (Posted{WM_ORD_CALIBRATION_RUN, 1, 0}));
    // The desired value is published to the process-wide target when the measurement starts, not
    // when the field is edited.
    EXPECT_EQ(ORDCalibrationTarget.load(), 500.0);
    EXPECT_EQ(dialog.measureText, "A&bort");
    // Closing asks; No keeps it open.
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(dialog.OnCancel());
    ORDCalibrationFactor = 2.5; // the client's result
    // The dialog fetches the factor when the run finishes, so the client's result must already be
    // in ORDCalibrationFactor at that moment.
    dialog.OnAcquireEvent(2);
    EXPECT_EQ(dialog.calValue, 2.5f);
    EXPECT_TRUE(dialog.applyEnabled);
    dialog.OnApply();
    const msg::CalibrationValue* value = lastToPage.Value<WM_ORD_CALIBRATION_VALUE>();
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value, 2.5);
    // No answer is queued: the measurement is over, so closing no longer asks about aborting.
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_TRUE(dialog.accepted);
}

// ---- FDCD page and calibration dialog ---------------------------------------------

struct FdcdTest : PhotometricPagesTest {
    FakeApd apd;
    HvPmu second{2};
    // Builds the page with or without the APD. The choice moves the page to another detector:
    // channel 3 with it, channel 4 without it.
    std::unique_ptr<SigFDCDModel> Fdcd(bool withApd) {
        SigFDCDModel::Devices d;
        static_cast<SigCDModel::Devices&>(d) = Devices();
        d.channels[2] = &second;
        if (withApd) d.apd = &apd;
        auto page = std::make_unique<SigFDCDModel>(host, d);
        page->OnInitDialog();
        return page;
    }
};

TEST_F(FdcdTest, CalibrationFileCases) {
    // Missing or rejected values leave the factor at 1.0. Zero and 2500 are refused while -2000 is
    // accepted, so negative factors are valid and -2000 is still within the range.
    struct Case {
        const char* text; // null: no file
        double factor;
        size_t boxes;
    };
    const Case cases[] = {
        {"Cal:1.5\n", 1.5, 0},
        {nullptr, 1.0, 2},     // missing: both messages, the factor in force stays
        {"Cal:0\n", 1.0, 1},   // invalid values keep it too
        {"Cal:2500\n", 1.0, 1},
        {"Other:3\n", 1.0, 1},
        {"Cal:-2000\n", -2000.0, 0},
    };
    for (const Case& c : cases) {
        // The reset and the cleared boxes keep the cases independent. Otherwise the 1.5 from the
        // first case would stay in force for the second, and its boxes would be counted together
        // with earlier ones.
        ResetProcessValues();
        boxes.Clear();
        fs::remove(config.Config("FDCDConf.conf"));
        if (c.text) config.Write("FDCDConf.conf", c.text);
        auto page = Fdcd(false);
        EXPECT_EQ(FDCDCalibrationFactor.load(), c.factor) << (c.text ? c.text : "none");
        EXPECT_EQ(page->calibrationValue, c.factor);
        ASSERT_EQ(boxes.Count(), c.boxes) << (c.text ? c.text : "none");
        if (c.boxes) {
            EXPECT_NE(boxes.Boxes().back().text.find(config.Config("FDCDConf.conf")),
                      std::string::npos);
        }
    }
}

TEST_F(FdcdTest, TokensRemarksAndLoadBack) {
    config.Write("FDCDConf.conf", "Cal:1\n");
    for (bool withApd : {false, true}) {
        auto page = Fdcd(withApd);
        DataStore t;
        page->AddToTemplate(t);
        // The token text is the same with and without the APD; the difference shows only in the HV
        // remark checked below.
        EXPECT_EQ(Properties(t), std::vector<std::string>{"CircularDichroism -fdcd -autopm -mdeg"});
        DataStore full;
        EXPECT_EQ(page->ExchangeChannelSpec(full, 0, 0), 1);
        const int channel = withApd ? 3 : 4;
        EXPECT_EQ(full.GetRemarkValue("HV (" + SignalPageModel::DetectorChannelName(channel) +
                                      " channel)"),
                  withApd ? " 300 v" : " 512.25 v");
    }
    auto page = Fdcd(false);
    DataStore plain;
    // The text lacks `-fdcd`, so it belongs to the ordinary CD page. Reading it here would switch
    // autoPM off through `-noautopm`.
    plain.AddProperty("CircularDichroism -noautopm -deltaa");
    page->ExchangeChannelSpec(plain, 0, 1);
    EXPECT_TRUE(page->autoPM); // not an FDCD template
    DataStore fdcd;
    fdcd.AddProperty("CircularDichroism -fdcd -noautopm -deltaa");
    fdcd.AddProperty("Fluorescence");
    page->ExchangeChannelSpec(fdcd, 0, 1);
    EXPECT_FALSE(page->autoPM);
    EXPECT_EQ(page->units, 0);
    EXPECT_TRUE(page->auxFluorescence);
    page->OnMessage(WM_HV_SETUP_RESULT, 0, 4);
    DataStore t;
    page->AddToTemplate(t);
    EXPECT_EQ(t.GetPropertyName(0), "CircularDichroism -fdcd -deltaa");
}

TEST_F(FdcdTest, CalibrationDialogAppliesSavesAndAsks) {
    FDCDCalibModel dialog(host);
    // A non-administrator applies but never saves, and OK never asks.
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.saveEnabled);
    dialog.calValue = 1.2;
    // Apply changes the factor in force for the process without touching the file, so anyone may
    // do it. Saving is what needs an administrator.
    dialog.OnApply();
    EXPECT_EQ(FDCDCalibrationFactor.load(), 1.2);
    EXPECT_FALSE(dialog.OnSave());
    // The refusal is signalled by a beep alone, which is why the box count below is still zero.
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(dialog.OnAccept());
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(fs::exists(config.Config("FDCDConf.conf")));

    // An administrator: a change below the epsilon closes without a question.
    host.administrator = true;
    // The first dialog left 1.2 in force. OnInitDialog takes the current factor as the value to
    // compare with, so it is put back to 1.0 first.
    FDCDCalibrationFactor = 1.0;
    FDCDCalibModel admin(host);
    admin.OnInitDialog();
    // The difference of 0.00000001 counts as no change, so rounding in the edit field does not
    // lead to a question about saving.
    admin.calValue = 1.00000001;
    EXPECT_TRUE(admin.OnAccept());
    EXPECT_EQ(boxes.Count(), 0u);
    // 1.0 to 1.05: asked; Cancel stays, Yes saves and closes.
    admin.OnInitDialog();
    admin.calValue = 1.05;
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(admin.OnAccept());
    EXPECT_EQ(boxes.Boxes().back().text, FDCDCalibModel::kSaveQuestion);
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(admin.OnAccept());
    EXPECT_EQ(boxes.Boxes().back().text, FDCDCalibModel::kSavedText);
    std::ifstream in(config.Config("FDCDConf.conf"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The line breaks on both sides make this match the complete line, so a value such as
    // 1.0500001 would not pass.
    EXPECT_NE(text.find("\r\nCal:1.05\r\n"), std::string::npos);
    // The file the dialog wrote is the one a fresh page reads.
    ResetProcessValues();
    auto page = Fdcd(false);
    EXPECT_EQ(FDCDCalibrationFactor.load(), 1.05);

    // A save that cannot be written: beep, message with the path, asked again.
    fs::remove(config.Config("FDCDConf.conf"));
    fs::remove_all(config.Root() + "/Config");
    FDCDCalibModel broken(host);
    broken.OnInitDialog();
    broken.calValue = 2.0;
    // The host's count already includes the earlier refused save, so the test compares against the
    // value taken here.
    const int beeps = host.beeps;
    EXPECT_FALSE(broken.OnSave());
    EXPECT_EQ(host.beeps, beeps + 1);
    EXPECT_NE(boxes.Boxes().back().text.find("FDCDConf.conf"), std::string::npos);
    boxes.QueueAnswer(IDNO);
    // The failed save left the change pending, so accepting asks again. No gives up the save but
    // still closes the dialog.
    EXPECT_TRUE(broken.OnAccept());
    EXPECT_EQ(boxes.Boxes().back().text, FDCDCalibModel::kSaveQuestion);
}

} // namespace
