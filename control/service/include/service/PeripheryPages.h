#pragma once
// The models of the periphery pages: lamp and shutter, DC motors, the
// steady-state cell with its stirrer, and the circulator pump. Their device
// work runs on the service worker; the state is read by the window whenever
// the model says it changed. (The KVR module page is in KVRPage.h.)

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <chrono>
#include <cstdint>
#include <string>

class DCMotor;
class Lamp;
class LampShutter;
class Pump;
class SSC;
class Stirrer;
namespace support {
class Clock;
}

namespace service {

// The private messages the lamp page posts to the control program's main
// window (the shell's WM_SHUTTER_OPENED and WM_SHUTTER_CLOSED).
inline constexpr unsigned kMainShutterOpened = 0x530;
inline constexpr unsigned kMainShutterClosed = 0x52F;

// "There was an error communicating with the electronics..." ending with
// the support address in angle brackets and a full stop.
std::string CommsErrorText(const std::string& supportAddress);

// Volts of a PWM supply setting (clamped to 0..255): 53.41 V at 0, 13.29 V
// at 255, falling with the setting.
double LampSupplyVolts(int setting);

// ---- Lamp and shutter ---------------------------------------------------------------------------

inline constexpr char kLampPasswordText[] = "Cannot create dialog %s.  Service Password Required.\n";
inline constexpr char kHighPwmVoltageQuestion[] =
    "The PWM voltage is above the recommended maximum.\nAre you sure you want to set these values?\n";
// Settings whose voltage is above this are asked about.
inline constexpr double kPwmRecommendedVolts = 41.0;
// After the settings are written: the module's first pause, its busy
// polling up to this long after the start, and the last pause.
inline constexpr std::chrono::milliseconds kLampWritePause{2000};
inline constexpr std::chrono::milliseconds kLampWriteBound{6000};

struct LampSettings {
    int supply = 0; // 0..255
    bool pwm1 = false, timed1 = false, pwm2 = false, timed2 = false;
    int duty1 = 0, onTime1 = 0, duty2 = 0, onTime2 = 0; // %, ms
};

// The module's mode word of the four check boxes (a set bit means off) and back.
uint32_t LampModeFlags(const LampSettings& settings);
void TakeLampModeFlags(uint32_t flags, LampSettings* settings);

struct LampPageState {
    bool lampPresent = false;
    bool modulePresent = false;
    bool lampConnected = false;
    int lampState = 4;
    int shutterState = 2;
    std::string lampText = "Current lamp status: Off";
    std::string shutterText = "Current shutter status: Unknown";
    std::string moduleId;
    std::string moduleType;
    LampSettings settings;
    uint32_t modeFlags = 0;
    double volts = 0.0;
};

class LampPageModel : public DialogQelModel {
public:
    LampPageModel(std::string title, Lamp* lamp, LampShutter* module, support::Clock& clock,
                  std::string supportAddress, PageHooks hooks = {});

    LampPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    Lamp* LampDevice() const { return m_lamp; }
    LampShutter* Module() const { return m_module; }

    // Initialises the lamp and the module, reads the module and the status.
    void InitialiseDevices() override;
    void OnRefresh() override { UpdateStatus(); }
    void UpdateStatus();
    void ReadModule();
    void Ignite();
    void OpenShutter();
    void CloseShutter();
    // Takes the settings; with a module asks about a high voltage, writes
    // them and waits for the module to store them. False when nothing was
    // written.
    bool Apply(const LampSettings& settings);
    // The shutter messages (from the module's listener).
    void ShutterOpened();
    void ShutterClosed();
    // The edit of the supply setting changed: the volts follow.
    void SupplyEdited(int setting);

    static std::string LampStateText(int state);
    static std::string ShutterStateText(int state);

private:
    void MarkBusy();
    void ReleaseBusy();
    void ShowShutter(int state);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Lamp* m_lamp;
    LampShutter* m_module;
    support::Clock& m_clock;
    std::string m_support;
    PageHooks m_hooks;
    GuardedState<LampPageState> m_state;
};

// ---- DC motors -------------------------------------------------------------------------------------

inline constexpr char kDCMotorStartStopErrorText[] =
    "There was a problem sending the start/stop message to dc motors.\n";
inline constexpr char kDCMotorCommandErrorText[] = "There was a problem sending the command to dc motors.\n";
// The pause after each flash write and the bound on the busy polling after it.
inline constexpr std::chrono::milliseconds kDCMotorFlashPause{2500};
inline constexpr std::chrono::milliseconds kDCMotorFlashBound{10000};

struct DCMotorFields {
    int supply = 0;      // 0..255
    double volts = 0.0;  // of the supply setting, when read back
    int stall1 = 0, stall2 = 0;   // mA, 0..1000
    int onTime1 = 0, onTime2 = 0; // ms, 0..32000
    int mode1 = 0, mode2 = 0;     // 0 timed, 1 continuous
    int direction1 = 0, direction2 = 0; // 0 positive, 1 negative
};

class DCMotorsPageModel : public DialogQelModel {
public:
    DCMotorsPageModel(std::string title, DCMotor* device, support::Clock& clock, PageHooks hooks = {});

    DCMotorFields Fields() const { return m_fields.Snapshot(); }
    // The values typed in the dialog (supply voltage excepted).
    void SetFields(const DCMotorFields& fields);
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    DCMotor* Device() const { return m_device; }

    void InitialiseDevices() override { ReadBack(); }
    // Without a device every field is 0.
    void ReadBack();
    void Start();
    void Stop();
    // Writes the modes and on-times, then the supply and stall currents,
    // each followed by the wait for the module to store them. 0; with no
    // device 1; kEUTimedOut when the module stays busy past its bound.
    ResultCode SaveToFlash();

private:
    void StartStop(int run);
    bool WaitForFlash();

    DCMotor* m_device;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<DCMotorFields> m_fields;
};

// ---- Steady-state cell -------------------------------------------------------------------------

inline constexpr char kStirrerSpeedErrorText[] = "There was an error setting the stirrer speed.";
inline constexpr char kTemperatureChannelErrorText[] = "There was an error setting the temperature channel.";

struct SSCPageState {
    bool sscConnected = false;
    bool stirrerConnected = false;
    int sensor = 0; // 0..5: "T1".."T6"
    int speed = 0;  // 0..255
};

class SSCPageModel : public DialogQelModel {
public:
    SSCPageModel(std::string title, SSC* ssc, Stirrer* stirrer, support::Clock& clock,
                 std::string supportAddress, PageHooks hooks = {});

    SSCPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    SSC* Cell() const { return m_ssc; }
    Stirrer* StirrerDevice() const { return m_stirrer; }

    // Initialises both devices and reads the sensor and the speed.
    void InitialiseDevices() override;
    // The list's selection changed.
    void SelectSensor(int selection);
    // A slider drag or a spin click ended at speed.
    void SpeedChosen(int speed);
    void Apply(int sensor, int speed);
    // True when the page may close.
    bool Ok(int sensor, int speed);
    // Cancel and destroy: the busy mark goes back.
    void Cancel() { ReleaseBusy(); }
    // The listeners' messages: sensors outside 0..5 are ignored.
    void HeardSensor(int sensor);
    void HeardSpeed(int speed);

private:
    void Evaluate();
    void TakeBusy();
    void ReleaseBusy();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    SSC* m_ssc;
    Stirrer* m_stirrer;
    support::Clock& m_clock;
    std::string m_support;
    PageHooks m_hooks;
    GuardedState<SSCPageState> m_state;
};

// ---- Pump ---------------------------------------------------------------------------------------------

inline constexpr char kPumpAbsentText[] = "Current pump status: not present or disconnected.";
inline constexpr char kPumpOfflineText[] = "Pump control is offline.";

struct PumpPageState {
    bool present = false;
    bool connected = false;
    int state = -1;
    std::string statusText;
    // Which button shows its icon grey: the one whose action is in effect.
    bool onGrey = true;
    bool offGrey = true;
};

class PumpPageModel : public DialogQelModel {
public:
    PumpPageModel(std::string title, Pump* pump, support::Clock& clock, std::string supportAddress,
                  PageHooks hooks = {});

    PumpPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    Pump* Device() const { return m_pump; }

    void InitialiseDevices() override;
    void OnRefresh() override { Refresh(); }
    void Refresh();
    // A state heard from the pump's listener.
    void HeardState(int state);
    void SwitchOn() { Switch(true); }
    void SwitchOff() { Switch(false); }

    static std::string StateText(int state);

private:
    void Switch(bool on);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Pump* m_pump;
    support::Clock& m_clock;
    std::string m_support;
    PageHooks m_hooks;
    GuardedState<PumpPageState> m_state;
};

} // namespace service
