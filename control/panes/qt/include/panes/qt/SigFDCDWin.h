#pragma once
// The FDCD page of the signal-mode pane (CSigFDCDWin, page 347) and its
// calibration dialog (CFDCDCalDlg, "FDCD Calibration"): thin views over
// SigFDCDModel and FDCDCalibModel. "Calibration..." runs the dialog
// modally; the page reads the process-wide value the dialog leaves.

#include "panes/SigFDCDModel.h"
#include "panes/qt/SignalFormPage.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFDCDCalDlg : public MessageWindow<QDialog> {
public:
    explicit CFDCDCalDlg(QWidget* parent = nullptr);
    ~CFDCDCalDlg() override;

    FDCDCalibModel& Model() { return m_model; }
    QLineEdit* ValueEdit() const { return m_value; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

private:
    void Take();
    void Show();

    WindowPaneHost m_host;
    FDCDCalibModel m_model;
    QLineEdit* m_value = nullptr;
    QPushButton *m_save = nullptr, *m_apply = nullptr, *m_help = nullptr, *m_ok = nullptr,
                *m_cancel = nullptr;
};

class CSigFDCDWin : public CSignalFormPage {
public:
    explicit CSigFDCDWin(QWidget* parent = nullptr,
                         SigFDCDModel::Devices devices = SigFDCDModel::Devices::Current());
    ~CSigFDCDWin() override;

    SigFDCDModel& FdcdModel() { return *m_model; }
    void OnCalibration();

    QRadioButton* DeltaAButton() const { return m_deltaA; }
    QRadioButton* MdegButton() const { return m_mdeg; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QPushButton* CalibrationButton() const { return m_calibration; }

protected:
    bool BeforeMessage(unsigned message) override;

private:
    SigFDCDModel* m_model = nullptr; // owned by the base
    QRadioButton *m_deltaA = nullptr, *m_mdeg = nullptr;
    QCheckBox *m_fluorescence = nullptr, *m_autoPM = nullptr;
    QPushButton* m_calibration = nullptr;
};
