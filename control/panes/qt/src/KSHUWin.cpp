/*
 * Runs the page of a stopped-flow drive unit, together with its set-up sheet and a viewer for
 * recorded drive profiles. CKSHUWin forwards clicks, posted messages and poll rounds to
 * KshuPaneModel and redraws from it. The sheet works on a model of its own, filled from the page's
 * model, and hands settings back on Apply and OK. Its Drive and Empty buttons post messages to the
 * page instead of acting themselves. In page and sheet alike, Show copies from model to widgets,
 * and the sheet's Take copies the other way.
 */
#include "panes/qt/KSHUWin.h"

#include "panes/qt/DisplayPoll.h"
#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"
#include "support/ProgramTempFolder.h"
#include "support/qt/LinePlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The two helpers convert by Latin-1, one byte per character. Passing the size keeps text after an
// embedded zero byte.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

// Decimals also limit the stored value: a box with 1 decimal turns 1.26 into 1.3, and that is what
// value() returns.
QDoubleSpinBox* Number(QWidget* parent, double lo, double hi, int decimals, double step) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    return box;
}

} // namespace

// ---- Drive-profile viewer --------------------------------------------------------

CDriveProfilesDlg::CDriveProfilesDlg(const DriveProfilesView& view, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Drive Profiles"));
    auto* grid = new QGridLayout(this);
    auto* folder = new QLineEdit(Text(view.folder), this);
    folder->setReadOnly(true);
    m_title = new QLineEdit(Text(view.title), this);
    m_title->setObjectName(QStringLiteral("titleEdit"));
    m_plot = new CLinePlot(this);
    m_plot->setObjectName(QStringLiteral("profilePlot"));
    m_plot->setMinimumSize(420, 260);
    m_plot->xAxisTitle = Text(view.xTitle);
    m_plot->yAxisTitle = Text(view.yTitle);
    m_plot->xDecimals = 3;
    // Copies the pairs into the point type the plot takes, in the same order.
    const auto points = [](const std::vector<std::pair<float, float>>& series) {
        std::vector<support::FloatPoint> out;
        for (const auto& [x, y] : series) out.push_back({x, y});
        return out;
    };
    // Bit 0 of the mask selects the first series and bit 1 the second, so 3 draws both and 2 draws
    // only the red RamTX2 curve.
    if (view.seriesMask & 1)
        m_plot->AddSeriesAndFit(QStringLiteral("RamTX1"), QColor(0, 0, 255), 0, points(view.series1));
    if (view.seriesMask & 2)
        m_plot->AddSeriesAndFit(QStringLiteral("RamTX2"), QColor(255, 0, 0), 0, points(view.series2));
    // The limits are set after the series are added, so the view's own limits stand rather than a
    // fit to the points.
    m_plot->SetXMin(view.xMin);
    m_plot->SetXMax(view.xMax);
    m_plot->SetYMin(view.yMin);
    m_plot->SetYMax(view.yMax);
    // The same four limits are also passed as one set of axis limits, so both must be changed
    // together.
    support::PlotLimits home;
    home.xMin = view.xMin;
    home.xMax = view.xMax;
    home.yMin = view.yMin;
    home.yMax = view.yMax;
    m_plot->SetAxisLimits(home);
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("detailsEdit"));
    m_details->setReadOnly(true);
    for (const auto& line : view.details) m_details->appendPlainText(Text(line));
    auto* print = new QPushButton(QStringLiteral("&Print..."), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->addButton(print, QDialogButtonBox::ActionRole);
    grid->addWidget(new QLabel(QStringLiteral("Folder"), this), 0, 0);
    grid->addWidget(folder, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Title"), this), 1, 0);
    grid->addWidget(m_title, 1, 1);
    grid->addWidget(m_plot, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Details"), this), 3, 0, 1, 2);
    grid->addWidget(m_details, 4, 0, 1, 2);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(print, &QPushButton::clicked, m_plot, [this] { m_plot->Print(); });
    // Opens with the caret behind the last character, so typing adds to the title.
    m_title->setFocus();
    m_title->setCursorPosition(int(m_title->text().size()));
}

// ---- Set-up sheet ----------------------------------------------------------------

CSHUSetupPropSheet::CSHUSetupPropSheet(CKSHUWin* owner, QWidget* parent)
    : QDialog(parent), m_owner(owner) {
    setObjectName(QStringLiteral("CSHUSetupPropSheet"));
    setWindowTitle(Text(KshuSheetModel::kCaption));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // The sheet is at least as wide as its row of tabs: every tab reads
    // whole, none behind scroll arrows or elided.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    layout->addWidget(m_tabs);
    // Takes no arguments, so the same lambda can serve signals that carry a text, an index or a
    // number.
    const auto modified = [this] { Modified(); };

    // The pages are created without a parent; addTab gives each one to the tab widget, which then
    // deletes it. The order of the addTab calls fixes the indices that Modified switches on.
    auto* cell = new QWidget;
    auto* cf = new QFormLayout(cell);
    m_path = Number(cell, 0, 20, 1, 0.1);
    m_cellVolume = Number(cell, 0, 20, 2, 1);
    m_deadVolume = Number(cell, 0, 10, 2, 1);
    m_cellType = new QLineEdit(cell);
    m_cellType->setMaxLength(255);
    cf->addRow(QStringLiteral("Path length (mm):"), m_path);
    cf->addRow(QStringLiteral("Cell volume (ul):"), m_cellVolume);
    cf->addRow(QStringLiteral("Dead volume (ul):"), m_deadVolume);
    cf->addRow(QStringLiteral("Cell type"), m_cellType);
    m_tabs->addTab(cell, QStringLiteral("Cell"));

    auto* seq = new QWidget;
    auto* sf = new QFormLayout(seq);
    seqEnable = new QCheckBox(QStringLiteral("Enable"), seq);
    seqDelay = Number(seq, 0, 999.2, 3, 0.01);
    seqAging = Number(seq, 0, 100000, 2, 1);
    sf->addRow(seqEnable);
    sf->addRow(QStringLiteral("Delay time (s)"), seqDelay);
    sf->addRow(QStringLiteral("Aging-loop volume (ul):"), seqAging);
    const char* ramLabels[6] = {"Ram #1 on", "Ram #1 off", "Ram #2 on", "Ram #2 off",
                                "All Off Time:", "Drive time"};
    for (int i = 0; i < 6; ++i) {
        ramEdits[i] = new QLineEdit(seq);
        // The first five fields show computed times. Only index 5, the drive time, can be typed
        // in, and Take reads it back.
        if (i < 5) ramEdits[i]->setReadOnly(true);
        sf->addRow(QString::fromLatin1(ramLabels[i]), ramEdits[i]);
    }
    auto* update = new QPushButton(QStringLiteral("Update"), seq);
    auto* seqDrive = new QPushButton(QStringLiteral("Drive"), seq);
    sf->addRow(update, seqDrive);
    m_tabs->addTab(seq, QStringLiteral("Sequential"));
    // Take comes first so that Show, which rewrites the whole sheet, does not throw away edits
    // made in other fields. The other handlers here that call Show keep the same order.
    connect(seqEnable, &QCheckBox::clicked, this, [this] {
        Take();
        m_model.OnSeqEnableClicked();
        Show();
    });
    // UpdateTimings works out the times from the values just taken, and Show puts them into the
    // read-only fields.
    connect(update, &QPushButton::clicked, this, [this] {
        Take();
        m_model.UpdateTimings();
        Show();
    });

    auto* sol = new QWidget;
    auto* sg = new QGridLayout(sol);
    for (int i = 0; i < 4; ++i) {
        m_solName[i] = new QLineEdit(sol);
        m_solConc[i] = Number(sol, -1e9, 1e9, 4, 1);
        m_solUnits[i] = new QComboBox(sol);
        for (const auto& u : ConcentrationUnitTexts()) m_solUnits[i]->addItem(Text(u));
        sg->addWidget(new QLabel(QStringLiteral("Solution %1").arg(i + 1), sol), i, 0);
        sg->addWidget(m_solName[i], i, 1);
        sg->addWidget(m_solConc[i], i, 2);
        sg->addWidget(m_solUnits[i], i, 3);
        connect(m_solName[i], &QLineEdit::textEdited, this, modified);
        connect(m_solUnits[i], &QComboBox::activated, this, modified);
    }
    m_tabs->addTab(sol, QStringLiteral("Solutions"));

    auto* syr = new QWidget;
    auto* yf = new QFormLayout(syr);
    const char* syrLabels[5] = {"a", "b", "c", "f", "Stop Syringe Volume (ml)"};
    for (int i = 0; i < 5; ++i) {
        syringeBoxes[i] = new QComboBox(syr);
        // Boxes a, b, c and f also accept a typed volume; the fifth, the stop syringe, is limited
        // to the list.
        syringeBoxes[i]->setEditable(i < 4);
        for (const auto& v : KshuSheetModel::SyringeVolumeTexts()) syringeBoxes[i]->addItem(Text(v));
        yf->addRow(QString::fromLatin1(syrLabels[i]), syringeBoxes[i]);
        connect(syringeBoxes[i], &QComboBox::activated, this, modified);
    }
    m_tabs->addTab(syr, QStringLiteral("Syringes Volumes"));

    auto* shots = new QWidget;
    auto* hf = new QFormLayout(shots);
    m_maxShots = new QSpinBox(shots);
    // Set before the connection below: a new spin box holds 0, so raising the minimum to 1 changes
    // the value and sends valueChanged, at a time when m_apply has not been created.
    m_maxShots->setRange(1, 9999);
    hf->addRow(QStringLiteral("Maximum shots"), m_maxShots);
    m_tabs->addTab(shots, QStringLiteral("Shot Counter"));
    connect(m_maxShots, &QSpinBox::valueChanged, this, [this] {
        // The comma puts both assignments under the one test. This tab sets its own flag because
        // Modified has no case for it.
        if (!m_showing) m_model.shots.modified = true, m_apply->setEnabled(true);
    });

    auto* waste = new QWidget;
    auto* wg = new QGridLayout(waste);
    for (int i = 0; i < 3; ++i) {
        wasteEnable[i] = new QCheckBox(QStringLiteral("Delay %1").arg(i + 1), waste);
        wasteOn[i] = Number(waste, 0, 5.0, 3, 0.1);
        wasteDuration[i] = Number(waste, 0, 5.0, 3, 0.1);
        wg->addWidget(wasteEnable[i], i, 0);
        wg->addWidget(wasteOn[i], i, 1);
        wg->addWidget(wasteDuration[i], i, 2);
        // i is captured by value, so each check box keeps its own row number after the loop ends.
        connect(wasteEnable[i], &QCheckBox::clicked, this, [this, i] {
            Take();
            m_model.OnWasteEnableClicked(i);
            Show();
            Modified();
        });
    }
    wasteFinal = Number(waste, 0, 5.0, 3, 0.1);
    wasteEmpty = new QPushButton(QStringLiteral("&Empty"), waste);
    // Row 3 follows the three delay rows, 0 to 2; a further delay would need this row moved down.
    wg->addWidget(new QLabel(QStringLiteral("Final off time (s)"), waste), 3, 0);
    wg->addWidget(wasteFinal, 3, 1);
    wg->addWidget(wasteEmpty, 3, 2);
    m_tabs->addTab(waste, QStringLiteral("Empty cycle"));

    auto* txPage = new QWidget;
    auto* tf = new QFormLayout(txPage);
    txEnable = new QCheckBox(QStringLiteral("Enable Transducer(s)"), txPage);
    // The two radio buttons share a parent, so Qt makes them exclusive: checking one clears the
    // other, and Show needs to set only one.
    txRam = new QRadioButton(QStringLiteral("Ram TX"), txPage);
    txStop = new QRadioButton(QStringLiteral("Stop TX"), txPage);
    tx1 = new QCheckBox(QStringLiteral("TX1 (RHS)"), txPage);
    tx2 = new QCheckBox(QStringLiteral("TX2 (LHS)"), txPage);
    txCalibration = Number(txPage, 0, 1.0, 4, 0.001);
    tf->addRow(txEnable);
    tf->addRow(txRam, txStop);
    tf->addRow(tx1, tx2);
    tf->addRow(QStringLiteral("Transducer calibration value"), txCalibration);
    m_tabs->addTab(txPage, QStringLiteral("Transducers"));
    connect(txEnable, &QCheckBox::clicked, this, [this] {
        Take();
        m_model.OnTxEnableClicked();
        Show();
        Modified();
    });
    connect(txRam, &QRadioButton::clicked, this, [this] {
        Take();
        m_model.OnRamTxClicked();
        Show();
        Modified();
    });
    connect(txStop, &QRadioButton::clicked, this, [this] {
        Take();
        m_model.OnStopTxClicked();
        Show();
        Modified();
    });

    auto* gen = new QWidget;
    auto* gf = new QFormLayout(gen);
    auto* status = new QLineEdit(Text(m_model.gen.status), gen);
    status->setReadOnly(true);
    auto* save = new QPushButton(QStringLiteral("&Save"), gen);
    auto* reload = new QPushButton(QStringLiteral("&Reload"), gen);
    auto* genDrive = new QPushButton(QStringLiteral("&Drive"), gen);
    auto* genEmpty = new QPushButton(QStringLiteral("&Empty"), gen);
    gf->addRow(QStringLiteral("Status"), status);
    gf->addRow(save, reload);
    gf->addRow(genDrive, genEmpty);
    m_tabs->addTab(gen, QStringLiteral("General"));

    // Sends a command to the owning page, where OnPrivateMessage carries it out. With no owner the
    // button does nothing. lParam 1 is the value the page's model receives for a drive.
    const auto post = [this](unsigned message, intptr_t lParam) {
        if (m_owner) m_owner->Host().PostToSelf(message, 0, lParam);
    };
    connect(save, &QPushButton::clicked, this, [post] { post(WM_KSHU_SAVE_CONFIG, 0); });
    connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(genDrive, &QPushButton::clicked, this, [post] { post(WM_KSHU_DRIVE, 1); });
    connect(seqDrive, &QPushButton::clicked, this, [post] { post(WM_KSHU_DRIVE, 1); });
    connect(genEmpty, &QPushButton::clicked, this, [post] { post(WM_KSHU_EMPTY, 0); });
    connect(wasteEmpty, &QPushButton::clicked, this, [post] { post(WM_KSHU_EMPTY, 0); });

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    // Starts disabled and is enabled by the first edit.
    m_apply->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    for (auto* edit : {m_cellType}) connect(edit, &QLineEdit::textEdited, this, modified);
    // valueChanged is also sent when the program sets a value; Modified ignores those because Show
    // holds m_showing.
    for (auto* box : {m_path, m_cellVolume, seqDelay, txCalibration})
        connect(box, &QDoubleSpinBox::valueChanged, this, modified);

    // The sheet starts from the page's current settings. The Init calls come afterwards, since
    // they prepare the pages from the values just filled in. Without an owner the sheet shows its
    // model's defaults.
    if (m_owner) m_owner->Model().FillSheet(m_model);
    m_model.InitSeqPage();
    m_model.InitTxPage();
    m_model.InitWastePage(); // the notice comes when the page is first shown
    // Cleared again because the call above may already have marked the notice as shown, although
    // the user has not seen it.
    m_model.waste.noticeShown = false;
    // The test for the current tab comes first, so InitWastePage runs only when the waste tab is
    // the one opened, and the message appears only if it returns true.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this, waste](int) {
        if (m_tabs->currentWidget() == waste && m_model.InitWastePage())
            AppMessageBox(MB_ICONINFORMATION | MB_TASKMODAL, "%s", KshuSheetModel::kWasteNotice);
    });
    Show();
}

// Marks the page in front as changed, on the ground that the user can edit only the visible tab.
// Changes made by Show are ignored.
void CSHUSetupPropSheet::Modified() {
    if (m_showing) return;
    m_apply->setEnabled(true);
    // These numbers follow the order of the addTab calls. Index 4, the shot counter, sets its flag
    // in its own handler, and index 7, the general page, has nothing to apply. Inserting or moving
    // a tab means renumbering the cases.
    switch (m_tabs->currentIndex()) {
    case 0: m_model.cell.modified = true; break;
    case 1: m_model.seq.modified = true; break;
    case 2: m_model.sol.modified = true; break;
    case 3: m_model.syr.modified = true; break;
    case 5: m_model.waste.modified = true; break;
    case 6: m_model.tx.modified = true; break;
    default: break;
    }
}

// Copies the editable controls into the model without checking or marking anything. Check boxes
// become 0 or 1.
void CSHUSetupPropSheet::Take() {
    auto& m = m_model;
    m.cell.pathLength = m_path->value();
    m.cell.cellVolume = m_cellVolume->value();
    m.cell.deadVolume = m_deadVolume->value();
    m.cell.cellType = Std(m_cellType->text());
    m.seq.sequentialEnabled = seqEnable->isChecked() ? 1 : 0;
    m.seq.delaySeconds = seqDelay->value();
    m.seq.agingVolume = seqAging->value();
    // toInt gives 0 for text that is not a whole number, so both an empty field and 1.5 are taken
    // as 0.
    m.seq.driveTime = ramEdits[5]->text().toInt();
    for (int i = 0; i < 4; ++i) {
        m.sol.name[i] = Std(m_solName[i]->text());
        m.sol.concentration[i] = m_solConc[i]->value();
        m.sol.unitsIndex[i] = m_solUnits[i]->currentIndex();
    }
    // currentText covers typed volumes as well as those picked from the list.
    for (int i = 0; i < 5; ++i) m.syr.text[i] = Std(syringeBoxes[i]->currentText());
    m.shots.maxShots = m_maxShots->value();
    for (int i = 0; i < 3; ++i) {
        m.waste.enable[i] = wasteEnable[i]->isChecked() ? 1 : 0;
        m.waste.onTime[i] = wasteOn[i]->value();
        m.waste.duration[i] = wasteDuration[i]->value();
    }
    m.waste.finalOffTime = wasteFinal->value();
    m.tx.enable = txEnable->isChecked() ? 1 : 0;
    // Mode 1 stands for the stop transducer and 0 for the ram; Show decodes it the same way.
    m.tx.mode = txStop->isChecked() ? 1 : 0;
    m.tx.tx1 = tx1->isChecked() ? 1 : 0;
    m.tx.tx2 = tx2->isChecked() ? 1 : 0;
    m.tx.calibration = txCalibration->value();
}

// Writes the model to the controls. m_showing is held throughout so that the signals this causes
// neither mark a page as modified nor enable Apply.
void CSHUSetupPropSheet::Show() {
    m_showing = true;
    const auto& m = m_model;
    m_path->setValue(m.cell.pathLength);
    m_cellVolume->setValue(m.cell.cellVolume);
    m_deadVolume->setValue(m.cell.deadVolume);
    m_cellType->setText(Text(m.cell.cellType));
    seqEnable->setChecked(m.seq.sequentialEnabled != 0);
    seqEnable->setEnabled(m.seq.enableCheckEnabled);
    seqDelay->setValue(m.seq.delaySeconds);
    seqDelay->setEnabled(m.seq.delayEnabled);
    seqAging->setValue(m.seq.agingVolume);
    seqAging->setEnabled(m.seq.agingEnabled);
    // The order must match the labels and fields of the sequential page, with the drive time last.
    const int32_t rams[6] = {m.seq.ram1Start, m.seq.ram1End, m.seq.ram2Start,
                             m.seq.ram2End, m.seq.allOffTime, m.seq.driveTime};
    for (int i = 0; i < 6; ++i) ramEdits[i]->setText(QString::number(rams[i]));
    for (int i = 0; i < 4; ++i) {
        m_solName[i]->setText(Text(m.sol.name[i]));
        m_solConc[i]->setValue(m.sol.concentration[i]);
        m_solUnits[i]->setCurrentIndex(m.sol.unitsIndex[i]);
    }
    for (int i = 0; i < 5; ++i) {
        // findText gives -1 for a volume that is not in the list. Index -1 clears the selection,
        // and the four editable boxes then get the text itself. If 2.7 were not listed, box a
        // would have no entry selected but would still read 2.7.
        const int index = syringeBoxes[i]->findText(Text(m.syr.text[i]));
        syringeBoxes[i]->setCurrentIndex(m.syr.text[i].empty() ? -1 : index);
        if (i < 4 && index < 0) syringeBoxes[i]->setEditText(Text(m.syr.text[i]));
    }
    m_maxShots->setValue(m.shots.maxShots);
    for (int i = 0; i < 3; ++i) {
        wasteEnable[i]->setChecked(m.waste.enable[i] != 0);
        wasteOn[i]->setValue(m.waste.onTime[i]);
        wasteOn[i]->setEnabled(m.waste.rowEnabled[i]);
        wasteDuration[i]->setValue(m.waste.duration[i]);
        wasteDuration[i]->setEnabled(m.waste.rowEnabled[i]);
    }
    wasteFinal->setValue(m.waste.finalOffTime);
    wasteEmpty->setEnabled(m.waste.emptyEnabled);
    txEnable->setChecked(m.tx.enable != 0);
    (m.tx.mode == 1 ? txStop : txRam)->setChecked(true);
    // The enabled states come from the model, which works them out in its click handlers and Init
    // calls; nothing is decided here.
    txRam->setEnabled(m.tx.controlsEnabled);
    txStop->setEnabled(m.tx.controlsEnabled);
    tx1->setChecked(m.tx.tx1 != 0);
    tx2->setChecked(m.tx.tx2 != 0);
    tx1->setEnabled(m.tx.tx1Enabled);
    tx2->setEnabled(m.tx.tx2Enabled);
    txCalibration->setValue(m.tx.calibration);
    txCalibration->setEnabled(m.tx.controlsEnabled);
    m_showing = false;
}

// Takes the controls, lets the model turn them into a record, and passes that record to the page's
// model. Both windows are redrawn, since the sheet stays open over the page.
void CSHUSetupPropSheet::Apply() {
    Take();
    const KshuSetupRecord record = m_model.Apply();
    Show();
    if (m_owner) {
        m_owner->Model().OnSetupApply(record);
        m_owner->Show();
    }
    // The button stays enabled only if the shot counter still counts as modified after the model's
    // Apply.
    m_apply->setEnabled(m_model.shots.modified);
}

// OK applies as well, so the Apply button need not be pressed first.
void CSHUSetupPropSheet::accept() {
    Apply();
    // Show has rewritten the controls during Apply, so they are taken once more, and the times are
    // computed from them. OnSetup reads this model after the sheet closes.
    Take();
    m_model.UpdateTimings();
    QDialog::accept();
}

// Has the page's model read the configuration again, then refills the sheet from it in the order
// used by the constructor. Edits not yet applied are replaced by what FillSheet supplies.
void CSHUSetupPropSheet::Reload() {
    if (!m_owner) return;
    m_owner->Model().OnReloadConfig();
    m_owner->Model().FillSheet(m_model);
    m_model.InitSeqPage();
    m_model.InitTxPage();
    // Runs the check box handler without a click to bring the page's state in line with the new
    // values. Clearing the flag next keeps the reload from counting as an edit.
    m_model.OnWasteEnableClicked(0);
    m_model.waste.modified = false;
    Show();
    m_owner->Show();
}

// ---- Page ------------------------------------------------------------------------

CKSHUWin::CKSHUWin(QWidget* parent)
    : CKSHUWin(g_KSHU, g_Acquire, support::ProgramTempFolder(), parent) {}

// Takes its devices and folder as arguments, while the other constructor supplies the program's
// own. The model is given m_host, so m_host must be built before it and destroyed after it.
CKSHUWin::CKSHUWin(KSHU* kshu, Acquire* acquire, std::string tempFolder, QWidget* parent)
    : CStackedPageEx(KshuPaneModel::kPageId, parent), m_host(this, Handle()),
      m_model(std::make_unique<KshuPaneModel>(m_host, kshu, acquire, std::move(tempFolder))) {
    setObjectName(QStringLiteral("KSHUWin"));
    // May be called before OnInitDialog has built the widgets, which is why Show tests m_group.
    m_model->onChanged = [this] { Show(); };
    // A reading back is shown on this page's thread.
    ShowReadingsOn(this, *m_model, [this] { Show(); });
    // Kept as a replaceable function, so the way dialogs are run can be changed without touching
    // OnSetup or ShowProfiles.
    runDialog = [](QDialog& dialog) { return dialog.exec(); };
}

// Stops both sources of calls into this object before its members go. DisplayPoll also drops a
// destroyed display by itself, but QObject reports that only after m_model has been destroyed.
// Leave removes nothing if the page never joined.
CKSHUWin::~CKSHUWin() {
    m_model->RegisterListeners(false);
    if (DisplayPoll* poll = DisplayPoll::Instance()) poll->Leave(this);
}

bool CKSHUWin::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(this);
    layout->addWidget(m_group);
    auto* grid = new QGridLayout(m_group);
    m_shots = new QLineEdit(m_group);
    m_shots->setReadOnly(true);
    m_temperature = new QLineEdit(m_group);
    m_temperature->setReadOnly(true);
    m_drive = new QPushButton(QStringLiteral("&Drive"), m_group);
    m_setup = new QPushButton(QStringLiteral("&Setup..."), m_group);
    m_empty = new QPushButton(QStringLiteral("Empt&y"), m_group);
    m_profiles = new QPushButton(QStringLiteral("&Profiles..."), m_group);
    m_reset = new QPushButton(QStringLiteral("&Reset"), m_group);
    grid->addWidget(new QLabel(QStringLiteral("Shots remaining"), m_group), 0, 0);
    grid->addWidget(m_shots, 0, 1);
    grid->addWidget(m_reset, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Temperature (C)"), m_group), 1, 0);
    grid->addWidget(m_temperature, 1, 1);
    grid->addWidget(m_drive, 2, 0);
    grid->addWidget(m_empty, 2, 1);
    grid->addWidget(m_setup, 3, 0);
    grid->addWidget(m_profiles, 3, 1);
    connect(m_drive, &QPushButton::clicked, this, [this] {
        m_model->OnDriveClicked();
        Show();
    });
    connect(m_empty, &QPushButton::clicked, this, [this] { m_model->OnEmptyClicked(); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Resets the counter to the maximum in the current set-up record.
        m_model->OnReset(m_model->record.maxShots);
        Show();
    });
    connect(m_setup, &QPushButton::clicked, this, [this] { OnSetup(); });
    connect(m_profiles, &QPushButton::clicked, this, [this] { ShowProfiles(); });
    // Comes after the widgets are built, so a change reported during Init can already be drawn.
    m_model->Init();
    Show();
    return true;
}

void CKSHUWin::Show() {
    if (!m_group) return;
    m_group->setTitle(Text(m_model->caption));
    // Text is set only when it differs: setText drops the selection and moves the cursor, and poll
    // rounds come here again and again while the user may be selecting a value to copy.
    if (m_shots->text() != Text(m_model->shotsText)) m_shots->setText(Text(m_model->shotsText));
    if (m_temperature->text() != Text(m_model->temperatureText))
        m_temperature->setText(Text(m_model->temperatureText));
    m_drive->setEnabled(m_model->driveEnabled);
    m_setup->setEnabled(m_model->setupEnabled);
    m_empty->setEnabled(m_model->emptyEnabled);
    m_reset->setEnabled(m_model->resetEnabled);
    m_profiles->setEnabled(m_model->profilesEnabled);
}

// A nonzero value means the page came to the front. The page is polled only while active, and
// m_polled remembers whether it has joined, so repeated activations don't join twice. If there is
// no poll object yet, the flag stays false and the next activation tries again.
void CKSHUWin::OnPageActivated(int32_t value) {
    const bool active = value != 0;
    m_model->OnPageActivated(active);
    if (DisplayPoll* poll = DisplayPoll::Instance()) {
        if (active && !m_polled) {
            // The host lets a poll round find the view this page belongs to and pass the page over
            // while that view holds back its refreshes.
            poll->Join(this, &m_host, [this] {
                m_model->OnRefresh();
                Show();
            });
            m_polled = true;
        } else if (!active && m_polled) {
            poll->Leave(this);
            m_polled = false;
        }
    }
}

int CKSHUWin::Run(QDialog& dialog) {
    return runDialog ? runDialog(dialog) : dialog.exec();
}

// The sheet lives on the stack for the length of the modal run, so its model can still be read
// after it closes. Cancel skips OnSetupOk but does not take back settings the Apply button has
// already sent.
void CKSHUWin::OnSetup() {
    CSHUSetupPropSheet sheet(this, this);
    if (Run(sheet) == QDialog::Accepted) {
        m_model->OnSetupOk(sheet.Model());
    }
    Show();
}

void CKSHUWin::ShowProfiles() {
    // With no view to show, no dialog is opened.
    if (auto view = m_model->ShowDriveProfiles()) {
        CDriveProfilesDlg dialog(*view, this);
        Run(dialog);
    }
}

// Value gives a null pointer unless the message is a temperature, so other messages pass through
// without effect.
intptr_t CKSHUWin::OnMessageValue(const PrivateMessage& message) {
    if (const msg::Degrees* t = message.Value<WM_KSHU_TEMPERATURE>()) {
        m_model->OnTemperature(*t);
        Show();
    }
    return 0;
}

// Cases that break out of the switch share the redraw below and answer 0. A message not listed
// goes to the base class, whose result is returned without a redraw.
intptr_t CKSHUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_REFRESH: m_model->OnRefresh(); break;
    case WM_KSHU_NOTIFY: m_model->OnNotify(); break;
    case WM_KSHU_DRIVE: m_model->OnDrive(lParam); break;
    case WM_KSHU_EMPTY: m_model->OnEmpty(); break;
    case WM_KSHU_SAVE_CONFIG: m_model->OnSaveConfig(); break;
    case WM_KSHU_RELOAD_CONFIG: m_model->OnReloadConfig(); break;
    // The two requests are turned into the matching commands and posted to this page, so they come
    // back through this switch. A drive request gets lParam 1, the value the sheet's Drive buttons
    // send.
    case WM_KSHU_EMPTY_REQUEST: m_host.PostToSelf(WM_KSHU_EMPTY, 0, 0); break;
    case WM_KSHU_DRIVE_REQUEST: m_host.PostToSelf(WM_KSHU_DRIVE, 0, 1); break;
    // The dialog is modal, so this message is not answered until the user closes it.
    case WM_KSHU_SHOW_PROFILES: ShowProfiles(); break;
    case WM_ACQUIRE_EVENT: m_model->OnAcquireEvent(int(wParam)); break;
    case WM_SEQUENCING_MODE: m_model->OnSequencingMode(int(lParam)); break;
    // Changes nothing in the model and only causes the redraw below.
    case WM_SHU_NOTIFY: break;
    default: return CStackedPageEx::OnPrivateMessage(message, wParam, lParam);
    }
    Show();
    return 0;
}
