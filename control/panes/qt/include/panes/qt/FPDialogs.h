#pragma once
// The fluorescence polarisation dialogs: "FP Calibration" (CFPCalDlg on
// detector 4, CFP4CalDlg on detector 3) and "FP SetHV" (CFPSetHVDlg). Thin
// views over FPCalDlgModel and FPSetHVDlgModel; their run requests and
// results reach the owner page by posted messages.

#include "panes/FPDialogModels.h"
#include "panes/qt/SigVoltWin.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;
struct FPCalibrationSet;

class CFPCalDlg : public MessageWindow<QDialog> {
public:
    // page: the owner page's handle; detector and constants: the variant's.
    CFPCalDlg(MessageHandle page, PMU* detector, FPCalibrationSet* constants,
              QWidget* parent = nullptr);
    ~CFPCalDlg() override;

    FPCalDlgModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QLineEdit* ValueEdit() const { return m_value; }
    QLineEdit* DesiredEdit() const { return m_desired; }
    QPushButton* MeasureButton() const { return m_measure; }
    QPushButton* ApplyButton() const { return m_apply; }
    void Show();

    void accept() override;
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();

    WindowPaneHost m_host;
    FPCalDlgModel m_model;
    QLineEdit* m_value = nullptr;
    QLineEdit* m_desired = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_measure = nullptr;
    QPushButton* m_apply = nullptr;
};

class CFP4CalDlg : public CFPCalDlg {
public:
    using CFPCalDlg::CFPCalDlg;
};

class CFPSetHVDlg : public MessageWindow<QDialog> {
public:
    CFPSetHVDlg(MessageHandle page, PMU* dcDetector, QWidget* parent = nullptr);
    ~CFPSetHVDlg() override;

    FPSetHVDlgModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QLineEdit* TargetEdit() const { return m_target; }
    QLineEdit* HvEdit() const { return m_hv; }
    QPushButton* AutoSetButton() const { return m_autoSet; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* SetButton() const { return m_set; }
    void Show();

    // What "Set..." runs (the HV set-up dialog by default; tests).
    static void SetHvSetupRunner(HvSetupRunner runner);

    void accept() override;
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();

    WindowPaneHost m_host;
    FPSetHVDlgModel m_model;
    QLineEdit* m_target = nullptr;
    QLineEdit* m_hv = nullptr;
    QPushButton* m_autoSet = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_set = nullptr;
};
