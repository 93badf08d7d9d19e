/*
 * Shows a photoelastic modulator's state, sets its amplitude, and opens a modal dialog for its
 * control constants. The page passes device work to Run and refills its widgets in Sync from the
 * model's State(). Amplitudes reported by the device take another path: PostAmplitude posts a
 * message, OnPageValue gives it to the model, and a later Sync shows it. The advanced dialog has
 * its own model over the same modulator and calls it directly. The page brackets that dialog with
 * BeginBusy and EndBusy.
 */
#include "service/qt/DetectorPageDlgs.h"

#include "service/qt/DeviceThread.h"

#include "devices/Device.h"
#include "shell/qt/SmartEdit.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Device callback. The context is the page's message handle and the first argument a float packed
// into an integer. It posts the value instead of touching the page, so the page handles it in
// OnPageValue.
void PostAmplitude(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PEM_AMPLITUDE>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

std::unique_ptr<service::PemPageModel> MakePemModel(const QString& title, CDeviceForm* owner,
                                                    std::unique_ptr<service::ServicePem> pem) {
    // Checked before the model exists. The throw leaves the base initialiser of CDevPEMDlg, so no
    // page comes into being, its destructor does not run, and the modulator object is released by
    // unwinding. A missing owner is refused in the same way.
    if (!owner || !owner->EnsureAuthorised())
        throw service::PageError(service::kPemPasswordText);
    return std::make_unique<service::PemPageModel>(title.toStdString(), std::move(pem), true);
}

// Shows the text from its start, the field widened to hold all of it.
void ShowWhole(QLineEdit* edit, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    edit->setText(shown);
    // setText leaves the cursor at the end, which would scroll a long text and hide its beginning.
    edit->setCursorPosition(0);
    // The 24 pixels leave room for the frame and margins. The width grows but does not shrink: a
    // text 200 pixels wide asks for 224, and a later one of 100 pixels leaves it at 224.
    const int wanted = edit->fontMetrics().horizontalAdvance(shown) + 24;
    if (edit->minimumWidth() < wanted)
        edit->setMinimumWidth(wanted);
}

} // namespace

// ---- Photoelastic modulator page ---------------------------------------------------------------

CDevPEMDlg::CDevPEMDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServicePem> pem)
    : CServicePage(MakePemModel(title, owner, std::move(pem)), owner),
      m_model(static_cast<service::PemPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevPEMDlg"));
    setWindowTitle(QStringLiteral("Photoelastic Modulator (PEM)"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    auto* amplitudeGroup = new QGroupBox(QStringLiteral("Amplitude (volts)"), this);
    auto* amplitudeRow = new QHBoxLayout(amplitudeGroup);
    m_slider = new CLinkSlider(Qt::Horizontal, amplitudeGroup);
    m_amplitude = new CSmartEdit(amplitudeGroup);
    m_amplitude->SetDoubleRange(0.0, 5.0, 5, "%5.3f");
    m_amplitude->SetSlider(m_slider);
    m_amplitude->setMaximumWidth(90);
    m_amplitude->SetDoubleValue(0.0);
    amplitudeRow->addWidget(m_slider);
    amplitudeRow->addWidget(m_amplitude);
    layout->addWidget(amplitudeGroup);

    auto* info = new QGroupBox(QStringLiteral("Module Status and Information"), this);
    auto* grid = new QGridLayout(info);
    const char* labels[] = {"PEM Attached:", "PEM Test:", "PEM Status:", "PEM Module version number:",
                            "Module ID:", "Module Type:"};
    // Addresses of the member pointers, in the order of the labels, so one loop can create each
    // field and store it in its member. Both arrays and the bound of 6 must change together.
    QLineEdit** edits[] = {&m_attached, &m_test, &m_status, &m_version, &m_moduleId, &m_moduleType};
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row]), info), row, 0);
        *edits[row] = ReadOnly(info);
        grid->addWidget(*edits[row], row, 1);
    }
    layout->addWidget(info);

    auto* buttons = new QHBoxLayout;
    m_advanced = new QPushButton(QStringLiteral("Advanced..."), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(m_advanced);
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_apply, &QPushButton::clicked, this, &CDevPEMDlg::OnApply);
    connect(m_ok, &QPushButton::clicked, this, &CDevPEMDlg::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, [this] { RequestClose(); });
    connect(m_advanced, &QPushButton::clicked, this, &CDevPEMDlg::OnAdvanced);
    Sync();
}

// Takes back the registration made in Sync, with the same index, function and context. Without
// this the device would keep calling with the handle of a page that is gone.
CDevPEMDlg::~CDevPEMDlg() {
    if (m_registered && m_model->Pem())
        m_model->Pem()->UnregisterCallback(0, &PostAmplitude, Handle().Context());
}

// Besides filling the widgets, this registers the amplitude listener as soon as the model listens.
// Success is a result above 0; after any other result m_registered stays false and the next Sync
// tries again.
void CDevPEMDlg::Sync() {
    const service::PemPageState s = m_model->State();
    ShowWhole(m_attached, s.attached);
    ShowWhole(m_test, s.test);
    ShowWhole(m_status, s.status);
    ShowWhole(m_version, s.version);
    ShowWhole(m_moduleId, s.moduleId);
    ShowWhole(m_moduleType, s.moduleType);
    m_amplitude->setEnabled(s.amplitudeEnabled);
    m_slider->setEnabled(s.amplitudeEnabled);
    // The device's value replaces the edit only when it changes, so that a
    // value being typed is left alone.
    if (s.amplitude != m_shown) {
        m_shown = s.amplitude;
        m_amplitude->SetDoubleValue(s.amplitude);
    }
    // The amplitude listener of a connected modulator, once it has been read.
    if (!m_registered && m_model->Listens() && m_model->Pem())
        m_registered = m_model->Pem()->RegisterCallback(0, &PostAmplitude, Handle().Context()) > 0;
}

// A message that carries no amplitude gives null and is ignored. The value goes to the model, not
// to the edit, so the test against m_shown in Sync still decides whether the edit is rewritten.
void CDevPEMDlg::OnPageValue(const PrivateMessage& message) {
    if (const msg::ModulatorAmplitude* amplitude = message.Value<WM_PEM_AMPLITUDE>())
        m_model->HeardAmplitude(amplitude->volts);
}

void CDevPEMDlg::OnApply() {
    // Without a modulator or authorisation the click has no effect and shows no message.
    if (!m_model->Pem() || !m_model->Authorised())
        return;
    // The whole field must be the number: "1.2x" is refused, not read as 1.2.
    const std::optional<double> volts = m_amplitude->Model().ReadField(m_amplitude->text().toStdString());
    if (!volts) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", service::kPemAmplitudeNotANumberText);
        return;
    }
    service::PemPageModel* model = m_model;
    // Taken by value before Run, so later typing cannot change what is sent. The device interface
    // takes a float, so 1.2 travels as the nearest float.
    const float value = static_cast<float>(*volts);
    Run([model, value] { model->Apply(value); });
}

// Like Apply, but the page closes afterwards. The close request sits in the continuation, so it
// follows the work; a field that is not a number leaves the page open for correction.
void CDevPEMDlg::OnOk() {
    if (!m_model->Pem())
        return;
    // The whole field must be the number: "1.2x" is refused, not read as 1.2.
    const std::optional<double> volts = m_amplitude->Model().ReadField(m_amplitude->text().toStdString());
    if (!volts) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", service::kPemAmplitudeNotANumberText);
        return;
    }
    service::PemPageModel* model = m_model;
    const float value = static_cast<float>(*volts);
    QPointer<CDevPEMDlg> self(this);
    Run([model, value] { model->Apply(value); },
        [self] {
            if (self)
                self->RequestClose();
        });
}

// Qt calls this for Escape as well. Routing it to RequestClose gives that key the same path as the
// Cancel button, not QDialog's immediate close.
void CDevPEMDlg::reject() {
    RequestClose();
}

// The dialog opens in the continuation of BeginBusy, so the model is already marked busy when the
// user can start changing constants. EndBusy follows once the dialog has closed.
void CDevPEMDlg::OnAdvanced() {
    if (!Owner() || !Owner()->EnsureAuthorised())
        return;
    service::PemPageModel* model = m_model;
    QPointer<CDevPEMDlg> self(this);
    Run([model] { model->BeginBusy(); },
        [self, model] {
            if (!self)
                return;
            {
                // Lives in its own block, so the dialog is destroyed before EndBusy is run.
                CDevPemAdvDlg dialog(model->Pem(), self.data());
                // Must be called before exec, which does not return until the dialog is closed.
                if (self->m_dialogHook)
                    self->m_dialogHook(&dialog);
                dialog.exec();
            }
            // Tested again because exec runs an event loop, during which the page itself may have
            // been destroyed.
            if (self)
                self->Run([model] { model->EndBusy(); });
        });
}

// ---- Advanced dialog ---------------------------------------------------------------------------

namespace {

using Values = PEM::ControlParameters;

// Pairs a label with a pointer to member, so that one loop can read and write the constants by
// row.
struct AdvancedRow {
    const char* label;
    double Values::*value;
};

// The position in this table is both the grid row and the index into m_edits. If kValues is raised
// without a new entry, the extra row gets a null label and a null member pointer, and the loops
// would use them.
constexpr AdvancedRow kRows[CDevPemAdvDlg::kValues] = {
    {"PEM Intercept", &Values::PEMintcpt}, {"PEM Slope", &Values::PEMslope},
    {"PEM Curve", &Values::PEMcurve},      {"CD retardation", &Values::CDretard},
    {"LD retardation", &Values::LDretard}, {"ORD retardation", &Values::ORDretard},
    {"FP retardation", &Values::FPretard},
};

// %g gives six significant digits and drops trailing zeros: 0.12345678 is shown as 0.123457 and
// 2.50 as 2.5.
QString ShowDouble(double value) {
    return QString::fromStdString(support::Format("%g", value));
}

} // namespace

CDevPemAdvDlg::CDevPemAdvDlg(service::ServicePem* pem, QWidget* parent) : QDialog(parent), m_model(pem) {
    setObjectName(QStringLiteral("CDevPemAdvDlg"));
    setWindowTitle(QStringLiteral("PEM - Advanced"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kValues; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kRows[i].label), this), i, 0);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setMaximumWidth(110);
        grid->addWidget(m_edits[i], i, 1);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // Filled before the signals are connected, so the first display does not mark the model as
    // changed.
    ShowValues();
    for (QLineEdit* edit : m_edits)
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // textChanged fires for setText too. m_showing keeps a refill by ShowValues from
            // counting as an edit by the user.
            if (m_showing)
                return;
            m_model.MarkChanged();
            m_apply->setEnabled(true);
        });
    connect(m_apply, &QPushButton::clicked, this, &CDevPemAdvDlg::OnApply);
    connect(m_save, &QPushButton::clicked, this, &CDevPemAdvDlg::OnSave);
    connect(m_ok, &QPushButton::clicked, this, &CDevPemAdvDlg::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Apply starts out following the model's own state and is switched on by the first edit.
    m_apply->setEnabled(m_model.Changed());
}

void CDevPemAdvDlg::ShowValues() {
    m_showing = true;
    for (int i = 0; i < kValues; ++i)
        m_edits[i]->setText(ShowDouble(m_model.Values().*kRows[i].value));
    m_showing = false;
}

// Reads all fields or none. The numbers go into a copy, so if row 3 is bad, rows 0 to 2 are
// dropped with the copy and the model stays unchanged. The bad field gets the focus with its text
// selected, and the caller must stop on false.
bool CDevPemAdvDlg::TakeValues() {
    Values values = m_model.Values();
    for (int i = 0; i < kValues; ++i) {
        bool ok = false;
        const double value = m_edits[i]->text().trimmed().toDouble(&ok); // C locale
        if (!ok || !std::isfinite(value)) {
            QApplication::beep();
            m_edits[i]->setFocus();
            m_edits[i]->selectAll();
            return false;
        }
        values.*kRows[i].value = value;
    }
    m_model.Values() = values;
    return true;
}

void CDevPemAdvDlg::OnApply() {
    if (!TakeValues())
        return;
    m_model.Apply();
    // Asks the model instead of simply disabling the button, so Apply remains available if changes
    // are still pending.
    m_apply->setEnabled(m_model.Changed());
}

void CDevPemAdvDlg::OnSave() {
    if (!TakeValues())
        return;
    // Save runs directly in this handler and holds up the dialog until it returns. Override
    // cursors stack, so each set needs its matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model.Save();
    QApplication::restoreOverrideCursor();
    m_apply->setEnabled(m_model.Changed());
}

// Applies and then closes; an unreadable field keeps the dialog open. Cancel skips TakeValues, so
// text typed since the last Apply or Save is dropped.
void CDevPemAdvDlg::OnOk() {
    if (!TakeValues())
        return;
    m_model.Apply();
    accept();
}
