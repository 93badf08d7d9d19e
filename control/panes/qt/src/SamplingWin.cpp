/*
 * Lets the user set how signals are sampled, through an adaptive page and a time-base page stacked
 * in one pane, and an advanced dialog that either page can open. Each page and the dialog has its
 * own model, with Show writing it to the widgets; the dialog and the time-base page read theirs
 * back with Take, while the adaptive page hands over each edit as it is made. The pane creates
 * both pages, gives their models and hosts to a SamplingModel that picks the page to show, and
 * routes messages and data exchange through it before refreshing both. The time-base page loads
 * its settings when it is built and stores them when it is destroyed.
 */
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SignalWin.h"

#include "devices/DevicePointers.h"
#include "devices/Shu.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PreferencesProfile.h"
#include "shell/qt/SmartEdit.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Latin-1 maps each byte to one character, so comparing converted text with an edit's text tells
// reliably whether the edit already shows the model's string.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

// Writes only when the text differs, because setText moves the cursor to the end and drops the
// selection and the undo history even for equal text.
void SetText(QLineEdit* edit, const std::string& text) {
    if (edit->text() != Text(text)) edit->setText(Text(text));
}

// The box is blocked because its editTextChanged handler takes all widgets and recalculates; fired
// halfway through a refresh it would read boxes not yet updated. Equal text is left alone, which
// keeps the cursor in place while the user types.
void SetEditText(QComboBox* box, const std::string& text) {
    const QSignalBlocker block(box);
    if (box->currentText() != Text(text)) box->setEditText(Text(text));
}

QComboBox* EditableBox(QWidget* parent, const std::vector<std::string>& items, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // Typed text stays in the edit and is not added to the list when Return is pressed, so the
    // list keeps only its given items.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& item : items) box->addItem(Text(item));
    return box;
}

// -1 stands for having no device to ask, so callers need no null test of their own.
int ShuSelection() { return g_vSHU ? g_vSHU->GetSelection() : -1; }

} // namespace

// ---- Advanced acquisition dialog ---------------------------------------------

CSamAdvDlg::CSamAdvDlg(PaneHost& host, Acquire* acquire, int seqMode, bool noOversampling,
                       QWidget* parent)
    : QDialog(parent), m_model(host, acquire) {
    setObjectName(QStringLiteral("SamAdvDlg"));
    setWindowTitle(QStringLiteral("Sampling - Advanced"));
    // Set ahead of Init, so that the model starts from the opening page's mode and oversampling
    // choice.
    m_model.seqMode = seqMode;
    m_model.noOversampling = noOversampling;
    m_model.Init();
    auto* form = new QFormLayout(this);
    // The period in microseconds and the sample counts, each with its spin;
    // all but the default count with a slider too.
    const auto withSlider = [this](CSmartEdit* edit) {
        edit->SetSlider(new CLinkSlider(Qt::Horizontal, this));
        return edit;
    };
    m_period = withSlider(DoubleEditWithSpin(this, 0.0, 1000.0, "%.1f", 0.1, "period"));
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(EditRowWithSpin(m_period));
    periodRow->addWidget(m_apply);
    form->addRow(QStringLiteral("Sample period (us)"), periodRow);
    m_samples = DoubleEditWithSpin(this, 0.0, 40000000.0, "%.0f", 10.0, "samples");
    m_min = withSlider(DoubleEditWithSpin(this, 0.0, 40000000.0, "%.0f", 10.0, "minimum"));
    m_max = withSlider(DoubleEditWithSpin(this, 0.0, 40000000.0, "%.0f", 100.0, "maximum"));
    m_lowHv = new QLineEdit(this);
    m_lowHv->setReadOnly(true);
    form->addRow(QStringLiteral("Default number of samples"), EditRowWithSpin(m_samples));
    form->addRow(QStringLiteral("Minimum number of samples:"), EditRowWithSpin(m_min));
    form->addRow(QStringLiteral("Maximum number of samples:"), EditRowWithSpin(m_max));
    form->addRow(QStringLiteral("PMT low HV warning limit"), m_lowHv);
    m_noOvs = new QCheckBox(QStringLiteral("&Disable oversampling"), this);
    form->addRow(m_noOvs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::ActionRole);
    form->addRow(buttons);
    // QDialog::accept is virtual, so OK runs the override below, which can refuse to close.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Reads the period alone, so a bad sample count elsewhere in the dialog does not hold up
    // applying it.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!Take(true)) return;
        m_model.OnApplyPeriod();
        Show();
    });
    connect(m_noOvs, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Take()) {
            // The click has already flipped the box. Take stores the new state only when it
            // succeeds, so the model still has the old one to put back.
            m_noOvs->setChecked(m_model.noOversampling);
            return;
        }
        m_model.OnOversamplingClicked(checked);
        Show();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!Take()) return;
        m_model.OnSave();
        Show();
    });
    Show();
}

// Works in two passes, checking first and storing second, so the model never holds half an entry:
// with a good period and an unreadable minimum, the period is not stored either. The first bad
// field ends the check, so one warning appears at a time. With periodOnly the counts are neither
// checked nor stored, but the oversampling box is.
bool CSamAdvDlg::Take(bool periodOnly) {
    // Every number in use must read as one within its range: otherwise a
    // warning names it, it shows the value it had, and nothing is taken.
    const struct {
        CSmartEdit* edit;
        const char* field;
        // A reference into the model, so the second pass writes straight to it and the first can
        // restore the edit from it.
        std::string& text;
        bool read;
    } numbers[] = {
        {m_period, "Sample period (us)", m_model.periodText, m_model.periodEnabled},
        {m_samples, "Default number of samples", m_model.samplesText, !periodOnly && m_model.countsEnabled},
        {m_min, "Minimum number of samples", m_model.minText, !periodOnly && m_model.countsEnabled},
        {m_max, "Maximum number of samples", m_model.maxText, !periodOnly && m_model.countsEnabled},
    };
    for (const auto& n : numbers) {
        double value = 0.0;
        // Fields that are not in use are skipped before they are parsed, so text left in a
        // disabled edit cannot cause a refusal.
        if (n.read && !n.edit->TakeDoubleValue(n.field, value)) {
            SetText(n.edit, n.text);
            return false;
        }
    }
    for (const auto& n : numbers)
        if (n.read) n.text = Std(n.edit->text());
    m_model.noOversampling = m_noOvs->isChecked();
    return true;
}

// Needs no guard against its own writes, since the handlers connected in the constructor answer to
// clicks, which setText and setChecked do not raise.
void CSamAdvDlg::Show() {
    SetText(m_period, m_model.periodText);
    SetText(m_samples, m_model.samplesText);
    SetText(m_min, m_model.minText);
    SetText(m_max, m_model.maxText);
    SetText(m_lowHv, m_model.lowHvText);
    m_noOvs->setChecked(m_model.noOversampling);
    const auto enable = [](CSmartEdit* edit, bool on) {
        // An edit may lack a slider, as the default sample count does, hence the null test on each
        // widget.
        for (QWidget* w : std::initializer_list<QWidget*>{edit, edit->Spin(), edit->Slider()})
            if (w) w->setEnabled(on);
    };
    enable(m_period, m_model.periodEnabled);
    m_apply->setEnabled(m_model.periodEnabled);
    for (CSmartEdit* e : {m_samples, m_min, m_max}) enable(e, m_model.countsEnabled);
    m_save->setEnabled(m_model.saveEnabled);
}

// The dialog stays open if a number is refused or if the model's OnOK returns false. Show after a
// successful accept is harmless: closing only hides the dialog, and the page that opened it still
// holds it on its stack to read the model.
void CSamAdvDlg::accept() {
    if (!Take()) return;
    if (m_model.OnOK()) QDialog::accept();
    Show();
}

// ---- Adaptive sampling page --------------------------------------------------

CSamAdaptiveWin::CSamAdaptiveWin(Acquire* acquire, QWidget* parent)
    : CStackedPageEx(124, parent), m_host(this, Handle()), m_acquire(acquire),
      m_model(m_host, acquire) {}

CSamAdaptiveWin::~CSamAdaptiveWin() = default;

bool CSamAdaptiveWin::OnInitDialog() {
    setObjectName(QStringLiteral("SamAdaptiveWin"));
    auto* form = new QFormLayout(this);
    // The time controls share one container so that Show can hide them together and leave the scan
    // time visible.
    m_timeControls = new QWidget(this);
    auto* timeForm = new QFormLayout(m_timeControls);
    timeForm->setContentsMargins(0, 0, 0, 0);
    // Seconds from 0 to 1000, stepped by a tenth by its spin.
    m_time = DoubleEditWithSpin(m_timeControls, 0.0, 1000.0, "%.4f", 0.1, "timePerPoint");
    m_current = new QLineEdit(m_timeControls);
    m_current->setReadOnly(true);
    m_adaptive = new QCheckBox(QStringLiteral("Enable Adaptive Sampling"), m_timeControls);
    m_advanced = new QPushButton(QStringLiteral("Adv..."), m_timeControls);
    timeForm->addRow(QStringLiteral("Time-per-point (s):"), EditRowWithSpin(m_time));
    timeForm->addRow(QStringLiteral("Current Time-per-point (s):"), m_current);
    timeForm->addRow(m_adaptive, m_advanced);
    m_scanTime = new QLineEdit(this);
    m_scanTime->setObjectName(QStringLiteral("scanTime"));
    m_scanTime->setReadOnly(true);
    form->addRow(m_timeControls);
    form->addRow(QStringLiteral("Approximate scan-time:"), m_scanTime);

    // Typed or stepped by the spin (not what Show puts there): a time from 0
    // to 1000 s is taken at once; anything else is not, and once the edit
    // is left a warning names the field and the time in use is shown again.
    connect(m_time, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The Show below runs while this signal is still being handled; without the m_showing test
        // its own change to the edit would come back here and be taken as a new entry.
        if (m_showing || !m_time->Model().ReadField(Std(text))) return;
        m_model.OnTimeEdited(Std(text));
        Show();
    });
    connect(m_time, &QLineEdit::editingFinished, this, [this] {
        double time = 0.0;
        if (m_time->TakeDoubleValue("Time-per-point (s)", time)) return;
        // The time put back is the one already in use, so the flag keeps textChanged from handing
        // it to the model again.
        const QScopedValueRollback<bool> showing(m_showing, true);
        SetText(m_time, m_model.timeText);
    });
    connect(m_adaptive, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.OnAdaptiveClicked(checked);
        Show();
    });
    connect(m_advanced, &QPushButton::clicked, this, [this] {
        // The dialog works on a model of its own, started from this page's oversampling choice.
        CSamAdvDlg dialog(m_host, m_acquire, 0, m_model.noOversampling, this);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // The model is told of a cancelled dialog as well, with the flag to tell the two apart,
        // because Apply and Save act while the dialog is still open.
        m_model.OnAdvancedClosed(dialog.Model(), accepted);
        Show();
    });
    m_model.Init();
    Show();
    return true;
}

void CSamAdaptiveWin::Show() {
    // The pane may ask for a refresh before OnInitDialog has made the widgets.
    if (!m_time) return;
    // The rollback restores the earlier value instead of clearing the flag, so a Show that runs
    // inside another one does not lower the guard too soon.
    const QScopedValueRollback<bool> showing(m_showing, true);
    // An edit that has the focus is left alone, as rewriting it would replace what is being typed
    // and move the cursor. If the entry turns out bad, the editingFinished handler puts the
    // model's time back.
    if (!m_time->hasFocus()) SetText(m_time, m_model.timeText);
    SetText(m_current, m_model.currentText);
    SetText(m_scanTime, m_model.scanTimeText);
    m_adaptive->setChecked(m_model.adaptive);
    for (QWidget* w : std::initializer_list<QWidget*>{m_time, m_time->Spin(), m_adaptive, m_advanced})
        w->setEnabled(m_model.controlsEnabled);
    m_timeControls->setVisible(m_model.timeControlsVisible);
}

// Each message goes to the model, not to the base class, and the page is refreshed afterwards
// whatever the message was.
intptr_t CSamAdaptiveWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

// ---- Time-base page ----------------------------------------------------------

CSamTBWin::CSamTBWin(Acquire* acquire, Acquire* pdaAcquire, PDA* pda, QWidget* parent)
    : CStackedPageEx(126, parent), m_host(this, Handle()), m_acquire(acquire),
      m_model(m_host, acquire, pdaAcquire, pda) {}

// Stores what the model holds without reading the widgets, which is enough because typing and
// clicking pass their changes to the model as they happen. The sync writes the settings out before
// the object is released.
CSamTBWin::~CSamTBWin() {
    auto settings = support::qt::UserSettings();
    SettingsProfile profile(*settings);
    m_model.WriteProfile(profile);
    settings->sync();
}

bool CSamTBWin::OnInitDialog() {
    setObjectName(QStringLiteral("SamTBWin"));
    auto* grid = new QGridLayout(this);
    m_trigger = new QComboBox(this);
    for (const auto& item : TimeBaseModel::TriggerItems()) m_trigger->addItem(Text(item));
    m_pressureHold = new QCheckBox(QStringLiteral("Pressure hold"), this);
    m_pressureHold->setEnabled(false);
    m_timeBox = EditableBox(this, TimeBaseModel::TimeItems(), "time");
    m_pointsBox = EditableBox(this, TimeBaseModel::PointsItems(), "points");
    m_samples = new QLabel(this);
    m_log = new QCheckBox(QStringLiteral("&Logarithmic"), this);
    m_split = new QCheckBox(QStringLiteral("&Split Timebase"), this);
    m_time2Box = EditableBox(this, TimeBaseModel::TimeItems(), "time2");
    m_points2Box = EditableBox(this, TimeBaseModel::PointsItems(), "points2");
    m_samples2 = new QLabel(this);
    m_period = new QLineEdit(this);
    m_period->setReadOnly(true);
    m_advanced = new QPushButton(QStringLiteral("&Adv..."), this);
    auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
    grid->addWidget(label("Trigger"), 0, 0);
    grid->addWidget(m_trigger, 0, 1);
    grid->addWidget(m_pressureHold, 0, 2, 1, 2);
    grid->addWidget(label("Time (s)"), 1, 0);
    grid->addWidget(m_timeBox, 1, 1);
    grid->addWidget(label("Points"), 1, 2);
    grid->addWidget(m_pointsBox, 1, 3);
    grid->addWidget(label("Samples:"), 2, 2);
    grid->addWidget(m_samples, 2, 3);
    grid->addWidget(m_log, 3, 0, 1, 2);
    grid->addWidget(m_split, 3, 2, 1, 2);
    grid->addWidget(m_time2Box, 4, 1);
    grid->addWidget(m_points2Box, 4, 3);
    grid->addWidget(m_samples2, 5, 3);
    grid->addWidget(label("Sample period"), 6, 0);
    grid->addWidget(m_period, 6, 1);
    grid->addWidget(m_advanced, 6, 3);

    // The recalculation is posted, not called, so the handler finishes first. The message comes
    // back through OnPrivateMessage, which lets the model work and then refreshes the page.
    auto recalc = [this] { m_host.PostToSelf(WM_TIMEBASE_RECALC, 0, 0); };
    connect(m_trigger, &QComboBox::activated, this, [this, recalc](int index) {
        // No Take beforehand: the model still holds the previous trigger when it is given the new
        // one.
        m_model.SelectTrigger(index);
        Show();
        recalc();
    });
    connect(m_pressureHold, &QCheckBox::clicked, this, [this, recalc] {
        Take();
        recalc();
        // Take has already stored the click, so the view is sent the new state, 1 for held and 0
        // for released.
        m_host.PostToView(WM_SHU_NOTIFY, 0, m_model.pressureHold ? 1 : 0);
    });
    connect(m_log, &QCheckBox::clicked, this, [this, recalc](bool checked) {
        Take();
        m_model.OnLogClicked(checked);
        Show();
        recalc();
    });
    connect(m_split, &QCheckBox::clicked, this, [this, recalc](bool checked) {
        // Take comes first so that the model splits the times and points now in the boxes; it also
        // stores the new tick, which the next line sets back.
        Take();
        m_model.split = !checked; // the state before the click
        m_model.OnSplitClicked(checked);
        Show();
        recalc();
    });
    for (QComboBox* box : {m_timeBox, m_pointsBox, m_time2Box, m_points2Box}) {
        // Picking an item from a list also changes the edit text, so both handlers run for a pick,
        // while typing runs only the second one.
        connect(box, &QComboBox::activated, this, [this, recalc] {
            Take();
            recalc();
        });
        // Tells the model which kind of field was edited: 1 for either time box, 2 for either
        // points box.
        const int how = (box == m_timeBox || box == m_time2Box) ? 1 : 2;
        // Recalculates on each keystroke, directly and not by message. Show then leaves the box
        // being typed in untouched as long as the model kept its text.
        connect(box, &QComboBox::editTextChanged, this, [this, how] {
            Take();
            m_model.RecalculateTimebase(how);
            Show();
        });
    }
    connect(m_advanced, &QPushButton::clicked, this, [this, recalc] {
        CSamAdvDlg dialog(m_host, m_acquire, m_model.seqMode, m_model.noOversampling, this);
        // The period and the oversampling choice are copied only on OK, yet the recalculation is
        // asked for after a cancel too, since Apply and Save may already have taken effect.
        if (dialog.exec() == QDialog::Accepted) {
            m_model.samplePeriod = dialog.Model().samplePeriod;
            m_model.noOversampling = dialog.Model().noOversampling;
        }
        recalc();
    });

    auto settings = support::qt::UserSettings();
    SettingsProfile profile(*settings);
    // Init comes after the connections and before the first Show, so the page opens with the
    // stored values. The selection passed in is -1 when there is no device.
    m_model.Init(&profile, ShuSelection());
    settings->sync();
    Show();
    return true;
}

// Passes 0 where edits pass 1 or 2, as no single box was edited here.
void CSamTBWin::OnOK() {
    Take();
    m_model.RecalculateTimebase(0);
    Show();
}

// Stores the texts as typed and leaves parsing to the model. It tests no pointers, so OnInitDialog
// must have run.
void CSamTBWin::Take() {
    m_model.trigger = m_trigger->currentIndex();
    m_model.pressureHold = m_pressureHold->isChecked();
    m_model.log = m_log->isChecked();
    m_model.split = m_split->isChecked();
    m_model.timeText = Std(m_timeBox->currentText());
    m_model.pointsText = Std(m_pointsBox->currentText());
    m_model.time2Text = Std(m_time2Box->currentText());
    m_model.points2Text = Std(m_points2Box->currentText());
}

void CSamTBWin::Show() {
    if (!m_trigger) return;
    {
        // The blockers last to the closing brace, so these four writes go unnoticed by anything
        // connected to the widgets. The edit boxes below are blocked one by one in SetEditText.
        const QSignalBlocker b1(m_trigger), b2(m_log), b3(m_split), b4(m_pressureHold);
        m_trigger->setCurrentIndex(m_model.trigger);
        m_log->setChecked(m_model.log);
        m_split->setChecked(m_model.split);
        m_pressureHold->setChecked(m_model.pressureHold);
    }
    SetEditText(m_timeBox, m_model.timeText);
    SetEditText(m_pointsBox, m_model.pointsText);
    SetEditText(m_time2Box, m_model.time2Text);
    SetEditText(m_points2Box, m_model.points2Text);
    m_samples->setText(Text(m_model.samplesText));
    m_samples2->setText(Text(m_model.samples2Text));
    SetText(m_period, m_model.periodText);
    const bool on = m_model.controlsEnabled;
    for (QWidget* w : std::initializer_list<QWidget*>{m_timeBox, m_pointsBox, m_trigger,
                                                      m_advanced, m_log, m_split})
        w->setEnabled(on);
    // The second pair is used only for a split time base, so it needs both the split tick and the
    // general permission.
    m_time2Box->setEnabled(m_model.split && on);
    m_points2Box->setEnabled(m_model.split && on);
    // The hold applies only to trigger row 1. There it stays usable while ticked even if the other
    // controls are locked, so the user can still release it; when it is not ticked and the
    // controls are locked, it is locked as well.
    m_pressureHold->setEnabled(m_model.trigger == 1 && (on || m_model.pressureHold));
}

intptr_t CSamTBWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

// Counterpart of OnPrivateMessage for messages that arrive as a whole object, with the same
// refresh afterwards.
intptr_t CSamTBWin::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = m_model.OnMessageValue(message);
    Show();
    return result;
}

// ---- Pane -----------------------------------------------------------------------

CSamplingWin::CSamplingWin(QWidget* parent)
    : CSamplingWin(g_Acquire, g_PdaAcquire, g_PDA, parent) {}

// Sets up only the area the pages will fill. The pages and the model that joins them are made in
// Init, and until then the message and exchange methods return early.
CSamplingWin::CSamplingWin(Acquire* acquire, Acquire* pdaAcquire, PDA* pda, QWidget* parent)
    : CStackedDialog(1116, 123, parent), m_acquire(acquire), m_pdaAcquire(pdaAcquire), m_pda(pda) {
    setObjectName(QStringLiteral("SamplingWin"));
    auto* layout = new QVBoxLayout(this);
    m_pageArea = new QWidget(this);
    layout->addWidget(m_pageArea);
    SetPlaceholder(m_pageArea);
}

// The model goes first because it holds pointers into the pages' models and hosts, which
// DestroyAllPages is about to invalidate.
CSamplingWin::~CSamplingWin() {
    m_model.reset();
    DestroyAllPages();
}

// The order matters: AddPage leads to CreatePage, which sets m_adaptive and m_timeBase, and only
// then can their models and hosts be handed to the SamplingModel. The null tests let the pane work
// with a page left out.
void CSamplingWin::Init() {
    AddPage(SamplingModel::kAdaptivePage);
    AddPage(SamplingModel::kTimeBasePage);
    SamplingModel::Pages pages;
    if (m_adaptive) {
        pages.adaptive = &m_adaptive->Model();
        pages.adaptiveHost = &m_adaptive->Host();
    }
    if (m_timeBase) {
        pages.timeBase = &m_timeBase->Model();
        pages.timeBaseHost = &m_timeBase->Host();
    }
    m_model = std::make_unique<SamplingModel>(pages);
    // Set before the model's Init, so that a page chosen there can be brought to the front.
    m_model->SetPageShower([this](int id) { ActivatePage(static_cast<unsigned>(id)); });
    StackPages(*this, m_pageArea);
    m_model->Init();
    // Setting up the joint model may have changed the adaptive model since that page was last
    // drawn.
    if (m_adaptive) m_adaptive->Show();
}

// Besides making the page it keeps a plain pointer to it for Init and the later refreshes. The
// pages get no parent here and are taken down by DestroyAllPages. An unknown id gives null.
CStackedPageEx* CSamplingWin::CreatePage(unsigned pageId) {
    if (pageId == SamplingModel::kAdaptivePage) return m_adaptive = new CSamAdaptiveWin(m_acquire);
    if (pageId == SamplingModel::kTimeBasePage)
        return m_timeBase = new CSamTBWin(m_acquire, m_pdaAcquire, m_pda);
    return nullptr;
}

void CSamplingWin::OnPageChanged(unsigned, bool) {
    // The model activates the pages it shows.
}

bool CSamplingWin::ExchangeDataStore(DataStore& store, int direction) {
    if (!m_model) return false;
    // For any direction but 1 the time-base widgets are read first, if that page serves the
    // current mode, so the exchange works from what is on screen. For 1 they are left unread, so
    // their old contents cannot replace values the exchange is about to set.
    if (direction != 1 && m_timeBase &&
        SamplingModel::PageForMode(m_model->Mode()) == SamplingModel::kTimeBasePage)
        m_timeBase->Take();
    const bool ok = m_model->ExchangeDataStore(store, direction);
    // Both pages are refreshed even if the exchange failed, as the models may have changed before
    // it gave up.
    if (m_adaptive) m_adaptive->Show();
    if (m_timeBase) m_timeBase->Show();
    return ok;
}

// Uses a static function and the acquisition object alone, so it also works before Init has made
// the model.
bool CSamplingWin::ResetSampleCount() { return SamplingModel::ResetSampleCount(m_acquire); }

intptr_t CSamplingWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Messages that arrive before Init are answered with 0.
    if (!m_model) return 0;
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    // One message can touch either page's model, so both are redrawn and not just the page in
    // front.
    if (m_adaptive) m_adaptive->Show();
    if (m_timeBase) m_timeBase->Show();
    return result;
}
