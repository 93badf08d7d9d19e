/*
 * Talks to two devices over the EU link: a laser kinetics module and a stirrer. Both fill their
 * own fields from the shared status block through CaptureStatus, and commands that succeed make
 * that block stale. The kinetics module receives its settings as ready-made EUKVRRequest values in
 * Send, which puts the flash key in front where the request asks for it. The stirrer is probed
 * once, and its presence is remembered from then on.
 */
#include "eu/EUKVR.h"

#include "eu/EUProtocol.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Laser kinetics module device

EUKVR::EUKVR(int slot) : EUModule(slot) {}

EUKVR::~EUKVR() = default;

const char* EUKVR::GetName() {
    return "KVR";
}

ResultCode EUKVR::ReadStatus() {
    return CaptureStatus([this](const uint16_t* block) {
        // The ranges are packed end to end, so a word's place in m_statusCopy depends on the order
        // and length of the ranges before it. One word is stored at twice its value.
        int i = 0;
        for (const EUWordRange& range : EUKVRCopiedRanges)
            for (int word = range.first; word <= range.last; ++word)
                m_statusCopy[i++] = word == EUKVRWordDoubled ? 2u * block[word] : block[word];
    });
}

bool EUKVR::IsConnected() {
    return ReadStatus() == rc::kOk;
}

bool EUKVR::IsPresent() {
    return IsConnected();
}

bool EUKVR::Initialise() {
    const bool family = SetInitialised();
    // m_statusTaken is set only after both reads succeed, so a failed start is tried again on the
    // next call.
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

// Without an accepted key the restore command is not sent, and the caller gets the key's error.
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
    // The slot is always the first parameter, so a request carries just the five that follow it.
    const int32_t* p = request.p;
    return SendCommand(request.code, GetSlot(), p[0], p[1], p[2], p[3], p[4]);
}

ResultCode EUKVR::ReadADCData(int block, std::span<uint32_t, EUKVRADCWords> data) {
    // A private packet: the link lock is not held while the card library may
    // ask the user something.
    uint16_t words[EUStatusWords] = {};
    // The command word comes last, with its parameters at falling indexes below it. ExchangePacket
    // puts the answer into the same array, where the data starts at word 1; on failure the
    // caller's span is left unchanged.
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
    return CaptureStatus([this](const uint16_t* block) {
        m_speed = block[EUStirrerWordSpeed];
        m_actualSpeed = block[EUStirrerWordActual];
        // The stirrer counts as busy while its actual speed differs from the set one.
        m_running = m_speed != m_actualSpeed;
    });
}

ResultCode EUStirrer::Probe() {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    if (result != rc::kOk)
        return result;
    // An absent stirrer is not an error: the probe gives kOk without reading the speeds.
    m_present = word & EUAccessoryPresent;
    return m_present ? ReadStatus() : rc::kOk;
}

bool EUStirrer::Initialise() {
    if (m_initialised)
        return true;
    if (Probe() != rc::kOk)
        return false;
    // Also set when no stirrer was found, so one connected later goes unnoticed by this object.
    // Only a failed probe is repeated.
    m_initialised = true;
    return true;
}

bool EUStirrer::IsConnected() {
    return Initialise() && m_present;
}

bool EUStirrer::IsPresent() {
    return IsConnected();
}

// Answers from the last status read and sends nothing.
bool EUStirrer::IsBusy() {
    return m_running;
}

ResultCode EUStirrer::Stop() {
    return rc::kFailed;
}

ResultCode EUStirrer::SetSpeed(int speed) {
    // Speeds outside 0 to kMaxSpeed are pulled to the nearer limit, not refused.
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
