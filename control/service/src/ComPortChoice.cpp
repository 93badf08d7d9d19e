/*
 * Probes the COM ports, remembers which are free along with one selected index, and saves the
 * choice to the titrator's configuration file. Indices count from 0 while port names and the file
 * count from 1, so index 2 is COM3. An index of -1 means no port is chosen.
 */
#include "service/ComPortChoice.h"
#include "service/CommandLife.h"

#include "devices/Config.h"
#include "devices/Serial.h"
#include "support/MessageBox.h"

#include <algorithm>

namespace service {

ComPortChoice::ComPortChoice(PortProbe probe) : m_probe(std::move(probe)) {
    if (!m_probe)
        m_probe = [](const std::string& name) { return ProbeComPort(name); };
}

// A probe result of 0 marks a port free. A selection that is no longer free is dropped, and then
// COM1, when free, replaces whatever was selected.
bool ComPortChoice::Probe() {
    for (int i = 0; i < kComPortCount; ++i)
        m_free[i] = m_probe("COM" + std::to_string(i + 1)) == 0;
    m_probed = true;
    if (!IsFree(m_selection))
        m_selection = -1;
    if (m_free[0])
        m_selection = 0;
    return AnyFree();
}

bool ComPortChoice::AnyFree() const {
    return std::any_of(m_free.begin(), m_free.end(), [](bool free) { return free; });
}

void ComPortChoice::Select(int index) {
    // Before the first probe an index in range is taken unchecked; a refused index leaves the old
    // selection.
    if (index == -1 || (!m_probed && index >= 0 && index < kComPortCount) || IsFree(index))
        m_selection = index;
}

std::vector<std::string> TitratorConfigLines(const std::string& titratorName, int index) {
    return {
        "# Titrator Configuration File.",
        "# The Titrator should be one of ML500Titrator, ML600Titrator  or EMUTitrator.",
        "Titrator:" + titratorName,
        "port:" + std::to_string(index + 1),
    };
}

bool SaveTitratorDefaultPort(const std::string& titratorName, int index) {
    if (index < 0)
        return true;
    const Config config(kTitratorConfigName);
    if (devices::WriteConfigFile(config.Path(), TitratorConfigLines(titratorName, index)))
        return true;
    CommandBox(MB_OK | MB_ICONEXCLAMATION, kComPortSaveFailedText, config.Path().c_str());
    return false;
}

} // namespace service
