#pragma once
// The monochromator pane (CMonoWnd) and its standard page (CMonoWin): thin
// views over MonoPageModel. The pane holds the pages of the three page
// kinds (standard 302, emission 303, excitation 304) and shows one.

#include "panes/MonoPageModel.h"
#include "panes/qt/MonoPageWindow.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/StackedDialog.h"

class CMonoWin : public MonoGroupPageWindow<MonoPageModel> {
public:
    explicit CMonoWin(QWidget* parent = nullptr);
    CMonoWin(MonoPageModel::Devices devices, QWidget* parent = nullptr);
    ~CMonoWin() override;

    MonoPageModel& Model() { return m_model; }
    void Show() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    MonoPageModel& PageModel() override { return m_model; }

private:
    MonoPageModel::Links MakeLinks();

    MonoPageModel m_model;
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
    intptr_t OnMessageValue(const PrivateMessage& message) override;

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
