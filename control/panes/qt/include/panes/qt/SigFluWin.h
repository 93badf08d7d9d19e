#pragma once
// The fluorescence page of the signal-mode pane (CSigFluWin, page 117): a
// thin view over SigFluModel with the "Emission mono" box, the emission and
// excitation scanning radios, "Dual Fluorescence", "PMU" and "AutoPM".

#include "panes/SigFluModel.h"
#include "panes/qt/SigVoltWin.h"
#include "panes/qt/SignalWin.h"

class Mono;
class PMU;
class QCheckBox;
class QPushButton;
class QRadioButton;

class CSigFluWin : public CSignalPage {
public:
    CSigFluWin(PMU* const channels[6], Mono* emission);
    ~CSigFluWin() override;

    SigFluModel& FluModel() { return *static_cast<SigFluModel*>(Model()); }
    QCheckBox* EmissionMonoBox() const { return m_emissionMono; }
    QRadioButton* EmissionScanRadio() const { return m_emissionScan; }
    QRadioButton* ExcitationScanRadio() const { return m_excitationScan; }
    QCheckBox* DualBox() const { return m_dual; }
    QPushButton* PmuButton() const { return m_pmu; }
    QPushButton* AutoPMButton() const { return m_autoPM; }

    // What "PMU" runs for each target channel: the HV set-up dialog
    // modally, or runner while one is set (tests).
    static void SetHvSetupRunner(HvSetupRunner runner);

    void UpdateControls();
    void ShowModel() override { UpdateControls(); }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    QCheckBox* m_emissionMono = nullptr;
    QRadioButton* m_emissionScan = nullptr;
    QRadioButton* m_excitationScan = nullptr;
    QCheckBox* m_dual = nullptr;
    QPushButton* m_pmu = nullptr;
    QPushButton* m_autoPM = nullptr;
};
