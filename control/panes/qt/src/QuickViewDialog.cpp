/*
 * Shows a stored curve with its point count and wavelength range, and lets the user load, save,
 * print, smooth, recall and accept it. The derived dialog supplies the texts, options and model;
 * this class owns the model and holds no curve data of its own. Each button calls the model,
 * redraws the plot if the model reports a new curve, and then refreshes the fields. The model is
 * initialised at the first show, not in the constructor.
 */
#include "panes/qt/QuickViewDialog.h"

#include "support/qt/FileDialog.h"
#include "support/qt/LinePlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

QuickViewDialog::QuickViewDialog(const Layout& layout, std::unique_ptr<BackgroundViewModel> model,
                                 QWidget* parent)
    : QDialog(parent), m_layout(layout), m_model(std::move(model)) {
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(QString::fromLatin1(layout.title));
    auto* column = new QVBoxLayout(this);
    m_plot = new CLinePlot(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_plot->setMinimumSize(480, 300);
    column->addWidget(m_plot, 1);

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
    if (layout.unitAfterFrom) info->addWidget(new QLabel(QStringLiteral("nm"), this));
    info->addWidget(new QLabel(QStringLiteral("To:"), this));
    info->addWidget(m_to);
    info->addWidget(new QLabel(QStringLiteral("nm"), this));
    info->addStretch();
    column->addLayout(info);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog push buttons are auto-default, so Enter would otherwise press one of them,
        // such as Load.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_load = button("&Load...", "load");
    m_save = button("&Save...", "save");
    m_print = button("&Print...", "print");
    m_smooth = button(layout.smoothText, "smooth");
    m_recall = button("Recall Last", "recallLast");
    buttons->addStretch();
    m_ok = button("&OK", "ok");
    m_cancel = button(layout.cancelText, "cancel");
    column->addLayout(buttons);

    connect(m_load, &QPushButton::clicked, this, [this] { OnLoad(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_print, &QPushButton::clicked, this, [this] { m_plot->Print(); });
    connect(m_smooth, &QPushButton::clicked, this, [this] { OnSmooth(); });
    connect(m_recall, &QPushButton::clicked, this, [this] { OnRecallLast(); });
    // OK asks the model first and may leave the dialog open, while Cancel closes it without
    // asking.
    connect(m_ok, &QPushButton::clicked, this, [this] { OnAccept(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QuickViewDialog::~QuickViewDialog() = default;

// A dialog can be shown many times, and the flag keeps a second show from initialising the model
// again and losing the current curve. Init tests it too, so it may also be called before the first
// show.
void QuickViewDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) Init();
}

void QuickViewDialog::Init() {
    if (m_initialised) return;
    m_initialised = true;
    if (m_layout.legend) m_plot->showLegend = true;
    if (m_model->Init()) DrawPlot();
    Show();
}

// The point count and range; Save only while there is a store.
void QuickViewDialog::Show() {
    const BackgroundViewModel& m = *m_model;
    m_count->setText(QString::number(m.pointCount));
    m_from->setText(QString::number(double(m.fromWavelength)));
    m_to->setText(QString::number(double(m.toWavelength)));
    m_save->setEnabled(m.HasStore());
}

// The model's curve in place of the one drawn before, the axes from the model.
void QuickViewDialog::DrawPlot() {
    const BackgroundViewModel& m = *m_model;
    CLinePlot& plot = *m_plot;
    // A series number of -1 means nothing has been drawn yet. Without the removal each load or
    // smooth would add another curve on top.
    if (m_series != -1) plot.RemoveSeries(m_series);
    std::vector<support::FloatPoint> points;
    points.reserve(m.plotData.size());
    for (const auto& [x, y] : m.plotData) points.push_back({x, y});
    m_series =
        plot.AddSeriesAndFit(QStringLiteral("Data"), QColor(0, 0, 255), 0, std::move(points));
    plot.xAxisTitle = Text(m.xTitle);
    plot.yAxisTitle = Text(m.yTitle);
    // The limits are set after the series is added, so that the model's range replaces the one
    // fitted to the data.
    plot.SetXMin(m.xMin);
    plot.SetXMax(m.xMax);
    plot.SetYMin(m.yMin);
    plot.SetYMax(m.yMax);
    // A format that yields a format: under printf rules a count of 3 turns it into "%0.3g", which
    // then prints the value.
    plot.yValueFormat = "%%0.%ug";
    plot.AutoYDecimals();
    // The order is left, top, right, bottom, so yMax comes before yMin.
    plot.SetAxisLimits({m.xMin, m.yMax, m.xMax, m.yMin});
    plot.update();
}

void QuickViewDialog::OnLoad() {
    CFileDialogEx dialog(true, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|"
                                        "QelBinary DataStore Files (*.dsb)|*.dsb |QelDataStore "
                                        "(*.dsa)|*.dsa|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"),
                         this);
    // The exchange comes first in the test, so the first load uses up the flag even when there is
    // no user folder or the user cancels. Later loads leave the starting folder to the file
    // dialog.
    if (!m_layout.loadedOnce->exchange(true) && !m_userFolder.empty()) {
        const std::string folder = m_userFolder + "/Orvane/Quellmark/" + m_layout.baselines;
        std::error_code ec;
        // With an error code the call does not throw for file system errors. A failure is ignored,
        // and the file dialog still opens.
        std::filesystem::create_directories(folder, ec);
        dialog.SetInitialFolder(Text(folder));
    }
    if (dialog.DoModal() != IDOK) return;
    // When the model reports no new curve the old plot stays, but the fields are refreshed all the
    // same, since the model may have changed.
    if (m_model->OnLoaded(dialog.GetPathName().toStdString())) DrawPlot();
    Show();
}

void QuickViewDialog::OnSave() {
    // Without a store there is nothing to write, so no file name is asked for.
    if (!m_model->HasStore()) return;
    CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QStringLiteral("DataStore Files (*.dsx ) |*.dsx||"), this);
    if (dialog.DoModal() != IDOK) return;
    m_model->OnSave(dialog.GetPathName().toStdString());
}

void QuickViewDialog::OnSmooth() {
    if (m_model->OnSmooth()) DrawPlot();
    Show();
}

void QuickViewDialog::OnRecallLast() {
    if (m_model->OnRecallLast(m_tempFolder)) DrawPlot();
    Show();
}

// Stay leaves the dialog open with its curve, so the user can go on working; the other two answers
// end it with the matching dialog result.
void QuickViewDialog::OnAccept() {
    switch (m_model->OnAccept()) {
    case BackgroundViewModel::Accept::Cancel: reject(); break;
    case BackgroundViewModel::Accept::Ok: accept(); break;
    case BackgroundViewModel::Accept::Stay: break;
    }
}
