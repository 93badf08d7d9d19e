#pragma once
// Test kit for the serial accessories: a simulated instrument on the master
// side of a pseudo-terminal pair. It records every byte the code under test
// sends, cuts the input into commands with a framer of its protocol, and
// answers each command from a script: fixed replies, replies after a delay,
// replies split into pieces, bad checksums (they are just bytes), silence.

#include "support/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ptysim {

// Answers come as soon as the command is in: the line classes keep a reply
// however soon it comes.
constexpr int kDefaultDelayMs = 0;

struct Piece {
    int delayMs = 0; // before these bytes are sent
    std::string bytes;
};

struct Answer {
    std::vector<Piece> pieces; // none: silence

    static Answer Text(std::string bytes, int delayMs = kDefaultDelayMs);
    static Answer Silence();
    // The parts one after the other, gapMs apart.
    static Answer Split(std::vector<std::string> parts, int gapMs,
                        int firstDelayMs = kDefaultDelayMs);
};

// Length of the first complete command at the start of `pending`, 0 when it
// is not complete yet.
using Framer = std::function<size_t(const std::string& pending)>;
// The answer to a command; nothing means silence.
using Responder = std::function<std::optional<Answer>(const std::string& command)>;

size_t BracketFramer(const std::string& pending); // through the first ']'
size_t CrFramer(const std::string& pending);      // through the first CR
// 0x01, letter, two length digits, payload, two checksum characters; a byte
// other than 0x01 at the start is a command of its own.
size_t TcmFramer(const std::string& pending);

class PtySimulator {
public:
    explicit PtySimulator(Framer framer);
    virtual ~PtySimulator();
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    // Ends the simulator's thread; a derived simulator calls it first in its
    // destructor, before its own state goes.
    void Stop();

    // The device path the code under test opens.
    const std::string& Path() const { return m_path; }

    // The next answers, in order, whatever the command; they take precedence.
    void Queue(Answer answer);
    // A standing answer to one exact command.
    void On(const std::string& command, Answer answer);
    // Asked when neither the queue nor a standing answer applies.
    void SetResponder(Responder responder);
    // Sends bytes at once, unasked.
    void SendNow(const std::string& bytes);

    std::string Received() const;
    std::vector<std::string> Commands() const;
    void ClearLog();
    bool WaitForCommands(size_t count, int timeoutMs = 2000) const;
    bool WaitForBytes(size_t count, int timeoutMs = 2000) const;

private:
    void Run();
    Answer Choose(const std::string& command);
    void Play(const Answer& answer);
    bool SleepUnlessStopped(int ms);

    Framer m_framer;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::string m_received;
    std::string m_pending;
    std::vector<std::string> m_commands;
    std::deque<Answer> m_queue;
    std::map<std::string, Answer> m_standing;
    Responder m_responder;
    bool m_stop = false;
    std::thread m_thread;
};

// A TCM-series controller: acknowledges block writes ('y', or a status frame
// for the set point) while acknowledge is on, answers the status ('j'),
// alarm ('d') and sensor ('f') requests from its state.
class TcmSimulator : public PtySimulator {
public:
    TcmSimulator();
    ~TcmSimulator() override { Stop(); }
    void SetTemperature(float degrees);
    // The letters of the frames received, in order.
    std::string Letters() const;
    // The payload of the last frame received with this letter.
    std::string LastPayload(char letter) const;
    // A frame as the controller sends it.
    static std::string Frame(char letter, const std::string& payload);

private:
    std::optional<Answer> Respond(const std::string& command);

    mutable std::mutex m_state;
    float m_temperature = 25.0f;
    float m_setpoint = 20.0f;
    bool m_acknowledge = false;
    std::map<char, std::string> m_payloads;
};

// A QNW cell holder: answers the queries of its temperature controller
// ("[F1 CT ?]", "[F1 TT ?]", "[F1 ID ?]"), stirrer ("[F1 IS ?]") and cell
// changer ("[F2 ?]"), each reply followed by CR; set commands get no reply.
class QnwSimulator : public PtySimulator {
public:
    QnwSimulator();
    ~QnwSimulator() override { Stop(); }
    void SetTemperature(double degrees);
    double Target() const;

private:
    std::optional<Answer> Respond(const std::string& command);

    mutable std::mutex m_state;
    double m_temperature = 25.0;
    double m_target = 20.0;
    bool m_stirring = false;
};

// Lets port names resolve to simulator paths for the life of the object;
// names not in the map are absent ports.
class ScopedPortMap {
public:
    explicit ScopedPortMap(std::map<std::string, std::string> names);
    ~ScopedPortMap();
    ScopedPortMap(const ScopedPortMap&) = delete;
    ScopedPortMap& operator=(const ScopedPortMap&) = delete;
};

// QM_TIMING_SLACK, at least 1: script/test sets it where the tests share a
// busy machine.
int TimingSlack();

// A clock that runs `factor` times faster than real time: its sleeps are
// that much shorter, so protocol time-outs pass quickly while a simulator
// still answers in real time.
class FastClock : public support::Clock {
public:
    // The factor is divided by QM_TIMING_SLACK (at least 1): where the tests
    // share a busy machine a simulator answers later, so the protocol's
    // time-outs run closer to real time there.
    explicit FastClock(int factor);
    TimePoint Now() override;
    void Sleep(Duration d) override;
    int Factor() const { return m_factor; }

private:
    int m_factor;
    TimePoint m_base;
};

} // namespace ptysim
