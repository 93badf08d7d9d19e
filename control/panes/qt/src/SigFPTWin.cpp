/*
 * Provides the fluorescence polarisation page and the setup wizard it opens. The wizard is a stack
 * of pages over one model: handlers call Take() where there is input to collect, then the model,
 * then Show(), which repaints the widgets of every page together. Measurements report back through
 * private messages and the model's refresh callback, both ending in Show(). While the model is
 * working, page changes and Finish are refused, but Stop and Cancel stay available. The page
 * brackets the wizard with BeginSetup() and EndSetup().
 */
#include "panes/qt/SigFPTWin.h"

#include "panes/qt/CalibrationDialog.h"
#include "panes/qt/ModalRunner.h"

#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One row of instructions per wizard page, in page order. The loop that makes the labels stops at
// the first nullptr, so a row may hold at most 11 texts in its 12 slots.
const char* const kTexts[FPTWizSheetModel::kPageCount][12] = {
    {"Ensure the Fluorescence Polarisation hardware has been installed as described in the User "
     "Manual.",
     "Move the input polariser to the 'H' (Setup) position.", "Click on 'Next >' when ready.",
     "Ensure that the cell is filled with suitable chemistry; e.g. the end-point of the reaction.",
     nullptr},
    {"Set the target signal voltage level (e.g. 30%) and click on the AutoPM button.",
     "n.b. If the resultant HV's are inappropriate, then adjust the target signal level and "
     "re-do the AutoPM.",
     "Click on 'Next >' to continue...",
     "n.b. This procedure clears any previously measured zero-signal offsets.", nullptr},
    {"Set acquisition channel offsets to compensate for scattered light.",
     "Click on 'Next >' to continue....", "Move Input polariser to \"V\" (Measure) position.",
     "Ensure that the cell is filled with suitable chemisty WITHOUT the fluorophore present.",
     "Click on 'Measure Offsets' to measure the zero signal offsets for the 'V' position.",
     nullptr},
    {"Set acquisition channel offsets to compensate for scattered light.",
     "Click on 'Next >' to continue....", "Move the input polariser to the 'H' (Setup) position.",
     "Click on 'Measure Offsets' to measure the zero signal offsets for the 'H' position.",
     nullptr},
    {"Press the 'Meaure' button to measure the 'G' Factor.",
     "The resultant 'G' factor is displayed below along with the number of iterations.",
     "Click on 'Next >' to continue...", "Ensure the input polariser is in the 'H' (Setup) position.",
     "Please ensure that you (re)load your chemistry (with fluorophore).", nullptr},
    {"Click on 'Finish' to close the FP Setup wizard...",
     "You have completed the Fluorescence Polarisation Setup.",
     "Please move the input polariser to the 'V' (Measure) position.", nullptr},
};

QLineEdit* Field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

// With zero decimals the box holds whole percentages, so a model value of 30.4 is shown as 30 and
// the next Take() returns 30.
QDoubleSpinBox* PercentSpin(QWidget* parent, const char* name) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0.0, 100.0);
    spin->setDecimals(0);
    spin->setSingleStep(1.0);
    return spin;
}

// Six significant digits in general format: 0.123456789 becomes 0.123457, and 1234567 becomes
// 1.23457e+06.
QString Number(double v) { return QString::number(v, 'g', 6); }

} // namespace

// ---- Wizard -------------------------------------------------------------------------------

CFPTWizSheet::CFPTWizSheet(MessageHandle page, FPTWizSheetModel::Devices devices, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()),
      m_model(m_host, devices, PostToPage(page)) {
    setObjectName(QStringLiteral("FPTWizSheet"));
    setWindowTitle(QString::fromLatin1(FPTWizSheetModel::kTitle));
    auto* outer = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    QGridLayout* grids[FPTWizSheetModel::kPageCount] = {};
    for (int p = 0; p < FPTWizSheetModel::kPageCount; ++p) {
        // The box has no parent yet; addWidget() on the stack below takes ownership of it.
        auto* box = new QGroupBox(QString::fromLatin1(FPTWizSheetModel::kPageTitles[size_t(p)]));
        auto* column = new QVBoxLayout(box);
        for (const char* const* t = kTexts[p]; *t; ++t) {
            auto* label = new QLabel(QString::fromLatin1(*t), box);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        grids[p] = new QGridLayout;
        column->addLayout(grids[p]);
        column->addStretch();
        m_pages->addWidget(box);
    }
    // Looks up a page by index, so it works only after the loop above has filled the stack. The
    // widgets that follow rely on the same page numbers as kTexts and kPageTitles.
    auto owner = [this](int p) { return m_pages->widget(p); };

    m_zeroHV = new QPushButton(QStringLiteral("&Zero HV's"), owner(0));
    grids[0]->addWidget(m_zeroHV, 0, 0);

    m_target = PercentSpin(owner(1), "target");
    m_autoPM = new QPushButton(QStringLiteral("&AutoPM"), owner(1));
    grids[1]->addWidget(m_target, 0, 0);
    grids[1]->addWidget(new QLabel(QStringLiteral("(0..100%)"), owner(1)), 0, 1);
    grids[1]->addWidget(m_autoPM, 0, 2);
    grids[1]->addWidget(new QLabel(QStringLiteral("Detector High Voltages:"), owner(1)), 1, 0);
    const char* const hvLabels[2] = {"Channel 1 (Parallel):", "Channel 3 (Vertical):"};
    // Index 0 stands for detector channel 1 and index 1 for channel 3, here and in the offset
    // fields. Show() fills them in the same order, from hv1 and hv3.
    for (int d = 0; d < 2; ++d) {
        m_hv[d] = Field(owner(1), d == 0 ? "hv1" : "hv3");
        grids[1]->addWidget(new QLabel(QString::fromLatin1(hvLabels[d]), owner(1)), 2 + d, 0);
        grids[1]->addWidget(m_hv[d], 2 + d, 1);
    }

    // Position 0 is the 'V' (Measure) page and position 1 the 'H' (Setup) page, at stack indexes 2
    // and 3 to match the instructions. The same number goes to the model and indexes its offsets.
    // Both pages use the object names offset1 and offset3, so a lookup by name has to start from
    // the page, not from the dialog.
    for (int position = 0; position < 2; ++position) {
        QWidget* w = owner(2 + position);
        QGridLayout* g = grids[2 + position];
        m_measureOffsets[position] = new QPushButton(QStringLiteral("Measure &Offsets"), w);
        m_zeroOffsets[position] = new QPushButton(QStringLiteral("&Zero Offsets"), w);
        g->addWidget(m_measureOffsets[position], 0, 0);
        g->addWidget(m_zeroOffsets[position], 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Measured offsets:"), w), 1, 0);
        for (int d = 0; d < 2; ++d) {
            m_offset[position][d] = Field(w, d == 0 ? "offset1" : "offset3");
            g->addWidget(new QLabel(QString::fromLatin1(hvLabels[d]), w), 2 + d, 0);
            g->addWidget(m_offset[position][d], 2 + d, 1);
        }
        // No Take() is needed here, as the offset pages have only read-only fields.
        connect(m_measureOffsets[position], &QPushButton::clicked, this, [this, position] {
            m_model.MeasureOffsets(position);
            Show();
        });
        connect(m_zeroOffsets[position], &QPushButton::clicked, this, [this, position] {
            m_model.ZeroOffsets(position);
            Show();
        });
    }

    QWidget* gPage = owner(FPTWizSheetModel::kGFactorPage);
    QGridLayout* g = grids[FPTWizSheetModel::kGFactorPage];
    m_progress = new QProgressBar(gPage);
    m_progress->setRange(0, 100);
    m_measureG = new QPushButton(QStringLiteral("&Measure"), gPage);
    m_stopG = new QPushButton(QStringLiteral("&Stop"), gPage);
    m_required = PercentSpin(gPage, "requiredPrecision");
    m_g = Field(gPage, "gFactor");
    m_iterations = Field(gPage, "iterations");
    m_precision = Field(gPage, "precision");
    m_plusMinus = Field(gPage, "plusMinus");
    g->addWidget(new QLabel(QStringLiteral("Required precision:"), gPage), 0, 0);
    g->addWidget(m_required, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("(0 .. 100 %)"), gPage), 0, 2);
    g->addWidget(m_measureG, 1, 0);
    g->addWidget(m_stopG, 1, 1);
    g->addWidget(m_progress, 2, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("'G' Factor:"), gPage), 3, 0);
    g->addWidget(m_g, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("+/-"), gPage), 3, 2);
    g->addWidget(m_plusMinus, 3, 3);
    g->addWidget(new QLabel(QStringLiteral("Iterations:"), gPage), 4, 0);
    g->addWidget(m_iterations, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("Precision:"), gPage), 5, 0);
    g->addWidget(m_precision, 5, 1);

    m_back = new QPushButton(QStringLiteral("< &Back"), this);
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_finish = new QPushButton(QStringLiteral("Finish"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this, Enter could turn the page or cancel the wizard, since buttons in a QDialog are
    // autodefault unless told otherwise.
    for (QPushButton* b : {m_back, m_next, cancel}) b->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_back);
    row->addWidget(m_next);
    row->addWidget(m_finish);
    row->addWidget(cancel);
    outer->addLayout(row);

    connect(m_zeroHV, &QPushButton::clicked, this, [this] { m_model.ZeroHV(); });
    connect(m_autoPM, &QPushButton::clicked, this, [this] {
        // The typed target must be in the model before AutoPM starts, because Show() afterwards
        // overwrites the box with the model's number.
        Take();
        m_model.StartAutoPM();
        Show();
    });
    connect(m_measureG, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnMeasureGFactor();
        Show();
    });
    // Stop only passes the request to the model, and Show() never disables the button, so it can
    // be pressed during a run.
    connect(m_stopG, &QPushButton::clicked, this, [this] { m_model.OnStopGFactor(); });
    connect(m_back, &QPushButton::clicked, this, [this] { GoTo(ActivePage() - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { GoTo(ActivePage() + 1); });
    connect(m_finish, &QPushButton::clicked, this, &CFPTWizSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CFPTWizSheet::reject);

    // The callback is set before InitDialog(), so a refresh raised during initialisation reaches
    // the screen. By now the widgets that Show() touches have been created.
    m_model.refresh = [this] { Show(); };
    m_model.InitDialog();
    Show();
}

// The callback is cleared before Shutdown(), so nothing the model does while stopping can call
// Show() on a dialog that is being destroyed.
CFPTWizSheet::~CFPTWizSheet() {
    m_model.refresh = nullptr;
    m_model.Shutdown();
}

int CFPTWizSheet::ActivePage() const { return m_pages->currentIndex(); }

// Moves to another page unless the index is outside the stack or a measurement is running; Back on
// page 0 asks for -1 and is ignored. OnPageChange() receives the page being left, so it has to run
// before setCurrentIndex() changes what ActivePage() returns.
void CFPTWizSheet::GoTo(int page) {
    if (page < 0 || page >= FPTWizSheetModel::kPageCount || m_model.Working()) return;
    Take();
    m_model.OnPageChange(ActivePage());
    m_pages->setCurrentIndex(page);
    Show();
}

// Only the two percentage boxes carry user input; the other value fields are read-only and are
// written by Show().
void CFPTWizSheet::Take() {
    m_model.targetPercent = static_cast<float>(m_target->value());
    m_model.requiredPrecision = static_cast<float>(m_required->value());
}

// Repaints the wizard from the model, hidden pages included, so a page is up to date when it is
// turned to. Input typed since the last Take() is lost here, which is why handlers that use it
// call Take() first.
void CFPTWizSheet::Show() {
    const FPTWizSheetModel& m = m_model;
    const bool idle = !m.Working();
    {
        // Signals stay blocked only for this scope, so writing the model's numbers into the boxes
        // is not reported as user input.
        const QSignalBlocker b1(m_target), b2(m_required);
        m_target->setValue(double(m.targetPercent));
        m_required->setValue(double(m.requiredPrecision));
    }
    m_hv[0]->setText(Number(double(m.hv1)));
    m_hv[1]->setText(Number(double(m.hv3)));
    for (int position = 0; position < 2; ++position) {
        for (int d = 0; d < 2; ++d) m_offset[position][d]->setText(Number(m.offsets[position][d]));
        m_measureOffsets[position]->setEnabled(idle);
        m_zeroOffsets[position]->setEnabled(idle);
    }
    m_g->setText(Number(double(m.gFactor)));
    m_iterations->setText(QString::number(m.iterations));
    m_precision->setText(Number(double(m.precision)));
    m_plusMinus->setText(Number(double(m.plusMinus)));
    // QProgressBar ignores a value outside its range and would keep the old position, so 120 is
    // shown as 100 and -5 as 0.
    m_progress->setValue(std::clamp(m.progress, 0, 100));
    m_zeroHV->setEnabled(idle);
    m_autoPM->setEnabled(idle);
    const int page = ActivePage();
    // On page 0 Back is off and Next is on. On the last page, where page + 1 equals kPageCount,
    // Next gives way to Finish. While the model works all three are off.
    m_back->setEnabled(idle && page > 0);
    m_next->setEnabled(idle && page + 1 < FPTWizSheetModel::kPageCount);
    m_finish->setEnabled(idle && page + 1 == FPTWizSheetModel::kPageCount);
}

void CFPTWizSheet::accept() {
    // The disabled Finish button is not the only way in, as accept() can also be called directly,
    // so the check is repeated here.
    if (m_model.Working()) return;
    Take();
    m_model.OnClose(true);
    QDialog::accept();
}

// Unlike accept(), this does not wait for the model to be idle: it also serves Escape in a
// QDialog, and the model is told of the cancel before the dialog closes. The boxes are not read.
void CFPTWizSheet::reject() {
    m_model.OnClose(false);
    QDialog::reject();
}

intptr_t CFPTWizSheet::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // The model handles the message first, so the repaint shows the progress, results and button
    // states it leads to.
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

intptr_t CFPTWizSheet::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = m_model.OnMessageValue(message);
    Show();
    return result;
}

// ---- Page ------------------------------------------------------------------------------------

FPTWizSheetModel::Devices CurrentFPTDevices() {
    // Reads the global device pointers at the moment of the call. The order is that of the members
    // of Devices: detector channel 1, channel 3, then the acquisition object.
    return {g_DetectorChannel[1], g_DetectorChannel[3], g_Acquire};
}

// The devices are kept in m_devices for the wizard, so a later Setup uses the pointers given here
// rather than looking up the globals again.
CSigFPTWin::CSigFPTWin(Mono* mono, FPTWizSheetModel::Devices devices)
    : CSignalPage(SigFPTModel::kPageId), m_devices(devices) {
    setObjectName(QStringLiteral("SigFPTWin"));
    SetModel(std::make_unique<SigFPTModel>(Host(), mono));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    QGroupBox* display = MakeDisplayModeGroup(
        this, &m_pol, &m_ani, [this](int mode) { FPTModel().OnDisplayMode(mode); });
    m_total = new QCheckBox(QStringLiteral("Tota&l Flu"), this);
    m_setup = new QPushButton(QStringLiteral("&Setup..."), this);
    grid->addWidget(display, 0, 0, 2, 1);
    grid->addWidget(m_total, 0, 1);
    grid->addWidget(m_setup, 1, 1);

    connect(m_total, &QCheckBox::clicked, this,
            [this](bool on) { FPTModel().totalFluorescence = on; });
    connect(m_setup, &QPushButton::clicked, this, [this] { OnSetup(); });

    FPTModel().InitDialog();
    UpdateControls();
}

// The destructor body runs before the base class is torn down, so the model can still be reached
// for Destroy().
CSigFPTWin::~CSigFPTWin() { FPTModel().Destroy(); }

void CSigFPTWin::UpdateControls() {
    const SigFPTModel& m = FPTModel();
    ShowRadioChoice({m_pol, m_ani}, m.displayMode);
    const QSignalBlocker b(m_total);
    m_total->setChecked(m.totalFluorescence);
}

void CSigFPTWin::OnSetup() {
    FPTModel().BeginSetup();
    {
        // The inner scope destroys the wizard, and with it runs its model's Shutdown(), before
        // EndSetup() is called. Handle() gives the wizard the page to post its messages to.
        CFPTWizSheet sheet(Handle(), m_devices, this);
        panes::RunModal(sheet);
    }
    FPTModel().EndSetup();
    UpdateControls();
}

intptr_t CSigFPTWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = FPTModel().OnMessage(message, wParam, lParam);
    UpdateControls();
    return result;
}
