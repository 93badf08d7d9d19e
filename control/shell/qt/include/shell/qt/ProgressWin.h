#pragma once
// The progress and status pane, the last pane of the main form view: two
// progress bars (overall and inner, 0..100) and a read-only status line for
// the run in progress. It hears the acquisition layer's client and engine
// events through its message handle (so an event that fires after the pane
// has gone reaches nothing) and unsubscribes before it is destroyed.

#include "shell/ProgressPane.h"
#include "shell/qt/PrivateMessage.h"

#include <QWidget>

class QLineEdit;
class QProgressBar;

class CProgressWin : public MessageWindow<QWidget> {
public:
    static constexpr char kTitle[] = "Progress and Status";

    explicit CProgressWin(QWidget* parent = nullptr);
    ~CProgressWin() override;

    QProgressBar* OverallBar() const { return m_overallBar; }
    QProgressBar* InnerBar() const { return m_innerBar; }
    QLineEdit* StatusText() const { return m_statusText; }
    const ProgressPaneModel& Model() const { return m_model; }
    // The view's run plan (ProgressPaneModel): a run of a series starts, its
    // points are stored, the series ends.
    void BeginRun(int runIndex, int runCount);
    void PointsStored(int stored, int total);
    void EndSeries();

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Subscribe();
    void Unsubscribe();
    void ShowModel();

    ProgressPaneModel m_model;
    QProgressBar* m_overallBar = nullptr;
    QProgressBar* m_innerBar = nullptr;
    QLineEdit* m_statusText = nullptr;
    bool m_subscribed = false;
};
