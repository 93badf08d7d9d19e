#pragma once
// Property sheets: a dialog of several pages, either tabbed with OK, Cancel
// and Apply, or as a wizard with Back, Next (or Finish) and Cancel.
//
// Pages:
// - A page's controls are made once, when it is added to a sheet
//   (BuildControls), so that the sheet is as large as its largest page; the
//   page is "created" - OnInitDialog runs and its values are shown
//   (UpdateData(false)) - only when it is first activated. The owner sets the
//   page's values before the sheet is shown.
// - Leaving a page (another tab, Back, Next, OK, Apply, Finish) reads the
//   page's values from its controls with their checks (OnKillActive); a
//   refused value keeps the page in front and the sheet open.
// - OK and Apply go on to every created page's OnApply (whose default is
//   OnOK); OK then closes the sheet with IDOK. Cancel tells every created
//   page OnCancel and closes with IDCANCEL. Wizards close with ID_WIZFINISH.
// - SetModified marks a page changed, which enables Apply; a successful
//   Apply clears every mark.
//
// Pages may be members of a sheet class: a page is destroyed before its
// sheet and leaves it then.

#include "shell/qt/DataExchange.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;
class CPropertySheet;

// The sheet's buttons, by the ids the rest of the program knows them by
// (besides IDOK and IDCANCEL).
enum SheetButtonId : int {
    ID_APPLY_NOW = 0x3021,
    ID_WIZBACK = 0x3023,
    ID_WIZNEXT = 0x3024,
    ID_WIZFINISH = 0x3025,
};

class CPropertyPage : public MessageWindow<QWidget> {
    Q_OBJECT

public:
    explicit CPropertyPage(const QString& caption, QWidget* parent = nullptr);
    ~CPropertyPage() override;

    QString Caption() const { return m_caption; }
    CPropertySheet* Sheet() const { return m_sheet; }

    // True once the page has been activated (OnInitDialog has run).
    bool IsCreated() const { return m_created; }
    // Moves the values into the controls (false) or out of them with their
    // checks (true); false when a value was refused.
    bool UpdateData(bool saveAndValidate = true);

    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }

    // ---- Notifications of the sheet ------------------------------------------------
    // The page is about to be shown; false keeps it from being shown.
    virtual bool OnSetActive() { return true; }
    // The page is about to be left: its values read back. False keeps it.
    virtual bool OnKillActive() { return UpdateData(true); }
    // OK or Apply: OnOK here; false keeps the sheet open on this page.
    virtual bool OnApply();
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Wizard moves: true goes on to the neighbouring page, false stays.
    virtual bool OnWizardBack() { return true; }
    virtual bool OnWizardNext() { return true; }
    virtual bool OnWizardFinish() { return true; }

protected:
    // Makes the page's controls (the dialog template); called once.
    virtual void BuildControls() {}
    // First activation: shows the values (UpdateData(false)).
    virtual bool OnInitDialog();
    // The page's fields, both ways.
    virtual void DoDataExchange(DataExchange& dx) { (void)dx; }

private:
    friend class CPropertySheet;
    void Attach(CPropertySheet* sheet);
    void EnsureBuilt();
    bool Create();

    QString m_caption;
    QPointer<CPropertySheet> m_sheet;
    bool m_built = false;
    bool m_created = false;
    bool m_modified = false;
};

class CPropertySheet : public MessageWindow<QDialog> {
    Q_OBJECT

public:
    // selectPage: the page shown first.
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // Before the sheet is shown: wizard buttons instead of tabs and OK/Apply.
    void SetWizardMode();
    bool IsWizardMode() const { return m_wizard; }

    // Adds a page (not owned; it must live as long as the sheet or leave it
    // by being destroyed first).
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }

    // Leaves the active page (which may refuse) and shows the page at index;
    // false when nothing changed.
    bool SetActivePage(int index);

    // Wizard buttons: PSWIZB_BACK enables Back; PSWIZB_FINISH shows Finish in
    // place of Next; PSWIZB_NEXT enables Next.
    void SetWizardButtons(unsigned flags);
    unsigned WizardButtons() const { return m_wizardButtons; }

    // A button by id (IDOK, IDCANCEL, ID_APPLY_NOW, ID_WIZBACK, ID_WIZNEXT,
    // ID_WIZFINISH), or null; and pressing it as the user would.
    QPushButton* Button(int id) const;
    bool PressButton(int id);

    // Any page marked modified (Apply is enabled then).
    bool AnyPageModified() const;

protected:
    // Before the sheet is first shown: activates the first page.
    virtual void OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnApplyNow();
    // Wizard moves; true when the page changed.
    virtual bool OnWizardBack();
    virtual bool OnWizardNext();
    virtual void OnWizardFinish();

    // Leaves the active page and tells every created page OnApply, clearing
    // its modified mark; false (the sheet stays as it is) when any refuses.
    bool ApplyPages();
    // Clears every page's modified mark.
    void ClearModified();

    void showEvent(QShowEvent* event) override;
    void reject() override;
    void accept() override;

private:
    friend class CPropertyPage;
    void PageModified();
    void PageGone(CPropertyPage* page);
    void UpdateButtons();
    void OnTabChanged(int index);

    QString m_caption;
    bool m_wizard = false;
    bool m_initialised = false;
    int m_startPage;
    int m_active = -1;
    unsigned m_wizardButtons = 0;
    bool m_switching = false;
    std::vector<CPropertyPage*> m_pages;
    std::vector<QWidget*> m_holders;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
};
