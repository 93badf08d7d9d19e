#pragma once
// The monochromator pane (CMonoWnd) and its standard page (CMonoWin): thin
// views over MonoPageModel. The pane holds the pages of the three page
// kinds (standard 302, emission 303, excitation 304) and shows one.

#include "panes/MonoPageModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/IdleMonitor.h"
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
class QVBoxLayout;

// What a monochromator page needs of the program: refresh list 3 of the
// application, the main form view's lock and the device service window.
MonoPageModel::Links MonoPageLinks(CStackedPageEx* page, WindowPaneHost& host);

// The wavelength group the standard and excitation pages share: wavelength
// and bandwidth with their Set button, the ruler, and the High/Low/Step
// scan edits with the range and Adv... buttons.
struct MonoPageControls {
    QGroupBox* group = nullptr;
    CEditForRuler* wavelength = nullptr;
    CLinkRuler* ruler = nullptr;
    QLabel* bandwidthCaption = nullptr;
    CSmartEdit* bandwidth = nullptr;
    QPushButton* set = nullptr;
    CSmartEdit* high = nullptr;
    CSmartEdit* low = nullptr;
    CSmartEdit* step = nullptr;
    QPushButton* setRange = nullptr;
    QPushButton* advanced = nullptr;

    // Lays the group out on `page` below `outer`. The range button sits
    // after the scan edits when `rangeShown`, else it is made but hidden.
    void Build(QWidget* page, QVBoxLayout* outer, MonoPageModel& model, const char* caption,
               const char* setText, const char* advancedText, bool rangeShown);
    // Hands edits and buttons to the model; `showing` holds the edits'
    // changes back while the page writes them itself. The range button is
    // wired only when `rangeShown`.
    void Wire(QWidget* page, MonoPageModel& model, const bool& showing, bool rangeShown,
              std::function<void()> show, std::function<void()> onEnter,
              std::function<void()> onAdvanced);
    // The edits' limits and steps from the model's ranges.
    void ApplyRanges(const MonoEditRanges& ranges);
    // Texts (while `showing` is set) and states from the model; the range
    // button and the step spin's visibility are the page's own.
    void Show(const MonoPageModel& model, bool& showing);
};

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

    CEditForRuler* WavelengthEdit() const { return m_ui.wavelength; }
    CLinkRuler* Ruler() const { return m_ui.ruler; }
    CSmartEdit* BandwidthEdit() const { return m_ui.bandwidth; }
    CSmartEdit* HighEdit() const { return m_ui.high; }
    CSmartEdit* LowEdit() const { return m_ui.low; }
    CSmartEdit* StepEdit() const { return m_ui.step; }
    QPushButton* SetButton() const { return m_ui.set; }
    QPushButton* SetRangeButton() const { return m_ui.setRange; }
    QPushButton* AdvancedButton() const { return m_ui.advanced; }
    QGroupBox* Group() const { return m_ui.group; }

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
    MonoPageControls m_ui;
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
