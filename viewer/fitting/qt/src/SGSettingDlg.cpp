/*
 * Lets the user choose the window of a smoothing filter and previews the result: original and
 * smoothed traces above, residuals below. The model holds the window size, the options and the
 * computed traces, while the dialog passes input to it and redraws from it. The edit box is the
 * single way in for a new size, and the spin box only writes into it. The first show loads the
 * data; after closing, the caller fetches the smoothed and residual data sets.
 */
#include "viewer/fitting/qt/SGSettingDlg.h"

#include "datamodel/DataSet.h"
#include "support/qt/LinePlot.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/plot/MeasuredPoints.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using fitting::SGSettingModel;

namespace {

const QColor kOriginalColour(0, 0, 255);
const QColor kSmoothedColour(100, 0, 0);

// Adds a trace to the plot as its measured stretches (one series each: a
// point never measured is not drawn, and the line breaks there), widening
// the axes to the measured points.
void AddMeasured(CLinePlot& plot, const fitting::TraceRecord& record, const QColor& colour, int style,
                 const std::vector<double>& x) {
    const QString name = QString::fromStdString(record.name);
    // All stretches carry the same name and colour, so a trace broken by gaps still reads as one.
    for (std::vector<support::FloatPoint>& stretch : MeasuredStretches(x, record.values))
        plot.AddSeriesAndFit(name, colour, style, std::move(stretch));
}

} // namespace

CSGSettingDlg::CSGSettingDlg(QWidget* parent, DSViewModel* view, CSGFilter* filter)
    : QDialog(parent), m_view(view), m_model(filter) {
    setWindowTitle(tr("Smoothing - Savitsky-Golay"));
    setModal(true);

    auto* top = new QVBoxLayout(this);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(tr("Window Size:"), this));
    m_halfWidth = new QLineEdit(this);
    m_halfWidth->setMaximumWidth(80);
    size->addWidget(m_halfWidth);
    m_spin = new QSpinBox(this);
    m_spin->setRange(0, SGSettingModel::kSpinMaximum);
    size->addWidget(m_spin);
    size->addStretch(1);
    top->addLayout(size);
    m_saveResidual = new QCheckBox(tr("Save Residual On Graph"), this);
    m_saveResidual->setChecked(m_model.SaveResidual());
    top->addWidget(m_saveResidual);
    m_replace = new QCheckBox(tr("Replace original data with smoothed"), this);
    top->addWidget(m_replace);
    m_upper = new CLinePlot(this);
    m_lower = new CLinePlot(this);
    // Sized by the font, so that axis titles and tick labels keep their room.
    const int em = fontMetrics().height();
    m_upper->setMinimumSize(34 * em, 17 * em);
    m_lower->setMinimumSize(34 * em, 11 * em);
    top->addWidget(m_upper, 3);
    top->addWidget(m_lower, 2);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    top->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CSGSettingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSGSettingDlg::reject);
    (void)cancel;
    // A spin step sets the text, and the text change then updates the model and the preview. The
    // model's answer is written back with signals blocked, which keeps this from going round in a
    // circle.
    connect(m_halfWidth, &QLineEdit::textChanged, this, [this] { OnWindowSizeChanged(); });
    connect(m_spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { m_halfWidth->setText(QString::number(value)); });
    // clicked() comes only from the user, so Initialise() can untick the box without running
    // OnReplaceClicked().
    connect(m_replace, &QCheckBox::clicked, this, [this](bool on) { OnReplaceClicked(on); });
    connect(m_saveResidual, &QCheckBox::toggled, this,
            [this](bool on) { m_model.SetSaveResidual(on); });
}

CSGSettingDlg::~CSGSettingDlg() = default;

void CSGSettingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Initialise();
}

// Without a view it returns false and stays uninitialised, so a later show can try again. Further
// shows return true and keep the user's choices.
bool CSGSettingDlg::Initialise() {
    if (!m_view)
        return false;
    if (m_initialised)
        return true;
    m_initialised = true;
    QString xTitle, yTitle;
    if (const CDataSet* set = m_view->DataSet()) {
        xTitle = QString::fromStdString(set->GetXTitle());
        yTitle = QString::fromStdString(set->GetYTitle());
    }
    // The model computes its traces here, before DrawPreview() asks for them, and returns the text
    // for the size box.
    const std::string text = m_model.Initialise();
    if (!m_model.ReplaceAllowed()) {
        m_replace->setChecked(false);
        m_replace->setEnabled(false);
    }
    m_upper->xAxisTitle = xTitle;
    m_upper->yAxisTitle = yTitle;
    m_upper->xGridDivisions = 5;
    m_upper->yGridDivisions = 5;
    m_lower->xAxisTitle = xTitle;
    m_lower->yAxisTitle = QStringLiteral("Residuals");
    m_lower->xGridDivisions = 5;
    m_lower->yGridDivisions = 3;
    m_lower->yDecimals = 3;
    SetBoxText(text);
    DrawPreview(CPlotData::Lines);
    return true;
}

void CSGSettingDlg::SetBoxText(const std::string& text) {
    // Both boxes are blocked because each would otherwise report the change: the edit box would
    // start another recalculation and the spin box would rewrite the text.
    const QSignalBlocker blockEdit(m_halfWidth);
    const QSignalBlocker blockSpin(m_spin);
    m_halfWidth->setText(QString::fromStdString(text));
    m_spin->setValue(m_model.HalfWidth());
}

void CSGSettingDlg::OnWindowSizeChanged() {
    if (!m_initialised)
        return;
    std::string box;
    // On true the model has supplied a text to replace the typed one. On false the typed text
    // stays untouched.
    if (m_model.OnWindowSizeChanged(m_halfWidth->text().toStdString(), box))
        SetBoxText(box);
    else {
        // Unblocked, the spin box would write its number over the text the user is still typing.
        const QSignalBlocker blockSpin(m_spin);
        m_spin->setValue(m_model.HalfWidth());
    }
    DrawPreview(CPlotData::Lines);
}

void CSGSettingDlg::OnReplaceClicked(bool checked) {
    m_model.SetReplaceOriginal(checked);
    {
        // Changing the replace option clears the residual option, in either direction. Its signal
        // is blocked, so the model hears of this only when accept() copies the box.
        const QSignalBlocker block(m_saveResidual);
        m_saveResidual->setChecked(false);
    }
    // Asks the model, not the argument, whether replacing is now in force, and offers the residual
    // only when it is not.
    m_saveResidual->setEnabled(!m_model.ReplaceOriginal());
}

void CSGSettingDlg::DrawPreview(int style) {
    m_upper->RemoveAllSeries();
    m_lower->RemoveAllSeries();
    const auto& x = m_model.XValues();
    const auto& originals = m_model.Originals();
    const auto& smoothed = m_model.Smoothed();
    const auto& residuals = m_model.Residuals();
    const fitting::PreviewLimits limits = m_model.UpperLimits();
    // Originals and smoothed traces are paired by index, so the model must keep both lists the
    // same length and in the same order.
    for (std::size_t i = 0; i < originals.size(); ++i) {
        AddMeasured(*m_upper, originals[i], kOriginalColour, style, x);
        AddMeasured(*m_upper, smoothed[i], kSmoothedColour, style, x);
    }
    // Set after the traces are added, because adding them widens the axes; the model's limits have
    // the last word.
    m_upper->SetYMin(float(limits.yMin));
    m_upper->SetYMax(float(limits.yMax));
    m_upper->SetXMin(float(limits.xMin));
    m_upper->SetXMax(float(limits.xMax));
    m_upper->AutoYDecimals();
    // The residual axis spans at least +-kResidualSpan and widens to take
    // every trace's residual in.
    const float span = float(SGSettingModel::kResidualSpan);
    if (!residuals.empty()) {
        // Set before the residuals are added, the other way round from the upper plot, so that
        // adding them can only widen this span.
        m_lower->SetYMin(-span);
        m_lower->SetYMax(span);
    }
    for (const fitting::TraceRecord& residual : residuals)
        AddMeasured(*m_lower, residual, kSmoothedColour, style, x);
    // A flat residual (none beyond the span, as at the opening window,
    // where the smoothed trace is the original) would put its ticks at
    // thirds of the span, which four decimals show as "0.0000": the axis
    // then runs over +-(divisions x span), so that every tick falls on a
    // whole multiple of the span (-0.0003, -0.0001, 0.0001, 0.0003).
    const bool flat =
        !residuals.empty() && m_lower->Limits().yMin == -span && m_lower->Limits().yMax == span;
    if (flat) {
        // At least one division is assumed; with zero the axis would collapse to no height.
        const float half = span * float(std::max(1, m_lower->yGridDivisions));
        m_lower->SetYMin(-half);
        m_lower->SetYMax(half);
    }
    m_lower->AutoYDecimals();
    m_lower->SetXMin(float(limits.xMin));
    m_lower->SetXMax(float(limits.xMax));
    if (flat)
        m_lower->SetAxisLimits(m_lower->Limits());
    m_upper->RedrawAll();
    m_lower->RedrawAll();
}

void CSGSettingDlg::accept() {
    // Brings the model in line with the box, which OnReplaceClicked() may have cleared without a
    // signal.
    m_model.SetSaveResidual(m_saveResidual->isChecked());
    QDialog::accept();
}

// Built on request from the view's current data set and the model's settings; without a view or a
// data set the result is an empty CDataSet.
CDataSet CSGSettingDlg::GetSmoothedDataSet() const {
    const CDataSet* set = m_view ? m_view->DataSet() : nullptr;
    return set ? m_model.GetSmoothedDataSet(*set) : CDataSet();
}

CDataSet CSGSettingDlg::GetResidualDataSet() const {
    const CDataSet* set = m_view ? m_view->DataSet() : nullptr;
    return set ? m_model.GetResidualDataSet(*set) : CDataSet();
}
