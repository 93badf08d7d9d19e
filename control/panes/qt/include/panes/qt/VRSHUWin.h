#pragma once
// The VR5000 rapid-kinetics accessory's page of the sample-handling pane
// (CVRSHUWin): on-line status and the trigger test, over VRShuModel.

#include "panes/VRShuModel.h"
#include "shell/qt/StackedDialog.h"

class QLineEdit;
class QPushButton;

class CVRSHUWin : public CStackedPageEx {
public:
    // device: the VR5000 unit; defaults to g_VR5K.
    explicit CVRSHUWin(QWidget* parent = nullptr);
    CVRSHUWin(SSC* device, QWidget* parent);

    int ExchangeDataStore(int32_t, int32_t) override { return 1; }
    void OnPageActivated(int32_t value) override;

    VRShuModel& Model() { return m_model; }
    QLineEdit* StatusEdit() const { return m_status; }
    QLineEdit* TriggerEdit() const { return m_trigger; }
    QPushButton* TestButton() const { return m_test; }

protected:
    bool OnInitDialog() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    VRShuModel m_model;
    QLineEdit* m_status = nullptr;
    QLineEdit* m_trigger = nullptr;
    QPushButton* m_test = nullptr;
};
