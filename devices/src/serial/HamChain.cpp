/*
 * Turns a serial line of pump units into a request-and-answer channel for the syringe drivers.
 * Initialise opens and sets up the port and numbers the units. After that, Command carries orders
 * and Query carries questions. Both write the text, read the unit's echo, and only then read the
 * status line, whose meaning HamChainCodec decides. m_transaction is held for the whole exchange,
 * so the lines of two callers cannot mix on the port.
 */
#include "devices/HamChain.h"

#include "devices/HamChainCodec.h"
#include "support/Clock.h"

#include <chrono>

namespace {

using Hold = std::lock_guard<std::timed_mutex>;

constexpr auto kStartLockWait = std::chrono::milliseconds(100);
constexpr int kAddressPauseMs = 100;
constexpr int kCommandPauseMs = 1;
constexpr int kStatusPauseMs = 60;
constexpr int kSettlePauseMs = 60;

} // namespace

HamChain::HamChain() = default;

HamChain::~HamChain() = default;

bool HamChain::IsConnected() {
    return m_connected;
}

const char* HamChain::GetName() {
    return "Hamchain";
}

int HamChain::SetPortNumber(int portNumber) {
    m_portNumber = portNumber;
    return portNumber;
}

ResultCode HamChain::Fail(int32_t status) {
    // What the chain still sends for this command (the status line after a
    // wrong echo) lands first and goes with the purge, so that it is not
    // read as the answer to the next command.
    SleepMs(kSettlePauseMs);
    m_port.Purge();
    return static_cast<ResultCode>(status);
}

// Takes no lock itself: Initialise and Readdress hold m_transaction around it. A port error is
// returned as it came, and 1 means that a line arrived but held no unit count.
int32_t HamChain::Address() {
    if (int32_t status = m_port.WriteText(std::string(hamchain::kResetAddresses)))
        return status;
    SleepMs(kAddressPauseMs);
    // Anything sent in answer to the reset goes here, so that ReadLines below sees the answer to
    // the numbering command.
    m_port.Purge();
    if (int32_t status = m_port.WriteText(std::string(hamchain::kAutoAddress)))
        return status;
    SleepMs(kAddressPauseMs);
    std::string reply;
    if (int32_t status = m_port.ReadLines(reply))
        return status;
    if (hamchain::ParseUnitCount(reply, m_unitCount) != hamchain::AddressReply::Units)
        return 1;
    return 0;
}

bool HamChain::Initialise() {
    if (m_initialised)
        return true;
    std::unique_lock<std::timed_mutex> hold(m_transaction, std::defer_lock);
    // Gives up after 100 ms instead of queueing behind a long exchange, and the caller may try
    // again later.
    if (!hold.try_lock_for(kStartLockWait))
        return false;
    if (m_port.Open(hamchain::PortName(m_portNumber)) != 0)
        return false;
    const bool ok =
        m_port.Setup(9600, 7, 1, 0) == 0 && m_port.SetupHandshaking(2) == 0 && Address() == 0;
    // A half-finished start gives the port back, so the next Initialise begins again with Open.
    if (!ok) {
        m_port.Close();
        return false;
    }
    m_connected = true;
    m_initialised = true;
    return true;
}

int HamChain::Readdress() {
    Hold hold(m_transaction);
    return Address() == 0 ? 0 : 1;
}

ResultCode HamChain::Command(const std::string& command) {
    Hold hold(m_transaction);
    SleepMs(kCommandPauseMs);
    int32_t status = m_port.WriteText(command);
    SleepMs(kCommandPauseMs);
    std::string echo;
    if (status == 0)
        status = m_port.ReadLines(echo);
    if (status != 0)
        return Fail(status);
    // Without a matching echo, the next line cannot be tied to this command, so it is not read as
    // its status.
    if (!hamchain::EchoMatches(echo, command))
        return Fail(static_cast<int32_t>(rc::kHamchainEcho));
    SleepMs(kStatusPauseMs);
    std::string line;
    if (int32_t read = m_port.ReadLines(line))
        return Fail(read);
    ResultCode result = hamchain::StatusResult(line, true);
    if (result != 0)
        m_port.Purge();
    return result;
}

// Uses reply twice: first for the echo, then for the status line that the caller receives. A
// refusal comes back as kNoAcknowledge here, whereas Command reports it as kOutOfRange.
ResultCode HamChain::Query(const std::string& command, std::string& reply) {
    Hold hold(m_transaction);
    int32_t status = m_port.WriteText(command);
    if (status == 0)
        status = m_port.ReadLines(reply);
    if (status != 0)
        return Fail(status);
    if (!hamchain::EchoMatches(reply, command))
        return Fail(static_cast<int32_t>(rc::kHamchainEcho));
    // A status line that does not come leaves the reply empty: not
    // acknowledged.
    m_port.ReadLines(reply);
    m_port.Purge();
    return hamchain::StatusResult(reply, false);
}

ResultCode HamChain::QueryInt(const std::string& command, int32_t* value) {
    std::string reply;
    ResultCode status = Query(command, reply);
    if (status == 0 && value)
        *value = hamchain::StatusNumber(reply);
    return status;
}

ResultCode HamChain::Close() {
    Hold hold(m_transaction);
    m_port.Purge();
    m_port.Close();
    m_connected = false;
    // With this cleared, the next Initialise opens the port and numbers the units again.
    m_initialised = false;
    return rc::kOk;
}
