/*
 * Provides a tabbed property sheet that can be turned into a wizard, and the pages it holds.
 * AddPage builds a page's controls at once, but Create, which first loads data into them, waits
 * until the page is to become active. Changes of page go through SetActivePage, where the old page
 * and then the new one can refuse. m_switching marks tab changes made by the code, so that
 * OnTabChanged acts on the user's alone. The sheet does not own its pages, and either side may be
 * destroyed first.
 */
#include "shell/qt/PropertySheet.h"

#include "shell/WizardButtons.h"
#include "support/MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

// ---- CPropertyPage ----------------------------------------------------------------------------

CPropertyPage::CPropertyPage(const QString& caption, QWidget* parent)
    : MessageWindow<QWidget>(parent), m_caption(caption) {
    setWindowTitle(caption);
}

CPropertyPage::~CPropertyPage() {
    if (m_sheet)
        m_sheet->PageGone(this);
}

bool CPropertyPage::UpdateData(bool saveAndValidate) {
    DataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

void CPropertyPage::SetModified(bool modified) {
    m_modified = modified;
    if (m_sheet)
        m_sheet->PageModified();
}

bool CPropertyPage::OnApply() {
    OnOK();
    return true;
}

bool CPropertyPage::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CPropertyPage::Attach(CPropertySheet* sheet) {
    m_sheet = sheet;
}

// BuildControls is virtual and could not reach the derived page from the base constructor, so the
// call waits until the sheet adds the page.
void CPropertyPage::EnsureBuilt() {
    if (m_built)
        return;
    m_built = true;
    BuildControls();
}

bool CPropertyPage::Create() {
    EnsureBuilt();
    if (m_created)
        return true;
    m_created = true;
    OnInitDialog();
    return true;
}

// ---- CPropertySheet ---------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : MessageWindow<QDialog>(parent), m_caption(caption), m_startPage(selectPage) {
    setWindowTitle(caption);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // Every tab in sight: the sheet is as wide as its row of tabs.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->tabBar()->setElideMode(Qt::ElideNone);
    m_stack = new QStackedWidget(this);
    m_stack->hide();
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_stack, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto makeButton = [&](const QString& text) {
        auto* b = new QPushButton(text, this);
        // Otherwise Qt would treat whichever button has the focus as the default one, and Enter
        // would press it instead of OK.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_back = makeButton(QStringLiteral("< &Back"));
    m_next = makeButton(QStringLiteral("&Next >"));
    m_finish = makeButton(QStringLiteral("Finish"));
    m_ok = makeButton(QStringLiteral("OK"));
    m_cancel = makeButton(QStringLiteral("Cancel"));
    m_apply = makeButton(QStringLiteral("&Apply"));
    layout->addLayout(buttons);

    m_back->hide();
    m_next->hide();
    m_finish->hide();
    m_ok->setDefault(true);
    m_apply->setEnabled(false);

    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
    connect(m_back, &QPushButton::clicked, this, [this] { OnWizardBack(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnWizardNext(); });
    connect(m_finish, &QPushButton::clicked, this, [this] { OnWizardFinish(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });
}

CPropertySheet::~CPropertySheet() {
    // The pages are not the sheet's: those still here leave it whole.
    for (CPropertyPage* page : m_pages)
        if (page) {
            page->m_sheet = nullptr;
            // The page sits inside a holder that Qt deletes with the sheet. Taking it out first
            // keeps Qt from deleting a page that belongs to someone else.
            page->setParent(nullptr);
        }
}

void CPropertySheet::SetWizardMode() {
    if (m_wizard)
        return;
    m_wizard = true;
    // Removing the current tab fires currentChanged, which must not activate pages here. removeTab
    // leaves the holder alive, so the holders can move to the stack in the same order and keep
    // their indexes.
    m_switching = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (QWidget* holder : m_holders)
        m_stack->addWidget(holder);
    m_switching = false;
    m_tabs->hide();
    m_stack->show();
    m_ok->hide();
    m_apply->hide();
    m_back->show();
    m_next->show();
    m_ok->setDefault(false);
    SetWizardButtons(PSWIZB_NEXT);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page || GetPageIndex(page) >= 0)
        return;
    page->Attach(this);
    page->EnsureBuilt();
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(page);
    page->show();
    m_pages.push_back(page);
    m_holders.push_back(holder);
    // The first tab added becomes current and fires currentChanged. Unguarded, that would create
    // the page at once, before CPreferencesSheet::LoadFrom has put the values in.
    m_switching = true;
    if (m_wizard)
        m_stack->addWidget(holder);
    else
        m_tabs->addTab(holder, page->Caption());
    m_switching = false;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

// m_active changes only when both pages agree. If the new page refuses in OnSetActive, the old one
// stays active although its OnKillActive has already run. Asking for the page that is already
// active succeeds without calling either.
bool CPropertySheet::SetActivePage(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page)
        return false;
    if (index == m_active)
        return true;
    if (CPropertyPage* active = GetActivePage())
        if (!active->OnKillActive())
            return false;
    page->Create();
    if (!page->OnSetActive())
        return false;
    m_active = index;
    m_switching = true;
    if (m_wizard)
        m_stack->setCurrentIndex(index);
    else
        m_tabs->setCurrentIndex(index);
    m_switching = false;
    return true;
}

// Qt has already moved the tab when this runs. With page 1 active and a click on tab 3, a refusal
// from SetActivePage(3) leaves m_active at 1, and the tab is set back to 1.
void CPropertySheet::OnTabChanged(int index) {
    if (m_switching || index < 0)
        return;
    if (SetActivePage(index))
        return;
    // The page refused to be left (or the new one to be shown): back to it.
    m_switching = true;
    m_tabs->setCurrentIndex(m_active);
    m_switching = false;
}

// Next and Finish stand in for each other: PSWIZB_BACK | PSWIZB_FINISH enables Back, hides Next
// and shows Finish as the default button. Outside wizard mode the flags are only stored.
void CPropertySheet::SetWizardButtons(unsigned flags) {
    m_wizardButtons = flags;
    if (!m_wizard)
        return;
    m_back->setEnabled((flags & PSWIZB_BACK) != 0);
    const bool finish = (flags & PSWIZB_FINISH) != 0;
    m_next->setVisible(!finish);
    m_next->setEnabled((flags & PSWIZB_NEXT) != 0);
    m_finish->setVisible(finish);
    m_finish->setEnabled(finish);
    m_next->setDefault(!finish);
    m_finish->setDefault(finish);
}

QPushButton* CPropertySheet::Button(int id) const {
    switch (id) {
    case IDOK:
        return m_ok;
    case IDCANCEL:
        return m_cancel;
    case ID_APPLY_NOW:
        return m_apply;
    case ID_WIZBACK:
        return m_back;
    case ID_WIZNEXT:
        return m_next;
    case ID_WIZFINISH:
        return m_finish;
    default:
        return nullptr;
    }
}

bool CPropertySheet::PressButton(int id) {
    QPushButton* button = Button(id);
    // isHidden asks about the button itself; isVisible would also be false while the sheet has not
    // been shown.
    if (!button || button->isHidden() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool CPropertySheet::AnyPageModified() const {
    return std::any_of(m_pages.begin(), m_pages.end(),
                       [](const CPropertyPage* p) { return p && p->IsModified(); });
}

void CPropertySheet::OnInitDialog() {
    // With seven pages a start page of 9 becomes 6 and -1 becomes 0. Without pages the upper bound
    // is 0, and SetActivePage just returns false.
    const int start = std::clamp(m_startPage, 0, std::max(0, GetPageCount() - 1));
    SetActivePage(start);
}

// Pages not yet created are skipped, since their controls have never been filled from the values.
// When a page refuses, the sheet turns to it and stays open, but the pages before it have already
// been applied.
bool CPropertySheet::ApplyPages() {
    if (CPropertyPage* active = GetActivePage())
        if (!active->OnKillActive())
            return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = GetPage(i);
        if (!page || !page->IsCreated())
            continue;
        if (!page->OnApply()) {
            SetActivePage(i);
            return false;
        }
    }
    ClearModified();
    return true;
}

void CPropertySheet::ClearModified() {
    for (CPropertyPage* page : m_pages)
        if (page)
            page->m_modified = false;
    UpdateButtons();
}

void CPropertySheet::OnOK() {
    if (ApplyPages())
        done(IDOK);
}

void CPropertySheet::OnCancel() {
    for (CPropertyPage* page : m_pages)
        if (page && page->IsCreated())
            page->OnCancel();
    done(IDCANCEL);
}

void CPropertySheet::OnApplyNow() {
    ApplyPages();
}

bool CPropertySheet::OnWizardBack() {
    CPropertyPage* page = GetActivePage();
    if (!page || m_active == 0 || !page->OnWizardBack())
        return false;
    return SetActivePage(m_active - 1);
}

bool CPropertySheet::OnWizardNext() {
    CPropertyPage* page = GetActivePage();
    if (!page || m_active + 1 >= GetPageCount() || !page->OnWizardNext())
        return false;
    return SetActivePage(m_active + 1);
}

// OnApply is not called for the pages on this path; only the active page is asked, first whether
// it may be left and then whether the wizard may finish.
void CPropertySheet::OnWizardFinish() {
    CPropertyPage* page = GetActivePage();
    if (page && (!page->OnKillActive() || !page->OnWizardFinish()))
        return;
    done(ID_WIZFINISH);
}

void CPropertySheet::showEvent(QShowEvent* event) {
    // Waits for the first show because derived classes add their pages after this class's
    // constructor has run. Showing the sheet again keeps the active page.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    MessageWindow<QDialog>::showEvent(event);
}

// Qt calls this for Escape, so the pages hear of it just as they do of the Cancel button. OnCancel
// ends in done, which does not come back here.
void CPropertySheet::reject() {
    OnCancel();
}

void CPropertySheet::accept() {
    if (!m_wizard)
        OnOK();
    else if (!m_finish->isHidden())
        PressButton(ID_WIZFINISH);
    else
        PressButton(ID_WIZNEXT);
}

void CPropertySheet::PageModified() {
    UpdateButtons();
}

// The slot is emptied and not erased, so later pages keep their indexes and still match their
// tabs. Loops over m_pages must therefore allow for null.
void CPropertySheet::PageGone(CPropertyPage* page) {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it != m_pages.end())
        *it = nullptr;
    if (GetActivePage() == nullptr)
        m_active = -1;
}

void CPropertySheet::UpdateButtons() {
    m_apply->setEnabled(AnyPageModified());
}
