#pragma once
// The optical rotation page of the signal-mode pane (CSigOrdWin, page
// 277): a thin view over SigOrdModel. "&Show" runs the ORD quick view,
// "Calibration..." the ORD calibration dialog and "&PMU" the HV set-up of
// the CD DC channel, all modally.

#include "panes/SigOrdModel.h"
#include "panes/qt/SignalFormPage.h"

class CSigOrdWin : public CBackgroundFormPage {
public:
    explicit CSigOrdWin(QWidget* parent = nullptr,
                        SigOrdModel::Devices devices = SigOrdModel::Devices::Current());
    ~CSigOrdWin() override;

    SigOrdModel& OrdModel() { return *m_model; }
    void OnShowBackground();
    void OnCalibration();
    void OnPmu();

    QPushButton* ShowButton() const { return m_show; }
    QPushButton* CalibrationButton() const { return m_calibration; }
    QPushButton* PmuButton() const { return m_pmu; }

private:
    SigOrdModel* m_model = nullptr; // owned by the base
    QPushButton *m_show = nullptr, *m_calibration = nullptr, *m_pmu = nullptr;
};
