#include "panes/qt/QuickViewDlg.h"

#include "support/qt/FileDialog.h"
#include "panes/qt/QuickViewPlot.h"
#include "support/qt/LinePlot.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>

namespace {

// The first "&Load..." of the process starts in the baselines folder.
std::atomic<bool> g_loadedOnce{false};

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

CQuickViewDlg::CQuickViewDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QuickViewDlg"));
    setWindowTitle(QStringLiteral("QuickView - CD Background(s)"));
    auto* layout = new QVBoxLayout(this);
    m_plot = new CLinePlot(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_plot->setMinimumSize(480, 300);
    layout->addWidget(m_plot, 1);

    auto* info = new QHBoxLayout;
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setMaximumWidth(80);
        return e;
    };
    m_count = edit("points");
    m_from = edit("from");
    m_to = edit("to");
    info->addWidget(new QLabel(QStringLiteral("Number of points:"), this));
    info->addWidget(m_count);
    info->addWidget(new QLabel(QStringLiteral("From:"), this));
    info->addWidget(m_from);
    info->addWidget(new QLabel(QStringLiteral("nm"), this));
    info->addWidget(new QLabel(QStringLiteral("To:"), this));
    info->addWidget(m_to);
    info->addWidget(new QLabel(QStringLiteral("nm"), this));
    info->addStretch();
    layout->addLayout(info);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_load = button("&Load...", "load");
    m_save = button("&Save...", "save");
    m_print = button("&Print...", "print");
    m_smooth = button("Smooth", "smooth");
    m_recall = button("Recall Last", "recallLast");
    buttons->addStretch();
    m_ok = button("&OK", "ok");
    m_cancel = button("&Cancel", "cancel");
    layout->addLayout(buttons);

    connect(m_load, &QPushButton::clicked, this, [this] { OnLoad(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_print, &QPushButton::clicked, this, [this] { m_plot->Print(); });
    connect(m_smooth, &QPushButton::clicked, this, [this] { OnSmooth(); });
    connect(m_recall, &QPushButton::clicked, this, [this] { OnRecallLast(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnAccept(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CQuickViewDlg::~CQuickViewDlg() = default;

void CQuickViewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) Init();
}

void CQuickViewDlg::Init() {
    if (m_initialised) return;
    m_initialised = true;
    m_plot->showLegend = true;
    if (m_model.Init()) DrawPlot();
    Show();
}

void CQuickViewDlg::Show() { quick_view::ShowFields(m_model, m_count, m_from, m_to, m_save); }

void CQuickViewDlg::DrawPlot() { quick_view::DrawPlot(*m_plot, m_series, m_model); }

void CQuickViewDlg::OnLoad() {
    CFileDialogEx dialog(true, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|"
                                        "QelBinary DataStore Files (*.dsb)|*.dsb |QelDataStore "
                                        "(*.dsa)|*.dsa|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"),
                         this);
    if (!g_loadedOnce.exchange(true) && !m_userFolder.empty()) {
        const std::string folder = m_userFolder + "/Orvane/Quellmark/baselines";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        dialog.SetInitialFolder(Text(folder));
    }
    if (dialog.DoModal() != IDOK) return;
    if (m_model.OnLoaded(dialog.GetPathName().toStdString())) DrawPlot();
    Show();
}

void CQuickViewDlg::OnSave() {
    if (!m_model.HasStore()) return;
    CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx ) |*.dsx||"), this);
    if (dialog.DoModal() != IDOK) return;
    m_model.OnSave(dialog.GetPathName().toStdString());
}

void CQuickViewDlg::OnSmooth() {
    if (m_model.OnSmooth()) DrawPlot();
    Show();
}

void CQuickViewDlg::OnRecallLast() {
    if (m_model.OnRecallLast(m_tempFolder)) DrawPlot();
    Show();
}

void CQuickViewDlg::OnAccept() {
    switch (m_model.OnAccept()) {
    case QuickViewModel::Accept::Cancel: reject(); break;
    case QuickViewModel::Accept::Ok: accept(); break;
    case QuickViewModel::Accept::Stay: break;
    }
}
