#pragma once
// Simulators of the syringe chain and the pH meter on pseudo-terminals, a
// clock that tests can move forward while a device call is blocked, and an
// in-process emulation of the ML600 pump's automation server.

#include "PtySimulator.h"

#include "devices/ML600PumpServer.h"
#include "support/Clock.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ptysim {

// A chain of ML500 units (1..4). Each command is echoed, then answered by a
// status line: ACK (0x06) with any data, or NAK (0x15) for a plunger move
// off the stroke. Plunger and valve moves keep the syringe busy for a number
// of status polls ("T1").
class HamChainSimulator : public PtySimulator {
public:
    struct Syringe {
        int steps = 0;
        int valve = 1;
        int s = 0, n = 0, m = 0, b = 0;
        int plungerBusy = 0;
        int valveBusy = 0;
        bool reset = false;
    };

    explicit HamChainSimulator(int units = 1);
    ~HamChainSimulator() override { Stop(); }

    void SetUnits(int units);
    // Status polls a move keeps its syringe busy.
    void SetBusyPolls(int polls);
    // Parameter sets are acknowledged but change nothing.
    void SetIgnoreParameterSets(bool ignore);
    // Every status poll reports both syringes of every unit busy.
    void SetAlwaysBusy(bool busy);
    // Called (on the simulator's thread) for every status poll.
    void OnStatusPoll(std::function<void()> hook);
    Syringe At(const std::string& address) const;
    void Set(const std::string& address, const Syringe& syringe);

    static std::string Ack(const std::string& data = "") { return "\x06" + data + "\r"; }
    static std::string Nak() { return "\x15\r"; }
    // The echo of a command followed by a status line.
    static Answer EchoThen(const std::string& command, const std::string& status);

private:
    std::optional<Answer> Respond(const std::string& command);
    std::string Handle(Syringe& syringe, int unit, const std::string& body);

    mutable std::mutex m_state;
    int m_units;
    int m_busyPolls = 0;
    bool m_ignoreSets = false;
    bool m_alwaysBusy = false;
    std::function<void()> m_statusHook;
    std::array<Syringe, 8> m_syringes{};
};

// An Orion-series meter: echoes the command, answers SYSTEM, SetSCV and
// GETMEAS, and ends every reply with its '>' prompt.
class OrionSimulator : public PtySimulator {
public:
    OrionSimulator();
    ~OrionSimulator() override { Stop(); }
    void SetReadings(const std::string& first, const std::string& second);
    static std::string MeasurementReply(const std::string& first, const std::string& second);

private:
    std::optional<Answer> Respond(const std::string& command);

    mutable std::mutex m_state;
    std::string m_first = "7.012";
    std::string m_second = "-12.5";
};

// Runs `factor` times faster than real time, like FastClock, and can be
// moved forward at once from any thread.
class JumpClock : public support::Clock {
public:
    explicit JumpClock(int factor = 5);
    TimePoint Now() override;
    void Sleep(Duration d) override;
    void Jump(Duration d);

private:
    FastClock m_fast;
    std::atomic<int64_t> m_offsetMs{0};
};

} // namespace ptysim

// The ML600 pump's automation server, emulated in the process: two syringes
// of 48000 steps with valves, speeds and step settings. Every call is
// logged as "<position>(<inputs>)"; a call can be made to fail (a failure
// status) or to throw, and the flag answers can be set.
class FakePumpServer : public ML600PumpServer {
public:
    struct State {
        std::vector<std::string> calls;
        std::set<int> failing;        // positions whose calls report failure
        std::set<int> throwing;       // positions whose calls throw
        std::map<int, int16_t> flags; // flag answers by position (default 1)
        std::array<int32_t, 3> steps{};
        std::array<int32_t, 3> speed{};
        std::array<int32_t, 3> backoff{};
        std::array<int32_t, 3> returnSteps{};
        std::array<uint8_t, 3> valve{};
        std::array<int, 3> percentOverride{-1, -1, -1};
        bool linkOpen = false;
        std::string address;
        std::vector<std::string> Positions() const; // the logged positions only
    };

    explicit FakePumpServer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    Status PrepareLink(int32_t mode, const std::string& text, int16_t* ok) override;
    Status OpenLink(const std::string& address, int16_t* ok) override;
    Status IsLinkOpen(int16_t* open) override;
    Status CloseLink(int16_t* ignored) override;
    Status InitialisePump(int16_t* ignored) override;
    Status Flush(int16_t* ignored) override;
    Status MoveValves(int16_t left, int16_t right, const std::string& leftPosition,
                      const std::string& rightPosition, int16_t* ok) override;
    Status ConfigureValves(const std::string& leftType, const std::string& rightType,
                           int32_t leftSetting, int32_t rightSetting, int16_t* ok) override;
    Status SetSpeed(int32_t side, int32_t speed, int16_t* ok) override;
    Status GetSpeed(int32_t side, int32_t* speed) override;
    Status SetBackoff(int32_t side, int32_t steps, int16_t* ok) override;
    Status GetBackoff(int32_t side, int32_t* steps) override;
    Status SetReturnSteps(int32_t side, int32_t steps, int16_t* ok) override;
    Status GetReturnSteps(int32_t side, int32_t* steps) override;
    Status GetValvePosition(int32_t side, uint8_t* position) override;
    Status GetPlungerPercent(int32_t side, uint8_t* percent) override;
    Status MovePlunger(int32_t side, int32_t steps, int16_t* ok) override;
    Status InitialiseSyringe(int32_t side, int16_t* ok) override;
    Status Aspirate(int32_t side, int32_t steps, int16_t* ok) override;
    Status Dispense(int32_t side, int32_t steps, int16_t* ok) override;

    static constexpr Status kFailure = static_cast<Status>(0x80004005);

private:
    // Logs the call; the status it is to answer (0 or kFailure), or throws.
    Status Begin(int position, const std::string& inputs);
    int16_t Flag(int position) const;

    std::shared_ptr<FakePumpServer::State> m_state;
};

// Installs a factory of FakePumpServers sharing one state for the life of
// the object.
class ScopedFakePumpServer {
public:
    ScopedFakePumpServer();
    ~ScopedFakePumpServer();
    ScopedFakePumpServer(const ScopedFakePumpServer&) = delete;
    ScopedFakePumpServer& operator=(const ScopedFakePumpServer&) = delete;
    FakePumpServer::State& State() { return *m_state; }
    std::shared_ptr<FakePumpServer::State> Shared() { return m_state; }

private:
    std::shared_ptr<FakePumpServer::State> m_state;
};
