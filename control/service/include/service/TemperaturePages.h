#pragma once
// The models of the two temperature pages.
//
// CirculatorPageModel: which circulator or Peltier controller is attached and
// on which port; connection attempts and the port probe (ports 1 to 256),
// the temperature limits and control probe, handing a newly connected unit
// to the circulator proxy, and "Devices/Circulator.conf" for administrators.
// A unit made by a connection attempt belongs to the page until it is
// assigned; however the page ends without assigning, that unit is closed and
// deleted and the proxy is initialised again (EndWork).
//
// QnwPageModel: the Quantum Northwest cell holder: turret of the cell
// changer, set point and temperature of the holder, the stirrer.
//
// Every operation runs on the service worker unless it says otherwise.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/Circulator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AutoCellchanger;
class Stirrer;
class vCirculator;
namespace support {
class Clock;
}

namespace service {

struct CirculatorUnit {
    int typeCode;
    const char* className;
    const char* description;
};
inline constexpr int kCirculatorUnitCount = 11;
inline constexpr CirculatorUnit kCirculatorUnits[kCirculatorUnitCount] = {
    {-1, "NullCirculator", "<none>"},
    {0, "EmuCirculator", "Test"},
    {1, "SC150", "Thermo Haake SC-150 or AC-200"},
    {2, "RTE7", "Thermo Neslabs RTE-7"},
    {3, "RTE111", "Neslabs RTE-111"},
    {4, "RTE200", "Neslabs RTE-200 / Fisher 3016"},
    {5, "MTCA", "Melcor MTCA Peltier"},
    {6, "QNWPeltier", "Quantum Northwest Peltier"},
    {7, "QNW4Cell", "Quantum Northwest 4-Cell Peltier"},
    {8, "QNW6Cell", "Quantum Northwest 6-Cell Peltier"},
    {9, "TCM-Series", "TCM-Series Peltier"},
};
inline constexpr int kCirculatorPortCount = 256;
inline constexpr const char* kProbeNames[] = {"Internal probe", "External probe"};
inline constexpr unsigned kUnitAssignedMessage = 0x45D; // relayed to the panes after "&Assign"
inline constexpr char kCirculatorConfigName[] = "Devices/Circulator.conf";

inline constexpr char kCirculatorErrorText[] =
    "There was an error sending a command to the Circulator.\n\nCheck the RS232 connections.";
inline constexpr char kLimitsBothWarning[] =
    "Warning! The selected minimum and maximum temperatures are outside\nthe range that can be read by "
    "the sample temperature probes.\nThe temperature readings may not be accurate.";
inline constexpr char kLowLimitWarning[] =
    "Warning! The selected minimum temperature is below the minimum\ntemperature that can be read by the "
    "sample temperature probes.\nThe temperature readings may not be accurate.";
inline constexpr char kHighLimitWarning[] =
    "Warning! The selected maximum temperature is above the maximum\ntemperature that can be read by the "
    "sample temperature probes.\nThe temperature readings may not be accurate.";
inline constexpr char kConnectedText[] =
    "Successfully connected to the selected temperature controller on COM%d.";
inline constexpr char kConnectFailedText[] =
    "Failed to initialise the connection to the selected temperature controller.";
inline constexpr char kAlreadyConnectedText[] = "You are already connected to the %s device.\n";
inline constexpr char kConnectBeforeDefaultQuestion[] =
    "Before setting this temperature control unit as the default do you wish to try to connect to it?";
inline constexpr char kAdministratorsOnlyText[] = "Only Administrators can use this option.";
inline constexpr char kLimitOrderText[] =
    "The maximum allowable temperature must be greater than the minimum temperature.";
inline constexpr char kCirculatorSaveFailedText[] = "Failed to save to configuration file %s.\n";

// The table row of a class name, or -1.
int CirculatorUnitRow(std::string_view className);
// Whether the control-probe list applies to the unit of row.
bool UnitHasProbeChoice(int row);
// The lines of "Devices/Circulator.conf"; the limits as a stream writes a
// float by default, in the C locale.
std::vector<std::string> CirculatorConfigLines(int row, int portIndex, float low, float high);

// The probe choice the pages remember between units and between pages.
int RememberedProbe();
void ResetRememberedProbe(); // tests

// What the page's controls hold when a command takes them.
struct CirculatorEntry {
    int unit = -1; // row
    int port = -1; // index (port number - 1)
    float low = 0.0f;
    float high = 0.0f;
};

struct CirculatorPageState {
    int selectedUnit = -1;
    int selectedPort = -1;
    int connectedUnit = -1;
    int connectedPort = -1;
    std::string deviceName;
    float lowLimit = 0.0f;
    float highLimit = 0.0f;
    bool limitsChanged = false;
    int probe = -1;
    bool probeEnabled = false;
    bool holdsNewUnit = false;
    bool probing = false;
};

class CirculatorPageModel : public DialogQelModel {
public:
    using UnitFactory = std::function<std::unique_ptr<Circulator>(std::string_view className)>;

    // proxy may be null (nothing to read or assign). factory defaults to
    // CreateCirculator.
    CirculatorPageModel(std::string title, vCirculator* proxy, UnitFactory factory = {}, PageHooks hooks = {});
    ~CirculatorPageModel() override; // runs the end work when nobody took it

    CirculatorPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // Posts kUnitAssignedMessage for the panes (to the main view).
    void SetRelayHook(std::function<void()> relay) { m_relay = std::move(relay); }

    // Reads the proxy: unit, port, limits and probe; then closes its port.
    void InitialiseDevices() override;

    // Unit-list change (the probe rule) and port-list change.
    void SelectUnit(int row);
    void SelectPort(int index);
    // Control-probe list change: SetProbe on the proxy.
    void SelectProbe(int index);
    // "Se&t": the limits typed, then applied.
    void SetLimits(const CirculatorEntry& entry);
    // "&Test".
    void Test(const CirculatorEntry& entry);
    // "&Probe": ports 1..256 with the selected unit, first that answers; a
    // stop (RequestStop or the worker's) ends it between ports.
    void Probe(const CirculatorEntry& entry);
    // "&Assign": true when the page may end (the unit went to the proxy).
    bool Assign(const CirculatorEntry& entry);
    // "&Set as default"; administrator: whether the user may write the file.
    void SetAsDefault(const CirculatorEntry& entry, bool administrator);

    // Any thread: asks a probe that runs to end at the next port.
    void RequestStop() { m_stopRequested = true; }

    // What must happen when the page ends without assigning: the unit made
    // by a connection attempt is closed and deleted, and the proxy is
    // initialised again. Taken once (later calls answer an empty function);
    // run it on the service worker after the page's last task.
    std::function<void()> TakeEndWork();

private:
    struct Units {
        std::unique_ptr<Circulator> newUnit;
        bool assigned = false;
    };
    void TakeData(const CirculatorEntry& entry);
    void ApplyLimits();
    bool Attempt(int row, int portNumber);
    bool ConnectSelection();
    bool WriteConfiguration(bool administrator);
    bool StopRequested() const;
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    vCirculator* m_proxy;
    UnitFactory m_factory;
    PageHooks m_hooks;
    std::function<void()> m_relay;
    GuardedState<CirculatorPageState> m_state;
    std::shared_ptr<Units> m_units = std::make_shared<Units>();
    bool m_endTaken = false;
    std::atomic<bool> m_stopRequested{false};
};

// ---- The QNW cell holder --------------------------------------------------------------------

inline constexpr char kQnwNotInstalledText[] = "The Quantum Northwest Peltier / Auto-Cellchanger is not installed.";
inline constexpr char kQnwSetpointFailedText[] =
    "Error1!\n\nThere was an error sending the Set-point temperature to the Quantum Northwest device.\n";
inline constexpr float kQnwSetpointMin = -50.0f;
inline constexpr float kQnwSetpointMax = 150.0f;

// "0.00" from -0.09 to 0.01 inclusive, else "%.2f".
std::string QnwTemperatureText(float degrees);

struct QnwPageState {
    int cellPosition = -1; // 0..5
    bool stirring = false;
    std::string setpointText;
    std::string temperatureText;
    bool turretEnabled = false;
    bool upperCellsEnabled = false; // "5" and "6"
    bool stirrerEnabled = false;
    bool temperatureEnabled = false;
};

class QnwPageModel : public DialogQelModel {
public:
    QnwPageModel(std::string title, Circulator* circulator, AutoCellchanger* changer, Stirrer* stirrer,
                 support::Clock& clock, PageHooks hooks = {});

    QnwPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    // Refuses (PageError with kQnwNotInstalledText) unless the circulator
    // wraps a QNW unit; then reads the changer, stirrer and set point.
    void InitialiseDevices() override;

    // A turret button (index 0..5): "1" at cell 1 homes first.
    void ChooseCell(int index);
    // "&Reset": home (once more after 500 ms when it fails), then cell 1.
    void Reset();
    void ToggleStirrer();
    // "&Set": false after telling the user the unit refused.
    bool SendSetpoint(float degrees);

    // Listener messages (any thread).
    void HeardCellPosition(int position);
    void HeardSpeed(int speed);
    void HeardTemperature(float degrees);
    void HeardSetpoint(float degrees);

private:
    void MoveCell(int position);
    void Pause(int ms);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Circulator* m_circulator;
    AutoCellchanger* m_changer;
    Stirrer* m_stirrer;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<QnwPageState> m_state;
};

} // namespace service
