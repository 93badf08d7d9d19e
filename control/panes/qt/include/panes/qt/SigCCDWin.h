#pragma once
// The CCD page of the signal-mode pane (CSigCCDWin, page 127): a thin view
// over SigCCDWinModel with the three linked number edits, their "Set"
// buttons, "Apply All", "Excitation Scanning", "Adv" and the status button.

#include "panes/CcdPageModel.h"
#include "panes/qt/SignalWin.h"

class CLinkSpin;
class CSmartEdit;
class QCheckBox;
class QPushButton;

class CSigCCDWin : public CSignalPage {
public:
    explicit CSigCCDWin(OceanOpticsCCD* ccd);
    ~CSigCCDWin() override;

    SigCCDWinModel& CcdModel() { return *static_cast<SigCCDWinModel*>(Model()); }
    CSmartEdit* Edit(SigCCDWinModel::Field f) const { return m_edit[f]; }
    QPushButton* SetButton(SigCCDWinModel::Field f) const { return m_set[f]; }
    QPushButton* ApplyAllButton() const { return m_applyAll; }
    QCheckBox* ExcitationBox() const { return m_excitation; }
    QPushButton* AdvButton() const { return m_adv; }
    QPushButton* StatusButton() const { return m_status; }
    void UpdateControls();
    void ShowModel() override { UpdateControls(); }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void ReadEdit(SigCCDWinModel::Field f);

    CSmartEdit* m_edit[3] = {};
    CLinkSpin* m_spin[3] = {};
    QPushButton* m_set[3] = {};
    QPushButton* m_applyAll = nullptr;
    QCheckBox* m_excitation = nullptr;
    QPushButton* m_adv = nullptr;
    QPushButton* m_status = nullptr;
};
