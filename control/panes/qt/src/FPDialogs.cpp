#include "panes/qt/FPDialogs.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/SetHvDlg.h"

#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

PagePoster PosterFor(MessageHandle page) {
    if (!page.Context()) return {};
    return [page](unsigned m, uintptr_t w, intptr_t l) { PostToHandle(page, m, w, l); };
}

QLineEdit* NumberEdit(QWidget* parent, const char* name, double low, double high) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    auto* validator = new QDoubleValidator(low, high, 6, edit);
    validator->setLocale(QLocale::c());
    edit->setValidator(validator);
    return edit;
}

bool ReadNumber(QLineEdit* edit, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text(), &ok);
    if (ok) out = v;
    return ok;
}

HvSetupRunner& Runner() {
    static HvSetupRunner runner;
    return runner;
}

} // namespace

// ---- FP calibration ---------------------------------------------------------------------

CFPCalDlg::CFPCalDlg(MessageHandle page, PMU* detector, FPCalibrationSet* constants,
                     QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()),
      m_model(m_host, detector, constants, PosterFor(page)) {
    setObjectName(QStringLiteral("FPCalDlg"));
    setWindowTitle(QStringLiteral("FP Calibration"));
    auto* grid = new QGridLayout(this);
    m_value = NumberEdit(this, "calibrationValue", -1e9, 1e9);
    m_desired = NumberEdit(this, "desiredValue", -1e9, 1e9);
    m_measure = new QPushButton(QStringLiteral("&Measure"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    auto* recall = new QPushButton(QStringLiteral("&Recall"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    for (QPushButton* b : {m_measure, m_apply, help, recall, cancel}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Calibration Value"), this), 0, 0);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Desired FP Value (r)"), this), 0, 1);
    grid->addWidget(m_desired, 1, 1);
    grid->addWidget(m_measure, 2, 0);
    grid->addWidget(m_apply, 2, 1);
    grid->addWidget(m_progress, 3, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(help);
    row->addWidget(recall);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 4, 0, 1, 2);

    connect(m_measure, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnMeasure();
        Show();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnApply();
        Show();
    });
    connect(help, &QPushButton::clicked, this,
            [] { AppMessageBox(MB_ICONINFORMATION, "%s", FPCalDlgModel::kHelpText); });
    connect(ok, &QPushButton::clicked, this, &CFPCalDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFPCalDlg::reject);

    m_model.InitDialog();
    Show();
}

CFPCalDlg::~CFPCalDlg() = default;

void CFPCalDlg::Take() {
    ReadNumber(m_value, m_model.calValue);
    ReadNumber(m_desired, m_model.desiredValue);
}

void CFPCalDlg::Show() {
    const QSignalBlocker b1(m_value), b2(m_desired);
    m_value->setText(QString::number(m_model.calValue, 'g', 6));
    m_desired->setText(QString::number(m_model.desiredValue, 'g', 6));
    m_measure->setText(QString::fromLatin1(m_model.measureCaption.c_str()));
    m_measure->setEnabled(m_model.measureEnabled);
    m_apply->setEnabled(m_model.applyEnabled);
    m_progress->setRange(0, m_model.measuring ? 0 : 1);
}

void CFPCalDlg::accept() {
    Take();
    if (m_model.OnClose(true)) QDialog::accept();
    else Show();
}

void CFPCalDlg::reject() {
    if (m_model.OnClose(false)) QDialog::reject();
    else Show();
}

intptr_t CFPCalDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

// ---- FP SetHV ---------------------------------------------------------------------------------

void CFPSetHVDlg::SetHvSetupRunner(HvSetupRunner runner) { Runner() = std::move(runner); }

CFPSetHVDlg::CFPSetHVDlg(MessageHandle page, PMU* dcDetector, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()),
      m_model(m_host, dcDetector, PosterFor(page)) {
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

    connect(m_autoSet, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnAutoSet();
        Show();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnApply();
        Show();
    });
    connect(m_set, &QPushButton::clicked, this, [this] {
        m_model.OnSet([this](PMU& device) {
            if (Runner()) {
                Runner()(this, device);
                return true;
            }
            CSetHvDlg dialog(this);
            dialog.SetDevice(&device);
            return panes::RunModal(dialog) == QDialog::Accepted;
        });
        Show();
    });
    connect(help, &QPushButton::clicked, this,
            [] { AppMessageBox(MB_ICONINFORMATION, "%s", FPSetHVDlgModel::kHelpText); });
    connect(ok, &QPushButton::clicked, this, &CFPSetHVDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFPSetHVDlg::reject);

    m_model.InitDialog();
    Show();
}

CFPSetHVDlg::~CFPSetHVDlg() { m_model.Shutdown(); }

void CFPSetHVDlg::Take() {
    double v = 0.0;
    if (ReadNumber(m_target, v)) m_model.target = static_cast<float>(v);
    if (ReadNumber(m_hv, v)) m_model.hv = static_cast<float>(v);
}

void CFPSetHVDlg::Show() {
    const QSignalBlocker b1(m_target), b2(m_hv);
    m_target->setText(QString::number(double(m_model.target), 'g', 6));
    m_hv->setText(QString::number(double(m_model.hv), 'g', 6));
    m_autoSet->setText(QString::fromLatin1(m_model.autoSetCaption.c_str()));
    m_autoSet->setEnabled(m_model.autoSetEnabled);
    m_apply->setEnabled(m_model.applyEnabled);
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

intptr_t CFPSetHVDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}
