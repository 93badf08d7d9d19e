// The E-SHU page's stirrer dialog in front of a stirrer that stops
// answering: the window is never held while a driver waits for its
// reply, what was not read is shown as unknown, nothing unknown is sent,
// and a failure is reported, never shown as success.

#include "panes/qt/ShuDialogs.h"
#include "panes/qt/ShuWin.h"

#include "../../tests/FakeShuDevices.h"
#include "acquisition/LateControllerReadings.h"
#include "support/MessageBox.h"

#include <QCoreApplication>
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
class Gate {
public:
    bool Pass() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kDriverWait, [this] { return m_open; });
    }
    void Shut() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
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

    std::unique_ptr<CSHUWin> Page(Stirrer* stirrer, Titrator* titrator) {
        ESHUModel::Devices devices;
        devices.ssc = &ssc;
        devices.stirrer = stirrer;
        devices.titrator = titrator;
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

} // namespace silentshu
