/*
 * Builds five service pages for periphery devices and keeps their widgets in step with a page
 * model that does the device work. CreatePeripheryPage picks the page by type id. Each constructor
 * gives a new model to the base class, installs hooks, lays out widgets, connects the buttons and
 * calls Sync, which copies model state into the widgets. Button handlers read the widgets first
 * and then hand the model a job through Run, RunLong or RunOnWorker. The lamp, SSC and pump pages
 * also register device listeners that do nothing but post a message to the page, where
 * OnPageMessage passes the news to the model; their destructors remove those listeners.
 */
#include "service/qt/PeripheryPageDlgs.h"

#include "service/qt/DeviceThread.h"

#include "devices/DCMotor.h"
#include "devices/DevicePointers.h"
#include "devices/Lamp.h"
#include "devices/LampShutter.h"
#include "devices/Pump.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

// The same two shutter events are named in several headers. PostShutterState posts the WM_PAGE_
// names and CDevLampDlg::OnPageMessage compares against them, so a changed number on one side has
// to stop the build here instead of leaving messages that match nothing.
static_assert(WM_PAGE_SHUTTER_OPENED == WM_SHUTTER_OPENED && WM_PAGE_SHUTTER_CLOSED == WM_SHUTTER_CLOSED);
static_assert(service::kMainShutterOpened == WM_SHUTTER_OPENED);
static_assert(service::kMainShutterClosed == WM_SHUTTER_CLOSED);

namespace {

// The format must hold at most one conversion, a %s for the title. The result then fits in the two
// lengths added together, because the two characters of %s are replaced and not kept.
std::string WithTitle(const char* format, const QString& title) {
    const std::string t = title.toStdString();
    // For the format "No %s" (5) and the title "Lamp" (4) this reserves 9 characters. The text
    // needs 7, and the resize below cuts the spare ones off.
    std::string text(std::strlen(format) + t.size(), '\0');
    // The size passed is one more than the string's length because snprintf also writes a
    // terminating null, which lands on the null that std::string already keeps after its last
    // character.
    const int n = std::snprintf(text.data(), text.size() + 1, format, t.c_str());
    // A negative count means that formatting failed, and the caller then gets an empty string.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Refuses by throwing PageError with the title worked into the text. A missing form counts as a
// refusal, just like a failed authorisation, so a page that calls this cannot be built without an
// owner.
void Authorise(const char* format, const QString& title, CDeviceForm* owner) {
    if (!owner || !owner->EnsureAuthorised())
        throw service::PageError(WithTitle(format, title));
}

// The parent widget owns the box and deletes it. The range is enforced by the box itself, so a
// setValue outside it is clamped, while the step affects only the arrows and the wheel: with a
// step of 10 a typed 255 still stands.
QSpinBox* Spin(QWidget* parent, int low, int high, int step) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    spin->setSingleStep(step);
    return spin;
}

// A report of 1 is dropped; any other value makes the page refresh. The listeners here are plain
// functions without a page pointer: the context word is all that leads back to the page, through
// its message handle.
void PostLampState(uintptr_t context, uintptr_t a, uintptr_t) {
    if (a != 1)
        PostToHandle(MessageHandle::FromContext(context), WM_REFRESH);
}

// Maps the first word to a message: 1 becomes opened, 0 becomes closed, and anything else, such as
// 2, asks for a refresh because it names neither end position.
void PostShutterState(uintptr_t context, uintptr_t a, uintptr_t) {
    const unsigned message = a == 1 ? WM_PAGE_SHUTTER_OPENED : a == 0 ? WM_PAGE_SHUTTER_CLOSED : WM_REFRESH;
    PostToHandle(MessageHandle::FromContext(context), message);
}

// The first word travels on unchanged. CDevSSCDlg::OnPageMessage turns it into an int with
// UnpackInt, so the word must stay in packed form here.
void PostSensor(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_SSC_SENSOR, a);
}

// Same path as PostSensor but under its own message number, which is how the receiving page tells
// a speed from a sensor.
void PostSpeed(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_STIRRER_SPEED, a);
}

// A non-zero first word asks for a fresh read; else the second is the state.
void PostPumpState(uintptr_t context, uintptr_t a, uintptr_t b) {
    // The refresh carries no state, so b is ignored in this branch.
    if (a != 0)
        PostToHandle(MessageHandle::FromContext(context), WM_REFRESH);
    else
        PostToHandle(MessageHandle::FromContext(context), WM_PAGE_PUMP_STATE, 0, static_cast<intptr_t>(b));
}

} // namespace

// There are three outcomes to handle: a new page, null for an id that is not listed, or a
// PageError thrown while the lamp or KVR page is authorised or finds no device. The cases for 17
// and 34 pass no device and rely on the constructors' defaults.
CDialogQel* CreatePeripheryPage(int typeId, const QString& title, CDeviceForm* form) {
    switch (typeId) {
    case 0:
        return new CDevLampDlg(title, form, g_Lamp, g_LampModule);
    case 14:
        return new CDevSSCDlg(title, form, g_SSC, g_Stirrer);
    case 17:
        return new CDevKVRDlg(title, form);
    case 31:
        return new CDevPumpDlg(title, form, g_Pump);
    case 34:
        return new CDevDCMotorsDlg(title, form);
    default:
        return nullptr;
    }
}

// ---- Lamp and shutter ---------------------------------------------------------------------------

namespace {
// Called from the constructor's initialiser list, so a refused authorisation throws before the
// base class, a widget or a listener exists and nothing has to be undone.
std::unique_ptr<service::LampPageModel> MakeLampModel(const QString& title, CDeviceForm* owner, Lamp* lamp,
                                                      LampShutter* module, support::Clock& clock,
                                                      std::string support) {
    Authorise(service::kLampPasswordText, title, owner);
    return std::make_unique<service::LampPageModel>(title.toStdString(), lamp, module, clock, std::move(support));
}
} // namespace

// The cast to LampPageModel holds only because MakeLampModel, two initialisers earlier, made
// exactly that type. Change both together. The raw device pointers are kept so that the destructor
// can remove the listeners.
CDevLampDlg::CDevLampDlg(const QString& title, CDeviceForm* owner, Lamp* lamp, LampShutter* module)
    : CServicePage(MakeLampModel(title, owner, lamp, module, WorkerClock(), SupportAddress()), owner),
      m_model(static_cast<service::LampPageModel*>(&Model())), m_lampDevice(lamp), m_module(module) {
    setObjectName(QStringLiteral("CDevLampDlg"));
    setWindowTitle(QStringLiteral("Lamp and Shutter Control"));
    // Installed before the first job, so the model already has its hooks when InitialiseDevices
    // starts at the end of this constructor.
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    auto* info = new QGroupBox(QStringLiteral("Module Status and Information"), this);
    auto* infoGrid = new QGridLayout(info);
    infoGrid->addWidget(new QLabel(QStringLiteral("Module ID:"), info), 0, 0);
    m_moduleId = new QLabel(info);
    infoGrid->addWidget(m_moduleId, 0, 1);
    infoGrid->addWidget(new QLabel(QStringLiteral("Module Type:"), info), 1, 0);
    m_moduleType = new QLabel(info);
    infoGrid->addWidget(m_moduleType, 1, 1);
    layout->addWidget(info);

    auto* lampGroup = new QGroupBox(QStringLiteral("&Lamp Control"), this);
    auto* lampRow = new QHBoxLayout(lampGroup);
    m_ignite = new QPushButton(QStringLiteral("&Ignite Lamp"), lampGroup);
    m_lampText = new QLabel(lampGroup);
    lampRow->addWidget(m_ignite);
    lampRow->addWidget(m_lampText, 1);
    layout->addWidget(lampGroup);

    auto* shutterGroup = new QGroupBox(QStringLiteral("&Shutter Control"), this);
    auto* shutterRow = new QHBoxLayout(shutterGroup);
    m_open = new QPushButton(QStringLiteral("&Open"), shutterGroup);
    m_close = new QPushButton(QStringLiteral("&Close"), shutterGroup);
    m_shutterText = new QLabel(shutterGroup);
    shutterRow->addWidget(m_open);
    shutterRow->addWidget(m_close);
    shutterRow->addWidget(m_shutterText, 1);
    layout->addWidget(shutterGroup);

    auto* pwm = new QGroupBox(QStringLiteral("PWM Solenoid Drivers"), this);
    auto* grid = new QGridLayout(pwm);
    grid->addWidget(new QLabel(QStringLiteral("Common Supply Voltage (0..255)"), pwm), 0, 0);
    m_supply = Spin(pwm, 0, 255, 1);
    grid->addWidget(m_supply, 0, 1);
    m_volts = new QLabel(pwm);
    grid->addWidget(m_volts, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Volts"), pwm), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Mode Flags (Hex):"), pwm), 1, 0);
    m_flags = new QLabel(pwm);
    grid->addWidget(m_flags, 1, 1);
    // Index 0 stands for solenoid 1 and index 1 for solenoid 2 in all four widget arrays; Typed
    // and Sync rely on the same order.
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGroupBox(i == 0 ? QStringLiteral("Solenoid 1") : QStringLiteral("Solenoid 2"), pwm);
        auto* g = new QGridLayout(box);
        m_pwm[i] = new QCheckBox(QStringLiteral("PWM Enabled"), box);
        m_timed[i] = new QCheckBox(QStringLiteral("&Timed action"), box);
        m_duty[i] = Spin(box, 0, 100, 1);
        m_onTime[i] = Spin(box, 0, 2000, 1);
        g->addWidget(m_pwm[i], 0, 0, 1, 2);
        g->addWidget(m_timed[i], 1, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Duty-cycle (%)"), box), 2, 0);
        g->addWidget(m_duty[i], 2, 1);
        g->addWidget(new QLabel(QStringLiteral("On-time (ms)"), box), 3, 0);
        g->addWidget(m_onTime[i], 3, 1);
        // Each box spans two of the four columns used by the supply row above: solenoid 1 takes
        // columns 0 and 1, solenoid 2 takes columns 2 and 3.
        grid->addWidget(box, 2, i * 2, 1, 2);
    }
    layout->addWidget(pwm);
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setEnabled(false); // no help topics are installed
    buttons->addWidget(MakeCommandStatus(), 1);
    for (QPushButton* b : {m_apply, m_ok, m_cancel, help})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    // The jobs below capture this pointer and not the page, so they have no way to touch a widget.
    // Anything they need from the widgets has to be read before the job is handed over.
    service::LampPageModel* model = m_model;
    connect(m_ignite, &QPushButton::clicked, this, [this, model] { Run([model] { model->Ignite(); }); });
    connect(m_open, &QPushButton::clicked, this, [this, model] { Run([model] { model->OpenShutter(); }); });
    connect(m_close, &QPushButton::clicked, this, [this, model] { Run([model] { model->CloseShutter(); }); });
    // Only the voltage label follows the box while the user edits. Nothing goes to the module
    // until Apply is pressed.
    connect(m_supply, &QSpinBox::valueChanged, this,
            [this](int value) { m_volts->setText(QString::asprintf("%.2f", service::LampSupplyVolts(value))); });
    connect(m_apply, &QPushButton::clicked, this, &CDevLampDlg::OnApply);
    // OK hides the page and starts no job, so values typed since the last Apply are not sent by
    // it.
    connect(m_ok, &QPushButton::clicked, this, [this] { hide(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { RequestClose(); });
    // Either device may be null, in which case its listener is skipped and Sync decides from the
    // model's state what stays enabled. Registering before InitialiseDevices runs means that a
    // change reported during that job is posted to this page too.
    if (m_lampDevice)
        m_lampDevice->RegisterCallback(0, &PostLampState, Handle().Context());
    if (m_module)
        m_module->RegisterCallback(0, &PostShutterState, Handle().Context());
    // Shows the model's starting state at once, before the job on the next line has had a chance
    // to change it.
    Sync();
    Run([model] { model->InitialiseDevices(); });
}

// Removes each listener with the same id, function and context it was registered with. This runs
// before the base class is destroyed, so Handle() still works. The devices are used here, so they
// have to outlive the page.
CDevLampDlg::~CDevLampDlg() {
    if (m_lampDevice)
        m_lampDevice->UnregisterCallback(0, &PostLampState, Handle().Context());
    if (m_module)
        m_module->UnregisterCallback(0, &PostShutterState, Handle().Context());
}

// Collects the widgets' values, with array index 0 going to the fields ending in 1 and index 1 to
// those ending in 2. A new setting must be added here and in both the comparison and the copying
// in Sync.
service::LampSettings CDevLampDlg::Typed() const {
    service::LampSettings s;
    s.supply = m_supply->value();
    s.pwm1 = m_pwm[0]->isChecked();
    s.timed1 = m_timed[0]->isChecked();
    s.duty1 = m_duty[0]->value();
    s.onTime1 = m_onTime[0]->value();
    s.pwm2 = m_pwm[1]->isChecked();
    s.timed2 = m_timed[1]->isChecked();
    s.duty2 = m_duty[1]->value();
    s.onTime2 = m_onTime[1]->value();
    return s;
}

void CDevLampDlg::OnApply() {
    service::LampPageModel* model = m_model;
    // Taken before the job starts and captured by value, so edits made while the write is in
    // progress do not change what is being written.
    const service::LampSettings typed = Typed();
    // The module stores the settings and stays busy for seconds.
    RunLong("Writing the lamp settings...", [model, typed] { model->Apply(typed); });
}

// Texts and enabled states are rewritten on every call, but the setting boxes only when the
// model's settings differ from those last shown. That keeps unsaved edits alive through refreshes
// that concern only the lamp or the shutter.
void CDevLampDlg::Sync() {
    const service::LampPageState s = m_model->State();
    m_moduleId->setText(QString::fromStdString(s.moduleId));
    m_moduleType->setText(QString::fromStdString(s.moduleType));
    m_lampText->setText(QString::fromStdString(s.lampText));
    m_shutterText->setText(QString::fromStdString(s.shutterText));
    m_ignite->setEnabled(s.lampPresent);
    // The shutter controls need both the lamp and the module, whereas Ignite needs just the lamp
    // and Apply just the module.
    for (QWidget* w : {static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_close),
                       static_cast<QWidget*>(m_shutterText)})
        w->setEnabled(s.lampPresent && s.modulePresent);
    m_apply->setEnabled(s.modulePresent);
    m_flags->setText(QString::asprintf("0x%X", s.modeFlags));
    const service::LampSettings& v = s.settings;
    // The comparison is with m_shown, not with the boxes. Say duty 40 was shown and the user types
    // 60: a shutter message leaves the model at 40, nothing differs, and 60 stays in the box. If
    // the model moves to 50, all nine settings are rewritten and the 60 is lost. m_settingsShown
    // forces the first copy even when the model's values equal a fresh m_shown.
    const bool changed = !m_settingsShown || v.supply != m_shown.supply || v.pwm1 != m_shown.pwm1 ||
                         v.timed1 != m_shown.timed1 || v.duty1 != m_shown.duty1 || v.onTime1 != m_shown.onTime1 ||
                         v.pwm2 != m_shown.pwm2 || v.timed2 != m_shown.timed2 || v.duty2 != m_shown.duty2 ||
                         v.onTime2 != m_shown.onTime2;
    if (changed) {
        m_settingsShown = true;
        m_shown = v;
        m_supply->setValue(v.supply);
        m_pwm[0]->setChecked(v.pwm1);
        m_timed[0]->setChecked(v.timed1);
        m_duty[0]->setValue(v.duty1);
        m_onTime[0]->setValue(v.onTime1);
        m_pwm[1]->setChecked(v.pwm2);
        m_timed[1]->setChecked(v.timed2);
        m_duty[1]->setValue(v.duty2);
        m_onTime[1]->setValue(v.onTime2);
    }
    // Set directly because valueChanged fires only on a real change. A new box already stands at
    // 0, so setting a supply of 0 emits nothing and the label would stay blank.
    m_volts->setText(QString::asprintf("%.2f", service::LampSupplyVolts(m_supply->value())));
}

// Receives what PostLampState and PostShutterState posted. The shutter reports go to the model as
// jobs, and other message numbers are ignored.
void CDevLampDlg::OnPageMessage(unsigned message, uintptr_t, intptr_t) {
    service::LampPageModel* model = m_model;
    if (message == WM_REFRESH)
        OnRefresh();
    else if (message == WM_PAGE_SHUTTER_OPENED)
        Run([model] { model->ShutterOpened(); });
    else if (message == WM_PAGE_SHUTTER_CLOSED)
        Run([model] { model->ShutterClosed(); });
}

// ---- KVR module -------------------------------------------------------------------------------------

namespace {

// Authorisation comes first, so without it no device is looked up. A device passed in is used as
// it is; otherwise one is made from g_KVR, and if that yields nothing either, the constructor is
// abandoned with a PageError.
std::unique_ptr<service::KVRPageModel> MakeKVRModel(const QString& title, CDeviceForm* owner,
                                                    std::unique_ptr<service::ServiceKVR> device) {
    Authorise(service::kKVRPasswordText, title, owner);
    if (!device)
        device = service::MakeServiceKVR(g_KVR);
    if (!device)
        throw service::PageError(WithTitle(service::kKVRMissingText, title));
    return std::make_unique<service::KVRPageModel>(title.toStdString(), std::move(device));
}

// One row ties a spin box to a KVRFields member through a pointer to member. The name is the key
// under which the box is stored and later found, while the label is just display text.
struct DoubleEdit {
    const char* name;
    const char* label;
    double service::KVRFields::*field;
    double low, high;
};

// The constructor, Typed and Sync all loop over this table, so a new row is enough to get a box
// that is both shown and read. Names must be unique because they are the keys of m_doubles, and
// row order is the order on screen.
constexpr DoubleEdit kKVRDoubles[] = {
    {"hv", "HV (V)", &service::KVRFields::hv, 0.0, 1200.0},
    {"triggerLevel", "Laser trigger level (V)", &service::KVRFields::triggerLevel, 0.0, 16.0},
    {"syncLevel", "Laser sync level (V)", &service::KVRFields::syncLevel, 0.0, 16.0},
    {"laserTriggerDelay", "Laser trigger delay (uS)", &service::KVRFields::laserTriggerDelay, 1.0, 24999.0},
    {"laserSyncDelay", "Laser sync delay (uS)", &service::KVRFields::laserSyncDelay, 1.0, 24999.0},
    {"laserTriggerWidth", "Laser trigger width (uS)", &service::KVRFields::laserTriggerWidth, 0.5, 6553.5},
    {"laserSyncWidth", "Laser sync width (uS)", &service::KVRFields::laserSyncWidth, 0.5, 6553.5},
    {"lampTriggerDelay", "Lamp trigger delay", &service::KVRFields::lampTriggerDelay, 0, 1e9},
    {"adcStartDelay", "ADC start delay", &service::KVRFields::adcStartDelay, 0, 1e9},
    {"lampTriggerWidth", "Lamp trigger width", &service::KVRFields::lampTriggerWidth, 0, 1e9},
    {"adcStartWidth", "ADC start width", &service::KVRFields::adcStartWidth, 0, 1e9},
    {"laser2TriggerDelay", "Laser 2 trigger delay", &service::KVRFields::laser2TriggerDelay, 0, 1e9},
    {"laser2SyncDelay", "Laser 2 sync delay", &service::KVRFields::laser2SyncDelay, 0, 1e9},
    {"laser2TriggerWidth", "Laser 2 trigger width", &service::KVRFields::laser2TriggerWidth, 0, 1e9},
    {"laser2SyncWidth", "Laser 2 sync width", &service::KVRFields::laser2SyncWidth, 0, 1e9},
    {"kshuDriveDelay", "K-SHU start drive delay (uS)", &service::KVRFields::kshuDriveDelay, 0, 1e9},
    {"flowFlashDelay", "Flow-flash start delay (uS)", &service::KVRFields::flowFlashDelay, 0, 1e9},
    {"adcSamplePeriod", "ADC sample period (uS)", &service::KVRFields::adcSamplePeriod, 0, 1e9},
    {"triggerCalibration", "Laser trigger DAC calibration", &service::KVRFields::triggerCalibration, 0, 1e9},
    {"syncCalibration", "Laser sync DAC calibration", &service::KVRFields::syncCalibration, 0, 1e9},
    {"extendedDelay", "Laser sync extended delay", &service::KVRFields::extendedDelay, 0, 1e9},
    {"pulseDelay", "Pulse generator delay", &service::KVRFields::pulseDelay, 0, 1e12},
    {"pulseWidth", "Pulse generator width", &service::KVRFields::pulseWidth, 0, 1e9},
};

// As DoubleEdit, but for whole numbers. There is no lower limit in the row because the constructor
// uses 0 for each of these boxes.
struct KVRIntEdit {
    const char* name;
    const char* label;
    int service::KVRFields::*field;
    int high;
};

// Here the limit is enforced by the box, unlike the decimal edits. A model value above it is
// clamped when shown and read back that way: samples of 70000 would appear as 65535, and Typed
// would then return 65535.
constexpr KVRIntEdit kKVRInts[] = {
    {"mode", "Operation mode (0..2)", &service::KVRFields::mode, 2},
    {"timebase", "Timebase (0..3)", &service::KVRFields::timebase, 3},
    {"laserShutter", "Laser shutter (0 closed, 1 auto)", &service::KVRFields::laserShutter, 1},
    {"lampShutter", "Lamp shutter (0 closed, 1 auto)", &service::KVRFields::lampShutter, 1},
    {"samples", "Number of samples", &service::KVRFields::samples, 65535},
    {"dataBlock", "Data block:", &service::KVRFields::dataBlock, 65535},
    {"remoteLampShutter", "Lamp Shutter (Disabled, Normal, Open)", &service::KVRFields::remoteLampShutter, 2},
    {"remoteLaserShutter", "Laser Shutter (Disabled, Normal, Open)", &service::KVRFields::remoteLaserShutter, 2},
    {"slowFlashSource", "Slow-flash source (0 ADC Start Pulse, 1 Photodiode trigger)",
     &service::KVRFields::slowFlashSource, 1},
};

// The name is both the caption and the key in m_checks, so rewording a caption also changes the
// key under which the box is found. The members are ints used as flags.
struct CheckEdit {
    const char* name;
    int service::KVRFields::*field;
};

constexpr CheckEdit kKVRChecks[] = {
    {"ADC start pulse", &service::KVRFields::enableADCStart},
    {"Laser sync pulse", &service::KVRFields::enableLaserSync},
    {"Laser 2 trigger pulse", &service::KVRFields::enableLaser2Trigger},
    {"Laser 2 sync pulse", &service::KVRFields::enableLaser2Sync},
    {"Start Sequence", &service::KVRFields::remoteStart},
    {"Lamp Trigger Enable", &service::KVRFields::remoteLampTrigger},
    {"Laser Trigger Enable", &service::KVRFields::remoteLaserTrigger},
    {"Lamp Shutter External Trigger", &service::KVRFields::remoteLampExternal},
    {"Alignment Delay Extended", &service::KVRFields::alignExtended},
    {"Alignment delay increment (+)", &service::KVRFields::alignIncrement},
    {"Alignment delay decrement (-)", &service::KVRFields::alignDecrement},
    {"StrtLFAcq", &service::KVRFields::startLFAcq},
    {"Laser Trigger Inverted", &service::KVRFields::laserTriggerInverted},
    {"Laser sync inverted", &service::KVRFields::laserSyncInverted},
    {"Laser 2 trigger inverted", &service::KVRFields::laser2TriggerInverted},
    {"Laser 2 sync inverted", &service::KVRFields::laser2SyncInverted},
    {"Input trigger logic inverted", &service::KVRFields::pulseInputInverted},
    {"Output logic inverted", &service::KVRFields::pulseOutputInverted},
};

// The group is the argument that the button passes to Send and also its key in m_buttons.
struct KVRGroupButton {
    service::KVRGroup group;
    const char* text;
};

// One button is made per row, from top to bottom. The text is only a caption; what gets sent
// depends on the group alone, so texts can change without altering behaviour, but a group may
// appear only once.
constexpr KVRGroupButton kKVRGroups[] = {
    {service::KVRGroup::RestoreDefaults, "Restore Defaults (143)"},
    {service::KVRGroup::DetectorHV, "Set &HV"},
    {service::KVRGroup::Levels, "Laser Trigger and Laser Sync Output Levels (145)"},
    {service::KVRGroup::LaserTiming, "Laser Trigger / Sync Pulse Timings (146)"},
    {service::KVRGroup::LampTiming, "Lamp Trigger / ADC Start Pulse Timings (147)"},
    {service::KVRGroup::Laser2Timing, "Laser 2 Trigger / Sync Pulse Timings (148)"},
    {service::KVRGroup::FlowFlash, "Flow-flash / KSHU Control (149)"},
    {service::KVRGroup::ModeAndTimebase, "Operation Mode and Timebase (150)"},
    {service::KVRGroup::Shutters, "Laser and lamp shutter controls (151)"},
    {service::KVRGroup::EnableADC, "Enable ADC Start / Laser Trigger / Laser Sync (152)"},
    {service::KVRGroup::ADCSampling, "ADC Sample Period / Samples / Gain (153)"},
    {service::KVRGroup::ReadADCData, "Read ADC Data (154)"},
    {service::KVRGroup::StartPulseSequence, "Start Pulse Sequence (155)"},
    {service::KVRGroup::RemoteControl, "Remote Control Emulation (156)"},
    {service::KVRGroup::Calibration, "Set Laser Trigger/Sync Level Calibration Values (157)"},
    {service::KVRGroup::SlowFlashSource, "Slow-flash acquisition source (158)"},
    {service::KVRGroup::ExtendedDelay, "Set Laser Sync Pulse Extended Delay (159)"},
    {service::KVRGroup::Inverted, "Set Laser Trigger / Sync Inverted (160)"},
    {service::KVRGroup::PulseGenerator, "Pulse Generator Settings (161)"},
};

} // namespace

// The device is moved into MakeKVRModel and is empty afterwards, so the body must not use it. This
// constructor hands over no job: the page opens with the fields the model already holds, and
// device work starts when a button is pressed.
CDevKVRDlg::CDevKVRDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServiceKVR> device)
    : CServicePage(MakeKVRModel(title, owner, std::move(device)), owner),
      m_model(static_cast<service::KVRPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevKVRDlg"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QHBoxLayout(this);
    auto* values = new QGridLayout;
    int row = 0;
    for (const DoubleEdit& e : kKVRDoubles) {
        auto* edit = new QDoubleSpinBox(this);
        // One decimal applies to the stored value as well as to the display. If Sync sets 12.34,
        // the box holds 12.3, and 12.3 is what Typed returns.
        edit->setDecimals(1);
        // The page checks the ranges itself: an edit takes any value.
        edit->setRange(-1e12, 1e12);
        values->addWidget(new QLabel(QString::fromLatin1(e.label), this), row, 0);
        values->addWidget(edit, row++, 1);
        m_doubles[e.name] = edit;
    }
    auto* more = new QGridLayout;
    // The second grid counts its rows from the top again. The two lists and the check boxes then
    // carry on from where the whole-number boxes end.
    row = 0;
    for (const KVRIntEdit& e : kKVRInts) {
        auto* edit = Spin(this, 0, e.high, 1);
        more->addWidget(new QLabel(QString::fromLatin1(e.label), this), row, 0);
        more->addWidget(edit, row++, 1);
        m_ints[e.name] = edit;
    }
    more->addWidget(new QLabel(QStringLiteral("ADC Gain:"), this), row, 0);
    m_gain = new QComboBox(this);
    // The position in the list is the value stored in gainIndex, so x1 is 0 and x8 is 3.
    // Reordering the items changes what is sent, and adding one means raising the upper limit in
    // Sync.
    m_gain->addItems({QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x4"), QStringLiteral("x8")});
    more->addWidget(m_gain, row++, 1);
    more->addWidget(new QLabel(QStringLiteral("Remote control timing:"), this), row, 0);
    m_timing = new QComboBox(this);
    // Again the position is the stored value, here remoteTiming from 0 to 2, and Sync clamps to
    // the same limits.
    m_timing->addItems({QStringLiteral("0.1s"), QStringLiteral("1s"), QStringLiteral("10s")});
    more->addWidget(m_timing, row++, 1);
    for (const CheckEdit& e : kKVRChecks) {
        auto* box = new QCheckBox(QString::fromLatin1(e.name), this);
        more->addWidget(box, row++, 0, 1, 2);
        m_checks[e.name] = box;
    }
    auto* buttons = new QVBoxLayout;
    for (const KVRGroupButton& g : kKVRGroups) {
        auto* button = new QPushButton(QString::fromLatin1(g.text), this);
        buttons->addWidget(button);
        m_buttons[g.group] = button;
        // Copied so that each button's handler holds its own group by value, independent of the
        // loop variable.
        const service::KVRGroup group = g.group;
        connect(button, &QPushButton::clicked, this, [this, group] { Send(group); });
    }
    m_status = new QPushButton(QStringLiteral("Get Status"), this);
    buttons->addWidget(m_status);
    buttons->addStretch();
    connect(m_status, &QPushButton::clicked, this, &CDevKVRDlg::GetStatus);
    layout->addLayout(values);
    layout->addLayout(more);
    layout->addLayout(buttons);
    Sync();
}

// Gives null for an unknown name, so callers have to check. Typed and Sync use at() instead, which
// would throw, but their names come from the same table that filled the map.
QDoubleSpinBox* CDevKVRDlg::Edit(const char* name) const {
    auto it = m_doubles.find(name);
    return it == m_doubles.end() ? nullptr : it->second;
}

// Looks among the whole-number boxes only; a name from the decimal table gives null here.
QSpinBox* CDevKVRDlg::IntEdit(const char* name) const {
    auto it = m_ints.find(name);
    return it == m_ints.end() ? nullptr : it->second;
}

// Starts from the model's fields and not from an empty set, so a member without a widget keeps its
// value when the result is stored back. A checked box becomes 1 and an unchecked one 0, whatever
// non-zero value the model had before.
service::KVRFields CDevKVRDlg::Typed() const {
    service::KVRFields f = m_model->Fields();
    for (const DoubleEdit& e : kKVRDoubles)
        f.*e.field = m_doubles.at(e.name)->value();
    for (const KVRIntEdit& e : kKVRInts)
        f.*e.field = m_ints.at(e.name)->value();
    for (const CheckEdit& e : kKVRChecks)
        f.*e.field = m_checks.at(e.name)->isChecked() ? 1 : 0;
    // The lists' selections are the gain and timing indices.
    f.gainIndex = std::max(0, m_gain->currentIndex());
    // currentIndex() is -1 when nothing is selected. For both lists that is turned into 0, the
    // first entry, so that no negative index reaches the model.
    f.remoteTiming = std::max(0, m_timing->currentIndex());
    return f;
}

// Overwrites every edit without comparing, unlike the lamp page. Typed values survive a call only
// if they were stored in the model first, which Send and GetStatus both do before starting their
// jobs.
void CDevKVRDlg::Sync() {
    const service::KVRFields f = m_model->Fields();
    for (const DoubleEdit& e : kKVRDoubles)
        m_doubles.at(e.name)->setValue(f.*e.field);
    for (const KVRIntEdit& e : kKVRInts)
        m_ints.at(e.name)->setValue(f.*e.field);
    for (const CheckEdit& e : kKVRChecks)
        m_checks.at(e.name)->setChecked(f.*e.field != 0);
    // An index outside the list is shown as the nearest entry: a gainIndex of 7 selects entry 3,
    // x8. Typed then returns 3, so the clamped value replaces the old one at the next Send.
    m_gain->setCurrentIndex(std::clamp(f.gainIndex, 0, 3));
    m_timing->setCurrentIndex(std::clamp(f.remoteTiming, 0, 2));
}

// Stores the whole form and not only the chosen group's fields, and does so before the job is
// handed over, so the model already holds the typed values when its Send runs. The group only
// selects what the model sends.
void CDevKVRDlg::Send(service::KVRGroup group) {
    m_model->SetFields(Typed());
    service::KVRPageModel* model = m_model;
    RunOnWorker([model, group] { model->Send(group); });
}

void CDevKVRDlg::GetStatus() {
    // Keeps the user's edits in the model, so that a Sync after the status request shows them
    // again and not the older values.
    m_model->SetFields(Typed());
    service::KVRPageModel* model = m_model;
    Run([model] { model->GetStatus(); });
}

// ---- DC motors ---------------------------------------------------------------------------------------

CDevDCMotorsDlg::CDevDCMotorsDlg(const QString& title, CDeviceForm* owner, DCMotor* device)
    : CServicePage(std::make_unique<service::DCMotorsPageModel>(title.toStdString(), device, WorkerClock()), owner),
      m_model(static_cast<service::DCMotorsPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevDCMotorsDlg"));
    // This page registers no device listener, so there is no destructor to undo one, and it asks
    // for no authorisation in its initialiser list.
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* supplyRow = new QHBoxLayout;
    supplyRow->addWidget(new QLabel(QStringLiteral("Supply setting (0..255)"), this));
    m_supply = Spin(this, 0, 255, 1);
    supplyRow->addWidget(m_supply);
    m_volts = new QLabel(this);
    supplyRow->addWidget(m_volts);
    supplyRow->addWidget(new QLabel(QStringLiteral("Volts"), this));
    layout->addLayout(supplyRow);
    auto* motors = new QHBoxLayout;
    // Index 0 is Motor 1. TakeData and Sync map the same index to the fields ending in 1 and 2.
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGroupBox(QStringLiteral("Motor %1").arg(i + 1), this);
        auto* g = new QGridLayout(box);
        g->addWidget(new QLabel(QStringLiteral("Stall current (mA)"), box), 0, 0);
        m_stall[i] = Spin(box, 0, 1000, 10);
        g->addWidget(m_stall[i], 0, 1);
        g->addWidget(new QLabel(QStringLiteral("On time (ms)"), box), 1, 0);
        m_onTime[i] = Spin(box, 0, 32000, 100);
        g->addWidget(m_onTime[i], 1, 1);
        // Two groups are needed because Qt treats radio buttons with the same parent as one
        // exclusive set. Without them, choosing a direction would clear the mode.
        m_mode[i] = new QButtonGroup(box);
        m_direction[i] = new QButtonGroup(box);
        const char* texts[2][2] = {{"Timed", "Continuous"}, {"Positive", "Negative"}};
        // The id k given to addButton is the number stored in the fields: mode 0 is Timed and 1
        // Continuous, direction 0 is Positive and 1 Negative. The order of the texts above
        // therefore fixes the meaning of the values.
        for (int k = 0; k < 2; ++k) {
            auto* mode = new QRadioButton(QString::fromLatin1(texts[0][k]), box);
            auto* direction = new QRadioButton(QString::fromLatin1(texts[1][k]), box);
            m_mode[i]->addButton(mode, k);
            m_direction[i]->addButton(direction, k);
            g->addWidget(mode, 2, k);
            g->addWidget(direction, 3, k);
        }
        motors->addWidget(box);
    }
    layout->addLayout(motors);
    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_stop = new QPushButton(QStringLiteral("S&top"), this);
    m_update = new QPushButton(QStringLiteral("UPDATE"), this);
    m_save = new QPushButton(QStringLiteral("Save to FLASH"), this);
    for (QPushButton* b : {m_start, m_stop, m_update, m_save})
        buttons->addWidget(b);
    buttons->addWidget(MakeCommandStatus(), 1);
    layout->addLayout(buttons);
    service::DCMotorsPageModel* model = m_model;
    // TakeData has to come before the job, since Start() gets no arguments and relies on the
    // fields stored in the model. Stop and Save to FLASH follow the same order.
    connect(m_start, &QPushButton::clicked, this, [this, model] {
        TakeData();
        RunOnWorker([model] { model->Start(); });
    });
    connect(m_stop, &QPushButton::clicked, this, [this, model] {
        TakeData();
        RunOnWorker([model] { model->Stop(); });
    });
    // The one button here that skips TakeData: it asks for the device's values, so what is typed
    // in the boxes is not stored first.
    connect(m_update, &QPushButton::clicked, this, [this, model] { Run([model] { model->ReadBack(); }); });
    connect(m_save, &QPushButton::clicked, this, [this, model] {
        TakeData();
        RunLong("Saving to FLASH...", [model] { model->SaveToFlash(); });
    });
    Sync();
    Run([model] { model->ReadBack(); });
}

// Builds a complete new field set from the widgets and hands it to the model in one call. The
// voltage is display only: Sync writes it to the label and it is never read back from there.
void CDevDCMotorsDlg::TakeData() {
    service::DCMotorFields f;
    f.supply = m_supply->value();
    // The conditional expression picks the member to assign to, so one loop fills both motors.
    // checkedId() is -1 when no button of a group is checked, and that is stored as 0, meaning
    // Timed or Positive.
    for (int i = 0; i < 2; ++i) {
        (i == 0 ? f.stall1 : f.stall2) = m_stall[i]->value();
        (i == 0 ? f.onTime1 : f.onTime2) = m_onTime[i]->value();
        (i == 0 ? f.mode1 : f.mode2) = std::max(0, m_mode[i]->checkedId());
        (i == 0 ? f.direction1 : f.direction2) = std::max(0, m_direction[i]->checkedId());
    }
    m_model->SetFields(f);
}

// Rewrites every widget from the model, so edits that TakeData has not stored are lost. Numbers
// outside a box's range are clamped: an on-time of 40000 shows as 32000.
void CDevDCMotorsDlg::Sync() {
    const service::DCMotorFields f = m_model->Fields();
    m_supply->setValue(f.supply);
    m_volts->setText(QString::asprintf("%.2f", f.volts));
    const int stall[2] = {f.stall1, f.stall2}, on[2] = {f.onTime1, f.onTime2}, mode[2] = {f.mode1, f.mode2},
              direction[2] = {f.direction1, f.direction2};
    for (int i = 0; i < 2; ++i) {
        m_stall[i]->setValue(stall[i]);
        m_onTime[i]->setValue(on[i]);
        // button() returns null for an id that was never added. A mode of 3, for example, leaves
        // the earlier choice checked. The direction below is handled the same way.
        if (QAbstractButton* b = m_mode[i]->button(mode[i]))
            b->setChecked(true);
        if (QAbstractButton* b = m_direction[i]->button(direction[i]))
            b->setChecked(true);
    }
}

// ---- Steady-state cell -------------------------------------------------------------------------

CDevSSCDlg::CDevSSCDlg(const QString& title, CDeviceForm* owner, SSC* ssc, Stirrer* stirrer)
    : CServicePage(std::make_unique<service::SSCPageModel>(title.toStdString(), ssc, stirrer, WorkerClock(),
                                                           SupportAddress()),
                   owner),
      m_model(static_cast<service::SSCPageModel*>(&Model())), m_ssc(ssc), m_stirrer(stirrer) {
    setObjectName(QStringLiteral("CDevSSCDlg"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* sensorBox = new QGroupBox(QStringLiteral("Temperature sensor"), this);
    auto* sensorRow = new QHBoxLayout(sensorBox);
    m_sensorLabel = new QLabel(QStringLiteral("Sensor:"), sensorBox);
    m_sensor = new QComboBox(sensorBox);
    // The entries read T1 to T6 but the model receives the list index, so T1 is 0 and T6 is 5.
    for (int i = 1; i <= 6; ++i)
        m_sensor->addItem(QStringLiteral("T%1").arg(i));
    sensorRow->addWidget(m_sensorLabel);
    sensorRow->addWidget(m_sensor);
    layout->addWidget(sensorBox);
    auto* speedBox = new QGroupBox(QStringLiteral("Stirrer speed"), this);
    auto* speedGrid = new QGridLayout(speedBox);
    m_speed = Spin(speedBox, 0, 255, 1);
    m_slider = new QSlider(Qt::Horizontal, speedBox);
    m_slider->setRange(0, 255);
    speedGrid->addWidget(m_speed, 0, 0, 1, 3);
    speedGrid->addWidget(m_slider, 1, 0, 1, 3);
    speedGrid->addWidget(new QLabel(QStringLiteral("Off"), speedBox), 2, 0, Qt::AlignLeft);
    speedGrid->addWidget(new QLabel(QStringLiteral("Slow"), speedBox), 2, 1, Qt::AlignCenter);
    speedGrid->addWidget(new QLabel(QStringLiteral("Fast"), speedBox), 2, 2, Qt::AlignRight);
    layout->addWidget(speedBox);
    m_groups[0] = sensorBox;
    m_groups[1] = speedBox;
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    for (QPushButton* b : {m_apply, m_ok, m_cancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    service::SSCPageModel* model = m_model;
    // currentIndexChanged also fires when Sync selects an entry. Without the m_syncing check, each
    // display update would go back to the model as if the user had picked a sensor.
    connect(m_sensor, &QComboBox::currentIndexChanged, this, [this, model](int index) {
        if (!m_syncing)
            Run([model, index] { model->SelectSensor(index); });
    });
    // sliderReleased comes only when the user lets go of the handle, so a drag gives one job and
    // not one per step. Moving the slider with setValue does not raise it, so no guard is needed
    // here.
    connect(m_slider, &QSlider::sliderReleased, this, [this, model] {
        const int speed = m_slider->value();
        Run([model, speed] { model->SpeedChosen(speed); });
    });
    connect(m_speed, &QSpinBox::valueChanged, this, [this, model](int speed) {
        if (m_syncing)
            return;
        // Brings the slider along with the box. As this does not count as a release, only the job
        // on the next line reports the speed.
        m_slider->setValue(speed);
        Run([model, speed] { model->SpeedChosen(speed); });
    });
    // Reads both widgets now, so the job works with the values that stood there when the button
    // was pressed.
    connect(m_apply, &QPushButton::clicked, this, [this, model] {
        const int sensor = m_sensor->currentIndex(), speed = m_speed->value();
        Run([model, sensor, speed] { model->Apply(sensor, speed); });
    });
    connect(m_ok, &QPushButton::clicked, this, &CDevSSCDlg::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &CDevSSCDlg::reject);
    // The speed listener is registered only when both devices exist, in line with Sync, which
    // enables the speed controls only when both are connected.
    if (m_ssc)
        m_ssc->RegisterCallback(0, &PostSensor, Handle().Context());
    if (m_ssc && m_stirrer)
        m_stirrer->RegisterCallback(0, &PostSpeed, Handle().Context());
    Sync();
    Run([model] { model->InitialiseDevices(); });
}

// Uses the same function and context as at registration, and runs while the base class can still
// supply the handle.
CDevSSCDlg::~CDevSSCDlg() {
    if (m_stirrer)
        m_stirrer->UnregisterCallback(0, &PostSpeed, Handle().Context());
    if (m_ssc)
        m_ssc->UnregisterCallback(0, &PostSensor, Handle().Context());
}

// Shows the model's state with m_syncing set throughout. The change signals are delivered inside
// the setter calls, so their handlers see the flag and send nothing. A return added before the
// flag is cleared would leave the sensor list and the speed box without effect.
void CDevSSCDlg::Sync() {
    const service::SSCPageState s = m_model->State();
    m_syncing = true;
    // A widget inside a disabled box is disabled as well, so the boxes open up if either device is
    // connected and the controls are then narrowed one by one. With only the stirrer connected,
    // both boxes are enabled but the sensor list, speed box and slider are not.
    for (QWidget* w : m_groups)
        w->setEnabled(s.sscConnected || s.stirrerConnected);
    m_sensorLabel->setEnabled(s.sscConnected);
    m_sensor->setEnabled(s.sscConnected);
    m_sensor->setCurrentIndex(s.sscConnected ? s.sensor : 0);
    m_speed->setEnabled(s.sscConnected && s.stirrerConnected);
    m_slider->setEnabled(s.sscConnected && s.stirrerConnected);
    m_speed->setValue(s.speed);
    // The slider needs its own call, because the speed box's handler returns early while m_syncing
    // is set and does not pass the value on.
    m_slider->setValue(s.speed);
    m_apply->setEnabled(s.sscConnected);
    // Only the caption changes. The button runs OnOk in both cases.
    m_ok->setText(s.sscConnected ? QStringLiteral("&OK") : QStringLiteral("Close"));
    m_syncing = false;
}

// The page may hide only after the model has answered, so the work is split into a job and a
// second step that acts on its result.
void CDevSSCDlg::OnOk() {
    service::SSCPageModel* model = m_model;
    const int sensor = m_sensor->currentIndex(), speed = m_speed->value();
    // Carries the answer from the job to the second step. Both lambdas share ownership, so it
    // outlives this function, and as it starts out false the page stays open unless Ok() returned
    // true.
    auto close = std::make_shared<bool>(false);
    // Becomes null if the page is destroyed before the second step runs, which is why that step
    // tests it before calling hide().
    QPointer<CDevSSCDlg> self(this);
    Run([model, sensor, speed, close] { *close = model->Ok(sensor, speed); },
        [self, close] {
            if (self && *close)
                self->hide();
        });
}

// The Cancel button leads here. The model's Cancel() is handed over before the page asks to close,
// so the job is already submitted by the time closing begins.
void CDevSSCDlg::reject() {
    service::SSCPageModel* model = m_model;
    RunOnWorker([model] { model->Cancel(); });
    RequestClose();
}

void CDevSSCDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    service::SSCPageModel* model = m_model;
    // Both listeners put their value in the first word, so it is unpacked once for either message.
    // For any other message number the result is simply not used.
    const int value = devices::UnpackInt(wParam);
    if (message == WM_PAGE_SSC_SENSOR)
        Run([model, value] { model->HeardSensor(value); });
    else if (message == WM_PAGE_STIRRER_SPEED)
        Run([model, value] { model->HeardSpeed(value); });
}

// ---- Pump ---------------------------------------------------------------------------------------------

CDevPumpDlg::CDevPumpDlg(const QString& title, CDeviceForm* owner, Pump* pump)
    : CServicePage(std::make_unique<service::PumpPageModel>(title.toStdString(), pump, WorkerClock(),
                                                            SupportAddress()),
                   owner),
      m_model(static_cast<service::PumpPageModel*>(&Model())), m_pump(pump) {
    setObjectName(QStringLiteral("CDevPumpDlg"));
    setWindowTitle(QStringLiteral("Pump Control"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_on = new QPushButton(QStringLiteral("Pump &On"), this);
    m_off = new QPushButton(QStringLiteral("Pump &Off"), this);
    buttons->addWidget(m_on);
    buttons->addWidget(m_off);
    layout->addLayout(buttons);
    m_edit = new QLineEdit(this);
    m_edit->setReadOnly(true);
    layout->addWidget(m_edit);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    service::PumpPageModel* model = m_model;
    connect(m_on, &QPushButton::clicked, this, [this, model] { Run([model] { model->SwitchOn(); }); });
    connect(m_off, &QPushButton::clicked, this, [this, model] { Run([model] { model->SwitchOff(); }); });
    // Without a pump no listener is registered and the destructor skips the removal to match.
    // Registration precedes InitialiseDevices so that a state reported during that job is posted
    // as well.
    if (m_pump)
        m_pump->RegisterCallback(0, &PostPumpState, Handle().Context());
    Sync();
    Run([model] { model->InitialiseDevices(); });
}

// After this the pump no longer holds this page's context. The pump has to outlive the page, since
// it is called here.
CDevPumpDlg::~CDevPumpDlg() {
    if (m_pump)
        m_pump->UnregisterCallback(0, &PostPumpState, Handle().Context());
}

// Presence and greyness are separate: presence enables the controls, while the grey flags affect
// only the icons. A button with a grey icon can still be pressed as long as the pump is present.
void CDevPumpDlg::Sync() {
    const service::PumpPageState s = m_model->State();
    m_status->setText(QString::fromStdString(s.statusText));
    m_on->setEnabled(s.present);
    m_off->setEnabled(s.present);
    m_edit->setEnabled(s.present);
    m_status->setEnabled(s.present);
    m_onGrey = s.onGrey;
    m_offGrey = s.offGrey;
    const QIcon icon = style()->standardIcon(QStyle::SP_MediaPlay);
    // Draws the style's play symbol in its normal or disabled look and wraps that picture in a new
    // icon. With the pump present and onGrey set, the On button stays enabled yet shows the grey
    // symbol, which an icon tied to the enabled state could not do.
    const auto shown = [&](bool grey) {
        return QIcon(icon.pixmap(QSize(16, 16), grey ? QIcon::Disabled : QIcon::Normal));
    };
    m_on->setIcon(shown(m_onGrey));
    m_off->setIcon(shown(m_offGrey));
}

// A refresh request and a pump state arrive as separate messages, as PostPumpState sends one or
// the other but not both. The state goes to the model as a job, and other message numbers are
// ignored.
void CDevPumpDlg::OnPageMessage(unsigned message, uintptr_t, intptr_t lParam) {
    service::PumpPageModel* model = m_model;
    if (message == WM_REFRESH) {
        OnRefresh();
    } else if (message == WM_PAGE_PUMP_STATE) {
        // The listener sends the state as the second word.
        const int state = static_cast<int>(lParam);
        Run([model, state] { model->HeardState(state); });
    }
}
