/*
 * Exercises a fluorescence polarisation page model: its calibration file, the property lists it
 * writes for different kinds of run, its background and HV records, and its detector checks. The
 * fixture supplies fake detectors, a fake monochromator and a scratch folder, and Make returns a
 * page that has been initialised with them. Tests send window messages or call the page directly,
 * then look at the posted requests, the recorded boxes, the process-wide constants and the files.
 * Calibration constants and the two stores are global, so SetUp gives them known contents before a
 * page is made. A background, calibration or AutoSet run stays pending from its request until an
 * acquire event 1 (aborted) or 2 (finished) arrives.
 */
#include "panes/PageStoreFiles.h"
#include "panes/SigFPModel.h"

#include "FakeDevices.h"
#include "FakeMono.h"
#include "FakePaneHost.h"
#include "ScratchRoot.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A detector with a target of 2.5 that also logs the arguments of Reserved36 and returns a code
// chosen by the test. The page makes this call on activation, and a nonzero code counts as a
// demodulation failure.
class FPPmu : public TargetPmu {
public:
    explicit FPPmu(int detector) : TargetPmu(detector, 2.5f) {}
    ResultCode Reserved36(uint32_t f, uint32_t g) override {
        demodulation.emplace_back(f, g);
        return demodulationCode;
    }
    std::vector<std::pair<uint32_t, uint32_t>> demodulation;
    ResultCode demodulationCode = 0;
};

struct SigFPTest : ::testing::Test, ScratchRoot {
    SigFPTest() : ScratchRoot("sigfp", {"temp"}) {}
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FPPmu ac{5}, dc{4};
    FakeMono mono{5};

    // Cal and J2 are deliberately different from what initialisation yields without a file, 1.0
    // and -0.4318. The first test can thus see that InitDialog replaces them.
    void SetUp() override {
        FPCalibration.Set(1.16, 1.72, 0.0, 0.4318);
        FPBackgroundStore() = DataStore();
        FPHVStore() = DataStore();
    }
    std::unique_ptr<SigFPModel> Make(SigFPModel::Variant v = SigFPModel::Variant::Standard(),
                                     SigFPModel::Devices d = {}) {
        // The fixture's devices are filled in when all three pointers are null. A test that wants
        // a detector missing must therefore pass at least one other device, as in {&ac, nullptr,
        // &mono}.
        if (!d.ac && !d.dc && !d.mono) d = {&ac, &dc, &mono};
        auto p = std::make_unique<SigFPModel>(host, v, d, (folder / "temp").string());
        p->InitDialog();
        return p;
    }
    // Binary mode keeps the \r\n pairs, which the calibration test compares byte for byte.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> Props(const DataStore& t) {
        std::vector<std::string> out;
        for (uint32_t k = 0; k < t.properties.GetCount(); ++k) out.push_back(t.properties[k]);
        return out;
    }
    // A small store with one property and one dimension, enough to recognise it again after saving
    // and loading.
    static DataStore Filled() {
        DataStore s;
        s.AddProperty("Voltage");
        s.AddDimension(Dimension("Wavelength", 500.0, 400.0, 11));
        return s;
    }
};

TEST_F(SigFPTest, CalibrationConstantsRoundTripThroughOneFile) {
    auto p = Make();
    EXPECT_DOUBLE_EQ(p->calValue, 1.0);
    EXPECT_DOUBLE_EQ(p->gChan, 1.72);
    EXPECT_DOUBLE_EQ(p->j0, 0.0);
    EXPECT_DOUBLE_EQ(p->j2, -0.4318);
    EXPECT_DOUBLE_EQ(FPCalibration.J2.load(), -0.4318);

    // The accepted range excludes both ends, 0 and 10; 9.99 is taken further down. A refused value
    // produces one box and must not create the file.
    for (double bad : {10.0, 0.0, -1.0}) {
        boxes.Clear();
        p->OnCalibrationValue(bad);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, SigFPModel::kBadValueText);
    }
    EXPECT_FALSE(fs::exists(p->ConfigFile()));

    boxes.Clear();
    p->OnMessageValue(PrivateMessage::Make<WM_FP_CALIBRATION_VALUE>({0.95}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SigFPModel::kSavedText);
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 0.95);
    // Pins the whole file, including comment lines, CRLF endings and the blank last line. Whole
    // numbers are written without a decimal point, so J0 appears as 0.
    EXPECT_EQ(Read(folder / "root/Config/FPConf.conf"),
              "# FPConf.conf\r\n#\r\n# Calibration and configuration parameters for FP.\r\n#\r\n"
              "Cal:0.95\r\nGchan:1.72\r\nJ0:0\r\nJ2:-0.4318\r\n\r\n");
    p->OnCalibrationValue(9.99);

    // The next start reads what was written.
    FPCalibration.Set(0, 0, 0, 0);
    auto q = Make();
    EXPECT_DOUBLE_EQ(q->calValue, 9.99);
    EXPECT_DOUBLE_EQ(FPCalibration.Gchan.load(), 1.72);

    // A folder that cannot take the file: applied, not saved, and said so.
    fs::remove_all(folder / "root/Config");
    std::ofstream(folder / "root/Config") << "not a folder";
    boxes.Clear();
    q->OnCalibrationValue(0.5);
    EXPECT_DOUBLE_EQ(q->calValue, 0.5);
    ASSERT_EQ(boxes.Count(), 1u);
    std::string why;
    // Runs the same writer against the same blocked path to obtain the reason text. The expected
    // message then matches the platform's wording without spelling it out here.
    EXPECT_FALSE(support::WriteFileSafely((folder / "root/Config/FPConf.conf").string(),
                                          [](std::ostream&) {}, support::IfExists::Replace, &why));
    EXPECT_EQ(boxes.Boxes()[0].text,
              support::WithWriteReason(SigFPModel::Variant::Standard().unsavedText, why));
}

// The kind of pending run decides the list. A plain run gets the HV token, -autosub and the
// display token; a background or calibration run drops the last two and adds Voltage; an AutoSet
// run has tokens of its own.
TEST_F(SigFPTest, PropertyListsForEachPendingRun) {
    auto p = Make();
    // The monochromator position is in tenths of a nanometre, so 4505 becomes the single
    // wavelength 450.5 of the calibration run.
    mono.wavelength = 4505;
    p->displayMode = 1;
    p->autoSubtract = true;
    DataStore plain;
    EXPECT_EQ(p->ExchangeChannelSpec(plain, 2, 0), 1);
    EXPECT_EQ(Props(plain), (std::vector<std::string>{"FluoPolarisation -fixedhv -autosub -Ani",
                                                      "Fluorescence", "HV"}));
    EXPECT_EQ(plain.GetDimensionCount(), 0);

    p->referenceHV = true;
    p->backgroundPending = true;
    DataStore bg;
    p->ExchangeChannelSpec(bg, 2, 0);
    EXPECT_EQ(Props(bg), (std::vector<std::string>{"FluoPolarisation -refpm", "HV", "Voltage"}));

    p->backgroundPending = false;
    p->OnMessage(WM_FP_CALIBRATION_RUN, 1, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 2, 0}));
    DataStore cal;
    p->ExchangeChannelSpec(cal, 2, 0);
    EXPECT_EQ(Props(cal), (std::vector<std::string>{"FluoPolarisation -refpm", "HV", "Voltage"}));
    ASSERT_EQ(cal.GetDimensionCount(), 1);
    EXPECT_FLOAT_EQ(cal.dimensions[0][0], 450.5f);

    // The calibration run has not been ended at this point, yet the spec built next is the AutoSet
    // one. AutoSet therefore has precedence over a calibration still marked as pending.
    p->OnMessage(WM_FP_AUTOSET_RUN, 1, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 3, 0}));
    PreferenceRecord prefs = DefaultPreferences();
    prefs.autoScale = 1;
    p->ApplyPreferences(prefs);
    DataStore as;
    p->ExchangeChannelSpec(as, 0, 0);
    EXPECT_EQ(Props(as),
              (std::vector<std::string>{"FluoPolarisation -autoset -autopm -autoscale", "HV"}));
    p->OnMessage(WM_FP_AUTOSET_RUN, 2, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 0, 0}));

    // The run's end clears them; a calibration run leaves its value.
    FPCalibration.Cal = 1.25;
    p->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_FALSE(p->calibrationPending || p->autoSetPending);
    EXPECT_DOUBLE_EQ(p->calValue, 1.25);

    // Hidden: AddToTemplate writes nothing; shown: the display mode's token.
    DataStore hidden;
    EXPECT_EQ(p->AddToTemplate(hidden), 1);
    EXPECT_EQ(hidden.properties.GetCount(), 0u);
    p->OnPageActivated(true);
    EXPECT_EQ(p->GetUnitsCode(), 6);
    p->AddToTemplate(hidden);
    EXPECT_EQ(Props(hidden), std::vector<std::string>{"FluoPolarisation -Ani"});
    p->OnPageActivated(false);
}

// The row order matters because one page loads them all. Rows three and four expect mode 1 and
// true, which is what row two left behind, since their templates must be ignored. Row three has no
// Fluorescence entry, so reading it by mistake would turn the total off.
TEST_F(SigFPTest, LoadingReadsDisplayModeAndTotalButNotTFormat) {
    auto p = Make();
    struct Case {
        std::vector<std::string> props;
        int mode;
        bool total;
    };
    const Case cases[] = {
        {{"FluoPolarisation -fixedhv -Raw", "HV"}, 2, false},
        {{"FluoPolarisation -refpm -Ani", "Fluorescence", "HV"}, 1, true},
        {{"FluoPolarisation -tformat -Ani"}, 1, true},       // left to the T-format page
        {{"CircularDichroism -mdeg"}, 1, true},              // another mode
        {{"FluoPolarisation -Pol", "Fluorescence"}, 0, true},
    };
    for (const Case& c : cases) {
        DataStore t;
        for (const auto& s : c.props) t.AddProperty(s);
        EXPECT_EQ(p->ExchangeChannelSpec(t, 0, 1), 1);
        EXPECT_EQ(p->displayMode, c.mode) << c.props[0];
        EXPECT_EQ(p->totalFluorescence, c.total) << c.props[0];
    }
}

// An aborted run clears the pending flag without saving, and a finished one saves. The second
// press of OnBackground sends a stop that repeats the mode of the request.
TEST_F(SigFPTest, BackgroundRunWritesItsFileOnlyWhenFinished) {
    auto p = Make();
    p->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 1, 0}));
    p->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 1, 0}));
    // The store holds data before the abort arrives, so the absence of the file is due to the
    // abort and not to an empty store.
    FPBackgroundStore() = Filled();
    p->OnMessage(WM_ACQUIRE_EVENT, 1, 0);
    EXPECT_FALSE(p->backgroundPending);
    EXPECT_FALSE(fs::exists(folder / "temp/FPBG.dsx"));

    // With the sequencing value 1 in the last parameter, the next background is requested as mode
    // 3 instead of 1.
    p->OnMessage(WM_SEQUENCING_MODE, 0, 1);
    p->OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 3, 0}));
    p->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_FALSE(p->backgroundPending);
    DataStore back;
    ASSERT_TRUE(panes::LoadStoreFile((folder / "temp/FPBG.dsx").string(), back));
    EXPECT_EQ(back.GetDimensionCount(), 1);
    // The wait cursor taken while saving has to be given back; a count other than 0 would leave it
    // showing.
    EXPECT_EQ(host.cursor, 0);

    // A temporary folder that cannot take it: said, with the path.
    fs::remove_all(folder / "temp");
    p->OnBackground();
    boxes.Clear();
    p->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find((folder / "temp/FPBG.dsx").string()), std::string::npos);
}

// Begin hands out the DC detector's present target and End settles it. Cancelling restores the old
// target, accepting applies the new one, and the last argument tells whether an AutoSet took
// place, which decides whether the HV record is put to use.
TEST_F(SigFPTest, SetHVKeepsOrRestoresTheTargetAndSavesTheRecord) {
    auto none = Make(SigFPModel::Variant::Standard(), {&ac, nullptr, &mono});
    float old = 0;
    EXPECT_FALSE(none->BeginSetHV(&old));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SigFPModel::kNoDetectorText);

    auto p = Make();
    FPHVStore() = Filled();
    ASSERT_TRUE(p->BeginSetHV(&old));
    EXPECT_FLOAT_EQ(old, 2.5f);
    dc.target = 7.0f; // moved while the dialog ran
    // Cancelled without an AutoSet, so the 7.0 set meanwhile goes back to 2.5. The HV store was
    // filled beforehand, yet no file appears.
    p->EndSetHV(false, 0.0f, false);
    EXPECT_FLOAT_EQ(dc.target, 2.5f);
    EXPECT_FALSE(p->referenceHV);
    EXPECT_FALSE(fs::exists(folder / "temp/FPHV.dsx"));

    ASSERT_TRUE(p->BeginSetHV(&old));
    p->EndSetHV(true, 4.0f, true);
    EXPECT_FLOAT_EQ(dc.target, 4.0f);
    EXPECT_TRUE(p->referenceHV);
    EXPECT_TRUE(fs::exists(folder / "temp/FPHV.dsx"));

    // Cancelled after an AutoSet: the record stays in use.
    ASSERT_TRUE(p->BeginSetHV(&old));
    // Cancelling concerns the target, not the record: the AutoSet has already measured new HV
    // data, so referenceHV stays on.
    p->EndSetHV(false, 0.0f, true);
    EXPECT_TRUE(p->referenceHV);

    // Calibrate: cancelled gives the old value back, busy spans the dialog.
    p->calValue = 1.5;
    EXPECT_DOUBLE_EQ(p->BeginCalibrate(), 1.5);
    EXPECT_EQ(host.busy, 1);
    // The 3.0 passed with a cancelled dialog must be ignored. It takes effect in the second round,
    // where the first argument is true.
    p->EndCalibrate(false, 3.0);
    EXPECT_DOUBLE_EQ(p->calValue, 1.5);
    EXPECT_EQ(host.busy, 0);
    p->BeginCalibrate();
    p->EndCalibrate(true, 3.0);
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 3.0);
}

// This variant reads channels 2 and 3, and the DC detector is left out to trigger the
// configuration box. The checks belong to activation and not to initialisation, so hiding and
// showing the page repeats them.
TEST_F(SigFPTest, FourChannelPageChecksItsDetectorsOnEveryActivation) {
    FPPmu apdAc{2};
    auto p = Make(SigFPModel::Variant::FourChannel(), {&apdAc, nullptr, &mono});
    EXPECT_EQ(p->GetVariant().acChannel, 2);
    EXPECT_EQ(p->GetVariant().dcChannel, 3);
    p->OnPageActivated(true);
    ASSERT_EQ(boxes.Count(), 1u);
    // rfind with position 0 tests for a prefix, because the message goes on after the fixed text.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(SigFPModel::kNotConfiguredText, 0), 0u);
    EXPECT_EQ(apdAc.demodulation, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    apdAc.demodulationCode = 5;
    p->OnPageActivated(false);
    boxes.Clear();
    p->OnPageActivated(true);
    // The missing detector does not end the checks: the AC detector is still asked, and its code 5
    // adds a second box after the first.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, SigFPModel::kDemodulationText);
    p->OnPageActivated(false);
}

} // namespace
