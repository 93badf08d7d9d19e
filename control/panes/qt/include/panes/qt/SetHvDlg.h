#pragma once
// The HV set-up dialog (CSetHvDlg, "Set HV") with its simple page
// (CSigAbsSetHv, 242) and its advanced page (CSetHv, 249): thin views over
// SetHvDialogModel and SetHvPageModel. Callers construct it, SetDevice and
// run it modally.

#include "panes/HvSetupModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/StackedDialog.h"

#include <memory>

class APD;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QSlider;
class CSetHvDlg;

// Both pages: the voltage with its slider, instant effect, OK, AutoPM and
// the page toggle; the advanced page adds the target and "&Default".
class CSetHvPageBase : public CStackedPageEx {
public:
    CSetHvPageBase(unsigned templateId, CSetHvDlg& dialog, bool advanced, QWidget* parent);
    ~CSetHvPageBase() override;

    SetHvPageModel& Model() { return m_model; }
    void OnPageActivated(int32_t value) override;
    intptr_t OnAutoPMDone();

    QDoubleSpinBox* HvEdit() const { return m_hv; }
    QDoubleSpinBox* TargetEdit() const { return m_target; }
    QCheckBox* InstantBox() const { return m_instant; }
    QCheckBox* DefaultBox() const { return m_default; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* AutoPMButton() const { return m_autoPM; }
    QPushButton* ToggleButton() const { return m_toggle; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Show();

    CSetHvDlg& m_dialog;
    SetHvPageModel m_model;
    bool m_advanced;
    QDoubleSpinBox* m_hv = nullptr;
    QSlider* m_slider = nullptr;
    QDoubleSpinBox* m_target = nullptr;
    QCheckBox* m_instant = nullptr;
    QCheckBox* m_default = nullptr;
    QPushButton *m_ok = nullptr, *m_autoPM = nullptr, *m_toggle = nullptr;
};

class CSigAbsSetHv : public CSetHvPageBase {
public:
    CSigAbsSetHv(CSetHvDlg& dialog, QWidget* parent);
};

class CSetHv : public CSetHvPageBase {
public:
    CSetHv(CSetHvDlg& dialog, QWidget* parent);
};

class CSetHvDlg : public CStackedDialog {
public:
    explicit CSetHvDlg(QWidget* parent = nullptr, APD* apd = nullptr);
    ~CSetHvDlg() override;

    void SetDevice(PMU* channel);
    PMU* GetDevice() const;
    SetHvDialogModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    CSetHvPageBase* ActivePage() const { return m_active; }

    // Builds both pages and shows the one the channel's target asks for.
    void Init();
    CStackedPageEx* CreatePage(unsigned pageId) override;
    void OnPageChanged(unsigned pageId, bool shown) override;
    void TogglePage();
    // A page's result (IDOK or IDCANCEL) ends the dialog after the click.
    void EndWith(int result);

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void showEvent(QShowEvent* event) override;

private:
    WindowPaneHost m_host;
    APD* m_apd;
    SetHvDialogModel m_model;
    CSetHvPageBase* m_active = nullptr;
    QWidget* m_area = nullptr;
    bool m_initialised = false;
};
