#pragma once
// The choice behind the two COM-port dialogs: the ports COM1..COM16 are
// probed once when a dialog opens, and only the free ones may be picked.
// The titrator's variant can also store the choice as the titrator's
// default port in "Devices/Titrator.conf".

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace service {

inline constexpr int kComPortCount = 16;
inline constexpr char kNoComPortText[] = "No COM Port is available!";
inline constexpr char kInvalidComPortText[] = "Invalid COM Port!";
inline constexpr char kComPortSaveFailedText[] = "Failed to save to configuration file %s.\n";
inline constexpr char kTitratorConfigName[] = "Devices/Titrator.conf";

// Answers for a port name ("COM3"): 0 free, anything else not free.
using PortProbe = std::function<int(const std::string& name)>;

class ComPortChoice {
public:
    // probe defaults to the serial port's ProbeComPort.
    explicit ComPortChoice(PortProbe probe = {});

    // Probes COM1..COM16 in order. Keeps a selection made before when that
    // port is free, then selects COM1 when it is free. False (and the
    // selection -1) when no port is free: the dialog shows kNoComPortText
    // and ends with Cancel.
    bool Probe();
    bool IsFree(int index) const { return index >= 0 && index < kComPortCount && m_free[index]; }
    bool AnyFree() const;

    // Zero-based port index (0 = COM1), -1 for none.
    int Selection() const { return m_selection; }
    // Takes index when it is -1 or a free port (before Probe: any port).
    void Select(int index);

private:
    PortProbe m_probe;
    std::array<bool, kComPortCount> m_free{};
    bool m_probed = false;
    int m_selection = -1;
};

// The four lines of the titrator configuration file for titrator type name
// and port index (0-based).
std::vector<std::string> TitratorConfigLines(const std::string& titratorName, int index);

// "Set as default": with no selection nothing is written (true). Otherwise
// the file is replaced through the safe writer; false after showing
// kComPortSaveFailedText with the full path (the old file stays whole).
bool SaveTitratorDefaultPort(const std::string& titratorName, int index);

} // namespace service
