#pragma once
// The excitation monochromator page (CExMonoWin, page 304): a thin view
// over ExMonoPageModel, laid out as the standard page with the emission
// monochromator's wavelength below.

#include "panes/ExMonoPageModel.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/StackedDialog.h"

#include <functional>

class CAdvMonoSetupDlg;
class CEditForRuler;
class CLinkRuler;
class CSmartEdit;
class QGroupBox;
class QLabel;
class QPushButton;

class CExMonoWin : public CStackedPageEx, public TemplatePane {
public:
    CExMonoWin(ExMonoPageModel::FluorescenceDevices devices, QWidget* parent = nullptr);
    ~CExMonoWin() override;

    ExMonoPageModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    void OnPageActivated(int32_t value) override;
    bool ExchangeDataStore(DataStore& store, int direction) override;
    void Show();

    void OnAdvanced();
    using DialogHook = std::function<bool(CAdvMonoSetupDlg&)>;
    void SetDialogHook(DialogHook hook) { m_dialogHook = std::move(hook); }

    CEditForRuler* WavelengthEdit() const { return m_ui.wavelength; }
    CSmartEdit* BandwidthEdit() const { return m_ui.bandwidth; }
    CSmartEdit* HighEdit() const { return m_ui.high; }
    CSmartEdit* LowEdit() const { return m_ui.low; }
    CSmartEdit* StepEdit() const { return m_ui.step; }
    QPushButton* SetButton() const { return m_ui.set; }
    QPushButton* SetRangeButton() const { return m_ui.setRange; }
    QPushButton* AdvancedButton() const { return m_ui.advanced; }
    CSmartEdit* EmissionEdit() const { return m_emission; }
    QPushButton* SetEmissionButton() const { return m_setEm; }
    QGroupBox* Group() const { return m_ui.group; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    WindowPaneHost m_host;
    ExMonoPageModel m_model;
    DialogHook m_dialogHook;
    bool m_showing = false;
    MonoPageControls m_ui;
    CSmartEdit* m_emission = nullptr;
    QPushButton* m_setEm = nullptr;
};
