// The LAAPD page, the modulator page with its advanced dialog and the
// photodiode array page, on scripted devices and a fake clock.

#include "ApdChannelStub.h"
#include "PageFakes.h"

#include "service/ApdPage.h"
#include "service/PdaPage.h"
#include "service/PemPage.h"

#include "support/Clock.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace std::chrono_literals;

namespace service {
namespace {

using test::HasBox;
using test::Next;

// The detector channel behind the LAAPD: only HV and AutoPM matter.
class ApdFakeChannel : public test::ApdChannelStub {
public:
    // WaitAutoPM hands out signal and resultHV but leaves hv alone, while GetHV reads hv. So a 640
    // in the page's state can only have started from the AutoPM result, not from the HV that was
    // set before.
    double hv = 300.0, resultHV = 640.0, signal = 0.5;
    // Read by the page as milliseconds: ZeroHVAndAutoPM expects at least 400 ms on the fake clock
    // between the unjudged first start and the end of the run.
    float timeout = 400.0f;
    // Answers scripted per call and taken in order through Next. A call past the end of its queue
    // counts as a success, so a test queues just the refusals it needs.
    std::deque<ResultCode> start, wait;
    std::vector<std::string> log;
    // Logged under its own name, apart from "SetHV 0", so that a test can tell which of the two
    // ways brought the HV to zero.
    ResultCode SwitchOffHV() override {
        log.push_back("SwitchOffHV");
        hv = 0.0;
        return 0;
    }
    ResultCode SetHV(double v) override {
        // The cast drops the fraction, which keeps the log text short and exact: 0.0 gives "SetHV
        // 0", where std::to_string on the double would give "SetHV 0.000000".
        log.push_back("SetHV " + std::to_string(static_cast<int>(v)));
        hv = v;
        return 0;
    }
    ResultCode GetHV(double* v) override {
        *v = hv;
        return 0;
    }
    ResultCode SetOffset(double) override { return 0; }
    ResultCode GetOffset(double* v) override {
        *v = 0.125;
        return 0;
    }
    ResultCode StartAutoPM() override {
        // Logged before the answer is taken, so a refused start is counted too. The count of two
        // starts in ZeroHVAndAutoPM depends on this, since the first of them fails.
        log.push_back("StartAutoPM");
        return Next(start);
    }
    ResultCode WaitAutoPM(double* s, double* h) override {
        *s = signal;
        *h = resultHV;
        // One entry for each poll, busy answers included. The test uses the number of entries to
        // show that the polling is bounded by time and not by the length of the queue.
        log.push_back("WaitAutoPM");
        return Next(wait);
    }
    ResultCode RequestAutoPMResults() override { return 0; }
    ResultCode GetAutoPMResults(double*, double*, uint32_t*) override { return 0; }
    float GetTimeout() override { return timeout; }
    // Answers as if each registration were a new entry and keeps no callback. Nothing in this fake
    // can call the page back, so tests deliver notices by calling the page's Heard methods
    // themselves.
    int RegisterCallback(int, CBRegister::Callback, uintptr_t) override { return 1; }
    int UnregisterCallback(int, CBRegister::Callback, uintptr_t) override { return 0; }
};

// An APD that remembers what it is told. Setters store a value when the scripted answer is 0,
// getters read it back, and the public fields let a test change the device between two calls of
// the page. The page owns the object, and the fixture keeps a plain pointer to it.
class FakeApd : public ServiceApd {
public:
    // The number 5 is what the page passes on when it asks for the detector channel and what its
    // refusal text names. The status word 0 shows as overload "OK" and 1 as "Error"; sensor 1
    // shows as InGaAs.
    int number = 5, unipolar = 1, sensor = 0, mode = 1, word = 0;
    double volts = 150.0, dark = 12.5, degrees = 23.0, factor = 1.09;
    bool connected = true;
    std::deque<ResultCode> setBias, setDark, autoZero, getDark, getTemp, write;
    std::vector<std::string> log;
    ResultCode SetBias(int m, double v) override {
        // Logged before the answer and with whole volts, so the entry shows what the page really
        // sent after its own clamping, for example "SetBias 2 2000" for a request of 2500 V.
        log.push_back("SetBias " + std::to_string(m) + " " + std::to_string(static_cast<int>(v)));
        const ResultCode r = Next(setBias);
        if (r == 0) {
            mode = m;
            // Mode 2 alone carries a voltage to keep. After BiasOff the fake still holds 150 V, so
            // the 0 V expected in the page's state cannot be a plain read-back of volts.
            if (m == 2)
                volts = v;
        }
        return r;
    }
    ResultCode GetBias(int* m, double* v) override {
        *m = mode;
        *v = volts;
        return 0;
    }
    bool IsConnected() override { return connected; }
    int GetDetectorNumber() override { return number; }
    ResultCode GetStatus(int* u, int* l) override {
        *u = unipolar;
        *l = sensor;
        return 0;
    }
    ResultCode SetDarkCurrent(double v) override {
        log.push_back("SetDarkCurrent");
        const ResultCode r = Next(setDark);
        // A refused value is not stored, so a later read gives the old dark current, as a device
        // that rejects a setting would.
        if (r == 0)
            dark = v;
        return r;
    }
    // The value is written even when the scripted answer is busy or an error. A caller has to
    // judge the return code before it uses the number.
    ResultCode GetDarkCurrent(double* v) override {
        *v = dark;
        return Next(getDark);
    }
    ResultCode SetAutoZeroParameters(double, double) override {
        log.push_back("AutoZero");
        // The outcome of the auto-zero is a fixed -3.0 that differs from the initial 12.5. The
        // page can learn it only by reading the dark current afterwards.
        dark = -3.0;
        return Next(autoZero);
    }
    ResultCode GetTemperature(double* d) override {
        *d = degrees;
        return Next(getTemp);
    }
    ResultCode GetStatusWord(int* w) override {
        *w = word;
        return 0;
    }
    ResultCode CheckTemperature(double d) override {
        // Both ends belong to the valid range: 17 and 63 are accepted, 70 is refused. The
        // temperature notices in FactorRuleTemperatureAndSaveFailure are chosen on either side of
        // this rule.
        return d >= 17.0 && d <= 63.0 ? 0 : rc::kApdTemperature;
    }
    double GetDarkCurrentCorrectionFactor() override { return factor; }
    void SetDarkCurrentCorrectionFactor(double f) override {
        // The entry lets a test prove that a factor was held back by the page. Comparing the
        // factor alone would not show a call that happened to send the old value.
        log.push_back("SetFactor");
        factor = f;
    }
    ResultCode WriteConfig() override { return Next(write); }
    int RegisterCallback(int, CBRegister::Callback, uintptr_t) override { return 1; }
    int UnregisterCallback(int, CBRegister::Callback, uintptr_t) override { return 0; }
};

struct PageFixture : ::testing::Test {
    // The pages take their time from this clock, so a wait of several seconds costs the test next
    // to nothing, and the tests measure time spent as a difference of two Now() values.
    support::FakeClock clock;
    support::RecordingPresenter boxes;
    // Must stay below boxes: it takes the address of that member, and since members are destroyed
    // in reverse order it is gone before the presenter it points to.
    support::ScopedMessagePresenter scoped{&boxes};
};

// ---- LAAPD page ----------------------------------------------------------------------------------

struct Laapd : PageFixture {
    // Both pointers look into objects the page owns, so they are valid only while the page
    // returned by Make lives. The channel pointer is set when the page calls the factory. After a
    // Make that throws, apd points to a destroyed device until the next Make.
    ApdFakeChannel* channel = nullptr;
    FakeApd* apd = nullptr;
    int asked = -1;
    // Raised and lowered by the busy hooks. A 0 at the end of a test means that each begin was
    // matched by an end, also on the paths that fail.
    int busy = 0;
    // Builds the page on fresh fakes. The raw pointer is taken before the unique_ptr is moved
    // away, because afterwards the local is empty.
    std::unique_ptr<ApdPageModel> Make(bool admin = true, bool pem = true) {
        auto a = std::make_unique<FakeApd>();
        apd = a.get();
        auto page = std::make_unique<ApdPageModel>(
            "Large Area Avalanche / InGaAs Photodiode Detector", std::move(a),
            [this](int n) -> std::unique_ptr<ServiceChannel> {
                // Keeps the number the page asked for. RefusalsAndStatus checks it before
                // InitialiseDevices runs, which shows that the channel is fetched while the page
                // is being constructed.
                asked = n;
                auto c = std::make_unique<ApdFakeChannel>();
                channel = c.get();
                return c;
            },
            pem, admin, std::function<bool()>{}, clock);
        page->SetBusyHooks([this] { ++busy; }, [this] { --busy; });
        return page;
    }
};

TEST_F(Laapd, RefusalsAndStatus) {
    EXPECT_THROW(ApdPageModel("t", nullptr, {}, true, true, {}, clock), PageError);
    try {
        // The factory has no channel to give. The expected text joins the detector number of the
        // APD, 5, with the title passed as the first argument.
        ApdPageModel("LAAPD", std::make_unique<FakeApd>(), [](int) { return nullptr; }, true, true,
                     {}, clock);
        FAIL();
    } catch (const PageError& e) {
        EXPECT_STREQ(e.what(), "Photometric Unit number 5 (LAAPD) is not installed.\n");
    }
    try {
        Make(true, false);
        FAIL();
    } catch (const PageError& e) {
        EXPECT_STREQ(e.what(), "PEM is not installed.\n");
    }

    auto page = Make();
    EXPECT_EQ(asked, 5);
    // The device is changed after the page is built and before InitialiseDevices, so the state
    // checked below has to come from what InitialiseDevices reads, not from the constructor.
    apd->sensor = 1; // InGaAs
    apd->mode = 2;
    apd->degrees = 80.0;
    // The reading is refused by its return code, although 80.0 is written to the output all the
    // same. The page must then mark the temperature as not valid.
    apd->getTemp = {rc::kApdTemperature};
    apd->word = 1;
    page->InitialiseDevices();
    const auto s = page->State();
    EXPECT_EQ(s.detectorType, "CD/LD/ORD");
    EXPECT_EQ(s.sensorType, "InGaAs");
    EXPECT_TRUE(s.inGaAs);
    EXPECT_EQ(s.biasMode, 1); // mode 2 shows as On
    EXPECT_DOUBLE_EQ(s.biasVolts, 150.0);
    EXPECT_FALSE(s.temperatureValid);
    EXPECT_EQ(s.overload, "Error");
    EXPECT_EQ(page->Hv().State().hvEdit, 300.0);
    EXPECT_EQ(page->Hv().State().status, "Ready.");
}

TEST_F(Laapd, BiasModesAndClamping) {
    auto page = Make();
    page->InitialiseDevices();
    page->BiasOff();
    EXPECT_EQ(apd->log.back(), "SetBias 0 0");
    EXPECT_EQ(page->State().biasVolts, 0.0);
    // Mode 2 is clamped to 0 to 2000 V and not refused: 2500 goes out as 2000 and -5 as 0, and
    // both calls report success. An unknown mode such as 3 is refused with false.
    EXPECT_TRUE(page->SetBias(2, 2500.0));
    EXPECT_EQ(apd->log.back(), "SetBias 2 2000");
    EXPECT_TRUE(page->SetBias(2, -5.0));
    EXPECT_EQ(apd->log.back(), "SetBias 2 0");
    EXPECT_FALSE(page->SetBias(3, 10.0));
    apd->setBias = {rc::kFailed};
    page->BiasOn();
    EXPECT_TRUE(HasBox(boxes, kApdBiasNotAppliedText));
    // Selecting the mode opens the voltage entry: it can be typed in, it can be sent, and it gets
    // the focus. The busy count checked below must be 0 even though the bias call before this one
    // failed.
    page->SelectBiasMode(2);
    EXPECT_TRUE(page->State().biasSetEnabled);
    EXPECT_FALSE(page->State().biasVoltsReadOnly);
    EXPECT_TRUE(page->State().focusBiasVolts);
    EXPECT_EQ(busy, 0);
}

TEST_F(Laapd, BackOffAutoZeroFactorAndSave) {
    auto page = Make(false);
    page->InitialiseDevices();
    // Two answers for three calls. The bad-parameter code gives the range text at 600, the general
    // failure gives the not-applied text at 10, and the call with 20 finds the queue empty,
    // succeeds and shows in the state.
    apd->setDark = {rc::kEUBadParameters, rc::kFailed};
    page->SetBackOff(600.0);
    EXPECT_TRUE(HasBox(boxes, kApdBackOffRangeText));
    page->SetBackOff(10.0);
    EXPECT_TRUE(HasBox(boxes, kApdBackOffNotAppliedText));
    page->SetBackOff(20.0);
    EXPECT_EQ(page->State().backOff, 20.0);

    // The first read after the auto-zero says busy and the second succeeds. The page has to ask
    // again, or it would not come to show -3.0 as a good reading.
    apd->getDark = {rc::kEUBusy, 0};
    page->AutoZero(700.0, 1500.0);
    auto s = page->State();
    EXPECT_EQ(s.backOff, -3.0);
    EXPECT_EQ(s.autoZeroHV, 700.0);
    EXPECT_EQ(s.autoZeroTimeout, 1500.0);

    // Not an administrator: the factor and the file stay as they are.
    page->SetFactor(2.0);
    // 1.09 is the value the fake starts with, so the 2.0 requested without administrator rights
    // never reached it.
    EXPECT_EQ(apd->factor, 1.09);
    EXPECT_EQ(busy, 0);
}

TEST_F(Laapd, FactorRuleTemperatureAndSaveFailure) {
    auto page = Make(true);
    page->InitialiseDevices();
    page->SetFactor(0.0);
    // A factor of 0 must be stopped before the device. The count of log entries is 0 here, which
    // EXPECT_FALSE reads as false.
    EXPECT_FALSE(std::count(apd->log.begin(), apd->log.end(), "SetFactor"));
    page->SetFactor(1.2);
    EXPECT_EQ(apd->factor, 1.2);
    // 70 lies above the upper bound of 63 and clears the valid mark; 25 sets it again. One bad
    // notice must not hold the mark down for good.
    page->HeardTemperature(70.0f);
    EXPECT_FALSE(page->State().temperatureValid);
    page->HeardTemperature(25.0f);
    EXPECT_TRUE(page->State().temperatureValid);
    apd->write = {1};
    page->Save();
    EXPECT_TRUE(HasBox(boxes, kApdSaveDeniedText));
    page->UpdateOverload();
    EXPECT_EQ(page->State().overload, "OK");
}

TEST_F(Laapd, ZeroHVAndAutoPM) {
    auto page = Make();
    page->InitialiseDevices();
    page->Hv().ZeroHV();
    EXPECT_EQ(page->Hv().State().status, "Zero HV Successful.");
    // Zeroing the HV of this page also takes the bias off, and that is the last thing sent to the
    // APD.
    EXPECT_EQ(apd->log.back(), "SetBias 0 0");

    // The first start is not judged; after the timeout the second is.
    channel->start = {rc::kFailed, 0};
    // Two busy answers and then a success, so the run has to go on polling after the second start
    // before it reports the result.
    channel->wait = {rc::kEUBusy, rc::kEUBusy, 0};
    const auto before = clock.Now();
    page->Hv().AutoPM();
    // AutoPM needs the bias on, so mode 1 goes out with 0 V. The fake leaves its stored voltage
    // alone for that mode.
    EXPECT_EQ(apd->log.back(), "SetBias 1 0");
    EXPECT_EQ(std::count(channel->log.begin(), channel->log.end(), "StartAutoPM"), 2);
    EXPECT_GE(clock.Now() - before, 400ms);
    auto s = page->Hv().State();
    EXPECT_EQ(s.status, "AutoPM Successful.");
    EXPECT_EQ(s.hv, 640.0);
    EXPECT_FALSE(s.autoPM);
    EXPECT_EQ(busy, 0);

    // A start refused with the AutoPM code zeroes the HV.
    channel->start = {0, rc::kPmuAutoPMStart};
    page->Hv().AutoPM();
    EXPECT_EQ(page->Hv().State().status, "AutoPM FAILED!");
    EXPECT_EQ(channel->log.back(), "SetHV 0");

    // A result that stays busy ends at the timeout, not later.
    channel->start = {0, 0};
    channel->wait.clear();
    // Far more busy answers than the time limit can use up. If the loop waited for the queue to
    // run out, it would end in a success after a thousand polls and both checks below would fail.
    for (int i = 0; i < 1000; ++i)
        channel->wait.push_back(rc::kEUBusy);
    page->Hv().AutoPM();
    EXPECT_EQ(page->Hv().State().status, "AutoPM Error!");
    // The log is not cleared between the runs, so the limit of 40 covers the polls of all AutoPM
    // runs in this test, not just those of the last one.
    EXPECT_LT(std::count(channel->log.begin(), channel->log.end(), "WaitAutoPM"), 40);

    // With the bias refused, AutoPM must report that and still give back its busy mark.
    apd->setBias = {rc::kFailed};
    page->Hv().AutoPM();
    EXPECT_TRUE(HasBox(boxes, kBiasFailedText));
    EXPECT_EQ(busy, 0);
}

// ---- Modulator page ------------------------------------------------------------------------------

struct PemPage : PageFixture {};

// A modulator with adjustable connection, error and test result. An amplitude is stored when the
// scripted answer is 0, and the control parameters are held apart from the saving of them, so a
// save can fail while the new values stay in the device.
class FakePem : public ServicePem {
public:
    bool connected = true, error = false;
    // 65535 is shown as "Passed."; another value is shown as the number of the failing step, for
    // example "Fail at 3.".
    int test = 65535;
    float amplitude = 1.25f;
    PEM::ControlParameters values;
    ResultCode writeAnswer = 0;
    std::deque<ResultCode> set;
    bool IsConnected() override { return connected; }
    int GetParameters() override { return 7; }
    bool HasError() override { return error; }
    int GetMode() override { return test; }
    int GetModuleSlot() override { return 3; }
    int GetModuleWord() override { return 13; }
    std::string GetModeName() override { return "Digital PEM Module"; }
    ResultCode SetAmplitude(float v) override {
        const ResultCode r = Next(set);
        if (r == 0)
            amplitude = v;
        return r;
    }
    ResultCode GetAmplitude(float* v) override {
        *v = amplitude;
        return 0;
    }
    PEM::ControlParameters GetControlParameters() override { return values; }
    void SetControlParameters(const PEM::ControlParameters& v) override { values = v; }
    ResultCode WriteControlConfig() override { return writeAnswer; }
    int RegisterCallback(int, CBRegister::Callback, uintptr_t) override { return 1; }
    int UnregisterCallback(int, CBRegister::Callback, uintptr_t) override { return 0; }
};

TEST_F(PemPage, ShowsStateAndSetsAmplitude) {
    // One row for each state: no modulator, one that is not connected, one with an error, one in
    // order. The third row matters most: an error changes the status but leaves the amplitude
    // enabled, because that follows the connection.
    struct Case {
        bool present, connected, error;
        int test;
        const char *attached, *testText, *status;
        bool enabled;
    } cases[] = {
        {false, false, false, 0, "N/A", "N/A", "Error.", false},
        {true, false, false, 3, "No.", "Fail at 3.", "Error.", false},
        {true, true, true, 65535, "Yes.", "Passed.", "Error.", true},
        {true, true, false, 65535, "Yes.", "Passed.", "O.K.", true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ServicePem> pem;
        if (c.present) {
            auto f = std::make_unique<FakePem>();
            f->connected = c.connected;
            f->error = c.error;
            f->test = c.test;
            pem = std::move(f);
        }
        PemPageModel page("Photoelastic Modulator (PEM)", std::move(pem), true);
        page.InitialiseDevices();
        const auto s = page.State();
        EXPECT_EQ(s.attached, c.attached);
        EXPECT_EQ(s.test, c.testText);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.amplitudeEnabled, c.enabled);
        // The page listens for notices in exactly the rows where the amplitude can be set.
        EXPECT_EQ(page.Listens(), c.enabled);
        if (c.present) {
            EXPECT_EQ(s.moduleType, "Digital PEM Module (13)");
        }
    }

    auto owned = std::make_unique<FakePem>();
    // The reference stays good after the move below, since moving the unique_ptr changes the owner
    // and not the object.
    FakePem& pem = *owned;
    PemPageModel page("PEM", std::move(owned), true);
    page.InitialiseDevices();
    EXPECT_FLOAT_EQ(page.State().amplitude, 1.25f);
    page.Apply(2.5f);
    EXPECT_FLOAT_EQ(pem.amplitude, 2.5f);
    // The refusal comes from this queue; the fake does not look at the 6.0 itself. Its stored
    // amplitude stays at 2.5, so the 3.0 shown later can come only from the notice.
    pem.set = {rc::kPemAmplitudeRange};
    page.Apply(6.0f);
    EXPECT_TRUE(HasBox(boxes, kPemAmplitudeFailedText));
    page.HeardAmplitude(3.0f);
    EXPECT_FLOAT_EQ(page.State().amplitude, 3.0f);
    EXPECT_FALSE(page.IsBusy());
}

TEST_F(PemPage, AdvancedAppliesAndSaves) {
    // Declared before the dialog model, which keeps a plain pointer to it and must not outlive it.
    FakePem pem;
    PemAdvModel adv(&pem);
    EXPECT_DOUBLE_EQ(adv.Values().CDretard, 1.841);
    EXPECT_FALSE(adv.Changed());
    adv.Values().CDretard = 1.9;
    adv.MarkChanged();
    adv.Apply();
    EXPECT_FALSE(adv.Changed());
    EXPECT_DOUBLE_EQ(pem.values.CDretard, 1.9);
    pem.writeAnswer = 1;
    // Edited without MarkChanged, yet Save has to send it to the modulator. Sending comes before
    // writing, so a refused write loses nothing that was entered.
    adv.Values().PEMslope = 0.003;
    EXPECT_FALSE(adv.Save());
    EXPECT_DOUBLE_EQ(pem.values.PEMslope, 0.003); // kept in the modulator
    EXPECT_TRUE(HasBox(boxes, kPemSaveFailedText));
}

// ---- Photodiode array ----------------------------------------------------------------------------

class FakePda : public ServicePda {
public:
    bool connected = true;
    // Both periods are in microseconds, while the page shows milliseconds: 1000 here appears as
    // 1.0. The size 4 has to agree with the number of wavelengths below and of data values in
    // FakePdaAcquire.
    int integration = 1000, scan = 921, gain = 40, size = 4, preset = 0;
    double offset = 0.0, a0 = 200.0, a1 = 100.0, a2 = 0.0;
    std::vector<float> wavelengths = {300, 400, 500, 600};
    bool writePreset = true;
    ResultCode writeConfig = 0;
    std::vector<std::string> log;
    bool Initialise() override { return true; }
    bool IsConnected() override { return connected; }
    bool IsAcquiring() override { return true; }
    bool IsBusy() override { return false; }
    void UseNormalScanning() override { log.push_back("Normal"); }
    void UseFastScanning() override { log.push_back("Fast"); }
    ResultCode SetIntegrationPeriod(int us) override {
        log.push_back("Integration " + std::to_string(us));
        integration = us;
        return 0;
    }
    // The comma expression stores the value and then yields 0, the success code. The other
    // one-line accessors of these two fakes work the same way.
    ResultCode GetIntegrationPeriod(int* us) override { return *us = integration, 0; }
    ResultCode SetScanPeriod(int us) override {
        log.push_back("Scan " + std::to_string(us));
        scan = us;
        return 0;
    }
    ResultCode GetScanPeriod(int* us) override { return *us = scan, 0; }
    ResultCode SetOffset(double v) override { return offset = v, 0; }
    ResultCode GetOffset(double* v) override { return *v = offset, 0; }
    ResultCode SetGain(int g) override {
        // The one setting the fake refuses by value. A gain of 300 makes SetAll fail without any
        // scripted answer.
        if (g > 255)
            return rc::kPdaSetGain;
        return gain = g, 0;
    }
    ResultCode GetGain(int* g) override { return *g = gain, 0; }
    ResultCode SelectPreset(int i, bool) override {
        log.push_back("Preset " + std::to_string(i));
        preset = i;
        return 0;
    }
    bool WritePresetFile(double, int, int, int, bool) override { return writePreset; }
    void SetCalibration(double x0, double x1, double x2) override {
        a0 = x0;
        a1 = x1;
        a2 = x2;
    }
    // A calibration whose offset or slope is practically zero gives no usable wavelengths and is
    // refused. The quadratic term a2 may be 0.
    bool ComputeWavelengths() override { return std::abs(a0) > 1e-10 && std::abs(a1) > 1e-10; }
    ResultCode WriteConfig() override { return writeConfig; }
    std::vector<float> GetWavelengths() override { return wavelengths; }
    int GetArraySize() override { return size; }
    int GetCurrentPreset() override { return preset; }
    double A0() override { return a0; }
    double A1() override { return a1; }
    double A2() override { return a2; }
    int GetModuleSlot() override { return 6; }
};

class FakePdaAcquire : public ServicePdaAcquire {
public:
    // Bit 32 is set at the start so that the test run can be seen to clear it: 33 must become a
    // mode with that bit off.
    int mode = 32 | 1, reads = 0;
    // While set, the acquisition never ends, so a step of the page can finish only through its own
    // time limit.
    bool hang = false;
    std::vector<float> data = {0.5f, 1.0f, 1.5f, 2.0f};
    std::vector<float> dark;
    ResultCode load = 0;
    int loads = 0;
    int GetMode() override { return mode; }
    ResultCode SetMode(int m) override { return mode = m, 0; }
    ResultCode SetSampleCount(int) override { return 0; }
    ResultCode ReadFrames() override { return ++reads, 0; }
    int GetChannelCount() override { return 1; }
    bool IsAcquiring() override { return hang; }
    int GetCurrentCopiedFrame() override { return 0; }
    std::vector<float> GetChannelData() override { return data; }
    void SetDarkCounts(std::vector<float> d) override { dark = std::move(d); }
    std::vector<float> GetDarkCounts() override { return dark; }
    ResultCode SaveDarkCurrent() override { return 0; }
    ResultCode LoadDarkCurrent() override {
        ++loads;
        // Nines, unlike anything in data, so a test can tell counts taken from the configuration
        // copy from those of the user's file. A failed load leaves the present counts untouched.
        if (load == 0)
            dark = {9.0f, 9.0f, 9.0f, 9.0f};
        return load;
    }
};

struct Array : PageFixture {
    std::filesystem::path folder;
    FakePda* pda = nullptr;
    FakePdaAcquire* acquire = nullptr;
    int busy = 0;
    void SetUp() override {
        // The process number and the test name keep runs side by side out of each other's files.
        // The folder is removed before the test as well as after it, in case an ended run left one
        // with the same name.
        folder = std::filesystem::temp_directory_path() /
                 ("svc-pda-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::unique_ptr<PdaPageModel> Make(bool admin, bool access, bool withShutter = false) {
        auto p = std::make_unique<FakePda>();
        pda = p.get();
        auto a = std::make_unique<FakePdaAcquire>();
        acquire = a.get();
        (void)withShutter;
        // The null pointer stands where a shutter would be passed, so measuring dark counts has to
        // ask the user first. The configuration folder lies inside the temporary one and goes away
        // with it.
        auto page = std::make_unique<PdaPageModel>("Photodiode Array", std::move(p), std::move(a),
                                                   nullptr, admin, access, (folder / "Config").string(),
                                                   "service@example.org", clock);
        page->SetBusyHooks([this] { ++busy; }, [this] { --busy; });
        return page;
    }
};

TEST_F(Array, RefusalsNoticeAndLockRule) {
    EXPECT_THROW(PdaPageModel("P", nullptr, nullptr, nullptr, true, false, "", "", clock), PageError);
    auto page = Make(false, false);
    // Set after the page exists: the connection is judged in InitialiseDevices and not in the
    // constructor, and the same page can be initialised once the head is back.
    pda->connected = false;
    try {
        page->InitialiseDevices();
        FAIL();
    } catch (const PageError& e) {
        EXPECT_STREQ(e.what(), kPdaNotConnectedText);
    }
    pda->connected = true;
    page->InitialiseDevices();
    EXPECT_TRUE(HasBox(boxes, kPdaAdminNotice));
    auto s = page->State();
    EXPECT_EQ(s.status, "Online.");
    EXPECT_EQ(s.headConnected, "Yes");
    EXPECT_EQ(s.moduleId, 6);
    // The 1000 microseconds of the fake, shown in milliseconds.
    EXPECT_DOUBLE_EQ(s.settings.integrationMs, 1.0);
    // Preset 1 without the service password: the lock stays on.
    EXPECT_TRUE(page->SetLock(false));
    EXPECT_FALSE(page->State().lockBoxEnabled);
    EXPECT_FALSE(page->State().setupEnabled);
    page->GrantServiceAccess();
    // SetLock returns the lock state that results, not whether the call worked: true above meant
    // still locked, false here means released.
    EXPECT_FALSE(page->SetLock(false));
    EXPECT_TRUE(page->State().setupEnabled);
    EXPECT_EQ(busy, 1); // held while unlocked
    page->SetLock(true);
    EXPECT_EQ(busy, 0);
}

TEST_F(Array, SettingsMarkThePresetAndSwitchingAsks) {
    auto page = Make(true, true);
    page->InitialiseDevices();
    page->SetLock(false);
    PdaSettings v = page->State().settings;
    // 12.345 ms has to arrive as exactly 12345 microseconds, and the value shown afterwards must
    // still be 12.345.
    v.integrationMs = 12.345;
    page->SetValue(PdaSetting::IntegrationPeriod, v);
    EXPECT_EQ(pda->log.back(), "Integration 12345");
    auto s = page->State();
    EXPECT_DOUBLE_EQ(s.settings.integrationMs, 12.345);
    EXPECT_TRUE(s.presetChanged);
    EXPECT_TRUE(s.saveEnabled);
    EXPECT_FALSE(s.defaultEnabled);

    v.gain = 300;
    page->SetAll(v);
    EXPECT_TRUE(HasBox(boxes, kPdaSetAllFailedText));

    // Cancel keeps the old preset and sends nothing.
    pda->log.clear();
    // Answers are queued before the call that asks. The changed mark left by the new integration
    // period is what makes ChoosePreset ask at all.
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(page->ChoosePreset(2));
    EXPECT_TRUE(pda->log.empty());
    EXPECT_EQ(page->State().preset, 0);
    // Saving clears the changed mark, so the same switch to preset 2 now goes through without an
    // answer in the queue.
    EXPECT_TRUE(page->SavePreset());
    EXPECT_FALSE(page->State().presetChanged);
    EXPECT_TRUE(page->ChoosePreset(2));
    EXPECT_EQ(pda->log.back(), "Preset 2");
    EXPECT_EQ(page->State().preset, 2);
}

TEST_F(Array, NonAdministratorCannotSaveAndCalibrationAsks) {
    auto page = Make(false, true);
    page->InitialiseDevices();
    EXPECT_FALSE(page->SavePreset());
    EXPECT_TRUE(HasBox(boxes, kPdaSaveAdminOnlyText));

    // No keeps the old calibration, 200.0. Yes applies the new one to the detector even without
    // administrator rights; only keeping it permanently is refused, and a box says so.
    boxes.QueueAnswer(IDNO);
    page->SetCalibration(190.0, 2.0, 0.0);
    EXPECT_DOUBLE_EQ(pda->a0, 200.0);
    boxes.QueueAnswer(IDYES);
    page->SetCalibration(190.0, 2.0, 0.001);
    EXPECT_DOUBLE_EQ(pda->a0, 190.0);
    EXPECT_DOUBLE_EQ(page->State().a2, 0.001);
    EXPECT_TRUE(HasBox(boxes, kPdaCalNotSavedText)); // not an administrator
}

TEST_F(Array, TestRunPlotsAndTimesOut) {
    auto page = Make(true, true);
    page->InitialiseDevices();
    ASSERT_TRUE(page->Start(10, false));
    EXPECT_EQ(page->Step(), 0);
    auto s = page->State();
    EXPECT_EQ(acquire->mode & 32, 0);
    ASSERT_EQ(s.series.size(), 4u);
    // Each point pairs a wavelength with the count at the same index: index 2 is 500 nm with 1.5.
    EXPECT_EQ(s.series[2], std::make_pair(500.0, 1.5));
    // Without auto-repeat a single step is the whole run. EndRun still has to be called to return
    // the page to "Ready".
    EXPECT_FALSE(page->ContinueRun());
    page->EndRun();
    EXPECT_EQ(page->State().testStatus, "Ready");

    // Auto-repeat runs until St&op; a hung acquisition ends its step at the bound.
    ASSERT_TRUE(page->Start(10, true));
    EXPECT_TRUE(page->ContinueRun());
    acquire->hang = true;
    const auto before = clock.Now();
    // The hung step returns the time-out code after five to six seconds of fake time. The run
    // itself is not over then; it takes Stop to make ContinueRun answer false.
    EXPECT_EQ(page->Step(), rc::kEUTimedOut);
    EXPECT_GE(clock.Now() - before, 5000ms);
    EXPECT_LT(clock.Now() - before, 6000ms);
    page->Stop();
    EXPECT_FALSE(page->ContinueRun());
    page->EndRun();
    EXPECT_EQ(busy, 0);
}

TEST_F(Array, DarkCountsMeasureSaveRecallAndRefuseDamage) {
    auto page = Make(true, true);
    page->InitialiseDevices();
    // No shutter: the question; Cancel starts nothing.
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(page->MeasureDark());
    EXPECT_FALSE(page->State().running);
    boxes.QueueAnswer(IDOK);
    ASSERT_TRUE(page->MeasureDark());
    page->Step();
    EXPECT_FALSE(page->ContinueRun());
    page->EndRun();
    EXPECT_EQ(acquire->dark, acquire->data);
    // Binary mode, because the bytes are compared one by one with a fresh encoding of the same
    // counts.
    std::ifstream in(page->DarkCountPath(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), EncodeDarkCounts(acquire->data));
    // Four leading bytes and then four floats of four bytes each, 20 bytes in all.
    EXPECT_EQ(bytes.str().size(), 4u + 16u);

    // The user copy is recalled without the configuration copy.
    page->Clear();
    EXPECT_EQ(acquire->dark, std::vector<float>(4, 0.0f));
    page->Recall();
    EXPECT_TRUE(HasBox(boxes, kPdaRecallOkText));
    EXPECT_EQ(acquire->dark, acquire->data);
    EXPECT_EQ(acquire->loads, 0);

    // Damaged copies are refused; the configuration copy is taken instead
    // and written to the user folder.
    const std::string good = EncodeDarkCounts(acquire->data);
    // A file cut by two bytes, a sound file holding three counts where four are wanted, and four
    // bytes with no counts behind them. The last one is given its length explicitly.
    const std::string damaged[] = {good.substr(0, good.size() - 2), EncodeDarkCounts({1, 2, 3}),
                                   std::string("\xff\xff\xff\x7f", 4)};
    for (const auto& d : damaged) {
        EXPECT_FALSE(DecodeDarkCounts(d, 4));
        // The temporary stream is closed at the end of this statement, so the whole content is on
        // disk before the page reads it.
        std::ofstream(page->DarkCountPath(), std::ios::binary | std::ios::trunc) << d;
        // The configuration copy fails as well, so there is nothing to recall. The counts in use
        // must then survive unchanged instead of being replaced by part of a damaged file.
        acquire->load = 1;
        acquire->dark = acquire->data;
        EXPECT_FALSE(page->RecallDarkCounts());
        EXPECT_EQ(acquire->dark, acquire->data); // kept
    }
    // The user's file is still the last damaged one. Now the configuration copy loads, and its
    // nines must also replace that file.
    acquire->load = 0;
    EXPECT_TRUE(page->RecallDarkCounts());
    {
        std::ifstream f(page->DarkCountPath(), std::ios::binary);
        std::stringstream b;
        b << f.rdbuf();
        const auto copied = DecodeDarkCounts(b.str(), 4);
        ASSERT_TRUE(copied);
        EXPECT_EQ(*copied, std::vector<float>(4, 9.0f));
    }

    // &Show: all equal counts draw y from -0.1 to 0.1.
    acquire->dark = std::vector<float>(4, 0.0f);
    page->ShowDarkCounts();
    auto s = page->State();
    EXPECT_EQ(s.yMin, -0.1);
    EXPECT_EQ(s.yMax, 0.1);
    EXPECT_EQ(s.xMin, 300.0);
    EXPECT_EQ(s.xMax, 600.0);
    EXPECT_EQ(busy, 0);
}

TEST_F(Array, RefusedDarkCountWriteNamesTheWritersReason) {
    auto page = Make(true, true);
    page->InitialiseDevices();
    // The user's copy has a second name, which the writer will not part.
    const std::string path = page->DarkCountPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "old";
    std::filesystem::create_hard_link(path, path + ".other");
    // OK to the question asked when there is no shutter; without it the measurement would not
    // start.
    boxes.QueueAnswer(IDOK);
    ASSERT_TRUE(page->MeasureDark());
    page->Step();
    page->EndRun();
    std::string why;
    // The same refused write made directly, to learn the writer's reason without spelling it out
    // here. The content does not matter, since the refusal is about the target.
    EXPECT_FALSE(support::WriteFileSafely(path, [](std::ostream&) {}, support::IfExists::Replace,
                                          &why));
    // Makes sure the refusal is the one this test set up. The comparison below would also hold for
    // a failure of another kind.
    ASSERT_NE(why.find("hard links"), std::string::npos) << why;
    // The box's own text, then the reason on a line of its own.
    EXPECT_TRUE(HasBox(boxes, std::string(kPdaDarkNotSavedText) + "(" + why + ")\n"));
}

} // namespace
} // namespace service
