/*
 * Answers sample-handling calls either with fixed defaults, in SHU and SSC, or by passing them on,
 * in vSHU. vSHU collects its units from global pointers in Initialise, and SelectDevice makes one
 * of them active. General calls then go to the active unit, while calls that only one kind of unit
 * supports pass through SelectedKshu or SelectedSsc. With no suitable unit a call gives a neutral
 * result or kShuStatus, so callers need not test for a unit first.
 */
#include "devices/Shu.h"

#include "devices/DevicePointers.h"
#include "devices/Kshu.h"

// ---------------------------------------------------------------- SHU

const char* SHU::GetName() {
    return "Device";
}

ResultCode SHU::WriteConfig() {
    return rc::kOk;
}

ResultCode SHU::ReadConfig() {
    return rc::kOk;
}

int SHU::QueryCapability(int) {
    return 1;
}

bool SHU::IsKinetic() {
    return false;
}

// ---------------------------------------------------------------- SSC

SSC::SSC() = default;

SSC::~SSC() = default;

bool SSC::IsConnected() {
    return false;
}

const char* SSC::GetName() {
    return "NoSSC";
}

void SSC::Invalidate() {}

// Sends the caller's own value out on channel 1, so *degrees must be set before the call. A null
// pointer fires nothing and still gives kOk.
ResultCode SSC::GetTemperature(float* degrees) {
    if (degrees)
        m_callbacks.Fire(1, devices::PackFloat(*degrees));
    return rc::kOk;
}

int SSC::QueryCapability(int) {
    return 0;
}

ResultCode SSC::GetTriggerState(int32_t* state) {
    if (state)
        *state = 0;
    return rc::kOk;
}

bool SSC::IsKinetic() {
    return false;
}

ResultCode SSC::SetTemperatureInput(int input) {
    m_callbacks.Fire(0, devices::PackInt(input));
    return rc::kOk;
}

ResultCode SSC::Reserved17(int) {
    return rc::kOk;
}

int SSC::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Register(channel, callback, context);
}

int SSC::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Unregister(channel, callback, context);
}

// ---------------------------------------------------------------- vSHU

bool vSHU::Initialise() {
    if (m_initialised)
        return true;
    m_kshu = g_KSHU;
    m_ssc = g_SSC;
    m_vr5k = g_VR5K;
    bool any = false;
    for (Device* unit : {static_cast<Device*>(m_kshu), static_cast<Device*>(m_ssc),
                         static_cast<Device*>(m_vr5k)}) {
        if (!unit)
            continue;
        unit->Initialise();
        any = true;
    }
    // The flag is set only once at least one unit was found. A call made before the globals are
    // filled therefore looks again next time, while after a success the stored pointers are kept.
    // The return value is true in both cases.
    m_initialised = any;
    return true;
}

bool vSHU::IsConnected() {
    return m_selection != kNone && m_active ? m_active->IsConnected() : false;
}

const char* vSHU::GetName() {
    return m_selection != kNone && m_active ? m_active->GetName() : "NoSHU";
}

void vSHU::Invalidate() {
    if (m_selection != kNone && m_active)
        m_active->Invalidate();
}

bool vSHU::IsBusy() {
    return m_active ? m_active->IsBusy() : false;
}

ResultCode vSHU::WriteConfig() {
    return m_active ? m_active->WriteConfig() : rc::kOk;
}

ResultCode vSHU::ReadConfig() {
    return m_active ? m_active->ReadConfig() : rc::kOk;
}

ResultCode vSHU::GetTemperature(float* degrees) {
    return m_active ? m_active->GetTemperature(degrees) : rc::kOk;
}

// Only a selected SSC is asked; with another unit active the answer is 0.
int vSHU::QueryCapability(int what) {
    return m_selection == kSSC && m_active ? m_active->QueryCapability(what) : 0;
}

ResultCode vSHU::GetTriggerState(int32_t* state) {
    return m_selection != kNone && m_active ? m_active->GetTriggerState(state) : rc::kOk;
}

bool vSHU::IsKinetic() {
    return m_initialised && m_selection != kNone && m_active ? m_active->IsKinetic() : false;
}

// Makes a unit active if it exists and is connected. On failure the earlier selection stays in
// force. Choosing kNone clears the selection but returns false, so false does not by itself mean
// that nothing changed.
bool vSHU::SelectDevice(int index) {
    if (!Initialise())
        return false;
    bool selected = false;
    if (index == kNone) {
        m_selection = kNone;
        m_active = nullptr;
    } else if (index >= kSSC && index <= kSSHU) {
        // The index picks the slot directly, so this order must match the constants from kSSC to
        // kSSHU.
        SHU* units[] = {m_ssc, m_kshu, m_vr5k, m_sshu};
        SHU* unit = units[index];
        if (unit && unit->IsConnected()) {
            m_active = unit;
            m_selection = index;
            selected = true;
        }
    }
    // The HV shutdown follows the unit that is active now, whether or not
    // this selection succeeded.
    if (EUCommsServices* comms = g_EUCommsServices) {
        // Suppose the SSC is active and a disconnected KSHU is asked for: the call returns false,
        // the SSC stays, and 1 is sent again. An active KSHU or no unit sends 0.
        bool steadyState = m_active && (m_selection == kSSC || m_selection == kVR5000);
        comms->SetHVShutdown(steadyState ? 1 : 0);
    }
    return selected;
}

// Gate for the calls that need a KSHU: null unless it is the selected unit, even if one is
// connected.
KSHU* vSHU::SelectedKshu() const {
    return m_selection == kKSHU ? m_kshu : nullptr;
}

SSC* vSHU::SelectedSsc() const {
    return m_selection == kSSC ? m_ssc : nullptr;
}

ResultCode vSHU::SetTemperatureInput(int input) {
    SSC* ssc = SelectedSsc();
    return ssc ? ssc->SetTemperatureInput(input) : rc::kOk;
}

// Without a selected SSC the state is set to 0, so the caller does not read a stale value.
ResultCode vSHU::ReadSwitch(int32_t* state) {
    if (SSC* ssc = SelectedSsc())
        return ssc->ReadSwitch(state);
    if (state)
        *state = 0;
    return rc::kOk;
}

ResultCode vSHU::ReadStopTransducer(KshuTransducerRecord* record) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->ReadStopTransducer(record) : rc::kOk;
}

// With no KSHU selected this does nothing and reports kOk, so success is no proof that timers run.
ResultCode vSHU::StartTimers() {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->StartTimers() : rc::kOk;
}

ResultCode vSHU::StartDelays() {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->StartDelays() : rc::kOk;
}

int vSHU::GetShotCount() {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->GetShotCount() : 0;
}

// Unlike StartTimers, this gives kShuStatus when no KSHU is selected. The getters below do the
// same and leave the caller's output untouched.
ResultCode vSHU::EnableTimers(uint32_t enables) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->EnableTimers(enables) : rc::kShuStatus;
}

ResultCode vSHU::GetTimerEnables(uint32_t* enables) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->GetTimerEnables(enables) : rc::kShuStatus;
}

ResultCode vSHU::GetDelaysAllOffTime(int32_t* time) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->GetDelaysAllOffTime(time) : rc::kShuStatus;
}

ResultCode vSHU::SetPostTriggerDelay(int32_t delay) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->SetPostTriggerDelay(delay) : rc::kShuStatus;
}

ResultCode vSHU::ReadDriveProfile(int drive, std::vector<double>* times,
                                  std::vector<double>* positions, int32_t reserved) {
    KSHU* kshu = SelectedKshu();
    return kshu ? kshu->ReadDriveProfile(drive, times, positions, reserved) : rc::kShuStatus;
}
