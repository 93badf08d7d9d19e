#pragma once
// The poll of the shown displays that show a device's value by asking the
// device for it (the temperature of the K-SHU page, of the temperature pane
// and of the E-SHU page): once a second, by one timer for all of them that
// runs only while one of them is shown, so that the program wakes once a
// second for them however many are shown and not at all when none is.
//
// A round is held back as the application's refresh lists' ticks are: while
// the application is busy, and while a display's main form view has a run
// or an idle run on the worker (the devices are the run's then). A display
// that has something to do while its view holds the round back (say that
// its device has gone silent) is called with its held function then.
//
// What a round asks of the displays' worker (acquisition/DisplayReader.h)
// wakes it once, at the round's end; a display shows what it read at the
// next round (panes/DisplayReading.h), so that at rest the window wakes for
// the displays only at the timer's tick. What that worker brings back for
// a display that is told of it (an answer a dialog awaits, the temperature
// pane's reading during a run) comes to the window thread as one post
// (ShowReadingsOn).
//
// GUI thread only.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class WindowPaneHost;

class DisplayPoll : public QObject {
public:
    static constexpr std::chrono::milliseconds kPeriod{1000};

    // The program's poll, made on first use and gone with the application;
    // null without an application.
    static DisplayPoll* Instance();

    explicit DisplayPoll(QObject* parent = nullptr);

    // display is polled (poll is called) at each round until it leaves; its
    // host names the view that may hold a round back, and held (when given)
    // is called in the place of poll at a round its view holds back.
    // Joining again replaces both.
    void Join(QObject* display, const WindowPaneHost* host, std::function<void()> poll,
              std::function<void()> held = {});
    void Leave(QObject* display);
    bool IsMember(const QObject* display) const;
    int MemberCount() const { return static_cast<int>(m_members.size()); }
    // The timer runs (some display is a member).
    bool IsRunning() const { return m_timer->isActive(); }

    // One round now, as the timer's: every member polled whose view lets it;
    // none while the application is busy. Answers how many were polled.
    int PollRound();

private:
    struct Member {
        QPointer<QObject> display;
        const WindowPaneHost* host;
        std::function<void()> poll;
        std::function<void()> held;
    };
    void OnDisplayDestroyed(QObject* gone);
    void FollowMembers();

    std::vector<Member> m_members;
    QTimer* m_timer; // a child: what wakes the program for the displays
};

// Posts call to the window thread, with the other answers of the same round
// of the displays' worker: the window wakes once for a round however many
// displays it answered. Any thread.
void PostDisplayAnswer(std::function<void()> call);
// Makes the displays' worker's rounds post as one (GUI thread; once is
// enough).
void GatherDisplayAnswers();

// Each reading that model's display reader tells of is shown on the
// display's thread: model.TakeReading(), then show(). The reader goes with
// the model, before the display, and tells nobody once it has gone; a call
// queued for a display that has gone is dropped.
template <typename Model>
void ShowReadingsOn(QObject* display, Model& model, std::function<void()> show) {
    GatherDisplayAnswers();
    model.SetReadingTold([guard = QPointer<QObject>(display), &model, show = std::move(show)] {
        PostDisplayAnswer([guard, &model, show] {
            if (!guard)
                return;
            model.TakeReading();
            show();
        });
    });
}

// The same for a model whose worker brings back answers to what a dialog
// asked of a device: each is taken on the dialog's thread (model.Take(),
// then show()); a call queued for a dialog that has gone is dropped.
template <typename Model>
void ShowAnswersOn(QObject* dialog, Model& model, std::function<void()> show) {
    model.SetTold([dialog, &model, show = std::move(show)] {
        QMetaObject::invokeMethod(
            dialog,
            [&model, show] {
                model.Take();
                show();
            },
            Qt::QueuedConnection);
    });
}
