#pragma once
// The sequencer pane and the repeats pane: thin views over SequencerModel
// and RepeatsModel. Both hear the engine's events through their message
// handles (a callback after the pane has gone reaches nothing) and the
// view's relayed messages as private messages.

#include "panes/RepeatsModel.h"
#include "panes/SequencerModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"
#include "support/InputTime.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class CSequencerWin : public MessageWindow<QWidget>, public TemplatePane {
public:
    explicit CSequencerWin(QWidget* parent = nullptr);
    ~CSequencerWin() override;

    bool ExchangeDataStore(DataStore& store, int direction) override;
    SequencerModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QPushButton* AcquireButton() const { return m_acquire; }
    QPushButton* PauseButton() const { return m_pause; }
    QRadioButton* ModeButton(int i) const { return m_modes[i]; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // Tells the model of each press of the run button, with the moment it
    // was made, and of each drawing of the button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    // Greys or enables the run button. The keyboard's user keeps the button:
    // the focus it had when it was greyed (a start pending) comes back when
    // it is enabled again, unless the user has moved it meanwhile.
    void ShowAcquireEnabled(bool enabled);
    int Radio() const;

    WindowPaneHost m_host;
    SequencerModel m_model;
    QPushButton* m_acquire = nullptr;
    QPushButton* m_pause = nullptr;
    QRadioButton* m_modes[3] = {};
    QButtonGroup* m_group = nullptr;
    // Places input events at the moment they were made, learnt from the
    // run button's own events and from key events anywhere (a shortcut of
    // the button comes from a key event elsewhere; none when the last key
    // event has been used).
    support::InputTime m_inputTime;
    std::optional<support::Clock::TimePoint> m_keyMadeAt;
    // Where the focus went when the greyed run button lost it (may be none).
    QPointer<QWidget> m_focusHeldBy;
    bool m_focusToComeBack = false;
};

class CSeqRepWin : public MessageWindow<QWidget>, public TemplatePane {
public:
    explicit CSeqRepWin(QWidget* parent = nullptr);
    ~CSeqRepWin() override;

    bool ExchangeDataStore(DataStore& store, int direction) override;
    RepeatsModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QCheckBox* RepeatsBox() const { return m_repeats; }
    QCheckBox* TimedBox() const { return m_timed; }
    QCheckBox* TriggeredBox() const { return m_triggered; }
    QComboBox* CountBox() const { return m_count; }
    QComboBox* IntervalBox() const { return m_interval; }
    QComboBox* UnitBox() const { return m_unit; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();
    void Show();

    WindowPaneHost m_host;
    RepeatsModel m_model;
    QCheckBox* m_repeats = nullptr;
    QCheckBox* m_timed = nullptr;
    QCheckBox* m_triggered = nullptr;
    QComboBox* m_count = nullptr;
    QComboBox* m_interval = nullptr;
    QComboBox* m_unit = nullptr;
};
