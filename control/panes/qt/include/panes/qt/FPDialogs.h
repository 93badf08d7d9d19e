#pragma once
// The fluorescence polarisation dialogs: "FP Calibration" (CFPCalDlg on
// detector 4, CFP4CalDlg on detector 3) and "FP SetHV" (CFPSetHVDlg). Thin
// views over FPCalDlgModel and FPSetHVDlgModel; their run requests and
// results reach the owner page by posted messages.

#include "panes/FPDialogModels.h"
#include "panes/qt/CalibrationDialog.h"
#include "panes/qt/SigVoltWin.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
struct FPCalibrationSet;

class CFPCalDlg : public CalibrationDialog {
public:
    // page: the owner page's handle; detector and constants: the variant's.
    CFPCalDlg(MessageHandle page, PMU* detector, FPCalibrationSet* constants,
              QWidget* parent = nullptr);
    ~CFPCalDlg() override;

    FPCalDlgModel& Model() { return m_model; }
    QLineEdit* DesiredEdit() const;
    void Show() override;

    void accept() override;
    void reject() override;

protected:
    PageRunModel& RunModel() override { return m_model; }
    void Take() override;
    void Apply() override { m_model.OnApply(); }
    void Help() override;

private:
    FPCalDlgModel m_model;
};

class CFP4CalDlg : public CFPCalDlg {
public:
    using CFPCalDlg::CFPCalDlg;
};

class CFPSetHVDlg : public PageRunDialog {
public:
    CFPSetHVDlg(MessageHandle page, PMU* dcDetector, QWidget* parent = nullptr);
    ~CFPSetHVDlg() override;

    FPSetHVDlgModel& Model() { return m_model; }
    QLineEdit* TargetEdit() const { return m_target; }
    QLineEdit* HvEdit() const { return m_hv; }
    QPushButton* AutoSetButton() const { return m_autoSet; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* SetButton() const { return m_set; }
    void Show() override;

    // What "Set..." runs (the HV set-up dialog by default; tests).
    static void SetHvSetupRunner(HvSetupRunner runner);

    void accept() override;
    void reject() override;

protected:
    // The detector's HV (engine events as every run dialog's).
    intptr_t OnMessageValue(const PrivateMessage& message) override;
    PageRunModel& RunModel() override { return m_model; }
    void Take() override;
    void Apply() override { m_model.OnApply(); }

private:
    FPSetHVDlgModel m_model;
    QLineEdit* m_target = nullptr;
    QLineEdit* m_hv = nullptr;
    QPushButton* m_autoSet = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_set = nullptr;
};
