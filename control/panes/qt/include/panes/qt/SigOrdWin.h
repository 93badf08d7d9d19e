#pragma once
// The optical rotation page of the signal-mode pane (CSigOrdWin, page
// 277): a thin view over SigOrdModel. "&Show" runs the ORD quick view,
// "Calibration..." the ORD calibration dialog and "&PMU" the HV set-up of
// the CD DC channel, all modally.

#include "panes/SigOrdModel.h"
#include "panes/qt/SignalWin.h"

class QCheckBox;
class QPushButton;

class CSigOrdWin : public CSignalPage {
public:
    explicit CSigOrdWin(QWidget* parent = nullptr,
                        SigOrdModel::Devices devices = SigOrdModel::Devices::Current());
    ~CSigOrdWin() override;

    SigOrdModel& OrdModel() { return *m_model; }
    void OnShowBackground();
    void OnCalibration();
    void OnPmu();

    QCheckBox* AbsorbanceBox() const { return m_absorbance; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QCheckBox* AutoSubtractBox() const { return m_autoSub; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* ShowButton() const { return m_show; }
    QPushButton* CalibrationButton() const { return m_calibration; }
    QPushButton* PmuButton() const { return m_pmu; }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnPageShow() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Take();
    void Show();
    void RefreshEnvironment();

    SigOrdModel* m_model = nullptr; // owned by the base
    QCheckBox *m_absorbance = nullptr, *m_fluorescence = nullptr, *m_autoPM = nullptr,
              *m_autoSub = nullptr;
    QPushButton *m_background = nullptr, *m_show = nullptr, *m_calibration = nullptr,
                *m_pmu = nullptr;
};
