#pragma once
// The monochromator pane (CMonoWnd) and its standard page (CMonoWin): thin
// views over MonoPageModel. The pane holds the pages of the three page
// kinds (standard 302, emission 303, excitation 304) and shows one.

#include "panes/MonoPageModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/StackedDialog.h"

class CAdvMonoSetupDlg;
class CEditForRuler;
class CLinkRuler;
class CSmartEdit;
class QGroupBox;
class QLabel;
class QPushButton;

// What a monochromator page needs of the program: refresh list 3 of the
// application, the main form view's lock and the device service window.
MonoPageModel::Links MonoPageLinks(CStackedPageEx* page, WindowPaneHost& host);

class CMonoWin : public CStackedPageEx {
public:
    explicit CMonoWin(QWidget* parent = nullptr);
    CMonoWin(MonoPageModel::Devices devices, QWidget* parent = nullptr);
    ~CMonoWin() override;

    MonoPageModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    void OnPageActivated(int32_t value) override;
    // The controls from the model.
    void Show();

    // Runs the advanced dialog (tests reach it through the hook below).
    void OnAdvanced();
    // Called with the dialog before it runs; a hook that answers true has
    // run it itself (accepted or not through the dialog's result).
    using DialogHook = std::function<bool(CAdvMonoSetupDlg&)>;
    void SetDialogHook(DialogHook hook) { m_dialogHook = std::move(hook); }

    CEditForRuler* WavelengthEdit() const { return m_wavelength; }
    CLinkRuler* Ruler() const { return m_ruler; }
    CSmartEdit* BandwidthEdit() const { return m_bandwidth; }
    CSmartEdit* HighEdit() const { return m_high; }
    CSmartEdit* LowEdit() const { return m_low; }
    CSmartEdit* StepEdit() const { return m_step; }
    QPushButton* SetButton() const { return m_set; }
    QPushButton* SetRangeButton() const { return m_setRange; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    QGroupBox* Group() const { return m_group; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    MonoPageModel::Links MakeLinks();

    WindowPaneHost m_host;
    MonoPageModel m_model;
    DialogHook m_dialogHook;
    bool m_showing = false;
    QGroupBox* m_group = nullptr;
    CEditForRuler* m_wavelength = nullptr;
    CLinkRuler* m_ruler = nullptr;
    QLabel* m_bandwidthCaption = nullptr;
    CSmartEdit* m_bandwidth = nullptr;
    QPushButton* m_set = nullptr;
    CSmartEdit* m_high = nullptr;
    CSmartEdit* m_low = nullptr;
    CSmartEdit* m_step = nullptr;
    QPushButton* m_setRange = nullptr;
    QPushButton* m_advanced = nullptr;
};

class CMonoWnd : public CStackedDialog, public TemplatePane, public IdleMonoPane {
public:
    static constexpr unsigned kStandardPage = 302;
    static constexpr unsigned kEmissionPage = 303;
    static constexpr unsigned kExcitationPage = 304;
    static constexpr unsigned kNoMonoPage = 264;

    explicit CMonoWnd(QWidget* parent = nullptr);
    // Pages over these devices (tests); by default the process-wide ones.
    CMonoWnd(MonoPageModel::Devices devices, QWidget* parent = nullptr);
    ~CMonoWnd() override;

    // Adds the pages and shows the standard one; the view's sequencing
    // mode, when it has one, counts as received.
    void Init(int viewSequencingMode = -1);
    void SelectMonoPage(int kind);
    static unsigned PageIdOfKind(int kind);

    bool ExchangeDataStore(DataStore& store, int direction) override;
    bool AddToTemplate(DataStore& templ) override;

    CStackedPageEx* CreatePage(unsigned pageId) override;
    void OnPageChanged(unsigned pageId, bool shown) override;

    int PageKind() const { return m_pageKind; }
    int SequencingMode() const { return m_sequencingMode; }
    CStackedPageEx* ActivePage() const { return m_activePage; }
    CMonoWin* StandardPage() const { return m_standard; }
    // The emission monochromator of the fluorescence pages (tests); by
    // default the process-wide one. Before Init.
    void SetEmissionMono(Mono* mono) { m_emission = mono; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    CStackedPageEx* LookUp(unsigned pageId);

    MonoPageModel::Devices m_devices;
    Mono* m_emission = nullptr;
    CStackedPageEx* m_activePage = nullptr;
    CMonoWin* m_standard = nullptr;
    int m_sequencingMode = -1;
    int m_pageKind = 0;
    QWidget* m_pageArea = nullptr;
};
