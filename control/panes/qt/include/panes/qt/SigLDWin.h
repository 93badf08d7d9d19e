#pragma once
// The linear dichroism page of the signal-mode pane (CSigLDWin, page 275):
// a thin view over SigLDModel.

#include "panes/SigLDModel.h"
#include "panes/qt/SignalFormPage.h"

class CSigLDWin : public CBackgroundFormPage {
public:
    explicit CSigLDWin(QWidget* parent = nullptr,
                       SigLDModel::Devices devices = SigLDModel::Devices::Current());
    ~CSigLDWin() override;

    SigLDModel& LDModel() { return *m_model; }
    QPushButton* RecallButton() const { return m_recall; }

private:
    SigLDModel* m_model = nullptr; // owned by the base
    QPushButton* m_recall = nullptr;
};
