/*
 * Drives a two-syringe pump through an automation server instead of raw serial text. ML600HamChain
 * owns the server and its link, and ML600Syringe sends each request through the chain's Call with
 * its side number. A request succeeds only if the call itself works and, where the server fills an
 * ok flag, that flag is set as well. The chain has to be initialised before a syringe, because
 * Reset refuses while the chain is not connected. Volumes become plunger steps through
 * m_maxVolume, m_stepsPerStroke and m_k.
 */
#include "devices/ML600Syringe.h"

#include "SyringeDriverSupport.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kIdlePollMs = 20;
constexpr int kValvePositionPollMs = 50;
constexpr int32_t kLinkMode = 5;
constexpr int32_t kValveSetting = 1000;
constexpr int32_t kDefaultSpeed = 2000;

using Server = ML600PumpServer;

} // namespace

namespace ml600 {

// The position is the index into the table, so the order of the names matters: 9 gives VPOS_IN and
// 10 gives VPOS_OUT. From 12 upwards the answer is VPOS_INVALID.
const char* ValvePositionName(uint32_t position) {
    static const char* const names[] = {
        "VPOS_NONE", "VPOS_ONE",   "VPOS_TWO",   "VPOS_THREE", "VPOS_FOUR", "VPOS_FIVE",
        "VPOS_SIX",  "VPOS_SEVEN", "VPOS_EIGHT", "VPOS_IN",    "VPOS_OUT",  "VPOS_EXTRA",
    };
    if (position >= sizeof names / sizeof names[0])
        return "VPOS_INVALID";
    return names[position];
}

} // namespace ml600

// ---- ML600HamChain

ML600HamChain::ML600HamChain() : ML600HamChain(ml600::CreateServer()) {}

ML600HamChain::ML600HamChain(std::unique_ptr<ML600PumpServer> server)
    : m_server(std::move(server)) {}

ML600HamChain::~ML600HamChain() {
    if (m_server) {
        int16_t ignored = 0;
        // Call catches what the server throws, which matters here because an exception leaving a
        // destructor ends the program.
        Call([&](Server& s) { return s.CloseLink(&ignored); });
    }
}

bool ML600HamChain::IsConnected() {
    return m_connected;
}

const char* ML600HamChain::GetName() {
    return "ML600HamChain";
}

void ML600HamChain::SetAddress(const std::string& address) {
    m_address = address;
}

std::string ML600HamChain::GetAddress() {
    return m_address;
}

// True means only that the server took the call, with a status of zero or more. Whether the pump
// did the work is in the ok flag that the callers pass along and test themselves.
bool ML600HamChain::Call(const std::function<ML600PumpServer::Status(ML600PumpServer&)>& call) {
    if (!m_server)
        return false;
    // The server is another party's component: whatever it does wrong ends
    // as the failure of this call.
    try {
        return call(*m_server) >= 0;
    } catch (...) {
        return false;
    }
}

bool ML600HamChain::OpenConnection() {
    if (!m_server)
        return false;
    // Cleared before the call, so a server that returns without filling the flag counts as having
    // refused.
    int16_t ok = 0;
    if (!Call([&](Server& s) { return s.PrepareLink(kLinkMode, std::string(), &ok); }) || !ok)
        return false;
    ok = 0;
    const bool called = Call([&](Server& s) { return s.OpenLink(m_address, &ok); });
    // Only OpenLink decides m_link; a failed PrepareLink returns earlier and leaves it as it was.
    m_link = called && ok != 0;
    return m_link;
}

bool ML600HamChain::Initialise() {
    m_connected = false;
    m_unitCount = 1;
    OpenConnection();
    // OpenConnection's result is read back through m_link.
    if (!m_server || !m_link)
        return false;
    int16_t ignored = 0;
    // The outcome is not used: the valve configuration that follows decides whether the chain
    // counts as connected.
    Call([&](Server& s) { return s.InitialisePump(&ignored); });
    int16_t ok = 0;
    const bool called = Call([&](Server& s) {
        return s.ConfigureValves(ml600::kValveType, ml600::kValveType, kValveSetting, kValveSetting,
                                 &ok);
    });
    m_connected = called && ok != 0;
    return m_connected;
}

int ML600HamChain::Disconnect() {
    if (!m_server)
        return 1;
    int16_t open = 0;
    // A link that is already closed, or whose state cannot be read, needs no closing and is
    // reported as 0. The result 1 is kept for having no server.
    if (!Call([&](Server& s) { return s.IsLinkOpen(&open); }) || open == 0)
        return 0;
    int16_t ignored = 0;
    Call([&](Server& s) { return s.CloseLink(&ignored); });
    m_link = false;
    return 0;
}

// ---- ML600Syringe

ML600Syringe::ML600Syringe(const std::string& name, ML600HamChain* chain)
    : FileConfiguredSyringe("ML600" + name), m_chain(chain), m_syringeName(name),
      m_side(name == "Left"    ? 1
             : name == "Right" ? 2
                               : 0) {
    // The side number goes into the server calls, 1 for "Left" and 2 for "Right", so any other
    // name is refused at construction.
    if (m_side == 0)
        throw std::invalid_argument("Invalid syringe address value.");
}

bool ML600Syringe::Call(const std::function<ML600PumpServer::Status(ML600PumpServer&)>& call) {
    return m_chain && m_chain->Call(call);
}

bool ML600Syringe::IsConnected() {
    return m_chain && m_chain->IsConnected();
}

std::string ML600Syringe::GetAddress() {
    return m_syringeName;
}

bool ML600Syringe::Initialise() {
    if (m_initialised)
        return true;
    if (!m_chain)
        return false;
    // Fills in the default only where no positive count is set. The count has to be in place
    // before volumes are turned into steps or speeds are worked out.
    if (m_stepsPerStroke < 1)
        m_stepsPerStroke = ml600::kStepsPerStroke;
    if (Reset() != 0)
        return false;
    // Set only after a successful Reset, so a failed start is tried again on the next call.
    m_initialised = true;
    return true;
}

ResultCode ML600Syringe::Reset() {
    if (!HasServer() || !m_chain->IsConnected())
        return rc::kFailed;
    int16_t ok = 0;
    if (!Call([&](Server& s) { return s.InitialiseSyringe(m_side, &ok); }) || !ok)
        return rc::kFailed;
    NoteReset();
    return rc::kOk;
}

// Shared by Aspirate and Dispense, which differ only in the server call. A volume that is zero,
// negative or above m_maxVolume is answered with kOk and moves nothing. The negated test also
// catches NaN, for which both comparisons are false.
ResultCode ML600Syringe::PlungerMove(bool aspirate, float volume) {
    if (!(volume > 0.0f && volume <= m_maxVolume))
        return rc::kOk;
    int32_t steps = 0;
    if (!syringe::StepsForVolume(volume, m_maxVolume, m_stepsPerStroke, m_k, steps))
        return rc::kFailed;
    // A small positive volume can round down to no steps, and it still has to move the plunger.
    if (steps == 0)
        steps = 1;
    // Both the valve and the plunger have to be at rest before a new stroke starts.
    if (syringe::WaitForIdle(*this, kValveBusy | kPlungerBusy, kIdlePollMs) != 0)
        return rc::kFailed;
    int16_t ok = 0;
    const bool called = Call([&](Server& s) {
        return aspirate ? s.Aspirate(m_side, steps, &ok) : s.Dispense(m_side, steps, &ok);
    });
    if (!called || !ok)
        return rc::kFailed;
    NotifyListeners();
    return rc::kOk;
}

ResultCode ML600Syringe::Aspirate(float volume) {
    return PlungerMove(true, volume);
}

ResultCode ML600Syringe::Dispense(float volume) {
    return PlungerMove(false, volume);
}

// Goes to an absolute plunger position, unlike PlungerMove, which moves by an amount. Zero steps
// is therefore a valid target and is not raised to 1.
ResultCode ML600Syringe::MoveToVolume(float volume) {
    int32_t steps = 0;
    if (!syringe::StepsForVolume(volume, m_maxVolume, m_stepsPerStroke, m_k, steps))
        return rc::kFailed;
    if (syringe::WaitForIdle(*this, kValveBusy | kPlungerBusy, kIdlePollMs) != 0)
        return rc::kFailed;
    int16_t ok = 0;
    if (!Call([&](Server& s) { return s.MovePlunger(m_side, steps, &ok); }) || !ok)
        return rc::kFailed;
    return rc::kOk;
}

ResultCode ML600Syringe::GetPosition(float* volume) {
    uint8_t percent = 0;
    if (HasServer() && !Call([&](Server& s) { return s.GetPlungerPercent(m_side, &percent); }))
        return rc::kFailed;
    // The server answers in whole percent of the stroke, which limits the resolution: 40 with an
    // m_maxVolume of 500 gives 200. Without a server, percent stays 0 and so does the volume.
    float held = m_maxVolume * static_cast<float>(percent) / 100.0f;
    if (volume)
        *volume = held;
    return Syringe::GetPosition(volume);
}

ResultCode ML600Syringe::AspirateThenDispense(float) {
    return rc::kOk;
}

ResultCode ML600Syringe::ValveMove(const char* positionName, int pauseMs) {
    if (syringe::WaitForIdle(*this, kValveBusy, pauseMs) != 0)
        return rc::kFailed;
    // The two flags select which valve turns. The position name is passed for both sides, but only
    // this syringe's flag is 1.
    const int16_t left = m_side == 1 ? 1 : 0;
    const int16_t right = m_side == 2 ? 1 : 0;
    const std::string name = positionName;
    int16_t ok = 0;
    if (!Call([&](Server& s) { return s.MoveValves(left, right, name, name, &ok); }) || !ok)
        return rc::kFailed;
    // Listeners hear of the move only after the server has accepted it.
    NotifyListeners();
    return rc::kOk;
}

ResultCode ML600Syringe::ValveIn() {
    return ValveMove("VPOS_IN", kIdlePollMs);
}

ResultCode ML600Syringe::ValveOut() {
    return ValveMove("VPOS_OUT", kIdlePollMs);
}

ResultCode ML600Syringe::ValveBypass() {
    return ValveMove("VPOS_THREE", kIdlePollMs);
}

ResultCode ML600Syringe::SetValvePosition(uint32_t position) {
    // The member keeps the text alive for as long as the pointer handed to ValveMove is in use.
    m_valveText = ml600::ValvePositionName(position);
    return ValveMove(m_valveText.c_str(), kValvePositionPollMs);
}

ResultCode ML600Syringe::GetValvePosition(uint32_t* position) {
    if (!HasServer())
        return rc::kOk;
    uint8_t value = 0;
    if (!Call([&](Server& s) { return s.GetValvePosition(m_side, &value); }))
        return rc::kFailed;
    if (position)
        *position = value;
    return rc::kOk;
}

ResultCode ML600Syringe::SetParameterS(uint32_t value) {
    // The parameter is a divisor of the stroke, not a speed: with 20000 steps per stroke, 4 asks
    // for 5000, which SpeedLimit may lower. Values outside 2 to 10 are pulled to the nearer end,
    // and m_s keeps the adjusted value.
    const uint32_t divisor = std::clamp<uint32_t>(value, 2, 10);
    const int32_t speed = std::min(m_stepsPerStroke / static_cast<int32_t>(divisor), SpeedLimit());
    int16_t ok = 0;
    if (!Call([&](Server& s) { return s.SetSpeed(m_side, speed, &ok); }) || !ok)
        return rc::kFailed;
    m_s = divisor;
    return rc::kOk;
}

ResultCode ML600Syringe::GetParameterS(uint32_t* value) {
    int32_t speed = 0;
    if (HasServer() && !Call([&](Server& s) { return s.GetSpeed(m_side, &speed); }))
        return rc::kFailed;
    // Covers both a missing server and a speed of zero, which could not be divided by below.
    if (speed <= 0)
        speed = kDefaultSpeed;
    speed = std::min(speed, SpeedLimit());
    // The inverse of SetParameterS: 20000 steps per stroke at a speed of 2000 reads as 10.
    // Whole-number division drops the remainder.
    if (value)
        *value = static_cast<uint32_t>(m_stepsPerStroke / speed);
    return rc::kOk;
}

ResultCode ML600Syringe::SetParameterN(uint32_t value) {
    int16_t ok = 0;
    const int32_t steps = static_cast<int32_t>(value);
    if (!Call([&](Server& s) { return s.SetReturnSteps(m_side, steps, &ok); }) || !ok)
        return rc::kFailed;
    // Stored only once the server has accepted the value, so a refused one leaves m_n unchanged.
    m_n = value;
    return rc::kOk;
}

ResultCode ML600Syringe::GetParameterN(uint32_t* value) {
    // Without a server the call succeeds and leaves *value untouched, so the caller's starting
    // value stands.
    if (!HasServer())
        return rc::kOk;
    int32_t steps = 0;
    if (!Call([&](Server& s) { return s.GetReturnSteps(m_side, &steps); }))
        return rc::kFailed;
    if (value)
        *value = static_cast<uint32_t>(steps);
    return rc::kOk;
}

ResultCode ML600Syringe::SetParameterB(uint32_t value) {
    int16_t ok = 0;
    const int32_t steps = static_cast<int32_t>(value);
    if (!Call([&](Server& s) { return s.SetBackoff(m_side, steps, &ok); }) || !ok)
        return rc::kFailed;
    m_b = value;
    return rc::kOk;
}

ResultCode ML600Syringe::GetParameterB(uint32_t* value) {
    if (!HasServer())
        return rc::kOk;
    int32_t steps = 0;
    if (!Call([&](Server& s) { return s.GetBackoff(m_side, &steps); }))
        return rc::kFailed;
    if (value)
        *value = static_cast<uint32_t>(steps);
    return rc::kOk;
}

ResultCode ML600Syringe::GetParameterM(uint32_t* value) {
    // Puts the factor back to 1 to match the reported 0, whatever SetParameterM chose before.
    // Later volume conversions use it.
    m_k = 1;
    if (value)
        *value = 0;
    return rc::kOk;
}

ResultCode ML600Syringe::SetParameterM(uint32_t value) {
    // Any value other than 0 selects the factor 2 for step conversions. Nothing is sent to the
    // server.
    m_k = value != 0 ? 2 : 1;
    return rc::kOk;
}

// Reports nothing busy without asking the server.
ResultCode ML600Syringe::GetStatus(uint32_t* busy) {
    if (busy)
        *busy = 0;
    return rc::kOk;
}
