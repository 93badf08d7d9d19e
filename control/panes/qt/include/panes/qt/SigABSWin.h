#pragma once
// The absorbance page of the signal-mode pane (CSigABSWin, page 114): a
// thin view over SigABSModel. "P&MU..." runs the HV set-up dialog for the
// fluorescence channel modally.

#include "panes/SigABSModel.h"
#include "panes/qt/SignalFormPage.h"

class CSigABSWin : public CSignalFormPage {
public:
    explicit CSigABSWin(QWidget* parent = nullptr,
                        SigABSModel::Devices devices = SigABSModel::Devices::Current());
    ~CSigABSWin() override;

    SigABSModel& AbsModel() { return *m_model; }
    void OnPmu();

    QRadioButton* AbsorbanceButton() const { return m_absorbance; }
    QRadioButton* TransmissionButton() const { return m_transmission; }
    QCheckBox* AutoHvBox() const { return m_autoHv; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QPushButton* BaselineButton() const { return m_baseline; }
    QPushButton* RecallButton() const { return m_recall; }
    QPushButton* PmuButton() const { return m_pmu; }

protected:
    bool BeforeMessage(unsigned message) override;
    void RefreshEnvironment() override;

private:
    SigABSModel* m_model = nullptr; // owned by the base
    QRadioButton *m_absorbance = nullptr, *m_transmission = nullptr;
    QCheckBox *m_autoHv = nullptr, *m_fluorescence = nullptr;
    QPushButton *m_baseline = nullptr, *m_recall = nullptr, *m_pmu = nullptr;
};
