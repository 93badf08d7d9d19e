/*
 * Provides two fluorescence polarisation dialogs, one for calibration and one for setting a
 * detector's high voltage. Both follow the cycle of PageRunDialog: Take reads the fields into the
 * model, the model acts, and Show writes the model back. Closing goes through the model's OnClose,
 * which can refuse and keep the dialog open. The voltage dialog can also open a set-up dialog for
 * the device, through a runner shared by the whole program.
 */
#include "panes/qt/FPDialogs.h"

#include "panes/qt/SignalWin.h"

#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Writes out only when the text parses, so a caller's value survives an empty or half-typed field.
bool ReadNumber(QLineEdit* edit, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text(), &ok);
    if (ok) out = v;
    return ok;
}

// One runner for the whole program, created on first use. It starts as an empty function, which
// the Set button tests for.
HvSetupRunner& Runner() {
    static HvSetupRunner runner;
    return runner;
}

} // namespace

// ---- FP calibration ---------------------------------------------------------------------

CFPCalDlg::CFPCalDlg(MessageHandle page, PMU* detector, FPCalibrationSet* constants,
                     QWidget* parent)
    : CalibrationDialog({"FPCalDlg", "FP Calibration", "Desired FP Value (r)", false, -1e9, 1e9,
                         1e9, true, true, false},
                        parent),
      m_model(m_host, detector, constants, PostToPage(page)) {
    // Runs here and not in the base constructor, because m_model does not exist until the base is
    // complete.
    m_model.InitDialog();
    Show();
}

CFPCalDlg::~CFPCalDlg() = default;

QLineEdit* CFPCalDlg::DesiredEdit() const { return static_cast<QLineEdit*>(DesiredWidget()); }

void CFPCalDlg::Help() { AppMessageBox(MB_ICONINFORMATION, "%s", FPCalDlgModel::kHelpText); }

void CFPCalDlg::Take() {
    ReadNumber(ValueEdit(), m_model.calValue);
    ReadNumber(DesiredEdit(), m_model.desiredValue);
}

// The blockers stop the setText calls from sending change signals. Six significant digits are
// shown, so 0.1234567 appears as 0.123457, and the next Take reads that shorter number back.
void CFPCalDlg::Show() {
    const QSignalBlocker b1(ValueEdit()), b2(DesiredEdit());
    ValueEdit()->setText(QString::number(m_model.calValue, 'g', 6));
    DesiredEdit()->setText(QString::number(m_model.desiredValue, 'g', 6));
    ShowRun();
}

// The argument tells the model whether the user confirmed. Fields are taken only on this path;
// reject leaves the model's values as last taken.
void CFPCalDlg::accept() {
    Take();
    if (m_model.OnClose(true)) QDialog::accept();
    else Show();
}

void CFPCalDlg::reject() {
    if (m_model.OnClose(false)) QDialog::reject();
    else Show();
}

// ---- FP SetHV ---------------------------------------------------------------------------------

void CFPSetHVDlg::SetHvSetupRunner(HvSetupRunner runner) { Runner() = std::move(runner); }

CFPSetHVDlg::CFPSetHVDlg(MessageHandle page, PMU* dcDetector, QWidget* parent)
    : PageRunDialog(parent), m_model(m_host, dcDetector, PostToPage(page)) {
    setObjectName(QStringLiteral("FPSetHVDlg"));
    setWindowTitle(QStringLiteral("FP SetHV"));
    auto* grid = new QGridLayout(this);
    m_target = NumberEdit(this, "target", 0.0, 10.0);
    m_hv = NumberEdit(this, "hv", 0.0, 1000.0);
    m_autoSet = new QPushButton(QStringLiteral("&AutoSet"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_set = new QPushButton(QStringLiteral("&Set..."), this);
    auto* recall = new QPushButton(QStringLiteral("&Recall"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // OK is left out of the list and so stays the button that Enter presses.
    for (QPushButton* b : {m_autoSet, m_apply, m_set, recall, help, cancel}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Target Voltage:"), this), 0, 0);
    grid->addWidget(m_target, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("HV:"), this), 1, 0);
    grid->addWidget(m_hv, 1, 1);
    grid->addWidget(m_set, 0, 2);
    grid->addWidget(recall, 1, 2);
    grid->addWidget(m_autoSet, 2, 0);
    grid->addWidget(m_apply, 2, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(help);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 3, 0, 1, 3);

    // This dialog has no progress bar, and ShowRun checks for the null.
    SetRunControls(m_autoSet, m_apply, nullptr);
    connect(m_set, &QPushButton::clicked, this, [this] {
        // The model decides whether there is a device to set up and calls back with it. An
        // installed runner replaces the standard dialog and counts as success, since it returns no
        // result; otherwise the standard dialog's own answer is passed on.
        m_model.OnSet([this](PMU& device) {
            if (Runner()) {
                Runner()(this, device);
                return true;
            }
            return CSignalPage::RunHvSetupDialog(this, device);
        });
        // Redraws after the set-up dialog has closed, as the model's voltage may differ by then.
        Show();
    });
    connect(help, &QPushButton::clicked, this,
            [] { AppMessageBox(MB_ICONINFORMATION, "%s", FPSetHVDlgModel::kHelpText); });
    connect(ok, &QPushButton::clicked, this, &CFPSetHVDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFPSetHVDlg::reject);

    m_model.InitDialog();
    Show();
}

// Shuts the model down before the members and the window beneath it are destroyed.
CFPSetHVDlg::~CFPSetHVDlg() { m_model.Shutdown(); }

// v may be reused for both fields because each is stored only after its own text has parsed. The
// model holds floats, hence the casts.
void CFPSetHVDlg::Take() {
    double v = 0.0;
    if (ReadNumber(m_target, v)) m_model.target = static_cast<float>(v);
    if (ReadNumber(m_hv, v)) m_model.hv = static_cast<float>(v);
}

void CFPSetHVDlg::Show() {
    const QSignalBlocker b1(m_target), b2(m_hv);
    m_target->setText(QString::number(double(m_model.target), 'g', 6));
    m_hv->setText(QString::number(double(m_model.hv), 'g', 6));
    ShowRun();
}

void CFPSetHVDlg::accept() {
    Take();
    if (m_model.OnClose(true)) QDialog::accept();
    else Show();
}

void CFPSetHVDlg::reject() {
    if (m_model.OnClose(false)) QDialog::reject();
    else Show();
}

// Messages that carry a value go straight to the model, whose result is returned after the redraw.
intptr_t CFPSetHVDlg::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = m_model.OnMessageValue(message);
    Show();
    return result;
}
