/*
 * Runs the fluorescence polarisation page for both the ordinary and the four channel variant,
 * chosen by the Variant passed in. Clicks change the model, and UpdateControls() copies its state
 * back to the radio buttons and check boxes. The high voltage and calibration dialogs follow one
 * pattern: a begin call on the model supplies the starting value, the dialog runs, and an end call
 * receives the outcome. SetDialogHooks() can replace the step that runs the dialog.
 */
#include "panes/qt/SigFPWin.h"

#include "panes/qt/FPDialogs.h"
#include "panes/qt/ModalRunner.h"

#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// The function's static is shared by all pages and starts empty; while it is empty, the dialog
// runs through RunModal().
CSigFPWin::CalibrationHook& CalibrationHookRef() {
    static CSigFPWin::CalibrationHook hook;
    return hook;
}
CSigFPWin::SetHVHook& SetHVHookRef() {
    static CSigFPWin::SetHVHook hook;
    return hook;
}

} // namespace

SigFPModel::Devices CurrentFPDevices(const SigFPModel::Variant& variant) {
    SigFPModel::Devices d;
    // The variant's channel numbers index the global detector array directly, with no range check,
    // so they must be valid for it.
    d.ac = g_DetectorChannel[variant.acChannel];
    d.dc = g_DetectorChannel[variant.dcChannel];
    d.mono = g_Mono;
    return d;
}

// Both hooks are replaced on each call, so passing an empty one restores the normal modal run for
// that dialog.
void CSigFPWin::SetDialogHooks(CalibrationHook calibration, SetHVHook setHV) {
    CalibrationHookRef() = std::move(calibration);
    SetHVHookRef() = std::move(setHV);
}

CSigFPWin::CSigFPWin(SigFPModel::Variant variant, SigFPModel::Devices devices,
                     std::string tempFolder)
    : CSignalPage(SigFPModel::kPageId) {
    // Both variants share kPageId, so the object name is what tells their widgets apart.
    setObjectName(variant.fourChannel ? QStringLiteral("SigFP4Win") : QStringLiteral("SigFPWin"));
    SetModel(std::make_unique<SigFPModel>(Host(), variant, devices, std::move(tempFolder)));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    QGroupBox* display = MakeDisplayModeGroup(
        this, &m_pol, &m_ani, [this](int mode) { FPModel().OnDisplayMode(mode); });
    m_total = new QCheckBox(QStringLiteral("Total Fluoresce&nce"), this);
    auto* background = new QGroupBox(QStringLiteral("Background"), this);
    auto* backgroundGrid = new QGridLayout(background);
    m_subtract = new QCheckBox(QStringLiteral("Enab&le"), background);
    m_background = new QPushButton(QStringLiteral("&Background"), background);
    backgroundGrid->addWidget(m_subtract, 0, 0);
    backgroundGrid->addWidget(m_background, 1, 0);
    m_setHV = new QPushButton(QStringLiteral("Set H&V"), this);
    m_calibrate = new QPushButton(QStringLiteral("&Calibrate"), this);
    auto* displayButton = new QPushButton(QStringLiteral("&Display..."), this);
    grid->addWidget(display, 0, 0, 2, 1);
    grid->addWidget(background, 0, 1, 2, 1);
    grid->addWidget(m_total, 2, 0);
    grid->addWidget(m_setHV, 0, 2);
    grid->addWidget(m_calibrate, 1, 2);
    grid->addWidget(displayButton, 2, 2);

    connect(m_total, &QCheckBox::clicked, this,
            [this](bool on) { FPModel().OnTotalFluorescence(on); });
    connect(m_subtract, &QCheckBox::clicked, this, [this](bool on) { FPModel().autoSubtract = on; });
    connect(m_background, &QPushButton::clicked, this, [this] {
        FPModel().OnBackground();
        UpdateControls();
    });
    connect(m_setHV, &QPushButton::clicked, this, [this] { OnSetHV(); });
    connect(m_calibrate, &QPushButton::clicked, this, [this] { OnCalibrate(); });

    FPModel().InitDialog();
    UpdateControls();
}

CSigFPWin::~CSigFPWin() { FPModel().Destroy(); }

void CSigFPWin::UpdateControls() {
    const SigFPModel& m = FPModel();
    ShowRadioChoice({m_pol, m_ani}, m.displayMode);
    const QSignalBlocker b1(m_total), b2(m_subtract);
    m_total->setChecked(m.totalFluorescence);
    m_subtract->setChecked(m.autoSubtract);
}

void CSigFPWin::OnSetHV() {
    SigFPModel& m = FPModel();
    float old = 0.0f;
    // When the model refuses, no dialog opens and EndSetHV() is not called.
    if (!m.BeginSetHV(&old)) return;
    CFPSetHVDlg dialog(Handle(), m.GetDevices().dc, this);
    dialog.Model().target = old;
    // The old target goes into the dialog's model first, so that Show() paints it instead of the
    // default.
    dialog.Show();
    const int result = SetHVHookRef() ? SetHVHookRef()(dialog) : panes::RunModal(dialog);
    // The end call is made after a cancel too, and autoSetDone is passed along whatever the
    // result.
    m.EndSetHV(result == QDialog::Accepted, dialog.Model().target, dialog.Model().autoSetDone);
    UpdateControls();
}

void CSigFPWin::OnCalibrate() {
    SigFPModel& m = FPModel();
    const SigFPModel::Variant& v = m.GetVariant();
    const double start = m.BeginCalibrate();
    std::unique_ptr<CFPCalDlg> dialog;
    // The calibration dialog reads the variant's DC detector (3 or 4).
    PMU* detector = m.GetDevices().dc;
    // The four channel dialog derives from the ordinary one, so the same pointer, hook and end
    // call serve both variants.
    if (v.fourChannel) dialog = std::make_unique<CFP4CalDlg>(Handle(), detector, v.constants, this);
    else dialog = std::make_unique<CFPCalDlg>(Handle(), detector, v.constants, this);
    dialog->Model().calValue = start;
    dialog->Show();
    const int result =
        CalibrationHookRef() ? CalibrationHookRef()(*dialog) : panes::RunModal(*dialog);
    // The value is read from the dialog's model, so the dialog must outlive this call; the
    // unique_ptr keeps it until the function returns.
    m.EndCalibrate(result == QDialog::Accepted, dialog->Model().calValue);
    UpdateControls();
}

intptr_t CSigFPWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = FPModel().OnMessage(message, wParam, lParam);
    UpdateControls();
    return result;
}

// Value messages reach the model through a separate entry point from OnPageMessage(), but are
// followed by the same repaint.
intptr_t CSigFPWin::OnPageValue(const PrivateMessage& message) {
    const intptr_t result = FPModel().OnMessageValue(message);
    UpdateControls();
    return result;
}
