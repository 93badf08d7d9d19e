/*
 * Drives the service pages for the lamp and shutter, DC motors, steady-state cell and pump. A page
 * model holds device pointers that may be null and a guarded state; its methods talk to the device
 * first and then edit that state, so values shown follow what was read or sent. InitialiseDevices
 * prepares the hardware and fills the state, and the later commands on the lamp, cell and pump
 * rely on the connected flags set there or by a status refresh. Pauses go through StopWait with
 * the page's stop token, so a stop request cuts them short. The Heard methods and
 * ShutterOpened/ShutterClosed change the state without sending a device command.
 */
#include "service/PeripheryPages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/DCMotor.h"
#include "devices/Lamp.h"
#include "devices/LampShutter.h"
#include "devices/Pump.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace service {

namespace {

// The sentence is left open on purpose: the support address has to follow it, added by
// CommsErrorText or by the format string in UpdateStatus.
constexpr char kCommsErrorStart[] =
    "There was an error communicating with the electronics.\nPlease check that the fibre-optic "
    "cables are properly connected.\nIf the problem persists, contact Technical Support at";

// lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; a plain cast would
// cut both towards zero.
int Rounded(float value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

std::string CommsErrorText(const std::string& supportAddress) {
    return std::string(kCommsErrorStart) + " <" + supportAddress + ">.";
}

// A higher setting gives a lower voltage: 0 gives 172200 / 3300 + 1.23, about 53.4 V, and 255
// gives 159947.25 / 13260.3 + 1.23, about 13.3 V. The clamp keeps the divisor at 3300 or more, so
// it cannot reach zero. The DC motor page uses the same curve for its supply.
double LampSupplyVolts(int setting) {
    const double s = std::clamp(setting, 0, 255);
    return (172200.0 - 48.05 * s) / (39.06 * s + 3300.0) + 1.23;
}

// ---- Lamp and shutter ---------------------------------------------------------------------------

uint32_t LampModeFlags(const LampSettings& settings) {
    // The bits are inverted: a set bit means the feature is off. With only timed1 and pwm2 on, the
    // flags are 0x02 | 0x10 = 0x12; with all four off they are 0x33.
    uint32_t flags = 0;
    if (!settings.timed1)
        flags |= 0x01;
    if (!settings.timed2)
        flags |= 0x02;
    if (!settings.pwm1)
        flags |= 0x10;
    if (!settings.pwm2)
        flags |= 0x20;
    return flags;
}

// Inverse of LampModeFlags: 0x12 gives timed1 and pwm2 on, timed2 and pwm1 off. Other bits are
// ignored, and the remaining fields of the settings are left untouched, so the caller fills those
// itself.
void TakeLampModeFlags(uint32_t flags, LampSettings* settings) {
    settings->timed1 = !(flags & 0x01);
    settings->timed2 = !(flags & 0x02);
    settings->pwm1 = !(flags & 0x10);
    settings->pwm2 = !(flags & 0x20);
}

LampPageModel::LampPageModel(std::string title, Lamp* lamp, LampShutter* module, support::Clock& clock,
                             std::string supportAddress, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_lamp(lamp), m_module(module), m_clock(clock),
      m_support(std::move(supportAddress)), m_hooks(std::move(hooks)) {
    // Presence is fixed by the pointers given here, while lampConnected is only known once
    // UpdateStatus has asked the lamp.
    m_state.Edit([&](LampPageState& s) {
        s.lampPresent = lamp != nullptr;
        s.modulePresent = module != nullptr;
    });
}

std::string LampPageModel::LampStateText(int state) {
    switch (state) {
    case 1:
        return "Current lamp status: On";
    case 2:
        return "Current lamp status: Timeout";
    case 3:
        return "Current lamp status: Error";
    default:
        return "Current lamp status: Waiting";
    }
}

std::string LampPageModel::ShutterStateText(int state) {
    switch (state) {
    case 0:
        return "Current shutter status: Closed";
    case 1:
        return "Current shutter status: Open";
    case 2:
        return "Current shutter status: Unknown";
    default:
        return "Current shutter status: Error";
    }
}

// Does nothing when the page is already busy, so the pause is not repeated. The result of the wait
// is ignored because a stop only shortens the pause; the caller still has to reach ReleaseBusy.
void LampPageModel::MarkBusy() {
    if (IsBusy())
        return;
    BeginBusy();
    StopWait(m_clock, 50ms, StopToken());
}

void LampPageModel::ReleaseBusy() {
    EndBusy();
}

void LampPageModel::InitialiseDevices() {
    if (m_lamp)
        m_lamp->Initialise();
    if (m_module)
        m_module->Initialise();
    // The module is read before the status so that the settings are in place even if UpdateStatus
    // then stops at a message box or finds no lamp.
    ReadModule();
    UpdateStatus();
}

void LampPageModel::UpdateStatus() {
    if (!m_lamp) {
        Edit([](LampPageState& s) { s.lampText = "Current lamp status: not present or disconnected."; });
        return;
    }
    const bool connected = m_lamp->IsConnected();
    int state = 0;
    // A failed read leaves the previous lamp state and text standing; only the connected flag is
    // refreshed. The message box comes after the edit, so the state is already up to date while
    // the user is reading it.
    const bool read = m_lamp->GetLampState(&state) == rc::kOk;
    Edit([&](LampPageState& s) {
        s.lampConnected = connected;
        if (read) {
            s.lampState = state;
            s.lampText = LampStateText(state);
        }
    });
    if (!read)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s %s", kCommsErrorStart, m_support.c_str());
    if (m_module)
        ShowShutter(m_module->GetShutterState());
}

void LampPageModel::ShowShutter(int state) {
    Edit([&](LampPageState& s) {
        s.shutterState = state;
        s.shutterText = ShutterStateText(state);
    });
}

// Values are collected into locals first and stored in one edit, so a reader of the state does not
// see a mixture of old and new settings. ReadStatus comes before the getters, and the volts are
// derived from the supply setting just read.
void LampPageModel::ReadModule() {
    if (!m_module)
        return;
    m_module->ReadStatus();
    const int id = m_module->GetModuleId();
    const char* type = m_module->GetModuleTypeName();
    const int supply = m_module->GetSupplyVoltage();
    const uint32_t flags = m_module->GetModeFlags();
    LampSettings read;
    read.supply = supply;
    TakeLampModeFlags(flags, &read);
    read.duty1 = m_module->GetDutyCycle1();
    read.duty2 = m_module->GetDutyCycle2();
    read.onTime1 = m_module->GetOnTime1();
    read.onTime2 = m_module->GetOnTime2();
    Edit([&](LampPageState& s) {
        s.moduleId = std::to_string(id);
        // The type name may be null, and a std::string must not be built from a null pointer, so
        // null becomes an empty text.
        s.moduleType = type ? type : "";
        s.settings = read;
        s.modeFlags = flags;
        s.volts = LampSupplyVolts(supply);
    });
}

// Gives the voltage preview while the user edits; nothing is sent to the module until Apply.
void LampPageModel::SupplyEdited(int setting) {
    Edit([&](LampPageState& s) {
        s.settings.supply = setting;
        s.volts = LampSupplyVolts(setting);
    });
}

void LampPageModel::Ignite() {
    if (!m_lamp || !m_state.Read([](const LampPageState& s) { return s.lampConnected; }))
        return;
    MarkBusy();
    int state = 0;
    m_lamp->GetLampState(&state);
    m_lamp->TurnOn();
    // The state is read half a second after the command, so the text shows the outcome of the
    // ignition and not the state before it. If that read fails, the earlier text stays.
    StopWait(m_clock, 500ms, StopToken());
    if (m_lamp->GetLampState(&state) == rc::kOk)
        Edit([&](LampPageState& s) {
            s.lampState = state;
            s.lampText = LampStateText(state);
        });
    ReleaseBusy();
}

void LampPageModel::OpenShutter() {
    // The shutter belongs to the module, yet the lamp must be connected too, as last recorded by
    // UpdateStatus. Without both, the command is dropped silently.
    if (!m_module || !m_state.Read([](const LampPageState& s) { return s.lampConnected; }))
        return;
    MarkBusy();
    if (m_module->OpenShutter() != rc::kOk)
        Edit([](LampPageState& s) { s.shutterText = ShutterStateText(LampShutter::kError); });
    const int state = m_module->GetShutterState();
    ShowShutter(state);
    // The main window is told only when the module reports the shutter open, not merely because
    // the command was sent. CloseShutter follows the same rule for the closed state.
    if (state == LampShutter::kOpen)
        m_hooks.PostMain(kMainShutterOpened, 0.0);
    ReleaseBusy();
}

void LampPageModel::CloseShutter() {
    if (!m_module || !m_state.Read([](const LampPageState& s) { return s.lampConnected; }))
        return;
    MarkBusy();
    if (m_module->CloseShutter() != rc::kOk)
        Edit([](LampPageState& s) { s.shutterText = ShutterStateText(LampShutter::kError); });
    const int state = m_module->GetShutterState();
    ShowShutter(state);
    if (state == LampShutter::kClosed)
        m_hooks.PostMain(kMainShutterClosed, 0.0);
    ReleaseBusy();
}

void LampPageModel::ShutterOpened() {
    ShowShutter(LampShutter::kOpen);
}

void LampPageModel::ShutterClosed() {
    ShowShutter(LampShutter::kClosed);
}

// Returns true once the module has accepted the write. False means there is no module, the voltage
// question was not answered with Yes, or the write failed; the page state keeps the entered
// settings in these cases.
bool LampPageModel::Apply(const LampSettings& settings) {
    LampSettings taken = settings;
    // The same clamped value is shown, checked and sent, so an entry of 300 appears as 255 and is
    // written as 255.
    taken.supply = std::clamp(taken.supply, 0, 255);
    const double volts = LampSupplyVolts(taken.supply);
    Edit([&](LampPageState& s) {
        s.settings = taken;
        s.volts = volts;
    });
    if (!m_module)
        return false;
    // The question is asked before MarkBusy, so a No or Cancel can return without anything to
    // release and before any setter has reached the module.
    if (volts > kPwmRecommendedVolts &&
        CommandBox(MB_YESNOCANCEL | MB_ICONWARNING, "%s", kHighPwmVoltageQuestion) != IDYES)
        return false;
    MarkBusy();
    // The setters come first and WriteSettings last, since the write acts on the values handed
    // over before it. Every return after MarkBusy has to release the busy state.
    m_module->SetSupplyVoltage(taken.supply);
    m_module->SetModeFlags(LampModeFlags(taken));
    m_module->SetDutyCycle1(taken.duty1);
    m_module->SetOnTime1(taken.onTime1);
    m_module->SetDutyCycle2(taken.duty2);
    m_module->SetOnTime2(taken.onTime2);
    if (m_module->WriteSettings() != rc::kOk) {
        ReleaseBusy();
        return false;
    }
    // The module stores the settings: it answers busy for a few seconds.
    if (StopWait(m_clock, kLampWritePause, StopToken())) {
        // The fixed pause has already used part of the total bound, so polling gets only the
        // remainder. The module is asked every 100 ms, and a stop during the first pause skips the
        // polling altogether.
        WaitWhileBusy(m_clock, StopToken(), [this] { return m_module->IsBusy(); }, 100ms,
                      kLampWriteBound - kLampWritePause);
        StopWait(m_clock, 100ms, StopToken());
    }
    // Reading back replaces the entered values with those the module reports, so the page shows
    // what is really in effect.
    ReadModule();
    ReleaseBusy();
    return true;
}

// ---- DC motors -------------------------------------------------------------------------------------

DCMotorsPageModel::DCMotorsPageModel(std::string title, DCMotor* device, support::Clock& clock,
                                     PageHooks hooks)
    : DialogQelModel(std::move(title)), m_device(device), m_clock(clock), m_hooks(std::move(hooks)) {}

// The caller's volts are discarded and the current ones kept, because that figure is derived from
// the supply value in ReadBack and is not an input.
void DCMotorsPageModel::SetFields(const DCMotorFields& fields) {
    m_fields.Edit([&](DCMotorFields& f) {
        const double volts = f.volts;
        f = fields;
        f.volts = volts;
    });
}

// The two reads are independent: if one fails, its fields keep their earlier values and the other
// can still update its own. Changed is called in either case, and without a device the fields go
// back to their defaults.
void DCMotorsPageModel::ReadBack() {
    if (!m_device) {
        m_fields.Edit([](DCMotorFields& f) { f = DCMotorFields{}; });
        m_hooks.Changed();
        return;
    }
    int supply = 0;
    float stall1 = 0.0f, stall2 = 0.0f;
    if (m_device->ReadSupplyAndStallCurrents(&supply, &stall1, &stall2) == rc::kOk)
        m_fields.Edit([&](DCMotorFields& f) {
            f.supply = supply;
            f.volts = LampSupplyVolts(supply);
            f.stall1 = Rounded(stall1);
            f.stall2 = Rounded(stall2);
        });
    int mode1 = 0, mode2 = 0;
    float on1 = 0.0f, on2 = 0.0f;
    if (m_device->ReadModesAndOnTimes(&mode1, &mode2, &on1, &on2) == rc::kOk)
        m_fields.Edit([&](DCMotorFields& f) {
            f.onTime1 = Rounded(on1);
            f.onTime2 = Rounded(on2);
            // The modes read back are shown too, so that a save keeps them.
            if (mode1 == 0 || mode1 == 1)
                f.mode1 = mode1;
            if (mode2 == 0 || mode2 == 1)
                f.mode2 = mode2;
        });
    m_hooks.Changed();
}

// Both motors get the same run value, 1 or 0, while each keeps its own direction from the fields.
void DCMotorsPageModel::StartStop(int run) {
    if (!m_device)
        return;
    const DCMotorFields f = m_fields.Snapshot();
    if (m_device->StartStop(run, run, f.direction1, f.direction2) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kDCMotorStartStopErrorText);
}

void DCMotorsPageModel::Start() {
    StartStop(1);
}

void DCMotorsPageModel::Stop() {
    StartStop(0);
}

// Pauses first, then polls until the module is no longer busy, then allows another 100 ms. False
// covers both a stop request and a module still busy at the bound. The device is used unchecked
// here, so callers must have tested the pointer.
bool DCMotorsPageModel::WaitForFlash() {
    if (!StopWait(m_clock, kDCMotorFlashPause, StopToken()))
        return false;
    if (!WaitWhileBusy(m_clock, StopToken(), [this] { return m_device->IsBusy(); }, 100ms,
                       kDCMotorFlashBound))
        return false;
    return StopWait(m_clock, 100ms, StopToken());
}

ResultCode DCMotorsPageModel::SaveToFlash() {
    if (!m_device)
        return rc::kFailed;
    // One snapshot feeds both writes, so an edit made during the long wait between them cannot mix
    // two sets of fields.
    const DCMotorFields f = m_fields.Snapshot();
    BeginBusy();
    if (m_device->WriteModesAndOnTimes(f.mode1, f.mode2, static_cast<float>(f.onTime1),
                                       static_cast<float>(f.onTime2)) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kDCMotorCommandErrorText);
    // A module that never stops being busy ends the sequence, not the page.
    if (!WaitForFlash()) {
        EndBusy();
        return rc::kEUTimedOut;
    }
    m_device->WriteSupplyAndStallCurrents(f.supply, static_cast<float>(f.stall1),
                                          static_cast<float>(f.stall2));
    const bool stored = WaitForFlash();
    EndBusy();
    return stored ? rc::kOk : rc::kEUTimedOut;
}

// ---- Steady-state cell -------------------------------------------------------------------------

SSCPageModel::SSCPageModel(std::string title, SSC* ssc, Stirrer* stirrer, support::Clock& clock,
                           std::string supportAddress, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_ssc(ssc), m_stirrer(stirrer), m_clock(clock),
      m_support(std::move(supportAddress)), m_hooks(std::move(hooks)) {}

// Paired with ReleaseBusy, which holds the busy state 50 ms longer before ending it. Both do
// nothing when the page is already in the wanted state, so a repeated call is harmless.
void SSCPageModel::TakeBusy() {
    if (IsBusy())
        return;
    BeginBusy();
    StopWait(m_clock, 50ms, StopToken());
}

void SSCPageModel::ReleaseBusy() {
    if (!IsBusy())
        return;
    StopWait(m_clock, 50ms, StopToken());
    EndBusy();
}

// The stirrer is looked at only when there is a cell object, so a stirrer alone counts as not
// connected. The connected flags are therefore set only for non-null pointers, which
// InitialiseDevices and Ok rely on when they use the devices.
void SSCPageModel::Evaluate() {
    if (m_ssc) {
        m_ssc->Initialise();
        if (m_stirrer)
            m_stirrer->Initialise();
    }
    const bool ssc = m_ssc && m_ssc->IsConnected();
    const bool stirrer = m_ssc && m_stirrer && m_stirrer->IsConnected();
    m_state.Edit([&](SSCPageState& s) {
        s.sscConnected = ssc;
        s.stirrerConnected = stirrer;
    });
}

void SSCPageModel::InitialiseDevices() {
    Evaluate();
    const SSCPageState now = m_state.Snapshot();
    // The sensor falls back to 0 if the cell is not connected, the read fails or the input lies
    // outside 0 to 5. The speed keeps its old value without a connected stirrer, but becomes 0 if
    // a read fails or gives more than 255.
    int sensor = 0;
    int speed = now.speed;
    if (now.sscConnected) {
        int32_t input = 0;
        if (m_ssc->GetTemperatureInput(&input) != rc::kOk)
            CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", CommsErrorText(m_support).c_str());
        else if (input >= 0 && input <= 5)
            sensor = input;
        if (now.stirrerConnected) {
            uint32_t read = 0;
            speed = m_stirrer->GetSpeed(&read) == rc::kOk && read <= 255 ? static_cast<int>(read) : 0;
        }
    }
    Edit([&](SSCPageState& s) {
        s.sensor = sensor;
        s.speed = speed;
    });
}

// The selection is clamped, so -1 from an empty selection is treated as sensor 0. The state takes
// the new sensor even without a cell.
void SSCPageModel::SelectSensor(int selection) {
    const int sensor = std::clamp(selection, 0, 5);
    TakeBusy();
    if (m_ssc)
        m_ssc->SetTemperatureInput(sensor);
    Edit([&](SSCPageState& s) { s.sensor = sensor; });
    ReleaseBusy();
}

void SSCPageModel::SpeedChosen(int speed) {
    if (!m_stirrer)
        return;
    speed = std::clamp(speed, 0, 255);
    TakeBusy();
    m_stirrer->SetSpeed(speed);
    ReleaseBusy();
    Edit([&](SSCPageState& s) { s.speed = speed; });
}

// Tries both devices and reports each failure on its own; the state takes the clamped values
// either way. Ok differs in that it stops at the first failure.
void SSCPageModel::Apply(int sensor, int speed) {
    sensor = std::clamp(sensor, 0, 5);
    speed = std::clamp(speed, 0, 255);
    TakeBusy();
    if (m_ssc && m_ssc->SetTemperatureInput(sensor) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTemperatureChannelErrorText);
    if (m_stirrer && m_stirrer->SetSpeed(speed) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kStirrerSpeedErrorText);
    Edit([&](SSCPageState& s) {
        s.sensor = sensor;
        s.speed = speed;
    });
    ReleaseBusy();
}

// Returns false at the first refused command and then leaves the page state as it was, so the
// dialog can stay open. A device that is not connected is skipped and does not count as a failure.
bool SSCPageModel::Ok(int sensor, int speed) {
    sensor = std::clamp(sensor, 0, 5);
    speed = std::clamp(speed, 0, 255);
    const SSCPageState now = m_state.Snapshot();
    TakeBusy();
    if (now.sscConnected && m_ssc->SetTemperatureInput(sensor) != rc::kOk) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTemperatureChannelErrorText);
        ReleaseBusy();
        return false;
    }
    if (now.stirrerConnected && m_stirrer->SetSpeed(speed) != rc::kOk) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kStirrerSpeedErrorText);
        ReleaseBusy();
        return false;
    }
    Edit([&](SSCPageState& s) {
        s.sensor = sensor;
        s.speed = speed;
    });
    ReleaseBusy();
    return true;
}

// Takes a sensor change reported from elsewhere. Values outside 0 to 5 are dropped rather than
// clamped, so the last valid sensor stays.
void SSCPageModel::HeardSensor(int sensor) {
    if (sensor < 0 || sensor > 5)
        return;
    Edit([&](SSCPageState& s) { s.sensor = sensor; });
}

void SSCPageModel::HeardSpeed(int speed) {
    Edit([&](SSCPageState& s) { s.speed = speed; });
}

// ---- Pump ---------------------------------------------------------------------------------------------

PumpPageModel::PumpPageModel(std::string title, Pump* pump, support::Clock& clock,
                             std::string supportAddress, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_pump(pump), m_clock(clock),
      m_support(std::move(supportAddress)), m_hooks(std::move(hooks)) {
    m_state.Edit([&](PumpPageState& s) {
        s.present = pump != nullptr;
        if (!pump)
            s.statusText = kPumpAbsentText;
    });
}

std::string PumpPageModel::StateText(int state) {
    switch (state) {
    case 1:
        return "Current pump status: On";
    case 0:
        return "Current pump status: Off";
    default:
        return "Current pump status: Unknown";
    }
}

void PumpPageModel::InitialiseDevices() {
    if (m_pump) {
        m_pump->Initialise();
        const bool connected = m_pump->IsConnected();
        Edit([&](PumpPageState& s) {
            s.connected = connected;
            if (!connected)
                s.statusText = kPumpOfflineText;
        });
    }
    // Refresh runs in both cases: without a pump it sets the absent text, and with one a
    // successful read replaces the offline text.
    Refresh();
}

void PumpPageModel::Refresh() {
    if (!m_pump) {
        Edit([](PumpPageState& s) {
            s.present = false;
            s.onGrey = s.offGrey = true;
            s.statusText = kPumpAbsentText;
        });
        return;
    }
    const bool connected = m_pump->IsConnected();
    int state = -1;
    const bool read = m_pump->GetState(&state) == rc::kOk;
    Edit([&](PumpPageState& s) {
        s.connected = connected;
        // This return leaves only the edit, not Refresh: the old state and text stay and the
        // message box below still appears.
        if (!read)
            return;
        s.state = state;
        s.statusText = state == 1 ? StateText(1) : StateText(0);
        // The button for the current state is greyed: 1 greys On, and any other value counts as
        // off and greys Off.
        s.onGrey = state == 1;
        s.offGrey = state != 1;
    });
    if (!read)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", CommsErrorText(m_support).c_str());
}

// Stricter than Refresh: a value other than 0 or 1 shows the Unknown text and leaves the stored
// state and both buttons as they were.
void PumpPageModel::HeardState(int state) {
    Edit([&](PumpPageState& s) {
        s.statusText = StateText(state);
        if (state == 0 || state == 1) {
            s.state = state;
            s.onGrey = state == 1;
            s.offGrey = state == 0;
        }
    });
}

void PumpPageModel::Switch(bool on) {
    if (!m_pump || !m_state.Read([](const PumpPageState& s) { return s.connected; }))
        return;
    int state = -1;
    m_pump->GetState(&state);
    on ? m_pump->SwitchOn() : m_pump->SwitchOff();
    // The page follows the state read after the command, not the one asked for; if that read fails
    // it stays unchanged.
    if (m_pump->GetState(&state) != rc::kOk)
        return;
    HeardState(state);
    Edit([&](PumpPageState& s) { s.state = state; });
}

} // namespace service
