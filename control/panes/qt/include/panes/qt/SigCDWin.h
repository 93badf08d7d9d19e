#pragma once
// The circular dichroism page of the signal-mode pane (CSigCDWin, page
// 116): a thin view over SigCDModel. "&Show..." runs the background quick
// view and "Calibration..." the CD calibration dialog, both modally.

#include "panes/SigCDModel.h"
#include "panes/qt/SignalFormPage.h"

class CSigCDWin : public CSignalFormPage {
public:
    explicit CSigCDWin(QWidget* parent = nullptr,
                       SigCDModel::Devices devices = SigCDModel::Devices::Current());
    ~CSigCDWin() override;

    SigCDModel& CDModel() { return *m_model; }
    void OnShowBackground();
    // "&Show...": the background quick view over CDBaselineStore, run
    // modally; its OK goes to the model (shared with the low-gain page).
    static void RunBackgroundQuickView(SigCDModel& model);
    // The folders and run state of the program around a page's host.
    static SigCDModel::Environment CurrentEnvironment(WindowPaneHost& host);
    void OnCalibration();

    QRadioButton* DeltaAButton() const { return m_deltaA; }
    QRadioButton* MdegButton() const { return m_mdeg; }
    QCheckBox* AbsorbanceBox() const { return m_absorbance; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* NcoBox() const { return m_nco; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QCheckBox* AutoSubtractBox() const { return m_autoSub; }
    QCheckBox* NoScanBox() const { return m_noScan; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* ShowButton() const { return m_show; }
    QPushButton* CalibrationButton() const { return m_calibration; }

protected:
    void RefreshEnvironment() override;

private:
    SigCDModel* m_model = nullptr; // owned by the base
    QRadioButton *m_deltaA = nullptr, *m_mdeg = nullptr;
    QCheckBox *m_absorbance = nullptr, *m_fluorescence = nullptr, *m_nco = nullptr,
              *m_autoPM = nullptr, *m_autoSub = nullptr, *m_noScan = nullptr;
    QPushButton *m_background = nullptr, *m_show = nullptr, *m_calibration = nullptr;
};
