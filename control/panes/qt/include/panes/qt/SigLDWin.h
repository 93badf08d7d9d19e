#pragma once
// The linear dichroism page of the signal-mode pane (CSigLDWin, page 275):
// a thin view over SigLDModel.

#include "panes/SigLDModel.h"
#include "panes/qt/SignalWin.h"

class QCheckBox;
class QPushButton;

class CSigLDWin : public CSignalPage {
public:
    explicit CSigLDWin(QWidget* parent = nullptr,
                       SigLDModel::Devices devices = SigLDModel::Devices::Current());
    ~CSigLDWin() override;

    SigLDModel& LDModel() { return *m_model; }

    QCheckBox* AbsorbanceBox() const { return m_absorbance; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QCheckBox* AutoSubtractBox() const { return m_autoSub; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* RecallButton() const { return m_recall; }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnPageShow() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Take();
    void Show();
    void RefreshEnvironment();

    SigLDModel* m_model = nullptr; // owned by the base
    QCheckBox *m_absorbance = nullptr, *m_fluorescence = nullptr, *m_autoPM = nullptr,
              *m_autoSub = nullptr;
    QPushButton *m_background = nullptr, *m_recall = nullptr;
};
