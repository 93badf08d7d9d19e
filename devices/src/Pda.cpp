#include "devices/Pda.h"

#include "devices/Config.h"

#include <cmath>
#include <string>

namespace {

// Largest pixel count the family accepts from "Devices/PDA.conf"; a larger
// (damaged) size leaves the wavelength table empty instead of allocating.
constexpr int kMaxArraySize = 65536;

std::string PresetFileName(int index) {
    return "Devices/PDA_" + std::to_string(index + 1) + ".conf";
}

} // namespace

PDA::PDA() = default;

PDA::~PDA() = default;

bool PDA::Initialise() {
    if (m_initialised)
        return true;
    Config config("Devices/PDA.conf");
    if (!config.Exists())
        return false;
    m_a0 = devices::AtoF(config.Get("a0"));
    m_a1 = devices::AtoF(config.Get("a1"));
    m_a2 = devices::AtoF(config.Get("a2"));
    m_arraySize = devices::AtoI(config.Get("arraySize:256"));
    ComputeWavelengths();

    for (int i = 0; i < kPresetCount; ++i) {
        Config preset(PresetFileName(i));
        if (!preset.Exists())
            continue;
        m_presets[i].integrationPeriod = devices::AtoI(preset.Get("integrationPeriod:1000"));
        m_presets[i].scanPeriod = devices::AtoI(preset.Get("scanPeriod:921"));
        m_presets[i].gain = devices::AtoI(preset.Get("gain:40"));
        m_presets[i].offset = devices::AtoF(preset.Get("offset:0.0"));
    }
    m_currentPreset = FindMatchingPreset();
    m_initialised = true;
    return true;
}

int PDA::FindMatchingPreset() const {
    for (int i = 0; i < kPresetCount; ++i) {
        const Preset& p = m_presets[i];
        if (p.gain == m_gain && p.scanPeriod == m_scanPeriod &&
            p.integrationPeriod == m_integrationPeriod && std::fabs(p.offset - m_offset) < 0.0001)
            return i;
    }
    return -1;
}

bool PDA::ComputeWavelengths() {
    if (m_arraySize <= 0 || m_arraySize > kMaxArraySize || std::fabs(m_a0) < 1e-10 ||
        std::fabs(m_a1) < 1e-10)
        return false;
    m_wavelengths.resize(static_cast<size_t>(m_arraySize));
    for (int i = 1; i <= m_arraySize; ++i) {
        double x = i;
        m_wavelengths[static_cast<size_t>(i - 1)] =
            static_cast<float>(m_a2 * x * x + m_a1 * x + m_a0);
    }
    return true;
}

ResultCode PDA::WriteConfig() {
    Config config("Devices/PDA.conf");
    std::vector<std::string> lines = {
        "######################################",
        "#",
        "# PDA Control Parameters",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#           *** DO NOT EDIT ***",
        "#",
        "arraySize:" + std::to_string(m_arraySize),
        "a0:" + devices::FormatScientific(m_a0, 10),
        "a1:" + devices::FormatScientific(m_a1, 10),
        "a2:" + devices::FormatScientific(m_a2, 10),
        "#",
        "",
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

bool PDA::WritePresetFile(double offset, int gain, int scanPeriod, int integrationPeriod,
                          bool write) {
    if (!CurrentPreset())
        return true;
    Preset& p = m_presets[m_currentPreset];
    p.offset = offset;
    p.gain = gain;
    p.scanPeriod = scanPeriod;
    p.integrationPeriod = integrationPeriod;
    if (!write)
        return true;
    Config config(PresetFileName(m_currentPreset));
    std::vector<std::string> lines = {
        "# PDA Preset Configuration #" + std::to_string(m_currentPreset + 1),
        "integrationPeriod:" + std::to_string(integrationPeriod),
        "scanPeriod:" + std::to_string(scanPeriod),
        "gain:" + std::to_string(gain),
        "offset:" + devices::FormatDouble(offset, 6),
    };
    return devices::WriteConfigFile(config.Path(), lines);
}

bool PDA::IsBusy() {
    return false;
}

bool PDA::IsAcquiring() {
    return false;
}

void PDA::UseNormalScanning() {}

void PDA::UseFastScanning() {}

ResultCode PDA::SetIntegrationPeriod(int us) {
    devices::Fire(m_callbacks[0], devices::PackInt(us));
    return rc::kOk;
}

ResultCode PDA::SetScanPeriod(int us) {
    devices::Fire(m_callbacks[1], devices::PackInt(us));
    return rc::kOk;
}

ResultCode PDA::SetOffset(double volts) {
    devices::Fire(m_callbacks[2], devices::PackDouble(volts));
    return rc::kOk;
}

ResultCode PDA::SetGain(int gain) {
    devices::Fire(m_callbacks[3], devices::PackInt(gain));
    return rc::kOk;
}

ResultCode PDA::GetFastSetting() {
    return rc::kPdaNoFastSetting;
}

ResultCode PDA::GetNormalSetting() {
    return rc::kPdaNoNormalSetting;
}

ResultCode PDA::SelectPreset(int index, bool notify) {
    if (index < 0 || index >= kPresetCount)
        return rc::kFailed;
    m_currentPreset = index;
    if (notify)
        devices::Fire(m_callbacks[4], devices::PackInt(index));
    return rc::kOk;
}

ResultCode PDA::GetWavelengthTable(uint32_t, uint32_t) {
    return rc::kOk;
}

ResultCode PDA::Reserved23() {
    return rc::kOk;
}

const PDA::Preset* PDA::CurrentPreset() const {
    return m_currentPreset >= 0 && m_currentPreset < kPresetCount ? &m_presets[m_currentPreset]
                                                                  : nullptr;
}

double PDA::GetPresetOffset() const {
    const Preset* p = CurrentPreset();
    return p ? p->offset : 0.0;
}

int PDA::GetPresetGain() const {
    const Preset* p = CurrentPreset();
    return p ? p->gain : 0;
}

int PDA::GetPresetScanPeriod() const {
    const Preset* p = CurrentPreset();
    return p ? p->scanPeriod : 0;
}

int PDA::GetPresetIntegrationPeriod() const {
    const Preset* p = CurrentPreset();
    return p ? p->integrationPeriod : 0;
}

int PDA::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int PDA::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
