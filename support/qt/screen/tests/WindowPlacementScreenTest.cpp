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
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

// openbox on the test program's display, ended with the fixture.
class WindowManager {
public:
    WindowManager() {
        const std::string path = FindProgram("openbox");
        if (path.empty())
            return;
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(path.c_str(), "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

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
    pid_t m_pid = -1;
};

bool Framed(const QWidget& window) {
    return window.isVisible() && window.frameGeometry() != window.geometry();
}

// Shows a window the program placed and waits until the window manager has
// framed it where it was placed - moved only as far as its real frame needs
// to fit (a window manager may first report a window at a corner of its
// own): answers whether its whole frame is then inside the area.
bool ShowPlaced(QWidget& window, const QRect& area) {
    window.show();
    const QRect placed = window.geometry(); // as the program's fitting left it
    return QTest::qWaitFor(
        [&] {
            if (!Framed(window))
                return false;
            const QRect frame = window.frameGeometry();
            const QRect client = window.geometry();
            const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                   frame.right() - client.right(), frame.bottom() - client.bottom());
            const QRect settled = support::qt::FitWithin(placed, margins, window.minimumSize(), area);
            // Active: the window manager has put it in place.
            return (client.topLeft() == settled.topLeft() || window.isActiveWindow()) && area.contains(frame);
        },
        kWaitMs);
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + " x " +
           std::to_string(r.height());
}

TEST(WindowPlacementScreen, EveryWindowOpensWithItsWholeFrameInsideTheAvailableArea) {
    if (std::getenv("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    WindowManager manager;
    if (!manager.Started())
        GTEST_SKIP() << "openbox is not installed";
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    // The window manager has taken over once a new window gets its frame
    // (one shown before it started may never hear of its frame).
    const bool managing = QTest::qWaitFor(
        [] {
            QWidget probe;
            probe.resize(120, 80);
            probe.show();
            return QTest::qWaitFor([&] { return Framed(probe); }, 1000);
        },
        kWaitMs);
    ASSERT_TRUE(managing) << "no window manager frame";

    // The virtual screen is larger than these areas: the windows are fitted
    // to the area, the window manager draws their frames.
    const QRect areas[] = {QRect(0, 0, 1024, 768), QRect(0, 0, 1366, 768), QRect(48, 32, 976, 736)};
    for (const QRect& area : areas) {
        support::qt::SetAvailableAreaOverride(area);
        const std::string where = "in " + Describe(area);
        QMainWindow pad;
        pad.setGeometry(100, 100, 270, 727); // as the launch pad places itself
        ASSERT_TRUE(ShowPlaced(pad, area)) << where << ": the launch pad's frame " << Describe(pad.frameGeometry());
        const QRect padFrame = pad.frameGeometry();

        std::vector<std::unique_ptr<QMainWindow>> windows;
        QRect before;
        for (int i = 0; i < 4; ++i) {
            auto window = std::make_unique<QMainWindow>();
            support::qt::PlaceBeside(window.get(), &pad, QSize(795, pad.height()));
            const bool inside = ShowPlaced(*window, area);
            const QRect frame = window->frameGeometry();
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
        tall.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(tall) && area.contains(tall.frameGeometry()); }, kWaitMs))
            << where << ": the dialog's frame " << Describe(tall.frameGeometry());
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
}

} // namespace
