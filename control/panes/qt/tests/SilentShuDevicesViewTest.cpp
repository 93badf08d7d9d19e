// The E-SHU page's stirrer and titration dialogs in front of devices that
// stop answering: the window is never held while a driver waits for its
// reply, what was not read is shown as unknown, nothing unknown is sent,
// and a failure is reported, never shown as success.

#include "panes/qt/ShuDialogs.h"
#include "panes/qt/ShuWin.h"

#include "../../tests/FakeShuDevices.h"
#include "acquisition/LateControllerReadings.h"
#include "datamodel/DataStore.h"
#include "devices/EmuSyringe.h"
#include "support/MessageBox.h"

#include "DeviceGate.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace silentshu {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the window thread may be held: 50 ms, times QM_TIMING_SLACK on
// a busy machine. A window that waited for a silent driver would be held
// for the driver's whole wait.
milliseconds HeldBound() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int factor = slack ? std::max(1, std::atoi(slack)) : 1;
    return milliseconds(50 * factor);
}

// The driver's wait for a reply that never comes.
constexpr milliseconds kDriverWait{400};

// Every exchange with a device passes here: while it is shut, the exchange
// waits the driver's time-out and fails.
class Gate : public panestest::DeviceGate {
public:
    bool Pass() { return PassWithin(kDriverWait); }
};

class SilentStirrer : public Stirrer {
public:
    explicit SilentStirrer(Gate& gate) : m_gate(gate) {}
    bool IsConnected() override { return m_gate.Pass(); }
    bool Initialise() override { return m_gate.Pass(); }
    const char* GetName() override { return "EUStirrer"; }
    ResultCode SetSpeed(int s) override {
        ++attempts;
        if (!m_gate.Pass()) return 1;
        speed = s;
        return Stirrer::SetSpeed(s);
    }
    ResultCode GetSpeed(uint32_t* s) override {
        if (!m_gate.Pass()) return 1;
        *s = static_cast<uint32_t>(speed.load());
        return 0;
    }
    std::atomic<int> attempts{0};
    std::atomic<int> speed{40};

private:
    Gate& m_gate;
};

// A titrator whose exchanges pass one gate and whose syringes' exchanges
// (their step mode, and counting them, which opens the chain) pass another.
class GatedSyringe : public EmuSyringe {
public:
    GatedSyringe(const std::string& address, Gate& gate) : EmuSyringe(address), m_gate(gate) {}
    ResultCode GetParameterM(uint32_t* value) override {
        ++stepQueries;
        if (!m_gate.Pass()) return 1;
        return EmuSyringe::GetParameterM(value);
    }
    std::atomic<int> stepQueries{0};

private:
    Gate& m_gate;
};

class SilentTitrator : public Titrator {
public:
    SilentTitrator(Gate& gate, Gate& syringeGate) : m_gate(gate), m_syringeGate(syringeGate) {
        for (int i = 0; i < 2; ++i) {
            auto s = std::make_unique<GatedSyringe>("a" + std::to_string(i), syringeGate);
            s->Initialise();
            m_syringes.push_back(s.get());
            m_owned.push_back(std::move(s));
        }
    }
    bool IsConnected() override { return m_gate.Pass(); }
    bool Initialise() override {
        ++initialisations;
        return m_gate.Pass();
    }
    void Stop() override {}
    int GetState() override { return 1; }
    int GetSyringeCount() override {
        return m_syringeGate.Pass() ? static_cast<int>(m_syringes.size()) : 0;
    }
    ResultCode FlushSyringe(int) override { return 0; }
    ResultCode SetConcentration(float) override { return 0; }
    ResultCode SetVolume(float) override { return 0; }
    GatedSyringe& First() { return *m_owned.front(); }
    std::atomic<int> initialisations{0};

private:
    Gate& m_gate;
    Gate& m_syringeGate;
    std::vector<std::unique_ptr<GatedSyringe>> m_owned;
};

// A six-position cell changer asked over a line that may go silent.
class SilentChanger : public NullCellchanger {
public:
    explicit SilentChanger(Gate& gate) : m_gate(gate) { SetMaxPosition(6); }
    bool IsConnected() override { return m_gate.Pass(); }

private:
    Gate& m_gate;
};

// The times the window thread was held, by what it was doing.
struct Holds {
    std::vector<std::pair<std::string, milliseconds>> held;
    void Add(const std::string& what, Clock::time_point from) {
        held.emplace_back(what,
                          std::chrono::duration_cast<milliseconds>(Clock::now() - from));
    }
    void Timed(const std::string& what, const std::function<void()>& action) {
        const auto from = Clock::now();
        action();
        Add(what, from);
    }
    void Check() const {
        for (const auto& [what, ms] : held) EXPECT_LE(ms.count(), HeldBound().count()) << what;
    }
};

struct SilentShuDevices : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    fs::path folder;
    std::string savedQuellDir;
    Gate gate;
    FakeSsc ssc;
    // The devices outlive what the dialogs leave out (as the program's do).
    std::unique_ptr<SilentStirrer> stirrerKept;
    Gate syringeGate;
    std::unique_ptr<SilentTitrator> titratorKept;
    std::unique_ptr<SilentChanger> changerKept;

    void SetUp() override {
        folder = fs::temp_directory_path() / ("qm_silentshu_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Config" / "Dimensions");
        if (const char* q = std::getenv("QuellDir")) savedQuellDir = q;
        ::setenv("QuellDir", folder.c_str(), 1);
        fs::remove_all(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                           .toStdString());
    }
    void TearDown() override {
        // What the dialogs left out reaches its end before the devices go.
        gate.Open();
        EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
        if (savedQuellDir.empty()) ::unsetenv("QuellDir");
        else ::setenv("QuellDir", savedQuellDir.c_str(), 1);
        fs::remove_all(folder);
    }

    std::unique_ptr<CSHUWin> Page(Stirrer* stirrer, Titrator* titrator,
                                  AutoCellchanger* changer = nullptr) {
        ESHUModel::Devices devices;
        devices.ssc = &ssc;
        devices.stirrer = stirrer;
        devices.titrator = titrator;
        devices.changer = changer;
        SHUContainerModel::Units units;
        units.ssc = &ssc;
        auto pane = std::make_unique<CSHUWin>(units, devices, nullptr);
        pane->Init("EUSSC");
        pane->show();
        return pane;
    }

    bool Boxed(const std::string& text) const {
        for (const auto& box : boxes.Boxes())
            if (box.text.find(text) != std::string::npos) return true;
        return false;
    }
};

// A stirrer silent from the start: the dialog opens at once, says that the
// stirrer does not answer, shows no speed it did not read and offers no
// control of it; OK leaves the page's values as they were, and a dialog
// closed while its stirrer is still being asked closes at once.
TEST_F(SilentShuDevices, ASilentStirrerHoldsNoWindowAndItsDialogSaysSo) {
    stirrerKept = std::make_unique<SilentStirrer>(gate);
    SilentStirrer& stirrer = *stirrerKept;
    gate.Shut();
    auto pane = Page(&stirrer, nullptr);
    CESHUWin* page = pane->EshuPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->StirrerButton()->isEnabled());
    const int speedBefore = page->Model().stirrerSpeed;
    Holds holds;

    Clock::time_point from;
    QString speedAtOpen, statusAtOpen, statusLater, speedLater;
    bool sliderLater = true;
    page->runners.stirrer = [&](CShuStirrerDlg& d) {
        holds.Add("stirrer dialog opened", from);
        speedAtOpen = d.SpeedEdit()->text();
        statusAtOpen = d.StatusLabel()->text();
        EXPECT_FALSE(d.SpeedSlider()->isEnabled());
        // The driver gives up: the dialog says so.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return d.StatusLabel()->text() == QStringLiteral("The stirrer does not answer."); },
            10000));
        statusLater = d.StatusLabel()->text();
        speedLater = d.SpeedEdit()->text();
        sliderLater = d.SpeedSlider()->isEnabled();
        holds.Timed("stirrer dialog accepted", [&] { d.accept(); });
        EXPECT_NE(d.result(), QDialog::Accepted);
        from = Clock::now();
        return d.result() == QDialog::Accepted;
    };
    from = Clock::now();
    page->StirrerButton()->click();
    holds.Add("stirrer dialog closed", from);
    EXPECT_EQ(speedAtOpen, QStringLiteral("unknown"));
    EXPECT_FALSE(statusAtOpen.isEmpty());
    EXPECT_EQ(speedLater, QStringLiteral("unknown"));
    EXPECT_FALSE(sliderLater);
    EXPECT_EQ(page->Model().stirrerSpeed, speedBefore);

    // Closed while the stirrer is still being asked.
    page->runners.stirrer = [&](CShuStirrerDlg& d) {
        holds.Add("stirrer dialog opened again", from);
        d.reject();
        from = Clock::now();
        return false;
    };
    from = Clock::now();
    page->StirrerButton()->click();
    holds.Add("stirrer dialog closed at once", from);

    holds.Check();
    EXPECT_EQ(stirrer.attempts.load(), 0) << "no speed was sent";
    EXPECT_EQ(boxes.Count(), 0u);
}

// A stirrer that answers while the dialog opens and then goes silent: the
// speed read is shown; a speed set is tried seven times on the stirrer's
// worker while the window goes on, and when every try fails the dialog says
// so and shows the speed the stirrer had again.
TEST_F(SilentShuDevices, ASpeedTheSilentStirrerDidNotTakeIsReported) {
    stirrerKept = std::make_unique<SilentStirrer>(gate);
    SilentStirrer& stirrer = *stirrerKept;
    auto pane = Page(&stirrer, nullptr);
    CESHUWin* page = pane->EshuPage();
    ASSERT_NE(page, nullptr);
    Holds holds;

    Clock::time_point from;
    page->runners.stirrer = [&](CShuStirrerDlg& d) {
        holds.Add("stirrer dialog opened", from);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.SpeedSlider()->isEnabled(); }, 10000));
        EXPECT_EQ(d.SpeedEdit()->value(), 40);
        gate.Shut();
        holds.Timed("speed applied", [&] {
            d.SpeedSlider()->setValue(120);
            emit d.SpeedSlider()->sliderReleased();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return Boxed("Failed to set stirrer speed."); },
                                    20000));
        EXPECT_EQ(stirrer.attempts.load(), 7);
        EXPECT_EQ(d.SpeedEdit()->value(), 40);
        EXPECT_EQ(d.SpeedSlider()->value(), 40);
        holds.Timed("stirrer dialog accepted", [&] { d.accept(); });
        from = Clock::now();
        return d.result() == QDialog::Accepted;
    };
    from = Clock::now();
    page->StirrerButton()->click();
    holds.Add("stirrer dialog closed", from);
    EXPECT_EQ(page->Model().stirrerSpeed, 40) << "the speed the stirrer kept";
    EXPECT_EQ(stirrer.speed.load(), 40);
    EXPECT_EQ(boxes.Count(), 1u);
    holds.Check();
}

// A titrator that stops answering: the page's Titration button and the
// dialog's "Enable Titration" never hold the window; the page opens no
// dialog for a titrator that did not say it is there and says so; a
// titration the titrator did not confirm stays disabled and says why; and
// volumes are never corrected to a syringe step the titrator did not tell.
TEST_F(SilentShuDevices, ASilentTitratorHoldsNoWindowAndNothingItDidNotSayIsTaken) {
    titratorKept = std::make_unique<SilentTitrator>(gate, syringeGate);
    SilentTitrator& titrator = *titratorKept;
    auto pane = Page(nullptr, &titrator);
    CESHUWin* page = pane->EshuPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->TitrationButton()->isEnabled());
    Holds holds;

    // Silent when asked whether it is there: no dialog, the message.
    int opened = 0;
    page->runners.titration = [&](CTitrationDlg&) {
        ++opened;
        return false;
    };
    gate.Shut();
    holds.Timed("titration asked for", [&] { page->TitrationButton()->click(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Boxed("The titration unit is not available."); },
                                10000));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(page->TitrationLabel()->text(), QStringLiteral("Titration: Disabled"));

    // There, then silent as titration is enabled.
    gate.Open();
    bool done = false;
    page->runners.titration = [&](CTitrationDlg& d) {
        ++opened;
        gate.Shut();
        holds.Timed("titration enabled", [&] { d.EnableBox()->click(); });
        EXPECT_FALSE(d.EnableBox()->isChecked()) << "not before the titrator confirms it";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Boxed("The titrator system failed initialisation."); }, 10000));
        EXPECT_FALSE(d.EnableBox()->isChecked());
        EXPECT_FALSE(d.GenerateButton()->isEnabled());

        // It answers, but its syringe does not tell its step mode.
        gate.Open();
        syringeGate.Shut();
        holds.Timed("titration enabled again", [&] { d.EnableBox()->click(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.EnableBox()->isChecked(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return titrator.First().stepQueries.load() > 0; },
                                    10000));
        holds.Timed("protocol chosen", [&] { d.ModeButton(2)->click(); });
        d.Model().initialVolume = 1.0;
        d.Show();
        d.VolumesEdit()->setPlainText(QStringLiteral(" 0.1234567\n 0.2345678\n"));
        d.ToConcentrationsButton()->click();
        const QString volumes = d.VolumesEdit()->toPlainText();
        EXPECT_FALSE(volumes.isEmpty());
        holds.Timed("auto correct clicked", [&] { d.AutoCorrectBox()->click(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return Boxed("step mode"); }, 10000));
        EXPECT_EQ(d.VolumesEdit()->toPlainText(), volumes) << "no correction to unknown steps";
        holds.Timed("titration dialog closed", [&] { d.reject(); });
        done = true;
        return false;
    };
    holds.Timed("titration asked for again", [&] { page->TitrationButton()->click(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(opened, 1);
    holds.Check();
}

// A titrator and a cell changer that do not answer as the E-SHU page opens:
// the page opens at once; the samples wait for the changer's answer (Set up
// says why, a run is refused with the reason); the titrant syringe's volume
// is unknown until the titrator tells it; and the titration dialog is set
// up without waiting for the syringes.
TEST_F(SilentShuDevices, TheEshuPageAndItsTitrationDialogWaitForNeitherTitratorNorChanger) {
    titratorKept = std::make_unique<SilentTitrator>(gate, syringeGate);
    changerKept = std::make_unique<SilentChanger>(gate);
    Holds holds;
    gate.Shut();
    syringeGate.Shut();
    std::unique_ptr<CSHUWin> pane;
    holds.Timed("page opened", [&] { pane = Page(nullptr, titratorKept.get(), changerKept.get()); });
    CESHUWin* page = pane->EshuPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->SetupButton()->isEnabled());
    EXPECT_EQ(page->SetupButton()->toolTip(), QStringLiteral("Asking the cell changer..."));
    EXPECT_EQ(page->Model().syringeVolume, 0.0);
    DataStore early;
    holds.Timed("run's template asked for", [&] { EXPECT_FALSE(page->Exchange(early, 0)); });
    EXPECT_NE(page->Model().refusal.find("cell changer has not yet answered"), std::string::npos);

    // The drivers give up: no changer, and the syringe's volume stays untold.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->SetupButton()->isEnabled(); }, 10000));
    EXPECT_TRUE(page->SetupButton()->toolTip().isEmpty());
    EXPECT_FALSE(page->Model().UsesChanger());
    DataStore stored;
    EXPECT_TRUE(page->Exchange(stored, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Model().ReadingOut(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->Model().syringeVolume, 0.0);

    // Both answer: a page opened now learns the changer's positions and the
    // syringe's volume.
    gate.Open();
    syringeGate.Open();
    holds.Timed("page opened again", [&] { pane = Page(nullptr, titratorKept.get(), changerKept.get()); });
    page = pane->EshuPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->SetupButton()->isEnabled() && page->Model().syringeVolume > 0.0; },
        10000));
    EXPECT_TRUE(page->Model().UsesChanger());
    EXPECT_EQ(page->Model().changerPositions, 6);
    EXPECT_EQ(page->Model().syringeVolume, 1.0);

    // Titration on, the syringes silent: the dialog is set up at once with
    // the volume told before.
    page->Model().titrationEnabled = 1;
    syringeGate.Shut();
    Clock::time_point from;
    bool opened = false;
    page->runners.titration = [&](CTitrationDlg& d) {
        holds.Add("titration dialog set up", from);
        opened = true;
        EXPECT_TRUE(d.EnableBox()->isChecked());
        EXPECT_EQ(d.Model().syringeVolume, 1.0);
        return false;
    };
    from = Clock::now();
    page->TitrationButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
    holds.Check();
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace silentshu
