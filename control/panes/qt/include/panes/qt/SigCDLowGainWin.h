#pragma once
// The low-gain circular dichroism page (CSigCDLowGainWin, page 352): a thin
// view over SigCDLowGainModel; "&Show..." runs the CD page's background
// quick view.

#include "panes/SigCDLowGainModel.h"
#include "panes/qt/SignalFormPage.h"

class CSigCDLowGainWin : public CSignalFormPage {
public:
    explicit CSigCDLowGainWin(QWidget* parent = nullptr,
                              SigCDModel::Devices devices = SigCDModel::Devices::Current());
    ~CSigCDLowGainWin() override;

    SigCDLowGainModel& LowGainModel() { return *m_model; }

    QRadioButton* DeltaAButton() const { return m_deltaA; }
    QRadioButton* MdegButton() const { return m_mdeg; }
    QCheckBox* AbsorbanceBox() const { return m_absorbance; }
    QCheckBox* FluorescenceBox() const { return m_fluorescence; }
    QCheckBox* AutoPMBox() const { return m_autoPM; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* ShowButton() const { return m_show; }

protected:
    bool BeforeMessage(unsigned message) override;
    void RefreshEnvironment() override;

private:
    SigCDLowGainModel* m_model = nullptr; // owned by the base
    QRadioButton *m_deltaA = nullptr, *m_mdeg = nullptr;
    QCheckBox *m_absorbance = nullptr, *m_fluorescence = nullptr, *m_autoPM = nullptr;
    QPushButton *m_background = nullptr, *m_show = nullptr;
};
