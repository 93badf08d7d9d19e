#pragma once
// The stacked-dialog framework: a pane (CStackedDialog) that shows one of
// several pages over a placeholder, and the pages (CStackedPage, with the
// pane hooks in CStackedPageEx) that every set-up pane, wizard and service
// page stands on. The containers supply the page factory (CreatePage) and
// hear every change of the page shown (OnPageChanged).
//
// Pages are child widgets of their container, moved so that their top-left
// corner sits on the placeholder's; a page keeps its own size. Enter and
// Escape inside a page never close or hide it.

#include "shell/qt/PrivateMessage.h"

#include <QDialog>

#include <cstdint>
#include <list>

class AppServices;
class CStackedDialog;
class CStackedPageEx;
class DataStore;
struct PreferenceRecord;

// One page of a container, kept by value in the container's page list in
// the order of AddPage; pointers into the list stay valid until the list is
// emptied.
struct StackedPageRecord {
    int32_t created = 0;            // 1 once the page window exists, 0 before and after
    int32_t active = 0;             // 1 while the page is the one shown
    uint32_t pageId = 0;            // the page's identifier, also the one it is created from
    CStackedPageEx* page = nullptr; // owned by the container through the record
    CStackedDialog* owner = nullptr;
    int32_t user1 = 0; // the caller's values from AddPage
    int32_t user2 = 0;
    int32_t user3 = 0;
};

// A page: a dialog that lives as a child widget of its container.
class CStackedPage : public MessageWindow<QDialog> {
    Q_OBJECT

public:
    explicit CStackedPage(unsigned templateId, QWidget* parent = nullptr);
    ~CStackedPage() override;

    // Makes the page window: a child of parent built by OnInitDialog, at its
    // natural size. Its visibility is what OnInitDialog leaves (hidden unless
    // it shows itself).
    bool Create(unsigned templateId, QWidget* parent);
    unsigned TemplateId() const { return m_templateId; }

    // Notifications from the container; empty here.
    virtual void OnPageShow() {}    // after the page became visible
    virtual void OnPageHide() {}    // before the page is hidden or destroyed
    virtual void OnPageCreate() {}  // after the container created and placed the page
    virtual void OnPageDestroy() {} // before the container destroys the page

    // Enter and Escape end in OnOK and OnCancel, which do nothing for a page.
    void accept() override;
    void reject() override;

protected:
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Builds the page's controls; true here.
    virtual bool OnInitDialog() { return true; }

private:
    unsigned m_templateId;
};

// A page with the hooks through which the main form view and the
// containers talk to it. What a hook means is each page's own business; the
// defaults do nothing.
class CStackedPageEx : public CStackedPage {
    Q_OBJECT

public:
    explicit CStackedPageEx(unsigned templateId, QWidget* parent = nullptr);

    // Adds the page's part of an experiment template; 0 (nothing added) here.
    virtual int AddToTemplate(DataStore* experimentTemplate);
    virtual int ExchangeChannelSpec(int32_t a, int32_t b, int32_t c);
    virtual int ExchangeDataStore(int32_t a, int32_t b);
    virtual int StoreProperties(DataStore* experimentTemplate);
    // True (nothing done) here.
    virtual bool ApplyPreferences(const PreferenceRecord* record);
    virtual void OnPageActivated(int32_t value);

    // The process's application services, or null before they exist.
    AppServices* GetApp() const;
    // The main form view: the main window's central widget; null when there
    // is no main window or it is no main frame.
    QWidget* GetActiveView() const;
};

// The container.
class CStackedDialog : public MessageWindow<QDialog> {
    Q_OBJECT

public:
    // placeholderId names the control whose top-left marks where every page
    // goes; SetPlaceholder gives that control.
    CStackedDialog(unsigned placeholderId, unsigned templateId, QWidget* parent = nullptr);
    // Destroys every page first (DestroyAllPages).
    ~CStackedDialog() override;

    void SetPlaceholder(QWidget* placeholder);
    QWidget* Placeholder() const { return m_placeholder; }
    unsigned PlaceholderId() const { return m_placeholderId; }
    unsigned TemplateId() const { return m_templateId; }

    // Creates the page (CreatePage), makes its window, places it on the
    // placeholder without resizing it, enables it, tells it OnPageCreate and
    // answers its record. It neither shows nor hides the page. Null when the
    // factory has no page for the id (nothing is added).
    StackedPageRecord* AddPage(unsigned pageId, int32_t user1 = 0, int32_t user2 = 0,
                               int32_t user3 = 0);
    // The first record with the id, or null.
    StackedPageRecord* FindPage(unsigned pageId);
    // Hides the page shown (if any) and shows the first page with the id (if
    // any). Activating the page shown hides it and shows it again.
    void ActivatePage(unsigned pageId);
    // Destroys every created page in the order they were added and empties
    // the list.
    void DestroyAllPages();

    const std::list<StackedPageRecord>& Pages() const { return m_pages; }

    // A new page object for the id (its window is made by AddPage).
    virtual CStackedPageEx* CreatePage(unsigned pageId) = 0;
    // After a page was shown (true) or hidden (false).
    virtual void OnPageChanged(unsigned pageId, bool shown) = 0;
    // Once, after the main form view has placed the pane; nothing here.
    virtual void OnPanePlaced() {}

private:
    void HidePage(StackedPageRecord& record);
    void ShowPage(StackedPageRecord& record);
    void DestroyPage(StackedPageRecord& record);

    unsigned m_placeholderId;
    unsigned m_templateId;
    QPointer<QWidget> m_placeholder;
    std::list<StackedPageRecord> m_pages;
};
