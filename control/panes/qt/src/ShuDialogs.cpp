/*
 * Four setup dialogs: titration, stirrer, a single sample and a multi-cell sample. They share one
 * scheme: Take() copies the controls into the model, the model acts, Show() copies it back, and
 * accept() closes only if the model agrees. Constructors build and connect the controls; Init()
 * must follow to fill them. The titrator and the stirrer answer later than they are asked, so
 * their dialogs redraw when the answer comes, and once more after the waiting time has run out.
 */
#include "panes/qt/ShuDialogs.h"

#include "panes/qt/DisplayPoll.h"

#include "panes/ConcentrationUnits.h"
#include "panes/ESHUModel.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "acquisition/DisplayReader.h"

#include <cmath>
#include <cstdlib>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
// The counterpart of Text(): the models hold Latin-1 bytes, so characters outside that set do not
// survive the trip.
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

QDoubleSpinBox* Numeric(QWidget* parent, double low, double high, int decimals, double step) {
    auto* box = new QDoubleSpinBox(parent);
    // The limits are rounded to the decimals in force, two by default, until setDecimals() is
    // called. The callers here pass whole numbers, which that does not alter.
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    return box;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // accept() is virtual, so OK reaches the dialog's own override and its check by the model.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void FillUnits(QComboBox* box) {
    // Rows follow the order of the table, so the row number serves as the model's unitIndex.
    for (const char* unit : kConcentrationUnits) box->addItem(QString::fromLatin1(unit));
}

void SetPlain(QPlainTextEdit* edit, const std::string& text) {
    // Setting equal text again would throw the cursor back to the start and clear the undo
    // history, so only a real difference is written.
    if (edit->toPlainText() != Text(text)) {
        const QSignalBlocker block(edit);
        edit->setPlainText(Text(text));
    }
}

// Show() finds an entry by its numeric value within 0.0001, so entries must differ by more than
// that; the closest two here are 0.005 apart.
constexpr const char* kCapacities[] = {"0.005", "0.01", "0.02", "0.025", "0.05", "0.1",
                                       "0.2",   "0.25", "0.4",  "0.5",   "1.0",  "2.0",
                                       "2.5",   "4.0",  "5.0",  "10.0",  "25.0"};
constexpr const char* kPathlengths[] = {"0.1", "0.5", "1", "2.5", "4.0", "5.0", "10.0", "20.0"};

} // namespace

// ---- Titration ---------------------------------------------------------------------------

CTitrationDlg::CTitrationDlg(PaneHost& host, Titrator* titrator, QWidget* parent)
    : QDialog(parent), m_model(host, titrator) {
    setWindowTitle(QStringLiteral("Titration"));
    auto* layout = new QVBoxLayout(this);
    m_enable = new QCheckBox(QStringLiteral("Enable Titration"), this);
    layout->addWidget(m_enable);
    m_titratorStatus = new QLabel(this);
    layout->addWidget(m_titratorStatus);
    // Holds everything that depends on titration being enabled, so Show() can grey it in one
    // sweep. The enable tick, the status and OK and Cancel stay outside and remain usable.
    m_body = new QWidget(this);
    auto* grid = new QGridLayout(m_body);
    const char* const modeTexts[3] = {
        "Single Syringe - Addition of solution 1 to specified volumes.",
        "Dual Syringe - Withdrawal / Addition of solution 1 to specified concentrations.",
        "Dual Syringe - Withdrawal / Addition of solution 1 by specified volumes."};
    for (int i = 0; i < 3; ++i) {
        // The index of the button is the model's mode number, 0 to 2, both in Take() and in
        // Show().
        m_modes[i] = new QRadioButton(QString::fromLatin1(modeTexts[i]), m_body);
        grid->addWidget(m_modes[i], i, 0, 1, 4);
    }
    auto* form = new QFormLayout;
    m_capacity = new QComboBox(m_body);
    // Editable, so that a size missing from the list can be typed; Take() reads the text and not
    // the row.
    m_capacity->setEditable(true);
    for (const char* c : kCapacities) m_capacity->addItem(QString::fromLatin1(c));
    m_pathlength = new QComboBox(m_body);
    m_pathlength->setEditable(true);
    for (const char* p : kPathlengths) m_pathlength->addItem(QString::fromLatin1(p));
    m_initialVolume = Numeric(m_body, 0, 100, 6, 0.01);
    m_initialConc = Numeric(m_body, 0, 100, 6, 0.01);
    m_unit = new QComboBox(m_body);
    FillUnits(m_unit);
    m_unitText = new QLabel(m_body);
    m_description = new QLineEdit(m_body);
    // The prompt is shown, never taken as the description.
    m_description->setPlaceholderText(QString::fromLatin1(ESHUModel::kTitrantPrompt));
    m_syringeVolume = new QLineEdit(m_body);
    m_syringeConc = Numeric(m_body, 0, 100, 6, 0.01);
    form->addRow(QStringLiteral("Cuvette capacity (ml):"), m_capacity);
    form->addRow(QStringLiteral("Pathlength (mm):"), m_pathlength);
    form->addRow(QStringLiteral("Initial volume of solution in cuvette (ml):"), m_initialVolume);
    form->addRow(QStringLiteral("Initial concentration of titrant in cuvette:"), m_initialConc);
    form->addRow(m_unitText, m_unit);
    form->addRow(QStringLiteral("Solution 1 description:"), m_description);
    form->addRow(QStringLiteral("Volume of Syringe 1 (ml):"), m_syringeVolume);
    form->addRow(QStringLiteral("Concentration of solution in syringe 1:"), m_syringeConc);
    grid->addLayout(form, 3, 0, 1, 4);
    m_from = Numeric(m_body, 0, 100, 6, 0.01);
    m_to = Numeric(m_body, 0, 100, 6, 0.01);
    m_step = Numeric(m_body, 0, 100, 6, 0.01);
    m_generate = new QPushButton(QStringLiteral("Generate list >>"), m_body);
    auto* listForm = new QFormLayout;
    listForm->addRow(QStringLiteral("&From"), m_from);
    listForm->addRow(QStringLiteral("&To:"), m_to);
    listForm->addRow(QStringLiteral("Step:"), m_step);
    listForm->addRow(m_generate);
    grid->addLayout(listForm, 4, 0);
    m_volumes = new QPlainTextEdit(m_body);
    m_concentrations = new QPlainTextEdit(m_body);
    m_toConc = new QPushButton(QStringLiteral("-->"), m_body);
    m_toVol = new QPushButton(QStringLiteral("<--"), m_body);
    // The captions stand in row 5, below the two lists in row 4.
    grid->addWidget(new QLabel(QStringLiteral("Volumes (ml):"), m_body), 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Concentrations:"), m_body), 5, 3);
    grid->addWidget(m_volumes, 4, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(m_toConc);
    arrows->addWidget(m_toVol);
    grid->addLayout(arrows, 4, 2);
    grid->addWidget(m_concentrations, 4, 3);
    m_total = new QLabel(m_body);
    m_total->setWordWrap(true);
    m_lines = new QLabel(m_body);
    grid->addWidget(new QLabel(QStringLiteral("Total volume of titrant required:"), m_body), 6, 0);
    grid->addWidget(m_total, 6, 1);
    grid->addWidget(m_lines, 6, 3);
    m_autoCorrect = new QCheckBox(QStringLiteral("A&uto correct for titrator errors."), m_body);
    auto* correct = new QPushButton(QStringLiteral("Correct Now"), m_body);
    auto* generateDim = new QPushButton(QStringLiteral("Generate Dimension"), m_body);
    auto* validate = new QPushButton(QStringLiteral("Validate"), m_body);
    auto* save = new QPushButton(QStringLiteral("&Save As Default"), m_body);
    auto* actions = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_autoCorrect, correct, generateDim,
                                                      validate, save})
        actions->addWidget(w);
    grid->addLayout(actions, 7, 0, 1, 4);
    layout->addWidget(m_body);
    layout->addWidget(OkCancel(this));

    // Wraps a step for a button: the controls are taken before it, so it works on what is typed,
    // and the model is shown after it. Steps that need another order have their own slots below.
    auto run = [this](auto step) {
        return [this, step] {
            Take();
            step();
            Show();
        };
    };
    connect(m_enable, &QCheckBox::clicked, this, run([this] {
                m_model.EnableTitration();
                // Runs before the wrapper's Show(), but only sets a timer, so the order does not
                // matter.
                ShowAgainWhenOverdue();
            }));
    // An answer is taken on the dialog's thread; what was typed meanwhile
    // is taken first, so that showing the answer keeps it. A call queued
    // for a dialog that has gone is dropped.
    m_model.SetTold([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                Take();
                m_model.Take();
                Show();
            },
            Qt::QueuedConnection);
    });
    for (int i = 0; i < 3; ++i) {
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] {
            // Take() reads the mode from the buttons, which already show the new one. The old mode
            // is put back so that OnModeClicked() can see the change: going from 0 to 1, Take()
            // sets 1, this restores 0, and the model is then told 1.
            const int old = m_model.mode;
            Take();
            m_model.mode = old;
            m_model.OnModeClicked(i);
            Show();
        });
    }
    connect(m_initialVolume, &QDoubleSpinBox::valueChanged, this, [this] {
        // setValue() in Show() fires this signal too. Without the guard, Take() would run in the
        // middle of Show() and copy controls not yet refreshed over the model's new values.
        if (m_showing) return;
        Take();
        m_model.OnInitialVolumeChanged();
        Show();
    });
    connect(m_initialConc, &QDoubleSpinBox::valueChanged, this, [this] {
        if (m_showing) return;
        Take();
        m_model.OnInitialConcentrationChanged();
        Show();
    });
    connect(m_unit, &QComboBox::activated, this, [this](int row) {
        Take();
        // Take() does not read the unit, so it is set here. The signal comes from a user's choice
        // and not from setCurrentIndex(), so no guard is needed.
        if (row >= 0) m_model.unitIndex = row;
        Show();
    });
    connect(m_volumes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing) return;
        m_model.volumesText = Std(m_volumes->toPlainText());
        m_model.OnVolumesTextChanged();
        // Just the total is refreshed while the user types; a full Show() would rewrite every
        // other control at each keystroke.
        m_total->setText(Text(m_model.totalText));
    });
    connect(m_concentrations, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing) return;
        m_model.concentrationsText = Std(m_concentrations->toPlainText());
        // Counts the lines of the list as it is typed; Show() sets the same label by the same
        // count.
        m_lines->setText(QString::number(CountListLines(m_model.concentrationsText)));
    });
    connect(m_toConc, &QPushButton::clicked, this, run([this] { m_model.OnToConcentrations(); }));
    connect(m_toVol, &QPushButton::clicked, this, run([this] { m_model.OnToVolumes(); }));
    connect(m_generate, &QPushButton::clicked, this, run([this] { m_model.GenerateList(); }));
    connect(generateDim, &QPushButton::clicked, this,
            run([this] { m_model.OnGenerateDimension(); }));
    connect(save, &QPushButton::clicked, this, run([this] { m_model.SaveAsDefault(); }));
    connect(m_autoCorrect, &QCheckBox::clicked, this,
            run([this] { m_model.OnAutoCorrectClicked(); }));
    connect(correct, &QPushButton::clicked, this, run([this] { m_model.CorrectVolumes(); }));
    connect(validate, &QPushButton::clicked, this, run([this] { m_model.OnValidate(); }));
}

void CTitrationDlg::Init() {
    m_model.SetUp();
    Show();
}

void CTitrationDlg::ShowAgainWhenOverdue() {
    // Nothing is pending, so there is no waiting time to watch.
    if (!m_model.Starting()) return;
    // Looks once more 50 ms after the limit for an answer. If none has come, no callback redraws
    // the dialog, and the status and the enable tick would go on showing the wait. The timer goes
    // with the dialog.
    QTimer::singleShot(DisplayReader::kNoAnswerAfter + std::chrono::milliseconds(50), this,
                       [this] { Show(); });
}

// Copies the controls into the model, except the unit, which its own slot keeps up to date.
void CTitrationDlg::Take() {
    m_model.enabled = m_enable->isChecked();
    for (int i = 0; i < 3; ++i)
        if (m_modes[i]->isChecked()) m_model.mode = i;
    // atof() reads the leading number and gives 0 where there is none: "2.5 ml" becomes 2.5, an
    // empty field 0.
    m_model.cuvetteCapacity = std::atof(Std(m_capacity->currentText()).c_str());
    m_model.pathlength = std::atof(Std(m_pathlength->currentText()).c_str());
    m_model.initialVolume = m_initialVolume->value();
    m_model.initialConcentration = m_initialConc->value();
    m_model.syringeConcentration = m_syringeConc->value();
    m_model.solutionDescription = Std(m_description->text());
    m_model.syringeVolume = std::atof(Std(m_syringeVolume->text()).c_str());
    m_model.autoCorrect = m_autoCorrect->isChecked();
    m_model.from = m_from->value();
    m_model.to = m_to->value();
    m_model.step = m_step->value();
    m_model.volumesText = Std(m_volumes->toPlainText());
    m_model.concentrationsText = Std(m_concentrations->toPlainText());
    // A list typed in mode 0 is the list of target volumes.
    if (m_model.mode == 0) m_model.volumeList = ParseListText(m_model.volumesText);
}

// Writes the model to the controls. While m_showing is set, the slots for the volumes,
// concentrations and lists return at once, so no half-written state is taken back.
void CTitrationDlg::Show() {
    m_showing = true;
    m_enable->setChecked(m_model.enabled);
    // Asked again only once the titrator has answered.
    m_enable->setEnabled(!m_model.Starting());
    m_titratorStatus->setText(Text(m_model.StatusText()));
    if (m_model.mode >= 0 && m_model.mode < 3) m_modes[m_model.mode]->setChecked(true);
    // Picks the list entry with the same value, however it is written: a pathlength of 1.0 selects
    // "1". A value not in the list is put in as text, so a capacity of 0.3 shows as "0.300000" and
    // a pathlength of 3 as "3.000".
    auto select = [](QComboBox* box, double value, const char* format) {
        for (int i = 0; i < box->count(); ++i) {
            if (std::fabs(box->itemText(i).toDouble() - value) < 0.0001) {
                box->setCurrentIndex(i);
                return;
            }
        }
        box->setEditText(QString::asprintf(format, value));
    };
    select(m_capacity, m_model.cuvetteCapacity, "%f");
    select(m_pathlength, m_model.pathlength, "%.3f");
    m_initialVolume->setValue(m_model.initialVolume);
    m_initialConc->setValue(m_model.initialConcentration);
    m_syringeConc->setValue(m_model.syringeConcentration);
    m_description->setText(Text(m_model.solutionDescription));
    m_syringeVolume->setText(QString::asprintf("%f", m_model.syringeVolume));
    m_autoCorrect->setChecked(m_model.autoCorrect);
    m_from->setValue(m_model.from);
    m_to->setValue(m_model.to);
    m_step->setValue(m_model.step);
    SetPlain(m_volumes, m_model.volumesText);
    SetPlain(m_concentrations, m_model.concentrationsText);
    m_total->setText(Text(m_model.totalText));
    m_lines->setText(QString::number(CountListLines(m_model.concentrationsText)));
    m_unit->setCurrentIndex(m_model.unitIndex);
    m_unitText->setText(Text(m_model.UnitText()));
    const auto e = m_model.GetEnables();
    // The sweep sets every control in the body alike, so the exceptions have to come after it.
    // When e.all is false they are skipped, or they would light up single controls in a greyed
    // body.
    for (QWidget* w : m_body->findChildren<QWidget*>()) w->setEnabled(e.all);
    if (e.all) {
        m_initialConc->setEnabled(e.initialConcentration);
        m_concentrations->setEnabled(e.concentrations);
        for (QWidget* w : std::initializer_list<QWidget*>{m_to, m_step, m_generate})
            w->setEnabled(e.generate);
        m_from->setEnabled(e.fromEdit);
        m_toConc->setEnabled(e.toConcentrations);
        m_toVol->setEnabled(e.toVolumes);
    }
    m_showing = false;
}

void CTitrationDlg::accept() {
    Take();
    // If the model refuses, the dialog stays open, and Show() displays whatever OnOK() has
    // changed.
    if (m_model.OnOK()) QDialog::accept();
    Show();
}

// ---- Stirrer ----------------------------------------------------------------------------

CShuStirrerDlg::CShuStirrerDlg(Stirrer* stirrer, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()), m_model(m_host, stirrer) {
    setWindowTitle(QStringLiteral("Stirrer setup"));
    auto* layout = new QVBoxLayout(this);
    // Holds what makes sense only with a stirrer connected. The speed box and the status are
    // children of the dialog itself, so the sweep in Show() does not grey them.
    m_stirrerControls = new QWidget(this);
    auto* grid = new QGridLayout(m_stirrerControls);
    m_slider = new QSlider(Qt::Horizontal, m_stirrerControls);
    m_slider->setRange(0, 255);
    grid->addWidget(m_slider, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Off"), m_stirrerControls), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Slow"), m_stirrerControls), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fast"), m_stirrerControls), 1, 2);
    m_stirTime = new QSpinBox(m_stirrerControls);
    m_stirTime->setRange(0, 6000);
    m_stopTime = new QSpinBox(m_stirrerControls);
    m_stopTime->setRange(0, 6000);
    grid->addWidget(new QLabel(QStringLiteral("Stirring time (s):"), m_stirrerControls), 2, 0);
    grid->addWidget(m_stirTime, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Settling time (s):"), m_stirrerControls), 3, 0);
    grid->addWidget(m_stopTime, 3, 1);
    m_auto = new QCheckBox(QStringLiteral("&Automatic stirrer control"), m_stirrerControls);
    grid->addWidget(m_auto, 4, 0, 1, 3);
    m_speed = new QSpinBox(this);
    // The same range as the slider, so that each value of one has a place on the other; Show()
    // widens it by one when the speed is unknown.
    m_speed->setRange(0, 255);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    layout->addWidget(m_speed);
    layout->addWidget(m_stirrerControls);
    layout->addWidget(OkCancel(this));
    connect(m_slider, &QSlider::valueChanged, m_speed, &QSpinBox::setValue);
    // The box and the slider are linked both ways: a speed typed moves the
    // slider (and is sent at OK).
    connect(m_speed, &QSpinBox::valueChanged, this, [this](int value) {
        // -1 stands for an unknown speed and has no place on the slider.
        if (value < 0) return;
        // Keeps the slider from setting the box in return.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(value);
    });
    // The speed is sent once, when the slider is let go, and not for each position passed on the
    // way.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_model.ApplySpeed(m_speed->value());
        Show();
        ShowAgainWhenOverdue();
    });
    ShowAnswersOn(this, m_model, [this] {
        Show();
        // OK waited for the speed typed: the stirrer has taken it.
        if (m_model.OkReady()) accept();
    });
    connect(m_auto, &QCheckBox::clicked, this, [this] {
        Take();
        m_model.OnAutoClicked();
        Show();
    });
}

void CShuStirrerDlg::Init() {
    m_model.Init();
    Show();
    ShowAgainWhenOverdue();
}

void CShuStirrerDlg::ShowAgainWhenOverdue() {
    // No answer is awaited, so no later look is needed.
    if (!m_model.Busy()) return;
    QTimer::singleShot(DisplayReader::kNoAnswerAfter + std::chrono::milliseconds(50), this,
                       [this] { Show(); });
}

// Reads the automatic tick and the times. The speed is left out, since it is handed to the model
// as an argument in ApplySpeed() and OnOK().
void CShuStirrerDlg::Take() {
    m_model.autoStirrer = m_auto->isChecked();
    // Without a stirrer the time boxes stand at their minimum and show "----". Reading them would
    // overwrite the model's times with 0.
    if (m_model.connected) {
        m_model.stirTime = m_stirTime->value();
        m_model.stirStopTime = m_stopTime->value();
    }
}

void CShuStirrerDlg::Show() {
    {
        // An unknown speed puts the slider at 0; unblocked, that 0 would go on to the speed box as
        // if it were a real value.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(m_model.speedKnown ? m_model.speed : 0);
    }
    if (m_model.speedKnown) {
        // The special text replaces the lowest value of the range. If it stayed when the range
        // starts at 0 again, a stirrer at speed 0 would read "unknown".
        m_speed->setSpecialValueText(QString());
        m_speed->setRange(0, 255);
        m_speed->setValue(m_model.speed);
    } else {
        // "unknown" stands one below the range: a speed not read.
        m_speed->setRange(-1, 255);
        m_speed->setSpecialValueText(QStringLiteral("unknown"));
        // The slot for the box ignores the -1. If nothing is typed, accept() hands this -1 to
        // OnOK().
        m_speed->setValue(-1);
    }
    m_status->setText(Text(m_model.StatusText()));
    // An empty status takes no room in the dialog.
    m_status->setVisible(!m_status->text().isEmpty());
    m_auto->setChecked(m_model.autoStirrer);
    // Without a connected stirrer the times show "----" (the text of the
    // edits' lowest value); once it has answered, the times themselves.
    const QString noValue = m_model.connected ? QString() : QStringLiteral("----");
    m_stirTime->setSpecialValueText(noValue);
    m_stopTime->setSpecialValueText(noValue);
    m_stirTime->setValue(m_model.connected ? m_model.stirTime : m_stirTime->minimum());
    m_stopTime->setValue(m_model.connected ? m_model.stirStopTime : m_stopTime->minimum());
    for (QWidget* w : m_stirrerControls->findChildren<QWidget*>()) w->setEnabled(m_model.connected);
    // After the sweep, since the times can be greyed even though the stirrer is connected.
    if (m_model.connected) {
        m_stirTime->setEnabled(m_model.TimesEnabled());
        m_stopTime->setEnabled(m_model.TimesEnabled());
    }
}

void CShuStirrerDlg::accept() {
    Take();
    // The model decides between closing, cancelling and waiting. While it waits the dialog stays
    // open, and the answer callback set in the constructor completes the OK.
    switch (m_model.OnOK(m_speed->value())) {
    case StirrerModel::OkStep::Accept:
        QDialog::accept();
        break;
    case StirrerModel::OkStep::Cancel:
        QDialog::reject();
        break;
    case StirrerModel::OkStep::Wait:
        // Ends once the stirrer has taken the speed; a refusal keeps it open.
        Show();
        ShowAgainWhenOverdue();
        break;
    }
}

intptr_t CShuStirrerDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    // 0 tells the sender that the message was not handled here, 1 that the speed was taken.
    if (message != WM_STIRRER_SPEED) return 0;
    m_model.OnStirrerSpeed(wParam);
    Show();
    return 1;
}

// ---- Sample dialogs ------------------------------------------------------------------

CESSSample::CESSSample(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sample and Cell Description"));
    auto* form = new QFormLayout(this);
    m_description = new QLineEdit(this);
    m_description->setMaxLength(250);
    m_concentration = Numeric(this, 0, 1000, 4, 0.1);
    // Chosen by row: the model keeps the unit as an index, not as text.
    m_unit = new QComboBox(this);
    FillUnits(m_unit);
    m_pathlength = Numeric(this, 0, 100, 3, 0.1);
    m_cellType = new QLineEdit(this);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    form->addRow(QStringLiteral("Description"), m_description);
    auto* concRow = new QHBoxLayout;
    concRow->addWidget(m_concentration);
    concRow->addWidget(m_unit);
    form->addRow(QStringLiteral("Concentration"), concRow);
    form->addRow(QStringLiteral("Pathlength (mm)"), m_pathlength);
    form->addRow(QStringLiteral("Cell type"), m_cellType);
    form->addRow(m_apply);
    form->addRow(OkCancel(this));
    connect(m_concentration, &QDoubleSpinBox::valueChanged, this, [this] {
        // Nothing is taken yet: the model is told that something has changed, so that it can set
        // the state of Apply. The argument is true for the pathlength and false for the
        // concentration and its unit.
        m_model.OnValueChanged(false);
        m_apply->setEnabled(m_model.applyEnabled);
    });
    connect(m_pathlength, &QDoubleSpinBox::valueChanged, this, [this] {
        m_model.OnValueChanged(true);
        m_apply->setEnabled(m_model.applyEnabled);
    });
    connect(m_unit, &QComboBox::activated, this, [this] {
        Take();
        m_model.OnValueChanged(false);
        m_apply->setEnabled(m_model.applyEnabled);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // The fields are taken before OnApply(), because the slots of the two number boxes have
        // not stored their values. The state of the button is then asked again.
        Take();
        m_model.OnApply();
        m_apply->setEnabled(m_model.applyEnabled);
    });
}

void CESSSample::Init() {
    // The controls are filled before the model counts as initialised, so filling them cannot pass
    // for a user's change.
    Show();
    m_model.initialised = true;
    m_apply->setEnabled(m_model.applyEnabled);
}

void CESSSample::Take() {
    m_model.description = Std(m_description->text());
    m_model.concentration = m_concentration->value();
    m_model.unitIndex = m_unit->currentIndex();
    m_model.pathlength = m_pathlength->value();
    m_model.cellType = Std(m_cellType->text());
}

void CESSSample::Show() {
    // Only these two have a change signal connected. The unit listens to activated, which
    // setCurrentIndex() does not send.
    const QSignalBlocker a(m_concentration), b(m_pathlength);
    m_description->setText(Text(m_model.description));
    m_concentration->setValue(m_model.concentration);
    m_unit->setCurrentIndex(m_model.unitIndex);
    m_pathlength->setValue(m_model.pathlength);
    m_cellType->setText(Text(m_model.cellType));
}

void CESSSample::accept() {
    Take();
    // A refusal leaves the dialog open with the entries as typed; there is no Show() to replace
    // them.
    if (m_model.OnOK()) QDialog::accept();
}

CESMSample::CESMSample(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Multi-cell Sample Setup"));
    auto* layout = new QVBoxLayout(this);
    m_enable = new QCheckBox(QStringLiteral("Enable Multi-cell AutoChanger"), this);
    m_multiplex = new QCheckBox(QStringLiteral("Multiplex temperature probes (T1..T4)"), this);
    layout->addWidget(m_enable);
    layout->addWidget(m_multiplex);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Sample Description"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Cell type"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Pathlength (mm)"), this), 0, 3);
    for (int i = 0; i < MultiSampleModel::kPositions; ++i) {
        // Positions count from 1 on screen and from 0 in the model. Row 0 of the grid holds the
        // headings, so position i also sits in row i + 1.
        m_position[i] = new QCheckBox(QStringLiteral("Position %1").arg(i + 1), this);
        m_description[i] = new QLineEdit(this);
        m_description[i]->setMaxLength(250);
        m_cellType[i] = new QLineEdit(this);
        m_cellType[i]->setMaxLength(250);
        m_pathlength[i] = Numeric(this, 0, 100, 3, 0.1);
        grid->addWidget(m_position[i], i + 1, 0);
        grid->addWidget(m_description[i], i + 1, 1);
        grid->addWidget(m_cellType[i], i + 1, 2);
        grid->addWidget(m_pathlength[i], i + 1, 3);
    }
    layout->addLayout(grid);
    auto* buttons = OkCancel(this);
    // A button with the action role sends neither accepted nor rejected, so pressing it leaves the
    // dialog open.
    auto* save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(m_enable, &QCheckBox::clicked, this, [this] {
        // Taken before Show(), or the entries typed so far would be replaced by the model's older
        // ones. Show() then greys or frees the rows to suit the new tick.
        Take();
        Show();
    });
    connect(save, &QPushButton::clicked, this, [this] { Take(); });
}

void CESMSample::Init() { Show(); }

void CESMSample::Take() {
    m_model.multiCellEnabled = m_enable->isChecked();
    m_model.multiplexProbes = m_multiplex->isChecked();
    // Greyed rows are copied as well, so their entries are kept while the changer is off.
    for (int i = 0; i < MultiSampleModel::kPositions; ++i) {
        m_model.positionEnabled[i] = m_position[i]->isChecked();
        m_model.description[i] = Std(m_description[i]->text());
        m_model.cellType[i] = Std(m_cellType[i]->text());
        m_model.pathlength[i] = m_pathlength[i]->value();
    }
}

void CESMSample::Show() {
    // setChecked() does not send clicked, so this does not start the slot of the enable tick
    // again.
    m_enable->setChecked(m_model.multiCellEnabled);
    m_multiplex->setChecked(m_model.multiplexProbes);
    m_multiplex->setEnabled(m_model.MultiplexEnabled());
    for (int i = 0; i < MultiSampleModel::kPositions; ++i) {
        m_position[i]->setChecked(m_model.positionEnabled[i]);
        m_description[i]->setText(Text(m_model.description[i]));
        m_cellType[i]->setText(Text(m_model.cellType[i]));
        m_pathlength[i]->setValue(m_model.pathlength[i]);
        // Decided per position, and applied to the position's own tick along with its three
        // fields.
        const bool on = m_model.PositionControlsEnabled(i);
        for (QWidget* w : std::initializer_list<QWidget*>{m_position[i], m_description[i],
                                                          m_cellType[i], m_pathlength[i]})
            w->setEnabled(on);
    }
}

void CESMSample::accept() {
    Take();
    // The model has the last word: if it refuses, the dialog stays open with the entries
    // untouched.
    if (m_model.OnOK()) QDialog::accept();
}
