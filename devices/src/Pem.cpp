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

bool PEM::ReadControlConfig() {
    if (m_controlConfigRead)
        return true;
    Config config("Devices/PEMControl.conf");
    if (config.Exists()) {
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
    Config config("Devices/PEMControl.conf");
    std::vector<std::string> lines = {
        "######################################",
        "#",
        "# PEM Control Parameters",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#           *** DO NOT EDIT ***",
        "#",
        "PEMintcpt:" + number(PEMintcpt),
        "PEMslope:" + number(PEMslope),
        "PEMcurve:" + number(PEMcurve),
        "#",
        "CDretard:" + number(CDretard),
        "LDretard:" + number(LDretard),
        "FPretard:" + number(FPretard),
        "ORDretard:" + number(ORDretard),
        "#",
        "#",
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}
