/*
 * Drives two temperature pages: one that finds, tests and assigns a circulator, and one that
 * operates a cell holder with its turret, stirrer and setpoint. The circulator page reads the unit
 * behind the proxy, closes it, and then tries out candidate units of its own through Attempt.
 * Assign hands a connected candidate to the proxy; without that, the end work closes the candidate
 * and starts the proxy again. Selected unit and port are what the user picked, connected unit and
 * port are what last answered, and comparing the two pairs decides whether a new connection is
 * needed. Page indexes count from 0, device ports and cell positions from 1.
 */
#include "service/TemperaturePages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/Config.h"
#include "devices/Stirrer.h"
#include "devices/vCirculator.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <utility>

namespace service {

namespace {

// Shared by all circulator pages in the process, so a probe choice outlives the page on which it
// was made.
std::atomic<int> g_rememberedProbe{0};

// A plain box (not the application's one-at-a-time box).
void Plain(const char* text) {
    support::CurrentMessagePresenter().Show(MB_OK | MB_ICONEXCLAMATION, support::kMessageBoxTitle, text);
}

// The classic locale keeps a point as the decimal sign whatever the program's locale is, so the
// configuration file reads the same everywhere. 37.5 gives "37.5" and 20 gives "20".
std::string StreamFloat(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

int CirculatorUnitRow(std::string_view className) {
    for (int row = 0; row < kCirculatorUnitCount; ++row)
        if (className == kCirculatorUnits[row].className)
            return row;
    return -1;
}

// The range check must come before the table access, because CirculatorUnitRow gives -1 for an
// unknown name and that row can arrive here.
bool UnitHasProbeChoice(int row) {
    if (row < 0 || row >= kCirculatorUnitCount)
        return false;
    const int code = kCirculatorUnits[row].typeCode;
    return code == -1 || code == 2 || code == 3 || code == 4 || code == 9;
}

// The row is used as a table index without a check, so the caller must have checked it, as
// WriteConfiguration does. The port is written counting from 1: portIndex 2 becomes "port:3".
std::vector<std::string> CirculatorConfigLines(int row, int portIndex, float low, float high) {
    const CirculatorUnit& unit = kCirculatorUnits[row];
    return {"# Circulator / Temperature Control Unit Configuration",
            std::string("Circulator:") + unit.className,
            std::string("Device:") + unit.description,
            "port:" + std::to_string(portIndex + 1),
            "LowTemperature:" + StreamFloat(low),
            "HighTemperature:" + StreamFloat(high)};
}

int RememberedProbe() {
    return g_rememberedProbe.load();
}

void ResetRememberedProbe() {
    g_rememberedProbe = 0;
}

// ---- Circulator page -------------------------------------------------------------------------------

CirculatorPageModel::CirculatorPageModel(std::string title, vCirculator* proxy, UnitFactory factory,
                                         PageHooks hooks)
    : DialogQelModel(std::move(title)), m_proxy(proxy), m_factory(std::move(factory)),
      m_hooks(std::move(hooks)) {
    if (!m_factory)
        m_factory = [](std::string_view name) { return CreateCirculator(name); };
}

CirculatorPageModel::~CirculatorPageModel() {
    // Runs the end work here only if nobody took it earlier; m_endTaken keeps it from being handed
    // out twice.
    if (auto end = TakeEndWork())
        end();
}

std::function<void()> CirculatorPageModel::TakeEndWork() {
    if (m_endTaken)
        return {};
    m_endTaken = true;
    // The work captures m_units and the proxy pointer, not the model, so it reads the assigned
    // flag as it stands when the work runs, not when it was taken.
    return [units = m_units, proxy = m_proxy] {
        // The candidate is closed before the proxy starts again, since both may use the same port.
        if (units->newUnit) {
            units->newUnit->Close();
            units->newUnit.reset();
        }
        // After an assignment the proxy already holds the new unit and is left alone.
        if (units->assigned || !proxy)
            return;
        // The destructor can run this work, and an exception leaving a destructor would end the
        // program.
        try {
            proxy->Initialise();
        } catch (...) {
        }
    };
}

bool CirculatorPageModel::StopRequested() const {
    return m_stopRequested.load() || StopToken().stop_requested();
}

// Name, port, limits and probe are all read before Close, which frees the port for candidate
// units. A missing or uninitialised proxy and an unreadable limit lead to the error box, but an
// unreadable probe only counts as -1, no choice.
void CirculatorPageModel::InitialiseDevices() {
    bool ok = false;
    if (m_proxy && m_proxy->IsInitialised()) {
        const std::string name = m_proxy->GetName();
        const int row = CirculatorUnitRow(name);
        const int port = m_proxy->GetPort() - 1;
        float low = 0.0f, high = 0.0f;
        int probe = -1;
        ok = m_proxy->GetLowLimit(&low) == 0 && m_proxy->GetHighLimit(&high) == 0;
        if (m_proxy->GetProbe(&probe) != 0)
            probe = -1;
        m_proxy->Close();
        Edit([&](CirculatorPageState& s) {
            s.deviceName = name;
            s.selectedUnit = s.connectedUnit = row;
            s.selectedPort = s.connectedPort = port;
            s.lowLimit = low;
            s.highLimit = high;
            s.probe = probe;
        });
    }
    if (!ok)
        Plain(kCirculatorErrorText);
    // Called after a failure as well, so that the probe fields always suit the selected row.
    SelectUnit(State().selectedUnit);
}

void CirculatorPageModel::SelectUnit(int row) {
    Edit([&](CirculatorPageState& s) {
        s.selectedUnit = row;
        // Row 0 (no unit) and the units with a probe choice show it.
        if (row == 0 || UnitHasProbeChoice(row)) {
            s.probeEnabled = true;
            if (s.probe < 0)
                s.probe = g_rememberedProbe.load();
        } else {
            // The choice is put aside before it is cleared. With probe 1 chosen, moving to a unit
            // without a choice shows -1, and moving back to one with a choice brings 1 back.
            if (s.probe >= 0)
                g_rememberedProbe = s.probe;
            s.probe = -1;
            s.probeEnabled = false;
        }
    });
}

void CirculatorPageModel::SelectPort(int index) {
    Edit([&](CirculatorPageState& s) { s.selectedPort = index; });
}

void CirculatorPageModel::SelectProbe(int index) {
    Edit([&](CirculatorPageState& s) { s.probe = index; });
    // A negative index means no choice and must not replace the remembered one.
    if (index >= 0)
        g_rememberedProbe = index;
    if (!m_proxy || m_proxy->SetProbe(index) != 0)
        Plain(kCirculatorErrorText);
}

void CirculatorPageModel::TakeData(const CirculatorEntry& entry) {
    Edit([&](CirculatorPageState& s) {
        s.selectedUnit = entry.unit;
        s.selectedPort = entry.port;
        // The flag is only raised here, never lowered, so a change from an earlier entry stays
        // pending until ApplyLimits has dealt with it.
        if (entry.low != s.lowLimit || entry.high != s.highLimit)
            s.limitsChanged = true;
        s.lowLimit = entry.low;
        s.highLimit = entry.high;
    });
}

// Does nothing unless limitsChanged is set, which also keeps the warnings from coming up again for
// limits already applied. The work is done on a copy, and the ordered values go back to the page
// at the end.
void CirculatorPageModel::ApplyLimits() {
    CirculatorPageState s = State();
    if (!s.limitsChanged)
        return;
    // Limits entered the wrong way round are exchanged: low 80 and high 20 become 20 and 80.
    if (s.highLimit < s.lowLimit)
        std::swap(s.lowLimit, s.highLimit);
    // These boxes only warn; the limits are applied all the same. Exactly -100 and exactly 100
    // raise no warning.
    if (s.lowLimit < -100.0f && s.highLimit > 100.0f)
        Plain(kLimitsBothWarning);
    else if (s.lowLimit < -100.0f)
        Plain(kLowLimitWarning);
    else if (s.highLimit > 100.0f)
        Plain(kHighLimitWarning);
    if (m_proxy && m_proxy->IsConnected()) {
        m_proxy->SetLowLimit(s.lowLimit);
        m_proxy->SetHighLimit(s.highLimit);
    }
    Edit([&](CirculatorPageState& st) {
        st.lowLimit = s.lowLimit;
        st.highLimit = s.highLimit;
        st.limitsChanged = false;
    });
}

void CirculatorPageModel::SetLimits(const CirculatorEntry& entry) {
    TakeData(entry);
    // Raised by hand so that the limits are sent even when the entry equals what the page already
    // shows.
    Edit([](CirculatorPageState& s) { s.limitsChanged = true; });
    ApplyLimits();
}

// Builds a unit for the row and tries it on one port, counted from 1. The connected unit and port
// change only when the unit initialises and reports a connection, so a failed try leaves them as
// they were.
bool CirculatorPageModel::Attempt(int row, int portNumber) {
    if (row < 0 || row >= kCirculatorUnitCount)
        return false;
    // The previous candidate must let go of its port before a new one opens, because Probe and
    // repeated tests may ask for the same port.
    if (m_units->newUnit) {
        m_units->newUnit->Close();
        m_units->newUnit.reset();
    }
    // A new candidate makes an earlier assignment no longer count for the end work.
    m_units->assigned = false;
    m_units->newUnit = m_factory(kCirculatorUnits[row].className);
    Edit([&](CirculatorPageState& s) { s.holdsNewUnit = m_units->newUnit != nullptr; });
    Circulator* unit = m_units->newUnit.get();
    if (!unit)
        return false;
    unit->SetPort(portNumber);
    if (!unit->Initialise() || !unit->IsConnected())
        return false;
    Edit([&](CirculatorPageState& s) {
        s.connectedUnit = row;
        s.connectedPort = portNumber - 1;
    });
    return true;
}

bool CirculatorPageModel::ConnectSelection() {
    const CirculatorPageState s = State();
    // Selected port 2 is tried as port 3.
    const bool ok = Attempt(s.selectedUnit, s.selectedPort + 1);
    if (ok)
        CommandBox(MB_OK | MB_ICONINFORMATION, kConnectedText, s.selectedPort + 1);
    else
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kConnectFailedText);
    return ok;
}

void CirculatorPageModel::Test(const CirculatorEntry& entry) {
    TakeData(entry);
    const CirculatorPageState s = State();
    // Both rows can be -1 and so be equal; the last condition keeps that value from indexing the
    // unit table below.
    if (s.selectedUnit == s.connectedUnit && s.selectedPort == s.connectedPort && s.selectedUnit >= 0) {
        CommandBox(MB_OK | MB_ICONINFORMATION, kAlreadyConnectedText,
                      kCirculatorUnits[s.selectedUnit].description);
        return;
    }
    ConnectSelection();
}

void CirculatorPageModel::Probe(const CirculatorEntry& entry) {
    TakeData(entry);
    const int row = State().selectedUnit;
    // A stop left over from an earlier search would otherwise end this one before its first port.
    m_stopRequested = false;
    Edit([](CirculatorPageState& s) { s.probing = true; });
    int found = -1;
    for (int port = 1; port <= kCirculatorPortCount && !StopRequested(); ++port) {
        if (Attempt(row, port)) {
            found = port;
            break;
        }
    }
    // Probing is switched off before any message box appears, and a port that was found stays
    // selected even if a stop came in meanwhile.
    Edit([&](CirculatorPageState& s) {
        s.probing = false;
        if (found > 0)
            s.selectedPort = found - 1;
    });
    if (StopRequested())
        return;
    // ConnectSelection tries the found port once more; it closes the unit from the search, opens a
    // new one and tells the user the result.
    if (found > 0)
        ConnectSelection();
    else
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kConnectFailedText);
}

// Connects first if the selection differs from what is connected, and gives up without touching
// the proxy's unit if that fails. With no new candidate to hand over, the proxy keeps its unit and
// only the limits are sent.
bool CirculatorPageModel::Assign(const CirculatorEntry& entry) {
    TakeData(entry);
    ApplyLimits();
    CirculatorPageState s = State();
    if ((s.selectedUnit != s.connectedUnit || s.selectedPort != s.connectedPort) && !ConnectSelection())
        return false;
    if (m_units->newUnit && m_proxy) {
        m_proxy->SetDevice(std::move(m_units->newUnit));
        // Tells the end work not to initialise the proxy again.
        m_units->assigned = true;
        Edit([&](CirculatorPageState& st) {
            st.holdsNewUnit = false;
            st.deviceName = m_proxy->GetName();
        });
    }
    // The limits once more, now on the unit that is in place.
    Edit([](CirculatorPageState& st) { st.limitsChanged = true; });
    ApplyLimits();
    if (m_relay)
        m_relay();
    return true;
}

void CirculatorPageModel::SetAsDefault(const CirculatorEntry& entry, bool administrator) {
    TakeData(entry);
    const CirculatorPageState s = State();
    if (s.selectedUnit != s.connectedUnit || s.selectedPort != s.connectedPort) {
        // Answering no still saves the selection as default without connecting; answering yes and
        // failing to connect saves nothing.
        if (CommandBox(MB_YESNO | MB_ICONQUESTION, "%s", kConnectBeforeDefaultQuestion) == IDYES &&
            !ConnectSelection())
            return;
    }
    WriteConfiguration(administrator);
}

bool CirculatorPageModel::WriteConfiguration(bool administrator) {
    // Runs first so that reversed limits are already in order when they are checked and written.
    ApplyLimits();
    const CirculatorPageState s = State();
    if (!administrator) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kAdministratorsOnlyText);
        return false;
    }
    // Equal limits are refused, and written this way the test refuses a limit that is not a number
    // too.
    if (!(s.lowLimit < s.highLimit)) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kLimitOrderText);
        return false;
    }
    // Protects the unchecked table access in CirculatorConfigLines.
    if (s.selectedUnit < 0 || s.selectedUnit >= kCirculatorUnitCount || s.selectedPort < 0) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kConnectFailedText);
        return false;
    }
    const std::string path = ConfigPath(kCirculatorConfigName);
    if (!devices::WriteConfigFile(path, CirculatorConfigLines(s.selectedUnit, s.selectedPort, s.lowLimit,
                                                              s.highLimit))) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, kCirculatorSaveFailedText, path.c_str());
        return false;
    }
    return true;
}

// ---- QNW cell holder ---------------------------------------------------------------------------------

std::string QnwTemperatureText(float degrees) {
    // Values from -0.09 to 0.01 are shown as plain zero. Without this, -0.004 would be printed as
    // "-0.00".
    if (degrees >= -0.09f && degrees <= 0.01f)
        return "0.00";
    return support::Format("%.2f", static_cast<double>(degrees));
}

QnwPageModel::QnwPageModel(std::string title, Circulator* circulator, AutoCellchanger* changer,
                           Stirrer* stirrer, support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_circulator(circulator), m_changer(changer), m_stirrer(stirrer),
      m_clock(clock), m_hooks(std::move(hooks)) {}

void QnwPageModel::InitialiseDevices() {
    const char* name = m_circulator ? m_circulator->GetName() : nullptr;
    if (!name || (std::strcmp(name, "QNWPeltier") != 0 && std::strcmp(name, "QNW4Cell") != 0 &&
                  std::strcmp(name, "QNW6Cell") != 0))
        throw PageError(kQnwNotInstalledText);
    // The state is built locally and stored in one edit at the end, so the page never shows a
    // half-read device.
    QnwPageState s;
    if (m_changer && std::strcmp(m_changer->GetName(), "NullCellchanger") != 0) {
        // If no position comes back, -1 stays and the cell position keeps its default; position 3
        // becomes index 2.
        int position = -1;
        m_changer->GetPosition(&position);
        if (position != -1)
            s.cellPosition = position - 1;
        s.turretEnabled = true;
    }
    // An enabled turret implies that m_changer is not null, so the order of this condition
    // matters. Indexes 4 and 5 need a changer with more than four positions.
    s.upperCellsEnabled = s.turretEnabled && m_changer->GetMaxPosition() > 4;
    if (m_stirrer) {
        s.stirrerEnabled = true;
        if (m_stirrer->IsConnected()) {
            uint32_t speed = 0;
            m_stirrer->GetSpeed(&speed);
            s.stirring = speed != 0;
        }
    }
    s.temperatureEnabled = true;
    if (m_circulator->IsConnected()) {
        float setpoint = 0.0f;
        if (m_circulator->GetSetpoint(&setpoint) == 0)
            s.setpointText = QnwTemperatureText(setpoint);
    }
    Edit([&](QnwPageState& st) { st = s; });
}

void QnwPageModel::Pause(int ms) {
    StopWait(m_clock, std::chrono::milliseconds(ms), StopToken());
}

void QnwPageModel::MoveCell(int position) {
    if (!m_changer)
        return;
    m_changer->MoveToPosition(position);
    Pause(500);
}

void QnwPageModel::ChooseCell(int index) {
    if (index < 0 || index > 5 || !State().turretEnabled)
        return;
    if (index >= 4 && !State().upperCellsEnabled)
        return;
    // Choosing the first cell while it is already selected homes the changer first, which gives
    // the user a way to realign it.
    if (index == 0 && State().cellPosition == 0) {
        Reset();
        Pause(500);
    }
    Edit([&](QnwPageState& s) { s.cellPosition = index; });
    MoveCell(index + 1);
}

void QnwPageModel::Reset() {
    if (!m_changer)
        return;
    // Homing gets a second try after half a second before the changer is sent to its first
    // position.
    if (m_changer->Home() != 0) {
        Pause(500);
        m_changer->Home();
    }
    Edit([](QnwPageState& s) { s.cellPosition = 0; });
    m_changer->MoveToPosition(1);
}

void QnwPageModel::ToggleStirrer() {
    if (!m_stirrer)
        return;
    const bool stirring = State().stirring;
    m_stirrer->SetSpeed(stirring ? 0 : 255);
    Edit([&](QnwPageState& s) { s.stirring = !stirring; });
}

// The shown setpoint text is not changed here; it follows when HeardSetpoint reports a value.
bool QnwPageModel::SendSetpoint(float degrees) {
    if (!m_circulator)
        return false;
    if (m_circulator->SetSetpoint(degrees) != 0) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kQnwSetpointFailedText);
        return false;
    }
    return true;
}

void QnwPageModel::HeardCellPosition(int position) {
    Edit([&](QnwPageState& s) { s.cellPosition = position - 1; });
}

void QnwPageModel::HeardSpeed(int speed) {
    // Reported speeds below 10 count as standing still: 9 shows the stirrer off, 10 shows it on.
    Edit([&](QnwPageState& s) { s.stirring = speed >= 10; });
}

void QnwPageModel::HeardTemperature(float degrees) {
    Edit([&](QnwPageState& s) { s.temperatureText = QnwTemperatureText(degrees); });
}

void QnwPageModel::HeardSetpoint(float degrees) {
    Edit([&](QnwPageState& s) { s.setpointText = QnwTemperatureText(degrees); });
}

} // namespace service
