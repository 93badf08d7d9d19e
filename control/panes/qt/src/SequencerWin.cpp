/*
 * Two panes stand between Qt controls and their models: one picks the acquisition mode and starts
 * or pauses, the other sets repeats and intervals. User clicks, engine events and window messages
 * go to the model, and Show() then writes the model's state back to the controls. The repeats pane
 * first calls Take(), because its fields hold text that the model has not seen yet. Engine events
 * reach the sequencer pane as posted messages. That pane also filters the application's events, to
 * tell the model of a press on the acquire button before the click arrives.
 */
#include "panes/qt/SequencerWin.h"

#include "acquisition/AcquireEvents.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The sequencer also follows pause (4) and resume (5).
constexpr int kSequencerEvents[] = {EngineEventReady, EngineEventAborted, EngineEventFinished,
                                    EngineEventPaused, EngineEventResumed};

// The engine's callback does no work itself: it turns the context back into a handle and posts the
// event, so the model meets it later in OnPrivateMessage(), with the id in wParam.
void PostEvent(uintptr_t context, uintptr_t id, uintptr_t value) {
    PostToHandle(MessageHandle::FromContext(context), WM_ACQUIRE_EVENT, id,
                 static_cast<intptr_t>(value));
}

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

// Ends on the first item, so an editable box starts with that item as its text.
void Fill(QComboBox* box, const std::vector<std::string>& items) {
    for (const auto& item : items) box->addItem(Text(item));
    box->setCurrentIndex(0);
}

} // namespace

// ---- Sequencer ------------------------------------------------------------------

CSequencerWin::CSequencerWin(QWidget* parent)
    : MessageWindow<QWidget>(parent), m_host(this, Handle()), m_model(m_host) {
    setObjectName(QStringLiteral("SequencerWin"));
    auto* layout = new QVBoxLayout(this);
    m_group = new QButtonGroup(this);
    static const char* const names[] = {"&Spectrum", "&Kinetics", "S&pectra-Kinetics"};
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(QString::fromLatin1(names[i]), this);
        // The button's id is its index, so Radio() gives 0, 1 or 2 and RadioIndex() can be used
        // directly on m_modes.
        m_group->addButton(m_modes[i], i);
        layout->addWidget(m_modes[i]);
    }
    auto* buttons = new QHBoxLayout;
    // Both buttons are made without text: Show() sets it from the model.
    m_acquire = new QPushButton(this);
    m_pause = new QPushButton(this);
    m_acquire->setObjectName(QStringLiteral("acquire"));
    m_pause->setObjectName(QStringLiteral("pause"));
    buttons->addWidget(m_acquire);
    buttons->addWidget(m_pause);
    layout->addLayout(buttons);
    layout->addStretch();

    // The model is initialised before the filter and the connections exist, so no event reaches it
    // earlier.
    m_model.Init();
    // The model judges a click by the press before it: what the button had
    // shown when the press was made. A shortcut's key goes to another
    // control first, so the pane watches the whole program's events.
    QCoreApplication::instance()->installEventFilter(this);
    connect(m_acquire, &QPushButton::clicked, this, [this] {
        m_model.OnAcquireClicked(Radio());
        Show();
    });
    connect(m_pause, &QPushButton::clicked, this, [this] {
        m_model.OnPauseClicked();
        Show();
    });
    // idClicked comes from clicks and not from setChecked(), so Show() can select a button without
    // coming back here.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int) {
        m_model.OnModeClicked(Radio());
        Show();
    });
    for (int id : kSequencerEvents) RegisterEngineEvent(id, &PostEvent, Handle().Context());
    Show();
}

CSequencerWin::~CSequencerWin() {
    // Function and context must be the same pair as at registration in the constructor, or the
    // engine would still hold a callback for a pane that is gone.
    for (int id : kSequencerEvents) UnregisterEngineEvent(id, &PostEvent, Handle().Context());
}

// Gives -1 when no button is checked, a state that Show() can produce.
int CSequencerWin::Radio() const { return m_group->checkedId(); }

// Sees the events of every object in the program, ahead of the object itself. It notes times and
// presses for the model, then passes the event on to the base class in each case.
bool CSequencerWin::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool onButton = watched == m_acquire;
    const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
    std::optional<support::Clock::TimePoint> madeAt;
    // Only input events carry a timestamp, so isInputEvent() has to hold before the cast.
    if ((onButton || key) && event->isInputEvent()) {
        madeAt = m_inputTime.MadeAt(static_cast<QInputEvent*>(event)->timestamp(),
                                    m_host.GetClock().Now());
        // A key is remembered whichever control it went to, and a later key replaces it: the
        // Shortcut event that may follow has no timestamp of its own.
        if (key)
            m_keyMadeAt = madeAt;
    }
    if (!onButton)
        return MessageWindow<QWidget>::eventFilter(watched, event);
    // Tells the model that the button's present look is being drawn. The press is judged by what
    // was shown, which can lag behind the text set in Show().
    if (type == QEvent::Paint) {
        m_model.OnAcquireDrawn();
    } else if (m_acquire->isEnabled()) {
        bool press = false;
        switch (type) {
        case QEvent::MouseButtonPress:
        // Qt delivers the second press of a quick pair as a double click in place of a press, so
        // it has to count as one.
        case QEvent::MouseButtonDblClick:
            press = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            break;
        case QEvent::KeyPress: {
            const auto* k = static_cast<QKeyEvent*>(event);
            // A key held down repeats its KeyPress; the repeats are not new presses.
            press = !k->isAutoRepeat() && (k->key() == Qt::Key_Space || k->key() == Qt::Key_Select);
            break;
        }
        case QEvent::Shortcut:
            press = true;
            // The time of the key behind the shortcut is used once and then cleared, so a later
            // shortcut cannot pick up an old time.
            madeAt = m_keyMadeAt;
            m_keyMadeAt.reset();
            break;
        default:
            break;
        }
        if (press)
            m_model.OnAcquirePressed(madeAt);
    }
    return MessageWindow<QWidget>::eventFilter(watched, event);
}

void CSequencerWin::Show() {
    m_acquire->setText(Text(m_model.Acquire().text));
    // Goes through ShowAcquireEnabled() rather than setEnabled(), because greying the button also
    // moves the focus.
    ShowAcquireEnabled(m_model.Acquire().enabled);
    m_pause->setText(Text(m_model.Pause().text));
    m_pause->setEnabled(m_model.Pause().enabled);
    const int radio = m_model.RadioIndex();
    if (radio >= 0 && radio <= 2) {
        m_modes[radio]->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        // No mode of the three: no button selected.
        m_group->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so exclusiveness is
        // lifted for this one call.
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    for (QRadioButton* b : m_modes) b->setEnabled(m_model.ModeButtonsEnabled());
}

// Runs at each Show(), so it must bear repetition. A second call with false finds the focus
// already elsewhere and leaves the note of who holds it untouched.
void CSequencerWin::ShowAcquireEnabled(bool enabled) {
    QWidget* top = m_acquire->window();
    if (!enabled) {
        // Greyed, the button loses the focus to the next control: that
        // control holds it for the button until the button is back.
        const bool hadFocus = top->focusWidget() == m_acquire;
        m_acquire->setEnabled(false);
        if (hadFocus) {
            // Read after the button was greyed, when Qt has already moved the focus on. It is null
            // if no other control could take it.
            m_focusHeldBy = top->focusWidget();
            m_focusToComeBack = true;
        }
        return;
    }
    m_acquire->setEnabled(true);
    if (!m_focusToComeBack)
        return;
    m_focusToComeBack = false;
    // The focus comes back unless the user has put it elsewhere meanwhile.
    QWidget* now = top->focusWidget();
    // Example: the button is greyed and the focus passes to the pause button. If it is still there
    // when acquire comes back, acquire gets it again; if the user has clicked a mode meanwhile,
    // the focus stays on that mode.
    if (now == nullptr || now == m_focusHeldBy.data())
        m_acquire->setFocus(Qt::OtherFocusReason);
    m_focusHeldBy.clear();
}

bool CSequencerWin::ExchangeDataStore(DataStore& store, int direction) {
    // Show() follows in both directions and also after a failure, so the controls match whatever
    // state the model was left in.
    const bool ok = m_model.ExchangeDataStore(store, direction);
    Show();
    return ok;
}

intptr_t CSequencerWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    switch (message) {
    case WM_ACQUIRE_EVENT:
        m_model.OnAcquireEvent(static_cast<int>(wParam));
        break;
    case WM_SIGNAL_PAGE_CHANGED:
        result = m_model.OnSignalPageChanged(static_cast<int>(lParam));
        break;
    case WM_SEQUENCING_MODE:
        result = m_model.OnSequencingMode(static_cast<int>(lParam));
        break;
    case WM_SEQUENCER_RESET:
        m_model.OnSequencerReset();
        break;
    default:
        // An unknown message leaves the model alone, so there is nothing to show.
        return 0;
    }
    Show();
    return result;
}

// ---- Repeats --------------------------------------------------------------------

CSeqRepWin::CSeqRepWin(QWidget* parent)
    : MessageWindow<QWidget>(parent), m_host(this, Handle()) {
    setObjectName(QStringLiteral("SeqRepWin"));
    auto* grid = new QGridLayout(this);
    m_repeats = new QCheckBox(QStringLiteral("&Repeats"), this);
    m_count = new QComboBox(this);
    // Must be editable: the connections below use lineEdit(), which is null for a box that is not.
    m_count->setEditable(true);
    m_timed = new QCheckBox(QStringLiteral("Timed inter&vals"), this);
    m_interval = new QComboBox(this);
    m_interval->setEditable(true);
    m_unit = new QComboBox(this);
    m_triggered = new QCheckBox(QStringLiteral("T&riggered"), this);
    grid->addWidget(m_repeats, 0, 0);
    grid->addWidget(m_count, 0, 1);
    grid->addWidget(m_timed, 1, 0);
    grid->addWidget(m_interval, 1, 1);
    grid->addWidget(m_unit, 1, 2);
    grid->addWidget(m_triggered, 2, 0);
    grid->setRowStretch(3, 1);
    Fill(m_count, RepeatsModel::CountItems());
    Fill(m_interval, RepeatsModel::IntervalItems());
    Fill(m_unit, RepeatsModel::UnitItems());
    m_model.Init();
    // Builds a slot from one of the model's handlers: take all controls, run the handler, show the
    // result. The handler thus judges the whole pane as it stands, not just the control that was
    // used.
    auto clicked = [this](void (RepeatsModel::*handler)()) {
        return [this, handler] {
            Take();
            (m_model.*handler)();
            Show();
        };
    };
    connect(m_repeats, &QCheckBox::clicked, this, clicked(&RepeatsModel::OnRepeatsClicked));
    connect(m_timed, &QCheckBox::clicked, this, clicked(&RepeatsModel::OnTimedClicked));
    connect(m_triggered, &QCheckBox::clicked, this, clicked(&RepeatsModel::OnTriggeredClicked));
    // Comes when Return is pressed or the field is left, so a half-typed number is not judged.
    connect(m_count->lineEdit(), &QLineEdit::editingFinished, this,
            clicked(&RepeatsModel::OnCountLeft));
    connect(m_interval->lineEdit(), &QLineEdit::editingFinished, this,
            clicked(&RepeatsModel::OnIntervalLeft));
    SubscribeEngineEvents(m_host, true);
    // Copies the first items of the lists and the unticked boxes into the model; without this the
    // first Show() would replace them with the model's own values.
    Take();
    Show();
}

CSeqRepWin::~CSeqRepWin() { SubscribeEngineEvents(m_host, false); }

void CSeqRepWin::Take() {
    m_model.repeats = m_repeats->isChecked();
    m_model.timed = m_timed->isChecked();
    m_model.triggered = m_triggered->isChecked();
    m_model.countText = m_count->currentText().toStdString();
    m_model.intervalText = m_interval->currentText().toStdString();
    m_model.unitText = m_unit->currentText().toStdString();
}

void CSeqRepWin::Show() {
    // The blockers last to the end of the function, so filling the controls is not reported as a
    // change.
    const QSignalBlocker b1(m_repeats), b2(m_timed), b3(m_triggered), b4(m_count),
        b5(m_interval), b6(m_unit);
    m_repeats->setChecked(m_model.repeats);
    m_timed->setChecked(m_model.timed);
    m_triggered->setChecked(m_model.triggered);
    m_count->setEditText(Text(m_model.countText));
    m_interval->setEditText(Text(m_model.intervalText));
    const int unit = m_unit->findText(Text(m_model.unitText));
    // A unit that is not in the list leaves the selection as it is.
    if (unit >= 0) m_unit->setCurrentIndex(unit);
    m_repeats->setEnabled(m_model.repeatsEnabled);
    m_count->setEnabled(m_model.countEnabled);
    m_timed->setEnabled(m_model.timedEnabled);
    m_interval->setEnabled(m_model.intervalEnabled);
    m_unit->setEnabled(m_model.unitEnabled);
    m_triggered->setEnabled(m_model.triggeredEnabled);
}

bool CSeqRepWin::ExchangeDataStore(DataStore& store, int direction) {
    // With direction 0 the controls are read first, so the exchange works with what is on screen.
    // Otherwise the model's values are left to the exchange, and Show() displays them.
    if (direction == 0) Take();
    const bool ok = m_model.ExchangeDataStore(store, direction);
    Show();
    return ok;
}

intptr_t CSeqRepWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    switch (message) {
    case WM_ACQUIRE_EVENT:
        // Taken first, because the Show() at the end would otherwise overwrite text still being
        // typed with the model's older text.
        Take();
        result = m_model.OnAcquireEvent(static_cast<int>(wParam));
        break;
    case WM_SEQUENCING_MODE:
        Take();
        result = m_model.OnSequencingMode(static_cast<int>(lParam));
        break;
    default:
        return 0;
    }
    Show();
    return result;
}
