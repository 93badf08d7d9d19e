/*
 * Talks to a MODBUS slave over a serial port, one request and one reply at a time. Reads, writes
 * and diagnostics go through Exchange, which spaces the frames, clears out stale replies, sends,
 * receives and has ModbusCodec judge the bytes. A failed exchange can leave a reply on its way, so
 * m_owed and m_owedUntil record it for the next exchange to discard. m_lastReplyStatus keeps the
 * detailed reason, while callers mostly see the general kModbusRead2.
 */
#include "devices/ModBus.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

constexpr auto kFrameGap = std::chrono::milliseconds(6);
constexpr int kReplyDelayMs = 14;
constexpr uint32_t kReplyWaitMs = 400;
constexpr uint32_t kByteIntervalMs = 6;
constexpr int kPingPauseMs = 14;
// How long after a failed exchange a late reply to it is still expected.
constexpr auto kLateReplyWait = std::chrono::milliseconds(200);

} // namespace

RecursiveSpinLock& ModBus::BusLock() {
    // One lock for all ModBus objects in the process, so their exchanges take turns even on
    // different ports.
    static RecursiveSpinLock lock;
    return lock;
}

ModBus::ModBus(const std::string& portName, uint8_t slaveAddress)
    : m_lastExchange(support::SystemClock().Now()), m_address(slaveAddress) {
    SpinLockGuard hold(BusLock());
    // A port that cannot be opened or set up ends construction with an exception, so a finished
    // object has a configured port.
    if (m_port.Open(portName) != 0)
        throw std::runtime_error("Error opening serial port for the MODBUS device.");
    if (m_port.Setup(9600, 8, 0, 0) != 0 || m_port.SetupHandshaking(0) != 0)
        throw std::runtime_error(
            "There was an error setting the serial port settings for the ModBus device.");
    m_connected = true;
}

ModBus::~ModBus() {
    SpinLockGuard hold(BusLock());
    m_port.Close();
}

ResultCode ModBus::Exchange(const modbus::Frame& request, modbus::Frame& reply) {
    support::Clock& clock = support::SystemClock();
    SleepMs(static_cast<int>(kFrameGap.count()));
    const auto since = clock.Now() - m_lastExchange;
    // Sleeps only for what is left of the gap. A negative span, as after the clock was set back,
    // adds no wait.
    if (since >= support::Clock::Duration::zero() && since < kFrameGap)
        clock.Sleep(std::chrono::duration_cast<support::Clock::Duration>(kFrameGap - since));

    SpinLockGuard hold(BusLock());
    // Has to come before the write: an old reply still in the line would otherwise be taken for
    // the answer to this request.
    DiscardLateReplies();
    if (m_port.Write(request.data(), static_cast<uint32_t>(request.size())) != 0)
        return rc::kModbusRead;
    SleepMs(kReplyDelayMs);
    reply.fill(0);
    uint32_t received = 0;
    const int32_t status = m_port.receive(reply.data(), static_cast<uint32_t>(reply.size()),
                                          &received, kReplyWaitMs, kByteIntervalMs);
    // Notes that one more reply may arrive and restarts the 200 ms in which it is expected.
    const auto owe = [&] {
        ++m_owed;
        m_owedUntil = clock.Now() + kLateReplyWait;
    };
    if (status == serial::kTimeout) {
        m_lastReplyStatus = rc::kModbusTimeout;
        owe();
        return rc::kModbusRead2;
    }
    // Other receive statuses leave the judgement to the bytes that came.
    if (received > reply.size())
        received = static_cast<uint32_t>(reply.size());
    m_lastReplyStatus = modbus::CheckReply({reply.data(), received}, request[1]);
    if (m_lastReplyStatus == rc::kModbusReceive || m_lastReplyStatus == rc::kModbusCrc)
        owe(); // not one whole reply: the rest, or the reply itself, may follow
    if (m_lastReplyStatus != 0)
        return rc::kModbusRead2;
    m_lastExchange = clock.Now();
    return rc::kOk;
}

// Runs under the bus lock that Exchange holds. After two timeouts it makes up to two reads, and
// stops early on silence or when the time is up.
void ModBus::DiscardLateReplies() {
    support::Clock& clock = support::SystemClock();
    while (m_owed > 0) {
        // Never longer than the wait itself, whatever the clock did since.
        const auto left = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_owedUntil - clock.Now()),
            kLateReplyWait);
        if (left.count() <= 0)
            break;
        uint8_t late[64];
        uint32_t received = 0;
        m_port.receive(late, sizeof late, &received, static_cast<uint32_t>(left.count()),
                       kByteIntervalMs);
        if (received == 0)
            break;
        --m_owed;
    }
    // Reads that found nothing settle the debt as well, so later exchanges do not wait for it
    // again.
    m_owed = 0;
    m_port.Purge();
}

ResultCode ModBus::read(uint16_t reg, uint16_t* value) {
    modbus::Frame reply{};
    ResultCode status = Exchange(modbus::ReadRequest(m_address, reg), reply);
    if (status != 0)
        return status;
    // Seven bytes is the length CheckReply demands of a register read: address, function, byte
    // count, two data bytes and two CRC bytes.
    if (value)
        *value = modbus::ReplyValue({reply.data(), 7});
    SleepMs(0);
    return rc::kOk;
}

ResultCode ModBus::ExchangeEcho(const modbus::Frame& request, ResultCode mismatch) {
    modbus::Frame reply{};
    ResultCode status = Exchange(request, reply);
    if (status != 0)
        return status;
    // The slave confirms by repeating the request, so the frames must agree in all eight bytes,
    // CRC included.
    if (reply != request)
        return mismatch;
    SleepMs(0);
    return rc::kOk;
}

ResultCode ModBus::write(uint16_t reg, uint16_t value) {
    return ExchangeEcho(modbus::WriteRequest(m_address, reg, value), rc::kModbusEcho);
}

ResultCode ModBus::Diagnose() {
    return ExchangeEcho(modbus::DiagnoseRequest(m_address), rc::kModbusRead2);
}

// One lost exchange does not count as a dead device: a second try follows after 14 ms.
bool ModBus::Ping() {
    if (Diagnose() == 0)
        return true;
    SleepMs(kPingPauseMs);
    if (Diagnose() == 0)
        return true;
    SleepMs(kPingPauseMs);
    return false;
}
