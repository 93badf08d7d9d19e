/*
 * Implements the signal pane and the base class of the pages stacked inside it. The pane's model
 * decides which page belongs to a mode and asks for it through MakePage, which reuses or creates
 * the widget and returns the page's own model. Init must run before pages can be made, because it
 * stores the factory. User actions and messages go to the model, and Show then brings the combo
 * box, value, units and Live button into line with it. Pages reach the pane by posting messages up
 * the parent chain.
 */
#include "panes/qt/SignalWin.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/OScopeDlg.h"
#include "panes/qt/SetHvDlg.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/PreferencesProfile.h"
#include "support/qt/Settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

// All pages share one grid cell, and the area takes the largest width and the largest height among
// their size hints. Hints of 200 x 80 and 150 x 120 give 200 x 120, so switching pages does not
// change the minimum size.
void StackPages(CStackedDialog& pane, QWidget* area) {
    auto* stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    QSize size(0, 0);
    for (const StackedPageRecord& r : pane.Pages()) {
        stack->addWidget(r.page, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        size = size.expandedTo(r.page->sizeHint());
    }
    area->setMinimumSize(size);
    // A new parent hides a widget: the page shown is shown again.
    for (const StackedPageRecord& r : pane.Pages()) {
        if (r.active) r.page->show();
    }
}

// The position in the list is compared with checked, so 0 lights the first button, and a value
// outside the list, such as -1, clears them all.
void ShowRadioChoice(std::initializer_list<QRadioButton*> radios, int checked) {
    int index = 0;
    for (QRadioButton* radio : radios) {
        const QSignalBlocker block(radio);
        // Exclusive buttons cannot all be cleared.
        radio->setAutoExclusive(false);
        radio->setChecked(index++ == checked);
        radio->setAutoExclusive(true);
    }
}

// The buttons are children of the group box, so their automatic exclusivity does not involve other
// radio buttons on the page. Each connection holds its own copy of picked, which must not be
// empty, since calling an empty std::function throws.
QGroupBox* MakeDisplayModeGroup(QWidget* page, QRadioButton** polarisation,
                                QRadioButton** anisotropy, std::function<void(int)> picked) {
    auto* display = new QGroupBox(QStringLiteral("Display"), page);
    auto* displayGrid = new QGridLayout(display);
    *polarisation = new QRadioButton(QStringLiteral("&Polarisation"), display);
    *anisotropy = new QRadioButton(QStringLiteral("&Anisotropy"), display);
    displayGrid->addWidget(*polarisation, 0, 0);
    displayGrid->addWidget(*anisotropy, 1, 0);
    QObject::connect(*polarisation, &QRadioButton::clicked, page, [picked] { picked(0); });
    QObject::connect(*anisotropy, &QRadioButton::clicked, page, [picked] { picked(1); });
    return display;
}

// ---- Page -----------------------------------------------------------------------

CSignalPage::CSignalPage(unsigned templateId, QWidget* parent)
    : CStackedPageEx(templateId, parent), m_host(this, Handle()) {}

// A page that was closed first has already had OnDestroy called in closeEvent, so the model can
// receive it twice.
CSignalPage::~CSignalPage() {
    if (m_model) m_model->OnDestroy();
}

void CSignalPage::closeEvent(QCloseEvent* event) {
    if (m_model) m_model->OnDestroy();
    CStackedPageEx::closeEvent(event);
}

// Finds the nearest enclosing pane at the time of the call. A page that is not inside one drops
// the message silently.
void CSignalPage::PostToPane(unsigned message, uintptr_t wParam, intptr_t lParam) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* pane = dynamic_cast<CSignalWin*>(w)) {
            PostPrivateMessage(pane, message, wParam, lParam);
            return;
        }
    }
}

// Returns true only if the dialog was accepted. It blocks until then, so the device must stay
// alive throughout.
bool CSignalPage::RunHvSetupDialog(QWidget* parent, PMU& device) {
    CSetHvDlg dialog(parent);
    dialog.SetDevice(&device);
    return panes::RunModal(dialog) == QDialog::Accepted;
}

intptr_t CSignalPage::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return OnPageMessage(message, wParam, lParam);
}

intptr_t CSignalPage::OnMessageValue(const PrivateMessage& message) { return OnPageValue(message); }

// ---- Pane -----------------------------------------------------------------------

CSignalWin::CSignalWin(QWidget* parent, SignalModeModel::Devices devices)
    : CStackedDialog(1076, 120, parent), m_host(this, Handle()),
      m_model(m_host, [this](int id) { return MakePage(id); }, devices) {
    setObjectName(QStringLiteral("SignalWin"));
    auto* grid = new QGridLayout(this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("modeCombo"));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("valueText"));
    m_value->setFrameShape(QFrame::StyledPanel);
    m_value->setMinimumWidth(90);
    m_units = new QLabel(this);
    m_units->setObjectName(QStringLiteral("unitsText"));
    m_live = new QPushButton(QStringLiteral("Live"), this);
    m_live->setObjectName(QStringLiteral("liveButton"));
    m_live->setToolTip(QStringLiteral("Live signal display"));
    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    grid->addWidget(m_combo, 0, 0);
    grid->addWidget(m_value, 0, 1);
    grid->addWidget(m_units, 0, 2);
    grid->addWidget(m_live, 0, 3);
    grid->addWidget(m_pageArea, 1, 0, 1, 4);
    grid->setRowStretch(1, 1);
    // The base class is told which widget holds the pages; StackPages later gives that same widget
    // its layout.
    SetPlaceholder(m_pageArea);
    m_model.SetPageShower([this](int id) { ActivatePage(static_cast<unsigned>(id)); });

    // The activated signal comes from a user's choice, not from setCurrentIndex, so Show does not
    // trigger another mode change.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        m_model.OnModeSelChange(index);
        Show();
    });
    connect(m_live, &QPushButton::clicked, this, [this] {
        // The model may refuse the display, in which case nothing is created or raised. If one is
        // already open, the click just brings it to the front.
        if (!m_model.OnLiveDisplay()) return;
        // A display closed a moment ago may still await its deletion.
        if (!m_liveDisplay || !m_model.LiveDisplayOpen()) {
            // Top level, modeless; it deletes itself and tells the pane
            // (WM_LIVE_DISPLAY_CLOSED) when closed.
            auto* display = new COScopeDlg(this);
            display->SetHold(false);
            m_liveDisplay = display;
            // The closure keeps a handle instead of the widget pointer, because the display can
            // delete itself while the model still holds the closure.
            const MessageHandle handle = display->Handle();
            m_model.LiveDisplayShown(
                [handle](PrivateMessage m) { PostToHandle(handle, std::move(m)); });
        }
        m_liveDisplay->show();
        m_liveDisplay->raise();
        m_liveDisplay->activateWindow();
    });
}

// The model shuts down before its display is deleted. If the display has already gone the pointer
// is null, and delete does nothing.
CSignalWin::~CSignalWin() {
    m_model.Shutdown();
    delete m_liveDisplay.data();
}

COScopeDlg* CSignalWin::LiveDisplay() const {
    return static_cast<COScopeDlg*>(m_liveDisplay.data());
}

void CSignalWin::Init(PageFactory factory) {
    // The factory must be stored before the model's Init, which may ask for pages through
    // MakePage.
    m_factory = std::move(factory);
    auto machineSettings = support::qt::MachineSettings();
    auto userSettings = support::qt::UserSettings();
    SettingsProfile machine(*machineSettings);
    SettingsProfile user(*userSettings);
    m_model.Init(&machine, &user);
    // Written out at once, so that settings changed during Init do not wait for a later save.
    userSettings->sync();
    // Only pages that exist by now are stacked, so this has to follow the model's Init.
    StackPages(*this, m_pageArea);
    {
        // Clearing and filling the combo box moves its current index; with signals blocked, that
        // goes unnoticed until Show sets the right line.
        const QSignalBlocker block(m_combo);
        m_combo->clear();
        for (const std::string& line : m_model.ComboLines()) m_combo->addItem(Text(line));
    }
    Show();
}

// An existing page is reused, so asking twice for one id gives the same model. The result is null
// when no page could be made or when the widget is not a CSignalPage.
SignalPageModel* CSignalWin::MakePage(int pageId) {
    StackedPageRecord* record = FindPage(static_cast<unsigned>(pageId));
    if (!record) record = AddPage(static_cast<unsigned>(pageId));
    auto* page = record ? dynamic_cast<CSignalPage*>(record->page) : nullptr;
    return page ? page->Model() : nullptr;
}

CStackedPageEx* CSignalWin::CreatePage(unsigned pageId) {
    return m_factory ? m_factory(pageId) : nullptr;
}

void CSignalWin::OnPageChanged(unsigned, bool) {
    // The model follows the page changes it makes itself.
}

void CSignalWin::Show() {
    const QSignalBlocker block(m_combo);
    // An index outside the list is ignored and the current line stays. With four lines, only 0 to
    // 3 are applied.
    if (m_model.comboIndex >= 0 && m_model.comboIndex < m_combo->count())
        m_combo->setCurrentIndex(m_model.comboIndex);
    m_combo->setEnabled(m_model.comboEnabled);
    m_live->setEnabled(m_model.liveEnabled);
    // The label is touched only when its text differs, so repeated equal readings cause no update.
    if (m_value->text() != Text(m_model.valueText)) m_value->setText(Text(m_model.valueText));
    m_units->setText(Text(m_model.unitsText));
}

bool CSignalWin::ExchangeDataStore(DataStore& store, int part, int direction) {
    const int result = m_model.ExchangeDataStore(store, part, direction);
    // The page's boxes show what it took from the template: a box left
    // showing the old choice would be taken back into the page at its next
    // refresh, and the run would record a signal the template does not have.
    if (direction == 1) {
        // Only the page whose model is the active one is redrawn. The null test matters, as a page
        // without a model would otherwise match when no page is active.
        for (const StackedPageRecord& record : Pages()) {
            auto* page = dynamic_cast<CSignalPage*>(record.page);
            if (page && page->Model() && page->Model() == m_model.ActivePage()) page->ShowModel();
        }
    }
    Show();
    return result != 0;
}

bool CSignalWin::GetChannelSpec(DataStore& templ, int withExtras) {
    return m_model.GetChannelSpec(templ, withExtras) != 0;
}

void CSignalWin::ShowSignalValue(float value) {
    // The pane is redrawn only if the model returns true for the new value.
    if (m_model.ShowSignalValue(value)) Show();
}

intptr_t CSignalWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Every message ends in a redraw, whether or not the model had a use for it, and the model's
    // result goes back to the sender.
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}
