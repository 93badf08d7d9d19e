/*
 * Builds the service page for one motor, found by the number in the page's title, with its
 * position, calibration, status and advanced settings. Handlers copy the fields into the page
 * model and then send a command through Run or RunLong that works on the model alone. Sync paints
 * the widgets from a copy of the model's state, with m_syncing set so that the signals this causes
 * are not sent back as commands. Position reports from the motor arrive as posted messages. Cancel
 * locks the advanced settings before the page closes, unless a long command is running.
 */
#include "service/qt/ServicePages.h"

#include "service/qt/DeviceThread.h"

#include "devices/DevicePointers.h"
#include "devices/Motor.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// Passes the motor's two words on as they come, addressed by handle and not by page pointer.
// OnPageMessage uses just the first of them.
void PostMotorPosition(uintptr_t context, uintptr_t a, uintptr_t b) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_MOTOR_POSITION, a, static_cast<intptr_t>(b));
}

// Runs in the constructor's initialiser list, so the warning about a missing motor appears before
// the page has any widgets. The null it then returns is wrapped for the model, and building the
// page goes on.
Motor* MotorForTitle(const QString& title) {
    const int number = service::MotorNumberFromTitle(title.toStdString());
    // Zero or less means that the title gave no number, and is not used as an index here.
    Motor* motor = number > 0 ? g_MotorByNumber[number] : nullptr;
    if (!motor)
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s",
                      service::MotorMissingText(title.toStdString()).c_str());
    return motor;
}

// TakeData turns the chosen text into an int, so the entries must be plain whole numbers.
const char* const kStepSizes[] = {"1", "2", "5", "10", "25", "50", "100", "250", "500", "1000", "2500", "5000", "10000"};
// These are suggestions. The box is editable and takes other numbers of up to six digits.
const char* const kCalibrations[] = {"0", "100", "200", "300", "400", "500", "600", "700", "800", "900",
                                     "1000", "1100", "1200", "1300", "1400", "1500", "1600", "3200", "32000"};
// The position in this list is the value exchanged with the model: the index goes to
// SelectStepMode and comes back as stepMode. Reordering the entries would change their meaning.
const char* const kStepModes[] = {"Full stepping", "Half stepping", "Quarter stepping", "Eighth stepping"};
// The order matters, as Sync selects by number: an acceleration of 1 shows the first entry and 8
// the last.
const char* const kAccelerations[] = {"Honda VFR 750", "Porsche 911", "Jaguar X-type", "Golf GTI",
                                      "Ford Mondeo", "Vectra 2.0 Diesel", "Citroen 2CV", "Exxon Valdez"};

// Builds one labelled row in columns 0 to 3 and returns the edit, through which the slider and
// spin can be reached. Bounds and step come as doubles for both sorts of field and are cast for an
// integer one; the format is used only for a double one.
CSmartEdit* NumberRow(QWidget* parent, QGridLayout* grid, int row, const QString& label, bool integer,
                      double low, double high, int ticks, const char* format, double step) {
    auto* edit = new CSmartEdit(parent);
    auto* slider = new CLinkSlider(Qt::Horizontal, parent);
    auto* spin = new CLinkSpin(parent);
    if (integer) {
        edit->SetIntRange(static_cast<int>(low), static_cast<int>(high), ticks);
        edit->SetIntStep(static_cast<int>(step));
    } else {
        edit->SetDoubleRange(low, high, ticks, format);
        edit->SetDoubleStep(step);
    }
    edit->setObjectName(label); // the field's name, as its warnings give it
    edit->SetSlider(slider);
    edit->SetSpin(spin);
    edit->setMinimumWidth(72);
    edit->setMaximumWidth(90);
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(edit, row, 2);
    grid->addWidget(spin, row, 3);
    return edit;
}

// The field's value to send, or false after a warning that names the field.
bool Take(const CSmartEdit* edit, double& value) {
    return edit->TakeDoubleValue(edit->objectName().toStdString(), value);
}
// The type of the caller's variable picks the overload, so it should match the way NumberRow set
// up the field: int for integer rows, double for the others.
bool Take(const CSmartEdit* edit, int& value) {
    return edit->TakeIntValue(edit->objectName().toStdString(), value);
}

} // namespace

CDevEUMotorDlg::CDevEUMotorDlg(const QString& title, CDeviceForm* owner)
    : CServicePage(std::make_unique<service::MotorPageModel>(title.toStdString(),
                                                              service::WrapMotor(MotorForTitle(title)),
                                                              WorkerClock(), SupportAddress()),
                   owner),
      m_model(static_cast<service::MotorPageModel*>(&Model())),
      m_motor(g_MotorByNumber[service::MotorNumberFromTitle(title.toStdString())]) {
    // The model has the motor in wrapped form. m_motor is the bare pointer, kept for registering
    // and unregistering the position callback.
    setObjectName(QStringLiteral("CDevEUMotorDlg"));
    m_model->SetHooks(MakeHooks());
    QPointer<CDevEUMotorDlg> self(this);
    // Commands do not run on the GUI thread, but the box is a widget. The request is therefore
    // queued to the application object, whose thread may create and show it.
    m_model->SetPleaseWait([self](bool show) {
        QMetaObject::invokeMethod(
            qApp,
            [self, show] {
                // Tested when the queued call runs, since the page may have been destroyed after
                // the request was queued.
                if (!self)
                    return;
                // Static, so that a later call to hide finds the box an earlier call opened. One
                // variable serves all pages of this class, and it turns null by itself when the
                // box is deleted, so hiding then does nothing.
                static QPointer<CDevPleaseWaitDlg> box;
                if (show) {
                    box = new CDevPleaseWaitDlg(self.data());
                    box->show();
                } else if (box) {
                    box->ProgressDone(1);
                }
            },
            Qt::QueuedConnection);
    });

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left);
    layout->addLayout(right);

    // Position, nudge and move.
    auto* moveGroup = new QGroupBox(QStringLiteral("Position"), this);
    auto* moveGrid = new QGridLayout(moveGroup);
    m_position = NumberRow(moveGroup, moveGrid, 0, QStringLiteral("Position"), false, 0.0,
                           service::kMaxMotorPosition, 9, "%.0f", 1.0);
    m_positionSlider = m_position->Slider();
    m_positionSpin = m_position->Spin();
    m_move = new QPushButton(QStringLiteral("Move"), moveGroup);
    moveGrid->addWidget(m_move, 0, 4);
    moveGrid->addWidget(new QLabel(QStringLiteral("Target:"), moveGroup), 1, 0);
    m_target = new QLabel(moveGroup);
    moveGrid->addWidget(m_target, 1, 1);
    moveGrid->addWidget(new QLabel(QStringLiteral("Step Size"), moveGroup), 2, 0);
    m_stepSize = new QComboBox(moveGroup);
    for (const char* item : kStepSizes)
        m_stepSize->addItem(QString::fromLatin1(item));
    moveGrid->addWidget(m_stepSize, 2, 1);
    // This spin has no edit attached. Its two arrow buttons are connected by hand further down and
    // send nudges.
    m_nudge = new CLinkSpin(moveGroup);
    moveGrid->addWidget(m_nudge, 2, 2);
    m_zero = new QPushButton(QStringLiteral("Reset to zero"), moveGroup);
    m_resetMotor = new QPushButton(QStringLiteral("Reset Motor"), moveGroup);
    moveGrid->addWidget(m_zero, 3, 1);
    moveGrid->addWidget(m_resetMotor, 3, 2, 1, 2);
    left->addWidget(moveGroup);

    // Calibration.
    auto* calGroup = new QGroupBox(QStringLiteral("Calibration"), this);
    auto* calGrid = new QGridLayout(calGroup);
    m_calibration = new QComboBox(calGroup);
    m_calibration->setEditable(true);
    for (const char* item : kCalibrations)
        m_calibration->addItem(QString::fromLatin1(item));
    // The length limit and the validator agree on six digits. The validator also accepts empty
    // text, which is how the box starts.
    m_calibration->lineEdit()->setMaxLength(6);
    m_calibration->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_calibration));
    // Adding the first item to an empty combo box makes it current, so the selection is cleared
    // again and no calibration is offered as if chosen.
    m_calibration->setCurrentIndex(-1);
    m_setCalibration = new QPushButton(QStringLiteral("Set Calibration"), calGroup);
    calGrid->addWidget(new QLabel(QStringLiteral("New calibration"), calGroup), 0, 0);
    calGrid->addWidget(m_calibration, 0, 1);
    calGrid->addWidget(m_setCalibration, 0, 2, 1, 2);
    m_calValue = NumberRow(calGroup, calGrid, 1, QStringLiteral("Calibration value"), true, 0, 16000, 10, "%d", 1);
    m_setCalValue = new QPushButton(QStringLiteral("&Set"), calGroup);
    calGrid->addWidget(m_setCalValue, 1, 4);
    left->addWidget(calGroup);

    // Status.
    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusGrid = new QGridLayout(statusGroup);
    // Sync fills the labels by index, so this order must match its array of flag texts.
    const char* const flagNames[] = {"Motor Enabled", "Cal. Enabled", "Timeout", "Error",
                                     "Cal Limit", "Upper Limit", "Target"};
    for (int i = 0; i < 7; ++i) {
        // Two flags share a line. Flag 5 goes to row 2, with its name in column 2 and its value in
        // column 3; flag 6 stands alone in row 3, so the error count can take row 4.
        statusGrid->addWidget(new QLabel(QString::fromLatin1(flagNames[i]), statusGroup), i / 2, (i % 2) * 2);
        m_flags[i] = new QLabel(statusGroup);
        statusGrid->addWidget(m_flags[i], i / 2, (i % 2) * 2 + 1);
    }
    // A second name for the label of flag 3, "Error", and not a widget of its own.
    m_error = m_flags[3];
    statusGrid->addWidget(new QLabel(QStringLiteral("Error count"), statusGroup), 4, 0);
    m_errorCount = new QLabel(statusGroup);
    statusGrid->addWidget(m_errorCount, 4, 1);
    left->addWidget(statusGroup);

    // Advanced settings.
    m_lock = new QCheckBox(QStringLiteral("&Lock Advanced Settings"), this);
    // Ticked before the toggled handler is connected, so this sends no command.
    m_lock->setChecked(true);
    right->addWidget(m_lock);
    m_advanced = new QGroupBox(QStringLiteral("Advanced Settings"), this);
    auto* adv = new QGridLayout(m_advanced);
    // Counts the grid lines. Widgets that share a line use the plain value, and the last one on it
    // uses row++, as the Set button beside PFD does; adding a widget after that one would put it
    // on the next line.
    int row = 0;
    adv->addWidget(new QLabel(QStringLiteral("Step mode"), m_advanced), row, 0);
    m_stepMode = new QComboBox(m_advanced);
    for (const char* item : kStepModes)
        m_stepMode->addItem(QString::fromLatin1(item));
    adv->addWidget(m_stepMode, row++, 1, 1, 3);
    const char* const speedNames[] = {"Unprofiled speed", "Profiled speed"};
    for (int i = 0; i < 2; ++i) {
        adv->addWidget(new QLabel(QString::fromLatin1(speedNames[i]), m_advanced), row, 0);
        m_speeds[i] = new QSpinBox(m_advanced);
        // The boxes hold a setting from 1 to 50. The label beside each shows the figure that the
        // model gives for it.
        m_speeds[i]->setRange(1, 50);
        adv->addWidget(m_speeds[i], row, 1);
        m_speedFigures[i] = new QLabel(m_advanced);
        adv->addWidget(m_speedFigures[i], row++, 2);
    }
    adv->addWidget(new QLabel(QStringLiteral("Acceleration"), m_advanced), row, 0);
    m_acceleration = new QComboBox(m_advanced);
    for (const char* item : kAccelerations)
        m_acceleration->addItem(QString::fromLatin1(item));
    adv->addWidget(m_acceleration, row++, 1, 1, 3);
    m_profiling = new QCheckBox(QStringLiteral("Enable Speed Profiling"), m_advanced);
    adv->addWidget(m_profiling, row++, 0, 1, 4);
    m_currents[0] = NumberRow(m_advanced, adv, row++, QStringLiteral("Running Current (mA)"), false, 0.0, 1000.4, 11, "%.1f", 4.0);
    m_currents[1] = NumberRow(m_advanced, adv, row++, QStringLiteral("Idle Current (mA)"), false, 0.0, 1000.4, 11, "%.1f", 4.0);
    m_pfd = NumberRow(m_advanced, adv, row, QStringLiteral("PFD"), true, 0, 255, 10, "%d", 1);
    auto* setPfd = new QPushButton(QStringLiteral("Set"), m_advanced);
    adv->addWidget(setPfd, row++, 4);
    m_backlash = new QCheckBox(QStringLiteral("Enabled"), m_advanced);
    adv->addWidget(m_backlash, row, 0);
    m_direction = new QComboBox(m_advanced);
    m_direction->addItems({QStringLiteral("decreasing"), QStringLiteral("increasing")});
    adv->addWidget(m_direction, row++, 1);
    m_backlashCount = NumberRow(m_advanced, adv, row, QStringLiteral("Backlash count"), true, 0, 1000, 11, "%d", 1);
    m_setBacklash = new QPushButton(QStringLiteral("Set"), m_advanced);
    adv->addWidget(m_setBacklash, row++, 4);
    m_timeout = NumberRow(m_advanced, adv, row, QStringLiteral("Timeout Count"), false, 0.0, 140000.0, 10, "%.0f", 1.0);
    auto* setTimeout = new QPushButton(QStringLiteral("Set"), m_advanced);
    adv->addWidget(setTimeout, row++, 4);
    m_limit = NumberRow(m_advanced, adv, row, QStringLiteral("Limit switch count"), true, 0, 10000, 11, "%d", 1);
    auto* setLimit = new QPushButton(QStringLiteral("Set"), m_advanced);
    adv->addWidget(setLimit, row++, 4);
    m_motorEnabled = new QCheckBox(QStringLiteral("Enable motor"), m_advanced);
    m_calEnabled = new QCheckBox(QStringLiteral("Enable Calibration"), m_advanced);
    adv->addWidget(m_motorEnabled, row, 0);
    adv->addWidget(m_calEnabled, row++, 1);
    m_saveFlash = new QPushButton(QStringLiteral("&Save to FLASH"), m_advanced);
    m_restore = new QPushButton(QStringLiteral("Restore Defaults"), m_advanced);
    adv->addWidget(m_saveFlash, row, 0);
    adv->addWidget(m_restore, row++, 1);
    right->addWidget(m_advanced);
    const auto [buttons, ok, cancel] = MakeOkCancelRow();
    // Placed before the buttons with a stretch of 1, so the command status takes the spare width.
    buttons->insertWidget(0, MakeCommandStatus(), 1);
    right->addLayout(buttons);

    service::MotorPageModel* model = m_model;
    // Sends a short command. TakeData goes first because some commands, such as Nudge, carry no
    // step size or text and depend on what the model holds. The command receives the model by
    // reference and has no access to the page.
    auto run = [this, model](auto command) {
        // While Sync paints, setChecked and setValue can raise the same signals as the user does.
        // Without this test, showing the state would send it back to the motor.
        if (m_syncing)
            return;
        TakeData();
        Run([model, command] { command(*model); });
    };
    connect(m_move, &QPushButton::clicked, this, [this] { OnMove(); });
    // The move is tried only when the model has a motor; without one OK just hides the page.
    connect(ok, &QPushButton::clicked, this, [this, model] {
        // A position the field cannot give keeps the page open to mend it.
        if (model->HasMotor() && !OnMove())
            return;
        hide();
    });
    connect(cancel, &QPushButton::clicked, this, &CDevEUMotorDlg::reject);
    // Nothing is sent to the motor here. The new size is stored in the model for the next nudge.
    connect(m_stepSize, &QComboBox::currentIndexChanged, this, [this](int) { TakeData(); });
    // The nudge spin steps by the selected size, down for its up arrow.
    // A nudge starts from the position the field holds.
    connect(m_nudge->UpButton(), &QAbstractButton::clicked, this, [this, run] {
        // TakePosition is called before run because TakeData inside run skips an unreadable
        // position silently. Here the user gets a warning and the nudge is dropped.
        if (TakePosition())
            run([](service::MotorPageModel& m) { m.Nudge(1); });
    });
    connect(m_nudge->DownButton(), &QAbstractButton::clicked, this, [this, run] {
        if (TakePosition())
            run([](service::MotorPageModel& m) { m.Nudge(-1); });
    });
    // Applies the same guard and the same copying of fields as run, but goes through RunLong with
    // a text that says what is going on.
    auto runLong = [this, model](const char* what, auto command) {
        if (m_syncing)
            return;
        TakeData();
        RunLong(what, [model, command] { command(*model); });
    };
    connect(m_zero, &QPushButton::clicked, this,
            [runLong] { runLong("Homing the motor...", [](service::MotorPageModel& m) { m.ResetToZero(); }); });
    connect(m_resetMotor, &QPushButton::clicked, this,
            [runLong] { runLong("Resetting the motor...", [](service::MotorPageModel& m) { m.ResetMotor(); }); });
    connect(m_setCalibration, &QPushButton::clicked, this, [runLong] {
        runLong("Changing the calibration...", [](service::MotorPageModel& m) { m.SetCalibration(); });
    });
    connect(m_setCalValue, &QPushButton::clicked, this, [this, model, runLong] {
        int value = 0;
        if (!Take(m_calValue, value))
            return;
        // The command takes no argument, so the value has to be in the model before it is sent.
        model->SetCalibrationValue(value);
        runLong("Setting the calibration value...",
                [](service::MotorPageModel& m) { m.SetCalibrationValueCommand(); });
    });
    // The toggled signal also fires when code changes the box, so Sync and reject set m_syncing
    // around their setChecked calls.
    connect(m_lock, &QCheckBox::toggled, this, [run](bool on) {
        run([on](service::MotorPageModel& m) { m.SetLocked(on); });
    });
    // The activated signal comes from a user's choice and not from setCurrentIndex, so Sync's own
    // selection does not raise it.
    connect(m_stepMode, &QComboBox::activated, this, [run](int mode) {
        run([mode](service::MotorPageModel& m) { m.SelectStepMode(mode); });
    });
    // editingFinished waits for Enter or loss of focus, so a half-typed speed is not sent. Index 0
    // is the unprofiled speed and index 1 the profiled one, which the model learns through i == 1.
    for (int i = 0; i < 2; ++i)
        connect(m_speeds[i], &QSpinBox::editingFinished, this, [this, run, i] {
            const int position = m_speeds[i]->value();
            run([i, position](service::MotorPageModel& m) { m.SetSpeed(i == 1, position); });
        });
    connect(m_acceleration, &QComboBox::activated, this,
            [run](int sel) { run([sel](service::MotorPageModel& m) { m.SetAcceleration(sel); }); });
    // Unlike toggled, clicked is not raised by setChecked, so this and the other boxes wired the
    // same way react to the user alone.
    connect(m_profiling, &QCheckBox::clicked, this,
            [run](bool on) { run([on](service::MotorPageModel& m) { m.SetSpeedProfiling(on); }); });
    connect(m_motorEnabled, &QCheckBox::clicked, this,
            [run](bool on) { run([on](service::MotorPageModel& m) { m.SetMotorEnabled(on); }); });
    connect(m_calEnabled, &QCheckBox::clicked, this,
            [run](bool on) { run([on](service::MotorPageModel& m) { m.SetCalibrationEnabled(on); }); });
    connect(m_backlash, &QCheckBox::clicked, this,
            [run](bool on) { run([on](service::MotorPageModel& m) { m.SetBacklashEnabled(on); }); });
    connect(m_direction, &QComboBox::activated, this,
            [run](int sel) { run([sel](service::MotorPageModel& m) { m.SetBacklashDirection(sel); }); });
    // Sent when the slider is let go, so one drag gives one command and not a stream of them.
    // Index 0 is the running current and index 1 the idle current.
    for (int i = 0; i < 2; ++i)
        connect(m_currents[i]->Slider(), &QSlider::sliderReleased, this, [this, run, i] {
            double value = 0.0;
            if (!Take(m_currents[i], value))
                return;
            const float current = static_cast<float>(value);
            run([i, current](service::MotorPageModel& m) { m.SetCurrent(i == 0, current); });
        });
    // The field is read and checked before the command is made. A refused value has already been
    // reported by Take, and nothing is sent.
    connect(setPfd, &QPushButton::clicked, this, [this, run] {
        int value = 0;
        if (!Take(m_pfd, value))
            return;
        run([value](service::MotorPageModel& m) { m.SetPfd(value); });
    });
    connect(m_setBacklash, &QPushButton::clicked, this, [this, run] {
        int value = 0;
        if (!Take(m_backlashCount, value))
            return;
        run([value](service::MotorPageModel& m) { m.SetBacklashCount(value); });
    });
    connect(setTimeout, &QPushButton::clicked, this, [this, run] {
        double value = 0.0;
        if (!Take(m_timeout, value))
            return;
        run([value](service::MotorPageModel& m) { m.SetTimeoutCount(value); });
    });
    connect(setLimit, &QPushButton::clicked, this, [this, run] {
        int value = 0;
        if (!Take(m_limit, value))
            return;
        run([value](service::MotorPageModel& m) { m.SetLimitCount(value); });
    });
    connect(m_saveFlash, &QPushButton::clicked, this, [runLong] {
        runLong("Saving to FLASH...", [](service::MotorPageModel& m) { m.SaveToFlash(); });
    });
    connect(m_restore, &QPushButton::clicked, this, [runLong] {
        runLong("Restoring the defaults...", [](service::MotorPageModel& m) { m.RestoreDefaults(); });
    });

    // The widgets and connections are complete by now. A page without a motor registers nothing,
    // and is painted all the same.
    if (m_motor)
        m_motor->RegisterCallback(0, &PostMotorPosition, Handle().Context());
    Sync();
}

// Takes back the registration with the same slot, function and context, so the motor does not go
// on posting to a page that no longer exists.
CDevEUMotorDlg::~CDevEUMotorDlg() {
    if (m_motor)
        m_motor->UnregisterCallback(0, &PostMotorPosition, Handle().Context());
}

// Copies the entries into the model without giving any warning; run, runLong and OnMove call it
// before they send anything.
void CDevEUMotorDlg::TakeData() {
    // The box is not editable, so its text is one of kStepSizes and "250" becomes 250.
    m_model->SetNudgeStep(m_stepSize->currentText().toInt());
    // Passed on as text, because the box may be empty; the reading of it is left to the model.
    m_model->SetCalibrationText(m_calibration->currentText().toStdString());
    // What the number fields hold is kept for the page to show again; the
    // commands that send them read them again and refuse what is no value.
    if (const std::optional<double> position = m_position->Model().ReadField(m_position->text().toStdString()))
        m_model->SetPosition(*position);
    // An unreadable field leaves the model's earlier value as it was.
    if (const std::optional<double> value = m_calValue->Model().ReadField(m_calValue->text().toStdString()))
        m_model->SetCalibrationValue(static_cast<int>(*value));
}

// The strict counterpart to TakeData: a field that holds no usable position causes a warning and a
// false result, and the model's position stays unchanged.
bool CDevEUMotorDlg::TakePosition() {
    double position = 0.0;
    if (!Take(m_position, position))
        return false;
    m_model->SetPosition(position);
    return true;
}

// The result tells the OK handler whether it may hide the page. True means that the move was
// handed over, not that the motor has arrived.
bool CDevEUMotorDlg::OnMove() {
    TakeData();
    if (!TakePosition())
        return false;
    service::MotorPageModel* model = m_model;
    Run([model] { model->Move(); });
    return true;
}

void CDevEUMotorDlg::reject() {
    // During a long command the page closes at once; the lock is the
    // motor's next command otherwise.
    if (!Life()->Running().empty()) {
        // Closing here skips the lock command, which would have to wait behind the long one.
        RequestClose();
        return;
    }
    // Ticking the box raises toggled, whose handler would send a lock command of its own. The flag
    // stops that one, and the command below is sent instead because it can close the page when it
    // is done.
    m_syncing = true;
    m_lock->setChecked(true);
    m_syncing = false;
    service::MotorPageModel* model = m_model;
    QPointer<CDevEUMotorDlg> self(this);
    // The close is asked for in the completion step, after the lock command has run, and only if
    // the page still exists by then.
    Run([model] { model->SetLocked(true); }, [self] {
        if (self)
            self->RequestClose();
    });
}

std::string CDevEUMotorDlg::DeviceActivity() const {
    // A move disables the position controls until the motor has arrived.
    const service::MotorPageState s = m_model->State();
    // An empty text means that nothing is going on. The test for a motor comes first, so a page
    // that has none is not reported as moving just because its position controls are disabled.
    return s.hasMotor && !s.positionEnabled ? "Moving the motor..." : std::string();
}

void CDevEUMotorDlg::Sync() {
    // Must be cleared again at the end, so no early return may be added in between: run and
    // runLong would then ignore the controls from there on.
    m_syncing = true;
    const service::MotorPageState s = m_model->State();
    // A position that the user may be typing is left alone.
    if (!m_position->hasFocus())
        m_position->SetDoubleValue(s.position);
    for (QWidget* w : std::initializer_list<QWidget*>{m_position, m_positionSlider, m_positionSpin, m_move})
        w->setEnabled(s.positionEnabled);
    m_target->setText(QString::fromStdString(s.targetText));
    m_calValue->SetIntValue(s.calibrationValue);
    // The order must match flagNames in the constructor, as both are paired with m_flags by index.
    const std::string* flags[7] = {&s.motorEnabledText, &s.calEnabledText, &s.timeoutText, &s.errorText,
                                   &s.calLimitText, &s.upperLimitText, &s.targetReachedText};
    for (int i = 0; i < 7; ++i)
        m_flags[i]->setText(QString::fromStdString(*flags[i]));
    m_errorCount->setText(QString::number(s.errorCount));
    m_lock->setChecked(s.locked);
    m_advanced->setEnabled(s.advancedEnabled);
    m_stepMode->setCurrentIndex(s.stepMode);
    m_speeds[0]->setValue(s.unprofiledSpeed);
    m_speeds[1]->setValue(s.profiledSpeed);
    m_speedFigures[0]->setText(QString::number(s.unprofiledFigure));
    m_speedFigures[1]->setText(QString::number(s.profiledFigure));
    // The state counts accelerations from 1 and the box from 0, so 3 selects index 2. A state of 0
    // gives -1, which leaves the box without a selection.
    m_acceleration->setCurrentIndex(s.acceleration - 1);
    m_profiling->setChecked(s.speedProfiling);
    m_currents[0]->SetDoubleValue(s.runningCurrent);
    m_currents[1]->SetDoubleValue(s.idleCurrent);
    m_pfd->SetIntValue(s.pfd);
    m_backlash->setChecked(s.backlashEnabled);
    // The count, its slider and spin, and its Set button follow the backlash box. The direction is
    // not in the list and stays usable when backlash is off.
    for (QWidget* w : std::initializer_list<QWidget*>{m_backlashCount, m_backlashCount->Slider(),
                                                     m_backlashCount->Spin(), m_setBacklash})
        w->setEnabled(s.backlashEnabled);
    m_backlashCount->SetIntValue(s.backlashCount);
    m_direction->setCurrentIndex(s.backlashDirection);
    m_timeout->SetDoubleValue(s.timeoutCount);
    m_limit->SetIntValue(s.limitCount);
    m_motorEnabled->setChecked(s.motorEnabledBox);
    m_calEnabled->setChecked(s.calEnabledBox);
    // From here on the user's changes are sent as commands again.
    m_syncing = false;
}

// Keeps the low 32 bits of the first word as an unsigned position and ignores the second word. The
// value goes to the model, and the edit gets it when Sync next paints.
void CDevEUMotorDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_PAGE_MOTOR_POSITION)
        m_model->HeardPosition(static_cast<uint32_t>(wParam));
}
