/*
 * Pages for the temperature control unit, the cell holder, the pH meter and the CCD. In each, a
 * click reads the widgets on the GUI thread, copies the values into a command for the worker, and
 * the model does the work; Sync then copies a snapshot of the model's state back into the widgets.
 * Devices report by callbacks that post to the page's handle, and the message handlers pass the
 * news to the model. Constructors build the widgets before they call Sync, which writes to them
 * without checks. Destructors undo callbacks and stop running work while the model still exists.
 */
#include "service/qt/TemperaturePageDlgs.h"

#include "service/qt/ComPortDlg.h"
#include "service/qt/DeviceThread.h"

#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "devices/Stirrer.h"
#include "devices/vCirculator.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "support/qt/LinePlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Device callbacks get a handle's context and not a page pointer, so they hold nothing that
// dangles when a page closes. The temperature is a float packed into a word; it is unpacked here
// and travels on as a typed value to OnPageValue.
void PostQnwTemperature(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_QNW_TEMPERATURE>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}
void PostQnwSetpoint(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_QNW_SETPOINT>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}
// Unlike the two above, this passes the packed word on unchanged, and OnPageMessage unpacks it.
void PostQnwCell(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_QNW_CELL_POSITION, a);
}
void PostQnwSpeed(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_QNW_STIRRER_SPEED, a);
}
// The CCD's channels 0 to 3 and 9: one callback per channel.
template <int Channel> void PostCcd(uintptr_t context, uintptr_t, uintptr_t) {
    // The callback's data words are ignored. The message says that a channel changed, and the page
    // answers by refreshing the model.
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_CCD_CHANNEL, Channel);
}
// Runs parallel to kCcdChannels: the fifth entry serves channel 9 in both. The constructor and
// destructor walk the two arrays with a fixed count of 5, so a new channel means changing both
// arrays and both loops.
constexpr CBRegister::Callback kCcdCallbacks[] = {&PostCcd<0>, &PostCcd<1>, &PostCcd<2>, &PostCcd<3>,
                                                  &PostCcd<9>};
constexpr int kCcdChannels[] = {0, 1, 2, 3, 9};

QString Text(const std::string& s) {
    return QString::fromLatin1(s.c_str());
}

// On text that is no number, value keeps what the caller put there, so a caller can fill in a
// default first. The parse follows the C locale whatever the user's settings: "1.5" is read, "1,5"
// is refused.
bool ReadFloat(const QLineEdit* edit, float& value) {
    bool ok = false;
    const float v = edit->text().trimmed().toFloat(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

// Null for an id not listed here lets CreateServicePage go on to its next factory.
CDialogQel* CreateTemperaturePage(int typeId, const QString& title, CDeviceForm* form) {
    switch (typeId) {
    case 32:
        // The page needs the vCirculator interface. A unit of another class gives null, and the
        // page is built without a proxy.
        return new CDevCirculatorDlg(title, form, dynamic_cast<vCirculator*>(g_Circulator));
    case 35:
        return new CDevQNWDlg(title, form, g_Circulator, g_CellChanger, g_Stirrer);
    case 37:
        return new CDevOrionDlg(title, form, g_Orion);
    case 38:
        return new CDevCcdDlg(title, form, g_CCD);
    default:
        return nullptr;
    }
}

// ---- Temperature control unit ---------------------------------------------------------------------

CDevCirculatorDlg::CDevCirculatorDlg(const QString& title, CDeviceForm* owner, vCirculator* proxy,
                                     service::CirculatorPageModel::UnitFactory factory)
    : CServicePage(std::make_unique<service::CirculatorPageModel>(title.toStdString(), proxy, std::move(factory)),
                   owner),
      m_model(static_cast<service::CirculatorPageModel*>(&Model())) {
    // m_model is a typed view of the model that the base class owns, so it stays valid throughout
    // this class's destructor.
    setObjectName(QStringLiteral("CDevCirculatorDlg"));
    setWindowTitle(QStringLiteral("Circulator or Peltier Temperature Control Unit"));
    m_model->SetHooks(MakeHooks());
    // Captures nothing of the page, so the notice still goes out if the page closes right after
    // the assignment. It goes to the view that is active when the call is delivered.
    m_model->SetRelayHook([] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (AppServices* app = AppServices::Instance())
                    if (QWidget* view = app->GetActiveView())
                        PostPrivateMessage(view, WM_RELAY_TO_PANES, service::kUnitAssignedMessage, 0);
            },
            Qt::QueuedConnection);
    });
    auto* grid = new QGridLayout(this);
    m_name = new QLineEdit(this);
    m_name->setReadOnly(true);
    m_units = new QComboBox(this);
    // The model is given the combo box index, so the entries must keep the order of
    // kCirculatorUnits.
    for (const service::CirculatorUnit& unit : service::kCirculatorUnits)
        m_units->addItem(QString::fromLatin1(unit.description));
    m_ports = new QComboBox(this);
    // Names count from 1 and indexes from 0: choosing COM3 sends index 2 to SelectPort.
    for (int port = 1; port <= service::kCirculatorPortCount; ++port)
        m_ports->addItem(QStringLiteral("COM%1").arg(port));
    m_probe = new QComboBox(this);
    for (const char* name : service::kProbeNames)
        m_probe->addItem(QString::fromLatin1(name));
    m_low = new QLineEdit(this);
    m_high = new QLineEdit(this);
    m_test = new QPushButton(QStringLiteral("&Test"), this);
    m_probeButton = new QPushButton(QStringLiteral("&Probe"), this);
    m_default = new QPushButton(QStringLiteral("&Set as default"), this);
    m_setLimits = new QPushButton(QStringLiteral("Se&t"), this);
    m_assign = new QPushButton(QStringLiteral("&Assign"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Device:"), this), row, 0);
    grid->addWidget(m_name, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Unit:"), this), row, 0);
    grid->addWidget(m_units, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Port:"), this), row, 0);
    grid->addWidget(m_ports, row, 1);
    grid->addWidget(m_test, row, 2);
    grid->addWidget(m_probeButton, row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("Control probe:"), this), row, 0);
    grid->addWidget(m_probe, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Min"), this), row, 0);
    grid->addWidget(m_low, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Max"), this), row, 2);
    grid->addWidget(m_high, row, 3);
    grid->addWidget(m_setLimits, row++, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_default, m_assign, m_cancel})
        buttons->addWidget(b);
    grid->addLayout(buttons, row, 0, 1, 5);

    service::CirculatorPageModel* model = m_model;
    // Sync sets the index too, and that emits this signal. Without the test on m_syncing the model
    // would get its own state back as a new command. The connection comes after the boxes are
    // filled, because the first addItem moves the index from -1 to 0.
    connect(m_units, &QComboBox::currentIndexChanged, this, [this, model](int index) {
        if (!m_syncing)
            Run([model, index] { model->SelectUnit(index); });
    });
    connect(m_ports, &QComboBox::currentIndexChanged, this, [this, model](int index) {
        if (!m_syncing)
            Run([model, index] { model->SelectPort(index); });
    });
    connect(m_probe, &QComboBox::currentIndexChanged, this, [this, model](int index) {
        if (!m_syncing)
            Run([model, index] { model->SelectProbe(index); });
    });
    connect(m_setLimits, &QPushButton::clicked, this, [this, model] {
        // The fields are read now, on the GUI thread, and the command carries a copy. Typing that
        // follows does not change a command already queued.
        const service::CirculatorEntry e = Typed();
        Run([model, e] { model->SetLimits(e); });
    });
    connect(m_test, &QPushButton::clicked, this, [this, model] {
        const service::CirculatorEntry e = Typed();
        Run([model, e] { model->Test(e); });
    });
    connect(m_probeButton, &QPushButton::clicked, this, [this, model] {
        const service::CirculatorEntry e = Typed();
        Run([model, e] { model->Probe(e); });
    });
    connect(m_default, &QPushButton::clicked, this, [this, model] {
        const service::CirculatorEntry e = Typed();
        // The right is taken as it stands at the click, and the worker is handed the plain result.
        const bool administrator = GetComplianceFlags()->administrator.load() != 0;
        Run([model, e, administrator] { model->SetAsDefault(e, administrator); });
    });
    connect(m_assign, &QPushButton::clicked, this, [this, model] {
        const service::CirculatorEntry e = Typed();
        // Shared by the command, which writes it on the worker, and the follow-up, which reads it
        // afterwards; both outlive this handler. The page hides when the assignment succeeded and
        // stays open otherwise, so the entry can be changed.
        auto done = std::make_shared<bool>(false);
        QPointer<CDevCirculatorDlg> self(this);
        Run([model, e, done] { *done = model->Assign(e); },
            [self, done] {
                if (self && *done)
                    self->hide();
            });
    });
    connect(m_cancel, &QPushButton::clicked, this, &CDevCirculatorDlg::reject);
    Sync();
}

CDevCirculatorDlg::~CDevCirculatorDlg() {
    // A probe that runs ends at its next port; the unit not assigned is
    // closed and the proxy restarted after the page's last task.
    m_model->RequestStop();
    // The end work is taken out of the model because the model goes with the page, while the work
    // may still be waiting in the worker's queue.
    std::function<void()> end = m_model->TakeEndWork();
    CDeviceThread* thread = CDeviceThread::Current();
    // With no device thread, or with a worker that refuses the task, the work is done here, so
    // that the unit is still closed and the proxy restarted.
    if (!thread || !thread->Worker().Post(end))
        end();
}

// Starts from the model's limits, so a field that can't be read keeps the limit in force. With
// limits 5 and 80 and the texts "abc" and "60", the entry gets 5 and 60. The control probe is not
// part of it, as it is sent as soon as it is chosen.
service::CirculatorEntry CDevCirculatorDlg::Typed() const {
    const service::CirculatorPageState s = m_model->State();
    service::CirculatorEntry e{m_units->currentIndex(), m_ports->currentIndex(), s.lowLimit, s.highLimit};
    ReadFloat(m_low, e.low);
    ReadFloat(m_high, e.high);
    return e;
}

void CDevCirculatorDlg::Sync() {
    const service::CirculatorPageState s = m_model->State();
    // Held during the writes below, so that the combo box handlers take them as coming from the
    // model.
    m_syncing = true;
    m_name->setText(Text(s.deviceName));
    m_units->setCurrentIndex(s.selectedUnit);
    m_ports->setCurrentIndex(s.selectedPort);
    m_probe->setEnabled(s.probeEnabled);
    m_probe->setCurrentIndex(s.probe);
    // A field with the focus is left alone, or a state change during typing would wipe the entry.
    if (!m_low->hasFocus())
        m_low->setText(QString::number(s.lowLimit));
    if (!m_high->hasFocus())
        m_high->setText(QString::number(s.highLimit));
    // Cancel is not in the list: it must stay usable during a probe, since reject is what asks the
    // probe to stop.
    for (QPushButton* b : {m_test, m_probeButton, m_default, m_assign})
        b->setEnabled(!s.probing);
    m_syncing = false;
}

// The stop is requested here and again in the destructor, so RequestStop must bear being called
// twice.
void CDevCirculatorDlg::reject() {
    // The page ends: the proxy is restarted when the page goes (destructor).
    m_model->RequestStop();
    RequestClose();
}

// ---- QNW cell holder -------------------------------------------------------------------------------

CDevQNWDlg::CDevQNWDlg(const QString& title, CDeviceForm* owner, Circulator* circulator,
                       AutoCellchanger* changer, Stirrer* stirrer)
    : CServicePage(std::make_unique<service::QnwPageModel>(title.toStdString(), circulator, changer, stirrer,
                                                           WorkerClock()),
                   owner),
      m_model(static_cast<service::QnwPageModel*>(&Model())), m_circulator(circulator), m_changer(changer),
      m_stirrer(stirrer) {
    setObjectName(QStringLiteral("CDevQNWDlg"));
    setWindowTitle(QStringLiteral("QNW Auto-cell Changer / Peltier Control"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* turret = new QGroupBox(QStringLiteral("Cell changer"), this);
    auto* turretRow = new QHBoxLayout(turret);
    // The buttons show 1 to 6 but stand for positions 0 to 5: button "3" sends 2 to ChooseCell.
    for (int i = 0; i < 6; ++i) {
        m_cells[i] = new QRadioButton(QString::number(i + 1), turret);
        turretRow->addWidget(m_cells[i]);
    }
    m_reset = new QPushButton(QStringLiteral("&Reset"), turret);
    turretRow->addWidget(m_reset);
    layout->addWidget(turret);
    m_turret = turret;
    auto* temperature = new QGroupBox(QStringLiteral("Temperature"), this);
    auto* tGrid = new QGridLayout(temperature);
    m_temperature = new QLabel(temperature);
    m_setpoint = new QLineEdit(temperature);
    m_set = new QPushButton(QStringLiteral("&Set"), temperature);
    tGrid->addWidget(new QLabel(QStringLiteral("Temperature:"), temperature), 0, 0);
    tGrid->addWidget(m_temperature, 0, 1);
    tGrid->addWidget(new QLabel(QStringLiteral("Set point:"), temperature), 1, 0);
    tGrid->addWidget(m_setpoint, 1, 1);
    tGrid->addWidget(m_set, 1, 2);
    layout->addWidget(temperature);
    m_temperatureGroup = temperature;
    auto* stir = new QGroupBox(QStringLiteral("Stirrer"), this);
    auto* stirRow = new QHBoxLayout(stir);
    m_stir = new QPushButton(QStringLiteral("&Start"), stir);
    stirRow->addWidget(m_stir);
    layout->addWidget(stir);
    m_stirrerGroup = stir;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    layout->addWidget(m_ok, 0, Qt::AlignRight);

    service::QnwPageModel* model = m_model;
    for (int i = 0; i < 6; ++i)
        connect(m_cells[i], &QRadioButton::clicked, this, [this, model, i] {
            if (!m_syncing)
                Run([model, i] { model->ChooseCell(i); });
        });
    connect(m_reset, &QPushButton::clicked, this, [this, model] { Run([model] { model->Reset(); }); });
    connect(m_stir, &QPushButton::clicked, this, [this, model] { Run([model] { model->ToggleStirrer(); }); });
    // Shared by Set and OK. A text that is no number, or a number below the minimum or above the
    // maximum, ends here without a command, and with OK the page then stays open. Otherwise the
    // page hides in the follow-up, after the set point has been sent.
    auto send = [this, model](bool close) {
        float value = 0.0f;
        if (!ReadFloat(m_setpoint, value) || value < service::kQnwSetpointMin || value > service::kQnwSetpointMax)
            return;
        QPointer<CDevQNWDlg> self(this);
        Run([model, value] { model->SendSetpoint(value); },
            [self, close] {
                if (self && close)
                    self->hide();
            });
    };
    connect(m_set, &QPushButton::clicked, this, [send] { send(false); });
    // OK with the focus still in the set point field counts as entering that value. With the focus
    // elsewhere it just hides the page and sends nothing, even if the field holds an edited text.
    connect(m_ok, &QPushButton::clicked, this, [this, send] {
        if (m_setpoint->hasFocus())
            send(true);
        else
            hide();
    });
    // The devices get the handle's context to give back with each callback. Registration comes
    // last but for Sync, when the widgets that the reports end up in exist.
    const uintptr_t context = Handle().Context();
    // Each of the three devices may be null, and its callbacks are then left out. On the
    // circulator, channel 1 reports the temperature and channel 0 the set point.
    if (m_circulator) {
        m_circulator->RegisterCallback(1, &PostQnwTemperature, context);
        m_circulator->RegisterCallback(0, &PostQnwSetpoint, context);
    }
    if (m_changer)
        m_changer->RegisterCallback(0, &PostQnwCell, context);
    if (m_stirrer)
        m_stirrer->RegisterCallback(0, &PostQnwSpeed, context);
    Sync();
}

// Repeats the channel, function and context of each registration. A callback added in the
// constructor needs its counterpart here, before the base class revokes the handle.
CDevQNWDlg::~CDevQNWDlg() {
    const uintptr_t context = Handle().Context();
    if (m_circulator) {
        m_circulator->UnregisterCallback(1, &PostQnwTemperature, context);
        m_circulator->UnregisterCallback(0, &PostQnwSetpoint, context);
    }
    if (m_stirrer)
        m_stirrer->UnregisterCallback(0, &PostQnwSpeed, context);
    if (m_changer)
        m_changer->UnregisterCallback(0, &PostQnwCell, context);
}

void CDevQNWDlg::Sync() {
    const service::QnwPageState s = m_model->State();
    m_syncing = true;
    m_turret->setEnabled(s.turretEnabled);
    // Positions 5 and 6 have a flag of their own, so the first four can be usable while these two
    // are greyed.
    m_cells[4]->setEnabled(s.upperCellsEnabled);
    m_cells[5]->setEnabled(s.upperCellsEnabled);
    // Radio buttons in one parent exclude each other, and Qt does not let the checked one be
    // cleared directly. Going from position 0 to 2, the false for button 0 has no effect; it goes
    // off when button 2 is set.
    for (int i = 0; i < 6; ++i)
        m_cells[i]->setChecked(i == s.cellPosition);
    m_stirrerGroup->setEnabled(s.stirrerEnabled);
    m_stir->setText(s.stirring ? QStringLiteral("S&top") : QStringLiteral("&Start"));
    m_temperatureGroup->setEnabled(s.temperatureEnabled);
    // A text is written only when it changes, so typing is not undone.
    if (m_temperature->text() != Text(s.temperatureText))
        m_temperature->setText(Text(s.temperatureText));
    // The focus comes first: even a changed set point is held back while the user is in the field,
    // and appears at a later Sync once the focus has left.
    if (!m_setpoint->hasFocus() && m_setpoint->text() != Text(s.setpointText))
        m_setpoint->setText(Text(s.setpointText));
    m_syncing = false;
}

// Value gives null when the message is of another type, so the tests pick the one that fits. The
// model is told directly on the GUI thread without going through Run, so a reading does not wait
// behind commands in the worker's queue.
void CDevQNWDlg::OnPageValue(const PrivateMessage& message) {
    if (const msg::Degrees* degrees = message.Value<WM_PAGE_QNW_TEMPERATURE>())
        m_model->HeardTemperature(degrees->celsius);
    else if (const msg::Degrees* setpoint = message.Value<WM_PAGE_QNW_SETPOINT>())
        m_model->HeardSetpoint(setpoint->celsius);
    else
        return;
    Sync();
}

// Counterpart of OnPageValue for reports that are whole numbers. An unknown message returns before
// Sync, so it costs no redraw.
void CDevQNWDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    // The listener words are read here; the model only keeps texts.
    switch (message) {
    case WM_PAGE_QNW_CELL_POSITION:
        m_model->HeardCellPosition(devices::UnpackInt(wParam));
        break;
    case WM_PAGE_QNW_STIRRER_SPEED:
        m_model->HeardSpeed(devices::UnpackInt(wParam));
        break;
    default:
        return;
    }
    Sync();
}

// ---- pH meter ------------------------------------------------------------------------------------------

CDevOrionDlg::CDevOrionDlg(const QString& title, CDeviceForm* owner, Orion* meter)
    : CServicePage(std::make_unique<service::OrionPageModel>(title.toStdString(), meter), owner),
      m_model(static_cast<service::OrionPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevOrionDlg"));
    setWindowTitle(QStringLiteral("Thermo Orion Control"));
    m_model->SetHooks(MakeHooks());
    // Gives a zero-based port selection, or -1 if the dialog is cancelled. Whatever is put into
    // m_chooser must keep to this, since the click handler tests for a negative number.
    m_chooser = [this](int current) {
        CDevComPortSelDlg dialog(this);
        dialog.SetSelection(current);
        return dialog.exec() == QDialog::Accepted ? dialog.Selection() : -1;
    };
    auto* grid = new QGridLayout(this);
    m_port = new QLineEdit(this);
    m_port->setReadOnly(true);
    m_portButton = new QPushButton(QStringLiteral("..."), this);
    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_getPh = new QPushButton(QStringLiteral("Get pH"), this);
    m_ph = new QLineEdit(this);
    m_ph->setReadOnly(true);
    m_modelText = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("COM port:"), this), 0, 0);
    grid->addWidget(m_port, 0, 1);
    grid->addWidget(m_portButton, 0, 2);
    grid->addWidget(m_connect, 1, 0);
    grid->addWidget(m_disconnect, 1, 1);
    grid->addWidget(m_save, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("pH:"), this), 2, 0);
    grid->addWidget(m_ph, 2, 1);
    grid->addWidget(m_getPh, 2, 2);
    grid->addWidget(m_modelText, 3, 0, 1, 3);

    service::OrionPageModel* model = m_model;
    connect(m_portButton, &QPushButton::clicked, this, [this, model] {
        // The state counts ports from 1 and the dialog from 0, so port 3 opens the dialog at
        // selection 2. The new selection goes to PortChosen zero-based, without adding the 1 back.
        const int selection = m_chooser(m_model->State().portNumber - 1);
        if (selection >= 0)
            Run([model, selection] { model->PortChosen(selection); });
    });
    connect(m_connect, &QPushButton::clicked, this, [this, model] { Run([model] { model->Connect(); }); });
    connect(m_disconnect, &QPushButton::clicked, this, [this, model] { Run([model] { model->Disconnect(); }); });
    connect(m_getPh, &QPushButton::clicked, this, [this, model] { Run([model] { model->GetPh(); }); });
    connect(m_save, &QPushButton::clicked, this, [this, model] { Run([model] { model->Save(); }); });
    Sync();
}

// Needs no m_syncing, because the fields written here are read-only or labels and have no change
// handlers.
void CDevOrionDlg::Sync() {
    const service::OrionPageState s = m_model->State();
    m_port->setText(Text(s.portText).trimmed());
    // Two decimals with a point in any locale: a reading of 7 shows as 7.00.
    m_ph->setText(QString::asprintf("%3.2f", static_cast<double>(s.reading)));
    m_modelText->setText(Text(s.modelText).trimmed());
    m_connect->setEnabled(s.connectEnabled);
    m_disconnect->setEnabled(s.disconnectEnabled);
    m_save->setEnabled(s.saveEnabled);
}

// ---- CCD --------------------------------------------------------------------------------------------------

CDevCcdDlg::CDevCcdDlg(const QString& title, CDeviceForm* owner, OceanOpticsCCD* ccd,
                       std::chrono::milliseconds margin)
    : CServicePage(std::make_unique<service::CcdPageModel>(title.toStdString(), ccd, service::PageHooks{}, margin),
                   owner),
      m_model(static_cast<service::CcdPageModel*>(&Model())), m_ccd(ccd) {
    setObjectName(QStringLiteral("CDevCcdDlg"));
    // The model was constructed with empty hooks, because MakeHooks needs the finished base class.
    // They are set before any job can be started.
    m_model->SetHooks(MakeHooks());
    QPointer<CDevCcdDlg> self(this);
    // The job reports by queued calls; the GUI thread does the rest.
    m_model->SetSpectrumHook([self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->OnSpectrum();
            },
            Qt::QueuedConnection);
    });
    // The job's id travels with the call, so the model can tell which job has ended when the GUI
    // thread gets to it.
    m_model->SetFinishedHook([self](unsigned id) {
        QMetaObject::invokeMethod(
            qApp,
            [self, id] {
                if (!self)
                    return;
                // Takes back the wait cursor that StartJob set. Override cursors stack in Qt, so
                // there must be one restore for each set; that is why this depends on the model's
                // answer and not on the mere arrival of the call.
                if (self->m_model->JobFinished(id))
                    QApplication::restoreOverrideCursor();
                self->Sync();
            },
            Qt::QueuedConnection);
    });

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    m_status = new QLabel(QStringLiteral("Offline"), this);
    m_name = new QLabel(QStringLiteral("N/A"), this);
    top->addWidget(new QLabel(QStringLiteral("Status:"), this), 0, 0);
    top->addWidget(m_status, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 1, 0);
    top->addWidget(m_name, 1, 1);
    const char* labels[] = {"Integration time (ms):", "Scans to average:", "Boxcar width (nm):"};
    const service::CcdRange ranges[] = {service::kIntegrationRange, service::kScansRange, service::kBoxcarRange};
    // One index serves the labels, ranges, boxes and buttons: 0 is the integration time, 1 the
    // scans, 2 the boxcar width. The click handlers below and the values in Sync rely on the same
    // order.
    for (int i = 0; i < 3; ++i) {
        m_settings[i] = new QSpinBox(this);
        // The range comes before the value, as the spin box clamps to it. The handlers below can
        // then send value() without a check of their own.
        m_settings[i]->setRange(ranges[i].min, ranges[i].max);
        m_settings[i]->setValue(1);
        m_set[i] = new QPushButton(QStringLiteral("Set"), this);
        top->addWidget(new QLabel(QString::fromLatin1(labels[i]), this), 2 + i, 0);
        top->addWidget(m_settings[i], 2 + i, 1);
        top->addWidget(m_set[i], 2 + i, 2);
    }
    layout->addLayout(top);
    m_plot = new CLinePlot(this);
    m_plot->xAxisTitle = QStringLiteral("Wavelength");
    m_plot->yAxisTitle = QStringLiteral("Voltage");
    m_plot->SetXMin(200);
    m_plot->SetXMax(800);
    // The y axis starts upside down, with 5000 as its minimum and 0 as its maximum. OnSpectrum
    // puts the same four bounds back before it adds a series, so each fit starts from the same
    // place.
    m_plot->SetYMin(5000);
    m_plot->SetYMax(0);
    m_plot->setMinimumSize(400, 250);
    layout->addWidget(m_plot, 1);
    auto* buttons = new QHBoxLayout;
    m_acquire = new QPushButton(QStringLiteral("Acquire"), this);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_autorun = new QCheckBox(QStringLiteral("Autorun"), this);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect"), this);
    m_saveDefault = new QPushButton(QStringLiteral("Save as default"), this);
    m_close = new QPushButton(QStringLiteral("Cancel"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{m_acquire, m_stop, m_clear, m_autorun, m_reconnect,
                                                      m_saveDefault, m_close})
        buttons->addWidget(w);
    layout->addLayout(buttons);

    service::CcdPageModel* model = m_model;
    connect(m_set[0], &QPushButton::clicked, this, [this, model] {
        const int v = m_settings[0]->value();
        Run([model, v] { model->SetIntegrationTime(v); });
    });
    connect(m_set[1], &QPushButton::clicked, this, [this, model] {
        const int v = m_settings[1]->value();
        Run([model, v] { model->SetScansToAverage(v); });
    });
    connect(m_set[2], &QPushButton::clicked, this, [this, model] {
        const int v = m_settings[2]->value();
        Run([model, v] { model->SetBoxcarWidth(v); });
    });
    connect(m_reconnect, &QPushButton::clicked, this, [this, model] {
        // The question is asked before anything is queued, so the worker does not wait for the
        // user. Any answer but Yes leaves the device alone.
        if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", service::kReconnectCcdQuestion) == IDYES)
            Run([model] { model->Reconnect(); });
    });
    connect(m_saveDefault, &QPushButton::clicked, this, [this, model] {
        if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", service::kSaveCcdQuestion) == IDYES)
            Run([model] { model->SaveAsDefault(); });
    });
    connect(m_acquire, &QPushButton::clicked, this, [this] {
        // Clears the mark without running the handler below, because setChecked does not emit
        // clicked. The job then starts as a single run.
        m_autorun->setChecked(false);
        StartJob(false);
    });
    // Listens to clicked and not to toggled, so that Sync and the Acquire button can set the mark
    // without starting or ending a run.
    connect(m_autorun, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            StartJob(true);
        else
            m_model->SetAutorun(false);
    });
    connect(m_stop, &QPushButton::clicked, this, [this, model] {
        // Autorun goes off before the device is told to stop, so that the end of this scan is not
        // taken as the cue for another.
        m_model->SetAutorun(false);
        Sync();
        Run([model] {
            // The device is asked for on the worker, when the command runs, and may be null.
            if (model->Device())
                model->Device()->StopAcquire();
        });
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Both must go: the plot is redrawn from the model's points, so points left there could
        // come back with a later redraw.
        m_model->ClearPoints();
        m_plot->RemoveAllSeries();
    });
    connect(m_close, &QPushButton::clicked, this, &CDevCcdDlg::reject);
    // Each channel has its own callback function, so the message can carry the channel number
    // although the callback itself is not told it.
    if (m_ccd)
        for (int i = 0; i < 5; ++i)
            m_ccd->RegisterCallback(kCcdChannels[i], kCcdCallbacks[i], Handle().Context());
    Sync();
}

// Callbacks are removed first, so the device sends no more reports to this page while its jobs are
// being ended. Quit comes before TerminateJobs, and both need the model, which the base class
// destroys afterwards.
CDevCcdDlg::~CDevCcdDlg() {
    if (m_ccd)
        for (int i = 0; i < 5; ++i)
            m_ccd->UnregisterCallback(kCcdChannels[i], kCcdCallbacks[i], Handle().Context());
    m_model->Quit();
    m_model->TerminateJobs();
    // A finished job normally restores the cursor through its queued call, but that call will find
    // the page gone. If no job is left and the state still says one is running, that call has not
    // been handled, and the wait cursor is taken back here.
    if (m_model->JobCount() == 0 && m_model->State().jobRunning)
        QApplication::restoreOverrideCursor();
}

// The cursor changes just when Start accepts the job; a refused start must not add one, as no
// finish would remove it. Sync runs in both cases and brings the Autorun box back in line with the
// model after a refusal.
void CDevCcdDlg::StartJob(bool autorun) {
    if (m_model->Start(autorun))
        QApplication::setOverrideCursor(Qt::WaitCursor);
    Sync();
}

void CDevCcdDlg::OnSpectrum() {
    // The waiting spectrum has to be taken into the state before the state is read, or the plot
    // would show the points from before.
    m_model->TakeSpectrum();
    const service::CcdPageState s = m_model->State();
    m_plot->RemoveAllSeries();
    // With no points the plot stays empty, since the old series is already gone.
    if (!s.points.empty()) {
        std::vector<support::FloatPoint> points;
        points.reserve(s.points.size());
        for (const auto& [x, y] : s.points)
            points.push_back({x, y});
        m_plot->SetXMin(200);
        m_plot->SetXMax(800);
        m_plot->SetYMin(5000);
        m_plot->SetYMax(0);
        m_plot->AddSeriesAndFit(QStringLiteral("CCD Data"), QColor(0, 0, 255), 0, std::move(points));
    }
    Sync();
}

void CDevCcdDlg::Sync() {
    const service::CcdPageState s = m_model->State();
    m_syncing = true;
    m_status->setText(s.online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    m_name->setText(Text(s.name));
    const int values[] = {s.integration, s.scans, s.boxcar};
    // A box being edited keeps its number, so a refresh from the device does not undo typing.
    for (int i = 0; i < 3; ++i)
        if (!m_settings[i]->hasFocus())
            m_settings[i]->setValue(values[i]);
    m_autorun->setChecked(s.autorun);
    // Stop is not disabled along with these two, since it is needed while a job runs.
    m_acquire->setEnabled(!s.jobRunning);
    m_reconnect->setEnabled(!s.jobRunning);
    m_syncing = false;
}

// The channel number is not looked at: a change on any of the five leads to the same full refresh.
// It goes through Run, so it takes its turn behind commands already queued.
void CDevCcdDlg::OnPageMessage(unsigned message, uintptr_t, intptr_t) {
    if (message != WM_PAGE_CCD_CHANNEL)
        return;
    service::CcdPageModel* model = m_model;
    Run([model] { model->Refresh(); });
}

// The destructor calls Quit once more, so Quit must bear a second call.
void CDevCcdDlg::reject() {
    m_model->Quit();
    RequestClose();
}
