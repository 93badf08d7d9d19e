#pragma once
// The excitation monochromator page (CExMonoWin, page 304): a thin view
// over ExMonoPageModel, laid out as the standard page with the emission
// monochromator's wavelength below.

#include "panes/ExMonoPageModel.h"
#include "panes/qt/MonoPageWindow.h"
#include "shell/TemplateExchange.h"

class CSmartEdit;
class QPushButton;

class CExMonoWin : public MonoGroupPageWindow<ExMonoPageModel>, public TemplatePane {
public:
    CExMonoWin(ExMonoPageModel::FluorescenceDevices devices, QWidget* parent = nullptr);
    ~CExMonoWin() override;

    ExMonoPageModel& Model() { return m_model; }
    bool ExchangeDataStore(DataStore& store, int direction) override {
        return ExchangePage(store, direction);
    }
    void Show() override;

    CSmartEdit* EmissionEdit() const { return m_emission; }
    QPushButton* SetEmissionButton() const { return m_setEm; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    ExMonoPageModel& PageModel() override { return m_model; }

private:
    ExMonoPageModel m_model;
    CSmartEdit* m_emission = nullptr;
    QPushButton* m_setEm = nullptr;
};
