/*
 * Shows a temperature controller in a small embedded pane and edits its set point and ramp in a
 * dialog. In both, a model holds the state and the widgets are copies of it: Take and Show carry
 * values between dialog and model, and the pane's own Show repaints it. Readings, poll rounds and
 * private messages change the pane's model first and then repaint. Opening the settings fills the
 * dialog's model from the pane's before Init, and only an accepted dialog is taken back into the
 * pane.
 */
#include "panes/qt/TcuWin.h"

#include "panes/qt/DisplayPoll.h"
#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Latin-1 turns each byte into one character, so a degree sign stored as the single byte 0xB0
// comes through, which UTF-8 decoding would reject.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

QDoubleSpinBox* Numeric(QWidget* parent, double low, double high, int decimals, double step,
                        const char* name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    return box;
}

} // namespace

// ---- Method dialog -------------------------------------------------------------------

CShuTempDlg::CShuTempDlg(PaneHost& host, TemperatureControllerLink* controller, QWidget* parent)
    : QDialog(parent), m_model(host, controller) {
    // The name the program's help finds the dialog's section by.
    setObjectName(QStringLiteral("CShuTempDlg"));
    setWindowTitle(QStringLiteral("Temperature Control"));
    auto* layout = new QVBoxLayout(this);

    auto* setRow = new QHBoxLayout;
    // The limits 4 to 95 hold only until Init, which puts the model's range on the set point,
    // start, stop and specified boxes.
    m_setPoint = Numeric(this, 4, 95, 1, 0.1, "setPoint");
    m_set = new QPushButton(QStringLiteral("&Set"), this);
    setRow->addWidget(new QLabel(QStringLiteral("Set point (C):"), this));
    setRow->addWidget(m_setPoint);
    setRow->addWidget(m_set);
    layout->addLayout(setRow);

    m_ramp = new QCheckBox(QStringLiteral("&Enable temperature ramping"), this);
    layout->addWidget(m_ramp);
    m_rampArea = new QWidget(this);
    auto* form = new QFormLayout(m_rampArea);
    m_start = Numeric(m_rampArea, 4, 95, 1, 0.1, "start");
    m_stop = Numeric(m_rampArea, 4, 95, 1, 0.1, "stop");
    m_step = Numeric(m_rampArea, 0, 100, 1, 0.1, "step");
    m_rate = Numeric(m_rampArea, 0, 10, 2, 0.01, "rate");
    m_tolerance = Numeric(m_rampArea, 0, 20, 2, 0.1, "tolerance");
    m_settling = Numeric(m_rampArea, 0, 3600, 1, 0.1, "settling");
    m_specified = Numeric(m_rampArea, 4, 95, 1, 0.1, "specified");
    form->addRow(QStringLiteral("Start (C):"), m_start);
    form->addRow(QStringLiteral("Stop (C):"), m_stop);
    form->addRow(QStringLiteral("Step (C):"), m_step);
    form->addRow(QStringLiteral("Rate (C/min):"), m_rate);
    form->addRow(QStringLiteral("Tolerance (C):"), m_tolerance);
    form->addRow(QStringLiteral("Setting time (s)"), m_settling);
    m_stepped = new QCheckBox(QStringLiteral("E&nable stepped ramping"), m_rampArea);
    m_return = new QCheckBox(QStringLiteral("&Return ramp"), m_rampArea);
    form->addRow(m_stepped, m_return);
    m_probeShu = new QRadioButton(QStringLiteral("SHU (T1..T4)"), m_rampArea);
    m_probeController = new QRadioButton(QStringLiteral("Temperature Controller"), m_rampArea);
    form->addRow(m_probeShu, m_probeController);
    m_atEnd = new QCheckBox(QStringLiteral("At &end of temperature ramp goto:"), m_rampArea);
    form->addRow(m_atEnd);
    // Radio buttons exclude each other among siblings, so the end actions need a parent of their
    // own. Directly in the ramp area they would form one group with the two probe buttons, and
    // choosing a probe would clear the end action.
    auto* actions = new QWidget(m_rampArea);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    const char* const actionTexts[3] = {"St&art temperature", "St&op temperature",
                                        "Speci&fied temperature:"};
    for (int i = 0; i < 3; ++i) {
        m_endActions[i] = new QRadioButton(QString::fromLatin1(actionTexts[i]), actions);
        actionRow->addWidget(m_endActions[i]);
    }
    actionRow->addWidget(m_specified);
    form->addRow(actions);
    m_final = new QCheckBox(QStringLiteral("Take a &final measurement."), m_rampArea);
    m_overwrite = new QCheckBox(
        QStringLiteral("&Over-write temperature set-points with measured temperatures"), m_rampArea);
    form->addRow(m_final);
    form->addRow(m_overwrite);
    layout->addWidget(m_rampArea);
    m_record = new QCheckBox(QStringLiteral("Record TCU Temperature at each measurement point"), this);
    layout->addWidget(m_record);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role keeps the dialog open on a click; only OK and Cancel reach accept and
    // reject.
    m_save = buttons->addButton(QStringLiteral("Save &as default"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CShuTempDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A set point typed over the unknown one can be sent.
    connect(m_setPoint, &QDoubleSpinBox::valueChanged, this,
            [this] { m_set->setEnabled(!SetPointUnknownShown()); });
    // The handlers take the boxes into the model, let it act and show the result. Without Take
    // first, Show would write the model's older values over what was just typed.
    connect(m_set, &QPushButton::clicked, this, [this] {
        Take();
        m_model.OnSet();
        Show();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        Take();
        m_model.SaveAsDefault();
        Show();
    });
    // The clicked signal comes from the user only, not from setChecked, so the ticks that Show
    // sets cannot call Take halfway through and read boxes not yet filled.
    for (QCheckBox* box : {m_ramp, m_atEnd, m_return, m_final, m_record})
        connect(box, &QCheckBox::clicked, this, [this] {
            Take();
            Show();
        });
    connect(m_stepped, &QCheckBox::clicked, this, [this] {
        Take();
        m_model.OnSteppedClicked();
        Show();
    });
    connect(m_overwrite, &QCheckBox::clicked, this, [this] {
        Take();
        m_model.OnOverwriteClicked();
        Show();
    });
    for (QRadioButton* r : {m_endActions[0], m_endActions[1], m_endActions[2], m_probeShu,
                            m_probeController})
        connect(r, &QRadioButton::clicked, this, [this] { Take(); });
}

// Call this once the model holds the method and before the dialog is run: the ranges come from the
// model, and a value written before its range is set would be clamped to the old one.
void CShuTempDlg::Init() {
    m_model.Init();
    for (QDoubleSpinBox* e : {m_setPoint, m_start, m_stop, m_specified})
        e->setRange(m_model.range.low, m_model.range.high);
    Show();
}

// Both tests are needed. With a range from 4, a known set point of 4.0 also stands at the minimum,
// but then the special text is empty and the value counts as known.
bool CShuTempDlg::SetPointUnknownShown() const {
    return !m_setPoint->specialValueText().isEmpty() && m_setPoint->value() == m_setPoint->minimum();
}

void CShuTempDlg::ShowSetPoint() {
    // Changing the range or value would emit valueChanged, whose handler sets the Set button from
    // a half-changed box. The signal is held back and the button is set once at the end.
    const QSignalBlocker block(m_setPoint);
    if (m_model.setPointKnown) {
        m_setPoint->setSpecialValueText(QString());
        m_setPoint->setRange(m_model.range.low, m_model.range.high);
        m_setPoint->setValue(m_model.edits.setPoint);
    } else {
        // "unknown" stands one step below the range until a value is typed.
        m_setPoint->setRange(m_model.range.low - m_setPoint->singleStep(), m_model.range.high);
        // With a low limit of 4 and a step of 0.1 the minimum is now 3.9, and Qt shows the special
        // text in place of that value. A real 4.0 can still be typed and told apart from it.
        m_setPoint->setSpecialValueText(QStringLiteral("unknown"));
        m_setPoint->setValue(m_setPoint->minimum());
    }
    m_set->setEnabled(m_model.setPointKnown);
}

void CShuTempDlg::Take() {
    auto& e = m_model.edits;
    e.specified = m_specified->value();
    e.tolerance = m_tolerance->value();
    e.stop = m_stop->value();
    e.step = m_step->value();
    e.start = m_start->value();
    e.settling = m_settling->value();
    // The value below the range only marks "unknown" and must not reach the model as a
    // temperature, so edits.setPoint keeps what it held. Once a value is typed, the set point
    // counts as known and the next Show restores the normal range.
    m_model.setPointKnown = !SetPointUnknownShown();
    if (m_model.setPointKnown) e.setPoint = m_setPoint->value();
    e.rate = m_rate->value();
    m_model.rampEnabled = m_ramp->isChecked();
    m_model.probeExternal = m_probeController->isChecked() ? 1 : 0;
    m_model.stepped = m_stepped->isChecked();
    m_model.atEndGoto = m_atEnd->isChecked();
    m_model.returnRamp = m_return->isChecked();
    m_model.finalMeasurement = m_final->isChecked();
    // Stays -1 when no end action is chosen; otherwise it is the index of the checked button, so
    // "Stop temperature" gives 1.
    m_model.atEndAction = -1;
    for (int i = 0; i < 3; ++i)
        if (m_endActions[i]->isChecked()) m_model.atEndAction = i;
    m_model.overwrite = m_overwrite->isChecked();
    m_model.recordTcuTemp = m_record->isChecked();
}

void CShuTempDlg::Show() {
    const auto& e = m_model.edits;
    m_specified->setValue(e.specified);
    m_tolerance->setValue(e.tolerance);
    m_stop->setValue(e.stop);
    m_step->setValue(e.step);
    m_start->setValue(e.start);
    m_settling->setValue(e.settling);
    ShowSetPoint();
    m_rate->setValue(e.rate);
    m_ramp->setChecked(m_model.rampEnabled);
    (m_model.probeExternal ? m_probeController : m_probeShu)->setChecked(true);
    m_stepped->setChecked(m_model.stepped);
    m_atEnd->setChecked(m_model.atEndGoto);
    m_return->setChecked(m_model.returnRamp);
    m_final->setChecked(m_model.finalMeasurement);
    // An index outside 0 to 2, such as the -1 from Take, would run past the array; the buttons are
    // then left as they are.
    if (m_model.atEndAction >= 0 && m_model.atEndAction < 3)
        m_endActions[m_model.atEndAction]->setChecked(true);
    m_overwrite->setChecked(m_model.overwrite);
    m_record->setChecked(m_model.recordTcuTemp);
    const auto en = m_model.GetEnables();
    // Order matters: this sets every widget in the ramp area, nested ones and labels too, and the
    // lines below then narrow single ones. With ramping off nothing is narrowed, so all of them
    // stay disabled. The set point, the ramping box and the record box lie outside the area and
    // are not touched.
    for (QWidget* w : m_rampArea->findChildren<QWidget*>()) w->setEnabled(en.ramp);
    if (en.ramp) {
        m_rate->setEnabled(en.rate);
        m_return->setEnabled(en.returnRamp);
        m_final->setEnabled(en.finalPoint);
        for (QRadioButton* r : m_endActions) r->setEnabled(en.endActions);
        m_specified->setEnabled(en.endActions);
    }
}

// OK closes the dialog only if the model agrees; otherwise it stays open. Show runs either way, so
// whatever OnOK changed in the model is seen in the boxes. The model is also told whether the
// cursor was still in the set point box.
void CShuTempDlg::accept() {
    Take();
    if (m_model.OnOK(m_setPoint->hasFocus())) QDialog::accept();
    Show();
}

// ---- Pane ------------------------------------------------------------------------------

CTCUWin::CTCUWin(QWidget* parent) : CTCUWin(g_Circulator, parent) {}

CTCUWin::CTCUWin(Circulator* circulator, QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()), m_model(m_host, circulator) {
    setObjectName(QStringLiteral("TCUWin"));
    // A QDialog is a top-level window by default; the plain widget flag lets this one sit inside
    // its parent as a pane.
    setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_group = new QGroupBox(QStringLiteral("Temperature Control Unit"), this);
    auto* grid = new QGridLayout(m_group);
    m_temperature = new QLineEdit(m_group);
    m_temperature->setReadOnly(true);
    m_temperature->setObjectName(QStringLiteral("temperature"));
    m_settings = new QPushButton(QStringLiteral("&Settings..."), m_group);
    m_ramp = new QLabel(m_group);
    grid->addWidget(new QLabel(QStringLiteral("Temperature (C):"), m_group), 0, 0);
    grid->addWidget(m_temperature, 0, 1);
    grid->addWidget(m_settings, 1, 1);
    grid->addWidget(m_ramp, 1, 0);
    layout->addWidget(m_group);
    connect(m_settings, &QPushButton::clicked, this, &CTCUWin::OnSettings);

    // A reading back is shown on this pane's thread.
    ShowReadingsOn(this, m_model, [this] { Show(); });
    // Initialise comes first, and refreshRegistered is read after it to decide whether the pane
    // joins the display poll. A changed circulator goes through the same three calls in the same
    // order.
    m_model.Initialise();
    m_model.RefreshTemperature();
    Join(m_model.refreshRegistered);
    Show();
}

// The pane leaves the poll before the model shuts down, since the poll's callbacks use both this
// object and its model.
CTCUWin::~CTCUWin() {
    Join(false);
    m_model.Shutdown();
}

// Joins or leaves only on a change, so repeated calls with the same value do nothing. Without a
// poll m_joined is left alone, and a later call can still join.
void CTCUWin::Join(bool on) {
    DisplayPoll* poll = DisplayPoll::Instance();
    if (!poll || on == m_joined) return;
    if (on) {
        // The poll gets two steps: the first asks for a new temperature, the second runs the
        // model's round. Each repaints afterwards.
        poll->Join(
            this, &m_host,
            [this] {
                m_model.RefreshTemperature();
                Show();
            },
            [this] {
                m_model.RunRound();
                Show();
            });
    } else {
        poll->Leave(this);
    }
    m_joined = on;
}

void CTCUWin::Show() {
    m_group->setTitle(Text(m_model.caption));
    // Setting the text of a line edit drops its selection and moves the cursor, so an unchanged
    // reading is not written again and text marked for copying stays marked.
    if (m_temperature->text() != Text(m_model.temperatureText))
        m_temperature->setText(Text(m_model.temperatureText));
    m_temperature->setEnabled(m_model.temperatureEnabled);
    m_settings->setEnabled(m_model.settingsEnabled);
    m_ramp->setText(Text(m_model.rampText).trimmed());
}

void CTCUWin::OnSettings() {
    // The dialog shows what the controller last told; a fresh reading is
    // asked for the next time.
    m_model.Controller().AskSettings();
    // Without a circulator the dialog's model gets a null controller, while the method can still
    // be edited.
    CShuTempDlg dialog(m_host, m_model.circulator ? &m_model.Controller() : nullptr, this);
    // The method must be in the dialog's model before Init, because Init ends by showing that
    // model in the boxes.
    m_model.FillMethod(dialog.Model());
    m_host.SetWaitCursor(true);
    dialog.Init();
    // The wait cursor covers Init alone; left on, it would stay over the whole application while
    // the dialog is open.
    m_host.SetWaitCursor(false);
    // A runner, when set, takes the place of exec and its answer counts as accepted or not.
    const bool accepted = m_runner ? m_runner(dialog) : dialog.exec() == QDialog::Accepted;
    if (accepted) m_model.TakeMethod(dialog.Model());
    Show();
}

// The pane is repainted whatever the result, as the exchange may have changed the model before it
// failed.
bool CTCUWin::ExchangeDataStore(DataStore& store, int direction) {
    const bool ok = m_model.ExchangeDataStore(store, direction);
    Show();
    return ok;
}

intptr_t CTCUWin::OnMessageValue(const PrivateMessage& message) {
    if (const msg::Degrees* t = message.Value<WM_TCU_TEMPERATURE>()) {
        m_model.OnTcuTemperature(*t);
        Show();
    }
    return 0;
}

intptr_t CTCUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_REFRESH:
        m_model.RefreshTemperature();
        break;
    case WM_CIRCULATOR_CHANGED:
        m_model.Initialise();
        m_model.RefreshTemperature();
        Join(m_model.refreshRegistered);
        break;
    case WM_ACQUIRE_EVENT:
        m_model.OnAcquireEvent(static_cast<int>(wParam));
        break;
    // A message not handled here returns at once, without a repaint.
    default:
        return 0;
    }
    Show();
    return 0;
}
