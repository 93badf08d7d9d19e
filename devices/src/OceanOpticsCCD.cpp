/*
 * Stands in for a spectrometer when no driver is present: initialising fails, and acquisition
 * calls and setters only record kInvalidScope. The three scan settings still work as stored data,
 * travelling between the members and Devices/CCD.conf. ReadConfig has to run before WriteConfig,
 * which otherwise refuses.
 */
#include "devices/OceanOpticsCCD.h"

#include "devices/Config.h"

OceanOpticsCCD::OceanOpticsCCD() = default;

OceanOpticsCCD::~OceanOpticsCCD() = default;

bool OceanOpticsCCD::IsConnected() {
    return m_connected;
}

bool OceanOpticsCCD::Initialise() {
    return false;
}

ResultCode OceanOpticsCCD::ReadConfig() {
    Config config("Devices/CCD.conf");
    // Set before the existence check, so a missing file still unlocks WriteConfig, which can then
    // save the fallbacks 2, 3 and 4 even though this call returns kCcdConfig.
    m_settingsRead = true;
    if (!config.Exists()) {
        m_integrationTime = 2;
        m_scansToAverage = 3;
        m_boxcarWidth = 4;
        return rc::kCcdConfig;
    }
    m_integrationTime = devices::AtoI(config.Get("integrationPeriod"));
    m_scansToAverage = devices::AtoI(config.Get("scanstoaverage"));
    m_boxcarWidth = devices::AtoI(config.Get("boxcarWidth"));
    return rc::kOk;
}

ResultCode OceanOpticsCCD::WriteConfig() {
    // Without a prior ReadConfig the members do not reflect the file, and writing them would
    // replace the stored settings.
    if (!m_settingsRead)
        return rc::kFailed;
    Config config("Devices/CCD.conf");
    std::vector<std::string> lines = {
        "# Configuration file for Ocean Optic CCD.",
        "integrationPeriod:" + std::to_string(m_integrationTime),
        "scanstoaverage:" + std::to_string(m_scansToAverage),
        "boxcarWidth:" + std::to_string(m_boxcarWidth),
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

bool OceanOpticsCCD::InitialiseScope() {
    // Without a driver the scope cannot answer its initialise request.
    m_connected = false;
    // Listeners on channel 0 are told the outcome even on failure; here the first argument is 0.
    m_callbacks[0].Fire(m_connected ? 1 : 0, 0);
    return m_connected;
}

// The requested value is dropped and m_integrationTime stays as it was, so a later WriteConfig
// does not save it.
void OceanOpticsCCD::SetIntegrationTime(int) {
    RecordError(kInvalidScope);
}

void OceanOpticsCCD::SetScansToAverage(int) {
    RecordError(kInvalidScope);
}

void OceanOpticsCCD::SetBoxcarWidth(int) {
    RecordError(kInvalidScope);
}

void OceanOpticsCCD::StopAcquire() {
    RecordError(kInvalidScope);
}

void OceanOpticsCCD::AcquireSpectrum() {
    RecordError(kInvalidScope);
}

std::string OceanOpticsCCD::GetScopeName() const {
    return "None";
}

int OceanOpticsCCD::RegisterCallback(int channel, CBRegister::Callback callback,
                                     uintptr_t context) {
    // The channel indexes m_callbacks directly, so a negative or too large one must return 0
    // first.
    if (channel < 0 || channel >= kChannelCount)
        return 0;
    return m_callbacks[channel].Register(callback, context);
}

int OceanOpticsCCD::UnregisterCallback(int channel, CBRegister::Callback callback,
                                       uintptr_t context) {
    if (channel < 0 || channel >= kChannelCount)
        return 0;
    return m_callbacks[channel].Unregister(callback, context);
}
