/*
 * Joins the sample-handling models to Qt widgets: a container that stacks one page per unit, the
 * page for the equilibrium unit, a placeholder page and a dialog for choosing a unit. The
 * container passes itself to its model, which works on pages by id; the page created for an id is
 * looked up again when messages or stored data are routed to it. On the equilibrium page, handlers
 * hand a change to the model and Show redraws the widgets from it. Its dialogs are filled from the
 * model, initialised, run, and copied back only when accepted. The container's constructor makes
 * no pages, so Init has to follow it.
 */
#include "panes/qt/ShuWin.h"

#include "panes/qt/DisplayPoll.h"
#include "devices/AutoCellchanger.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"
#include "panes/qt/KSHUWin.h"
#include "panes/qt/SSHUWin.h"
#include "panes/qt/ShuDialogs.h"
#include "panes/qt/VRSHUWin.h"
#include "shell/PrivateMessages.h"
#include "support/ProgramTempFolder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The explicit length keeps embedded null characters, and each byte becomes one Latin-1 character.
// Multi-byte text such as UTF-8 would therefore show as several characters.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

// Copies the global device pointers as they stand at the call. A global changed later does not
// reach a container that has already been built from the copy.
SHUContainerModel::Units ProcessShuUnits() {
    SHUContainerModel::Units u;
    u.kshu = g_KSHU;
    u.ssc = g_SSC;
    u.vr5k = g_VR5K;
    return u;
}

ESHUModel::Devices ProcessEshuDevices() {
    ESHUModel::Devices d;
    d.ssc = g_SSC;
    d.titrator = g_Titrator;
    d.stirrer = g_Stirrer;
    d.changer = g_CellChanger;
    d.selector = g_vSHU;
    return d;
}

// ---- Placeholder page -----------------------------------------------------------------

CNoSHUWin::CNoSHUWin(QWidget* parent) : CStackedPageEx(247, parent) {}

bool CNoSHUWin::OnInitDialog() {
    setObjectName(QStringLiteral("NoSHUWin"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Sample Handling Unit"), this);
    auto* inner = new QVBoxLayout(group);
    m_edit = new QLineEdit(group);
    m_edit->setReadOnly(true);
    m_edit->setText(QStringLiteral("No SHU detected."));
    // Read-only alone would still let the field take focus by click or Tab; this keeps it out of
    // the tab order.
    m_edit->setFocusPolicy(Qt::NoFocus);
    inner->addWidget(m_edit);
    layout->addWidget(group);
    return true;
}

// ---- E-SHU page ----------------------------------------------------------------------------

CESHUWin::CESHUWin(QWidget* parent) : CESHUWin(ProcessEshuDevices(), parent) {}

// The callbacks are installed before OnInitDialog has made the widgets. Show returns early until
// then, so a reading that arrives first changes only the model.
CESHUWin::CESHUWin(ESHUModel::Devices devices, QWidget* parent)
    : CStackedPageEx(ESHUModel::kPageId, parent), m_host(this, Handle()), m_model(m_host, devices) {
    // A reading back is shown on this page's thread.
    ShowReadingsOn(this, m_model, [this] { Show(); });
    // The titrator's answer is taken on this page's thread; a call queued
    // for a page that has gone is dropped.
    m_model.SetTitratorTold([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Show runs whether or not the dialog opened, so the button's state follows the
                // answer in both cases.
                if (m_model.TakeTitrationAnswer()) OpenTitration();
                Show();
            },
            Qt::QueuedConnection);
    });
}

// The poll holds a callback that captures this page and a pointer to m_host, so the page must
// leave before its members go. It does nothing if the page never joined.
CESHUWin::~CESHUWin() { Join(false); }

// Joins or leaves the shared display poll, with m_joined making repeated calls harmless:
// Join(true) twice registers once, because the second call finds on equal to m_joined. Without a
// poll instance m_joined stays unchanged, so a later call can try again.
void CESHUWin::Join(bool on) {
    DisplayPoll* poll = DisplayPoll::Instance();
    if (!poll || on == m_joined) return;
    if (on) {
        // Each poll callback becomes a WM_REFRESH for the model, followed by a redraw, so polling
        // takes the same route as a message sent to the page.
        poll->Join(this, &m_host, [this] {
            m_model.OnMessage(WM_REFRESH, 0, 0);
            Show();
        });
    } else {
        poll->Leave(this);
    }
    m_joined = on;
}

bool CESHUWin::OnInitDialog() {
    setObjectName(QStringLiteral("ESHUWin"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(QStringLiteral("Sample Handling Unit (ESHU)"), this);
    auto* grid = new QGridLayout(group);
    m_input = new QComboBox(group);
    for (const char* t : {"T1", "T2", "T3", "T4", "T5", "T6"}) m_input->addItem(QString::fromLatin1(t));
    m_temperature = new QLabel(group);
    m_temperature->setObjectName(QStringLiteral("temperature"));
    m_titration = new QPushButton(QStringLiteral("T&itration..."), group);
    m_stirrer = new QPushButton(QStringLiteral("&Stirrer..."), group);
    m_setup = new QPushButton(QStringLiteral("Set&up..."), group);
    m_measureT = new QCheckBox(QStringLiteral("&Measure Temperature"), group);
    m_measurePh = new QCheckBox(QStringLiteral("Measure pH"), group);
    m_titrationText = new QLabel(QStringLiteral("Titration: Disabled"), group);
    grid->addWidget(m_input, 0, 0);
    grid->addWidget(m_temperature, 0, 1);
    grid->addWidget(m_measureT, 1, 0);
    grid->addWidget(m_measurePh, 1, 1);
    grid->addWidget(m_setup, 2, 0);
    grid->addWidget(m_stirrer, 2, 1);
    grid->addWidget(m_titration, 3, 0);
    grid->addWidget(m_titrationText, 3, 1);
    layout->addWidget(group);

    // The activated signal comes only from a user's choice, not from setCurrentIndex. Show can
    // therefore set the index without calling back into OnInputSelected; a valueChanged-style
    // signal would loop.
    connect(m_input, &QComboBox::activated, this, [this](int index) {
        m_model.OnInputSelected(index);
        Show();
    });
    // The same holds for clicked, which setChecked does not emit, so redrawing a box never reports
    // a change to the model.
    connect(m_measureT, &QCheckBox::clicked, this,
            [this](bool on) { m_model.OnMeasureTemperatureClicked(on ? 1 : 0); });
    connect(m_measurePh, &QCheckBox::clicked, this,
            [this](bool on) { m_model.OnMeasurePHClicked(on ? 1 : 0); });
    connect(m_titration, &QPushButton::clicked, this, &CESHUWin::OnTitration);
    connect(m_stirrer, &QPushButton::clicked, this, &CESHUWin::OnStirrer);
    connect(m_setup, &QPushButton::clicked, this, &CESHUWin::OnSetup);
    // The model is initialised once the widgets and connections exist, so the Show that follows
    // can draw its starting state.
    m_model.Init();
    Show();
    return true;
}

// Only the two boxes are read here, because the chosen input was already handed to the model when
// it was activated.
void CESHUWin::Take() {
    m_model.measureTemperature = m_measureT->isChecked();
    m_model.measurePH = m_measurePh->isChecked();
}

void CESHUWin::Show() {
    if (!m_input) return;
    // The index counts from 0 in the order the items were added, so 0 selects T1 and 5 selects T6.
    m_input->setCurrentIndex(m_model.selectedInput);
    // Show runs on each poll refresh, so the label is written only when the reading's text has
    // changed.
    if (m_temperature->text() != Text(m_model.temperatureText))
        m_temperature->setText(Text(m_model.temperatureText));
    m_measureT->setChecked(m_model.measureTemperature);
    m_measurePh->setChecked(m_model.measurePH);
    // Ticked stays ticked where a run cannot record it: the box is only
    // disabled, and says why.
    const bool recorded = m_model.MeasureBoxesEnabled();
    m_measureT->setEnabled(recorded);
    m_measurePh->setEnabled(recorded);
    m_measureT->setToolTip(Text(m_model.MeasureTemperatureToolTip()));
    m_measurePh->setToolTip(Text(m_model.MeasurePHToolTip()));
    m_titrationText->setText(Text(m_model.titrationText));
    // The button stays disabled while a question to the titrator is pending, so a second click
    // cannot ask again before the answer.
    m_titration->setEnabled(m_model.titrationButtonEnabled && !m_model.TitrationAsked());
    m_stirrer->setEnabled(m_model.stirrerButtonEnabled);
    // The samples are set up once the cell changer has said whether it is
    // there; meanwhile the button says why it waits.
    m_setup->setEnabled(m_model.changerKnown);
    m_setup->setToolTip(Text(m_model.changerStatus));
}

// Direction 0 reads the boxes into the model before the exchange. For other values they are left
// unread, and Show then overwrites them with what the exchange left in the model. Before the
// widgets exist, the model's own values are used.
bool CESHUWin::Exchange(DataStore& store, int direction) {
    if (m_input && direction == 0) Take();
    const bool ok = m_model.ExchangeDataStore(store, direction);
    Show();
    return ok;
}

// The model is told first, because Join then follows the refreshRegistered flag as the model
// leaves it.
void CESHUWin::OnPageActivated(int32_t shown) {
    m_model.OnPageActivated(shown != 0);
    Join(m_model.refreshRegistered);
}

// This only asks. The answer arrives through the callback set in the constructor, which calls
// OpenTitration, while Show here disables the button for the wait.
void CESHUWin::OnTitration() {
    // The dialog opens once the titrator has said it is connected.
    m_model.AskTitrationAvailable();
    Show();
}

// The dialog works on its own model, filled before Init, and only an accepted run is copied back;
// cancelling discards the edits with the dialog. If a runner is set it replaces exec, and its
// result counts as acceptance.
void CESHUWin::OpenTitration() {
    CTitrationDlg dialog(m_host, m_model.GetTitrator(), this);
    m_model.FillTitration(dialog.Model());
    dialog.Init();
    const bool ok = runners.titration ? runners.titration(dialog)
                                      : dialog.exec() == QDialog::Accepted;
    if (ok) m_model.TakeTitration(dialog.Model());
    Show();
}

void CESHUWin::OnStirrer() {
    CShuStirrerDlg dialog(m_model.GetStirrer(), this);
    m_model.FillStirrer(dialog.Model());
    m_host.SetWaitCursor(true);
    dialog.Init();
    const bool ok = runners.stirrer ? runners.stirrer(dialog) : dialog.exec() == QDialog::Accepted;
    m_host.SetWaitCursor(false);
    if (ok) m_model.TakeStirrer(dialog.Model());
    Show();
}

// Show enables the button only once changerKnown is set, so a click chooses between the
// multi-sample and single-sample dialog after the changer's presence is settled. Each branch uses
// its own fill and take pair.
void CESHUWin::OnSetup() {
    if (m_model.UsesChanger()) {
        CESMSample dialog(this);
        m_model.FillMulti(dialog.Model());
        dialog.Init();
        if (runners.multi ? runners.multi(dialog) : dialog.exec() == QDialog::Accepted)
            m_model.TakeMulti(dialog.Model());
    } else {
        CESSSample dialog(this);
        m_model.FillSingle(dialog.Model());
        dialog.Init();
        if (runners.single ? runners.single(dialog) : dialog.exec() == QDialog::Accepted)
            m_model.TakeSingle(dialog.Model());
    }
    Show();
}

// The model's result is kept before the redraw, so the sender gets its answer and the page already
// shows any change the message made.
intptr_t CESHUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

intptr_t CESHUWin::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = m_model.OnMessageValue(message);
    Show();
    return result;
}

// ---- Container -----------------------------------------------------------------------------

CSHUWin::CSHUWin(QWidget* parent) : CSHUWin(ProcessShuUnits(), ProcessEshuDevices(), parent) {}

// Lays out an empty stack. The model receives this object before the constructor body has created
// m_stack, so it must not ask for pages from its own constructor.
CSHUWin::CSHUWin(SHUContainerModel::Units units, ESHUModel::Devices eshu, QWidget* parent)
    : CStackedDialog(1281, 200, parent), m_eshuDevices(eshu), m_units(units), m_model(*this, units) {
    setObjectName(QStringLiteral("SHUWin"));
    setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pageArea = new QWidget(this);
    m_stack = new QGridLayout(m_pageArea);
    m_stack->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageArea);
    SetPlaceholder(m_pageArea);
}

// Pages are destroyed here, while the container's own members still exist, rather than left to the
// base class or to Qt's clean-up of children.
CSHUWin::~CSHUWin() { DestroyAllPages(); }

void CSHUWin::Init(const std::string& activeName) { m_model.Init(activeName); }

// A std::string cannot be built from a null pointer, so a missing active unit and a unit without a
// name both become an empty name.
void CSHUWin::Init() {
    const char* name = g_ActiveSHU ? g_ActiveSHU->GetName() : nullptr;
    Init(name ? name : "");
}

// Makes the page for an id and also keeps a typed pointer to it, which Exchange and Refusal use
// later. An unknown id gives null.
CStackedPageEx* CSHUWin::CreatePage(unsigned pageId) {
    switch (pageId) {
    case ESHUModel::kPageId: return m_eshu = new CESHUWin(m_eshuDevices, nullptr);
    // The cast gives null when the unit is absent or of another type, so the page has to accept a
    // null device. The VR5000 case works the same way.
    case KshuPaneModel::kPageId:
        return m_kshu = new CKSHUWin(dynamic_cast<KSHU*>(m_units.kshu), g_Acquire,
                                     support::ProgramTempFolder(), nullptr);
    case VRShuModel::kPageId: return m_vr = new CVRSHUWin(dynamic_cast<SSC*>(m_units.vr5k), nullptr);
    case SshuPaneModel::kPageId: return m_sshu = new CSSHUWin(g_SSHU, nullptr);
    case SHUContainerModel::kNoShuPage: return m_noShu = new CNoSHUWin;
    default: return nullptr;
    }
}

bool CSHUWin::Create(unsigned pageId) {
    StackedPageRecord* record = AddPage(pageId, 0, 0, 0);
    if (!record) return false;
    // Pages share cell 0,0 and lie on top of one another, so each starts hidden until it is
    // activated.
    m_stack->addWidget(record->page, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // Takes the larger width and height separately, so the area fits each page and does not shrink
    // on a switch: 300x200 followed by a 250x260 page gives 300x260.
    m_pageArea->setMinimumSize(m_pageArea->minimumSize().expandedTo(record->page->sizeHint()));
    record->page->hide();
    return true;
}

bool CSHUWin::Has(unsigned pageId) const {
    for (const StackedPageRecord& r : CStackedDialog::Pages())
        if (r.pageId == pageId) return true;
    return false;
}

void CSHUWin::Activate(unsigned pageId) { ActivatePage(pageId); }

void CSHUWin::Post(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (StackedPageRecord* r = FindPage(pageId)) PostPrivateMessage(r->page, message, wParam, lParam);
}

// A missing page answers 0, which the caller cannot tell from a page that returned 0 itself.
intptr_t CSHUWin::Send(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) {
    StackedPageRecord* r = FindPage(pageId);
    return r && r->page ? SendPrivateMessage(r->page, message, wParam, lParam) : 0;
}

// Routes stored data to the page with the given id. An id whose page was never created falls
// through to the last line and gives false; only the placeholder's id succeeds there.
bool CSHUWin::Exchange(unsigned pageId, DataStore& store, int direction) {
    if (pageId == ESHUModel::kPageId && m_eshu) return m_eshu->Exchange(store, direction);
    if (pageId == KshuPaneModel::kPageId && m_kshu) return m_kshu->ExchangeTemplate(store, direction);
    if (pageId == SshuPaneModel::kPageId && m_sshu) return m_sshu->ExchangeTemplate(store, direction);
    if (pageId == VRShuModel::kPageId && m_vr) return m_vr->Model().ExchangeDataStore(store, direction);
    return pageId == SHUContainerModel::kNoShuPage; // the placeholder stores nothing
}

// For the equilibrium page this notice is what makes it join or leave the display poll.
void CSHUWin::OnPageChanged(unsigned pageId, bool shown) {
    if (StackedPageRecord* r = FindPage(pageId)) r->page->OnPageActivated(shown ? 1 : 0);
}

// Gives null until a page has been activated.
CStackedPageEx* CSHUWin::ShownPage() const {
    for (const StackedPageRecord& r : CStackedDialog::Pages())
        if (r.active) return r.page;
    return nullptr;
}

// Only the equilibrium page supplies a refusal text; with another page current the result is
// empty.
std::string CSHUWin::Refusal() const {
    return m_model.currentPageId == ESHUModel::kPageId && m_eshu ? m_eshu->Model().refusal
                                                                 : std::string();
}

bool CSHUWin::ExchangeDataStore(DataStore& store, int direction) {
    return m_model.ExchangeDataStore(store, direction);
}

intptr_t CSHUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return m_model.OnMessage(message, wParam, lParam);
}

// ---- Selection dialog ----------------------------------------------------------------------

CSwitchSHUDlg::CSwitchSHUDlg(SHUContainerModel::Units units, QWidget* parent)
    : QDialog(parent), m_model(units) {
    // The name the program's help finds the dialog's section by.
    setObjectName(QStringLiteral("CSwitchSHUDlg"));
    setWindowTitle(QStringLiteral("Select SHU..."));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* inner = new QVBoxLayout(group);
    // The position in this array is the model's selection value: 0 for ESHU, 1 for KSHU, 2 for
    // VR5000. Init and Take rely on the same order, so a reordering must be matched in the model.
    const char* const texts[3] = {"&Equilibrium Sample Handling Unit (ESHU)",
                                  "&Kinetics Sample Handling Unit (KSHU)",
                                  "&VR5000 Rapid Kinetics Accessory"};
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new QRadioButton(QString::fromLatin1(texts[i]), group);
        inner->addWidget(m_radios[i]);
        connect(m_radios[i], &QRadioButton::clicked, this, &CSwitchSHUDlg::Take);
    }
    layout->addWidget(group);
    m_default = new QCheckBox(QStringLiteral("Set as &default SHU"), this);
    connect(m_default, &QCheckBox::clicked, this, &CSwitchSHUDlg::Take);
    layout->addWidget(m_default);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSwitchSHUDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Copies the model into the buttons, so the model must be filled first. A selection outside 0 to 2
// checks no button.
void CSwitchSHUDlg::Init() {
    for (int i = 0; i < 3; ++i) {
        m_radios[i]->setChecked(m_model.selection == i);
        m_radios[i]->setEnabled(m_model.RadioEnabled(i));
    }
    m_default->setChecked(m_model.setAsDefault);
}

// With the KSHU button checked, the loop stores 1. If none is checked, the earlier selection
// stays.
void CSwitchSHUDlg::Take() {
    for (int i = 0; i < 3; ++i)
        if (m_radios[i]->isChecked()) m_model.selection = i;
    m_model.setAsDefault = m_default->isChecked();
}

// Reads the buttons once more before closing, so the model matches what was shown when OK was
// pressed.
void CSwitchSHUDlg::accept() {
    Take();
    QDialog::accept();
}
