#pragma once
// The main form view as the program starts: the form with its nine pane
// places, in creation order signal mode, misc, sample handling,
// temperature, monochromator, sampling, repeats, sequencer and progress,
// and the four remote events of the live-data link. The main frame's timer
// ticks arrive as WM_IDLE_TIMER and drive the application's refresh lists.

#include "shell/qt/PrivateMessage.h"
#include "shell/PreferenceRecord.h"
#include "shell/livedata/RemoteEvents.h"

#include <QWidget>

class QGroupBox;

class CZirvanXPView : public MessageWindow<QWidget> {
public:
    static constexpr int kPaneCount = 9;
    static const char* const kPaneTitles[kPaneCount];

    explicit CZirvanXPView(QWidget* parent = nullptr);

    // The place of pane i (creation order), null outside 0..8.
    QGroupBox* PanePlace(int i) const;
    RemoteEvents& Remote() { return m_remote; }
    void ApplyPreferences(const PreferenceRecord& record) { m_prefs = record; }
    const PreferenceRecord& Preferences() const { return m_prefs; }
    // Timer ticks seen (tests).
    int TimerTicks() const { return m_ticks; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    QGroupBox* m_panes[kPaneCount] = {};
    RemoteEvents m_remote;
    PreferenceRecord m_prefs{};
    int m_ticks = 0;
};
