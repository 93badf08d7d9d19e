/*
 * Puts a syringe unit on screen as a small page of commands plus a tabbed set-up sheet, and leaves
 * the decisions to two models, one behind each. Take copies widgets into a model and Show copies
 * the model back, so a handler that needs what is on screen takes it first and one that alters the
 * model shows it afterwards. The sheet raises m_showing while Show writes, so that signals caused
 * by its own writes are not mistaken for the user's. The page builds its widgets before it
 * initialises its model, passes the unit's messages to that model, and joins or leaves the
 * application's notify list as the model asks.
 */
#include "panes/qt/SSHUWin.h"

#include "panes/ConcentrationUnits.h"

#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Model strings are read as Latin-1, one byte to a character; the length is passed, so the data is
// not scanned for a terminator.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
// A character outside Latin-1 has no byte here and is lost, so such typed text comes back changed
// the next time Show writes it.
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

// A spin box clamps to its range and rounds to its decimals, so a value shown and then taken can
// differ from the one the model had: with three decimals 12.34567 returns as 12.346. The range is
// set while the box still has Qt's default of two decimals, so a bound finer than hundredths would
// be rounded too.
QDoubleSpinBox* Number(QWidget* parent, double lo, double hi, int decimals) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    return box;
}

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

// ---- Set-up sheet ----------------------------------------------------------------

CSSHUSetup::CSSHUSetup(CSSHUWin* pane, SSHUDevice* device, PaneHost& paneHost, QWidget* parent)
    : QDialog(parent), m_pane(pane), m_model(paneHost, device) {
    setWindowTitle(Text(SshuSheetModel::kCaption));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    const auto& captions = SshuSheetModel::PageCaptions();
    // Makes one tab and returns its empty page. Tabs stand in the order of the calls while the
    // caption is picked by i, so the blocks below must run from 0 to 7 in step with PageCaptions.
    // The tab widget takes ownership of the page, which is why it gets no parent here.
    const auto page = [this, &captions](int i) {
        auto* w = new QWidget;
        m_tabs->addTab(w, Text(captions[size_t(i)]));
        return w;
    };

    // Cell: shown only.
    {
        QWidget* w = page(0);
        auto* form = new QFormLayout(w);
        form->addRow(QStringLiteral("Path length (mm):"), new QLineEdit(w));
        auto* type = new QComboBox(w);
        type->addItem(QStringLiteral("Stopped Flow"));
        form->addRow(QStringLiteral("Cell type"), type);
        form->addRow(QStringLiteral("Cell volume (ul):"), new QLineEdit(w));
        form->addRow(QStringLiteral("Dead volume (ul):"), new QComboBox(w));
        form->addRow(new QPushButton(QStringLiteral("Button1"), w));
    }
    // Solutions.
    {
        QWidget* w = page(1);
        auto* grid = new QGridLayout(w);
        const auto& names = SshuPaneModel::SyringeTexts();
        for (int i = 0; i < 4; ++i) {
            // Entry 0 of SyringeTexts has no row in this grid: row i takes entry i + 1, so row 0
            // shows entry 1 and row 3 entry 4.
            grid->addWidget(new QLabel(Text(names[size_t(i + 1)]), w), i, 0);
            solName[i] = new QLineEdit(w);
            solConc[i] = Number(w, -1e9, 1e9, 4);
            solUnit[i] = new QComboBox(w);
            // The model stores the unit as its position in this list, so the items must keep the
            // order of kConcentrationUnits.
            for (const char* u : kConcentrationUnits) solUnit[i]->addItem(QString::fromLatin1(u));
            grid->addWidget(solName[i], i, 1);
            grid->addWidget(solConc[i], i, 2);
            grid->addWidget(solUnit[i], i, 3);
            // setValue and setCurrentIndex raise the same signals as a user's edit, so without the
            // m_showing test each refresh that changes a value would mark the solutions as
            // modified. The name edit uses textEdited, which setText does not raise.
            const auto modified = [this] {
                if (!m_showing) m_model.solutions.modified = true;
            };
            connect(solName[i], &QLineEdit::textEdited, this, modified);
            connect(solConc[i], &QDoubleSpinBox::valueChanged, this, modified);
            connect(solUnit[i], &QComboBox::currentIndexChanged, this, modified);
        }
        solSet = new QPushButton(QStringLiteral("&Set"), w);
        grid->addWidget(solSet, 4, 3);
        connect(solSet, &QPushButton::clicked, this, [this] { Run([this] { m_model.OnSolutionsSet(); }); });
    }
    // Drive initialisation.
    {
        QWidget* w = page(2);
        auto* grid = new QGridLayout(w);
        const char* const texts[6] = {"Initialise Drive Syringe 1 (LHS)",
                                      "Initialise Drive Syringe 2 (RHS)",
                                      "Initialise Drive Syringe 3 (SQ)",
                                      "Initialise AutoStop Syringe (Drive 5)",
                                      "Initialise ALL Drive Syringes",
                                      "Initialise Drive Syringe 4 (SQ2)"};
        // Button i starts drives[i], which is not simply i + 1: the fourth button passes 5 for the
        // AutoStop drive, the fifth passes 0 for all of them and the last passes 4.
        const int drives[6] = {1, 2, 3, 5, 0, 4};
        // enable[i] belongs to drive i + 1 and sits beside that drive's button. Drive 4 has its
        // button in row 5, so enable[3] goes there, and drive 5 has row 3, so enable[4] goes
        // there. Row 4, the button for all drives, gets no box.
        const int enableRow[5] = {0, 1, 2, 5, 3};
        for (int i = 0; i < 6; ++i) {
            initButtons[i] = new QPushButton(QString::fromLatin1(texts[i]), w);
            grid->addWidget(initButtons[i], i, 0);
            // The lambda runs long after the table and the loop counter are gone, so it captures a
            // copy of the number.
            const int drive = drives[i];
            connect(initButtons[i], &QPushButton::clicked, this,
                    [this, drive] { Run([this, drive] { m_model.OnInitialise(drive); }); });
        }
        for (int i = 0; i < 5; ++i) {
            enable[i] = new QCheckBox(QStringLiteral("Enable"), w);
            grid->addWidget(enable[i], enableRow[i], 1);
            // clicked is raised by the user but not by setChecked, so Show can set these boxes
            // without running the handler.
            connect(enable[i], &QCheckBox::clicked, this,
                    [this] { Run([this] { m_model.OnEnableClicked(); }); });
        }
    }
    // Empty cycle.
    {
        QWidget* w = page(3);
        auto* grid = new QGridLayout(w);
        emptySpeed = Number(w, 0, 1000, 3);
        grid->addWidget(new QLabel(QStringLiteral("Empty speed (ml/s)"), w), 0, 0);
        grid->addWidget(emptySpeed, 0, 1);
        const char* const texts[4] = {"Empty Drive Syringe 1 (LHS)", "Empty Drive Syringe 2 (RHS)",
                                      "Empty Drive Syringe 3 (SQ)", "Empty All Drive Syringes"};
        for (int i = 0; i < 4; ++i) {
            emptyButtons[i] = new QPushButton(QString::fromLatin1(texts[i]), w);
            grid->addWidget(emptyButtons[i], i + 1, 0, 1, 2);
            // The first three buttons pass syringes 1 to 3; the last, i = 3, passes 0, which
            // stands for all.
            const int syringe = i == 3 ? 0 : i + 1;
            connect(emptyButtons[i], &QPushButton::clicked, this,
                    [this, syringe] { Run([this, syringe] { m_model.OnEmptySyringe(syringe); }); });
        }
    }
    // Fill cycle.
    {
        QWidget* w = page(4);
        auto* grid = new QGridLayout(w);
        fillSpeed = Number(w, 0, 1000, 3);
        grid->addWidget(new QLabel(QStringLiteral("Fill speed (ml/s):"), w), 0, 0);
        grid->addWidget(fillSpeed, 0, 1);
        fillSet = new QPushButton(QStringLiteral("&Set"), w);
        grid->addWidget(fillSet, 0, 2);
        connect(fillSet, &QPushButton::clicked, this, [this] {
            m_model.OnFillSet(); // the speed the page holds, as last stored
        });
        const char* const texts[5] = {"Fill Syringe 1 (LHS)", "Fill Syringe 2 (RHS)",
                                      "Fill Syringe 3 (SQ)", "Fill Syringe 4 (SQ2)",
                                      "Fill &All Syringes"};
        for (int i = 0; i < 5; ++i) {
            fillButtons[i] = new QPushButton(QString::fromLatin1(texts[i]), w);
            grid->addWidget(fillButtons[i], i + 1, 0);
            // The fifth button fills all syringes and has no volume of its own, so fillVolume has
            // four entries, one to a syringe.
            if (i < 4) {
                fillVolume[i] = Number(w, 0, 100, 4);
                grid->addWidget(fillVolume[i], i + 1, 1);
            }
            // Same numbering as on the empty page: 1 to 4 for a single syringe and 0, from i = 4,
            // for all.
            const int syringe = i == 4 ? 0 : i + 1;
            connect(fillButtons[i], &QPushButton::clicked, this,
                    [this, syringe] { Run([this, syringe] { m_model.FillOne(syringe); }); });
        }
        fillEmptyFirst = new QCheckBox(QStringLiteral("Perform &EMPTY cycle before filling?"), w);
        grid->addWidget(fillEmptyFirst, 6, 0, 1, 2);
        // Take copies the whole sheet, not just this box, so this click also stores the numbers
        // that stand on the other pages, the fill speed among them.
        connect(fillEmptyFirst, &QCheckBox::clicked, this, [this] { Take(); });
        fillEmptyAll = new QPushButton(QStringLiteral("E&mpty All Syringes"), w);
        grid->addWidget(fillEmptyAll, 7, 0);
        connect(fillEmptyAll, &QPushButton::clicked, this, [this] { m_model.OnFillEmptyAll(); });
    }
    // Waste cycle.
    {
        QWidget* w = page(5);
        auto* grid = new QGridLayout(w);
        wasteVolume = Number(w, 0, 1e6, 1);
        grid->addWidget(new QLabel(QStringLiteral("Waste volume (ul):"), w), 0, 0);
        grid->addWidget(wasteVolume, 0, 1);
        wasteUpdate = new QPushButton(QStringLiteral("Update"), w);
        wasteInit = new QPushButton(QStringLiteral("Initialise AutoStop drive"), w);
        wasteButton = new QPushButton(QStringLiteral("Waste"), w);
        grid->addWidget(wasteUpdate, 0, 2);
        grid->addWidget(wasteInit, 1, 0);
        grid->addWidget(wasteButton, 1, 1);
        connect(wasteUpdate, &QPushButton::clicked, this, [this] { Run([this] { m_model.OnWasteUpdate(); }); });
        // 5 is the AutoStop drive, the same number its button on the drive initialisation page
        // passes.
        connect(wasteInit, &QPushButton::clicked, this, [this] { Run([this] { m_model.InitialiseOne(5); }); });
        connect(wasteButton, &QPushButton::clicked, this, [this] { m_model.OnWaste(); });
    }
    // Drive cycle.
    {
        QWidget* w = page(6);
        auto* grid = new QGridLayout(w);
        ratio = new QComboBox(w);
        // The row chosen here is what the model keeps as ratioRow, so the items must stay in the
        // order of RatioTexts.
        for (const auto& t : SshuSheetModel::RatioTexts()) ratio->addItem(Text(t));
        sequential = new QCheckBox(QStringLiteral("Sequential Mixing"), w);
        sequentialDelay = Number(w, 0.0, SshuSheetModel::kMaxSequentialDelay, 1);
        // The doubled ampersand shows as a single one; alone it would mark a shortcut key. Both
        // buttons share one parent, which makes them exclude each other.
        use12 = new QRadioButton(QStringLiteral("Use 1 && 2"), w);
        use13 = new QRadioButton(QStringLiteral("Use 1 && 3"), w);
        grid->addWidget(new QLabel(QStringLiteral("Ratio Mixing"), w), 0, 0);
        grid->addWidget(ratio, 0, 1);
        grid->addWidget(sequential, 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Sequential Delay (ms)"), w), 0, 3);
        grid->addWidget(sequentialDelay, 0, 4);
        grid->addWidget(use12, 1, 1);
        grid->addWidget(use13, 1, 2);
        const char* const heads[6] = {"Drive volume (ul)", "Drive speed (ul/ms)", "Drive time (ms)",
                                      "Drive delay (ms)", "Current volume (ml)", "Shots left"};
        for (int c = 0; c < 6; ++c)
            grid->addWidget(new QLabel(QString::fromLatin1(heads[c]), w), 2, c + 1);
        const auto& names = SshuPaneModel::SyringeTexts();
        for (int r = 0; r < 4; ++r) {
            grid->addWidget(new QLabel(Text(names[size_t(r + 1)]), w), r + 3, 0);
            for (int c = 0; c < 5; ++c) {
                // Take and Show address these cells by column: 0 volume, 1 speed, 2 time, 3 delay,
                // 4 current volume. The last is in ml, and its six decimals resolve 0.001 ul, the
                // same step as the three decimals of the ul volume in column 0.
                driveCells[r][c] = Number(w, 0, 1e6, c == 4 ? 6 : 3);
                grid->addWidget(driveCells[r][c], r + 3, c + 1);
            }
            shotsLeft[r] = ReadOnly(w);
            grid->addWidget(shotsLeft[r], r + 3, 6);
        }
        driveSet = new QPushButton(QStringLiteral("Se&t"), w);
        driveButton = new QPushButton(QStringLiteral("Drive"), w);
        grid->addWidget(driveSet, 7, 5);
        grid->addWidget(driveButton, 7, 6);
        // activated answers to the user's choice only. With currentIndexChanged, the
        // setCurrentIndex in Show would call the model again from within a refresh.
        connect(ratio, &QComboBox::activated, this,
                [this](int row) { Run([this, row] { m_model.OnRatioChanged(row); }); });
        connect(use12, &QRadioButton::clicked, this, [this] { Run([this] { m_model.OnPartnerClicked(); }); });
        connect(use13, &QRadioButton::clicked, this, [this] { Run([this] { m_model.OnPartnerClicked(); }); });
        connect(driveSet, &QPushButton::clicked, this, [this] { Run([this] { m_model.OnDriveSet(); }); });
        connect(driveButton, &QPushButton::clicked, this, [this] { Run([this] { m_model.DriveCycle(); }); });
    }
    // Drive profiles.
    {
        QWidget* w = page(7);
        auto* layout7 = new QVBoxLayout(w);
        // Show fills these rows by position, so this order must match the values array there:
        // total, accel, slew, decel, delay.
        const char* const rows[5] = {"Total drive time (ms)", "Accel. time (ms)", "Slew time (ms)",
                                     "Decel. time (ms)", "Drive start delay (ms)"};
        for (int m = 0; m < 3; ++m) {
            auto* group = new QGroupBox(QStringLiteral("Drive Motor %1 Timings").arg(m + 1), w);
            auto* form = new QFormLayout(group);
            for (int c = 0; c < 5; ++c) {
                profileCells[m][c] = ReadOnly(group);
                form->addRow(QString::fromLatin1(rows[c]), profileCells[m][c]);
            }
            layout7->addWidget(group);
        }
        profilesUpdate = new QPushButton(QStringLiteral("Update"), w);
        layout7->addWidget(profilesUpdate);
        connect(profilesUpdate, &QPushButton::clicked, this,
                [this] { Run([this] { m_model.OnProfilesUpdate(); }); });
    }

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    layout->addWidget(buttons);
    // OK keeps what was not sent with a page's own buttons out of the unit.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    // Connected only now because Show writes to the widgets without null checks, so a change
    // reported before all pages were built would reach widgets that do not exist yet.
    m_model.onChanged = [this] { Show(); };

    m_model.InitPages();
    // Fills the pages whether or not InitPages reported a change through onChanged.
    Show();
}

// Stores the sheet before the model acts, so that what is applied is what is on screen. The pane
// is needed only for the wait cursor, so a sheet made without one can still apply.
void CSSHUSetup::Apply() {
    if (m_pane) m_pane->Host().SetWaitCursor(true);
    Take();
    m_model.Apply();
    if (m_pane) m_pane->Host().SetWaitCursor(false);
}

// Copies the editable widgets of all pages into the model, whichever tab is in front. It returns
// at once while Show is writing: widgets not yet refreshed would otherwise put their old values
// back over the model's new ones. Ranges need no check here, since the spin boxes enforce their
// own.
void CSSHUSetup::Take() {
    if (m_showing) return;
    SshuSheetModel& m = m_model;
    for (int i = 0; i < 4; ++i) {
        m.solutions.name[i] = Std(solName[i]->text());
        m.solutions.concentration[i] = solConc[i]->value();
        m.solutions.unit[i] = solUnit[i]->currentIndex();
    }
    // enable[i] is drive i + 1, here as in the model.
    for (int i = 0; i < 5; ++i) m.drives.enable[i] = enable[i]->isChecked();
    m.emptying.speed = emptySpeed->value();
    m.filling.speed = fillSpeed->value();
    for (int i = 0; i < 4; ++i) m.filling.volume[i] = fillVolume[i]->value();
    m.filling.emptyFirst = fillEmptyFirst->isChecked();
    m.wasting.volumeUl = wasteVolume->value();
    auto& d = m.driving;
    d.ratioRow = ratio->currentIndex();
    d.sequential = sequential->isChecked();
    d.sequentialDelay = sequentialDelay->value();
    // 0 means syringes 1 and 2, 1 means 1 and 3, and -1 that neither button is down. Show turns
    // the same three values back into button states.
    d.partnerMode = use12->isChecked() ? 0 : use13->isChecked() ? 1 : -1;
    for (int r = 0; r < 4; ++r) {
        d.volume[r] = driveCells[r][0]->value();
        d.speed[r] = driveCells[r][1]->value();
        d.time[r] = driveCells[r][2]->value();
        d.delay[r] = driveCells[r][3]->value();
        d.current[r] = driveCells[r][4]->value();
    }
}

// Writes the whole model to the widgets, with m_showing raised from the first write to the last.
// It serves as the model's onChanged callback, so it may run in the middle of a handler, and it
// replaces whatever was typed but not yet taken.
void CSSHUSetup::Show() {
    m_showing = true;
    const SshuSheetModel& m = m_model;
    for (int i = 0; i < 4; ++i) {
        solName[i]->setText(Text(m.solutions.name[i]));
        solConc[i]->setValue(m.solutions.concentration[i]);
        solUnit[i]->setCurrentIndex(m.solutions.unit[i]);
    }
    for (int i = 0; i < 5; ++i) enable[i]->setChecked(m.drives.enable[i]);
    emptySpeed->setValue(m.emptying.speed);
    fillSpeed->setValue(m.filling.speed);
    for (int i = 0; i < 4; ++i) fillVolume[i]->setValue(m.filling.volume[i]);
    fillEmptyFirst->setChecked(m.filling.emptyFirst);
    wasteVolume->setValue(m.wasting.volumeUl);
    const auto& d = m.driving;
    ratio->setCurrentIndex(d.ratioRow);
    sequential->setChecked(d.sequential);
    sequentialDelay->setValue(d.sequentialDelay);
    // Qt does not let the checked button of an exclusive group be unchecked by setChecked(false),
    // so a partnerMode of -1 could not be shown after 0 or 1. Exclusion is lifted while both
    // buttons are set and then restored for the user's clicks.
    use12->setAutoExclusive(false);
    use13->setAutoExclusive(false);
    use12->setChecked(d.partnerMode == 0);
    use13->setChecked(d.partnerMode == 1);
    use12->setAutoExclusive(true);
    use13->setAutoExclusive(true);
    for (int r = 0; r < 4; ++r) {
        driveCells[r][0]->setValue(d.volume[r]);
        driveCells[r][1]->setValue(d.speed[r]);
        driveCells[r][2]->setValue(d.time[r]);
        driveCells[r][3]->setValue(d.delay[r]);
        driveCells[r][4]->setValue(d.current[r]);
        shotsLeft[r]->setText(QString::number(d.shotsLeft[r]));
        // RowEnabled counts syringes from 1 and the arrays from 0, so row 0 asks about syringe 1.
        const bool on = d.RowEnabled(r + 1);
        // The casts give the list one element type, as the cells are spin boxes and the shots a
        // line edit. A disabled cell keeps its value and is still read by Take.
        for (QWidget* c : {static_cast<QWidget*>(driveCells[r][0]), static_cast<QWidget*>(driveCells[r][1]),
                           static_cast<QWidget*>(driveCells[r][2]), static_cast<QWidget*>(driveCells[r][3]),
                           static_cast<QWidget*>(driveCells[r][4]), static_cast<QWidget*>(shotsLeft[r])})
            c->setEnabled(on);
    }
    const auto& p = m.profiles;
    for (int i = 0; i < 3; ++i) {
        // Same order as the row labels in the constructor. The values are shown with one decimal,
        // so 12.34 reads 12.3, and as the edits are read-only the rounded text never goes back to
        // the model.
        const double values[5] = {p.total[i], p.accel[i], p.slew[i], p.decel[i], p.delay[i]};
        for (int c = 0; c < 5; ++c) profileCells[i][c]->setText(QString::number(values[c], 'f', 1));
    }
    m_showing = false;
}

// ---- Page ------------------------------------------------------------------------

CSSHUWin::CSSHUWin(QWidget* parent) : CSSHUWin(g_SSHU, parent) {}

// Only the host and the model are made here; the widgets follow in OnInitDialog. Until then Take
// and Show return at their null tests, so onChanged can be connected already.
CSSHUWin::CSSHUWin(SSHUDevice* device, QWidget* parent)
    : CStackedPageEx(SshuPaneModel::kPageId, parent), m_host(this, Handle()),
      m_model(m_host, device) {
    setObjectName(QStringLiteral("SSHUWin"));
    m_model.onChanged = [this] { Show(); };
}

// Deregisters the listeners while the model and its host still exist. The application is asked to
// forget the page only if m_joined says it was added, and the test on GetApp covers a page that
// outlives the application object.
CSSHUWin::~CSSHUWin() {
    m_model.RegisterListeners(false);
    if (auto* app = GetApp(); app && m_joined) app->RemoveNotifyWindow(this);
}

// Builds and connects the widgets first and initialises the model last, so that a change reported
// during Init finds the widgets in place. The closing Show fills them even if nothing was
// reported.
bool CSSHUWin::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Text(SshuPaneModel::kGroupText), this);
    layout->addWidget(group);
    auto* grid = new QGridLayout(group);
    m_temperature = ReadOnly(group);
    m_shots = ReadOnly(group);
    m_syringe = new QComboBox(group);
    // Here the list keeps entry 0, so its index is the model's selectedSyringe as it stands,
    // without the shift by one used on the set-up sheet.
    for (const auto& t : SshuPaneModel::SyringeTexts()) m_syringe->addItem(Text(t));
    m_drive = new QPushButton(QStringLiteral("&Drive"), group);
    m_fill = new QPushButton(QStringLiteral("F&ill"), group);
    m_setup = new QPushButton(QStringLiteral("&Setup..."), group);
    m_empty = new QPushButton(QStringLiteral("Empt&y"), group);
    m_waste = new QPushButton(QStringLiteral("&Waste"), group);
    grid->addWidget(new QLabel(QStringLiteral("Temperature (C)"), group), 0, 0);
    grid->addWidget(m_temperature, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Shots left"), group), 1, 0);
    grid->addWidget(m_shots, 1, 1);
    grid->addWidget(m_syringe, 2, 0, 1, 2);
    grid->addWidget(m_fill, 3, 0);
    grid->addWidget(m_empty, 3, 1);
    grid->addWidget(m_waste, 4, 0);
    grid->addWidget(m_drive, 4, 1);
    grid->addWidget(m_setup, 5, 0);
    // activated is raised by the user's choice but not by the setCurrentIndex in Show, so
    // refreshing the page does not select the syringe again.
    connect(m_syringe, &QComboBox::activated, this, [this](int index) {
        Take();
        m_model.OnSyringeSelected(index);
        Show();
    });
    // Fill and Empty do not refresh the page themselves; that happens when the model calls
    // onChanged or when one of the unit's messages reaches OnPrivateMessage.
    connect(m_fill, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnFill();
    });
    connect(m_empty, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnEmpty();
    });
    connect(m_waste, &QPushButton::clicked, this, [this] { m_model.OnWaste(); });
    connect(m_drive, &QPushButton::clicked, this, [this] {
        Take();
        m_model.DriveSequence();
        Show();
    });
    connect(m_setup, &QPushButton::clicked, this, [this] { OnSetup(); });
    m_model.Init();
    Show();
    return true;
}

// The syringe is the only value the user can set on this page; temperature and shots are
// read-only. Before OnInitDialog there is no list to read, and the model keeps what it has.
void CSSHUWin::Take() {
    if (m_syringe) m_model.selectedSyringe = m_syringe->currentIndex();
}

void CSSHUWin::Show() {
    // m_shots stands for the whole set of widgets: OnInitDialog makes the syringe list in the same
    // run, before the model is initialised, so the list needs no test of its own.
    if (!m_shots) return;
    m_shots->setText(QString::number(m_model.shotsLeft));
    m_syringe->setCurrentIndex(m_model.selectedSyringe);
}

// No Take is needed before the exchange, because picking a syringe in the list stores it in the
// model at once.
bool CSSHUWin::ExchangeTemplate(DataStore& templ, int direction) {
    return m_model.ExchangeDataStore(templ, direction);
}

// The model decides whether it wants refreshing, and the page's place in the application's notify
// list is then brought into line. m_joined records what the application was last told, so a second
// activation in the same state neither adds the page twice nor removes it twice.
void CSSHUWin::OnPageActivated(int32_t value) {
    m_model.OnPageActivated(value != 0);
    AppServices* app = GetApp();
    // With no application m_joined stays as it was, so the next activation compares again and
    // catches up.
    if (!app || m_model.refreshRegistered == m_joined) return;
    if (m_model.refreshRegistered) {
        app->AddNotifyWindow(this, 0);
        // The page has nothing to refresh: its place keeps no timer running.
        app->SetNeedsTicks(this, false);
    } else {
        app->RemoveNotifyWindow(this);
    }
    m_joined = m_model.refreshRegistered;
}

// The sheet has a model of its own on the same device and host. It lives on the stack and is gone
// on return, so a runSheet callback, which replaces the modal exec when one is set, must not keep
// a reference to it.
void CSSHUWin::OnSetup() {
    CSSHUSetup sheet(this, m_model.Device(), m_host, this);
    if (runSheet) runSheet(sheet);
    else sheet.exec();
    // Runs however the sheet was closed, since its buttons act on the device while it is still
    // open.
    Show();
}

// The unit's own messages go to the model and the rest to the base class.
intptr_t CSSHUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_KSHU_NOTIFY:
    case WM_SSHU_NOTIFY_447:
    case WM_SSHU_NOTIFY_448:
    case WM_SSHU_FILL:
    case WM_SSHU_EMPTY: {
        // The result is held so that the page can be refreshed after the model has handled the
        // message and before the sender gets its answer.
        const intptr_t r = m_model.OnMessage(message, wParam, lParam);
        Show();
        return r;
    }
    default: return CStackedPageEx::OnPrivateMessage(message, wParam, lParam);
    }
}
