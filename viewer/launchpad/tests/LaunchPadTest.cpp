// The launch pad offscreen: the working-folder bar, the connection dialog,
// the link states and the live events, the hand-over of a file, the options
// kept in the profile and the close.

#include "../model/tests/TestFolder.h"
#include "StubLiveServer.h"

#include "viewer/launchpad/LaunchPadText.h"
#include "viewer/launchpad/MainFrame.h"
#include "viewer/launchpad/ServerDlg.h"

#include "datamodel/DataStore.h"
#include "livelink/LiveLinkAccess.h"
#include "support/MessageBox.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/ScreenFit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

bool SpinUntil(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

TEST(ShowWorkingDirectory, AbbreviatesLongPathsOnly) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/anna/Documents/My Data", "/home/.../My Data"},
        {"/home/anna/Data", "/home/anna/Data"},  // three "/": as it is
        {"/a/b/c/d/e/f", "/a/.../f"},
        {"relative/a/b/c/d", "relative/a/.../d"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AbbreviatedWorkingDirectory(c.path), c.shown) << c.path;
    }
    CMainFrame frame(QStringLiteral("/home/anna/Documents/My Data"), 1);
    EXPECT_EQ(frame.ShownWorkingDirectory(), QStringLiteral("/home/.../My Data"));
    frame.ShowWorkingDirectory(QStringLiteral("/data/runs"));
    EXPECT_EQ(frame.ShownWorkingDirectory(), QStringLiteral("/data/runs"));
}

TEST(DottedQuad, TakesFourDecimalPartsOfAByte) {
    EXPECT_EQ(ParseDottedQuad("10.1.2.3"), std::optional<uint32_t>(0x0a010203u));
    EXPECT_EQ(ParseDottedQuad("255.255.255.255"), std::optional<uint32_t>(0xffffffffu));
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..3.4", "a.b.c.d", "1.2.3.4 ",
                            "-1.2.3.4", "0001.2.3.4"}) {
        EXPECT_FALSE(ParseDottedQuad(bad)) << bad;
    }
    EXPECT_EQ(FormatDottedQuad(0x0a010203u), "10.1.2.3");
}

class ServerDlgTest : public ::testing::Test {
protected:
    void TearDown() override { CServerDlg::SetRememberedAddress(CServerDlg::kLocalAddress); }
};

TEST_F(ServerDlgTest, OpensOnRemoteWithTheRememberedAddress) {
    CServerDlg::SetRememberedAddress(QStringLiteral("10.1.2.3"));
    CServerDlg dialog(false);
    EXPECT_TRUE(dialog.RemoteButton()->isChecked());
    EXPECT_EQ(dialog.AddressEdit()->text(), QStringLiteral("10.1.2.3"));
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    // Local and OK: the local address, the remembered one kept.
    dialog.LocalButton()->click();
    EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
    EXPECT_FALSE(dialog.AddressLabel()->isEnabled());
    dialog.accept();
    EXPECT_EQ(dialog.GetAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(CServerDlg::RememberedAddress(), QStringLiteral("10.1.2.3"));
}

TEST_F(ServerDlgTest, RemoteTakesAFilledAddressOnly) {
    CServerDlg dialog(false);
    EXPECT_TRUE(dialog.LocalButton()->isChecked());
    EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
    dialog.RemoteButton()->click();
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    dialog.AddressEdit()->setText(QStringLiteral("192.168.1."));
    dialog.accept();
    EXPECT_EQ(dialog.GetAddress(), QStringLiteral("127.0.0.1")); // the remembered one, unchanged
    CServerDlg again(false);
    again.RemoteButton()->click();
    again.AddressEdit()->setText(QStringLiteral("192.168.1.20"));
    again.accept();
    EXPECT_EQ(again.GetAddress(), QStringLiteral("192.168.1.20"));
}

TEST_F(ServerDlgTest, RegulatedModeOffersTheLocalProgramOnly) {
    CServerDlg::SetRememberedAddress(QStringLiteral("10.1.2.3"));
    CServerDlg dialog(true);
    EXPECT_FALSE(dialog.RemoteButton()->isEnabled());
    EXPECT_TRUE(dialog.LocalButton()->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.GetAddress(), QStringLiteral("127.0.0.1"));
}

class LaunchPadTest : public ::testing::Test {
protected:
    LaunchPadTest() : installed(&boxes) {}
    void SetUp() override {
        LiveClientInfo().Reset();
        // A port nobody listens on: a client fails at its first call.
        frame = std::make_unique<CMainFrame>(QStringLiteral("/data/My Data"), 1);
        frame->SetDataSetWindows({
            [this](const QString& path, bool live) { opened.push_back({path, live}); },
            [this](int code) { liveEvents.push_back(code); },
            [this] { return windowCount; },
            [this] { ++closeAlls; },
            [] { return true; },
        });
    }
    void TearDown() override {
        if (frame) {
            boxes.QueueAnswer(IDOK);
            frame->close();
        }
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::pair<QString, bool>> opened;
    std::vector<int> liveEvents;
    int windowCount = 0;
    int closeAlls = 0;
};

// Holds a live client that reports a lost link between its report and its
// end, as a loaded machine may leave it there, until released; reports after
// the first pass. Registered after the launch pad's callback, so the launch
// pad has the report when the client stops here.
class LostLinkHold {
public:
    explicit LostLinkHold(bool armed) : m_armed(armed) {
        RegisterLiveCallback(&LostLinkHold::OnLiveEvent, reinterpret_cast<uintptr_t>(this));
    }
    ~LostLinkHold() {
        Release();
        UnregisterLiveCallback(&LostLinkHold::OnLiveEvent, reinterpret_cast<uintptr_t>(this));
    }
    LostLinkHold(const LostLinkHold&) = delete;
    LostLinkHold& operator=(const LostLinkHold&) = delete;

    void Release() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    static void OnLiveEvent(uintptr_t context, uintptr_t code, uintptr_t) {
        auto* self = reinterpret_cast<LostLinkHold*>(context);
        if (code != LiveLinkLost) {
            return;
        }
        std::unique_lock<std::mutex> hold(self->m_lock);
        if (!self->m_armed) {
            return;
        }
        self->m_armed = false;
        // The bound only keeps a failing test from hanging.
        self->m_changed.wait_for(hold, 30s, [self] { return self->m_released; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_armed;
    bool m_released = false;
};

// Whether the client that lost its link has ended by the time the user's
// answer is acted on, or ends only after it.
class LaunchPadLostLinkTest : public LaunchPadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LaunchPadLostLinkTest, AsksAndYesReconnectsToTheStoredAddress) {
    const bool endsAfterTheAnswer = GetParam();
    LostLinkHold hold(endsAfterTheAnswer);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Qel-Data Viewer"));
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (Off-line)"));
    // Go On-line... to another address; nobody answers there.
    frame->SetServerDialog([] { return std::optional<QString>(QStringLiteral("127.0.0.2")); });
    boxes.QueueAnswer(IDYES);
    frame->OnGoOnlineCommand();
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (On-line)"));
    EXPECT_EQ(frame->LiveHost(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(SpinUntil([&] { return boxes.Count() == 1; }));
    const auto box = boxes.Boxes().front();
    EXPECT_NE(box.text.find("lost its link to the Control Panel\n at IP Address 127.0.0.2."),
              std::string::npos);
    EXPECT_EQ(box.style & MB_TYPEMASK, static_cast<unsigned>(MB_YESNOCANCEL));
    // What the Yes queued has run once a call queued after it has.
    bool answered = false;
    QMetaObject::invokeMethod(qApp, [&answered] { answered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    hold.Release();
    // Yes: a new client to the same address, which fails again: No.
    boxes.QueueAnswer(IDNO);
    ASSERT_TRUE(SpinUntil([&] { return boxes.Count() == 2; }));
    EXPECT_EQ(frame->LiveHost(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsOnline(); }));
    QTest::qWait(50);
    EXPECT_EQ(boxes.Count(), 2u); // No: stays off-line
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (Off-line)"));
}

INSTANTIATE_TEST_SUITE_P(ClientEnds, LaunchPadLostLinkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterTheAnswer" : "BeforeTheAnswer");
                         });

// The status line keeps telling whether the viewer is on-line: a menu's
// tips shown over it and gone again leave it as it was.
TEST_F(LaunchPadTest, TheStatusLineStillSaysWhetherOnLineAfterAMenusTips) {
    const auto shown = [&] {
        QStatusBar* bar = frame->statusBar();
        if (!bar->currentMessage().isEmpty())
            return bar->currentMessage();
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->isVisibleTo(bar) && !label->text().isEmpty())
                return label->text();
        return QString();
    };
    frame->show();
    EXPECT_EQ(shown(), QStringLiteral("Ready (Off-line)"));
    // A menu item's tip, then the pointer off the menu.
    frame->statusBar()->showMessage(QStringLiteral("Opens the selected files"));
    EXPECT_EQ(shown(), QStringLiteral("Opens the selected files"));
    frame->statusBar()->clearMessage();
    EXPECT_EQ(shown(), QStringLiteral("Ready (Off-line)"));
}

// The control program's end goes off-line quietly: no box; a window still
// live ends. A link that breaks is asked about, naming the link the client
// used: the socket of the user's link folder here, not an IP address.
TEST_F(LaunchPadTest, TheProgramsEndIsQuietAndALostLinkNamesTheLinkUsed) {
    frame->SetStatusText(QStringLiteral("Ready (On-line)"));
    LiveClientInfo().SetFileName("Spec00001.dsx");
    frame->OnLiveNotify(LiveFileName, 0);
    ASSERT_TRUE(frame->HasLiveWindow());
    frame->OnLiveNotify(LiveServerClosed, 0);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(frame->HasLiveWindow());
    EXPECT_EQ(liveEvents, std::vector<int>{LiveLinkLost});
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (Off-line)"));

    TestFolder links;
    LiveClientThread::Options options;
    options.linkFolder = links.Path();
    frame->SetLiveOptions(options);
    boxes.QueueAnswer(IDNO);
    ASSERT_TRUE(frame->GoOnline(QString()));
    ASSERT_TRUE(SpinUntil([&] { return boxes.Count() == 1; }));
    const std::string text = boxes.Boxes().front().text;
    EXPECT_NE(text.find("on the local link " + livelink::LinkSocketPath(links.Path()) + "."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("IP Address"), std::string::npos) << text;
}

// The control program is killed: the viewer asks whether to reconnect. A
// control program started again meanwhile hands its link over while the box
// is up: the viewer follows it, the box goes by itself, and the run of the
// new program that the viewer follows stays followed once the box is gone.
TEST_F(LaunchPadTest, TheLostLinkBoxGoesOnceAStartedProgramHandsItsLinkOver) {
    support::qt::GuiMessagePresenter shown;
    support::ScopedMessagePresenter realBoxes(&shown);
    TestFolder gone; // nobody listens there any more
    QTemporaryDir secondFolder;
    livetest::StubLiveServer second(secondFolder.path().toStdString());
    ASSERT_TRUE(second.Listening());
    LiveClientThread::Options options;
    options.linkFolder = gone.Path();
    options.poll = 50ms;
    frame->SetLiveOptions(options);

    QPointer<QMessageBox> seen;
    bool asked = false;
    bool wentByItself = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || seen)
            return;
        seen = box;
        asked = true;
        look.stop();
        LiveClientThread::Options link;
        link.poll = 50ms;
        link.linkFolder = secondFolder.path().toStdString();
        EXPECT_TRUE(frame->FollowLink(link));
        // The new program's run begins.
        LiveClientInfo().SetFileName("Spec00002.dsx");
        frame->OnLiveNotify(LiveFileName, 0);
        wentByItself = !box->isVisible();
        if (!wentByItself)
            box->reject();
    });
    look.start();
    ASSERT_TRUE(frame->GoOnline(QString()));
    ASSERT_TRUE(SpinUntil([&] { return asked; }));
    EXPECT_TRUE(SpinUntil([&] { return seen.isNull() || !seen->isVisible(); }));
    EXPECT_TRUE(wentByItself);
    QTest::qWait(20);
    EXPECT_TRUE(frame->IsOnline());
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (On-line)"));
    EXPECT_TRUE(frame->HasLiveWindow());
    EXPECT_EQ(frame->LiveLink().linkFolder, secondFolder.path().toStdString());
    EXPECT_TRUE(SpinUntil([&] { return second.waits.load() > 0; }));
    EXPECT_EQ(boxes.Count(), 0u);
}

// The control program the viewer follows closes: its client ends without a
// lost link, and the status line says "Off-line" within a tick, with no box;
// the window of the program's run is live no more.
TEST_F(LaunchPadTest, AClosedControlProgramLeavesTheViewerOffLine) {
    QTemporaryDir link;
    ASSERT_TRUE(link.isValid());
    livetest::StubLiveServer server(link.path().toStdString());
    ASSERT_TRUE(server.Listening());
    LiveClientThread::Options options;
    options.linkFolder = link.path().toStdString();
    options.poll = 50ms;
    frame->SetLiveOptions(options);
    ASSERT_TRUE(frame->GoOnline());
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (On-line)"));
    ASSERT_TRUE(SpinUntil([&] { return server.waits.load() > 0; }));
    // A run as the program closes.
    server.Set(livelink::RemoteEventStarted, true);
    server.Set(livelink::RemoteEventClosing, true);
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsOnline(); }));
    EXPECT_TRUE(SpinUntil([&] { return frame->StatusText() == QStringLiteral("Ready (Off-line)"); }))
        << frame->StatusText().toStdString();
    EXPECT_FALSE(frame->HasLiveWindow());
    EXPECT_EQ(boxes.Count(), 0u);
}

// A control program started again hands its link over: the launch pad
// follows it, keeps a client that already follows that link, and ends the
// live state of the old program's run.
TEST_F(LaunchPadTest, AHandedOverLinkIsFollowed) {
    QTemporaryDir firstFolder;
    QTemporaryDir secondFolder;
    livetest::StubLiveServer first(firstFolder.path().toStdString());
    livetest::StubLiveServer second(secondFolder.path().toStdString());
    ASSERT_TRUE(first.Listening() && second.Listening());
    LiveClientThread::Options link;
    link.poll = 50ms;
    link.linkFolder = firstFolder.path().toStdString();
    ASSERT_TRUE(frame->FollowLink(link));
    ASSERT_TRUE(SpinUntil([&] { return first.waits.load() > 0; }));
    LiveClientInfo().SetFileName("Spec00001.dsx");
    frame->OnLiveNotify(LiveFileName, 0);
    ASSERT_TRUE(frame->HasLiveWindow());
    // The same link again: the client and its run's window stay.
    ASSERT_TRUE(frame->FollowLink(link));
    EXPECT_TRUE(frame->HasLiveWindow());
    EXPECT_TRUE(liveEvents.empty());

    link.linkFolder = secondFolder.path().toStdString();
    ASSERT_TRUE(frame->FollowLink(link));
    EXPECT_FALSE(frame->HasLiveWindow());
    EXPECT_EQ(liveEvents, std::vector<int>{LiveLinkLost});
    EXPECT_EQ(frame->LiveLink().linkFolder, link.linkFolder);
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (On-line)"));
    ASSERT_TRUE(SpinUntil([&] { return second.waits.load() > 0; }));
    const int firstWaits = first.waits.load();
    QTest::qWait(200);
    EXPECT_EQ(first.waits.load(), firstWaits); // nobody follows the old link
    EXPECT_TRUE(frame->IsOnline());
    EXPECT_EQ(boxes.Count(), 0u);
    // Closed while both programs still run.
    boxes.QueueAnswer(IDOK);
    EXPECT_TRUE(frame->close());
    frame.reset();
}

// The tick passes a run's new data on to the windows while the launch pad
// follows a run, and only then: off-line, and on-line while the control
// program is idle, nothing wakes the viewer. Each way a run's following
// ends stops it, and the next run opens its window again.
TEST_F(LaunchPadTest, TheTickRunsOnlyWhileARunIsFollowed) {
    int ticks = 0;
    frame->SetTickHandler([&] { ++ticks; });
    EXPECT_FALSE(frame->TickRunning()) << "off-line";
    QTemporaryDir link;
    ASSERT_TRUE(link.isValid());
    livetest::StubLiveServer server(link.path().toStdString());
    ASSERT_TRUE(server.Listening());
    LiveClientThread::Options options;
    options.linkFolder = link.path().toStdString();
    frame->SetLiveOptions(options);
    ASSERT_TRUE(frame->GoOnline());
    ASSERT_TRUE(SpinUntil([&] { return server.waits.load() > 0; }));
    EXPECT_FALSE(frame->TickRunning()) << "on-line, the control program idle";

    const struct {
        const char* ending;
        int code;
    } endings[] = {
        {"the run's session closed", LiveSessionClosed},
        {"the link lost", LiveLinkLost},
        {"the control program closed", LiveServerClosed},
    };
    size_t runs = 0;
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        LiveClientInfo().SetFileName("Spec0000" + std::to_string(++runs) + ".dsx");
        frame->OnLiveNotify(LiveFileName, 0);
        ASSERT_EQ(opened.size(), runs) << "the run's window was not opened";
        EXPECT_TRUE(frame->HasLiveWindow());
        EXPECT_TRUE(frame->TickRunning());
        const int before = ticks;
        EXPECT_TRUE(SpinUntil([&] { return ticks > before; }));
        boxes.QueueAnswer(IDNO);
        frame->OnLiveNotify(e.code, 0);
        EXPECT_FALSE(frame->HasLiveWindow());
        EXPECT_FALSE(frame->TickRunning());
    }
}

TEST_F(LaunchPadTest, LiveEventsDriveTheLiveWindow) {
    // The window is named in the control program's data folder, not in the
    // folder the launch pad shows.
    frame->SetDataFolder([] { return QStringLiteral("/runs/"); });
    const struct {
        const char* name;
        const char* path; // "" : no window
    } names[] = {
        {"Spec00001.dsx", "/runs/Spec00001.dsx"},
        {"../../home/anna/.bashrc", "/runs/.bashrc"},
        {"", ""},
        {"..", ""},
        {"runs/.", ""},
    };
    for (const auto& n : names) {
        opened.clear();
        liveEvents.clear();
        LiveClientInfo().SetFileName(n.name);
        frame->OnLiveNotify(LiveFileName, 0);
        if (*n.path == '\0') {
            EXPECT_TRUE(opened.empty()) << n.name;
            EXPECT_FALSE(frame->HasLiveWindow()) << n.name;
            frame->OnLiveNotify(LiveHeaderReady, 0); // no live window: ignored
            EXPECT_TRUE(liveEvents.empty()) << n.name;
            continue;
        }
        ASSERT_EQ(opened.size(), 1u) << n.name;
        EXPECT_EQ(opened[0].first, QString::fromLatin1(n.path));
        EXPECT_TRUE(opened[0].second);
        frame->OnLiveNotify(LiveFileName, 0); // a live window exists: ignored
        EXPECT_EQ(opened.size(), 1u);
        frame->OnLiveNotify(LiveHeaderReady, 0);
        frame->OnLiveNotify(LiveStoreComplete, 0);
        frame->OnLiveNotify(LiveSessionClosed, 0);
        frame->OnLiveNotify(LiveSessionClosed, 0); // no live window any more
        EXPECT_EQ(liveEvents, (std::vector<int>{LiveHeaderReady, LiveStoreComplete, LiveSessionClosed}));
        EXPECT_FALSE(frame->HasLiveWindow());
    }
}

TEST_F(LaunchPadTest, TheCallbackPostsToTheFrameAndSkipsAFrameThatHasGone) {
    LiveClientInfo().SetFileName("Spec00002.dsx");
    FireLiveEvent(LiveFileName);
    EXPECT_TRUE(opened.empty()); // queued, not called on the firing thread
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 1; }));
    // A frame destroyed with calls still queued: they are skipped.
    FireLiveEvent(LiveSessionClosed);
    frame.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(liveEvents.empty());
}

TEST_F(LaunchPadTest, AHandedOverFileOpensAWindow) {
    frame->OnOpenWindow(QStringLiteral("/data/run 1.dsx"));
    frame->OnOpenWindow(QString());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("/data/run 1.dsx"), false));
}

// A file handed over (by a second viewer, the command line or a window
// that stored it) shows in the tree at once, in its folder as the tree
// shows it: an open folder lists it, a closed one gets its button.
TEST_F(LaunchPadTest, AHandedOverFileShowsInTheTreeAtOnce) {
    TestFolder dir;
    dir.Folder("closed");
    frame->GetFormView()->SetRootFolder(QString::fromStdString(dir.Path()));
    CMultiTree* tree = frame->GetFormView()->Tree();
    QTreeWidgetItem* closed = tree->FindItem(QString::fromStdString(dir / "closed"));
    ASSERT_NE(closed, nullptr);
    ASSERT_EQ(closed->childCount(), 0);
    // Straight after the file is written: no event reaches the tree between.
    frame->OnOpenWindow(QString::fromStdString(dir.File("Spec00000.dsx")));
    EXPECT_NE(tree->FindItem(QString::fromStdString(dir / "Spec00000.dsx")), nullptr);
    frame->ShowFileInTree(QString::fromStdString(dir.File("closed/Spec00001.dsx")));
    EXPECT_EQ(closed->childCount(), 1);
    // Outside the folder shown: the tree stays as it is.
    TestFolder elsewhere;
    frame->OnOpenWindow(QString::fromStdString(elsewhere.File("other.dsx")));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(LaunchPadTest, OptionsAreKeptInTheProfileAtOnce) {
    EXPECT_TRUE(frame->SingleWindow());
    EXPECT_TRUE(frame->AllowCaryFiles());
    frame->ToggleSingleWindow();
    frame->ToggleAllowCaryFiles();
    CMainFrame next(QStringLiteral("/data"), 1);
    EXPECT_FALSE(next.SingleWindow());
    EXPECT_FALSE(next.AllowCaryFiles());
    next.ToggleSingleWindow();
    next.ToggleAllowCaryFiles();
    frame->ToggleAlwaysOnTop();
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    frame->ToggleAlwaysOnTop();
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(LaunchPadTest, ClosingAsksAndStopsTheLiveClient) {
    frame->show();
    // Cancel keeps everything.
    windowCount = 2;
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(frame->close());
    EXPECT_NE(boxes.Boxes().back().text.find("All the graph windows will be closed"),
              std::string::npos);
    EXPECT_EQ(closeAlls, 0);

    // A client waiting at a server that never answers is stopped within the
    // close's bound.
    LiveClientThread::Options slow;
    slow.callBound = 60s;
    frame->SetLiveOptions(slow);
    ASSERT_TRUE(frame->GoOnline(QStringLiteral("127.0.0.2")));
    windowCount = 0;
    QString kept;
    QObject::connect(frame.get(), &CMainFrame::closed, [&](const QString& dir) { kept = dir; });
    boxes.QueueAnswer(IDOK);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(frame->close());
    EXPECT_LE(clock.elapsed(), 2000);
    EXPECT_NE(boxes.Boxes().back().text.find("exit the Qel-Data Viewer application"),
              std::string::npos);
    EXPECT_FALSE(frame->IsOnline());
    EXPECT_EQ(closeAlls, 1);
    EXPECT_EQ(kept, QStringLiteral("/data/My Data"));
    frame.reset();
}

// The information pane follows the tree: a data file's description, the
// "not possible" text for any other file, the count for several items; a
// folder leaves the text as it was.
TEST_F(LaunchPadTest, TheInformationPaneDescribesTheSelectedFile) {
    TestFolder dir;
    {
        DataStore store(true);
        store.AddProperty("CircularDichroism");
        Dimension wavelength("Wavelength", 3);
        for (int k = 0; k < 3; ++k) {
            wavelength[k] = static_cast<float>(200 + k);
        }
        store.AddDimension(wavelength);
        store.selection.Reset(store);
        store.AddRemark("#buffer only");
        ASSERT_TRUE(store.WriteQelBinaryXFile(dir / "run.dsx"));
    }
    dir.File("notes.dsx", "not a data store\n");
    dir.Folder("sub");
    CMainFrame pad(QString::fromStdString(dir.Path()), 1);
    CMultiTree* tree = pad.GetFormView()->Tree();
    const auto paneText = [&] { return pad.GetEditView()->toPlainText(); };

    ASSERT_TRUE(tree->SelectPath(QString::fromStdString(dir / "run.dsx")));
    ASSERT_TRUE(SpinUntil([&] {
        return paneText().startsWith(QStringLiteral("File: run.dsx\nQelBinaryX\n"));
    })) << paneText().toStdString();
    EXPECT_TRUE(paneText().contains(QStringLiteral("Remarks: \n - buffer only\n")))
        << paneText().toStdString();

    ASSERT_TRUE(tree->SelectPath(QString::fromStdString(dir / "notes.dsx")));
    ASSERT_TRUE(SpinUntil([&] {
        return paneText() ==
               QStringLiteral("File: notes.dsx\nIt is not possible to view this file\nusing the "
                              "QelData Viewer.\n");
    })) << paneText().toStdString();

    ASSERT_TRUE(tree->SelectPath(QString::fromStdString(dir / "sub")));
    QTest::qWait(20);
    EXPECT_TRUE(paneText().startsWith(QStringLiteral("File: notes.dsx"))); // a folder: kept

    tree->SelectAll(true);
    emit tree->treeSelectionChanged();
    ASSERT_TRUE(SpinUntil([&] {
        return paneText().endsWith(QStringLiteral(" files selected.\n"));
    })) << paneText().toStdString();
    EXPECT_EQ(paneText(),
              QString::number(tree->GetSelectedCount()) + QStringLiteral(" files selected.\n"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The menu items with their keys, and File > Open... (Ctrl+O) opening what
// the folder tree has selected.
TEST_F(LaunchPadTest, FileOpenOpensTheSelectedFilesAndTheHelpCommandsAreThere) {
    const auto titles = [](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') +
                                                                 a->shortcut().toString());
        return texts;
    };
    QMenu* file = frame->findChild<QMenu*>(QStringLiteral("fileMenu"));
    QMenu* help = frame->findChild<QMenu*>(QStringLiteral("helpMenu"));
    ASSERT_TRUE(file && help);
    EXPECT_EQ(titles(file).join(", ").toStdString(), "&Open...|Ctrl+O, &Delete|, &Rename|F2, -, E&xit|");
    EXPECT_EQ(titles(help).join(", ").toStdString(),
              "Help Topics...|, Help on This Window|F1, What's &This?|Shift+F1, -, "
              "&About Qel-Data Viewer...|");

    TestFolder dir;
    dir.File("a.dsx", "x");
    dir.File("b.dsx", "x");
    dir.Folder("sub");
    frame->GetFormView()->SetRootFolder(QString::fromStdString(dir.Path()));
    CMultiTree* tree = frame->GetFormView()->Tree();
    ASSERT_TRUE(tree->SelectPath(QString::fromStdString(dir / "sub")));
    frame->OpenAction()->trigger(); // a folder: nothing opens
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(tree->SelectPath(QString::fromStdString(dir / "b.dsx")));
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(tree, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(QString::fromStdString(dir / "b.dsx"), false));
}

// File > Open... is there to open files: it is offered while the tree's
// selection holds a file, and greyed while only folders are selected.
TEST_F(LaunchPadTest, FileOpenIsOfferedWhileAFileIsSelected) {
    TestFolder dir;
    dir.File("a.dsx", "x");
    dir.Folder("sub");
    frame->GetFormView()->SetRootFolder(QString::fromStdString(dir.Path()));
    CMultiTree* tree = frame->GetFormView()->Tree();
    const struct {
        const char* selected; // "*": everything
        bool offered;
    } cases[] = {{"sub", false}, {"a.dsx", true}, {"", false}, {"*", true}, {"sub", false}};
    for (const auto& c : cases) {
        if (std::string(c.selected) == "*") {
            tree->SelectAll(true);
            emit tree->treeSelectionChanged();
        } else {
            ASSERT_TRUE(tree->SelectPath(QString::fromStdString(*c.selected ? dir / c.selected : dir.Path())));
        }
        EXPECT_EQ(frame->OpenAction()->isEnabled(), c.offered) << c.selected;
    }
    EXPECT_TRUE(opened.empty());
}

// On the screens of lab laptops the launch pad opens wide enough for its
// whole menu bar (no menu hidden behind the bar's extension button), its
// frame inside the available area.
TEST(LaunchPadGeometry, OpensWideEnoughForItsMenuBarInsideTheAvailableArea) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    const QRect areas[] = {
        QRect(0, 0, 1024, 768),
        QRect(0, 0, 1366, 768),
        QRect(0, 32, 1024, 736), // a panel at the top
        QRect(0, 0, 1366, 728),  // a panel at the bottom
    };
    for (const QRect& area : areas) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3 x %4")
                         .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                         .toStdString());
        support::qt::SetAvailableAreaOverride(area);
        CMainFrame pad{QStringLiteral("/data"), 1};
        pad.show();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(support::qt::WindowFrameRect(&pad)));
        QMenuBar* bar = pad.menuBar();
        QStringList shown;
        for (QAction* menu : bar->actions()) {
            const QRect place = bar->actionGeometry(menu);
            if (!place.isEmpty() && bar->rect().contains(place))
                shown << menu->text();
        }
        EXPECT_EQ(shown.join(QLatin1Char(' ')).toStdString(), "&File &View &Directory &Preferences &Help");
        const auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        EXPECT_TRUE(more == nullptr || !more->isVisible());
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LaunchPadTest, Screenshot) {
    frame->GetEditView()->setPlainText(QStringLiteral("Qel-Data Viewer 4.4.2.0"));
    frame->show();
    QTest::qWait(50);
    const QImage image = frame->grab().toImage();
    EXPECT_GE(image.width(), 270);
    EXPECT_GE(image.width(), frame->menuBar()->sizeHint().width());
    EXPECT_TRUE(image.save(QStringLiteral("launch-pad.png")));
}

} // namespace
