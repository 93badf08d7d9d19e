#include "panes/qt/CDCalibDlg.h"

#include "shell/PrivateMessages.h"

#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

CCDCalibDlg::CCDCalibDlg(MessageHandle page, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()),
      m_model(m_host, page.Context() ? CDCalibModel::PagePost(
                                           [page](unsigned m, uintptr_t w, intptr_t l) {
                                               PostToHandle(page, m, w, l);
                                           })
                                     : CDCalibModel::PagePost()) {
    setObjectName(QStringLiteral("CDCalibDlg"));
    setWindowTitle(QStringLiteral("CD Calibration"));
    auto* grid = new QGridLayout(this);
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("calibrationValue"));
    auto* validator = new QDoubleValidator(m_value);
    validator->setLocale(QLocale::c());
    m_value->setValidator(validator);
    m_desired = new QDoubleSpinBox(this);
    m_desired->setObjectName(QStringLiteral("desiredValue"));
    m_desired->setLocale(QLocale::c());
    m_desired->setRange(CDCalibModel::kDesiredMin, CDCalibModel::kDesiredMax);
    m_desired->setDecimals(2);
    m_desired->setSingleStep(0.01);
    m_measure = new QPushButton(QStringLiteral("&Measure"), this);
    m_measure->setObjectName(QStringLiteral("measure"));
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* b : {m_measure, m_apply, m_help, m_cancel}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Calibration Value"), this), 0, 0);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Desired CD value (mdeg)"), this), 0, 1);
    grid->addWidget(m_desired, 1, 1);
    grid->addWidget(m_measure, 2, 0);
    grid->addWidget(m_apply, 2, 1);
    grid->addWidget(m_progress, 3, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(m_help);
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    grid->addLayout(row, 4, 0, 1, 2);

    connect(m_value, &QLineEdit::textEdited, this, [this] {
        m_model.OnValueEdited();
        m_apply->setEnabled(m_model.applyEnabled);
    });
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
    connect(m_help, &QPushButton::clicked, this, [this] { m_model.OnHelp(); });
    connect(m_ok, &QPushButton::clicked, this, &CCDCalibDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CCDCalibDlg::reject);

    m_model.OnInitDialog();
    Show();
}

CCDCalibDlg::~CCDCalibDlg() = default;

void CCDCalibDlg::Take() {
    bool ok = false;
    const double v = QLocale::c().toDouble(m_value->text(), &ok);
    if (ok) m_model.newValue = static_cast<float>(v);
    m_model.desiredValue = static_cast<float>(m_desired->value());
}

void CCDCalibDlg::Show() {
    const QSignalBlocker b1(m_value), b2(m_desired);
    m_value->setText(QString::number(double(m_model.newValue), 'g', 7));
    m_desired->setValue(m_model.desiredValue);
    for (QWidget* w : std::initializer_list<QWidget*>{m_value, m_desired})
        w->setEnabled(m_model.editable);
    m_measure->setText(QString::fromLatin1(m_model.measureText.c_str()));
    m_measure->setEnabled(m_model.editable && m_model.measureEnabled);
    m_apply->setEnabled(m_model.editable && m_model.applyEnabled);
    m_progress->setRange(0, m_model.running ? 0 : 1);
}

void CCDCalibDlg::accept() {
    Take();
    if (m_model.OnOK()) {
        if (m_model.accepted) QDialog::accept();
        else QDialog::reject();
    } else {
        Show();
    }
}

void CCDCalibDlg::reject() {
    if (m_model.OnCancel()) QDialog::reject();
    else Show();
}

intptr_t CCDCalibDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_ACQUIRE_EVENT) return 0;
    const intptr_t result = m_model.OnAcquireEvent(static_cast<int>(wParam));
    Show();
    return result;
}
