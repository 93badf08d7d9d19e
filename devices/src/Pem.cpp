#include "devices/Pem.h"

#include "devices/Config.h"

PEM::PEM() = default;

PEM::~PEM() = default;

void PEM::GetParameters(int*) {}

bool PEM::HasError() {
    return false;
}

int PEM::GetMode() {
    return 0;
}

ResultCode PEM::SetAmplitude(float volts) {
    devices::Fire(m_callbacks[0], devices::PackFloat(volts));
    return rc::kOk;
}

int PEM::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int PEM::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

PEM::ControlParameters PEM::GetControlParameters() const {
    std::lock_guard lock(m_controlLock);
    return {PEMslope, PEMintcpt, PEMcurve, CDretard, FPretard, LDretard, ORDretard};
}

void PEM::SetControlParameters(const ControlParameters& v) {
    std::lock_guard lock(m_controlLock);
    PEMslope = v.PEMslope;
    PEMintcpt = v.PEMintcpt;
    PEMcurve = v.PEMcurve;
    CDretard = v.CDretard;
    FPretard = v.FPretard;
    LDretard = v.LDretard;
    ORDretard = v.ORDretard;
}

bool PEM::ReadControlConfig() {
    if (m_controlConfigRead)
        return true;
    Config config("Devices/PEMControl.conf");
    if (config.Exists()) {
        std::lock_guard lock(m_controlLock);
        // No defaults: a missing key reads as 0.0.
        PEMintcpt = devices::AtoF(config.Get("PEMintcpt"));
        PEMslope = devices::AtoF(config.Get("PEMslope"));
        PEMcurve = devices::AtoF(config.Get("PEMcurve"));
        CDretard = devices::AtoF(config.Get("CDretard"));
        FPretard = devices::AtoF(config.Get("FPretard"));
        LDretard = devices::AtoF(config.Get("LDretard"));
        ORDretard = devices::AtoF(config.Get("ORDretard"));
    }
    m_controlConfigRead = true;
    return true;
}

ResultCode PEM::WriteControlConfig() {
    if (!Initialise())
        return rc::kFailed;
    auto number = [](double value) { return devices::FormatDouble(value, 12, true); };
    const ControlParameters v = GetControlParameters();
    Config config("Devices/PEMControl.conf");
    std::vector<std::string> lines = {
        "######################################",
        "#",
        "# PEM Control Parameters",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#           *** DO NOT EDIT ***",
        "#",
        "PEMintcpt:" + number(v.PEMintcpt),
        "PEMslope:" + number(v.PEMslope),
        "PEMcurve:" + number(v.PEMcurve),
        "#",
        "CDretard:" + number(v.CDretard),
        "LDretard:" + number(v.LDretard),
        "FPretard:" + number(v.FPretard),
        "ORDretard:" + number(v.ORDretard),
        "#",
        "#",
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}
