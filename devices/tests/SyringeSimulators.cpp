/*
 * Stands in for the hardware behind the syringe and meter drivers. The two serial simulators
 * receive whole commands ended by a carriage return, and build each answer from state that tests
 * may change meanwhile, so that state is guarded by a mutex. JumpClock lets a test skip time, and
 * FakePumpServer replaces the pump's automation server with method calls that are logged, can be
 * made to fail, and act on a shared state. ScopedFakePumpServer must exist before the driver asks
 * for a server, because it installs the factory.
 */
#include "SyringeSimulators.h"

#include "devices/HamChainCodec.h"
#include "devices/ML600Syringe.h"

#include <cstdlib>
#include <stdexcept>

namespace ptysim {

// ---- HamChainSimulator

HamChainSimulator::HamChainSimulator(int units) : PtySimulator(CrFramer), m_units(units) {
    SetResponder([this](const std::string& command) { return Respond(command); });
}

void HamChainSimulator::SetUnits(int units) {
    std::lock_guard<std::mutex> hold(m_state);
    m_units = units;
}

// Sets the count given to later moves; a countdown already running keeps its value.
void HamChainSimulator::SetBusyPolls(int polls) {
    std::lock_guard<std::mutex> hold(m_state);
    m_busyPolls = polls;
}

// Parameter sets are still acknowledged while ignored, so a driver can notice only by reading the
// value back.
void HamChainSimulator::SetIgnoreParameterSets(bool ignore) {
    std::lock_guard<std::mutex> hold(m_state);
    m_ignoreSets = ignore;
}

void HamChainSimulator::SetAlwaysBusy(bool busy) {
    std::lock_guard<std::mutex> hold(m_state);
    m_alwaysBusy = busy;
}

// The hook runs before the status answer is returned, so a slow hook delays that answer. An empty
// function removes it.
void HamChainSimulator::OnStatusPoll(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(m_state);
    m_statusHook = std::move(hook);
}

HamChainSimulator::Syringe HamChainSimulator::At(const std::string& address) const {
    std::lock_guard<std::mutex> hold(m_state);
    // The address index counts from 1. An index of 0 would wrap to a huge size_t, which at()
    // rejects with an exception.
    return m_syringes.at(static_cast<size_t>(hamchain::AddressIndex(address) - 1));
}

void HamChainSimulator::Set(const std::string& address, const Syringe& syringe) {
    std::lock_guard<std::mutex> hold(m_state);
    m_syringes.at(static_cast<size_t>(hamchain::AddressIndex(address) - 1)) = syringe;
}

Answer HamChainSimulator::EchoThen(const std::string& command, const std::string& status) {
    return Answer::Split({command, status}, 5);
}

std::optional<Answer> HamChainSimulator::Respond(const std::string& command) {
    std::function<void()> hook;
    std::optional<Answer> answer;
    {
        std::lock_guard<std::mutex> hold(m_state);
        // Answers with the letter after the last unit: two units give "1c".
        if (command == "1a\r")
            return Answer::Text(std::string("1") + char('a' + m_units) + "\r");
        // Gets no answer at all, so the driver sees a timeout and not a refusal.
        if (command.size() < 3 || command[1] == '!')
            return std::nullopt;
        const int unit = command[0] - 'a';
        const char letter = command[1];
        if (unit < 0 || unit >= m_units || (letter != 'B' && letter != 'C'))
            return std::nullopt;
        // Cuts off the two address characters and the final carriage return: "aBP100R\r" becomes
        // "P100R".
        const std::string body = command.substr(2, command.size() - 3);
        // Each unit owns two neighbouring slots, B first and then C, so m_syringes needs two
        // entries per configured unit.
        Syringe& b = m_syringes[static_cast<size_t>(unit * 2)];
        Syringe& c = m_syringes[static_cast<size_t>(unit * 2 + 1)];
        if (body == "T1") {
            hook = m_statusHook;
            auto ready = [](const Syringe& s) {
                // Bit 0 means the valve is ready and bit 1 the plunger. C's pair is shifted up by
                // two, so with only B's plunger busy the result is 1 | 12 = 13, sent as 0x4D.
                return (s.valveBusy == 0 ? 1 : 0) | (s.plungerBusy == 0 ? 2 : 0);
            };
            int bits = m_alwaysBusy ? 0 : ready(b) | ready(c) << 2;
            // Counts down after the bits were taken, so a busy count of 2 gives two busy answers
            // and the third is ready. A poll sent to either letter counts down both syringes of
            // the unit, even while m_alwaysBusy hides the progress.
            for (Syringe* s : {&b, &c}) {
                if (s->valveBusy > 0)
                    --s->valveBusy;
                if (s->plungerBusy > 0)
                    --s->plungerBusy;
            }
            answer = EchoThen(command, Ack(std::string(1, char(0x40 | bits))));
        } else {
            answer = EchoThen(command, Handle(letter == 'B' ? b : c, unit, body));
        }
    }
    // Called after the lock is released, so the hook may use the setters, At or Set without
    // deadlocking on m_state.
    if (hook)
        hook();
    return answer;
}

// Runs with m_state already held by Respond, so it must not call the locking methods. The order of
// the checks matters, since some command forms overlap; whatever matches none of them is refused.
std::string HamChainSimulator::Handle(Syringe& s, int, const std::string& body) {
    auto number = [&](size_t from) { return std::atoi(body.c_str() + from); };
    auto value = [&](char which) -> int& {
        // Letters other than S, N and M all fall through to the field b.
        return which == 'S' ? s.s : which == 'N' ? s.n : which == 'M' ? s.m : s.b;
    };
    if (body == "XR") {
        s.steps = 0;
        s.valve = 1;
        s.reset = true;
        return Ack();
    }
    // The 0x10 bit stays set until the syringe has been reset by XR: the answer is 0x50 before and
    // 0x40 after.
    if (body == "E1")
        return Ack(std::string(1, char(0x40 | (s.reset ? 0 : 0x10))));
    // The digit in second place marks a move. Conversion stops at the first character that is not
    // a digit, so parameters after the step count are accepted but have no effect.
    if (body.size() >= 3 && (body[0] == 'P' || body[0] == 'D' || body[0] == 'M') &&
        body.back() == 'R' && body[1] >= '0' && body[1] <= '9') {
        const int n = number(1);
        // A nonzero m doubles the stroke. From step 900, P200 asks for 1100, which is refused with
        // m = 0 and accepted with m = 1. A refused move changes neither the position nor the busy
        // count.
        const int stroke = 1000 * (s.m ? 2 : 1);
        const int target = body[0] == 'P' ? s.steps + n : body[0] == 'D' ? s.steps - n : n;
        if (target < 0 || target > stroke)
            return Nak();
        // The position changes at once and only the busy count imitates the duration, so YQP
        // reports the target even while the plunger is still busy.
        s.steps = target;
        s.plungerBusy = m_busyPolls;
        return Ack();
    }
    // Must come before the general three-character YQ query below, which would also match and
    // answer with b.
    if (body == "YQP")
        return Ack(std::to_string(s.steps));
    if (body == "IR" || body == "OR" || body == "WR") {
        s.valve = body[0] == 'I' ? 1 : body[0] == 'O' ? 2 : 3;
        s.valveBusy = m_busyPolls;
        return Ack();
    }
    if (body == "LQP")
        return Ack(std::to_string(s.valve));
    // The valve number follows the prefix, so LP03R stores 3. It is not checked against a range.
    if (body.rfind("LP0", 0) == 0 && body.back() == 'R') {
        s.valve = number(3);
        s.valveBusy = m_busyPolls;
        return Ack();
    }
    if (body.size() == 3 && body.rfind("YQ", 0) == 0)
        return Ack(std::to_string(value(body[2])));
    if (body.size() > 3 && body.rfind("YS", 0) == 0) {
        if (!m_ignoreSets)
            value(body[2]) = number(3);
        return Ack();
    }
    return Nak();
}

// ---- OrionSimulator

OrionSimulator::OrionSimulator() : PtySimulator(CrFramer) {
    SetResponder([this](const std::string& command) { return Respond(command); });
}

// Both texts change under one lock, so a reply never mixes an old reading with a new one.
void OrionSimulator::SetReadings(const std::string& first, const std::string& second) {
    std::lock_guard<std::mutex> hold(m_state);
    m_first = first;
    m_second = second;
}

// Readings are inserted as plain text, so a test can also supply something that is not a number.
std::string OrionSimulator::MeasurementReply(const std::string& first, const std::string& second) {
    return "GETMEAS\r\n,A211,X12345,2.61,1,01/02/10,10:00:00,M100,pH,Ch1,Std," + first + ",pH," +
           second + ",mV,25.0,C,1,x\r\n>";
}

std::optional<Answer> OrionSimulator::Respond(const std::string& command) {
    std::lock_guard<std::mutex> hold(m_state);
    if (command == "SYSTEM\r")
        return Answer::Text("SYSTEM\r\n,A211,2.61,X12345\r\n>");
    // Commands are compared exactly, including the space before the carriage return, which the
    // echoed reply does not have. Other commands get no answer.
    if (command == "SetSCV \r")
        return Answer::Text("SetSCV\r\n>");
    if (command == "GETMEAS\r")
        return Answer::Text(MeasurementReply(m_first, m_second));
    return std::nullopt;
}

// ---- JumpClock

JumpClock::JumpClock(int factor) : m_fast(factor) {}

JumpClock::TimePoint JumpClock::Now() {
    return m_fast.Now() + std::chrono::milliseconds(m_offsetMs.load());
}

void JumpClock::Sleep(Duration d) {
    m_fast.Sleep(d);
}

// Moves only the offset added in Now. The inner clock is untouched, so a Sleep in progress is not
// shortened.
void JumpClock::Jump(Duration d) {
    m_offsetMs += d.count();
}

} // namespace ptysim

// ---- FakePumpServer

std::vector<std::string> FakePumpServer::State::Positions() const {
    // Keeps the part of each log entry before the bracket: "45(1,100)" gives "45". Tests can thus
    // compare the order of calls without their inputs.
    std::vector<std::string> positions;
    for (const std::string& call : calls)
        positions.push_back(call.substr(0, call.find('(')));
    return positions;
}

// Each server method calls this first and returns at once on a nonzero status, leaving its outputs
// and the state alone. The call is logged before the fault is raised, so failed calls appear too,
// and a position in both sets throws.
FakePumpServer::Status FakePumpServer::Begin(int position, const std::string& inputs) {
    m_state->calls.push_back(std::to_string(position) + "(" + inputs + ")");
    if (m_state->throwing.count(position))
        throw std::runtime_error("automation server fault");
    return m_state->failing.count(position) ? kFailure : 0;
}

// The answer is 1 unless the test sets another. A flag of 0 differs from a failing position: the
// call itself succeeds but reports a refusal.
int16_t FakePumpServer::Flag(int position) const {
    auto it = m_state->flags.find(position);
    return it == m_state->flags.end() ? int16_t(1) : it->second;
}

namespace {

std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    // Empty parts at the front leave no comma, but once there is text an empty part still adds
    // one.
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

size_t Side(int32_t side) {
    // A side other than 1 or 2 lands in slot 0, so a wrong number stays inside the arrays and does
    // not disturb the two real sides.
    return side == 1 || side == 2 ? static_cast<size_t>(side) : 0;
}

} // namespace

FakePumpServer::Status FakePumpServer::PrepareLink(int32_t mode, const std::string& text,
                                                   int16_t* ok) {
    // The quotes keep an empty text visible in the log.
    if (Status s = Begin(9, Join({std::to_string(mode), "\"" + text + "\""})))
        return s;
    *ok = Flag(9);
    return 0;
}

FakePumpServer::Status FakePumpServer::OpenLink(const std::string& address, int16_t* ok) {
    if (Status s = Begin(10, address))
        return s;
    m_state->address = address;
    *ok = Flag(10);
    // The link follows the scripted flag: with flag 10 set to 0 the address is remembered but the
    // link counts as closed.
    m_state->linkOpen = *ok != 0;
    return 0;
}

FakePumpServer::Status FakePumpServer::IsLinkOpen(int16_t* open) {
    if (Status s = Begin(11, ""))
        return s;
    // Does not use Flag, whose default of 1 would report a closed link as open. A scripted flag
    // still wins over the tracked state.
    auto it = m_state->flags.find(11);
    *open = it != m_state->flags.end() ? it->second : int16_t(m_state->linkOpen ? 1 : 0);
    return 0;
}

FakePumpServer::Status FakePumpServer::CloseLink(int16_t* ignored) {
    if (Status s = Begin(12, ""))
        return s;
    m_state->linkOpen = false;
    *ignored = 1;
    return 0;
}

// Leaves plungers and valves where they were; the call can be seen only in the log.
FakePumpServer::Status FakePumpServer::InitialisePump(int16_t* ignored) {
    if (Status s = Begin(14, ""))
        return s;
    *ignored = 1;
    return 0;
}

FakePumpServer::Status FakePumpServer::Flush(int16_t* ignored) {
    if (Status s = Begin(16, ""))
        return s;
    *ignored = 1;
    return 0;
}

FakePumpServer::Status FakePumpServer::MoveValves(int16_t left, int16_t right,
                                                  const std::string& leftPosition,
                                                  const std::string& rightPosition, int16_t* ok) {
    if (Status s = Begin(
            19, Join({std::to_string(left), std::to_string(right), leftPosition, rightPosition})))
        return s;
    // 255 remains when the name matches none of the twelve positions.
    uint8_t number = 255;
    for (uint8_t n = 0; n < 12; ++n)
        if (leftPosition == ml600::ValvePositionName(n))
            number = n;
    // Nonzero left and right choose the sides to move; a side given 0 keeps its valve number.
    if (left)
        m_state->valve[1] = number;
    if (right)
        m_state->valve[2] = number;
    *ok = Flag(19);
    return 0;
}

// Keeps nothing but the log entry, so valve positions are unaffected by the configured types.
FakePumpServer::Status FakePumpServer::ConfigureValves(const std::string& leftType,
                                                       const std::string& rightType,
                                                       int32_t leftSetting, int32_t rightSetting,
                                                       int16_t* ok) {
    if (Status s = Begin(22, Join({leftType, rightType, std::to_string(leftSetting),
                                   std::to_string(rightSetting)})))
        return s;
    *ok = Flag(22);
    return 0;
}

FakePumpServer::Status FakePumpServer::SetSpeed(int32_t side, int32_t speed, int16_t* ok) {
    if (Status s = Begin(27, Join({std::to_string(side), std::to_string(speed)})))
        return s;
    // Stored before the flag is looked up, so GetSpeed returns the new value even if the test
    // scripts a refusal. SetBackoff and SetReturnSteps work the same way.
    m_state->speed[Side(side)] = speed;
    *ok = Flag(27);
    return 0;
}

FakePumpServer::Status FakePumpServer::GetSpeed(int32_t side, int32_t* speed) {
    if (Status s = Begin(28, std::to_string(side)))
        return s;
    *speed = m_state->speed[Side(side)];
    return 0;
}

FakePumpServer::Status FakePumpServer::SetBackoff(int32_t side, int32_t steps, int16_t* ok) {
    if (Status s = Begin(29, Join({std::to_string(side), std::to_string(steps)})))
        return s;
    m_state->backoff[Side(side)] = steps;
    *ok = Flag(29);
    return 0;
}

FakePumpServer::Status FakePumpServer::GetBackoff(int32_t side, int32_t* steps) {
    if (Status s = Begin(30, std::to_string(side)))
        return s;
    *steps = m_state->backoff[Side(side)];
    return 0;
}

FakePumpServer::Status FakePumpServer::SetReturnSteps(int32_t side, int32_t steps, int16_t* ok) {
    if (Status s = Begin(31, Join({std::to_string(side), std::to_string(steps)})))
        return s;
    m_state->returnSteps[Side(side)] = steps;
    *ok = Flag(31);
    return 0;
}

FakePumpServer::Status FakePumpServer::GetReturnSteps(int32_t side, int32_t* steps) {
    if (Status s = Begin(32, std::to_string(side)))
        return s;
    *steps = m_state->returnSteps[Side(side)];
    return 0;
}

FakePumpServer::Status FakePumpServer::GetValvePosition(int32_t side, uint8_t* position) {
    if (Status s = Begin(33, std::to_string(side)))
        return s;
    *position = m_state->valve[Side(side)];
    return 0;
}

FakePumpServer::Status FakePumpServer::GetPlungerPercent(int32_t side, uint8_t* percent) {
    if (Status s = Begin(35, std::to_string(side)))
        return s;
    // A negative override means none is set. The percentage is then worked out from the plunger
    // position and rounded down by integer division.
    const int forced = m_state->percentOverride[Side(side)];
    *percent = static_cast<uint8_t>(
        forced >= 0 ? forced : m_state->steps[Side(side)] * 100 / ml600::kStepsPerStroke);
    return 0;
}

namespace {

// The target is 64 bits wide so that adding two 32-bit step counts cannot overflow before the
// range check. Both ends of the stroke are allowed, and a refused move leaves the plunger where it
// was.
bool Move(int32_t& at, int64_t to) {
    if (to < 0 || to > ml600::kStepsPerStroke)
        return false;
    at = static_cast<int32_t>(to);
    return true;
}

} // namespace

// Steps are an absolute position here, whereas Aspirate and Dispense count from the current one. A
// target outside the stroke gives ok = 0 with status 0; a scripted flag of 0 reports a refusal
// although the plunger has moved.
FakePumpServer::Status FakePumpServer::MovePlunger(int32_t side, int32_t steps, int16_t* ok) {
    if (Status s = Begin(38, Join({std::to_string(side), std::to_string(steps)})))
        return s;
    *ok = Move(m_state->steps[Side(side)], steps) ? Flag(38) : int16_t(0);
    return 0;
}

FakePumpServer::Status FakePumpServer::InitialiseSyringe(int32_t side, int16_t* ok) {
    if (Status s = Begin(42, std::to_string(side)))
        return s;
    m_state->steps[Side(side)] = 0;
    *ok = Flag(42);
    return 0;
}

FakePumpServer::Status FakePumpServer::Aspirate(int32_t side, int32_t steps, int16_t* ok) {
    if (Status s = Begin(45, Join({std::to_string(side), std::to_string(steps)})))
        return s;
    int32_t& at = m_state->steps[Side(side)];
    *ok = Move(at, int64_t(at) + steps) ? Flag(45) : int16_t(0);
    return 0;
}

FakePumpServer::Status FakePumpServer::Dispense(int32_t side, int32_t steps, int16_t* ok) {
    if (Status s = Begin(47, Join({std::to_string(side), std::to_string(steps)})))
        return s;
    int32_t& at = m_state->steps[Side(side)];
    *ok = Move(at, int64_t(at) - steps) ? Flag(47) : int16_t(0);
    return 0;
}

ScopedFakePumpServer::ScopedFakePumpServer() : m_state(std::make_shared<FakePumpServer::State>()) {
    // The lambda captures this copy and not the object itself, so the factory keeps the state
    // alive on its own. Each server it makes is handed the same state, so the log and positions
    // carry over when the driver creates a new one.
    auto state = m_state;
    ml600::SetServerFactory([state] { return std::make_unique<FakePumpServer>(state); });
}

// Installs an empty factory and does not restore an earlier one, so these scopes must not be
// nested.
ScopedFakePumpServer::~ScopedFakePumpServer() {
    ml600::SetServerFactory({});
}
