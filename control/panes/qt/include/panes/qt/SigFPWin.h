#pragma once
// The fluorescence polarisation pages of the signal-mode pane (page 119):
// CSigFPWin (AC detector 5, DC 4) and CSigFP4Win (with an avalanche
// photodiode: AC 2, DC 3). Thin views over SigFPModel with the display
// mode, "Total Fluorescence", background subtraction, and the "Background",
// "Set HV" and "Calibrate" buttons.

#include "panes/SigFPModel.h"
#include "panes/qt/SignalWin.h"

#include <functional>
#include <string>

class CFPCalDlg;
class CFPSetHVDlg;
class QCheckBox;
class QPushButton;
class QRadioButton;

class CSigFPWin : public CSignalPage {
public:
    CSigFPWin(SigFPModel::Devices devices, std::string tempFolder)
        : CSigFPWin(SigFPModel::Variant::Standard(), devices, std::move(tempFolder)) {}
    ~CSigFPWin() override;

    SigFPModel& FPModel() { return *static_cast<SigFPModel*>(Model()); }
    QRadioButton* PolarisationRadio() const { return m_pol; }
    QRadioButton* AnisotropyRadio() const { return m_ani; }
    QCheckBox* TotalBox() const { return m_total; }
    QCheckBox* SubtractBox() const { return m_subtract; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* SetHVButton() const { return m_setHV; }
    QPushButton* CalibrateButton() const { return m_calibrate; }

    // Tests run the dialogs themselves: answer the dialog's result.
    using CalibrationHook = std::function<int(CFPCalDlg&)>;
    using SetHVHook = std::function<int(CFPSetHVDlg&)>;
    static void SetDialogHooks(CalibrationHook calibration, SetHVHook setHV);

    void UpdateControls();
    void ShowModel() override { UpdateControls(); }
    void OnSetHV();
    void OnCalibrate();

protected:
    CSigFPWin(SigFPModel::Variant variant, SigFPModel::Devices devices, std::string tempFolder);
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnPageValue(const PrivateMessage& message) override;

private:
    QRadioButton* m_pol = nullptr;
    QRadioButton* m_ani = nullptr;
    QCheckBox* m_total = nullptr;
    QCheckBox* m_subtract = nullptr;
    QPushButton* m_background = nullptr;
    QPushButton* m_setHV = nullptr;
    QPushButton* m_calibrate = nullptr;
};

class CSigFP4Win : public CSigFPWin {
public:
    CSigFP4Win(SigFPModel::Devices devices, std::string tempFolder)
        : CSigFPWin(SigFPModel::Variant::FourChannel(), devices, std::move(tempFolder)) {}
};

// The devices of a variant from the process-wide detector channels.
SigFPModel::Devices CurrentFPDevices(const SigFPModel::Variant& variant);
