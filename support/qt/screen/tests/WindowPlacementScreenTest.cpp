// Windows shown under a window manager (openbox) on laptop-sized available
// areas, with and without a panel: the launch pad's way of placing itself
// and the data-set windows placed beside it one after another open with
// their whole frame - title bar included - inside the area, each data-set
// window set off from the last; so does a dialog taller than the screen.

#include "support/qt/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

// openbox on the test program's display, ended with the fixture. Its log
// and session files go to a cache folder of its own, removed with it.
//
// A window shown while openbox starts may never be mapped at all, and
// neither may one shown while the server still counts an openbox just ended
// as the screen's window manager: so no window is shown before openbox says
// it runs, by the command it runs once it has started, and an openbox
// started after another replaces it.
class WindowManager {
public:
    WindowManager() {
        const std::string path = FindProgram("openbox");
        if (path.empty() || !m_cache.isValid())
            return;
        const std::string fifo = m_cache.filePath(QStringLiteral("started")).toStdString();
        // Opened before openbox starts, so its command's write never waits.
        // (Without it openbox is not seen to start, and the test fails.)
        if (mkfifo(fifo.c_str(), 0600) == 0)
            m_started = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::string command = "sh -c 'echo started > \"$0\"' '" + fifo + "'";
        // The environment is made here: the child of a program with threads
        // only execs.
        std::vector<std::string> variables{"XDG_CACHE_HOME=" + m_cache.path().toStdString()};
        for (char** v = environ; *v; ++v)
            if (std::string(*v).rfind("XDG_CACHE_HOME=", 0) != 0)
                variables.emplace_back(*v);
        std::vector<char*> environment;
        for (std::string& v : variables)
            environment.push_back(v.data());
        environment.push_back(nullptr);
        char name[] = "openbox";
        char replace[] = "--replace";
        char startup[] = "--startup";
        char* arguments[] = {name, replace, startup, command.data(), nullptr};
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execve(path.c_str(), arguments, environment.data());
            _exit(127);
        }
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_started >= 0)
            close(m_started);
    }
    bool Launched() const { return m_pid > 0; }
    // Waits until openbox has run its start-up command: it manages the
    // screen and every window mapped from then on.
    bool WaitRunning(int ms) {
        return QTest::qWaitFor(
            [this] {
                char said[16];
                return read(m_started, said, sizeof said) > 0;
            },
            ms);
    }

private:
    static std::string FindProgram(const char* name) {
        const char* path = std::getenv("PATH");
        std::string rest = path ? path : "/usr/bin:/bin";
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string folder = rest.substr(0, colon);
            const std::string candidate = folder + "/" + name;
            if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        }
        return {};
    }
    QTemporaryDir m_cache;
    int m_started = -1;
    pid_t m_pid = -1;
};

// The window's outer rectangle as the window system frames it: its client
// rectangle grown by the decorations the window manager reports for it.
// (QWidget::frameGeometry takes in the decorations only at a move or resize
// after they are known: a window mapped just where it asked to be keeps a
// frame geometry without them.)
QRect FrameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameGeometry() : window.frameGeometry();
}

// Mapped by the window manager, with its frame round it. The window manager
// maps a window only once it has framed and placed it, and the window is
// exposed only after that: the place a window manager may first report a
// window at (a corner of its own, before it moves the frame) comes before.
bool Framed(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
}

// Shows a window and waits until the window manager has mapped it with its
// whole frame inside the area; answers whether it got there. A window the
// program places again once its real frame is known (its frame did not fit
// round the place it was given) gets there after that move.
bool OpensInside(QWidget& window, const QRect& area) {
    window.show();
    return QTest::qWaitFor([&] { return Framed(window) && area.contains(FrameOf(window)); }, kWaitMs);
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + " x " +
           std::to_string(r.height());
}

TEST(WindowPlacementScreen, EveryWindowOpensWithItsWholeFrameInsideTheAvailableArea) {
    if (std::getenv("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    WindowManager manager;
    if (!manager.Launched())
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(manager.WaitRunning(kWaitMs)) << "openbox did not start";
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);

    // The virtual screen is larger than these areas: the windows are fitted
    // to the area, the window manager draws their frames.
    const QRect areas[] = {QRect(0, 0, 1024, 768), QRect(0, 0, 1366, 768), QRect(48, 32, 976, 736)};
    for (const QRect& area : areas) {
        support::qt::SetAvailableAreaOverride(area);
        const std::string where = "in " + Describe(area);
        QMainWindow pad;
        pad.setGeometry(100, 100, 270, 727); // as the launch pad places itself
        ASSERT_TRUE(OpensInside(pad, area)) << where << ": the launch pad's frame " << Describe(FrameOf(pad));
        const QRect padFrame = FrameOf(pad);

        std::vector<std::unique_ptr<QMainWindow>> windows;
        QRect before;
        for (int i = 0; i < 4; ++i) {
            auto window = std::make_unique<QMainWindow>();
            support::qt::PlaceBeside(window.get(), &pad, QSize(795, pad.height()));
            const bool inside = OpensInside(*window, area);
            const QRect frame = FrameOf(*window);
            EXPECT_TRUE(inside) << where << ": window " << i << " frame " << Describe(frame);
            if (i == 0)
                EXPECT_EQ(frame.top(), padFrame.top()) << where;
            else
                EXPECT_TRUE(frame.top() > before.top() && frame.left() > before.left())
                    << where << ": window " << i << " at " << Describe(frame) << ", the one before at "
                    << Describe(before);
            before = frame;
            windows.push_back(std::move(window));
        }

        // The window manager places a dialog the program does not place,
        // within the screen as it knows it: only on an area without a
        // panel (the test's panel is unknown to it).
        if (area.topLeft() != QPoint(0, 0))
            continue;
        QDialog tall(&pad);
        auto* layout = new QVBoxLayout(&tall);
        layout->addWidget(new QLabel(QStringLiteral("Taller than the screen"), &tall));
        tall.resize(300, 900);
        EXPECT_TRUE(OpensInside(tall, area)) << where << ": the dialog's frame " << Describe(FrameOf(tall));
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
}

} // namespace
