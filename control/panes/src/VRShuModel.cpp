#include "panes/VRShuModel.h"

#include "devices/DevicePointers.h"
#include "devices/ResultCodes.h"
#include "devices/Shu.h"
#include "panes/ShuUnitRemark.h"

#include <cstring>

void VRShuModel::Init() {
    const char* name = m_device ? m_device->GetName() : nullptr;
    if (name && std::strstr(name, "VR5000")) statusText = "Online.";
}

void VRShuModel::OnTestTrigger() {
    if (!m_device) {
        triggerText = "----";
        return;
    }
    int32_t state = 0;
    if (m_device->GetTriggerState(&state) != rc::kOk) {
        triggerText = "Error!";
    } else {
        triggerText = state ? "Triggered" : "NOT Triggered";
    }
}

void VRShuModel::OnPageActivated(bool active) {
    if (active && m_device && g_vSHU) g_vSHU->SelectDevice(vSHU::kVR5000);
}

// The page adds nothing of its own but the unit's name, so that the
// other units' pages take nothing of theirs from its runs.
bool VRShuModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 0) MarkShuUnit(templ, ShuUnit::VR5000);
    return true;
}
