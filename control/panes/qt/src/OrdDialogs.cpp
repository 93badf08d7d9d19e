#include "panes/qt/OrdDialogs.h"

#include "shell/PrivateMessages.h"
#include "support/qt/FileDialog.h"
#include "panes/qt/QuickViewPlot.h"
#include "support/qt/LinePlot.h"

#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>

namespace {

// The first "&Load..." of the process starts in the ORD baselines folder.
std::atomic<bool> g_loadedOnce{false};

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

// ---- Calibration dialog ------------------------------------------------------------

CORDCalibDlg::CORDCalibDlg(MessageHandle page, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()),
      m_model(m_host, page.Context() ? OrdCalibModel::PagePost(
                                           [page](unsigned m, uintptr_t w, intptr_t l) {
                                               PostToHandle(page, m, w, l);
                                           })
                                     : OrdCalibModel::PagePost()) {
    setObjectName(QStringLiteral("ORDCalibDlg"));
    setWindowTitle(QStringLiteral("ORD Calibration"));
    auto* grid = new QGridLayout(this);
    m_value = new QLineEdit(this);
    auto* validator = new QDoubleValidator(m_value);
    validator->setLocale(QLocale::c());
    m_value->setValidator(validator);
    m_desired = new QDoubleSpinBox(this);
    m_desired->setLocale(QLocale::c());
    m_desired->setRange(OrdCalibModel::kDesiredMin, OrdCalibModel::kDesiredMax);
    m_desired->setDecimals(2);
    m_desired->setSingleStep(0.01);
    m_measure = new QPushButton(QStringLiteral("&Measure"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {m_measure, m_apply, m_help, m_cancel}) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Calibration Value"), this), 0, 0);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Desired ORD value (mdeg)"), this), 0, 1);
    grid->addWidget(m_desired, 1, 1);
    grid->addWidget(m_measure, 2, 0);
    grid->addWidget(m_apply, 2, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_help);
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    grid->addLayout(row, 3, 0, 1, 2);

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
    connect(m_ok, &QPushButton::clicked, this, &CORDCalibDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CORDCalibDlg::reject);

    m_model.OnInitDialog();
    Show();
}

CORDCalibDlg::~CORDCalibDlg() = default;

void CORDCalibDlg::Take() {
    bool ok = false;
    const double v = QLocale::c().toDouble(m_value->text(), &ok);
    if (ok) m_model.calValue = static_cast<float>(v);
    m_model.desiredValue = static_cast<float>(m_desired->value());
}

void CORDCalibDlg::Show() {
    const QSignalBlocker b1(m_value), b2(m_desired);
    m_value->setText(QString::number(double(m_model.calValue), 'g', 7));
    m_desired->setValue(m_model.desiredValue);
    m_measure->setText(Text(m_model.measureText));
    m_measure->setEnabled(m_model.measureEnabled);
    m_apply->setEnabled(m_model.applyEnabled);
}

void CORDCalibDlg::accept() {
    Take();
    if (m_model.OnOK()) QDialog::accept();
    else Show();
}

void CORDCalibDlg::reject() {
    if (m_model.OnCancel()) QDialog::reject();
    else Show();
}

intptr_t CORDCalibDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_ACQUIRE_EVENT) return 0;
    const intptr_t result = m_model.OnAcquireEvent(static_cast<int>(wParam));
    Show();
    return result;
}

// ---- Quick view --------------------------------------------------------------------

CQVOrdDlg::CQVOrdDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QVOrdDlg"));
    setWindowTitle(QStringLiteral("QuickView - ORD Baseline(s)"));
    auto* layout = new QVBoxLayout(this);
    m_plot = new CLinePlot(this);
    m_plot->setMinimumSize(480, 300);
    layout->addWidget(m_plot, 1);
    auto* info = new QHBoxLayout;
    auto edit = [this]() {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setMaximumWidth(80);
        return e;
    };
    m_count = edit();
    m_from = edit();
    m_to = edit();
    info->addWidget(new QLabel(QStringLiteral("Number of points:"), this));
    info->addWidget(m_count);
    info->addWidget(new QLabel(QStringLiteral("From:"), this));
    info->addWidget(m_from);
    info->addWidget(new QLabel(QStringLiteral("To:"), this));
    info->addWidget(m_to);
    info->addWidget(new QLabel(QStringLiteral("nm"), this));
    info->addStretch();
    layout->addLayout(info);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_load = button("&Load...");
    m_save = button("&Save...");
    m_print = button("&Print...");
    m_smooth = button("S&mooth");
    m_recall = button("Recall Last");
    buttons->addStretch();
    m_ok = button("&OK");
    m_cancel = button("Cancel");
    layout->addLayout(buttons);

    connect(m_load, &QPushButton::clicked, this, [this] { OnLoad(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_print, &QPushButton::clicked, this, [this] { m_plot->Print(); });
    connect(m_smooth, &QPushButton::clicked, this, [this] { OnSmooth(); });
    connect(m_recall, &QPushButton::clicked, this, [this] { OnRecallLast(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnAccept(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CQVOrdDlg::~CQVOrdDlg() = default;

void CQVOrdDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) Init();
}

void CQVOrdDlg::Init() {
    if (m_initialised) return;
    m_initialised = true;
    if (m_model.ValidateStore()) DrawPlot();
    Show();
}

void CQVOrdDlg::Show() { quick_view::ShowFields(m_model, m_count, m_from, m_to, m_save); }

void CQVOrdDlg::DrawPlot() { quick_view::DrawPlot(*m_plot, m_series, m_model); }

void CQVOrdDlg::OnLoad() {
    CFileDialogEx dialog(true, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|"
                                        "QelBinary DataStore Files (*.dsb)|*.dsb |QelDataStore "
                                        "(*.dsa)|*.dsa|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"),
                         this);
    if (!g_loadedOnce.exchange(true) && !m_userFolder.empty()) {
        const std::string folder = m_userFolder + "/Orvane/Quellmark/ORDBaselines";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        dialog.SetInitialFolder(Text(folder));
    }
    if (dialog.DoModal() != IDOK) return;
    if (m_model.OnLoaded(dialog.GetPathName().toStdString())) DrawPlot();
    Show();
}

void CQVOrdDlg::OnSave() {
    if (!m_model.HasStore()) return;
    CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx ) |*.dsx||"), this);
    if (dialog.DoModal() != IDOK) return;
    m_model.OnSave(dialog.GetPathName().toStdString());
}

void CQVOrdDlg::OnSmooth() {
    if (m_model.OnSmooth()) DrawPlot();
    Show();
}

void CQVOrdDlg::OnRecallLast() {
    if (m_model.OnRecallLast(m_tempFolder)) DrawPlot();
    Show();
}

void CQVOrdDlg::OnAccept() {
    switch (m_model.OnAccept()) {
    case OrdQuickViewModel::Accept::Cancel: reject(); break;
    case OrdQuickViewModel::Accept::Ok: accept(); break;
    case OrdQuickViewModel::Accept::Stay: break;
    }
}
