/*
 * Drives one syringe on a HamChain by sending short text commands to its address. Moves check the
 * volume, turn it into steps, wait until the unit is idle and then send the order. Questions go
 * through Query or QueryInt, and parameters are written and read back until they agree. The chain
 * does the locking for each exchange, so a wait and the command after it are separate
 * transactions. m_k scales steps to volumes and follows parameter M.
 */
#include "devices/MLSyringe.h"

#include "SyringeDriverSupport.h"
#include "devices/HamChain.h"
#include "devices/HamChainCodec.h"
#include "support/Clock.h"

#include <stdexcept>

namespace {

constexpr int kStrokeSteps = 1000;
constexpr int kIdlePollMs = 20;
constexpr int kValvePositionPollMs = 50;
constexpr int kThenDispensePollMs = 2;
constexpr int kParameterRounds = 7;
constexpr int kParameterPauseMs = 20;
constexpr char kNotInitialisedBit = 0x10;

} // namespace

MLSyringe::MLSyringe(const std::string& address, HamChain* chain)
    : FileConfiguredSyringe("ML500" + address), m_chain(chain), m_address(address),
      m_addressIndex(hamchain::AddressIndex(address)) {
    // The codec returns 0 for an address it does not know, so an object with an unusable address
    // is not built.
    if (m_addressIndex == 0)
        throw std::invalid_argument("Invalid syringe address value.");
}

std::string MLSyringe::GetAddress() {
    return m_address;
}

bool MLSyringe::Initialise() {
    if (m_initialised)
        return true;
    if (!m_chain)
        return false;
    if (Reset() != 0)
        return false;
    m_initialised = true;
    return true;
}

// More than a plain test: the first call may initialise, and so reset, the syringe. Later calls
// ask the unit again, so the answer reflects its present state and not just m_initialised.
bool MLSyringe::IsConnected() {
    if (!Initialise())
        return false;
    std::string reply;
    if (m_chain->Query(hamchain::Command(m_address, "E1"), reply) != 0)
        return false;
    // The length is tested first because the state character sits behind the acknowledge.
    return reply.size() >= 2 && reply[0] == hamchain::kAck && (reply[1] & kNotInitialisedBit) == 0;
}

ResultCode MLSyringe::Reset() {
    if (!m_chain)
        return rc::kFailed;
    if (m_chain->Command(hamchain::Command(m_address, "XR")) != 0)
        return rc::kFailed;
    NoteReset();
    return rc::kOk;
}

ResultCode MLSyringe::PlungerMove(const char* command, float volume) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    // Written as a negation so that NaN is turned away too. Such volumes return kOk and send
    // nothing.
    if (!(volume > 0.0f && volume <= m_maxVolume))
        return rc::kOk;
    int32_t steps = 0;
    if (!syringe::StepsForVolume(volume, m_maxVolume, kStrokeSteps, m_k, steps))
        return rc::kSyringeNoVolume;
    // Keeps a tiny positive volume from becoming a move of no steps.
    if (steps == 0)
        steps = 1;
    if (ResultCode status = syringe::WaitForIdle(*this, kValveBusy | kPlungerBusy, kIdlePollMs))
        return status;
    // For address "aB" and 500 steps, Aspirate sends "aBP500R" and a carriage return.
    return m_chain->Command(hamchain::Command(m_address, command, steps, "R"));
}

ResultCode MLSyringe::Aspirate(float volume) {
    return PlungerMove("P", volume);
}

ResultCode MLSyringe::Dispense(float volume) {
    return PlungerMove("D", volume);
}

ResultCode MLSyringe::MoveToVolume(float volume) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    int32_t steps = 0;
    if (!syringe::StepsForVolume(volume, m_maxVolume, kStrokeSteps, m_k, steps))
        return rc::kSyringeNoVolume;
    if (ResultCode status = syringe::WaitForIdle(*this, kValveBusy | kPlungerBusy, kIdlePollMs))
        return status;
    // The step count is a target position here, so 0 is sent as it is.
    return m_chain->Command(hamchain::Command(m_address, "M", steps, "R"));
}

ResultCode MLSyringe::GetPosition(float* volume) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    int32_t steps = 0;
    ResultCode status = m_chain->QueryInt(hamchain::Command(m_address, "YQP"), &steps);
    // Tested ahead of the query's status, so this code is returned when both are bad. The
    // conversion below needs a usable factor.
    if (m_k == 0)
        return rc::kSyringeBadHalfStep;
    if (status != 0)
        return status;
    float held = syringe::VolumeForSteps(steps, m_maxVolume, kStrokeSteps, m_k);
    if (volume)
        *volume = held;
    return Syringe::GetPosition(volume);
}

ResultCode MLSyringe::AspirateThenDispense(float volume) {
    if (ResultCode status = Aspirate(volume))
        return status;
    if (ResultCode status =
            syringe::WaitForIdle(*this, kValveBusy | kPlungerBusy, kThenDispensePollMs))
        return status;
    return Dispense(volume);
}

ResultCode MLSyringe::ValveMove(const std::string& command, int pauseMs) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    // Waits for the valve alone; a plunger that is still moving does not hold this up.
    if (ResultCode status = syringe::WaitForIdle(*this, kValveBusy, pauseMs))
        return status;
    ResultCode status = m_chain->Command(command);
    if (status == 0)
        NotifyListeners();
    return status;
}

ResultCode MLSyringe::ValveIn() {
    return ValveMove(hamchain::Command(m_address, "IR"), kIdlePollMs);
}

ResultCode MLSyringe::ValveOut() {
    return ValveMove(hamchain::Command(m_address, "OR"), kIdlePollMs);
}

ResultCode MLSyringe::ValveBypass() {
    return ValveMove(hamchain::Command(m_address, "WR"), kIdlePollMs);
}

ResultCode MLSyringe::SetValvePosition(uint32_t position) {
    // The 0 belongs to the command text: position 3 on "aB" gives "aBLP03R".
    return ValveMove(hamchain::Command(m_address, "LP0", position, "R"), kValvePositionPollMs);
}

ResultCode MLSyringe::QueryParameter(const char* query, uint32_t* value) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    int32_t number = 0;
    ResultCode status = m_chain->QueryInt(hamchain::Command(m_address, query), &number);
    // A failed query leaves the caller's value as it was.
    if (status == 0 && value)
        *value = static_cast<uint32_t>(number);
    return status;
}

ResultCode MLSyringe::GetValvePosition(uint32_t* position) {
    return QueryParameter("LQP", position);
}

// Asks before it writes, so a value already in place costs no write. Otherwise it sends the value
// and asks again in the next round, up to seven rounds.
ResultCode MLSyringe::SetVerified(const char* query, const char* set, uint32_t value) {
    if (!m_chain)
        return rc::kFailed;
    for (int round = 0; round < kParameterRounds; ++round) {
        uint32_t current = 0;
        if (QueryParameter(query, &current) == 0 && current == value)
            return rc::kOk;
        SleepMs(kParameterPauseMs);
        // The result is not used, because the next round's query shows whether the value took
        // hold.
        m_chain->Command(hamchain::Command(m_address, set, value, ""));
    }
    return rc::kFailed;
}

ResultCode MLSyringe::GetParameterS(uint32_t* value) {
    return QueryParameter("YQS", value);
}

ResultCode MLSyringe::SetParameterS(uint32_t value) {
    if (SetVerified("YQS", "YSS", value) != 0)
        return rc::kFailed;
    // Changed only after the unit has reported the value back.
    m_s = value;
    return rc::kOk;
}

ResultCode MLSyringe::GetParameterN(uint32_t* value) {
    return QueryParameter("YQN", value);
}

ResultCode MLSyringe::SetParameterN(uint32_t value) {
    if (SetVerified("YQN", "YSN", value) != 0)
        return rc::kFailed;
    m_n = value;
    return rc::kOk;
}

ResultCode MLSyringe::GetParameterB(uint32_t* value) {
    return QueryParameter("YQB", value);
}

ResultCode MLSyringe::SetParameterB(uint32_t value) {
    if (SetVerified("YQB", "YSB", value) != 0)
        return rc::kFailed;
    m_b = value;
    return rc::kOk;
}

ResultCode MLSyringe::GetParameterM(uint32_t* value) {
    uint32_t answer = 0;
    ResultCode status = QueryParameter("YQM", &answer);
    // Without a place for the answer, m_k is left alone too.
    if (status != 0 || !value)
        return status;
    switch (answer) {
    case 0:
    case 1:
        *value = answer;
        // The factor follows the unit's own setting: answer 0 gives 1 and answer 1 gives 2.
        m_k = static_cast<int32_t>(answer) + 1;
        return rc::kOk;
    // Reported to the caller as 1, but m_k keeps its present value.
    case 2:
        *value = 1;
        return rc::kOk;
    default:
        return rc::kFailed;
    }
}

ResultCode MLSyringe::SetParameterM(uint32_t value) {
    if (SetVerified("YQM", "YSM", value) != 0)
        return rc::kFailed;
    // Matches GetParameterM, so volumes convert with the new factor from the next move on.
    m_k = value != 0 ? 2 : 1;
    return rc::kOk;
}

ResultCode MLSyringe::GetStatus(uint32_t* busy) {
    if (!m_chain)
        return rc::kSyringeNotInitialised;
    std::string reply;
    ResultCode status = m_chain->Query(hamchain::Command(m_address, "T1"), reply);
    uint32_t bits = 0;
    // busy is written only when the unit acknowledged and sent a state character. Otherwise it
    // keeps the caller's value, so callers should set it beforehand.
    if (status == 0 && busy && hamchain::BusyBits(reply, IsSyringeC(), bits))
        *busy = bits;
    return status;
}
