#pragma once
// The voltage pages of the signal-mode pane: CSigVoltWin (page 115: five
// channel boxes, "Noscan", "AutoPEM", and per channel a "PMU" button for the
// high-voltage set-up and an "AutoPM" button) and CSigVoltQZWin (page 255,
// the stopped-flow instrument's channel names). Thin views over
// SigVoltWinModel and SigVoltQZWinModel.

#include "panes/VoltagePageModel.h"
#include "panes/qt/SignalWin.h"

#include <functional>

class PMU;
class QCheckBox;
class QPushButton;

// Runs the high-voltage set-up dialog modally for one detector channel.
using HvSetupRunner = std::function<void(QWidget* parent, PMU& device)>;

class CSigVoltWin : public CSignalPage {
public:
    explicit CSigVoltWin(PMU* const channels[6]);

    SigVoltWinModel& VoltModel() { return *static_cast<SigVoltWinModel*>(Model()); }
    QCheckBox* ChannelBox(int n) const { return m_channels[n]; }
    QCheckBox* NoScanBox() const { return m_noScan; }
    QCheckBox* AutoPemBox() const { return m_autoPem; }
    QPushButton* PmuButton(int n) const { return m_pmu[n]; }
    QPushButton* AutoPMButton(int n) const { return m_autoPM[n]; }

    // What the "PMU" buttons run: the HV set-up dialog (CSetHvDlg) modally,
    // or runner while one is set (tests); an empty runner puts the dialog back.
    static void SetHvSetupRunner(HvSetupRunner runner);

    // Model to controls.
    void UpdateControls();
    void ShowModel() override { UpdateControls(); }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void ReadControls();

    QCheckBox* m_channels[6] = {};
    QCheckBox* m_noScan = nullptr;
    QCheckBox* m_autoPem = nullptr;
    QPushButton* m_pmu[6] = {};
    QPushButton* m_autoPM[6] = {};
};

class CSigVoltQZWin : public CSignalPage {
public:
    explicit CSigVoltQZWin(PMU* const channels[6]);
    ~CSigVoltQZWin() override;

    SigVoltQZWinModel& VoltModel() { return *static_cast<SigVoltQZWinModel*>(Model()); }
    QCheckBox* ChannelBox(int n) const { return m_channels[n]; }
    void UpdateControls();
    void ShowModel() override { UpdateControls(); }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    QCheckBox* m_channels[6] = {};
};
