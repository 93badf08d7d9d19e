// The progress pane following a run: a stand-in client fires the progress,
// state and end events from a thread of its own, as the task worker does,
// and the pane shows them once the posted messages arrive.

#include "shell/qt/ProgressWin.h"

#include "acquisition/AcquireEvents.h"
#include "shell/PrivateMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// Fires as a client and its engine would, from another thread.
void FireFromWorker(const std::function<void()>& fire) {
    std::thread worker(fire);
    worker.join();
}

void Deliver() { QCoreApplication::processEvents(); }

class ProgressPane : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAcquireEvents();
        pane = std::make_unique<CProgressWin>();
        pane->resize(420, 130);
    }
    void TearDown() override {
        pane.reset();
        ResetAcquireEvents();
    }
    QString Status() const { return pane->StatusText()->text(); }
    std::unique_ptr<CProgressWin> pane;
};

} // namespace

TEST_F(ProgressPane, FollowsAScanFromReadyToTheEnd) {
    EXPECT_EQ(pane->OverallBar()->minimum(), 0);
    EXPECT_EQ(pane->OverallBar()->maximum(), 100);
    EXPECT_EQ(pane->InnerBar()->maximum(), 100);
    EXPECT_TRUE(pane->StatusText()->isReadOnly());

    // A state change before the engine's "ready" leaves the text alone.
    FireFromWorker([] { FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged,
                                        StateGoingToWavelength); });
    Deliver();
    EXPECT_EQ(Status(), QString());

    FireFromWorker([] {
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, StateGoingToWavelength);
        FireClientEvent(ClientEventProgress, 40, 75);
        FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, StateAcquiringData);
    });
    Deliver();
    EXPECT_EQ(pane->OverallBar()->value(), 40);
    EXPECT_EQ(pane->InnerBar()->value(), 75);
    EXPECT_EQ(Status(), QString::fromLatin1(AcquireStateName(StateAcquiringData)));

    // Mid-run, as the scientist sees it.
    pane->show();
    const QImage shot = pane->grab().toImage();
    EXPECT_TRUE(shot.save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("progress-pane.png"))));

    // The engine finished: later state changes are not shown; the client's
    // end resets the bars and says "Ready.".
    FireFromWorker([] {
        FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
        FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, StateFinalising);
    });
    Deliver();
    EXPECT_EQ(Status(), QString::fromLatin1(AcquireStateName(StateAcquiringData)));
    FireFromWorker([] { FireClientEvent(ClientEventFinished, 0, 0); });
    Deliver();
    EXPECT_EQ(pane->OverallBar()->value(), 0);
    EXPECT_EQ(pane->InnerBar()->value(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Ready."));

    // An aborted run ends the active period too; the view's reset message
    // does what the client's end does.
    FireFromWorker([] {
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        FireClientEvent(ClientEventProgress, 10, 20);
        FireEngineEvent(EngineEventAborted, EngineEventAborted, 0);
        FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, StatePaused);
    });
    Deliver();
    EXPECT_EQ(Status(), QStringLiteral("Ready."));
    EXPECT_EQ(pane->OverallBar()->value(), 10);
    PostPrivateMessage(pane.get(), WM_PROGRESS_RESET, 0, 0);
    Deliver();
    EXPECT_EQ(pane->OverallBar()->value(), 0);
    EXPECT_EQ(pane->InnerBar()->value(), 0);
}

TEST_F(ProgressPane, EventsAfterThePaneHasGoneReachNothing) {
    // Posted, then the pane goes before the messages are delivered.
    FireFromWorker([] { FireClientEvent(ClientEventProgress, 50, 50); });
    pane.reset();
    Deliver();
    // Unsubscribed: a later event has no subscriber left to post for it.
    FireFromWorker([] {
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        FireClientEvent(ClientEventProgress, 60, 60);
        FireClientEvent(ClientEventFinished, 0, 0);
    });
    Deliver();
    auto second = std::make_unique<CProgressWin>();
    FireFromWorker([] { FireClientEvent(ClientEventProgress, 70, 30); });
    Deliver();
    EXPECT_EQ(second->OverallBar()->value(), 70);
}

// While a run waits on a temperature controller that does not answer, the
// status says so and for how long; once it answers (or the wait ends) the
// state's name comes back. A notice outside a run says nothing.
TEST_F(ProgressPane, SaysWhatARunWaitsOnWhileItWaits) {
    FireFromWorker([] { FireClientEvent(ClientEventNotice, NoticeControllerSilent, 2); });
    Deliver();
    EXPECT_EQ(Status(), QString());

    FireFromWorker([] {
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, StateGoingToTemperature);
        FireClientEvent(ClientEventNotice, NoticeControllerSilent, 0);
        FireClientEvent(ClientEventNotice, NoticeControllerSilent, 12);
    });
    Deliver();
    EXPECT_EQ(Status(), QStringLiteral("Waiting for the temperature controller: no answer for 12 s"));
    FireFromWorker([] { FireClientEvent(ClientEventNotice, NoticeNone, 0); });
    Deliver();
    EXPECT_EQ(Status(), QString::fromLatin1(AcquireStateName(StateGoingToTemperature)));
}
