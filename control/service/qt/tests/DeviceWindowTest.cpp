#include "service/DeviceWindowEntry.h"
#include "service/qt/DevPasswd.h"
#include "service/qt/DeviceThread.h"
#include "service/qt/DialogQel.h"

#include "ScanHarness.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"
#include "support/qt/Help.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "../../../../support/tests/ReadOnlyFolder.h"

#include <cerrno>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void App() {} // the test program's main makes the application

// A fake page: its devices initialise on the worker, or refuse.
class FakePageModel : public service::DialogQelModel {
public:
    FakePageModel(std::string title, bool refuse) : DialogQelModel(std::move(title)), m_refuse(refuse) {}
    void InitialiseDevices() override {
        if (m_refuse)
            throw service::PageError("The device is not installed.");
    }
    void OnRefresh() override { ++refreshes; }
    int refreshes = 0;

private:
    bool m_refuse;
};

class FakeDevices : public service::ServiceDevices {
public:
    bool HasComms() override { return true; }
    bool CommsBusy() override { return busy; }
    ResultCode SystemReset() override { return 0; }
    bool HasAcquire() override { return false; }
    bool InitialiseAcquire() override { return false; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
    bool AcquireBusy() override { return false; }
    bool HasChannel(int) override { return false; }
    ResultCode GetHV(int, double*) override { return 1; }
    ResultCode SetHV(int, double) override { return 0; }
    bool GetOperatingState(int) override { return false; }
    std::atomic<bool> busy{false};
};

void SettleDeviceWindow(CDeviceThread& thread) {
    for (int i = 0; i < 5; ++i) {
        thread.Worker().WaitIdle(5s);
        QApplication::processEvents();
    }
}

// Answers the next modal dialog with texts in its line edits, then OK.
void AnswerNextDialog(QStringList texts) {
    QTimer::singleShot(0, [texts] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        const QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
        for (int i = 0; i < edits.size() && i < texts.size(); ++i)
            edits[i]->setText(texts[i]);
        static_cast<QDialog*>(modal)->accept();
    });
}

class DeviceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
        QSettings settings(QSettings::SystemScope, "Orvane Ltd", "Quellmark");
        settings.setValue("Service/Password", QString::fromStdString(support::HashServicePassword("Secret1")));
        settings.setValue("Service/Code", QString::fromStdString(support::HashServicePassword("4711")));
        settings.sync();
        devices = std::make_shared<FakeDevices>();
        thread = std::make_unique<CDeviceThread>(clock, devices);
        thread->SetPageFactory([this](int typeId, const QString& title, CDeviceForm* form) -> CDialogQel* {
            if (typeId == 37 || typeId == 9)
                return nullptr; // not built
            ++pagesMade;
            auto* page = new CDialogQel(std::make_unique<FakePageModel>(title.toStdString(), typeId == 13), form);
            page->resize(200, 100);
            return page;
        });
    }
    void TearDown() override { thread.reset(); }

    support::FakeClock clock;
    QTemporaryDir settingsDir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    std::shared_ptr<FakeDevices> devices;
    std::unique_ptr<CDeviceThread> thread;
    int pagesMade = 0;
};

} // namespace

TEST_F(DeviceWindow, ShowsTheTwentyFiveRowsAndOpensRaisesAndClosesPages) {
    thread->Open();
    ASSERT_TRUE(thread->IsRunning());
    CDeviceForm* form = thread->Form();
    ASSERT_EQ(form->List()->count(), 25);
    EXPECT_EQ(form->List()->item(0)->text(), "Mono");
    EXPECT_EQ(form->List()->item(24)->text(), "CCD");

    form->OnRowActivated(2); // Attenuator
    SettleDeviceWindow(*thread);
    ASSERT_EQ(form->Pages().size(), 1u);
    CDialogQel* page = form->Pages()[0];
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->Title(), "Attenuator");
    EXPECT_EQ(form->OpenPageById(5), page); // raised, not a second one
    EXPECT_EQ(form->Pages().size(), 1u);

    form->OpenPageById(37); // not built
    form->OpenPageById(2);  // no row
    form->OpenPageById(13); // refuses on the worker
    SettleDeviceWindow(*thread);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "The device window dialog \"Thermo Orion A-series pH meter\" does not exist.\n");
    EXPECT_EQ(shown[1].text, "No appropriate device window dialog exists.\n");
    EXPECT_EQ(shown[2].text, "Could not create the Photodiode Array dialogue.\n\nThe device is not installed.");
    EXPECT_EQ(form->Pages().size(), 1u);

    devices->busy = true;
    form->OnRowActivated(0);
    SettleDeviceWindow(*thread);
    EXPECT_EQ(boxes.Boxes().back().text, kCommsBusyText);
    EXPECT_EQ(form->Pages().size(), 1u);

    page->RequestClose(); // no jobs: goes at once
    SettleDeviceWindow(*thread);
    EXPECT_TRUE(form->Pages().empty());
}

// As the panes reach it through the frame: the window opens on the page
// they name, not only the window.
TEST_F(DeviceWindow, OpensThePageAPaneAsksForThroughTheHost) {
    DeviceWindowHost& host = *thread;
    ASSERT_FALSE(host.IsRunning());
    host.OpenDevicePage({}, 5);
    SettleDeviceWindow(*thread);
    ASSERT_TRUE(host.IsRunning());
    ASSERT_EQ(thread->Form()->Pages().size(), 1u);
    EXPECT_EQ(thread->Form()->Pages()[0]->Title(), "Attenuator");
    host.OpenDevicePage("Attenuator", -1); // the same page, raised
    SettleDeviceWindow(*thread);
    EXPECT_EQ(thread->Form()->Pages().size(), 1u);
}

TEST_F(DeviceWindow, APageWithJobsAsksAndTheFrameStaysOpen) {
    thread->Open();
    CDeviceForm* form = thread->Form();
    CDialogQel* page = form->OpenPageById(15);
    SettleDeviceWindow(*thread);
    support::SteadyClock real;
    page->Model().Jobs().Start([&](std::stop_token stop) { service::StopWait(real, 60s, stop); });
    page->Model().Jobs().Start([&](std::stop_token stop) { service::StopWait(real, 60s, stop); });
    boxes.Clear();
    boxes.QueueAnswer(IDNO);
    thread->RequestClose();
    SettleDeviceWindow(*thread);
    EXPECT_TRUE(thread->IsRunning());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Titration - Syringe Configuration\nWarning: 2 background jobs are "
                                     "running !\nclose the window immediately ?");
    boxes.QueueAnswer(IDYES);
    QPointer<CDialogQel> closing(page);
    page->RequestClose();
    SettleDeviceWindow(*thread);
    EXPECT_TRUE(form->Pages().empty()); // out of the list at once, hidden
    // Deleted once its jobs have ended, without the GUI thread joining them.
    for (int i = 0; i < 1000 && closing; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(closing.isNull());
    thread->RequestClose();
    SettleDeviceWindow(*thread);
    EXPECT_FALSE(thread->IsRunning());
}

TEST_F(DeviceWindow, FastPollListHoldsTheOthersBack) {
    thread->Open();
    CDeviceForm* form = thread->Form();
    CDialogQel* slow = form->OpenPageById(1);
    CDialogQel* fast = form->OpenPageById(5);
    SettleDeviceWindow(*thread);
    thread->AddPollWindow(slow, 0);
    thread->AddPollWindow(fast, 2);
    thread->PollTick(0);
    thread->PollTick(2);
    EXPECT_EQ(static_cast<FakePageModel&>(slow->Model()).refreshes, 0);
    EXPECT_EQ(static_cast<FakePageModel&>(fast->Model()).refreshes, 1);
    thread->RemovePollWindow(fast);
    thread->PollTick(0);
    EXPECT_EQ(static_cast<FakePageModel&>(slow->Model()).refreshes, 1);
}

TEST_F(DeviceWindow, PasswordEntryAndChangeOnTheSettings) {
    thread->Open();
    CDeviceForm* form = thread->Form();
    AnswerNextDialog({"secret1"});
    EXPECT_EQ(form->OpenPageById(6), nullptr); // PEM asks; wrong case refused
    EXPECT_EQ(boxes.Boxes()[0].text, "Sorry! Incorrect password entered.\n");
    EXPECT_EQ(pagesMade, 0); // nothing of the page is made before the password
    AnswerNextDialog({"Secret1"});
    ASSERT_NE(form->OpenPageById(6), nullptr);
    ASSERT_NE(form->OpenPageById(12), nullptr); // asks nothing more

    AnswerNextDialog({"Secret1", "4711", "Newpass", "Newpass"});
    form->OnServicePassword();
    QSettings settings(QSettings::SystemScope, "Orvane Ltd", "Quellmark");
    const std::string stored = settings.value("Service/Password").toString().toStdString();
    EXPECT_TRUE(support::CheckServicePassword("Newpass", stored, ""));

    AnswerNextDialog({"Newpass", "4712", "Other", "Other"});
    form->OnServicePassword();
    EXPECT_NE(boxes.Boxes().back().text.find("Failed to change Sercice Password."), std::string::npos);
    CDevPasswd entry(true);
    EXPECT_EQ(entry.PasswordEdit()->maxLength(), 8);
    EXPECT_FALSE(entry.AdministratorBox()->isEnabled());
    // Wide enough that a title bar shows the whole title beside its buttons.
    QFont bold = entry.font();
    bold.setBold(true);
    entry.show();
    EXPECT_GE(entry.width(), QFontMetrics(bold).horizontalAdvance(entry.windowTitle()) + 120);
}

// The boxes the device window asks around the service password (a wrong
// one, the notice after a right one, a page that cannot be made, a change
// refused) come up when no window may be active any more: each names the
// device window's section for F1 itself.
TEST_F(DeviceWindow, EveryBoxAroundTheServicePasswordNamesTheDevicesSection) {
    struct PageRecorder : support::RecordingPresenter {
        std::vector<std::string> pages;
        int Show(unsigned style, const std::string& title, const std::string& text) override {
            pages.push_back(support::qt::BoxHelpPage::Current().toStdString());
            return RecordingPresenter::Show(style, title, text);
        }
    } asked;
    support::ScopedMessagePresenter installAsked(&asked);
    thread->Open();
    CDeviceForm* form = thread->Form();
    AnswerNextDialog({"wrong"});
    EXPECT_EQ(form->OpenPageById(6), nullptr);
    AnswerNextDialog({"Secret1"});
    EXPECT_NE(form->OpenPageById(6), nullptr);
    EXPECT_EQ(form->OpenPageById(37), nullptr);
    AnswerNextDialog({"Secret1", "4712", "Other", "Other"});
    form->OnServicePassword();
    const std::vector<support::RecordingPresenter::Box> shown = asked.Boxes();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_NE(shown[0].text.find("Incorrect password"), std::string::npos);
    EXPECT_NE(shown[1].text.find("Could not create"), std::string::npos);
    EXPECT_NE(shown[4].text.find("Failed to change"), std::string::npos);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(asked.pages[i], "control-window.html#devices") << shown[i].text;
}

// The machine-wide file is the installation's: a changed password leaves
// its mode, owner and group as they were (an administrator may have closed
// it to one group, as the set-up keeps it), so that every account that
// could read it before still can; every other line stays.
TEST_F(DeviceWindow, APasswordChangeKeepsTheSettingsFilesModeOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the file to another group needs root";
    const QString file = QSettings(QSettings::SystemScope, "Orvane Ltd", "Quellmark").fileName();
    const std::string path = file.toStdString();
    const gid_t group = 4; // not root's own group
    ASSERT_EQ(::chown(path.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    thread->Open();
    CDeviceForm* form = thread->Form();
    AnswerNextDialog({"Secret1"});
    ASSERT_TRUE(form->EnsureAuthorised());
    boxes.Clear();
    AnswerNextDialog({"Secret1", "4711", "Newpass", "Newpass"});
    form->OnServicePassword();
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, group);
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(support::CheckServicePassword(
        "Newpass", settings.value("Service/Password").toString().toStdString(), ""));
    EXPECT_TRUE(support::CheckServicePassword(
        "4711", settings.value("Service/Code").toString().toStdString(), ""));
    // Nothing of the write is left beside it.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Quellmark.conf"});
}

// The administrator's file keeps every line of its own: comments of both
// kinds, its order and its line ends; only the password's line changes (or
// is added to its section), and the new password is the one read back.
TEST_F(DeviceWindow, APasswordChangeChangesOnlyThePasswordsLineOfTheSettingsFile) {
    const QString file = QSettings(QSettings::SystemScope, "Orvane Ltd", "Quellmark").fileName();
    const std::string secret = support::HashServicePassword("Secret1");
    const std::string code = support::HashServicePassword("4711");
    const struct {
        const char* what;
        std::vector<std::string> lines; // the file, without line ends
        const char* eol;
        size_t passwordLine; // where the password's line is, or goes
    } cases[] = {
        {"comments, CR LF",
         {"# Installation settings, kept by hand", "[Viewer]", "Path=/opt/qel/Qel-Data", "",
          "; the service group", "[Service]", "Code=" + code, "# the hash of the password",
          "Password=" + secret, "Extra=a;b", "", "[Paths]", "Root=/opt/quellmark"},
         "\r\n", 8},
        {"no password yet, LF",
         {"; written by the set-up", "[Service]", "DefaultPassword=" + secret, "Code=" + code,
          "; end of the service group", "", "[Paths]", "Root=/opt/quellmark"},
         "\n", 4},
    };
    for (const auto& c : cases) {
        std::string before;
        for (const std::string& line : c.lines)
            before += line + c.eol;
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(before.data(), static_cast<qint64>(before.size()));
        }
        thread = std::make_unique<CDeviceThread>(clock, devices);
        thread->Open();
        CDeviceForm* form = thread->Form();
        AnswerNextDialog({"Secret1"});
        ASSERT_TRUE(form->EnsureAuthorised()) << c.what;
        boxes.Clear();
        AnswerNextDialog({"Secret1", "4711", "Newpass", "Newpass"});
        form->OnServicePassword();
        EXPECT_EQ(boxes.Count(), 0u) << c.what << ": " << (boxes.Count() ? boxes.Boxes().back().text : "");

        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const std::string after = in.readAll().toStdString();
        std::vector<std::string> lines;
        for (size_t at = 0; at < after.size();) {
            const size_t end = after.find(c.eol, at);
            ASSERT_NE(end, std::string::npos) << c.what << ": a line without its line end";
            lines.push_back(after.substr(at, end - at));
            at = end + std::strlen(c.eol);
        }
        std::vector<std::string> expected = c.lines;
        if (expected[c.passwordLine].rfind("Password=", 0) != 0)
            expected.insert(expected.begin() + static_cast<long>(c.passwordLine), "Password=");
        ASSERT_EQ(lines.size(), expected.size()) << c.what << ":\n" << after;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == c.passwordLine) {
                ASSERT_EQ(lines[i].rfind("Password=", 0), 0u) << c.what << ": " << lines[i];
                EXPECT_TRUE(support::CheckServicePassword("Newpass", lines[i].substr(9), ""));
            } else {
                EXPECT_EQ(lines[i], expected[i]) << c.what << ", line " << i;
            }
        }
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_TRUE(support::CheckServicePassword(
            "Newpass", settings.value("Service/Password").toString().toStdString(), ""))
            << c.what;
        EXPECT_EQ(settings.value("Service/Code").toString().toStdString(), code) << c.what;
        thread.reset();
    }
}

// A folder the file cannot be replaced in (here below a plain file, which
// not even root can write into): the change is refused with the writer's
// reason, not as a matter of access, and the old password stays.
TEST_F(DeviceWindow, AFolderThatCannotBeWrittenNamesWhyAndKeepsTheOldPassword) {
    thread->Open(); // reads the hashes
    CDeviceForm* form = thread->Form();
    AnswerNextDialog({"Secret1"});
    ASSERT_TRUE(form->EnsureAuthorised());
    // A settings folder below a plain file cannot be written, not even by root.
    QFile plain(settingsDir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.filePath("plain/sub"));
    boxes.Clear();
    AnswerNextDialog({"Secret1", "4711", "Newpass", "Newpass"});
    form->OnServicePassword();
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_EQ(text.rfind(service::kPasswordNotStoredText, 0), 0u) << text;
    EXPECT_NE(text.find("plain/sub"), std::string::npos) << text;
    std::string typed = "Secret1";
    EXPECT_TRUE(form->PasswordRules().Enter(typed)); // the old one stays
}

// Settings on a file system mounted read-only: the change is refused with
// that reason under "could not be stored", never as a matter of access
// rights, which the account may well have; a folder the account may not
// write (where the test's account is not root) is refused as access denied.
// Either way the old password stays.
TEST_F(DeviceWindow, ARefusedStoreSaysAccessDeniedOnlyWhereAccessIsDenied) {
    ReadOnlyFolder sealed;
    ASSERT_FALSE(sealed.Path().empty()) << sealed.Problem();
    const QString folder = QString::fromStdString(sealed.Path());
    const QString file = QSettings(QSettings::SystemScope, "Orvane Ltd", "Quellmark").fileName();
    ASSERT_TRUE(QDir().mkpath(folder + "/Orvane Ltd"));
    ASSERT_TRUE(QFile::copy(file, folder + "/Orvane Ltd/Quellmark.conf"));
    if (!sealed.Seal())
        GTEST_SKIP() << sealed.Problem();
    const int why = ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? 0 : errno;
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, folder);

    thread->Open(); // reads the hashes there
    CDeviceForm* form = thread->Form();
    AnswerNextDialog({"Secret1"});
    ASSERT_TRUE(form->EnsureAuthorised());
    boxes.Clear();
    AnswerNextDialog({"Secret1", "4711", "Newpass", "Newpass"});
    form->OnServicePassword();
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    if (why == EROFS) {
        EXPECT_EQ(text.rfind(service::kPasswordNotStoredText, 0), 0u) << text;
        EXPECT_NE(text.find(std::strerror(EROFS)), std::string::npos) << text;
        EXPECT_EQ(text.find("Access Denied!"), std::string::npos) << text;
    } else {
        EXPECT_EQ(why, EACCES);
        EXPECT_EQ(text.rfind(service::kAccessDeniedText, 0), 0u) << text;
    }
    std::string typed = "Secret1";
    EXPECT_TRUE(form->PasswordRules().Enter(typed)); // the old one stays
    thread.reset();
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
}

// The service window on the emulated instrument: the reset completes on the
// fake clock and the calibration switches the high voltages off and back
// while the window answers.
TEST(DeviceWindowOnKoralsim, ResetAndZeroOffsetCalibration) {
    App();
    scanharness::EmulatedInstrument instrument;
    ASSERT_TRUE(instrument.Ok()) << instrument.Error();
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    support::FakeClock clock;
    CDeviceThread thread(clock);
    thread.Open();
    CDeviceForm* form = thread.Form();
    boxes.QueueAnswer(IDYES);
    form->OnSystemReset();
    EXPECT_TRUE(form->SequenceRunning());
    for (int i = 0; i < 200 && form->SequenceRunning(); ++i) {
        thread.Worker().WaitIdle(100ms);
        QApplication::processEvents();
    }
    EXPECT_FALSE(form->SequenceRunning());
    ASSERT_EQ(boxes.Count(), 1u) << boxes.Boxes().back().text; // the question only

    int channel = 0;
    double before = 0.0;
    for (int ch = 1; ch <= 5 && !channel; ++ch)
        if (g_DetectorChannel[ch] && g_DetectorChannel[ch]->GetHV(&before) == 0)
            channel = ch;
    ASSERT_NE(channel, 0);
    g_DetectorChannel[channel]->SetHV(650.0);
    boxes.QueueAnswer(IDYES);
    form->OnCalibrateZeroOffsets();
    for (int i = 0; i < 300 && form->SequenceRunning(); ++i) {
        thread.Worker().WaitIdle(50ms);
        QApplication::processEvents(); // the window answers meanwhile
    }
    EXPECT_FALSE(form->SequenceRunning());
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.text.find("problem"), std::string::npos) << box.text;
    EXPECT_NEAR(form->SavedHV()[channel], 650.0f, 1.0f);
    double after = 0.0;
    ASSERT_EQ(g_DetectorChannel[channel]->GetHV(&after), 0u);
    EXPECT_NEAR(after, 650.0, 1.0);
    ASSERT_NE(form->PleaseWait(), nullptr);
    EXPECT_TRUE(form->PleaseWait()->MayClose());
}

TEST(DeviceWindowShot, GrabsTheWindow) {
    App();
    support::FakeClock clock;
    CDeviceThread thread(clock, std::make_shared<FakeDevices>());
    thread.Open();
    QApplication::processEvents();
    const QImage image = thread.Frame()->grab().toImage();
    EXPECT_GT(image.width(), 500);
    image.save(QStringLiteral("device-window.png"));
}

// A page opens beside the device grid, on screen, so the other icons stay
// within reach; a second page does not hide the first one exactly.
TEST_F(DeviceWindow, PagesOpenBesideTheGridOnScreen) {
    thread->Open();
    CDeviceForm* form = thread->Form();
    QApplication::processEvents();
    const QRect grid(form->List()->mapToGlobal(QPoint(0, 0)), form->List()->size());
    std::vector<CDialogQel*> pages;
    for (int typeId : {1, 5}) {
        form->OpenPageById(typeId);
        SettleDeviceWindow(*thread);
        ASSERT_EQ(form->Pages().size(), pages.size() + 1);
        CDialogQel* page = form->Pages().back();
        ASSERT_TRUE(page->isVisible());
        const QRect placed = page->frameGeometry();
        EXPECT_FALSE(placed.intersects(grid)) << typeId;
        EXPECT_TRUE(page->screen()->availableGeometry().contains(placed)) << typeId;
        pages.push_back(page);
    }
    EXPECT_NE(pages[0]->pos(), pages[1]->pos());
}

// Pages that find no room beside the device grid still open within the
// screen, title bar included: one nearly as tall as the screen, one wider,
// and one whose content is larger than the screen, which then scrolls.
TEST_F(DeviceWindow, LargePagesOpenWithinTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect room = screen->availableGeometry();
    struct Row {
        int typeId;
        QSize size;    // what the page asks for
        QSize content; // the smallest size of its content
    };
    const Row rows[] = {
        {1, QSize(300, room.height() - 1), QSize(100, 100)},
        {5, QSize(room.width() - 40, 300), QSize(100, 100)},
        {18, QSize(room.width() / 2, room.height() + 200), QSize(room.width() / 3, room.height() + 100)},
    };
    thread->SetPageFactory([&](int typeId, const QString& title, CDeviceForm* form) -> CDialogQel* {
        auto* page = new CDialogQel(std::make_unique<FakePageModel>(title.toStdString(), false), form);
        auto* layout = new QVBoxLayout(page);
        auto* content = new QLabel(title, page);
        for (const Row& row : rows)
            if (row.typeId == typeId) {
                content->setMinimumSize(row.content);
                page->resize(row.size);
            }
        layout->addWidget(content);
        return page;
    });
    thread->Open();
    CDeviceForm* form = thread->Form();
    QApplication::processEvents();
    for (const Row& row : rows) {
        form->OpenPageById(row.typeId);
        SettleDeviceWindow(*thread);
        CDialogQel* page = form->Pages().back();
        ASSERT_TRUE(page->isVisible()) << row.typeId;
        const QRect placed = page->frameGeometry();
        EXPECT_TRUE(room.contains(placed)) << row.typeId << ": " << placed.x() << "," << placed.y() << " "
                                           << placed.width() << " x " << placed.height();
        // Its content is within reach: the page itself, or its scroller.
        QLabel* content = page->findChild<QLabel*>();
        ASSERT_NE(content, nullptr);
        if (content->height() > page->height()) {
            auto* scroller = page->findChild<QScrollArea*>();
            ASSERT_NE(scroller, nullptr) << row.typeId;
            EXPECT_TRUE(scroller->widget()->isAncestorOf(content));
        }
    }
}

// Work queued by a page that has gone is skipped, not run on a dead page.
TEST_F(DeviceWindow, WorkOfAClosedPageIsSkipped) {
    thread->Open();
    std::atomic<bool> release{false};
    thread->Worker().Post([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    auto* page = new CDialogQel(std::make_unique<service::DialogQelModel>("gone"), thread->Form());
    std::atomic<int> ran{0};
    page->RunOnWorker([&] { ++ran; });
    // A page deleted outside its form's close lets its queued work go by
    // before it goes: the worker is freed meanwhile, as a long command ends.
    std::thread freeing([&] {
        std::this_thread::sleep_for(200ms);
        release = true;
    });
    delete page;
    freeing.join();
    SettleDeviceWindow(*thread);
    EXPECT_EQ(ran.load(), 0);
}
