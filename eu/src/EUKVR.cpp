#include "eu/EUKVR.h"

#include "eu/EUProtocol.h"

#include <algorithm>
#include <mutex>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

} // namespace

// ---------------------------------------------------------------------------
// Laser kinetics module device

EUKVR::EUKVR(int slot) : EUModule(slot) {}

EUKVR::~EUKVR() = default;

const char* EUKVR::GetName() {
    return "KVR";
}

ResultCode EUKVR::ReadStatus() {
    const ResultCode result = EUModule::ReadStatusBlock();
    if (result != rc::kOk)
        return result;
    Hold hold(LinkLock());
    const uint16_t* block = GetStatusBlock();
    int i = 0;
    for (const EUWordRange& range : EUKVRCopiedRanges)
        for (int word = range.first; word <= range.last; ++word)
            m_statusCopy[i++] = word == EUKVRWordDoubled ? 2u * block[word] : block[word];
    return rc::kOk;
}

bool EUKVR::IsConnected() {
    return ReadStatus() == rc::kOk;
}

bool EUKVR::IsPresent() {
    return IsConnected();
}

bool EUKVR::Initialise() {
    const bool family = SetInitialised();
    if (!m_statusTaken) {
        if (ReadStatus() != rc::kOk || EUModule::ReadStatusBlock() != rc::kOk)
            return false;
        m_statusTaken = true;
    }
    return family;
}

void EUKVR::Reserved6() {}

bool EUKVR::IsAcquiring() {
    return false;
}

void EUKVR::MarkChanged() {
    MarkStatusStale();
}

ResultCode EUKVR::SendFlashKey() {
    return SendCommand(EUCmdKVRFlashKey, GetSlot(), EUFlashKey);
}

ResultCode EUKVR::RestoreDefaults() {
    const ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    return SendCommand(EUCmdKVRRestoreDefaults, GetSlot());
}

ResultCode EUKVR::Send(const EUKVRRequest& request) {
    if (request.flashKeyFirst) {
        // A refused key is answered: the setting has not been made.
        const ResultCode key = SendFlashKey();
        if (key != rc::kOk)
            return key;
    }
    const int32_t* p = request.p;
    return SendCommand(request.code, GetSlot(), p[0], p[1], p[2], p[3], p[4]);
}

ResultCode EUKVR::SetPMTHV(double volts) {
    return Send(EUKVRSetPMTHV(volts));
}
ResultCode EUKVR::SetTriggerSyncLevels(double trigger, double sync) {
    return Send(EUKVRSetTriggerSyncLevels(trigger, sync));
}
ResultCode EUKVR::SetLaserTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                        double syncWidth) {
    return Send(EUKVRSetLaserTriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVR::SetLampTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                       double syncWidth) {
    return Send(EUKVRSetLampTriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVR::SetLaser2TriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                         double syncWidth) {
    return Send(EUKVRSetLaser2TriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVR::SetFlowFlashDelay(double delay, double driveDelay) {
    return Send(EUKVRSetFlowFlashDelay(delay, driveDelay));
}
ResultCode EUKVR::SetOperationMode(int mode, int timebase) {
    return Send(EUKVRSetOperationMode(mode, timebase));
}
ResultCode EUKVR::SetShutters(int laser, int lamp) {
    return Send(EUKVRSetShutters(laser, lamp));
}
ResultCode EUKVR::EnableADC(int a, int b, int c, int d) {
    return Send(EUKVREnableADC(a, b, c, d));
}
ResultCode EUKVR::SetADCSampling(double period, int samples, int gain) {
    return Send(EUKVRSetADCSampling(period, samples, gain));
}
ResultCode EUKVR::StartPulseSequence() {
    return Send(EUKVRStartPulseSequence());
}
ResultCode EUKVR::EmulateRemoteControl(int key, int code) {
    return Send(EUKVRRemoteControl(key, code));
}
ResultCode EUKVR::SetTriggerSyncCalibration(double trigger, double sync) {
    return Send(EUKVRSetTriggerSyncCalibration(trigger, sync));
}
ResultCode EUKVR::SetSlowFlashSource(int source, int flag) {
    return Send(EUKVRSetSlowFlashSource(source, flag));
}
ResultCode EUKVR::SetLaserSyncExtendedDelay(double delay) {
    return Send(EUKVRSetLaserSyncExtendedDelay(delay));
}
ResultCode EUKVR::SetTriggerSyncInverted(int flags) {
    return Send(EUKVRSetTriggerSyncInverted(flags));
}
ResultCode EUKVR::SetPulseGenerator(double period, double width, int flagA, int flagB) {
    return Send(EUKVRSetPulseGenerator(period, width, flagA, flagB));
}

ResultCode EUKVR::ReadADCData(int block, std::span<uint32_t, EUKVRADCWords> data) {
    // A private packet: the link lock is not held while the card library may
    // ask the user something.
    uint16_t words[EUStatusWords] = {};
    words[EUWordCommand] = EUCmdKVRReadADCData;
    words[EUWordCommand - 1] = static_cast<uint16_t>(GetSlot());
    words[EUWordCommand - 2] = static_cast<uint16_t>(block);
    int32_t count = EUKVRADCPacketWords;
    const ResultCode result = ExchangePacket(words, &count);
    if (result == rc::kOk)
        std::copy(words + 1, words + 1 + EUKVRADCWords, data.begin());
    return result;
}

// ---------------------------------------------------------------------------
// Stirrer

EUStirrer::EUStirrer(int slot) : EUModule(slot) {}

EUStirrer::~EUStirrer() = default;

const char* EUStirrer::GetName() {
    return "Stirrer";
}

ResultCode EUStirrer::ReadStatus() {
    const ResultCode result = EUModule::ReadStatusBlock();
    if (result != rc::kOk)
        return result;
    Hold hold(LinkLock());
    const uint16_t* block = GetStatusBlock();
    m_speed = block[EUStirrerWordSpeed];
    m_actualSpeed = block[EUStirrerWordActual];
    m_running = m_speed != m_actualSpeed;
    return rc::kOk;
}

ResultCode EUStirrer::Probe() {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    if (result != rc::kOk)
        return result;
    m_present = word & EUAccessoryPresent;
    return m_present ? ReadStatus() : rc::kOk;
}

bool EUStirrer::Initialise() {
    if (m_initialised)
        return true;
    if (Probe() != rc::kOk)
        return false;
    m_initialised = true;
    return true;
}

bool EUStirrer::IsConnected() {
    return Initialise() && m_present;
}

bool EUStirrer::IsPresent() {
    return IsConnected();
}

bool EUStirrer::IsBusy() {
    return m_running;
}

ResultCode EUStirrer::Stop() {
    return rc::kFailed;
}

ResultCode EUStirrer::SetSpeed(int speed) {
    speed = std::clamp(speed, 0, kMaxSpeed);
    const ResultCode result =
        SendCommand(EUCmdSetStirrerSpeed, GetSlot(), speed << EUStirrerSpeedShift);
    if (result != rc::kOk)
        return result;
    m_speed = speed;
    return Stirrer::SetSpeed(speed); // tells the speed listeners
}

ResultCode EUStirrer::GetSpeed(uint32_t* speed) {
    const ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    if (speed)
        *speed = static_cast<uint32_t>(m_speed) >> EUStirrerSpeedShift;
    return rc::kOk;
}
