// The control program at rest on KORALSIM, as it starts for a new user:
// once its start-up has settled, nothing of it ticks on the GUI thread but
// the one poll of the temperatures it shows - none of the main frame's
// refresh timers, no timer of a pane.

#include "EmulatedProgram.h"
#include "ProgramWithPanes.h"

#include "panes/qt/DisplayPoll.h"
#include "shell/IdleMonitor.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPApp.h"
#include "shell/qt/ZirvanXPView.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>

namespace {

using namespace std::chrono_literals;
using programtest::WaitFor;

// Every timer event of the GUI thread but the display poll's: when the last
// came, and who had the last ones.
class TickWatch : public QObject {
public:
    TickWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~TickWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::deque<std::string> receivers;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Timer)
            return false;
        const DisplayPoll* poll = DisplayPoll::Instance();
        if (poll && receiver->parent() == poll)
            return false;
        last = std::chrono::steady_clock::now();
        const QObject* parent = receiver->parent();
        receivers.push_back(std::string(receiver->metaObject()->className()) + " '" +
                            receiver->objectName().toStdString() + "' in " +
                            (parent ? parent->metaObject()->className() : "nothing"));
        if (receivers.size() > 20)
            receivers.pop_front();
        return false;
    }
};

TEST(ProgramAtRest, OnlyTheTemperaturePollTicksOnceTheStartHasSettled) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));
    programtest::EmulatedProgram program;
    CMainFrame* frame = programtest::StartWithPanes(program);
    ASSERT_NE(frame, nullptr) << program.Boxes();

    // The start's own work (the first moves of the monochromators, the
    // panes settling) ends; then no timer ticks for longer than any of the
    // program's periods (the longest, the poll's, is a second).
    TickWatch watch;
    const auto quiet = 3 * DisplayPoll::kPeriod;
    const bool settled =
        WaitFor([&] { return std::chrono::steady_clock::now() - watch.last >= quiet; }, 40000);
    std::string names;
    for (const std::string& name : watch.receivers)
        names += name + "\n";
    EXPECT_TRUE(settled) << "still ticking:\n" << names;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(frame->IsTimerRunning(i)) << "timer " << CMainFrame::kTimerIds[i];
    // The temperatures shown (the temperature pane's, the K-SHU page's) are
    // polled, by one timer for both.
    ASSERT_NE(DisplayPoll::Instance(), nullptr);
    EXPECT_EQ(DisplayPoll::Instance()->MemberCount(), 2);
    EXPECT_TRUE(DisplayPoll::Instance()->IsRunning());

    // Idle updating switched on: the view's ticks run while it is.
    frame->View()->OnIdleCommand(kCmdIdleSlow);
    EXPECT_FALSE(frame->IsTimerRunning(AppServices::RefreshSlow));
    frame->View()->OnIdleCommand(kCmdIdleStartStop);
    EXPECT_TRUE(frame->IsTimerRunning(AppServices::RefreshSlow));
    frame->View()->OnIdleCommand(kCmdIdleStartStop);
    EXPECT_FALSE(frame->IsTimerRunning(AppServices::RefreshSlow));

    ConfirmExit() = false;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

} // namespace
