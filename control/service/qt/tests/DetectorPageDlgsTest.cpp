/*
 * Drives detector service pages through their widgets: the modulator page against the emulated
 * device behind g_PEM, the LAAPD and photodiode array pages against scripted fakes. A test clicks
 * a button, the page passes the command on, and the fake logs it or stores the value for a later
 * read; listener callbacks carry changes the other way, from device to page. Work can finish after
 * a click returns, so the tests wait with Settle or Until before they check. The administrator
 * flag, g_PEM and the message recorder are shared state that decides what a page allows or shows.
 */
#include "service/qt/DetectorPageDlgs.h"
#include "ServicePageTestSupport.h"
#include "../../tests/ApdChannelStub.h"

#include "service/qt/DeviceThread.h"

#include "ScanHarness.h"
#include "devices/DevicePointers.h"
#include "devices/Device.h"
#include "devices/Pem.h"
#include "support/qt/Help.h"
#include "support/Compliance.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"
#include "support/qt/LinePlot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

// A listener table as the devices keep it: the test fires a channel.
struct Listeners {
    // Keyed by channel, so a second registration for the same channel replaces the first.
    std::map<int, std::pair<CBRegister::Callback, uintptr_t>> table;
    int Register(int channel, CBRegister::Callback f, uintptr_t context) {
        table[channel] = {f, context};
        return 1;
    }
    // Looks at the channel alone; the callback and context passed in are not compared with the
    // registered ones.
    int Unregister(int channel, CBRegister::Callback, uintptr_t) {
        table.erase(channel);
        return 0;
    }
    // Hands the callback its registered context first, then the two values. A channel without a
    // listener is skipped silently, so a test that fires the wrong number sees no change on the
    // page and runs into its wait limit.
    void Fire(int channel, uintptr_t a, uintptr_t b = 0) {
        auto it = table.find(channel);
        if (it != table.end())
            it->second.first(it->second.second, a, b);
    }
};

// Stands in for the high voltage channel: setters log a line of text and store the value, getters
// return what was stored. The voltage is atomic and the log is locked because the page's worker
// and the test thread both reach them.
class FakeChannel : public service::test::ApdChannelStub {
public:
    std::atomic<double> hv{300.0};
    std::mutex lock;
    std::vector<std::string> log;
    Listeners listeners;
    void Log(std::string text) {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back(std::move(text));
    }
    // Matches a whole entry, not a part of one: "SetHV 450" is found, "SetHV" alone is not.
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    ResultCode SwitchOffHV() override {
        Log("SwitchOffHV");
        hv = 0.0;
        return 0;
    }
    ResultCode SetHV(double v) override {
        // The cast drops the fraction, so 450.0 is logged as "SetHV 450"; the stored voltage keeps
        // its full value.
        Log("SetHV " + std::to_string(static_cast<int>(v)));
        hv = v;
        return 0;
    }
    ResultCode GetHV(double* v) override {
        *v = hv;
        return 0;
    }
    ResultCode SetOffset(double) override { return 0; }
    // The comma expression stores the value first and then returns 0, the success code. The array
    // fakes below use the same form.
    ResultCode GetOffset(double* v) override { return *v = 0.0, 0; }
    ResultCode StartAutoPM() override {
        Log("StartAutoPM");
        return 0;
    }
    // Returns at once with fixed results, so an automatic run needs no real waiting. The stored
    // voltage moves to 640 as well, to keep a later GetHV in step with the reported result.
    ResultCode WaitAutoPM(double* s, double* h) override {
        *s = 0.5;
        *h = 640.0;
        hv = 640.0;
        return 0;
    }
    ResultCode RequestAutoPMResults() override { return 0; }
    ResultCode GetAutoPMResults(double*, double*, uint32_t*) override { return 0; }
    float GetTimeout() override { return 400.0f; }
    int RegisterCallback(int c, CBRegister::Callback f, uintptr_t x) override { return listeners.Register(c, f, x); }
    int UnregisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return listeners.Unregister(c, f, x);
    }
};

// Works like the channel fake for the detector's own settings. The atomics start with the values
// the page should show after initialisation, and a test may change them directly to act as the
// device.
class FakeApd : public service::ServiceApd {
public:
    std::atomic<int> mode{1}, word{0}, sensor{0};
    std::atomic<double> volts{150.0}, dark{12.5}, degrees{23.0}, factor{1.09};
    std::mutex lock;
    std::vector<std::string> log;
    Listeners listeners;
    void Log(std::string text) {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back(std::move(text));
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    ResultCode SetBias(int m, double v) override {
        Log("SetBias " + std::to_string(m) + " " + std::to_string(static_cast<int>(v)));
        mode = m;
        // Only mode 2 takes the voltage over. SetBias(0, 0) therefore logs "SetBias 0 0" and sets
        // the mode, but leaves the stored 150 V as it was.
        if (m == 2)
            volts = v;
        return 0;
    }
    ResultCode GetBias(int* m, double* v) override {
        *m = mode;
        *v = volts;
        return 0;
    }
    bool IsConnected() override { return true; }
    // The channel factory in LaapdPage::Make answers to this number and gives a null pointer for
    // others.
    int GetDetectorNumber() override { return 5; }
    ResultCode GetStatus(int* u, int* l) override {
        *u = 1;
        *l = sensor;
        return 0;
    }
    ResultCode SetDarkCurrent(double v) override {
        Log("SetDarkCurrent " + std::to_string(static_cast<int>(v)));
        dark = v;
        return 0;
    }
    ResultCode GetDarkCurrent(double* v) override {
        *v = dark;
        return 0;
    }
    ResultCode SetAutoZeroParameters(double hv, double t) override {
        Log("AutoZero " + std::to_string(static_cast<int>(hv)) + " " + std::to_string(static_cast<int>(t)));
        // A value that no test types in, so "-3.00" on the page shows that the result was read
        // back from the device.
        dark = -3.0;
        return 0;
    }
    ResultCode GetTemperature(double* d) override {
        *d = degrees;
        return 0;
    }
    ResultCode GetStatusWord(int* w) override {
        *w = word;
        return 0;
    }
    // Both limits count as valid: 17 and 63 give 0, while 80 gives 1, the refusal that the
    // listener test provokes.
    ResultCode CheckTemperature(double d) override { return d >= 17.0 && d <= 63.0 ? 0 : 1; }
    double GetDarkCurrentCorrectionFactor() override { return factor; }
    void SetDarkCurrentCorrectionFactor(double f) override {
        Log("SetFactor");
        factor = f;
    }
    ResultCode WriteConfig() override {
        Log("WriteConfig");
        return 0;
    }
    int RegisterCallback(int c, CBRegister::Callback f, uintptr_t x) override { return listeners.Register(c, f, x); }
    int UnregisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return listeners.Unregister(c, f, x);
    }
};

// Reads in binary so that line ends and encoded counts compare byte for byte. A file that can't be
// opened gives an empty string, which then fails the caller's comparison.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds nothing to its base; it gives the modulator tests a suite name of their own.
class EmulatedModulatorPage : public EmulatedServicePageTest {};

} // namespace

TEST_F(EmulatedModulatorPage, RefusedWithoutThePassword) {
    // Every password box is refused (the page asks, then the form).
    QTimer refuse;
    QObject::connect(&refuse, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    // Opening the page blocks in a modal loop, so the refusal has to come from a timer that runs
    // inside that loop. It repeats because more than one box may appear, and a single shot would
    // leave the second one open.
    refuse.start(10);
    EXPECT_EQ(Open<CDevPEMDlg>(6), nullptr);
    refuse.stop();
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_NE(boxes.Boxes().back().text.find("Service password required."), std::string::npos)
        << boxes.Boxes().back().text;
}

TEST_F(EmulatedModulatorPage, ShowsTheModuleSetsTheAmplitudeAndFollowsItsListener) {
    ASSERT_NE(g_PEM, nullptr);
    Authorise();
    auto* page = Open<CDevPEMDlg>(6);
    // The message tests for an empty list first, since back() on an empty vector is undefined.
    ASSERT_NE(page, nullptr) << (Texts().empty() ? "" : Texts().back());
    EXPECT_EQ(page->AttachedText()->text(), "Yes.");
    EXPECT_EQ(page->StatusText()->text(), g_PEM->HasError() ? "Error." : "O.K.");
    EXPECT_EQ(page->ModuleIdText()->text(), QString::number(g_PEM->GetModuleSlot()));
    EXPECT_EQ(page->ModuleTypeText()->text(), QString::fromStdString(g_PEM->GetModeName()) +
                                                  QStringLiteral(" (%1)").arg(g_PEM->GetModuleWord()));
    // 65535 has all 16 bits set and is shown as passed; another value is named in the text, so 12
    // would read "Fail at 12."
    const int word = g_PEM->GetMode();
    EXPECT_EQ(page->TestText()->text(),
              word == 65535 ? QStringLiteral("Passed.") : QStringLiteral("Fail at %1.").arg(word));
    EXPECT_FALSE(page->VersionText()->text().isEmpty());
    EXPECT_TRUE(page->AmplitudeEdit()->isEnabled());
    EXPECT_TRUE(page->Listening());

    page->AmplitudeEdit()->SetDoubleValue(1.25);
    page->ApplyButton()->click();
    // The amplitude is read from the device, not from the edit field, so the click's work has to
    // be done first.
    Settle(*thread);
    float volts = 0.0f;
    ASSERT_EQ(g_PEM->GetAmplitude(&volts), 0);
    EXPECT_NEAR(volts, 1.25f, 1e-3);
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();

    // Someone else sets the amplitude: the page follows it.
    g_PEM->SetAmplitude(2.5f);
    // An edit field that holds no number makes GetDoubleValue return false and the wait goes on.
    // The tolerance allows for the rounding of the displayed text.
    ASSERT_TRUE(Until(*thread, [&] {
        double shown = 0.0;
        return page->AmplitudeEdit()->GetDoubleValue(shown) && std::fabs(shown - 2.5) < 1e-3;
    }));
    form->ClosePage(page->Title());
}

// Apply or OK with an amplitude that is no number says so and sends nothing;
// the page stays open.
TEST_F(EmulatedModulatorPage, AnAmplitudeThatIsNoNumberIsRefusedWithAMessage) {
    Authorise();
    // A QPointer turns null when the page is destroyed. If OK closed the page by mistake, the
    // check in the loop would fail cleanly instead of using a dangling pointer.
    QPointer<CDevPEMDlg> page(Open<CDevPEMDlg>(6));
    ASSERT_FALSE(page.isNull());
    // The reference value: it must still be in the device after each of the four combinations of
    // text and button.
    ASSERT_EQ(g_PEM->SetAmplitude(1.5f), 0);
    for (const char* typed : {"", "abc"}) {
        for (QPushButton* button : {page->ApplyButton(), page->OkButton()}) {
            SCOPED_TRACE(std::string("\"") + typed + "\" " + button->text().toStdString());
            // Emptied on each pass, so the comparison below demands exactly one message per click
            // and not a growing list.
            boxes.Clear();
            page->AmplitudeEdit()->setText(QString::fromLatin1(typed));
            button->click();
            Settle(*thread);
            ASSERT_FALSE(page.isNull()) << "the page closed";
            EXPECT_EQ(Texts(), std::vector<std::string>{service::kPemAmplitudeNotANumberText});
            float volts = 0.0f;
            ASSERT_EQ(g_PEM->GetAmplitude(&volts), 0);
            EXPECT_NEAR(volts, 1.5f, 1e-3);
        }
    }
    form->ClosePage(page->Title());
}

TEST_F(EmulatedModulatorPage, AdvancedDialogAppliesSavesAndKeepsValuesOnAFailedSave) {
    Authorise();
    auto* page = Open<CDevPEMDlg>(6);
    ASSERT_NE(page, nullptr);
    // Serves as the reference for the checks and is written back at the end, because the test
    // changes the shared g_PEM.
    const PEM::ControlParameters before = g_PEM->GetControlParameters();
    const std::string file = instrument->Root() + "/Config/Devices/PEMControl.conf";

    // Apply follows the changed mark; Save writes the file.
    int ran = 0;
    page->SetDialogHook([&](QDialog* d) {
        auto* dialog = static_cast<CDevPemAdvDlg*>(d);
        // A zero timer defers the steps until the dialog's event loop runs. The dialog pointer is
        // captured by value, since the hook's local variable is gone by then, and as the timer's
        // context object it cancels the call if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [&, dialog] {
            ++ran;
            EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
            // The edits are addressed by index: 0 is PEMintcpt, 1 PEMslope, 3 CDretard and 4
            // LDretard, as the checks on the stored parameters show.
            EXPECT_EQ(dialog->ValueEdit(3)->text().toDouble(), before.CDretard);
            dialog->ValueEdit(3)->setText(QStringLiteral("1.9"));
            EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
            dialog->ApplyButton()->click();
            EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
            EXPECT_DOUBLE_EQ(g_PEM->GetControlParameters().CDretard, 1.9);
            dialog->ValueEdit(1)->setText(QStringLiteral("0.0031"));
            dialog->SaveButton()->click();
            dialog->ValueEdit(0)->setText(QStringLiteral("-0.2"));
            dialog->reject(); // Cancel: the typed intercept is not stored
        });
    });
    page->AdvancedButton()->click();
    // The counter shows that the scripted steps have started, the busy flag that the page's own
    // work is over. The file is read only after both.
    ASSERT_TRUE(Until(*thread, [&] { return ran == 1 && !page->PageModel().IsBusy(); }));
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();
    PEM::ControlParameters now = g_PEM->GetControlParameters();
    EXPECT_DOUBLE_EQ(now.PEMslope, 0.0031);
    // The slope was saved before Cancel and stays; the intercept was typed after the save and has
    // to keep its earlier value.
    EXPECT_DOUBLE_EQ(now.PEMintcpt, before.PEMintcpt);
    const std::string saved = Slurp(file);
    EXPECT_NE(saved.find("CDretard:1.9"), std::string::npos) << saved;
    EXPECT_NE(saved.find("PEMslope:0.0031"), std::string::npos) << saved;

    // A file that cannot be replaced: the warning, and the values stay stored.
    std::filesystem::remove(file);
    // A directory under the file's name can't be overwritten by a file, which makes the save fail
    // without touching access rights.
    std::filesystem::create_directory(file);
    page->SetDialogHook([&](QDialog* d) {
        auto* dialog = static_cast<CDevPemAdvDlg*>(d);
        QTimer::singleShot(0, dialog, [&, dialog] {
            ++ran;
            dialog->ValueEdit(4)->setText(QStringLiteral("2.5"));
            dialog->SaveButton()->click();
            // Closes with OK this time, after the failed save, so 2.5 is expected in the device
            // although no file was written.
            dialog->OkButton()->click();
        });
    });
    page->AdvancedButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return ran == 2 && !page->PageModel().IsBusy(); }));
    // The empty directory goes before the assertions, which could end the test early, and before
    // the final write, which needs the path free.
    std::filesystem::remove(file);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, service::kPemSaveFailedText);
    EXPECT_DOUBLE_EQ(g_PEM->GetControlParameters().LDretard, 2.5);
    g_PEM->SetControlParameters(before);
    EXPECT_EQ(g_PEM->WriteControlConfig(), 0);
}

// ---- LAAPD page against scripted fakes -----------------------------------------------------------

namespace {

class LaapdPage : public ServicePageTest {
protected:
    // The page goes first, while the form and the thread it uses still exist. The administrator
    // flag is global and would otherwise carry over into later tests.
    void TearDown() override {
        page.reset();
        GetComplianceFlags()->administrator = 0;
        ServicePageTest::TearDown();
    }
    // Builds the page on fresh fakes and keeps raw pointers to them. The page owns the fakes, so
    // apd and channel are valid only until the page is reset or Make runs again.
    CDevAPDDlg* Make() {
        auto fake = std::make_unique<FakeApd>();
        apd = fake.get();
        page.reset(new CDevAPDDlg(
            QStringLiteral("LAAPD"), form, std::move(fake),
            [this](int number) -> std::unique_ptr<service::ServiceChannel> {
                // Only detector 5, the number FakeApd reports, has a channel. A page that asked
                // for another would leave the fixture's channel pointer null.
                if (number != 5)
                    return nullptr;
                auto made = std::make_unique<FakeChannel>();
                channel = made.get();
                return made;
            },
            true));
        // Device setup runs on the worker, as page commands do, and Settle lets its results reach
        // the widgets before the test reads them.
        page->RunOnWorker([model = &page->PageModel()] { model->InitialiseDevices(); });
        Settle(*thread);
        return page.get();
    }
    std::unique_ptr<CDevAPDDlg> page;
    FakeApd* apd = nullptr;
    FakeChannel* channel = nullptr;
};

} // namespace

TEST_F(LaapdPage, RefusedWithoutThePasswordOrTheModulator) {
    QTimer refuse;
    QObject::connect(&refuse, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    refuse.start(10);
    // A try block instead of EXPECT_THROW, because the text of the error is checked too. Reaching
    // the line after the constructor is itself a failure.
    try {
        CDevAPDDlg refused(QStringLiteral("LAAPD"), form, std::make_unique<FakeApd>(), {}, true);
        ADD_FAILURE() << "opened without the password";
    } catch (const service::PageError& e) {
        EXPECT_EQ(std::string(e.what()), "Sorry, Can't open dialog for the LAAPD.\n\nService password required.\n");
    }
    refuse.stop();
    Authorise();
    auto any = [](int) -> std::unique_ptr<service::ServiceChannel> { return std::make_unique<FakeChannel>(); };
    // With the password given, each remaining condition is tried alone: first the last argument is
    // false, then the device is null.
    EXPECT_THROW(CDevAPDDlg(QStringLiteral("LAAPD"), form, std::make_unique<FakeApd>(), any, false),
                 service::PageError);
    EXPECT_THROW(CDevAPDDlg(QStringLiteral("LAAPD"), form, nullptr, any, true), service::PageError);
}

TEST_F(LaapdPage, ShowsTheDeviceDrivesItsControlsAndFollowsItsListeners) {
    Authorise();
    auto* p = Make();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(p->Listening());
    EXPECT_EQ(p->StatusText()->text(), "Ready.");
    EXPECT_EQ(p->DetectorTypeText()->text(), "CD/LD/ORD");
    EXPECT_EQ(p->SensorTypeText()->text(), "LAAPD");
    // The combo index equals the bias mode, and the fake starts in mode 1.
    EXPECT_EQ(p->BiasModeCombo()->currentIndex(), 1);
    EXPECT_EQ(p->BackOffEdit()->text().trimmed(), "12.50");
    // Not an administrator: the factor's Set is refused.
    EXPECT_FALSE(p->Button("setFactor")->isEnabled());

    p->HVEdit()->SetDoubleValue(450.0);
    p->Button("apply")->click();
    // Waits for the log entry, which proves that the command reached the device; the edit field
    // would show 450 even if nothing had been sent.
    ASSERT_TRUE(Until(*thread, [&] { return channel->Has("SetHV 450"); }));
    p->Button("zero")->click();
    ASSERT_TRUE(Until(*thread, [&] { return channel->Has("SwitchOffHV"); }));
    p->Button("biasOff")->click();
    ASSERT_TRUE(Until(*thread, [&] { return apd->Has("SetBias 0 0"); }));
    p->BackOffEdit()->SetDoubleValue(40.0);
    p->Button("setBackOff")->click();
    ASSERT_TRUE(Until(*thread, [&] { return apd->Has("SetDarkCurrent 40"); }));
    p->AutoZeroHVEdit()->SetDoubleValue(700.0);
    p->Button("autoZero")->click();
    // 700 was typed above, while 2000 comes from the page's own timeout field, which this test
    // leaves alone. On failure the message prints both fields and the last logged command.
    ASSERT_TRUE(Until(*thread, [&] { return apd->Has("AutoZero 700 2000"); }, 5000))
        << apd->log.back() << " [" << p->AutoZeroHVEdit()->text().toStdString() << "]["
        << p->AutoZeroTimeoutEdit()->text().toStdString() << "]";
    ASSERT_TRUE(Until(*thread, [&] { return p->BackOffEdit()->text().trimmed() == "-3.00"; }));
    p->Button("autoPM")->click();
    // The log entry appears when the run starts; the button being enabled again marks its end.
    // Waiting for the entry alone would let the next steps overlap the run.
    ASSERT_TRUE(Until(*thread, [&] { return channel->Has("StartAutoPM") && p->Button("autoPM")->isEnabled(); },
                      30000));
    p->Button("save")->click(); // only an administrator saves
    // To show that something did not happen, outstanding work must finish first; otherwise the
    // check would pass simply by being early.
    Settle(*thread);
    EXPECT_FALSE(apd->Has("WriteConfig"));

    // Reads on request.
    apd->degrees = 31.5;
    p->Button("temperature")->click();
    ASSERT_TRUE(Until(*thread, [&] { return p->TemperatureEdit()->text().trimmed() == "31.500"; }));
    // A status word of 4 is shown as an error on request. The fake keeps it, so the "OK" that
    // follows comes from the listener's value and not from another read.
    apd->word = 4;
    p->Button("overload")->click();
    ASSERT_TRUE(Until(*thread, [&] { return p->OverloadText()->text() == "Error"; }));

    // The listeners post to the page.
    apd->listeners.Fire(4, devices::PackInt(0).a);
    ASSERT_TRUE(Until(*thread, [&] { return p->OverloadText()->text() == "OK"; }));
    apd->listeners.Fire(2, devices::PackFloat(7.25f).a);
    ASSERT_TRUE(Until(*thread, [&] { return p->BackOffEdit()->text().trimmed() == "7.25"; }));
    apd->listeners.Fire(3, devices::PackFloat(80.0f).a); // outside the sensor's range
    ASSERT_TRUE(Until(*thread, [&] { return p->TemperatureEdit()->text() == "----"; }));
    // The fake is changed before its listener fires, so the page gets the same answer whether it
    // uses the fired values or asks the device.
    apd->mode = 2;
    apd->volts = 220.0;
    apd->listeners.Fire(0, 2, devices::PackFloat(220.0f).a);
    ASSERT_TRUE(Until(*thread, [&] { return p->BiasModeCombo()->currentIndex() == 2; }));
    EXPECT_EQ(p->BiasEdit()->text().trimmed(), "220.0");
    // The voltage listener belongs to the channel's own table, so its channel 0 doesn't clash with
    // the bias listener's channel 0.
    channel->listeners.Fire(0, devices::PackFloat(321.0f).a);
    ASSERT_TRUE(Until(*thread, [&] { return p->HVEdit()->text().trimmed() == "321.0"; }));
}

TEST_F(LaapdPage, AnAdministratorSetsTheFactor) {
    // Set before Make, so that the page is built and initialised with the right already in place.
    // TearDown clears it again.
    GetComplianceFlags()->administrator = 1;
    Authorise();
    auto* p = Make();
    ASSERT_TRUE(p->Button("setFactor")->isEnabled());
    p->FactorEdit()->SetDoubleValue(1.5);
    p->Button("setFactor")->click();
    ASSERT_TRUE(Until(*thread, [&] { return apd->Has("SetFactor"); }));
    EXPECT_DOUBLE_EQ(apd->factor, 1.5);
    p->Button("save")->click();
    ASSERT_TRUE(Until(*thread, [&] { return apd->Has("WriteConfig"); }));
}

// ---- Photodiode array page against scripted fakes ------------------------------------------------

namespace {

// Stands in for the array's settings: always online, with setters that accept every value. Only
// the integration period and the calibration are logged; the others are checked through the
// atomics.
class FakePda : public service::ServicePda {
public:
    // The preset index counts from 0, so 2 selects the third radio button when the page opens.
    std::atomic<int> integration{1000}, scan{921}, gain{40}, preset{2};
    std::atomic<double> offset{0.0}, a0{200.0}, a1{100.0}, a2{0.0};
    std::mutex lock;
    std::vector<std::string> log;
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    void Log(std::string text) {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back(std::move(text));
    }
    bool Initialise() override { return true; }
    bool IsConnected() override { return true; }
    bool IsAcquiring() override { return true; }
    bool IsBusy() override { return false; }
    void UseNormalScanning() override {}
    void UseFastScanning() override {}
    ResultCode SetIntegrationPeriod(int us) override {
        Log("Integration " + std::to_string(us));
        integration = us;
        return 0;
    }
    ResultCode GetIntegrationPeriod(int* us) override { return *us = integration, 0; }
    ResultCode SetScanPeriod(int us) override { return scan = us, 0; }
    ResultCode GetScanPeriod(int* us) override { return *us = scan, 0; }
    ResultCode SetOffset(double v) override { return offset = v, 0; }
    ResultCode GetOffset(double* v) override { return *v = offset, 0; }
    ResultCode SetGain(int g) override { return gain = g, 0; }
    ResultCode GetGain(int* g) override { return *g = gain, 0; }
    ResultCode SelectPreset(int i, bool) override { return preset = i, 0; }
    bool WritePresetFile(double, int, int, int, bool) override { return true; }
    void SetCalibration(double x0, double x1, double x2) override {
        Log("Calibration");
        a0 = x0;
        a1 = x1;
        a2 = x2;
    }
    bool ComputeWavelengths() override { return true; }
    ResultCode WriteConfig() override { return 0; }
    // Four wavelengths, to match GetArraySize and the four values in the acquisition fake's
    // channel data. The plot limits of 300 and 600 come from the two ends.
    std::vector<float> GetWavelengths() override { return {300, 400, 500, 600}; }
    int GetArraySize() override { return 4; }
    int GetCurrentPreset() override { return preset; }
    double A0() override { return a0; }
    double A1() override { return a1; }
    double A2() override { return a2; }
    int GetModuleSlot() override { return 6; }
};

// Supplies one fixed spectrum and reports that it is not acquiring, so a run has no frames to wait
// for. The counters tell a test how often frames were read and how often the configuration copy
// was loaded.
class FakePdaAcquire : public service::ServicePdaAcquire {
public:
    std::atomic<int> mode{33}, reads{0}, loads{0};
    std::mutex lock;
    std::vector<float> dark;
    int GetMode() override { return mode; }
    ResultCode SetMode(int m) override { return mode = m, 0; }
    ResultCode SetSampleCount(int) override { return 0; }
    ResultCode ReadFrames() override { return ++reads, 0; }
    int GetChannelCount() override { return 1; }
    bool IsAcquiring() override { return false; }
    int GetCurrentCopiedFrame() override { return 0; }
    std::vector<float> GetChannelData() override { return {0.5f, 1.0f, 1.5f, 2.0f}; }
    void SetDarkCounts(std::vector<float> d) override {
        // A vector can't be read while another thread replaces it, so both accessors lock, and the
        // getter returns a copy.
        std::lock_guard<std::mutex> hold(lock);
        dark = std::move(d);
    }
    std::vector<float> GetDarkCounts() override {
        std::lock_guard<std::mutex> hold(lock);
        return dark;
    }
    std::vector<float> Dark() { return GetDarkCounts(); }
    ResultCode SaveDarkCurrent() override { return 0; }
    ResultCode LoadDarkCurrent() override {
        // Counted before the dark counts are set, so a test that waits for the counter must still
        // settle before it compares them. The nines differ from the measured spectrum and show
        // which source was used.
        ++loads;
        SetDarkCounts({9.0f, 9.0f, 9.0f, 9.0f});
        return 0;
    }
};

class ArrayPage : public ServicePageTest {
protected:
    // The folder check is fatal because the dark count file is kept under that path. Administrator
    // rights are given to the whole suite.
    void SetUp() override {
        ServicePageTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        GetComplianceFlags()->administrator = 1;
    }
    void TearDown() override {
        page.reset();
        GetComplianceFlags()->administrator = 0;
        ServicePageTest::TearDown();
    }
    // Follows the pattern of the LAAPD fixture: the page owns both fakes, and pda and acquire stay
    // valid until it is reset. The configuration path lies inside the temporary folder, so no test
    // writes to a real installation.
    CDevPDADlg* Make() {
        auto p = std::make_unique<FakePda>();
        pda = p.get();
        auto a = std::make_unique<FakePdaAcquire>();
        acquire = a.get();
        page.reset(new CDevPDADlg(QStringLiteral("Photodiode Array"), form, std::move(p), std::move(a), nullptr,
                                  folder.path() + "/Config"));
        page->RunOnWorker([model = &page->PageModel()] { model->InitialiseDevices(); });
        Settle(*thread);
        return page.get();
    }
    std::string DarkFile() const { return (folder.path() + "/Config/PDAdc").toStdString(); }

    // Declared before the page, so it is destroyed after it and the files outlive their user.
    QTemporaryDir folder;
    std::unique_ptr<CDevPDADlg> page;
    FakePda* pda = nullptr;
    FakePdaAcquire* acquire = nullptr;
};

} // namespace

TEST_F(ArrayPage, KeepsTheLockRuleSetsValuesAndCalibration) {
    auto* p = Make();
    EXPECT_EQ(p->StatusText()->text(), "Online.");
    EXPECT_EQ(p->ArraySizeText()->text(), "4");
    EXPECT_EQ(p->ModuleIdText()->text(), "6");
    EXPECT_TRUE(p->PresetRadio(2)->isChecked());
    EXPECT_EQ(p->TestStatusText()->text().isEmpty() || p->TestStatusText()->text() == "Ready", true);

    // Preset 1 without the service password: the lock cannot be cleared.
    p->PresetRadio(0)->click();
    // Radio button 0 is preset 1. The device's preset and the disabled lock box are waited for
    // together, since the widgets may follow later than the device.
    ASSERT_TRUE(Until(*thread, [&] { return pda->preset == 0 && !p->LockBox()->isEnabled(); }));
    EXPECT_TRUE(p->LockBox()->isChecked());
    EXPECT_FALSE(p->SettingEdit(service::PdaSetting::Gain)->isEnabled());
    // The password widens it.
    Authorise();
    p->Button("password")->click();
    ASSERT_TRUE(Until(*thread, [&] { return p->LockBox()->isEnabled(); }));
    EXPECT_FALSE(p->Button("password")->isEnabled());
    p->LockBox()->click();
    ASSERT_TRUE(Until(*thread, [&] { return p->SettingEdit(service::PdaSetting::IntegrationPeriod)->isEnabled(); }));

    // The field holds a thousandth of the device's unit: 12.345 typed in is sent as 12345.
    p->SettingEdit(service::PdaSetting::IntegrationPeriod)->setText(QStringLiteral("12.345")); // typed
    p->SettingSetButton(service::PdaSetting::IntegrationPeriod)->click();
    ASSERT_TRUE(Until(*thread, [&] { return pda->Has("Integration 12345"); }));
    ASSERT_TRUE(Until(*thread, [&] { return p->Button("save")->isEnabled(); })); // the preset changed

    // Calibration: asked first, then stored.
    ASSERT_FALSE(p->CalibrationEdit(0)->isReadOnly());
    p->CalibrationEdit(0)->setText(QStringLiteral("190.5"));
    // The answer is queued before the click because the question comes up while the click is being
    // handled.
    boxes.QueueAnswer(IDYES);
    p->Button("setCalibration")->click();
    ASSERT_TRUE(Until(*thread, [&] { return pda->Has("Calibration"); }));
    EXPECT_DOUBLE_EQ(pda->a0, 190.5);
}

TEST_F(ArrayPage, PlotsATestSpectrumAndStopsAutoRepeat) {
    auto* p = Make();
    p->Button("start")->click();
    // RunActive alone may be false before the run has begun; the plotted series proves that a run
    // has come to its end.
    ASSERT_TRUE(Until(*thread, [&] { return !p->RunActive() && p->Plot()->SeriesCount() == 1; }));
    EXPECT_EQ(acquire->reads, 1);
    EXPECT_EQ(p->TestStatusText()->text(), "Ready");
    EXPECT_EQ(p->Plot()->Series(0).name, QStringLiteral("pda"));
    p->show();
    Settle(*thread);
    p->grab().save(QStringLiteral("pda-page.png")); // a look at the layout, in the build folder
    EXPECT_TRUE(p->Button("start")->isEnabled());
    EXPECT_FALSE(p->Button("stop")->isEnabled());

    p->AutoRepeatBox()->setChecked(true);
    p->Button("start")->click();
    // The counter already stands at 1 from the first run, so reaching 4 takes three more spectra
    // and shows that the run repeats by itself.
    ASSERT_TRUE(Until(*thread, [&] { return acquire->reads >= 4; }));
    EXPECT_TRUE(p->Button("stop")->isEnabled());
    EXPECT_FALSE(p->Button("start")->isEnabled());
    // Help opens the page's own section, also while the page runs.
    QPushButton* help = nullptr;
    // Looks for the button by its caption, mnemonic mark included, so changing the caption breaks
    // this search.
    for (QPushButton* b : p->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Help"))
            help = b;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isEnabled());
    QStringList opened;
    // The replacement refers to the local list, so it is taken out again right after the click.
    support::qt::SetHelpShower([&](const QString& page) { opened << page; });
    help->click();
    support::qt::SetHelpShower({});
    EXPECT_EQ(opened, QStringList{QStringLiteral("control-window.html#devices-pda")});
    p->Button("stop")->click();
    ASSERT_TRUE(Until(*thread, [&] { return !p->RunActive(); }));
    // Read once the run has ended. If the repeat were still alive, the count would grow during the
    // settling.
    const int after = acquire->reads;
    Settle(*thread);
    EXPECT_EQ(acquire->reads, after);
    EXPECT_EQ(p->TestStatusText()->text(), "Ready");
}

TEST_F(ArrayPage, MeasuresSavesRecallsClearsAndShowsDarkCounts) {
    auto* p = Make();
    // No lamp shutter: the page asks; Cancel leaves everything as it was.
    boxes.QueueAnswer(IDCANCEL);
    p->Button("measure")->click();
    ASSERT_TRUE(Until(*thread, [&] { return boxes.Count() == 1 && !p->RunActive(); }));
    EXPECT_EQ(boxes.Boxes()[0].text, service::kPdaShutterQuestion);
    // Cancel must stop the measurement before the first frame is read, not merely throw the result
    // away.
    EXPECT_EQ(acquire->reads, 0);
    EXPECT_TRUE(p->Button("measure")->isEnabled());

    boxes.QueueAnswer(IDOK);
    p->Button("measure")->click();
    ASSERT_TRUE(Until(*thread, [&] { return !p->RunActive() && acquire->reads == 1; }));
    EXPECT_EQ(acquire->Dark(), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    // Measuring updates the file as well as the device, and the bytes must match the encoder's
    // output for the same four counts.
    EXPECT_EQ(Slurp(DarkFile()), service::EncodeDarkCounts({0.5f, 1.0f, 1.5f, 2.0f}));

    p->Button("clear")->click();
    ASSERT_TRUE(Until(*thread, [&] { return acquire->Dark() == std::vector<float>(4, 0.0f); }));

    // The user's copy is recalled without touching the configuration copy.
    // The box comes after the counts are set: both are waited for.
    const size_t shown = boxes.Count();
    p->Button("recall")->click();
    ASSERT_TRUE(Until(*thread, [&] { return acquire->Dark()[3] == 2.0f && boxes.Count() > shown; }));
    // Still zero: the measured values came from the user's file, whereas a load would have given
    // nines.
    EXPECT_EQ(acquire->loads, 0);
    EXPECT_EQ(boxes.Boxes().back().text, service::kPdaRecallOkText);

    // A damaged copy is refused: the configuration copy is loaded instead and
    // written back whole.
    {
        std::ofstream damaged(DarkFile(), std::ios::binary | std::ios::trunc);
        damaged << "\x07\x00\x00\x00garbage";
    }
    p->Button("recall")->click();
    ASSERT_TRUE(Until(*thread, [&] { return acquire->loads == 1; }));
    // The load is counted before the counts are replaced and the file is rewritten, so both checks
    // below need this pause.
    Settle(*thread);
    EXPECT_EQ(acquire->Dark(), std::vector<float>(4, 9.0f));
    EXPECT_EQ(Slurp(DarkFile()), service::EncodeDarkCounts(std::vector<float>(4, 9.0f)));

    // All dark counts equal: y from -0.1 to 0.1 (after the clear, zeros).
    p->Button("clear")->click();
    Settle(*thread);
    p->Button("show")->click();
    // With equal counts the range would have no height, so the plot gets 0.1 on either side of 0.
    // The x limits are the first and last wavelength, 300 and 600.
    ASSERT_TRUE(Until(*thread, [&] { return std::fabs(p->Plot()->Limits().yMax - 0.1f) < 1e-6f; }));
    EXPECT_NEAR(p->Plot()->Limits().yMin, -0.1f, 1e-6f);
    EXPECT_NEAR(p->Plot()->Limits().xMin, 300.0f, 1e-3f);
    EXPECT_NEAR(p->Plot()->Limits().xMax, 600.0f, 1e-3f);
    EXPECT_EQ(p->Plot()->SeriesCount(), 1);
}
