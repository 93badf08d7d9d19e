#pragma once
// The splash window of the start-up: a picture, the current step and a
// progress bar. It lives on the GUI thread; the start-up reports progress
// by posting WM_PROGRESS_STEP (wParam percent, lParam step index or -1) and
// WM_PROGRESS_DONE to it, so the window answers while the instrument is
// built on a worker.

#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;

class CSplashDlg : public MessageWindow<QDialog> {
public:
    static constexpr int kStepCount = 9;
    static const char* const kStepTexts[kStepCount];

    explicit CSplashDlg(QWidget* parent = nullptr);

    // The bar to percent; index 0..8 shows that step's text, -1 keeps the
    // text, any other index changes only the bar.
    void ShowStep(int percent, int index);

    QProgressBar* ProgressBar() const { return m_progress; }
    QLineEdit* StepEdit() const { return m_step; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    QLineEdit* m_step = nullptr;
    QProgressBar* m_progress = nullptr;
};
