/*
 * Keeps a set of child pages at one spot inside a dialog and switches between them. AddPage files
 * a page from CreatePage in a record in m_pages, builds it and moves it to the placeholder;
 * ActivatePage then hides the page marked active and shows the requested one. The records' created
 * and active flags carry the state between calls, and hooks tell a page when it is created, shown,
 * hidden or destroyed. Set the placeholder before AddPage, as pages already added are not moved.
 */
#include "shell/qt/StackedDialog.h"

#include "shell/qt/AppServices.h"
#include "support/Diagnostics.h"

#include <QMainWindow>

// ---- CStackedPage -------------------------------------------------------------

CStackedPage::CStackedPage(unsigned templateId, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_templateId(templateId) {}

CStackedPage::~CStackedPage() = default;

bool CStackedPage::Create(unsigned templateId, QWidget* parent) {
    m_templateId = templateId;
    // A child widget, not a window of its own, hidden until it is shown as
    // the active page, unless OnInitDialog shows it.
    setParent(parent, Qt::Widget);
    hide();
    const bool built = OnInitDialog();
    // The size the page gave itself, else the size its controls ask for.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    return built;
}

void CStackedPage::accept() {
    OnOK();
}
// QDialog calls this for Escape, and its own version would hide the page inside the container;
// here OnCancel decides.
void CStackedPage::reject() {
    OnCancel();
}

// ---- CStackedPageEx -----------------------------------------------------------

CStackedPageEx::CStackedPageEx(unsigned templateId, QWidget* parent)
    : CStackedPage(templateId, parent) {}

int CStackedPageEx::AddToTemplate(DataStore*) {
    return 0;
}
int CStackedPageEx::ExchangeChannelSpec(int32_t, int32_t, int32_t) {
    return 0;
}
int CStackedPageEx::ExchangeDataStore(int32_t, int32_t) {
    return 0;
}
int CStackedPageEx::StoreProperties(DataStore*) {
    return 0;
}
bool CStackedPageEx::ApplyPreferences(const PreferenceRecord*) {
    return true;
}
void CStackedPageEx::OnPageActivated(int32_t) {}

AppServices* CStackedPageEx::GetApp() const {
    return AppServices::Instance();
}

QWidget* CStackedPageEx::GetActiveView() const {
    AppServices* app = AppServices::Instance();
    return app ? app->GetActiveView() : nullptr;
}

// ---- CStackedDialog -----------------------------------------------------------

CStackedDialog::CStackedDialog(unsigned placeholderId, unsigned templateId, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_placeholderId(placeholderId), m_templateId(templateId) {}

CStackedDialog::~CStackedDialog() {
    // The pages go while they and this container are whole, before the
    // widget tree deletes its children.
    DestroyAllPages();
}

void CStackedDialog::SetPlaceholder(QWidget* placeholder) {
    m_placeholder = placeholder;
}

StackedPageRecord* CStackedDialog::AddPage(unsigned pageId, int32_t user1, int32_t user2,
                                           int32_t user3) {
    CStackedPageEx* page = CreatePage(pageId);
    if (page == nullptr) {
        support::DiagnosticLine() << "stacked dialog: no page " << pageId;
        return nullptr;
    }
    StackedPageRecord fresh;
    fresh.pageId = pageId;
    fresh.user1 = user1;
    fresh.user2 = user2;
    fresh.user3 = user3;
    // The record is filed before the page is built, so a FindPage made from OnInitDialog or
    // OnPageCreate already finds it.
    m_pages.push_back(fresh);
    StackedPageRecord& record = m_pages.back();
    record.owner = this;
    record.page = page;

    page->Create(pageId, this);
    QPoint topLeft(0, 0);
    // mapTo needs the placeholder to be a descendant of this dialog. One at (10, 20) in a group
    // box at (5, 30) puts the page at (15, 50); without a placeholder it goes to the top left
    // corner.
    if (m_placeholder)
        topLeft = m_placeholder->mapTo(this, QPoint(0, 0));
    page->move(topLeft);
    page->setEnabled(true);
    page->OnPageCreate();
    record.created = 1;
    return &record;
}

StackedPageRecord* CStackedDialog::FindPage(unsigned pageId) {
    for (StackedPageRecord& record : m_pages) {
        if (record.pageId == pageId)
            return &record;
    }
    return nullptr;
}

// Both records are looked up before anything changes, and the first hit counts if an id was added
// twice. The old page's OnPageHide runs before the new page's OnPageShow. An unknown id still
// hides the current page and shows nothing in its place; the id of the page already shown hides it
// and shows it again.
void CStackedDialog::ActivatePage(unsigned pageId) {
    StackedPageRecord* match = nullptr;
    StackedPageRecord* shown = nullptr;
    for (StackedPageRecord& record : m_pages) {
        if (match == nullptr && record.pageId == pageId)
            match = &record;
        if (shown == nullptr && record.active)
            shown = &record;
    }
    if (shown)
        HidePage(*shown);
    if (match)
        ShowPage(*match);
}

void CStackedDialog::HidePage(StackedPageRecord& record) {
    if (record.page) {
        record.page->OnPageHide();
        record.page->hide();
    }
    record.active = 0;
    OnPageChanged(record.pageId, false);
}

void CStackedDialog::ShowPage(StackedPageRecord& record) {
    if (record.page) {
        record.page->show();
        record.page->repaint();
        record.page->OnPageShow();
    }
    record.active = 1;
    OnPageChanged(record.pageId, true);
}

void CStackedDialog::DestroyPage(StackedPageRecord& record) {
    if (!record.created)
        return;
    // Cleared before the hooks run, so that a second call, even one made from a hook, returns at
    // once and the page is deleted once.
    record.created = 0;
    if (record.page) {
        record.page->OnPageHide();
        record.page->OnPageDestroy();
        delete record.page;
        record.page = nullptr;
    }
}

void CStackedDialog::DestroyAllPages() {
    for (StackedPageRecord& record : m_pages)
        DestroyPage(record);
    m_pages.clear();
}
