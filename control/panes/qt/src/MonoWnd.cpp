/*
 * Hosts the monochromator controls: a standard page driven by its model, and a pane that stacks it
 * with an emission and an excitation page and selects one at a time. Init has to run before the
 * pane has pages. A data store picks the page through its type and option tokens and is then
 * exchanged with that page; templates use the page already selected. The pane remembers the page
 * it looked up last and passes private messages on to it. On the standard page, input goes to the
 * model and Show copies the model's state back into the controls.
 */
#include "panes/qt/MonoWnd.h"

#include "panes/qt/EmMonoWin.h"
#include "panes/qt/ExMonoWin.h"
#include "panes/qt/RuleCtrl.h"
#include "panes/qt/SignalWin.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/FrameHost.h"
#include "shell/qt/SmartEdit.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

// ---- The standard page --------------------------------------------------------------

CMonoWin::CMonoWin(QWidget* parent) : CMonoWin(MonoPageModel::Devices::Current(), parent) {}

// MakeLinks runs while m_model is still being constructed, so it may hand out this and m_host but
// must not read the model.
CMonoWin::CMonoWin(MonoPageModel::Devices devices, QWidget* parent)
    : MonoGroupPageWindow(MonoPageModel::kPageId, parent), m_model(m_host, devices, MakeLinks()) {}

// The page is closed first; the model's viewLocked flag is read afterwards. If it is still set,
// the view's controls are released here, as they would otherwise outlive the page in a locked
// state. AsView may yield null.
CMonoWin::~CMonoWin() {
    ClosePage();
    if (m_model.viewLocked) {
        if (ViewHost* view = FrameHost::AsView(m_host.View())) view->UnlockControls();
    }
}

MonoPageModel::Links CMonoWin::MakeLinks() { return MonoPageLinks(this, m_host); }

bool CMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("MonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_ui.Build(this, outer, m_model, MonoPageModel::kMonoCaption, "&Set", "Adv...", true);
    for (QPushButton* b : {m_ui.set, m_ui.setRange, m_ui.advanced}) b->setAutoDefault(false);
    m_ui.Wire(
        this, m_model, m_showing, true, [this] { Show(); }, [this] { OnOK(); },
        [this] { OnAdvanced(); });

    m_model.InitPage();
    // The edits show their range's low end when they take it; the texts
    // that count are the model's, shown below.
    m_showing = true;
    m_ui.ApplyRanges(m_model.editRanges);
    m_showing = false;
    Show();
    return true;
}

void CMonoWin::Show() {
    // Without a group box there are no controls to fill, so a call that comes before the page is
    // built does nothing.
    if (!m_ui.group) return;
    m_ui.Show(m_model, m_showing);
    m_ui.setRange->setEnabled(m_model.setRangeEnabled);
    m_ui.step->Spin()->setVisible(m_model.stepSpinShown);
}

// Tells the model which field had the focus, since its reaction to Enter depends on that. High,
// low and step count as one kind, ScanEdit; any other widget, or no focus at all, is Other.
void CMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    MonoPageModel::Focus where = MonoPageModel::Focus::Other;
    if (focus == m_ui.wavelength) where = MonoPageModel::Focus::Wavelength;
    else if (focus == m_ui.bandwidth) where = MonoPageModel::Focus::Bandwidth;
    else if (focus == m_ui.high || focus == m_ui.low || focus == m_ui.step)
        where = MonoPageModel::Focus::ScanEdit;
    m_model.OnEnter(where);
    Show();
}

// ---- The pane ------------------------------------------------------------------------------

CMonoWnd::CMonoWnd(QWidget* parent) : CMonoWnd(MonoPageModel::Devices::Current(), parent) {}

CMonoWnd::CMonoWnd(MonoPageModel::Devices devices, QWidget* parent)
    : CStackedDialog(2011, 241, parent), m_devices(devices), m_emission(g_EmMono) {
    setObjectName(QStringLiteral("MonoWnd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pageArea = new QWidget(this);
    layout->addWidget(m_pageArea);
    SetPlaceholder(m_pageArea);
}

CMonoWnd::~CMonoWnd() { DestroyAllPages(); }

// Kind 1 and unknown kinds fall back to the standard page. Kind 4 has an id of its own, but Init
// adds no page for it and CreatePage answers it with null.
unsigned CMonoWnd::PageIdOfKind(int kind) {
    switch (kind) {
    case 2: return kEmissionPage;
    case 3: return kExcitationPage;
    case 4: return kNoMonoPage;
    default: return kStandardPage;
    }
}

void CMonoWnd::Init(int viewSequencingMode) {
    AddPage(kStandardPage);
    AddPage(kEmissionPage);
    AddPage(kExcitationPage);
    StackPages(*this, m_pageArea);
    // With the mode at -1, SelectMonoPage sends the page no mode. The message below then delivers
    // it once: Init(2) changes -1 to 2 and sends 2, while Init(-1) sends nothing.
    m_sequencingMode = -1;
    SelectMonoPage(1);
    if (viewSequencingMode != -1) OnPrivateMessage(WM_SEQUENCING_MODE, 0, viewSequencingMode);
}

CStackedPageEx* CMonoWnd::CreatePage(unsigned pageId) {
    if (pageId == kStandardPage) return m_standard = new CMonoWin(m_devices, this);
    if (pageId == kEmissionPage) return new CEmMonoWin({m_devices, m_emission}, this);
    if (pageId == kExcitationPage) return new CExMonoWin({m_devices, m_emission}, this);
    return nullptr;
}

// Besides finding the page this makes it the active one, the target of the message handlers below;
// an unknown id clears that target.
CStackedPageEx* CMonoWnd::LookUp(unsigned pageId) {
    StackedPageRecord* record = FindPage(pageId);
    m_activePage = record ? record->page : nullptr;
    return m_activePage;
}

void CMonoWnd::OnPageChanged(unsigned pageId, bool shown) {
    if (CStackedPageEx* page = LookUp(pageId)) page->OnPageActivated(shown ? 1 : 0);
}

// Selecting the current kind again changes nothing and does not resend the mode. After a real
// change LookUp runs even when the mode is -1, because it must leave the new page active whatever
// OnPageChanged looked up in between.
void CMonoWnd::SelectMonoPage(int kind) {
    if (kind == m_pageKind) return;
    m_pageKind = kind;
    const unsigned id = PageIdOfKind(kind);
    ActivatePage(id);
    // By a call: a page chosen for a template loads it right after this.
    if (CStackedPageEx* page = LookUp(id); page && m_sequencingMode != -1)
        SendPrivateMessage(page, WM_SEQUENCING_MODE, 0, m_sequencingMode);
}

bool CMonoWnd::ExchangeDataStore(DataStore& store, int direction) {
    // Outside templates the store decides the page. A store without a wavelength dimension, or one
    // from a photodiode array, is no concern of this pane: it reports success and leaves the page
    // as it is.
    if (direction != TemplateStore) {
        if (store.GetDimensionIndex("Wavelength") < 0) return true;
        const std::string type = store.GetPropertyName(0, true);
        if (type.find("PhotodiodeArray") != std::string::npos) return true;
        int kind = 1;
        // Only fluorescence stores can leave kind 1. With both tokens present the excitation page
        // wins, as its test comes second.
        if (type.find("Fluorescence") != std::string::npos) {
            if (store.HasOptionToken("Wavelength", "-emmono") == 1) kind = 2;
            if (store.HasOptionToken("Wavelength", "-exmono") == 1) kind = 3;
        }
        if (kind != m_pageKind) SelectMonoPage(kind);
    }
    // A page that is itself a TemplatePane does the whole exchange. The standard page's exchange
    // goes through its model, so its controls must be refreshed afterwards, also when the exchange
    // failed.
    CStackedPageEx* found = LookUp(PageIdOfKind(m_pageKind));
    if (auto* fluorescence = dynamic_cast<TemplatePane*>(found))
        return fluorescence->ExchangeDataStore(store, direction);
    auto* page = dynamic_cast<CMonoWin*>(found);
    if (!page) return false;
    const bool ok = page->Model().ExchangeDataStore(store, direction) != 0;
    page->Show();
    return ok;
}

bool CMonoWnd::AddToTemplate(DataStore& templ) {
    CStackedPageEx* found = LookUp(PageIdOfKind(m_pageKind));
    if (auto* em = dynamic_cast<CEmMonoWin*>(found)) return em->Model().AddToTemplate(templ) != 0;
    if (auto* ex = dynamic_cast<CExMonoWin*>(found)) return ex->Model().AddToTemplate(templ) != 0;
    auto* page = dynamic_cast<CMonoWin*>(found);
    return page && page->Model().AddToTemplate(templ) != 0;
}

intptr_t CMonoWnd::OnMessageValue(const PrivateMessage& message) {
    if (IsMonochromatorNews(message) && m_activePage)
        PostPrivateMessage(m_activePage, message);
    return 0;
}

intptr_t CMonoWnd::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE: {
        const int mode = static_cast<int>(lParam);
        const bool changed = mode != m_sequencingMode;
        // The mode is stored even with no active page, so that SelectMonoPage can hand it to the
        // page chosen later. A change to -1 is stored but not passed on.
        m_sequencingMode = mode;
        if (changed && m_activePage && mode != -1)
            SendPrivateMessage(m_activePage, WM_SEQUENCING_MODE, wParam, lParam);
        return 0;
    }
    case WM_SIGNAL_PAGE_CHANGED:
    case WM_MONO_NOTIFY_4D0:
        if (m_activePage) PostPrivateMessage(m_activePage, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
