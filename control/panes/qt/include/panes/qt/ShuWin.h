#pragma once
// The sample-handling pane (CSHUWin) with its pages: the E-SHU page
// (CESHUWin), the K-SHU page (CKSHUWin), the VR5000 page (CVRSHUWin), the
// S-SHU page (CSSHUWin) and the placeholder (CNoSHUWin); the selection
// dialog (CSwitchSHUDlg) of the view's change-SHU command.

#include "panes/ESHUModel.h"
#include "panes/SHUContainerModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/StackedDialog.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CTitrationDlg;
class CShuStirrerDlg;
class CESSSample;
class CESMSample;
class CKSHUWin;
class CVRSHUWin;
class CSSHUWin;

class CNoSHUWin : public CStackedPageEx {
public:
    explicit CNoSHUWin(QWidget* parent = nullptr);
    int ExchangeDataStore(int32_t, int32_t) override { return 1; }
    QLineEdit* Edit() const { return m_edit; }

protected:
    bool OnInitDialog() override;

private:
    QLineEdit* m_edit = nullptr;
};

class CESHUWin : public CStackedPageEx {
public:
    explicit CESHUWin(QWidget* parent = nullptr);
    CESHUWin(ESHUModel::Devices devices, QWidget* parent);
    ~CESHUWin() override;

    bool Exchange(DataStore& store, int direction);
    void OnPageActivated(int32_t shown) override;

    ESHUModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QComboBox* InputBox() const { return m_input; }
    QLabel* TemperatureLabel() const { return m_temperature; }
    QLabel* TitrationLabel() const { return m_titrationText; }
    QPushButton* TitrationButton() const { return m_titration; }
    QPushButton* StirrerButton() const { return m_stirrer; }
    QPushButton* SetupButton() const { return m_setup; }
    QCheckBox* TemperatureBox() const { return m_measureT; }
    QCheckBox* PhBox() const { return m_measurePh; }

    // How the dialogs run; a test answers for the user (accepted or not).
    struct Runners {
        std::function<bool(CTitrationDlg&)> titration;
        std::function<bool(CShuStirrerDlg&)> stirrer;
        std::function<bool(CESSSample&)> single;
        std::function<bool(CESMSample&)> multi;
    } runners;
    void OnTitration();
    void OpenTitration();
    void OnStirrer();
    void OnSetup();
    void Show();

protected:
    bool OnInitDialog() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    void Take();
    // Joins the display poll (its temperature is asked once a second), or leaves it.
    void Join(bool on);

    WindowPaneHost m_host;
    ESHUModel m_model;
    QComboBox* m_input = nullptr;
    QLabel* m_temperature = nullptr;
    QPushButton* m_titration = nullptr;
    QPushButton* m_stirrer = nullptr;
    QPushButton* m_setup = nullptr;
    QCheckBox* m_measureT = nullptr;
    QCheckBox* m_measurePh = nullptr;
    QLabel* m_titrationText = nullptr;
    bool m_joined = false;
};

class CSHUWin : public CStackedDialog, public TemplatePane, private SHUContainerModel::Pages {
public:
    // The units default to the process-wide ones.
    explicit CSHUWin(QWidget* parent = nullptr);
    CSHUWin(SHUContainerModel::Units units, ESHUModel::Devices eshu, QWidget* parent);
    ~CSHUWin() override;

    // Shows the page of the active unit (by its name).
    void Init(const std::string& activeName);
    void Init();

    bool ExchangeDataStore(DataStore& store, int direction) override;
    // Why the shown page refused to store the template (the E-SHU's
    // titration checks).
    std::string Refusal() const override;
    CStackedPageEx* CreatePage(unsigned pageId) override;
    void OnPageChanged(unsigned pageId, bool shown) override;

    SHUContainerModel& Model() { return m_model; }
    CESHUWin* EshuPage() const { return m_eshu; }
    CKSHUWin* KshuPage() const { return m_kshu; }
    CVRSHUWin* VrPage() const { return m_vr; }
    CSSHUWin* SshuPage() const { return m_sshu; }
    CNoSHUWin* NoShuPage() const { return m_noShu; }
    // The page shown, or null.
    CStackedPageEx* ShownPage() const;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    bool Create(unsigned pageId) override;
    bool Has(unsigned pageId) const override;
    void Activate(unsigned pageId) override;
    void Post(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t Send(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) override;
    bool Exchange(unsigned pageId, DataStore& store, int direction) override;

    ESHUModel::Devices m_eshuDevices;
    SHUContainerModel::Units m_units;
    SHUContainerModel m_model;
    CESHUWin* m_eshu = nullptr;
    CKSHUWin* m_kshu = nullptr;
    CVRSHUWin* m_vr = nullptr;
    CSSHUWin* m_sshu = nullptr;
    CNoSHUWin* m_noShu = nullptr;
    QWidget* m_pageArea = nullptr;
    QGridLayout* m_stack = nullptr;
};

class CSwitchSHUDlg : public QDialog {
public:
    explicit CSwitchSHUDlg(SHUContainerModel::Units units, QWidget* parent = nullptr);
    SwitchSHUModel& Model() { return m_model; }
    void Init();
    void Take();
    void accept() override;
    QRadioButton* Radio(int i) const { return m_radios[i]; }
    QCheckBox* DefaultBox() const { return m_default; }

private:
    SwitchSHUModel m_model;
    QRadioButton* m_radios[3] = {};
    QCheckBox* m_default = nullptr;
};

// The process-wide units the container and the selection dialog check.
SHUContainerModel::Units ProcessShuUnits();
ESHUModel::Devices ProcessEshuDevices();
