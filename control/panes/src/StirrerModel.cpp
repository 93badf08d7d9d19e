#include "panes/StirrerModel.h"

#include "devices/Stirrer.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cstdlib>

StirrerModel::StirrerModel(PaneHost& host, Stirrer* stirrer) : m_host(host), m_stirrer(stirrer) {}

StirrerModel::~StirrerModel() {
    if (m_listening)
        m_stirrer->UnregisterCallback(0, &SpeedCallback, reinterpret_cast<uintptr_t>(&m_host));
}

void StirrerModel::SpeedCallback(uintptr_t context, uintptr_t speed, uintptr_t extra) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_STIRRER_SPEED, speed,
                                                     static_cast<intptr_t>(extra));
}

void StirrerModel::Init() {
    if (m_stirrer) m_stirrer->Initialise();
    connected = m_stirrer && m_stirrer->IsConnected();
    if (!connected) {
        stirTimeText = stirStopTimeText = "----";
        return;
    }
    m_stirrer->RegisterCallback(0, &SpeedCallback, reinterpret_cast<uintptr_t>(&m_host));
    m_listening = true;
    uint32_t s = 0;
    if (m_stirrer->GetSpeed(&s) == 0) speed = static_cast<int>(s);
    std::string v;
    // The check box keeps the value the pane handed in; the entry is read
    // all the same, as the stored controls put the box's value back.
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirTime", v)) stirTime = std::atoi(v.c_str());
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirStopTime", v))
        stirStopTime = std::atoi(v.c_str());
    stirTimeText = std::to_string(stirTime);
    stirStopTimeText = std::to_string(stirStopTime);
}

void StirrerModel::ApplySpeed(int newSpeed) {
    if (!m_stirrer) return;
    const int old = speed;
    speed = newSpeed;
    for (int attempt = 0; attempt < 7; ++attempt)
        if (m_stirrer->SetSpeed(speed) == 0) return;
    support::CurrentMessagePresenter().Show(MB_OK, support::kMessageBoxTitle,
                                            "Failed to set stirrer speed.");
    speed = old;
}

void StirrerModel::OnStirrerSpeed(uintptr_t wParam) {
    speed = static_cast<int>(static_cast<uint32_t>(wParam));
}

void StirrerModel::WriteSettings() {
    SetPropertyEntry(settings, "ShuStirrer_AutoStirrer", support::Format("%d", autoStirrer));
    SetPropertyEntry(settings, "ShuStirrer_StirTime", support::Format("%d", stirTime));
    SetPropertyEntry(settings, "ShuStirrer_StirStopTime", support::Format("%d", stirStopTime));
}

void StirrerModel::OnAutoClicked() { WriteSettings(); }

bool StirrerModel::OnOK() {
    if (!m_stirrer || !m_stirrer->IsConnected()) return false;
    WriteSettings();
    return true;
}
