// The start-up's parts that need no instrument: the installation values,
// the single instance, the splash and the main frame's timers and close.

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/InstallationValues.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SingleInstance.h"
#include "shell/qt/SplashDlg.h"
#include "shell/qt/ZirvanXPView.h"

#include "support/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QtCore/qtestsupport_core.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Runs the event loop until done holds or ms have passed, and returns whether it held. Posted
// messages and timer ticks are delivered only while the loop runs, so a result that depends on
// them is awaited here and not read straight after the call that causes it.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    return QTest::qWaitFor(done, ms);
}

// The machine-wide settings of the test program's settings root.
class InstallationValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two machine-wide files are in play: this one holds the program's own values (folders,
        // viewer, emulator), the next one the values kept at the maker's level (the compliance
        // switches). QM_TEST_SETTINGS_ROOT must already be set, as both paths are built from it.
        m_file = qgetenv("QM_TEST_SETTINGS_ROOT") + "/system/Orvane Ltd/Quellmark.conf";
        m_maker = qgetenv("QM_TEST_SETTINGS_ROOT") + "/system/Orvane Ltd.conf";
        QDir().mkpath(m_folder.path() + "/Config/Devices");
        // A successful ReadInstallationValues sets QuellDir for the whole process, so the old
        // value is kept for TearDown to put back.
        m_oldQuellDir = qgetenv("QuellDir");
    }
    void TearDown() override {
        // Both files lie outside m_folder, which cleans up only after itself. Left behind, they
        // would supply values to the next test that expects them to be missing.
        QFile::remove(m_file);
        QFile::remove(m_maker);
        qputenv("QuellDir", m_oldQuellDir);
    }
    void Write(const QString& file, const QMap<QString, QString>& values) {
        QSettings settings(file, QSettings::IniFormat);
        // Clearing first drops the keys of the previous case, so that a value a case leaves out is
        // really missing. The new values are on disk once settings is destroyed at the end of this
        // function, before the caller reads them.
        settings.clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QString Config() const { return m_folder.path() + "/Config"; }
    QString m_file, m_maker;
    QTemporaryDir m_folder;
    QByteArray m_oldQuellDir;
};

TEST_F(InstallationValuesTest, RefusesMissingValuesAndFoldersWithTheirNames) {
    struct Case {
        QMap<QString, QString> values;
        // Only a part of the message, since the rest varies with the test's folders; the search
        // below accepts it at any position.
        std::string expected;
    };
    const QString config = Config();
    // Each case has one fault for the reader to name: ConfigDir is missing, ConfigDir does not
    // exist, QelDataApp is missing, and last, ConfigDir exists but its final part is "Devices" and
    // not "Config". DevicesDir is valid in all four, so it cannot be what makes the reading fail.
    const Case cases[] = {
        {{{"DevicesDir", config + "/Devices"}, {"QelDataApp", "/bin/true"}},
         "Could not read the value ConfigDir of the settings file "},
        {{{"ConfigDir", "/no/such/Config"}, {"DevicesDir", config}, {"QelDataApp", "x"}},
         "Error!\n\nCan't find configuration directory: /no/such/Config.\n\n"},
        {{{"ConfigDir", config}, {"DevicesDir", config + "/Devices"}},
         "Could not read the value QelDataApp of the settings file "},
        {{{"ConfigDir", config + "/Devices"}, {"DevicesDir", config}, {"QelDataApp", "x"}},
         "a folder named Config is expected"},
    };
    for (const Case& c : cases) {
        Write(m_file, c.values);
        InstallationValues values;
        std::string message;
        EXPECT_FALSE(ReadInstallationValues(values, message));
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find("Please reinstall the software"), std::string::npos);
    }
}

TEST_F(InstallationValuesTest, ConfigDirBecomesTheOneConfigurationRoot) {
    Write(m_file, {{"ConfigDir", Config()},
                   {"DevicesDir", Config() + "/Devices"},
                   {"QelDataApp", "/opt/qel/Qel-Data"}});
    // The compliance switches are read from the maker's file: "0" gives off, "1" gives on, and the
    // local-authentication switch is left out to check its default.
    Write(m_maker, {{"GXPCompliant", "0"}, {"CFRCompliant", "1"}});
    InstallationValues values;
    std::string message;
    ASSERT_TRUE(ReadInstallationValues(values, message)) << message;
    EXPECT_EQ(values.configFolder, Config());
    EXPECT_EQ(values.viewerPath, QStringLiteral("/opt/qel/Qel-Data"));
    // QuellDir receives the parent of ConfigDir: <folder>/Config gives <folder>, in the encoding
    // of file names.
    EXPECT_EQ(qgetenv("QuellDir"), QFile::encodeName(m_folder.path()));
    EXPECT_FALSE(values.gxpCompliant);
    EXPECT_TRUE(values.cfrCompliant);
    EXPECT_FALSE(values.cfrLocalAuthOnly); // missing counts as off
}

TEST_F(InstallationValuesTest, TheInstallationMayChooseTheEmulator) {
    // Only a number above zero turns the emulator on: 1 and 2 do, 0 and -1 do not, and neither
    // does a text such as "yes" or a missing value. None of them makes the reading itself fail.
    const struct {
        const char* value; // null: no such value
        bool on;
    } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}, {"yes", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        QMap<QString, QString> settings{{"ConfigDir", Config()},
                                        {"DevicesDir", Config() + "/Devices"},
                                        {"QelDataApp", "/opt/qel/Qel-Data"}};
        // The null case must leave the key out altogether; an empty value would be a different
        // case.
        if (c.value)
            settings.insert("StartInEmulator", c.value);
        Write(m_file, settings);
        InstallationValues values;
        std::string message;
        ASSERT_TRUE(ReadInstallationValues(values, message)) << message;
        EXPECT_EQ(values.startInEmulator, c.on) << (c.value ? c.value : "missing");
    }
}

TEST(SingleInstanceTest, TheLockDecidesAndTheSecondStartActivatesTheFirst) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::First);
    int activated = 0;
    first.SetActivateHandler([&] { ++activated; });

    // The same folder means the same lock. The first instance stays alive and holds it until the
    // end of the test, so this one must be turned away.
    SingleInstance second(folder.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Outcome::Activated);
    EXPECT_FALSE(second.IsHeld());
    // The request reaches the first instance through its event loop, which runs only inside this
    // wait.
    EXPECT_TRUE(WaitFor([&] { return activated == 1; }));

    // A lock whose owner has gone is taken over.
    QTemporaryDir other;
    QFile stale(other.path() + "/Quellmark.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The lock names its owner by process id, program and host. The host is this machine's,
    // because only here can the id be checked; the test relies on no process 999999 running.
    stale.write("999999\nQuellmark\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance third(other.path());
    EXPECT_EQ(third.Acquire(), SingleInstance::Outcome::First);
}

TEST(SplashDlgTest, StepsMoveTheBarAndTheTextAndDoneCloses) {
    CSplashDlg splash;
    splash.show();
    // The first number is the bar's position, the second the step whose text is shown: the bar
    // goes to 60 and step 5 supplies the text checked below.
    PostPrivateMessage(&splash, WM_PROGRESS_STEP, 60, 5);
    ASSERT_TRUE(WaitFor([&] { return splash.ProgressBar()->value() == 60; }));
    EXPECT_EQ(splash.StepEdit()->text(), QStringLiteral("Initialising data acquisition engine ..."));
    PostPrivateMessage(&splash, WM_PROGRESS_STEP, 70, 9); // no such step: the bar only
    PostPrivateMessage(&splash, WM_PROGRESS_STEP, 75, -1);
    ASSERT_TRUE(WaitFor([&] { return splash.ProgressBar()->value() == 75; }));
    // Neither 9 nor -1 names a step, so the text of step 5 stays while the bar moves on to 75.
    EXPECT_EQ(splash.StepEdit()->text(), QStringLiteral("Initialising data acquisition engine ..."));
    PostPrivateMessage(&splash, WM_PROGRESS_DONE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !splash.isVisible(); }));
    // The closing message carries 0, yet the bar ends full and does not fall back.
    EXPECT_EQ(splash.ProgressBar()->value(), 100);
}

// Counts the refreshes it receives.
class RefreshCounter : public MessageWindow<QWidget> {
public:
    int refreshes = 0;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t, intptr_t) override {
        if (message == WM_REFRESH)
            ++refreshes;
        return 0;
    }
};

TEST(MainFrameTest, EachTimerRunsOnlyWhileAMemberOfItsListNeedsItsTicks) {
    AppServices services;
    CMainFrame frame;
    services.SetMainWindow(&frame);
    // Reads the three timers in list order, so that element i tells whether the timer of list i
    // runs.
    const auto running = [&] {
        std::vector<bool> timers;
        for (int i = 0; i < 3; ++i)
            timers.push_back(frame.IsTimerRunning(i));
        return timers;
    };
    // At rest nothing ticks.
    EXPECT_EQ(running(), (std::vector<bool>{false, false, false}));

    for (int list = 0; list < 3; ++list) {
        SCOPED_TRACE(list);
        std::vector<bool> only(3, false);
        // Joining one list may start that list's timer and no other: for list 1 the expected state
        // is {false, true, false}.
        only[static_cast<size_t>(list)] = true;
        RefreshCounter member;
        services.AddNotifyWindow(&member, list);
        EXPECT_EQ(running(), only);
        // Its ticks reach the member through the view and the application.
        EXPECT_TRUE(WaitFor([&] { return member.refreshes >= 2; }));
        // The member stays on the list but asks for no ticks; as it is the only member, the timer
        // has to stop. Setting the need again restarts it without joining anew.
        services.SetNeedsTicks(&member, false);
        EXPECT_EQ(running(), (std::vector<bool>{false, false, false}));
        services.SetNeedsTicks(&member, true);
        EXPECT_EQ(running(), only);
        services.RemoveNotifyWindow(&member);
        EXPECT_EQ(running(), (std::vector<bool>{false, false, false}));
        // One that goes without leaving stops the timer as it goes.
        {
            // The inner scope destroys this member while it is still on the list, with no call to
            // RemoveNotifyWindow.
            RefreshCounter gone;
            services.AddNotifyWindow(&gone, list);
            EXPECT_EQ(running(), only);
        }
        EXPECT_EQ(running(), (std::vector<bool>{false, false, false}));
    }
}

TEST(MainFrameTest, TimersTickTheViewAndClosingAsksFirst) {
    AppServices services;
    support::RecordingPresenter presenter;
    // From here on message boxes go to the presenter, which replies with the queued answers, so no
    // box waits for a user.
    support::ScopedMessagePresenter installed(&presenter);
    CMainFrame frame;
    services.SetMainWindow(&frame);
    services.SetTitle();
    frame.show();
    EXPECT_NE(frame.ToolBar(), nullptr);
    EXPECT_NE(frame.statusBar(), nullptr);
    for (int i = 0; i < CZirvanXPView::kPaneCount; ++i)
        EXPECT_EQ(frame.View()->PanePlace(i)->title(),
                  QString::fromLatin1(CZirvanXPView::kPaneTitles[i]));
    RefreshCounter member;
    // The timers run only for a list with a member in need of ticks; without this one the view
    // would count none.
    services.AddNotifyWindow(&member, AppServices::RefreshFast);
    EXPECT_TRUE(WaitFor([&] { return frame.View()->TimerTicks() >= 5; }));

    // "No": still open, not busy, title unmarked.
    ConfirmExit() = true;
    // The answer has to be queued before close(), which asks the question and returns only when it
    // is settled. A refused close returns false.
    presenter.QueueAnswer(IDNO);
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(services.BusyCount(), 0);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Qel-Data Quellmark"));
    // This assertion ends the test when no box was shown, since the next check reads the first
    // one.
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text,
              "Are you sure you want to exit the Quellmark Spectrometer Control Panel?\n");
    // "Yes": closed, the live-data clients hear "closing".
    presenter.QueueAnswer(IDYES);
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(frame.View()->Remote().IsSet(3));
    EXPECT_FALSE(frame.View()->Remote().IsSet(0));
    // Closed, the frame ticks no more, whoever joins a list.
    EXPECT_FALSE(frame.IsTimerRunning(AppServices::RefreshFast));
    // The earlier member is still on the fast list and this one joins the slow list after the
    // close, so neither an old nor a new member may keep a timer going.
    RefreshCounter late;
    services.AddNotifyWindow(&late, AppServices::RefreshSlow);
    EXPECT_FALSE(frame.IsTimerRunning(AppServices::RefreshSlow));
    services.RemoveNotifyWindow(&member);
    services.RemoveNotifyWindow(&late);
}

} // namespace
