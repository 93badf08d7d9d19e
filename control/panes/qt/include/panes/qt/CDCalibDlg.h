#pragma once
// The CD calibration dialog (CCDCalibDlg, "CD Calibration"): a thin view
// over CDCalibModel. It asks the circular dichroism page (through the
// page's message handle) to start or stop a calibration run and to store an
// applied value; engine events reach it as posted messages.

#include "panes/CDCalibModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CCDCalibDlg : public MessageWindow<QDialog> {
public:
    // page: the circular dichroism page's handle (empty: none).
    explicit CCDCalibDlg(MessageHandle page, QWidget* parent = nullptr);
    ~CCDCalibDlg() override;

    CDCalibModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QLineEdit* ValueEdit() const { return m_value; }
    QDoubleSpinBox* DesiredEdit() const { return m_desired; }
    QPushButton* MeasureButton() const { return m_measure; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();
    void Show();

    WindowPaneHost m_host;
    CDCalibModel m_model;
    QLineEdit* m_value = nullptr;
    QDoubleSpinBox* m_desired = nullptr;
    QPushButton *m_measure = nullptr, *m_apply = nullptr, *m_help = nullptr, *m_ok = nullptr,
                *m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
};
