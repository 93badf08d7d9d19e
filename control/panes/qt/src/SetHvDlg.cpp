/*
 * A dialog for setting a high voltage, with a simple and an advanced page built by one base class.
 * The pages are created at the first show; whichever becomes visible is recorded as the active
 * one, and its model is handed to the dialog's model. Controls report edits to the page model, and
 * Show() writes the model back with signals blocked. Switching pages and closing are both
 * deferred, so that a page's own handler has returned before the page is hidden or the dialog
 * ends. The end of an automatic search arrives as a message and goes to the active page.
 */
#include "panes/qt/SetHvDlg.h"

#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "panes/qt/SignalWin.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

// ---- Pages -------------------------------------------------------------------------------

CSetHvPageBase::CSetHvPageBase(unsigned templateId, CSetHvDlg& dialog, bool advanced, QWidget* parent)
    : CStackedPageEx(templateId, parent), m_dialog(dialog), m_model(dialog.Model(), advanced),
      m_advanced(advanced) {}

CSetHvPageBase::~CSetHvPageBase() = default;

// Builds the controls of either page. The target box and the default tick belong to the advanced
// page alone, so shared code has to test for them before use.
bool CSetHvPageBase::OnInitDialog() {
    auto* grid = new QGridLayout(this);
    m_hv = new QDoubleSpinBox(this);
    m_hv->setObjectName(QStringLiteral("hv"));
    // The C locale keeps the decimal point a dot whatever the system's language.
    m_hv->setLocale(QLocale::c());
    m_hv->setRange(0.0, SetHvPageModel::kMaxHv);
    m_hv->setDecimals(1);
    m_hv->setSingleStep(1.0);
    // Without tracking, typing 250 reports one value when the edit is finished, not 2, 25 and 250
    // in turn; the model would otherwise take each as a voltage.
    m_hv->setKeyboardTracking(false);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, static_cast<int>(SetHvPageModel::kMaxHv));
    m_instant = new QCheckBox(QStringLiteral("Instant effect"), this);
    m_instant->setObjectName(QStringLiteral("instant"));
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_autoPM = new QPushButton(QStringLiteral("&AutoPM"), this);
    m_autoPM->setObjectName(QStringLiteral("autoPM"));
    m_toggle = new QPushButton(m_advanced ? QStringLiteral("<< Less") : QStringLiteral("More >>"), this);
    m_toggle->setObjectName(QStringLiteral("toggle"));
    // In a dialog, Return could otherwise press one of these instead of OK.
    for (QPushButton* b : {m_autoPM, m_toggle}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("High voltage (volts)"), this), 0, 0);
    grid->addWidget(m_hv, 0, 1);
    grid->addWidget(m_slider, 1, 0, 1, 2);
    // The next free row. The simple page puts the instant tick in row 2 and the buttons in row 3;
    // the advanced page uses rows 2 and 3 for the target and its default, which moves them to 4
    // and 5.
    int row = 2;
    if (m_advanced) {
        m_target = new QDoubleSpinBox(this);
        m_target->setObjectName(QStringLiteral("target"));
        m_target->setLocale(QLocale::c());
        m_target->setRange(0.0, SetHvPageModel::kMaxTarget);
        m_target->setDecimals(1);
        m_target->setSingleStep(0.1);
        m_default = new QCheckBox(QStringLiteral("&Default"), this);
        m_default->setObjectName(QStringLiteral("default"));
        grid->addWidget(new QLabel(QStringLiteral("Target Signal Level (volts)"), this), row, 0);
        grid->addWidget(m_target, row, 1);
        grid->addWidget(m_default, ++row, 1);
        ++row;
        connect(m_default, &QCheckBox::toggled, this, [this](bool on) {
            m_model.OnDefault(on);
            Show();
        });
    }
    grid->addWidget(m_instant, row, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_autoPM);
    buttons->addWidget(m_toggle);
    grid->addLayout(buttons, row + 1, 0, 1, 2);

    connect(m_hv, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // The slider knows whole volts only. Unblocked, a typed 250.7 would move it to 250 and its
        // signal would set the box back to 250.0.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(static_cast<int>(v));
        m_model.OnHvEdited(v);
    });
    // A slider move goes through the box, whose own signal then tells the model, so there is a
    // single path to OnHvEdited().
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { m_hv->setValue(v); });
    connect(m_instant, &QCheckBox::toggled, this, [this](bool on) {
        m_model.OnInstantEffect(on, m_hv->value());
        Show();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_autoPM, &QPushButton::clicked, this, [this] {
        // The simple page has no target controls and passes 0.0 and false.
        m_model.OnAutoPM(m_target ? m_target->value() : 0.0, m_default && m_default->isChecked());
    });
    connect(m_toggle, &QPushButton::clicked, this,
            [this] { PostToHandle(m_dialog.Handle(), WM_HV_TOGGLE_PAGE, 0, 0); });
    return true;
}

void CSetHvPageBase::Show() {
    // The box and the slider are both blocked, so neither follows the other here and each is set
    // below.
    const QSignalBlocker b1(m_hv), b2(m_slider), b3(m_instant);
    m_hv->setValue(m_model.hv);
    m_slider->setValue(static_cast<int>(m_model.hv));
    m_instant->setChecked(m_model.instantEffect);
    if (m_advanced) {
        const QSignalBlocker b4(m_target), b5(m_default);
        m_target->setValue(m_model.target);
        m_default->setChecked(m_model.useDefaultTarget);
        m_target->setEnabled(m_model.targetEnabled);
    }
}

void CSetHvPageBase::OnPageActivated(int32_t value) {
    // OnPageChanged() passes 1 for a page that comes into view; other values are ignored.
    if (value != 1) return;
    m_model.OnPageActivated();
    Show();
}

intptr_t CSetHvPageBase::OnAutoPMDone() {
    const intptr_t result = m_model.OnAutoPMDone();
    Show();
    return result;
}

void CSetHvPageBase::OnOK() {
    // The dialog ends whatever the model returns: IDOK accepts, anything else rejects.
    m_dialog.EndWith(m_model.OnOK(m_hv->value(), m_target ? m_target->value() : 0.0));
}

void CSetHvPageBase::OnCancel() { m_dialog.EndWith(IDCANCEL); }

CSigAbsSetHv::CSigAbsSetHv(CSetHvDlg& dialog, QWidget* parent)
    : CSetHvPageBase(SetHvDialogModel::kSimplePage, dialog, false, parent) {
    setObjectName(QStringLiteral("SigAbsSetHv"));
}

CSetHv::CSetHv(CSetHvDlg& dialog, QWidget* parent)
    : CSetHvPageBase(SetHvDialogModel::kAdvancedPage, dialog, true, parent) {
    setObjectName(QStringLiteral("SetHv"));
}

// ---- Dialog --------------------------------------------------------------------------------

CSetHvDlg::CSetHvDlg(QWidget* parent, APD* apd)
    : CStackedDialog(2059, 250, parent), m_host(this, Handle()), m_apd(apd ? apd : g_APD),
      m_model(m_host, nullptr, m_apd) {
    setObjectName(QStringLiteral("SetHvDlg"));
    setWindowTitle(QStringLiteral("Set HV"));
    auto* layout = new QVBoxLayout(this);
    // An empty area at first; Init() stacks the pages in it.
    m_area = new QWidget(this);
    layout->addWidget(m_area);
    SetPlaceholder(m_area);
}

CSetHvDlg::~CSetHvDlg() {
    // A search cut short by closing leaves no busy state behind.
    if (m_model.AutoPMActive()) {
        m_host.SetWaitCursor(false);
        m_host.EndBusy();
    }
    // The pages refer to this dialog and its model, so they have to go while the members still
    // exist. Left to Qt, child widgets would be deleted only after that.
    DestroyAllPages();
}

void CSetHvDlg::SetDevice(PMU* channel) {
    // The title is not touched here: Init() reads the caption once, at the first show, so the
    // device should be set before then.
    m_model.SetDevice(channel);
}

PMU* CSetHvDlg::GetDevice() const { return m_model.GetDevice(); }

void CSetHvDlg::showEvent(QShowEvent* event) {
    CStackedDialog::showEvent(event);
    Init();
}

void CSetHvDlg::Init() {
    // A show event comes again whenever the dialog is shown anew; the pages must be added once.
    if (m_initialised) return;
    m_initialised = true;
    AddPage(SetHvDialogModel::kAdvancedPage);
    AddPage(SetHvDialogModel::kSimplePage);
    StackPages(*this, m_area);
    // The two pages differ in height: the dialog takes the size of the page
    // it shows (the hidden one takes no room), not that of the taller one.
    m_area->setMinimumSize(0, 0);
    m_model.currentPageId = m_model.InitialPage();
    ActivatePage(static_cast<unsigned>(m_model.currentPageId));
    setWindowTitle(QString::fromLatin1(m_model.Caption().c_str()));
}

CStackedPageEx* CSetHvDlg::CreatePage(unsigned pageId) {
    // The dialog is passed twice: as the reference the page calls back on and as its Qt parent.
    if (pageId == SetHvDialogModel::kSimplePage) return new CSigAbsSetHv(*this, this);
    if (pageId == SetHvDialogModel::kAdvancedPage) return new CSetHv(*this, this);
    return nullptr;
}

void CSetHvDlg::OnPageChanged(unsigned pageId, bool shown) {
    // The page going out of view changes nothing; m_active is replaced when the next one comes in.
    if (!shown) return;
    StackedPageRecord* record = FindPage(pageId);
    m_active = record ? dynamic_cast<CSetHvPageBase*>(record->page) : nullptr;
    // The dialog's model learns of the page before the page is activated, and gets null if the
    // record or the page type does not fit.
    m_model.SetActivePage(m_active ? &m_active->Model() : nullptr);
    if (m_active) m_active->OnPageActivated(1);
    if (QLayout* own = layout()) {
        // The layout still remembers the size of the previous page. It is dropped and worked out
        // again before adjustSize() reads it.
        m_area->layout()->invalidate();
        own->activate();
    }
    adjustSize();
}

void CSetHvDlg::TogglePage() { ActivatePage(static_cast<unsigned>(m_model.ToggledPage())); }

void CSetHvDlg::EndWith(int result) {
    // A zero timer runs once control is back in the event loop, after the calling page's handler
    // has returned. With the dialog as its context it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, result] { done(result == IDOK ? Accepted : Rejected); });
}

intptr_t CSetHvDlg::OnPrivateMessage(unsigned message, uintptr_t, intptr_t) {
    switch (message) {
    case WM_HV_TOGGLE_PAGE:
        TogglePage();
        return 0;
    case WM_HV_SETUP_CLOSED:
        return m_model.OnAutoPMRequest();
    case WM_HV_AUTOPM_DONE:
        // With no active page there is nobody to take the result, and the answer is 1.
        return m_active ? m_active->OnAutoPMDone() : 1;
    default:
        return 0;
    }
}
