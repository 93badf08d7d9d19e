/*
 * Exercises the photodiode array page and its set-up dialog against fake devices, a fake pane host
 * and recorded message boxes. The page must be activated before it fills in channel templates;
 * activation waits for the monochromator in timer steps, which the tests run by hand. Background
 * and dark runs start as requests posted to the view and end when an engine event comes back. The
 * dialog subscribes to the array, receives changes as messages posted to its own host, and passes
 * dark count requests on to the page. The reference spectrum is process-wide state, so it is reset
 * after each test.
 */
#include "panes/PdaPageModel.h"

#include "FakeAcquire.h"
#include "FakePaneHost.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Mono.h"
#include "devices/Pda.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"
#include "../../../support/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Keeps the setters and the notifications of the real PDA class and replaces the calls that would
// need hardware. Periods are held in microseconds: 12500 here shows as 12.5 ms in the dialog.
class FakePda : public PDA {
public:
    explicit FakePda(int pixels = 1024) {
        m_arraySize = pixels;
        SetCalibration(190.0, 0.5, 0.0);
        m_integrationPeriod = 12500;
        m_scanPeriod = 20000;
        m_offset = 0.25;
        m_gain = 40;
        // In order: offset, gain, scan period and integration period. The last two are 900 and
        // 3000 microseconds, so the dialog shows 0.9 and 3.0 ms.
        m_presets[1] = Preset{-0.5, 80, 900, 3000};
    }
    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    // Each poll uses up one count, so busyPolls = 3 answers busy three times and then idle.
    bool IsBusy() override { return busyPolls-- > 0; }
    void UseNormalScanning() override { calls += "N"; }
    void UseFastScanning() override { calls += "F"; }
    ResultCode GetIntegrationPeriod(int* us) override { *us = m_integrationPeriod; return 0; }
    ResultCode GetScanPeriod(int* us) override { *us = m_scanPeriod; return 0; }
    ResultCode GetOffset(double* v) override { *v = m_offset; return 0; }
    ResultCode GetGain(int* g) override { *g = m_gain; return 0; }
    // Logs the call and then lets the base class do the work, so that preset values and
    // notifications are the real ones. The letters in calls show the order of scanning mode and
    // preset.
    ResultCode SelectPreset(int index, bool notify) override {
        calls += "S" + std::to_string(index);
        return PDA::SelectPreset(index, notify);
    }
    bool connected = true;
    int busyPolls = 0;
    std::string calls;
};

// A reference spectrum of 11 points, as the client's reference run leaves it.
DataStore Reference() {
    DataStore reference;
    reference.AddProperty("PhotodiodeArray -base");
    reference.AddDimension(Dimension("Wavelength", 200.0, 210.0, 11));
    reference.InitialiseStorage();
    for (int k = 0; k < 11; ++k) reference.SetDataValue(0, 0, k, 0.5f + static_cast<float>(k));
    return reference;
}

class PdaFakeMono : public NULLMono {
public:
    bool IsBusy() override { return busy; }
    bool busy = false;
};

class DarkAcquire : public FakeAcquire {
public:
    void ReleaseBuffers(std::vector<float> values) override { dark = std::move(values); }
    // Starts as a single 1.0 so that a test can tell cleared values from a call that never came.
    std::vector<float> dark{1.0f};
};

struct PdaPageTest : ::testing::Test {
    SigPDAWinModel::Devices Devices() { return {&pda, &acquire, &mono}; }
    // A shown page past its monochromator wait.
    void Activate(SigPDAWinModel& page) {
        page.OnPageActivated(true);
        host.RunTimers();
    }
    // The reference store and its valid flag outlive the fixture, so a reference left by one test
    // would leak into the next.
    void TearDown() override { ResetProcessValues(); }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    FakePaneHost host;
    FakePda pda;
    PdaFakeMono mono;
    DarkAcquire acquire;
    testsupport::TempFolder temp{"pdapage"};
};

TEST_F(PdaPageTest, StoresTheMethodOrTheRunsTokenAndLoadsTheMethodBack) {
    SigPDAWinModel page(host, Devices(), temp.Path());
    DataStore templ;
    EXPECT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 0) << "not activated: refused";
    Activate(page);
    ASSERT_TRUE(page.pdaReady);

    struct Case { int method; bool background, dark; const char* property; };
    // A background run outranks a dark run, and both outrank the chosen method; the last row sets
    // both flags and still expects -base.
    for (const Case& c : {Case{0, false, false, "PhotodiodeArray -abs"},
                          Case{1, false, false, "PhotodiodeArray -tran"},
                          Case{2, false, false, "PhotodiodeArray -volt"},
                          Case{1, true, false, "PhotodiodeArray -base"},
                          Case{0, false, true, "PhotodiodeArray -dc"},
                          Case{0, true, true, "PhotodiodeArray -base"}}) {
        page.OnMethod(c.method);
        page.measuringBackground = c.background;
        page.measuringDark = c.dark;
        DataStore t;
        t.AddProperty("Old");
        ASSERT_EQ(page.ExchangeChannelSpec(t, 0, 0), 1);
        // The old property must be replaced, not joined by a second one.
        ASSERT_EQ(t.GetPropertyCount(), 1);
        EXPECT_EQ(t.GetPropertyName(0), c.property);
        // The units follow the method even while a background or dark run is on. Methods 0, 1 and
        // 2 give 2, 3 and 4, the codes the scope model captions Absorbance, Transmission (%) and
        // Volts.
        EXPECT_EQ(page.GetUnitsCode(), 2 + c.method);
    }
    page.measuringBackground = page.measuringDark = false;

    struct Load { const char* property; int method; };
    for (const Load& l : {Load{"PhotodiodeArray -abs", 0}, Load{"PhotodiodeArray -tran", 1},
                          Load{"PhotodiodeArray -base", 2}, Load{"PhotodiodeArray -volt", 2}}) {
        // Starts from a method other than the expected one: 0 and 2 start from 1, and 1 starts
        // from 0. A load that changed nothing would therefore fail.
        page.method = 1 - l.method % 2;
        DataStore t;
        t.AddProperty(l.property);
        EXPECT_EQ(page.ExchangeChannelSpec(t, 2, 1), 1);
        EXPECT_EQ(page.method, l.method) << l.property;
    }
    DataStore cd;
    cd.AddProperty("CircularDichroism -mdeg");
    page.method = 1;
    // A property of another kind of channel is accepted but leaves the method as it was.
    EXPECT_EQ(page.ExchangeChannelSpec(cd, 0, 1), 1);
    EXPECT_EQ(page.method, 1);
}

TEST_F(PdaPageTest, WavelengthDimensionComesFromTheArraysCalibration) {
    SigPDAWinModel page(host, Devices(), temp.Path());
    Activate(page);
    DataStore templ;
    ASSERT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 1);
    ASSERT_EQ(templ.GetDimensionCount(), 1);
    const Dimension& w = templ.dimensions[0];
    EXPECT_EQ(w.GetName(), "Wavelength");
    ASSERT_EQ(w.GetCount(), 1024);
    // Pixels count from 1 in the calibration: the first is 190 + 0.5 x 1 = 190.5 and the last 190
    // + 0.5 x 1024 = 702.
    EXPECT_FLOAT_EQ(w[0], 190.5f);
    EXPECT_FLOAT_EQ(w[1023], 190.0f + 0.5f * 1024);

    // No calibration, no array: the template cannot be completed.
    pda.SetCalibration(0.0, 0.0, 0.0);
    DataStore none;
    EXPECT_EQ(page.AddDimensions(none, 0), 0);
    EXPECT_EQ(page.AddDimensions(none, 1), 1);
    SigPDAWinModel bare(host, {nullptr, nullptr, &mono}, temp.Path());
    EXPECT_EQ(bare.AddDimensions(none, 0), 0);
}

TEST_F(PdaPageTest, ActivationWaitsForTheMonochromatorInBoundedSteps) {
    SigPDAWinModel page(host, Devices(), temp.Path());
    mono.busy = true;
    page.OnPageActivated(true);
    EXPECT_TRUE(page.activating);
    EXPECT_EQ(host.busy, 1);
    EXPECT_EQ(host.cursor, 1);
    EXPECT_EQ(host.toView.front(), (Posted{WM_MONO_NOTIFY_4C9, 0, 0}));
    // The monochromator settles after a second.
    host.RunTimers(10);
    EXPECT_TRUE(page.activating);
    mono.busy = false;
    host.RunTimers();
    EXPECT_FALSE(page.activating);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    EXPECT_EQ(presenter.Count(), 0u);
    // Engine events reach the page now.
    FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_ACQUIRE_EVENT, EngineEventFinished, 0}));

    // A monochromator that never settles: 30 s, then a message; the page works.
    page.OnPageActivated(false);
    mono.busy = true;
    // Time is measured on the host's clock, which moves as the timers run, so the 30 s pass
    // without a real wait.
    const auto start = host.clock.Now();
    page.OnPageActivated(true);
    host.RunTimers();
    EXPECT_GE(host.clock.Now() - start, SigPDAWinModel::kMonoWait);
    // The limit is noticed at a timer step, so the wait may run slightly over, but by less than a
    // second.
    EXPECT_LT(host.clock.Now() - start, SigPDAWinModel::kMonoWait + std::chrono::seconds(1));
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SigPDAWinModel::kMonoBusyText);
    EXPECT_TRUE(page.pdaReady);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);

    // Hidden while waiting: the wait ends there.
    page.OnPageActivated(false);
    page.OnPageActivated(true);
    page.OnPageActivated(false);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    // The monochromator is still busy here. A timer left over from the ended wait must neither
    // restore the page's busy state nor show the message a second time.
    host.RunTimers();
    EXPECT_EQ(presenter.Count(), 1u);
    const size_t posted = host.toSelf.size();
    FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
    EXPECT_EQ(host.toSelf.size(), posted) << "hidden: unsubscribed";
}

TEST_F(PdaPageTest, WithoutAConnectedArrayThePageIsGreyedAndRefuses) {
    pda.connected = false;
    SigPDAWinModel page(host, Devices(), temp.Path());
    page.OnPageActivated(true);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SigPDAWinModel::kNoPdaText);
    EXPECT_FALSE(page.buttonsEnabled);
    EXPECT_FALSE(page.pdaReady);
    DataStore templ;
    EXPECT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 0);
    EXPECT_EQ(host.busy, 0);
}

TEST_F(PdaPageTest, BackgroundRunSavesTheReferenceWhichRecallBringsBack) {
    SigPDAWinModel page(host, Devices(), temp.Path());
    Activate(page);
    EXPECT_EQ(page.ReferencePath(), temp.Path() + "/PDACal.dsx");
    page.OnBackground();
    EXPECT_TRUE(page.measuringBackground);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 1, 0}));
    // The button works as a toggle: while a run is on, a second press asks for a stop. The flag
    // stays set until the engine reports the end, which is why the template below still gets
    // -base.
    page.OnBackground();
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 1, 0}));
    DataStore templ;
    page.ExchangeChannelSpec(templ, 0, 0);
    EXPECT_EQ(templ.GetPropertyName(0), "PhotodiodeArray -base");

    // The client filled the reference; the run finishes.
    PDAReferenceStore() = Reference();
    page.OnAcquireEvent(EngineEventFinished);
    EXPECT_FALSE(page.measuringBackground);
    ASSERT_TRUE(std::filesystem::exists(temp.Path() + "/PDACal.dsx"));
    EXPECT_EQ(presenter.Count(), 0u);

    // Next start of the program: the reference is recalled and used.
    ResetProcessValues();
    ASSERT_TRUE(page.OnRecall());
    EXPECT_TRUE(PDAReferenceStoreValid);
    ASSERT_EQ(PDAReferenceStore().GetDimensionIndex("Wavelength"), 0);
    EXPECT_EQ(PDAReferenceStore().dimensions[0].GetCount(), 11);
    EXPECT_EQ(presenter.Boxes().back().text, SigPDAWinModel::kRecalledText);

    // An aborted background run saves nothing.
    std::filesystem::remove(temp.Path() + "/PDACal.dsx");
    page.OnBackground();
    page.OnAcquireEvent(EngineEventAborted);
    EXPECT_FALSE(page.measuringBackground);
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/PDACal.dsx"));
}

TEST_F(PdaPageTest, FailedSaveAndRecallAreReportedWithThePath) {
    // This folder does not exist yet, which makes the save at the end of the run fail.
    const std::string missing = temp.Path() + "/gone";
    SigPDAWinModel page(host, Devices(), missing);
    Activate(page);
    PDAReferenceStore() = Reference();
    PDAReferenceStoreValid = true;
    const DataStore before(PDAReferenceStore());
    page.OnBackground();
    page.OnAcquireEvent(EngineEventFinished);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_NE(presenter.Boxes()[0].text.find(missing + "/PDACal.dsx"), std::string::npos);

    // A damaged file keeps the reference there was.
    std::filesystem::create_directories(missing);
    std::ofstream(missing + "/PDACal.dsx") << "not a data store";
    EXPECT_FALSE(page.OnRecall());
    EXPECT_NE(presenter.Boxes().back().text.find("Can't open " + missing + "/PDACal.dsx"),
              std::string::npos);
    EXPECT_EQ(PDAReferenceStore().GetDimensionCount(), before.GetDimensionCount());
    EXPECT_TRUE(PDAReferenceStoreValid);
}

TEST_F(PdaPageTest, DarkCountRequests) {
    SigPDAWinModel page(host, Devices(), temp.Path());
    Activate(page);
    page.OnMeasureDark();
    EXPECT_TRUE(page.measuringDark);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 2, 0}));
    page.OnAcquireEvent(EngineEventFinished);
    EXPECT_FALSE(page.measuringDark);
    page.OnClearDark();
    // Clearing hands over one zero for each of the array's 1024 pixels instead of an empty list.
    EXPECT_EQ(acquire.dark, std::vector<float>(1024, 0.0f));
}

// ---- Set-up dialog -----------------------------------------------------------

struct PdaSetupTest : PdaPageTest {
    std::vector<Posted> toPage;
    std::vector<int> devicePages;
    PdaSetupDlgModel::Post PostToPage() {
        return [this](unsigned m, uintptr_t w, intptr_t l) { toPage.push_back({m, w, l}); };
    }
};

TEST_F(PdaSetupTest, ShowsTheSettingsOrThePresetInMilliseconds) {
    PdaSetupDlgModel dlg(host, &pda, PostToPage());
    dlg.InitDialog();
    EXPECT_TRUE(dlg.Subscribed());
    EXPECT_EQ(dlg.preset, -1);
    EXPECT_DOUBLE_EQ(dlg.integrationMs, 12.5);
    EXPECT_DOUBLE_EQ(dlg.scanMs, 20.0);
    EXPECT_DOUBLE_EQ(dlg.offset, 0.25);
    EXPECT_EQ(dlg.gain, 40);
    EXPECT_FALSE(dlg.configureEnabled);

    dlg.OnPreset(1);
    // Fast scanning is switched on before the preset is selected.
    EXPECT_EQ(pda.calls, "FS1");
    EXPECT_EQ(dlg.preset, 1);
    EXPECT_DOUBLE_EQ(dlg.integrationMs, 3.0);
    EXPECT_DOUBLE_EQ(dlg.scanMs, 0.9);
    EXPECT_DOUBLE_EQ(dlg.offset, -0.5);
    EXPECT_EQ(dlg.gain, 80);
    EXPECT_EQ(host.busy, 0);
    dlg.OnPreset(2);
    EXPECT_TRUE(dlg.configureEnabled);
    dlg.OnConfigure(); // no device window wired: nothing
}

TEST_F(PdaSetupTest, NotificationsOfTheArrayReachTheDialogAndStopOnce) {
    PdaSetupDlgModel one(host, &pda, PostToPage());
    FakePaneHost otherHost;
    // Each dialog has its own host, so their messages can be told apart. This one is on the heap
    // so that it can be destroyed while the array is still in use.
    auto two = std::make_unique<PdaSetupDlgModel>(otherHost, &pda, PostToPage());
    one.InitDialog();
    two->InitDialog();
    pda.SetIntegrationPeriod(7250);
    pda.SetOffset(-1.125);
    pda.SelectPreset(1, true);
    // Three changes, three messages: selecting a preset is announced once, although it brings
    // several settings with it.
    ASSERT_EQ(host.toSelf.size(), 3u);
    EXPECT_EQ(otherHost.toSelf.size(), 3u);
    // The offset (channel 2) comes with its value, the others in words.
    EXPECT_EQ(host.toSelf[1].message, WM_PDA_OFFSET);
    ASSERT_EQ(host.valuesToSelf.size(), 1u);
    const msg::OffsetVolts* offset = host.valuesToSelf[0].Value<WM_PDA_OFFSET>();
    ASSERT_NE(offset, nullptr);
    one.OnNotify(host.toSelf[0].message, host.toSelf[0].wParam);
    one.OnOffset(*offset);
    one.OnNotify(host.toSelf[2].message, host.toSelf[2].wParam);
    EXPECT_DOUBLE_EQ(one.integrationMs, 3.0) << "the preset's values came last";
    EXPECT_EQ(one.preset, 1);
    // The message carries its own value, 7250 microseconds. Handling it again shows 7.25 ms,
    // although the preset has since put 3.0 there, so messages must be handled in the order they
    // were posted.
    one.OnNotify(host.toSelf[0].message, host.toSelf[0].wParam);
    EXPECT_DOUBLE_EQ(one.integrationMs, 7.25);
    one.OnOffset(*offset);
    EXPECT_DOUBLE_EQ(one.offset, -1.125);
    EXPECT_EQ(one.OnNotify(WM_PDA_NOTIFY + 4, 7), 1);

    // One closes with OK, the other goes with its window: each leaves once.
    one.Unsubscribe();
    // Leaving twice must be harmless, because the dialog's end also unsubscribes, as the reset of
    // the second dialog shows.
    one.Unsubscribe();
    two.reset();
    pda.SetGain(12);
    EXPECT_EQ(host.toSelf.size(), 3u);
    EXPECT_EQ(otherHost.toSelf.size(), 3u);

    // Without an array nothing is shown or subscribed.
    PdaSetupDlgModel none(host, nullptr, PostToPage());
    none.InitDialog();
    EXPECT_FALSE(none.Subscribed());
    EXPECT_DOUBLE_EQ(none.integrationMs, 0.0);
}

TEST_F(PdaSetupTest, SetAsDefaultWaitsForTheArrayInTimedSteps) {
    PdaSetupDlgModel dlg(host, &pda, PostToPage());
    dlg.InitDialog();
    dlg.OnSetAsDefault(); // no preset chosen: nothing
    EXPECT_EQ(pda.calls, "");
    // Set directly rather than through OnPreset, which would have logged calls of its own.
    dlg.preset = 1;
    pda.busyPolls = 3;
    const auto start = host.clock.Now();
    dlg.OnSetAsDefault();
    // Normal scanning comes on before the preset is selected; fast scanning returns only after the
    // wait, as the final F shows.
    EXPECT_EQ(pda.calls, "NS1");
    EXPECT_TRUE(dlg.settingDefault);
    EXPECT_EQ(host.busy, 1);
    host.RunTimers();
    EXPECT_EQ(pda.calls, "NS1F");
    // A fixed 500 ms comes first, then 100 ms for each of the three busy polls: 800 ms in all.
    EXPECT_EQ(host.clock.Now() - start, std::chrono::milliseconds(800));
    EXPECT_FALSE(dlg.settingDefault);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);

    // An array that stays busy: 500 ms, then at most 5 s of polls.
    pda.busyPolls = 1000000;
    const auto again = host.clock.Now();
    dlg.OnSetAsDefault();
    host.RunTimers();
    EXPECT_EQ(host.clock.Now() - again, std::chrono::milliseconds(5500));
    EXPECT_EQ(host.busy, 0);
}

TEST_F(PdaSetupTest, DarkCountButtonsAskThePage) {
    PdaSetupDlgModel dlg(host, &pda, PostToPage(), [this](int id) { devicePages.push_back(id); });
    // The shutter prompt comes before the request, so a cancelled prompt must leave the page
    // without any message.
    presenter.QueueAnswer(IDCANCEL);
    dlg.OnMeasureDark();
    EXPECT_TRUE(toPage.empty()) << "cancelled: nothing sent";
    EXPECT_EQ(presenter.Boxes()[0].text, PdaSetupDlgModel::kShutterText);
    presenter.QueueAnswer(IDOK);
    dlg.OnMeasureDark();
    dlg.OnClearDark();
    EXPECT_EQ(toPage, (std::vector<Posted>{{WM_PDA_MEASURE_DARK, 0, 0}, {WM_PDA_CLEAR_DARK, 0, 0}}));
    // Now that a device window callback is given, the same call that did nothing before passes it
    // a page number.
    dlg.OnConfigure();
    EXPECT_EQ(devicePages, std::vector<int>{13});
}

} // namespace
