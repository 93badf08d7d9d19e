/*
 * Lets the user fit a catalogue model to a trace, with a live preview of the curve and its
 * residuals and a printed report. The numbers live in m_model: handlers read the edit boxes into
 * it, ask it to work, then copy its results back to the widgets and plots. The constructor only
 * builds widgets; the first show loads data and saved settings. A fit runs on the GUI thread as a
 * chain of single-shot timers, one step each, so the dialog keeps painting and can be closed
 * midway. Every way of closing ends in done(), which stops a run and restores the cursor.
 */
#include "viewer/fitting/qt/MultiFitDlg.h"
#include "support/qt/Desktop.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/PdfPrint.h"

#include "datamodel/DataSet.h"
#include "datamodel/FitModels.h"
#include "support/CText.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/qt/ButtonST.h"
#include "support/qt/LinePlot.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/fitting/CFormat.h"
#include "viewer/fitting/qt/SettingsProfile.h"
#include "viewer/launchpad/ExportFormats.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using fitting::MultiFitModel;

namespace {

const QColor kDataColour(0, 0, 255);
const QColor kFitColour(0, 255, 0);
const QColor kResidualColour(255, 0, 0);

// A small picture for a plot button: the glyph drawn in the middle.
QImage Glyph(const QString& text) {
    // A new QImage holds undefined pixels, so it is filled before anything is drawn; the
    // transparent fill lets the button's own background show around the glyph.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The whole text as a number (white space around it allowed).
bool ParseWhole(const QString& text, double& value) {
    // The number must use up the whole trimmed text: the end pointer has to match the end of the
    // string, so "5 nm" is refused and " 5 " accepted. Empty text is refused before any parsing.
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    const auto result = support::ReadNumber(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// The same rule for integers; ReadFields uses this overload for the iteration count and the double
// one for the range.
bool ParseWhole(const QString& text, int& value) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    const auto result = support::ReadNumber(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

QRect ToRect(const fitting::PageRect& r) { return QRect(r.left, r.top, r.width, r.height); }

} // namespace

// Touches no data: the view and the profile are looked at only in Initialise(), at the first show,
// so they can still be set after construction.
CMultiFitDlg::CMultiFitDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Curve Fitting"));
    setModal(true);
    BuildControls();
}

// Covers a dialog destroyed without passing through done(). The override cursor belongs to the
// whole application, so a leftover one would keep the wait cursor showing in every window.
CMultiFitDlg::~CMultiFitDlg() {
    m_model.AbortFit();
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

// These titles last only when there is no view with a data set; otherwise Initialise() overwrites
// them with the data set's own. The plots take them over at the first show, so a later call does
// not change the plots.
void CMultiFitDlg::SetAxisTitles(const QString& x, const QString& y) {
    m_xTitle = x;
    m_yTitle = y;
}

bool CMultiFitDlg::IncludeResiduals() const { return m_includeResiduals->isChecked(); }

// Gives the range held by the model, not the text in the boxes: text typed since the last
// successful ReadFields() is not included.
void CMultiFitDlg::GetFitRange(double& start, double& end) const {
    start = m_model.RangeStart();
    end = m_model.RangeEnd();
}

// A profile set from outside wins. Otherwise the user's settings are opened on first use and kept
// for the life of the dialog, so the returned reference stays valid between calls.
fitting::ProfileStore& CMultiFitDlg::Profile() {
    if (m_profile)
        return *m_profile;
    if (!m_ownProfile)
        m_ownProfile = std::make_unique<SettingsProfile>();
    return *m_ownProfile;
}

// ---- Controls ----------------------------------------------------------------------

void CMultiFitDlg::BuildControls() {
    // Passing the parent to a layout's constructor installs it on that widget; the nested layouts
    // are created without one and get their owner through addLayout().
    auto* top = new QHBoxLayout(this);

    // Left: model, range, parameters and the run.
    auto* left = new QVBoxLayout;
    top->addLayout(left, 0);
    m_modelList = new QComboBox(this);
    left->addWidget(m_modelList);
    m_formula = new QLineEdit(this);
    m_formula->setReadOnly(true);
    left->addWidget(m_formula);

    auto* rangeGroup = new QGroupBox(tr("Fit Range"), this);
    auto* rangeColumn = new QVBoxLayout(rangeGroup);
    auto* rangeLayout = new QHBoxLayout;
    rangeColumn->addLayout(rangeLayout);
    // Says when the range leaves out points of the trace (a range kept from
    // an earlier trace): empty otherwise.
    m_rangeNote = new QLabel(rangeGroup);
    rangeColumn->addWidget(m_rangeNote);
    m_rangeStart = new QLineEdit(rangeGroup);
    m_rangeEnd = new QLineEdit(rangeGroup);
    auto* set = new QPushButton(tr("&Set"), rangeGroup);
    auto* reset = new QPushButton(tr("Reset"), rangeGroup);
    rangeLayout->addWidget(m_rangeStart);
    rangeLayout->addWidget(m_rangeEnd);
    rangeLayout->addWidget(set);
    rangeLayout->addWidget(reset);
    left->addWidget(rangeGroup);

    auto* grid = new QGridLayout;
    const char* headings[] = {"Parameter", "Value", "Estimated Error", "Lock"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(new QLabel(tr(headings[c]), this), 0, c);
    for (int r = 0; r < MultiFitModel::kRowCount; ++r) {
        Row& row = m_rows[std::size_t(r)];
        row.name = new QLineEdit(this);
        row.name->setReadOnly(true);
        row.value = new QLineEdit(this);
        row.error = new QLineEdit(this);
        // Room for a value as "%.7g" writes it: "-1.234567e-05".
        const int numberWidth =
            row.value->fontMetrics().horizontalAdvance(QStringLiteral("-0.0000000e-00")) + 12;
        row.value->setMinimumWidth(numberWidth);
        row.error->setMinimumWidth(numberWidth);
        row.error->setReadOnly(true);
        row.lock = new QCheckBox(this);
        grid->addWidget(row.name, r + 1, 0);
        grid->addWidget(row.value, r + 1, 1);
        grid->addWidget(row.error, r + 1, 2);
        grid->addWidget(row.lock, r + 1, 3);
        // The rows stay disabled until ShowRowNames() enables those that the chosen model has
        // parameters for.
        for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.value),
                           static_cast<QWidget*>(row.error), static_cast<QWidget*>(row.lock)})
            w->setEnabled(false);
    }
    left->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    m_estimate = new QPushButton(tr("&Estimate"), this);
    m_fit = new QPushButton(tr("&Fit"), this);
    m_evaluate = new QPushButton(tr("Plot Evaluation >>"), this);
    buttons->addWidget(m_estimate);
    buttons->addWidget(m_fit);
    buttons->addWidget(m_evaluate);
    left->addLayout(buttons);

    auto* readouts = new QGridLayout;
    readouts->addWidget(new QLabel(tr("Max Iterations:"), this), 0, 0);
    m_maxIterations = new QLineEdit(this);
    readouts->addWidget(m_maxIterations, 0, 1);
    readouts->addWidget(new QLabel(tr("Iterations:"), this), 1, 0);
    m_iterations = new QLabel(this);
    readouts->addWidget(m_iterations, 1, 1);
    readouts->addWidget(new QLabel(tr("Marquardt number:"), this), 2, 0);
    m_marquardt = new QLabel(this);
    readouts->addWidget(m_marquardt, 2, 1);
    readouts->addWidget(new QLabel(tr("Reduced variance:"), this), 3, 0);
    m_variance = new QLineEdit(this);
    m_variance->setReadOnly(true);
    readouts->addWidget(m_variance, 3, 1);
    left->addLayout(readouts);
    left->addStretch(1);

    // Right: the preview.
    auto* preview = new QGroupBox(tr("Preview"), this);
    auto* right = new QVBoxLayout(preview);
    top->addWidget(preview, 1);
    auto* tools = new QHBoxLayout;
    // The tips, the glyphs and the connections to m_plotButtons below share one order. Moving a
    // button means changing all three: index 3, for example, is "U", "Undo Zoom" and UndoZoom().
    const char* tips[] = {"Zoom In",           "Zoom Out",          "Reset Zoom",
                          "Undo Zoom",         "Line style: dots",  "Line style: lines",
                          "Line style: lines and points", "Print plot"};
    const char* glyphs[] = {"+", "-", "R", "U", ".", "/", "*", "P"};
    for (int i = 0; i < 8; ++i) {
        auto* button = new CButtonST(preview);
        button->SetIcon(Glyph(QString::fromLatin1(glyphs[i])));
        button->SetTooltipText(tr(tips[i]));
        button->setFixedSize(28, 28);
        m_plotButtons[std::size_t(i)] = button;
        tools->addWidget(button);
    }
    tools->addStretch(1);
    right->addLayout(tools);
    m_mainPlot = new CLinePlot(preview);
    m_residualPlot = new CLinePlot(preview);
    // Sized by the font, so that axis titles and tick labels keep their room.
    const int em = fontMetrics().height();
    // A font 16 pixels high gives a minimum of 448 by 256 for the main plot and 448 by 176 for the
    // residuals; extra height is then shared 3 to 2.
    m_mainPlot->setMinimumSize(28 * em, 16 * em);
    m_residualPlot->setMinimumSize(28 * em, 11 * em);
    right->addWidget(m_mainPlot, 3);
    right->addWidget(m_residualPlot, 2);
    m_includeResiduals = new QCheckBox(tr("&Include Residuals in Final Plot"), preview);
    m_includeResiduals->setChecked(true);
    right->addWidget(m_includeResiduals);
    m_ok = new QPushButton(tr("&OK"), preview);
    right->addWidget(m_ok, 0, Qt::AlignRight);

    m_maxIterations->setText(QString::number(m_model.MaxIterations()));

    // activated() is sent only for a choice made by the user, so filling the list or calling
    // setCurrentIndex() from SelectModel() does not come back here.
    connect(m_modelList, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SelectModel(index); });
    connect(set, &QPushButton::clicked, this, [this] { ApplyFitRange(); });
    connect(reset, &QPushButton::clicked, this, [this] { ResetFitRange(); });
    connect(m_estimate, &QPushButton::clicked, this, [this] { Estimate(); });
    connect(m_fit, &QPushButton::clicked, this, [this] { Fit(); });
    connect(m_evaluate, &QPushButton::clicked, this, [this] { PlotEvaluation(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_plotButtons[0], &QPushButton::clicked, this, [this] { m_mainPlot->ZoomIn(3); });
    connect(m_plotButtons[1], &QPushButton::clicked, this, [this] { m_mainPlot->ZoomOut(3); });
    connect(m_plotButtons[2], &QPushButton::clicked, this, [this] { m_mainPlot->ResetZoom(); });
    connect(m_plotButtons[3], &QPushButton::clicked, this, [this] { m_mainPlot->UndoZoom(); });
    connect(m_plotButtons[4], &QPushButton::clicked, this,
            [this] { SetSeriesStyle(CPlotData::Dots); });
    connect(m_plotButtons[5], &QPushButton::clicked, this,
            [this] { SetSeriesStyle(CPlotData::Lines); });
    connect(m_plotButtons[6], &QPushButton::clicked, this,
            [this] { SetSeriesStyle(CPlotData::SquaresJoined); });
    connect(m_plotButtons[7], &QPushButton::clicked, this, [this] { PrintFit(); });
}

void CMultiFitDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Initialise();
}

// Runs once, although a show event can arrive again each time the dialog is shown; a second run
// would throw away what the user has entered.
void CMultiFitDlg::Initialise() {
    if (m_initialised)
        return;
    m_initialised = true;
    if (m_view) {
        // The caller opens the dialog for a view with data only.
        if (const CDataSet* set = m_view->DataSet()) {
            m_xTitle = QString::fromStdString(set->GetXTitle());
            m_yTitle = QString::fromStdString(set->GetYTitle());
        }
    }
    m_mainPlot->xAxisTitle = m_xTitle;
    m_mainPlot->yAxisTitle = m_yTitle;
    m_mainPlot->xGridDivisions = 5;
    m_mainPlot->yGridDivisions = 5;
    m_residualPlot->xAxisTitle = m_xTitle;
    m_residualPlot->yAxisTitle = QStringLiteral("Residuals");
    m_residualPlot->xGridDivisions = 5;
    m_residualPlot->yGridDivisions = 3;
    m_residualPlot->yDecimals = 3;

    m_modelList->clear();
    for (int i = 0; i < MultiFitModel::CatalogueSize(); ++i)
        m_modelList->addItem(Text(MultiFitModel::CatalogueModel(i).GetName()));

    // The model has to take in its data and the saved settings first, because the plot limits, the
    // range boxes and the selected model below are all read from it.
    const bool restored = m_model.Initialise(Profile());
    PlotData(CPlotData::Lines);
    m_model.ApplyFitRange();
    ShowFields();
    SelectModel(m_model.ModelIndex());
    // Without restored settings the value boxes are left as they are, empty, until an estimate or
    // a fit fills them.
    if (restored)
        WriteRows();
}

// Serves both the user's choice and the opening selection. An index the model refuses changes
// nothing in the dialog. Value and error texts are left alone here; WriteRows() replaces them.
void CMultiFitDlg::SelectModel(int index) {
    if (!m_model.SelectModel(index))
        return;
    if (m_modelList->currentIndex() != index)
        m_modelList->setCurrentIndex(index);
    m_formula->setText(Text(m_model.ModelFormula()));
    ShowRowNames();
}

void CMultiFitDlg::ShowRowNames() {
    // Rows from the parameter count upwards lose their name and are disabled. With 3 parameters,
    // rows 0 to 2 are usable and the rest are greyed out.
    const int count = m_model.ParameterCount();
    for (int r = 0; r < MultiFitModel::kRowCount; ++r) {
        Row& row = m_rows[std::size_t(r)];
        const bool used = r < count;
        row.name->setText(used ? Text(m_model.ParameterName(r)) : QString());
        for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.value),
                           static_cast<QWidget*>(row.error), static_cast<QWidget*>(row.lock)})
            w->setEnabled(used);
    }
}

// Copies the model's parameters into the rows, the reverse of ReadRows(). When the model says the
// rows are not writable, the boxes keep what they show.
void CMultiFitDlg::WriteRows() {
    if (!m_model.RowsWritable())
        return;
    const int count = m_model.ParameterCount();
    for (int r = 0; r < MultiFitModel::kRowCount; ++r) {
        Row& row = m_rows[std::size_t(r)];
        const bool used = r < count;
        row.value->setText(used ? Text(m_model.ValueText(r)) : QString());
        row.error->setText(used ? Text(m_model.ErrorText(r)) : QString());
        // The lock list may be shorter than the parameter count; a row without an entry keeps its
        // tick. Only the value 1 counts as locked.
        if (used && std::size_t(r) < m_model.Locks().size())
            row.lock->setChecked(m_model.Locks()[std::size_t(r)] == 1);
    }
}

// Hands over all rows in order, including those the current model does not use, as raw text; no
// number is checked here, unlike in ReadFields().
void CMultiFitDlg::ReadRows() {
    std::vector<std::string> values;
    std::vector<bool> locks;
    for (const Row& row : m_rows) {
        values.push_back(row.value->text().toStdString());
        locks.push_back(row.lock->isChecked());
    }
    m_model.ReadRows(values, locks);
}

// ---- Fields ------------------------------------------------------------------------

bool CMultiFitDlg::ReadFields() {
    // Both range ends and the iteration count are checked before any of them reaches the model, so
    // a refused entry leaves the model unchanged. The first bad box gets a message, the focus and
    // a full selection, ready to be retyped. On false the caller must stop.
    double start = 0.0, end = 0.0;
    for (auto [box, value] : {std::pair{m_rangeStart, &start}, std::pair{m_rangeEnd, &end}}) {
        if (!ParseWhole(box->text(), *value)) {
            AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "Please enter a number.");
            box->setFocus();
            box->selectAll();
            return false;
        }
    }
    int iterations = 0;
    // Both limits are allowed: 1 and 1000 pass, 0 and 1001 are refused.
    if (!ParseWhole(m_maxIterations->text(), iterations) || iterations < 1 || iterations > 1000) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "Please enter an integer between 1 and 1000.");
        m_maxIterations->setFocus();
        m_maxIterations->selectAll();
        return false;
    }
    m_model.SetRangeFields(static_cast<float>(start), static_cast<float>(end));
    m_model.SetMaxIterations(iterations);
    return true;
}

// Overwrites the range and iteration boxes with the model's values, so typed text must have gone
// through ReadFields() first or it is lost.
void CMultiFitDlg::ShowFields() {
    m_rangeStart->setText(Text(fitting::FormatC("%g", double(m_model.RangeStart()))));
    m_rangeEnd->setText(Text(fitting::FormatC("%g", double(m_model.RangeEnd()))));
    m_maxIterations->setText(QString::number(m_model.MaxIterations()));
    m_rangeNote->setText(Text(m_model.RangeNote()));
    m_rangeNote->setVisible(!m_rangeNote->text().isEmpty());
    ShowResults();
}

void CMultiFitDlg::ShowResults() {
    // All three at zero is taken to mean that there is no result yet, and the readouts are blanked
    // instead of showing zeros.
    if (m_model.Iterations() == 0 && m_model.MarquardtNumber() == 0.0 &&
        m_model.ReducedVariance() == 0.0) {
        m_iterations->clear();
        m_marquardt->clear();
        m_variance->clear();
        return;
    }
    m_iterations->setText(Text(fitting::FormatC("%d", m_model.Iterations())));
    m_marquardt->setText(Text(fitting::FormatC("%.7g", m_model.MarquardtNumber())));
    m_variance->setText(Text(fitting::FormatC("%.7g", m_model.ReducedVariance())));
}

// Blanks only the display, not the model, so ShowResults() can bring the numbers back. The
// parameter values stay, since they are the starting point of the next run; their errors do not,
// since they belong to the previous one.
void CMultiFitDlg::ClearResults() {
    m_iterations->clear();
    m_marquardt->clear();
    m_variance->clear();
    for (Row& row : m_rows)
        row.error->clear();
}

// ---- Range, estimate, evaluation -----------------------------------------------------

void CMultiFitDlg::ApplyFitRange() {
    // Shown again after applying, so that the boxes and the note reflect the range the model now
    // holds.
    if (!ReadFields())
        return;
    m_model.ApplyFitRange();
    ShowFields();
}

void CMultiFitDlg::ResetFitRange() {
    // The boxes must show the full range of the data before ApplyFitRange() runs, because that
    // starts by reading them back; without ShowFields() in between, the old text would win.
    m_model.SetRangeFields(static_cast<float>(m_model.DataXMin()),
                           static_cast<float>(m_model.DataXMax()));
    ShowFields();
    ApplyFitRange();
}

void CMultiFitDlg::Estimate() {
    if (!ReadFields())
        return;
    ClearResults();
    // If no estimate can be made, ShowFields() puts back the readouts that ClearResults() has just
    // blanked, as far as the model still holds them. The blanked error boxes are not refilled on
    // this path.
    if (!m_model.Estimate()) {
        ShowFields();
        return;
    }
    WriteRows();
    PlotCurve();
    ShowFields();
}

// Draws the curve for the values as typed in the rows, without fitting. The range boxes are not
// read, so a range edited but not applied has no effect here.
void CMultiFitDlg::PlotEvaluation() {
    ReadRows();
    if (m_model.PlotEvaluation())
        PlotCurve();
}

// ---- Plots ---------------------------------------------------------------------------

void CMultiFitDlg::RemoveMainSeries(int index) {
    // A negative index stands for "no such series". If the plot removes nothing, the stored
    // indices must stay as they are.
    if (index < 0 || !m_mainPlot->RemoveSeries(index))
        return;
    // Removing a series moves the later ones down by one, so the stored indices follow. With data
    // at 0 and 1 and the fit at 2, removing 1 leaves the fit at 1. The caller must already have
    // dropped the removed index from its own member.
    for (int& data : m_dataSeries) {
        if (data > index)
            --data;
    }
    if (m_fitSeries > index)
        --m_fitSeries;
}

void CMultiFitDlg::PlotData(int style) {
    // The measured stretches of the trace, one series each: a point never
    // measured is not drawn and sets no limit.
    std::vector<std::vector<support::FloatPoint>> stretches = m_model.PlotData();
    const auto xMin = float(m_model.DataXMin()), xMax = float(m_model.DataXMax());
    // The limits are set before the series are added, from the data of the whole trace. The
    // residual plot gets a provisional +-0.1 that lasts until PlotCurve() sets the real span.
    m_mainPlot->SetXMin(xMin);
    m_mainPlot->SetXMax(xMax);
    m_mainPlot->SetYMin(float(m_model.DataYMin()));
    m_mainPlot->SetYMax(float(m_model.DataYMax()));
    m_residualPlot->SetXMin(xMin);
    m_residualPlot->SetXMax(xMax);
    m_residualPlot->SetYMin(-0.1f);
    m_residualPlot->SetYMax(0.1f);
    // The index leaves the list before the series is removed, so RemoveMainSeries() adjusts only
    // indices that still exist. A fit curve on the plot survives, with its index moved down once
    // for each series removed.
    while (!m_dataSeries.empty()) {
        const int index = m_dataSeries.back();
        m_dataSeries.pop_back();
        RemoveMainSeries(index);
    }
    m_mainPlot->AutoYDecimals();
    m_mainPlot->AutoXDecimals();
    for (std::vector<support::FloatPoint>& stretch : stretches)
        m_dataSeries.push_back(
            m_mainPlot->AddSeriesAndFit(QStringLiteral("Data"), kDataColour, style, std::move(stretch)));
}

// Replaces the previous fit and residual curves with the model's current one; called after an
// estimate, an evaluation and each fit step.
void CMultiFitDlg::PlotCurve() {
    if (m_residualSeries >= 0)
        m_residualPlot->RemoveSeries(m_residualSeries);
    m_residualSeries = -1;
    // The member is cleared before the removal, so that it never names a series that is gone. If
    // the fit was at 0 with data at 1 and 2, the data indices become 0 and 1 and the new fit is
    // added after them.
    const int fit = m_fitSeries;
    m_fitSeries = -1;
    RemoveMainSeries(fit);
    const fitting::FitCurve& curve = m_model.Curve();
    m_fitSeries = m_mainPlot->AddSeries(QStringLiteral("Fit"), kFitColour, CPlotData::Lines, curve.fit);
    m_residualSeries = m_residualPlot->AddSeriesAndFit(QStringLiteral("Res"), kResidualColour,
                                                       CPlotData::Lines, curve.residuals);
    // The curve's own limits replace those left by adding the series, so the axis can also shrink
    // as the fit improves. With no residuals the earlier limits stay.
    if (!curve.residuals.empty()) {
        m_residualPlot->SetYMin(curve.residualMin);
        m_residualPlot->SetYMax(curve.residualMax);
    }
    m_residualPlot->AutoYDecimals();
    m_mainPlot->RedrawAll();
    m_residualPlot->RedrawAll();
}

// Restyles only the measured data; the fit and the residuals are always drawn as lines.
void CMultiFitDlg::SetSeriesStyle(int style) {
    for (const int index : m_dataSeries)
        m_mainPlot->SetSeriesStyle(index, style);
}

// ---- Fit run ----------------------------------------------------------------------------

void CMultiFitDlg::SetRunButtons(bool enabled) {
    m_estimate->setEnabled(enabled);
    m_fit->setEnabled(enabled);
    m_evaluate->setEnabled(enabled);
}

// Checks the boxes, notes in the model that a fit was asked for, which later decides the dialog's
// result, and leaves the start to the event loop so that the click handler returns at once.
void CMultiFitDlg::Fit() {
    if (m_model.Running() || !ReadFields())
        return;
    m_model.RequestFit();
    QTimer::singleShot(0, this, [this] { StartFitRun(); });
}

void CMultiFitDlg::StartFitRun() {
    // The buttons are still enabled between the click and this call, so a second click can queue
    // another start; it is dropped here once a run is under way.
    if (m_model.Running())
        return;
    SetRunButtons(false);
    // The rows are read before StartFit(), so the run begins from the values and locks the user
    // sees.
    ReadRows();
    ClearResults();
    if (!m_model.StartFit()) {
        SetRunButtons(true);
        return;
    }
    // The flag pairs each setOverrideCursor() with exactly one restore, whether the run ends in
    // FinishRun(), done() or the destructor.
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    // With this as context object, Qt drops the pending call if the dialog is destroyed before the
    // timer fires.
    QTimer::singleShot(kStepPauseMs, this, [this] { FitStep(); });
}

void CMultiFitDlg::FitStep() {
    // Does one step and books the next only while the model reports Continue, so there is never
    // more than one step pending in the chain. Idle means that the run was aborted in the
    // meantime: done() has already tidied up and nothing is drawn.
    const MultiFitModel::StepResult result = m_model.StepFit();
    if (result == MultiFitModel::StepResult::Idle)
        return;
    ShowResults();
    PlotCurve();
    if (result == MultiFitModel::StepResult::Continue) {
        QTimer::singleShot(kStepPauseMs, this, [this] { FitStep(); });
        return;
    }
    FinishRun();
}

void CMultiFitDlg::FinishRun() {
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    SetRunButtons(true);
    // Only now do the rows take the fitted values and errors; during the run just the readouts and
    // the plots are updated.
    WriteRows();
    ShowResults();
}

// ---- Closing --------------------------------------------------------------------------

void CMultiFitDlg::accept() {
    // An invalid box keeps the dialog open and saves nothing.
    if (!ReadFields())
        return;
    m_model.SaveFitRange(Profile());
    m_model.SaveModelSettings(Profile());
    // OK gives Accepted only if a fit was requested at some time. Choosing a model and pressing OK
    // without one saves the settings but returns Rejected.
    done(m_model.FitRequested() ? QDialog::Accepted : QDialog::Rejected);
}

// Keeps the model settings if a fit was requested, but not the range, which only accept() saves.
// Escape and the window's close button arrive here too.
void CMultiFitDlg::reject() {
    if (m_model.FitRequested())
        m_model.SaveModelSettings(Profile());
    done(QDialog::Rejected);
}

void CMultiFitDlg::done(int result) {
    // Closing ends a run in progress: its next step finds no fitter.
    if (m_model.Running()) {
        m_model.AbortFit();
        // The dialog object can be shown again, and FinishRun() will not come for an aborted run,
        // so the buttons are enabled here.
        SetRunButtons(true);
    }
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    QDialog::done(result);
}

// ---- Printing --------------------------------------------------------------------------

void CMultiFitDlg::PrintFit() {
    QPrinter printer(QPrinter::HighResolution);
    // With no printer installed the report goes to a PDF file.
    if (!support::qt::ChoosePrinter(printer, this, support::qt::PrintPdfPath(QString(), QStringLiteral("fitting"))))
        return;
    PrintReport(printer);
}

bool CMultiFitDlg::PrintReport(QPrinter& printer) {
    // A PDF file takes the fit out of the viewer: an export, warned about
    // and recorded as one.
    const bool exported = printer.outputFormat() == QPrinter::PdfFormat && launchpad::ExportsAreControlled();
    // Asked before anything is drawn; a refusal leaves no file and no record.
    if (exported && !launchpad::ConfirmExport())
        return false;
    printer.setDocName(QStringLiteral("fitting."));
    // Draws on whichever device it is handed, sizing the page from that device. A failed begin()
    // or end() is returned as false, so the printing code learns of it.
    const auto paint = [this](QPaintDevice& device) {
        QPainter painter;
        if (!painter.begin(&device))
            return false;
        PaintReport(painter, QRect(0, 0, device.width(), device.height()));
        return painter.end();
    };
    // A PDF file is written as every file is: whole, or not at all.
    std::string why;
    const bool printed = support::qt::PrintSafely(printer, paint, &why);
    // Three outcomes: success is recorded with an empty reason, a failure with its reason, and a
    // file the user declined to replace not at all.
    if (exported && (printed || !why.empty()))
        launchpad::RecordExport(m_model.FileName(), printer.outputFileName().toStdString(), "PDF (fit report)",
                                printed ? std::string() : why);
    // An empty reason: the user chose not to replace the PDF file.
    if (!printed && !why.empty()) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", support::WithWriteReason("Cannot Start Print Job.", why).c_str());
    }
    return printed;
}

void CMultiFitDlg::PaintReport(QPainter& painter, const QRect& page) {
    const fitting::ReportLayout layout =
        MultiFitModel::LayoutPage({page.left(), page.top(), page.width(), page.height()});
    painter.save();

    painter.save();
    // Each plot is clipped to its own rectangle inside a save and restore pair, so neither its
    // clip nor any pen or font it sets carries over to the next part.
    painter.setClipRect(ToRect(layout.mainPlot));
    m_mainPlot->PrintPage(painter, ToRect(layout.mainPlot));
    painter.restore();
    painter.save();
    painter.setClipRect(ToRect(layout.residualPlot));
    m_residualPlot->PrintPage(painter, ToRect(layout.residualPlot));
    painter.restore();

    const QRect text = ToRect(layout.text);
    painter.setClipRect(text);
    QFont font(QStringLiteral("Sans Serif"));
    // The text scales with the page: 6000 pixels of height give a 100 pixel font. The minimum of 8
    // takes over below 480 pixels.
    font.setPixelSize(std::max(8, page.height() / 60));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const std::vector<std::string> lines = m_model.ReportLines();
    const QFontMetrics metrics = painter.fontMetrics();
    // The line step is 1.2 times the height of the first line.
    const int lineHeight = metrics.boundingRect(Text(lines.front())).height();
    const int step = static_cast<int>(std::lround(1.2 * lineHeight));
    // drawText() takes the baseline, not the top, so the ascent is added to keep the first line
    // inside the clip.
    int y = text.top() + metrics.ascent();
    for (const std::string& line : lines) {
        painter.drawText(text.left(), y, Text(line));
        y += step;
    }
    painter.restore();
}
