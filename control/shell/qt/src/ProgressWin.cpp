/*
 * Shows the progress of an acquisition in two bars and a status line. Engine and client events
 * reach the free callbacks below, which touch no widget but post a message to the pane's handle.
 * OnPrivateMessage feeds those messages to m_model, and ShowModel copies the model to the widgets.
 * BeginRun and PointsStored are the direct way into the same model. The subscriptions last from
 * the end of the constructor to the destructor.
 */
#include "shell/qt/ProgressWin.h"

#include "acquisition/AcquireEvents.h"
#include "shell/PrivateMessages.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

MessageHandle Target(uintptr_t context) { return MessageHandle::FromContext(context); }

void PostMessageBox(uintptr_t context, uintptr_t a, uintptr_t b) {
    PostToHandle(Target(context), WM_VIEW_MESSAGE_BOX, a, static_cast<intptr_t>(b));
}
void PostNotice(uintptr_t context, uintptr_t a, uintptr_t b) {
    PostToHandle(Target(context), WM_PROGRESS_NOTICE, a, static_cast<intptr_t>(b));
}
void PostStep(uintptr_t context, uintptr_t overall, uintptr_t inner) {
    PostToHandle(Target(context), WM_PROGRESS_STEP, overall, static_cast<intptr_t>(inner));
}
void PostReset(uintptr_t context, uintptr_t, uintptr_t) {
    PostToHandle(Target(context), WM_PROGRESS_RESET, 0, 0);
}
// One callback serves six engine events, so the id travels with the value for the model to tell
// them apart.
void PostAcquireEvent(uintptr_t context, uintptr_t id, uintptr_t value) {
    PostToHandle(Target(context), WM_ACQUIRE_EVENT, id, static_cast<intptr_t>(value));
}

// The engine flag selects which pair of register and unregister functions takes the entry.
// Subscribe and Unsubscribe both walk the table below, so a row added there is also taken back
// when the pane goes.
struct Subscription {
    bool engine;
    int id;
    AcquireEventCallback callback;
};
// Client event 2 is never fired today; the pane listens for it all the same.
constexpr Subscription kSubscriptions[] = {
    {false, 2, PostMessageBox},
    {false, ClientEventNotice, PostNotice},
    {false, ClientEventProgress, PostStep},
    {false, ClientEventFinished, PostReset},
    {true, EngineEventReady, PostAcquireEvent},
    {true, EngineEventAborted, PostAcquireEvent},
    {true, EngineEventFinished, PostAcquireEvent},
    {true, EngineEventPaused, PostAcquireEvent},
    {true, EngineEventResumed, PostAcquireEvent},
    {true, EngineEventStateChanged, PostAcquireEvent},
};

// The range comes from the model, so its positions go to setValue unscaled. QProgressBar ignores a
// value outside the range.
QProgressBar* MakeBar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(ProgressPaneModel::kBarMinimum, ProgressPaneModel::kBarMaximum);
    bar->setValue(0);
    return bar;
}

} // namespace

CProgressWin::CProgressWin(QWidget* parent) : MessageWindow<QWidget>(parent) {
    setObjectName(QStringLiteral("ProgressWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QString::fromLatin1(kTitle), this);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    m_overallBar = MakeBar(box, "overallBar");
    m_innerBar = MakeBar(box, "innerBar");
    m_statusText = new QLineEdit(box);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setReadOnly(true);
    inner->addWidget(m_overallBar);
    inner->addWidget(m_innerBar);
    inner->addWidget(m_statusText);
    // Comes last, so the bars and the text exist before an event can lead to ShowModel.
    Subscribe();
}

CProgressWin::~CProgressWin() { Unsubscribe(); }

void CProgressWin::Subscribe() {
    const uintptr_t me = Handle().Context();
    for (const Subscription& s : kSubscriptions) {
        if (s.engine)
            RegisterEngineEvent(s.id, s.callback, me);
        else
            RegisterClientEvent(s.id, s.callback, me);
    }
    m_subscribed = true;
}

// The id, callback and context must be the ones given on registering. Handle() can still be used
// here because the destructor's body runs before the base class is torn down.
void CProgressWin::Unsubscribe() {
    if (!m_subscribed)
        return;
    const uintptr_t me = Handle().Context();
    for (const Subscription& s : kSubscriptions) {
        if (s.engine)
            UnregisterEngineEvent(s.id, s.callback, me);
        else
            UnregisterClientEvent(s.id, s.callback, me);
    }
    m_subscribed = false;
}

void CProgressWin::BeginRun(int runIndex, int runCount) {
    m_model.BeginRun(runIndex, runCount);
    ShowModel();
}

void CProgressWin::PointsStored(int stored, int total) {
    m_model.PointsStored(stored, total);
    ShowModel();
}

// Only the model is told; the widgets keep what they show until the next ShowModel.
void CProgressWin::EndSeries() {
    m_model.EndSeries();
}

void CProgressWin::ShowModel() {
    m_overallBar->setValue(m_model.overallPosition);
    m_innerBar->setValue(m_model.innerPosition);
    const QString text = QString::fromStdString(m_model.status);
    // setText drops the selection and moves the cursor, so unchanged text is left alone.
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

// Step and reset redraw unconditionally and answer 1. The other handled messages redraw only when
// the model call returns true, and answer 0.
intptr_t CProgressWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_PROGRESS_STEP:
        m_model.Step(static_cast<int>(wParam), static_cast<int>(lParam));
        ShowModel();
        return 1;
    case WM_PROGRESS_RESET:
        m_model.Reset();
        ShowModel();
        return 1;
    case WM_ACQUIRE_EVENT:
        if (m_model.AcquireEvent(static_cast<int>(wParam), static_cast<int>(lParam)))
            ShowModel();
        return 0;
    case WM_PROGRESS_NOTICE:
        if (m_model.Notice(static_cast<int>(wParam), static_cast<int>(lParam)))
            ShowModel();
        return 0;
    case WM_SEQUENCING_MODE:
        if (m_model.SequencingMode(static_cast<int>(lParam)))
            ShowModel();
        return 0;
    default: // the message box request: nothing here
        return 0;
    }
}
