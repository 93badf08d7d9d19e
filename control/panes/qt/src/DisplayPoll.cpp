#include "panes/qt/DisplayPoll.h"

#include "acquisition/DisplayReader.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/ProgramHost.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/FrameHost.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace {

// The display answers on their way to the window thread: one post carries
// all that came back since the last, and none goes while the displays'
// worker tells a round.
struct DisplayAnswers {
    std::mutex lock;
    std::vector<std::function<void()>> calls;
    int held = 0;
    QCoreApplication* postedTo = nullptr; // a post is on its way there

    void PostLocked() {
        QCoreApplication* app = QCoreApplication::instance();
        if (held > 0 || calls.empty() || (postedTo && postedTo == app))
            return;
        if (!app) {
            calls.clear();
            return;
        }
        postedTo = app;
        QMetaObject::invokeMethod(
            app, [this] { Deliver(); }, Qt::QueuedConnection);
    }
    void Deliver() {
        std::vector<std::function<void()>> taken;
        {
            std::lock_guard<std::mutex> hold(lock);
            taken.swap(calls);
            postedTo = nullptr;
        }
        for (const std::function<void()>& call : taken)
            call();
    }
};

// Never deleted: the worker may still post while statics go.
DisplayAnswers& Answers() {
    static auto* answers = new DisplayAnswers;
    return *answers;
}

} // namespace

void PostDisplayAnswer(std::function<void()> call) {
    DisplayAnswers& answers = Answers();
    std::lock_guard<std::mutex> hold(answers.lock);
    answers.calls.push_back(std::move(call));
    answers.PostLocked();
}

void GatherDisplayAnswers() {
    static const bool gathering = [] {
        DisplayReader::SetRoundTelling([](bool begins) {
            DisplayAnswers& answers = Answers();
            std::lock_guard<std::mutex> hold(answers.lock);
            answers.held += begins ? 1 : -1;
            answers.PostLocked();
        });
        return true;
    }();
    (void)gathering;
}

DisplayPoll* DisplayPoll::Instance() {
    static QPointer<DisplayPoll> poll;
    if (!poll && QCoreApplication::instance())
        poll = new DisplayPoll(QCoreApplication::instance());
    return poll.data();
}

DisplayPoll::DisplayPoll(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kPeriod);
    // The displays' worker wakes by itself for the next round, a little
    // after it is due: the rounds keep their time.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { PollRound(); });
}

void DisplayPoll::Join(QObject* display, const WindowPaneHost* host, std::function<void()> poll,
                       std::function<void()> held) {
    if (!display)
        return;
    for (Member& member : m_members) {
        if (member.display == display) {
            member.host = host;
            member.poll = std::move(poll);
            member.held = std::move(held);
            return;
        }
    }
    m_members.push_back({display, host, std::move(poll), std::move(held)});
    // A display that goes without leaving leaves as it goes.
    connect(display, &QObject::destroyed, this, &DisplayPoll::OnDisplayDestroyed,
            Qt::UniqueConnection);
    FollowMembers();
}

void DisplayPoll::Leave(QObject* display) {
    if (!display)
        return;
    const auto before = m_members.size();
    std::erase_if(m_members, [display](const Member& m) { return m.display == display; });
    // Only a member is known to be alive.
    if (m_members.size() != before)
        disconnect(display, &QObject::destroyed, this, &DisplayPoll::OnDisplayDestroyed);
    FollowMembers();
}

bool DisplayPoll::IsMember(const QObject* display) const {
    return display && std::any_of(m_members.begin(), m_members.end(),
                                  [display](const Member& m) { return m.display == display; });
}

void DisplayPoll::OnDisplayDestroyed(QObject* gone) {
    // A widget says it goes before the guards of it are cleared.
    std::erase_if(m_members, [gone](const Member& m) { return m.display == gone || m.display.isNull(); });
    FollowMembers();
}

void DisplayPoll::FollowMembers() {
    std::erase_if(m_members, [](const Member& m) { return m.display.isNull(); });
    if (m_members.empty())
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}

int DisplayPoll::PollRound() {
    if (const AppServices* app = AppServices::Instance(); app && app->BusyCount() > 0)
        return 0;
    // What the round asks of the displays' worker is taken once, at the
    // round's end, or (the timer's rounds) when the worker wakes for it.
    const DisplayReader::Round asks(m_timer->isActive() ? kPeriod : std::chrono::milliseconds(0));
    // A poll may make a display leave (or another join): the round takes
    // the members as they were and skips those that have left since.
    std::vector<QPointer<QObject>> round;
    for (const Member& member : m_members)
        round.push_back(member.display);
    int polled = 0;
    for (const QPointer<QObject>& display : round) {
        auto it = std::find_if(m_members.begin(), m_members.end(),
                               [&](const Member& m) { return display && m.display == display; });
        if (it == m_members.end())
            continue;
        const ViewHost* view = it->host ? FrameHost::AsView(it->host->View()) : nullptr;
        if (view && !view->RefreshesPass()) {
            if (const std::function<void()> held = it->held)
                held();
            continue;
        }
        const std::function<void()> poll = it->poll;
        if (poll) {
            poll();
            ++polled;
        }
    }
    return polled;
}
