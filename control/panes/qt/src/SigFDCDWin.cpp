/*
 * Provides the FDCD signal page and the calibration dialog it opens. The dialog has its own model:
 * Take() copies the typed number into it, a model call acts on it, and Show() writes the value and
 * button states back. The page does not read the dialog's result; it just repaints after the
 * dialog closes.
 */
#include "panes/qt/SigFDCDWin.h"

#include "panes/qt/ModalRunner.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

// ---- Calibration dialog ------------------------------------------------------------

CFDCDCalDlg::CFDCDCalDlg(QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()), m_model(m_host) {
    setObjectName(QStringLiteral("FDCDCalDlg"));
    setWindowTitle(QStringLiteral("FDCD Calibration"));
    auto* grid = new QGridLayout(this);
    m_value = new QLineEdit(this);
    auto* validator = new QDoubleValidator(m_value);
    // The C locale makes the decimal point a dot whatever the system setting, matching how Take()
    // parses and Show() formats the number.
    validator->setLocale(QLocale::c());
    m_value->setValidator(validator);
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a QDialog are autodefault unless told otherwise. Turning it off on these four
    // leaves OK as the one that Enter triggers from the value field.
    for (QPushButton* b : {m_save, m_apply, m_help, m_cancel}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Calibration Value"), this), 0, 0);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(m_apply, 1, 1);
    grid->addWidget(m_save, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(m_help);
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    grid->addLayout(row, 2, 0, 1, 3);

    // textEdited fires for typing but not for setText(), so a repaint by Show() does not count as
    // an edit in the model.
    connect(m_value, &QLineEdit::textEdited, this, [this] {
        m_model.OnValueEdited();
        m_apply->setEnabled(m_model.applyEnabled);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnApply();
        Show();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnSave();
        Show();
    });
    connect(m_help, &QPushButton::clicked, this, [this] { m_model.OnHelp(); });
    connect(m_ok, &QPushButton::clicked, this, &CFDCDCalDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_model.OnInitDialog();
    Show();
}

CFDCDCalDlg::~CFDCDCalDlg() = default;

// Empty or half-typed text such as "-" does not parse, and calValue then keeps its earlier number.
void CFDCDCalDlg::Take() {
    bool ok = false;
    const double v = QLocale::c().toDouble(m_value->text(), &ok);
    if (ok) m_model.calValue = v;
}

void CFDCDCalDlg::Show() {
    const QSignalBlocker block(m_value);
    // Seven significant digits are shown, and a later Take() reads that text back: 1.23456789
    // appears as 1.234568 and returns to the model as 1.234568.
    m_value->setText(QString::number(m_model.calValue, 'g', 7));
    m_save->setEnabled(m_model.saveEnabled);
    m_apply->setEnabled(m_model.applyEnabled);
}

// OK, and Enter through it, ends here. If OnAccept() refuses, the dialog stays open and Show()
// puts the model's value back in the field.
void CFDCDCalDlg::accept() {
    Take();
    if (m_model.OnAccept()) QDialog::accept();
    else Show();
}

// ---- Page --------------------------------------------------------------------------

CSigFDCDWin::CSigFDCDWin(QWidget* parent, SigFDCDModel::Devices devices)
    : CSignalFormPage(SigFDCDModel::kPageId, "SigFDCDWin", parent) {
    auto model = std::make_unique<SigFDCDModel>(Host(), devices);
    m_model = model.get();
    SetModel(std::move(model));

    SigFDCDModel& m = *m_model;
    AddRadioPair("&delta A", "millidegrees", m.units, 0, 0, [this](int id) { m_model->OnUnits(id); },
                 &m_deltaA, &m_mdeg);
    m_fluorescence = AddCheck("Total Fluoresce&nce", m.auxFluorescence, 0, 1);
    m_autoPM = AddCheck("&AutoPM", m.autoPM, 2, 0);
    m_calibration = AddButton("Calibration...", 0, 2, [this] { OnCalibration(); });
    ShowEnabled(m_calibration, m.calibrationEnabled);

    m_model->OnInitDialog();
    Show();
}

CSigFDCDWin::~CSigFDCDWin() = default;

bool CSigFDCDWin::BeforeMessage(unsigned message) {
    // The controls are read into the form before either message goes on, and returning true lets
    // the handling continue in both cases.
    if (message == WM_REFRESH || message == WM_ACQUIRE_EVENT) Take();
    return true;
}

void CSigFDCDWin::OnCalibration() {
    CFDCDCalDlg dialog(this);
    // The result is ignored because Apply or Save may already have acted before a Cancel, so the
    // page repaints either way.
    panes::RunModal(dialog);
    Show();
}
