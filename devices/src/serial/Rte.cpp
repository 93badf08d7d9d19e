/*
 * Drives three kinds of temperature bath over a serial line. RTE200 and RTE111 exchange lines of
 * text, RTE7 exchanges binary frames, and each has its own way of repeating or checking an
 * exchange. The low-level methods answer with general send and receive codes, which the public
 * getters and setters turn into a code for the operation that failed. Setters for set points and
 * limits inform the Circulator base class only after the bath accepted the value.
 */
#include "devices/Rte.h"

#include "devices/Config.h"
#include "devices/RteCodec.h"
#include "support/Clock.h"

#include <chrono>
#include <cmath>

namespace {

constexpr int kWriteAttempts = 6;
constexpr int kTemperatureTries = 6;
constexpr auto kTemperatureCacheLife = std::chrono::milliseconds(3000);
// The lowest reading accepted as a temperature; RTE200::GetTemperature asks again when a value
// lies below it.
constexpr float kAbsoluteZero = -273.15f;

// The operation's own code for a failed exchange.
ResultCode Mapped(ResultCode status, ResultCode code) {
    return status == 0 ? rc::kOk : code;
}

// The answer of a probe query: the probe read, or rc::kBathGetProbe.
ResultCode ReportProbe(ResultCode status, float value, int* probe) {
    if (status != 0)
        return rc::kBathGetProbe;
    // The probe number arrives as a floating-point value, so it is rounded rather than cut off:
    // 0.99 gives 1, not 0.
    if (probe)
        *probe = static_cast<int>(std::lround(value));
    return rc::kOk;
}

} // namespace

// ---- RTE200

RTE200::RTE200() : SerialBath("Devices/RTE200.conf") {}

RTE200::~RTE200() = default;

const char* RTE200::GetName() {
    return "RTE200";
}

void RTE200::PrepareLine() {
    // A lone CR clears whatever the bath had half received.
    m_line.WriteText("\r");
    SleepMs(20);
    std::string discarded;
    // Whatever comes back is read and thrown away, so it can't be mistaken for the reply to the
    // first real command.
    m_line.ReadLines(discarded);
}

// Success is remembered, and later calls return true without using the line. A failure isn't, so
// the next call asks again.
bool RTE200::IsConnected() {
    if (m_connected)
        return true;
    if (SetCommand("A1") == 0)
        m_connected = true;
    return m_connected;
}

// Only the write is repeated, up to six times; the reply is read once after the pause. SetCommand
// waits 2 ms and Query 10 ms.
bool RTE200::Exchange(const std::string& text, int pauseMs, std::string& reply) {
    if (!WriteRepeatedly(text + "\r", kWriteAttempts))
        return false;
    SleepMs(pauseMs);
    return m_line.ReadLines(reply) == 0;
}

ResultCode RTE200::SetCommand(const std::string& text) {
    std::string reply;
    // Only a reply equal to rte::kAccepted counts as success; a failed exchange and a different
    // reply both give rc::kBathSend.
    return Exchange(text, 2, reply) && reply == rte::kAccepted ? rc::kOk : rc::kBathSend;
}

ResultCode RTE200::Query(const std::string& text, float* value) {
    std::string reply;
    // Returns before the conversion, so the caller's value survives a failed read or a refusal.
    if (!Exchange(text, 10, reply) || rte::IsRefusal(reply))
        return rc::kBathReceive;
    if (value)
        *value = static_cast<float>(devices::AtoF(reply));
    return rc::kOk;
}

ResultCode RTE200::QuerySetting(const char* text, float* degrees, ResultCode failure) {
    ResultCode status = Query(text, degrees);
    // The pause follows failed queries too, so that the next command doesn't come straight after
    // this one.
    SleepMs(2);
    return Mapped(status, failure);
}

bool RTE200::SetSetting(const std::string& text) {
    ResultCode status = SetCommand(text);
    SleepMs(2);
    return status == 0;
}

ResultCode RTE200::GetSetpoint(float* degrees) {
    return QuerySetting("S?", degrees, rc::kBathGetSetpoint);
}

ResultCode RTE200::SetSetpoint(float degrees) {
    // An early return keeps the base class from learning a set point that the bath didn't take.
    if (SetCommand("S" + rte::NumberText(degrees)) != 0)
        return rc::kBathSetSetpoint;
    return Circulator::SetSetpoint(degrees);
}

ResultCode RTE200::GetHighLimit(float* degrees) {
    return QuerySetting("&LH?", degrees, rc::kBathGetHighLimit);
}

ResultCode RTE200::SetHighLimit(float degrees) {
    if (!SetSetting("&LH" + rte::NumberText(degrees)))
        return rc::kBathSetHighLimit;
    return Circulator::SetHighLimit(degrees);
}

ResultCode RTE200::GetLowLimit(float* degrees) {
    return QuerySetting("&LL?", degrees, rc::kBathGetLowLimit);
}

ResultCode RTE200::SetLowLimit(float degrees) {
    if (!SetSetting("&LL" + rte::NumberText(degrees)))
        return rc::kBathSetLowLimit;
    return Circulator::SetLowLimit(degrees);
}

ResultCode RTE200::GetProbe(int* probe) {
    float value = 0;
    ResultCode status = Query("&X?", &value);
    SleepMs(100);
    // The status is turned into a result only after the pause, so the bath gets its 100 ms in both
    // cases.
    return ReportProbe(status, value, probe);
}

ResultCode RTE200::SetProbe(int probe) {
    // Only 0 and 1 exist as probes; probe 1 is sent as "&X1".
    if (probe != 0 && probe != 1)
        return rc::kBathIllegalProbe;
    ResultCode status = SetCommand("&X" + std::to_string(probe));
    SleepMs(20);
    return Mapped(status, rc::kBathSetProbe);
}

// GetTemperature also calls this before each fresh reading and gives up if it fails.
ResultCode RTE200::Reset() {
    return SetSetting("C") ? rc::kOk : rc::kBathCelsius;
}

ResultCode RTE200::GetTemperature(float* degrees) {
    if (!degrees)
        return rc::kFailed;
    // A reading younger than three seconds is returned without using the line. At exactly three
    // seconds the bath is asked again.
    support::Clock& clock = support::SystemClock();
    // A bath never read has nothing to answer from.
    if (m_haveReading && clock.Now() - m_lastRead < kTemperatureCacheLife) {
        *degrees = m_lastTemperature;
        return rc::kOk;
    }
    if (Reset() != 0)
        return rc::kBathGetTemperature;
    SleepMs(2);
    float value = 0;
    bool ok = false;
    // Up to six queries. A number below absolute zero counts as a failed one, and so does NaN, for
    // which the comparison is false.
    for (int attempt = 0; attempt < kTemperatureTries && !ok; ++attempt)
        ok = Query("F?", &value) == 0 && value >= kAbsoluteZero;
    if (!ok)
        return rc::kBathGetTemperature;
    m_lastTemperature = value;
    // Set together with the value and its time, and only after a good reading, so a failed call
    // leaves the earlier copy and its age unchanged.
    m_haveReading = true;
    m_lastRead = clock.Now();
    *degrees = value;
    return Circulator::GetTemperature(degrees);
}

// ---- RTE111

namespace {
constexpr int kRte111Attempts = 5;
constexpr int kWakePauseMs = 30;
} // namespace

RTE111::RTE111() : SerialBath("Devices/RTE111.conf") {}

RTE111::~RTE111() = default;

const char* RTE111::GetName() {
    return "RTE111";
}

// Asks the bath on each call and remembers nothing. It doesn't go through Attempt, so a single
// lost reply gives false.
bool RTE111::IsConnected() {
    if (m_line.WriteText("SN") != 0)
        return false;
    std::string reply;
    if (m_line.ReadLine(reply) != 0)
        return false;
    return reply == rte::kAcknowledged;
}

// Does nothing on the first attempt. Before each later one it sends a lone CR and gives the bath
// 30 ms.
ResultCode RTE111::Wake(int attempt) {
    if (attempt == 0)
        return rc::kOk;
    int32_t status = m_line.WriteText("\r");
    if (status != 0)
        return static_cast<ResultCode>(status);
    SleepMs(kWakePauseMs);
    return rc::kOk;
}

// Runs one command up to five times until judge accepts the reply. A failure of the wake, the
// write, the read or the judgement leads to the next attempt, and the status of the last one is
// returned.
ResultCode RTE111::Attempt(const std::string& line,
                           const std::function<ResultCode(const std::string&)>& judge) {
    ResultCode status = rc::kFailed;
    for (int attempt = 0; attempt < kRte111Attempts; ++attempt) {
        status = Wake(attempt);
        if (status != 0)
            continue;
        // Comes after the wake and before the write, so that an answer to the CR or a late reply
        // to an earlier attempt isn't taken for this one's.
        m_line.Purge();
        status = static_cast<ResultCode>(m_line.WriteText(line));
        if (status != 0)
            continue;
        std::string reply;
        status = static_cast<ResultCode>(m_line.ReadLine(reply));
        if (status != 0)
            continue;
        status = judge(reply);
        if (status == 0)
            return rc::kOk;
    }
    return status;
}

// A reply other than the acknowledgement is a failure to Attempt, so a refused value is sent again
// as well.
ResultCode RTE111::SetCommand(const std::string& code, double value) {
    return Attempt(code + rte::FixedText(value) + "\r", [](const std::string& reply) {
        return reply == rte::kAcknowledged ? rc::kOk : rc::kBathSend;
    });
}

ResultCode RTE111::Query(const std::string& code, float* value) {
    // The pointer is captured by value and used only while Attempt runs, so it needs to stay valid
    // no longer than this call.
    return Attempt(code + "\r", [value](const std::string& reply) {
        // A leading question mark marks a refusal: the query is repeated, and the caller's value
        // isn't touched by it.
        if (!reply.empty() && reply.front() == '?')
            return rc::kBathReceive;
        if (value)
            *value = static_cast<float>(devices::AtoF(reply));
        return rc::kOk;
    });
}

ResultCode RTE111::GetSetpoint(float* degrees) {
    // Whichever step failed inside Attempt, the caller sees only rc::kBathGetSetpoint.
    return Mapped(Query("RS", degrees), rc::kBathGetSetpoint);
}

ResultCode RTE111::SetSetpoint(float degrees) {
    if (SetCommand("SS", degrees) != 0)
        return rc::kBathSetSetpoint;
    return Circulator::SetSetpoint(degrees);
}

ResultCode RTE111::GetHighLimit(float* degrees) {
    return Mapped(Query("RH", degrees), rc::kBathGetHighLimit);
}

ResultCode RTE111::SetHighLimit(float degrees) {
    if (SetCommand("SH", degrees) != 0)
        return rc::kBathSetHighLimit;
    return Circulator::SetHighLimit(degrees);
}

ResultCode RTE111::GetLowLimit(float* degrees) {
    return Mapped(Query("RL", degrees), rc::kBathGetLowLimit);
}

ResultCode RTE111::SetLowLimit(float degrees) {
    if (SetCommand("SL", degrees) != 0)
        return rc::kBathSetLowLimit;
    return Circulator::SetLowLimit(degrees);
}

ResultCode RTE111::GetTemperature(float* degrees) {
    // No copy is kept as in RTE200, so each call asks the bath.
    if (Query("RT", degrees) != 0)
        return rc::kBathGetTemperature;
    return Circulator::GetTemperature(degrees);
}

ResultCode RTE111::GetProbe(int* probe) {
    float value = 0;
    ResultCode status = Query("RR", &value);
    return ReportProbe(status, value, probe);
}

ResultCode RTE111::SetProbe(int probe) {
    if (probe != 0 && probe != 1)
        return rc::kBathIllegalProbe;
    // The number travels as a double and is formatted by rte::FixedText like a temperature.
    return Mapped(SetCommand("Sr", probe), rc::kBathSetProbe);
}

// ---- RTE7

namespace {
constexpr int kReplyDelayMs = 100;
} // namespace

RTE7::RTE7() : SerialBath("Devices/RTE7.conf") {}

RTE7::~RTE7() = default;

const char* RTE7::GetName() {
    return "RTE7";
}

// One frame out and one block back, without a repeat. A reply shorter than replyLength still gives
// rc::kOk, so judging its completeness falls to the caller's parser.
ResultCode RTE7::Exchange(const std::string& frame, size_t replyLength, std::string& reply) {
    // Drops leftover bytes first, as they would shift the fixed-length reply.
    m_line.Purge();
    if (m_line.WriteText(frame) != 0)
        return rc::kBathReceive;
    SleepMs(kReplyDelayMs);
    // The buffer needs its full size before ReadBlock writes into it; the resize below cuts it to
    // the bytes received.
    reply.assign(replyLength, '\0');
    uint32_t received = 0;
    if (m_line.ReadBlock(reply.data(), static_cast<uint32_t>(replyLength), &received) != 0)
        return rc::kBathReceive;
    // The smaller of the two lengths is taken, so the string can't grow beyond the block asked
    // for.
    reply.resize(received < replyLength ? received : replyLength);
    return rc::kOk;
}

ResultCode RTE7::ReadValue(uint8_t command, double* value) {
    std::string reply;
    // The parser also gets the command, which lets it compare the reply with the question asked.
    // Failed exchanges and unusable replies both give rc::kBathReceive.
    if (Exchange(rte::ReadFrame(command), rte::kValueReplyLength, reply) != 0 ||
        !rte::ParseValueReply(reply, command, value))
        return rc::kBathReceive;
    return rc::kOk;
}

// The reply to a write is parsed like the reply to a read, and its value is handed back through
// echo for the caller to compare.
ResultCode RTE7::WriteValue(uint8_t command, double value, double* echo) {
    std::string reply;
    if (Exchange(rte::WriteFrame(command, value), rte::kValueReplyLength, reply) != 0 ||
        !rte::ParseValueReply(reply, command, echo))
        return rc::kBathReceive;
    return rc::kOk;
}

// Does its work until the bath has once confirmed the enable frame. Failure isn't reported;
// m_enabled stays false and the next call sends the frame again.
void RTE7::PrepareLine() {
    if (m_enabled)
        return;
    std::string reply;
    if (Exchange(rte::EnableFrame(), rte::kEnableReplyLength, reply) == 0 &&
        rte::IsEnableReply(reply)) {
        SleepMs(kReplyDelayMs);
        m_enabled = true;
    }
}

bool RTE7::IsConnected() {
    if (m_connected)
        return true;
    // A temperature that can be read proves that the bath is enabled too, so PrepareLine has
    // nothing left to do.
    if (ReadValue(rte::kReadTemperature, nullptr) == 0)
        m_connected = m_enabled = true;
    return m_connected;
}

namespace {

// Reads as double and narrows to float. On failure the caller's value is left alone and the code
// given by the caller is returned.
ResultCode ReadDegrees(RTE7& bath, uint8_t command, float* degrees, ResultCode failure) {
    double value = 0;
    if (bath.ReadValue(command, &value) != 0)
        return failure;
    if (degrees)
        *degrees = static_cast<float>(value);
    return rc::kOk;
}

// The bath echoes the value it took; in tenths, as it was sent.
bool EchoMatches(double sent, double echo) {
    // Compares whole tenths to keep rounding on the way from failing the check: 20.04 sent and
    // 20.0 echoed both give 200, whereas 20.06 gives 201 and doesn't match.
    return std::lround(sent * 10.0) == std::lround(echo * 10.0);
}

} // namespace

ResultCode RTE7::GetTemperature(float* degrees) {
    if (ReadDegrees(*this, rte::kReadTemperature, degrees, rc::kBathGetTemperature) != 0)
        return rc::kBathGetTemperature;
    return Circulator::GetTemperature(degrees);
}

ResultCode RTE7::GetSetpoint(float* degrees) {
    return ReadDegrees(*this, rte::kReadSetpoint, degrees, rc::kBathGetSetpoint);
}

ResultCode RTE7::SetSetpoint(float degrees) {
    double echo = 0;
    if (WriteValue(rte::kWriteSetpoint, degrees, &echo) != 0)
        return rc::kBathSetSetpoint;
    // A differing echo earns one second write, whose echo must match. A first write that fails
    // outright isn't repeated.
    if (!EchoMatches(degrees, echo) &&
        (WriteValue(rte::kWriteSetpoint, degrees, &echo) != 0 || !EchoMatches(degrees, echo)))
        return rc::kBathSetSetpoint;
    return Circulator::SetSetpoint(degrees);
}

ResultCode RTE7::GetHighLimit(float* degrees) {
    return ReadDegrees(*this, rte::kReadHighLimit, degrees, rc::kBathGetHighLimit);
}

ResultCode RTE7::SetHighLimit(float degrees) {
    // The null echo means that a limit isn't compared with what the bath took; a reply that parses
    // is enough.
    if (WriteValue(rte::kWriteHighLimit, degrees, nullptr) != 0)
        return rc::kBathSetHighLimit;
    return Circulator::SetHighLimit(degrees);
}

ResultCode RTE7::GetLowLimit(float* degrees) {
    return ReadDegrees(*this, rte::kReadLowLimit, degrees, rc::kBathGetLowLimit);
}

ResultCode RTE7::SetLowLimit(float degrees) {
    if (WriteValue(rte::kWriteLowLimit, degrees, nullptr) != 0)
        return rc::kBathSetLowLimit;
    return Circulator::SetLowLimit(degrees);
}

// The bath isn't asked: the answer is the number last stored by SetProbe, or the initial value of
// m_probe.
ResultCode RTE7::GetProbe(int* probe) {
    if (probe)
        *probe = m_probe;
    return rc::kOk;
}

ResultCode RTE7::SetProbe(int probe) {
    if (probe != 0 && probe != 1)
        return rc::kBathIllegalProbe;
    // Only remembered here, and nothing is sent to the bath.
    m_probe = probe;
    return rc::kOk;
}
