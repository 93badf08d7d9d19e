/*
 * Plays the device end of a serial line over a pseudo-terminal, so that driver code can open a
 * real path. A worker thread reads bytes, has a framer cut them into commands, chooses an answer
 * for each and writes it back with the requested delays. Test threads script answers and read the
 * logs under m_lock, and m_changed wakes those that wait. The TCM and QNW simulators add a framer,
 * a responder and device state with its own lock. ScopedPortMap redirects port names, and
 * FastClock shortens waits.
 */
#include "PtySimulator.h"

#include "devices/Serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ptysim {

Answer Answer::Text(std::string bytes, int delayMs) {
    Answer a;
    a.pieces.push_back({delayMs, std::move(bytes)});
    return a;
}

// An answer without pieces makes Play write nothing, so the driver runs into its timeout.
Answer Answer::Silence() {
    return Answer{};
}

// Each delay counts from the end of the previous piece. Parts "AB" and "CD" with a gap of 20 and a
// first delay of 5 send AB after 5 ms and CD about 20 ms later.
Answer Answer::Split(std::vector<std::string> parts, int gapMs, int firstDelayMs) {
    Answer a;
    for (size_t i = 0; i < parts.size(); ++i)
        a.pieces.push_back({i == 0 ? firstDelayMs : gapMs, std::move(parts[i])});
    return a;
}

// A framer returns the length of the first complete command in the pending bytes, or 0 when more
// are needed. For "[F1 ID ?][F2" it returns 9, and the rest waits for its closing bracket.
size_t BracketFramer(const std::string& pending) {
    size_t end = pending.find(']');
    return end == std::string::npos ? 0 : end + 1;
}

size_t CrFramer(const std::string& pending) {
    size_t end = pending.find('\r');
    return end == std::string::npos ? 0 : end + 1;
}

// A frame is 0x01, a letter, two length digits, the payload and two checksum characters. With
// length digits "05" the total is 4 + 5 + 2 = 11 bytes. A stray leading byte is cut off as a
// one-byte command, and a header with bad digits as four bytes, so that framing can find the next
// start.
size_t TcmFramer(const std::string& pending) {
    if (pending.empty())
        return 0;
    if (pending[0] != '\x01')
        return 1;
    if (pending.size() < 4)
        return 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(pending[2]) || !digit(pending[3]))
        return 4;
    size_t length = size_t(pending[2] - '0') * 10 + size_t(pending[3] - '0');
    size_t total = 4 + length + 2;
    return pending.size() >= total ? total : 0;
}

PtySimulator::PtySimulator(Framer framer) : m_framer(std::move(framer)) {
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {0};
    // The slave end is kept open for the simulator's lifetime. On Linux, reading the master fails
    // once the last slave descriptor closes, which would happen whenever a driver closes its port.
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_path = name;
    // Non-blocking mode lets Run look at the stop flag when no data has come, and lets Play keep
    // retrying a full buffer without hanging.
    int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    // The thread starts last because Run uses the master descriptor from its first pass.
    m_thread = std::thread([this] { Run(); });
}

PtySimulator::~PtySimulator() {
    // The worker must be joined before the descriptors it uses are closed.
    Stop();
    ::close(m_master);
    ::close(m_slave);
}

void PtySimulator::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Setting the flag under the lock ensures that a sleeping answer cannot miss the wake-up.
        // The joinable check allows Stop to be called more than once.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PtySimulator::Queue(Answer answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Queued answers are used once each, in order, for whatever command comes next.
    m_queue.push_back(std::move(answer));
}

void PtySimulator::On(const std::string& command, Answer answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_standing[command] = std::move(answer);
}

void PtySimulator::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_responder = std::move(responder);
}

void PtySimulator::SendNow(const std::string& bytes) {
    // This plays on the caller's thread and without a lock around the writes, so call it when no
    // other answer is being sent if byte order matters.
    Play(Answer::Text(bytes, 0));
}

std::string PtySimulator::Received() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received;
}

std::vector<std::string> PtySimulator::Commands() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_commands;
}

void PtySimulator::ClearLog() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the logs are emptied. Queued answers and a half-received command remain, so the command
    // may still complete and be logged afterwards.
    m_received.clear();
    m_commands.clear();
}

bool PtySimulator::WaitForCommands(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // The count covers commands logged since the last ClearLog. A command is logged before its
    // answer is played, so true does not mean that the answer has been sent.
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_commands.size() >= count; });
}

bool PtySimulator::WaitForBytes(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count; });
}

// Queued answers come first, then a standing answer for exactly this command, then the responder;
// silence is the fallback.
Answer PtySimulator::Choose(const std::string& command) {
    Responder responder;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_queue.empty()) {
            Answer a = std::move(m_queue.front());
            m_queue.pop_front();
            return a;
        }
        auto it = m_standing.find(command);
        if (it != m_standing.end())
            return it->second;
        // The responder is copied and called after the lock is released, so it may itself use the
        // simulator's locking methods, and SetResponder may replace it meanwhile.
        responder = m_responder;
    }
    if (responder) {
        if (auto a = responder(command))
            return *a;
    }
    return Answer::Silence();
}

bool PtySimulator::SleepUnlessStopped(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    // Returns true after the full delay and false once stopping. The predicate keeps notifications
    // meant for other waiters from ending the sleep early.
    return !m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_stop; });
}

void PtySimulator::Play(const Answer& answer) {
    for (const Piece& piece : answer.pieces) {
        if (piece.delayMs > 0 && !SleepUnlessStopped(piece.delayMs))
            return;
        size_t done = 0;
        while (done < piece.bytes.size()) {
            // A write may take only part of the piece, so done tracks the progress. A full buffer
            // or an interrupted call is retried after 1 ms; other errors abandon the answer.
            ssize_t n = ::write(m_master, piece.bytes.data() + done, piece.bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else if (!SleepUnlessStopped(1)) {
                return;
            }
        }
    }
}

void PtySimulator::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_stop)
                return;
        }
        // The 2 ms limit bounds how long an idle line can delay noticing the stop flag.
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 2);
        char buffer[512];
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // Commands are collected under the lock but answered after it is released, because Choose
        // and Play take the same lock. One read may hold several commands or only part of one.
        std::vector<std::string> commands;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_received.append(buffer, size_t(n));
            m_pending.append(buffer, size_t(n));
            for (;;) {
                // Without a framer no commands are formed, and only the received bytes are
                // recorded.
                size_t length = m_framer ? m_framer(m_pending) : 0;
                if (length == 0)
                    break;
                commands.push_back(m_pending.substr(0, length));
                m_pending.erase(0, length);
            }
        }
        m_changed.notify_all();
        for (const std::string& command : commands) {
            Answer answer = Choose(command);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Logging before playing means that a driver which has its reply will also find
                // the command in the log.
                m_commands.push_back(command);
            }
            m_changed.notify_all();
            Play(answer);
        }
    }
}

namespace {

std::string Number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

TcmSimulator::TcmSimulator() : PtySimulator(TcmFramer) {
    // The worker is already running here, so a command arriving before this call would get
    // silence.
    SetResponder([this](const std::string& command) { return Respond(command); });
}

void TcmSimulator::SetTemperature(float degrees) {
    std::lock_guard<std::mutex> hold(m_state);
    m_temperature = degrees;
}

std::string TcmSimulator::Letters() const {
    std::string letters;
    for (const std::string& command : Commands())
        letters += command.size() > 1 ? command[1] : '?';
    return letters;
}

std::string TcmSimulator::LastPayload(char letter) const {
    std::lock_guard<std::mutex> hold(m_state);
    auto it = m_payloads.find(letter);
    return it == m_payloads.end() ? std::string() : it->second;
}

// The checksum is the low byte of the sum of everything before it, as two hex digits. For 'y' with
// "1;" the bytes add up to 0x148, so "48" ends the frame. The length field has two digits, so
// payloads must stay below 100 characters.
std::string TcmSimulator::Frame(char letter, const std::string& payload) {
    std::string frame = "\x01";
    frame += letter;
    frame += char('0' + payload.size() / 10 % 10);
    frame += char('0' + payload.size() % 10);
    frame += payload;
    unsigned sum = 0;
    for (char c : frame)
        sum += static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return frame + hex;
}

std::optional<Answer> TcmSimulator::Respond(const std::string& command) {
    // Six bytes are the four-byte header and two checksum characters, the least that keeps the
    // payload length below from going negative.
    if (command.size() < 6 || command[0] != '\x01')
        return std::nullopt;
    const char letter = command[1];
    const std::string payload = command.substr(4, command.size() - 6);
    std::lock_guard<std::mutex> hold(m_state);
    // The payload is stored before the answer is chosen, so LastPayload also sees commands that
    // get no reply.
    m_payloads[letter] = payload;
    auto status = [&] {
        return Frame('j', Number(m_setpoint, "%g") + ";" + Number(m_temperature, "%g") +
                              ";1;0;0;0;0;0;RUN ;0;1;");
    };
    switch (letter) {
    case 'x':
        // This switch decides whether setting commands are acknowledged. Turning it off is itself
        // met with silence, while the queries 'j', 'd' and 'f' are answered regardless.
        m_acknowledge = !payload.empty() && payload[0] == '1';
        return m_acknowledge ? std::optional<Answer>(Answer::Text(Frame('y', "1;"))) : std::nullopt;
    case 'i':
        // The set point is the number after the first semicolon: "1;37.5;" gives 37.5. Without a
        // semicolon, npos + 1 wraps to 0 and the whole payload is parsed. The value is kept even
        // when no reply is sent.
        m_setpoint = float(std::atof(payload.substr(payload.find(';') + 1).c_str()));
        return m_acknowledge ? std::optional<Answer>(Answer::Text(status())) : std::nullopt;
    case 'a':
    case 'c':
    case 'e':
    case 'g':
    case 'k':
    case 'm':
        return m_acknowledge ? std::optional<Answer>(Answer::Text(Frame('y', "1;"))) : std::nullopt;
    case 'j':
        return Answer::Text(status());
    case 'd': {
        // The reply repeats the last payload sent with 'c', or a fixed default before any was
        // sent; 'f' does the same for 'e'.
        auto it = m_payloads.find('c');
        return Answer::Text(
            Frame('d', it == m_payloads.end() ? "3;-6;109;-1;1;-10;110;" : it->second));
    }
    case 'f': {
        auto it = m_payloads.find('e');
        return Answer::Text(Frame('f', it == m_payloads.end() ? "1;0;1;0;C;0;" : it->second));
    }
    default:
        return std::nullopt;
    }
}

QnwSimulator::QnwSimulator() : PtySimulator(BracketFramer) {
    SetResponder([this](const std::string& command) { return Respond(command); });
}

void QnwSimulator::SetTemperature(double degrees) {
    std::lock_guard<std::mutex> hold(m_state);
    m_temperature = degrees;
}

double QnwSimulator::Target() const {
    std::lock_guard<std::mutex> hold(m_state);
    return m_target;
}

std::optional<Answer> QnwSimulator::Respond(const std::string& command) {
    std::lock_guard<std::mutex> hold(m_state);
    if (command == "[F1 ID ?]")
        return Answer::Text("[F1 ID 6]\r");
    if (command == "[F1 CT ?]")
        return Answer::Text("[F1 CT " + Number(m_temperature, "%+.2f") + "]\r");
    if (command == "[F1 TT ?]")
        return Answer::Text("[F1 TT " + Number(m_target, "%+.2f") + "]\r");
    if (command == "[F1 IS ?]")
        // The state stands at the ninth character of the reply.
        return Answer::Text(m_stirring ? "[F1 IS  +]\r" : "[F1 IS  -]\r");
    if (command == "[F2 ?]")
        return Answer::Text("[F2 OK]\r");
    // The prefix is nine characters long, so the number starts at offset 9 and atof stops at the
    // bracket: "[F1 TT S 37.5]" sets 37.5. Setting commands fall through to silence.
    if (command.rfind("[F1 TT S ", 0) == 0)
        m_target = std::atof(command.c_str() + 9);
    else if (command == "[F1 SS +]")
        m_stirring = true;
    else if (command == "[F1 SS -]")
        m_stirring = false;
    return std::nullopt;
}

ScopedPortMap::ScopedPortMap(std::map<std::string, std::string> names) {
    // The lambda holds its own copy of the map. Unlisted names resolve to an empty path.
    serial::SetPortResolver([names](const std::string& name) {
        auto it = names.find(name);
        return it == names.end() ? std::string() : it->second;
    });
}

ScopedPortMap::~ScopedPortMap() {
    // The resolver is cleared, not put back to an earlier one, so keep only one map alive at a
    // time.
    serial::SetPortResolver({});
}

int TimingSlack() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int factor = slack ? std::atoi(slack) : 1;
    // An unset, non-numeric or smaller value counts as 1.
    return factor > 1 ? factor : 1;
}

// Slack slows the clock down by integer division, but never below real speed: factor 5 with slack
// 2 gives 2, and with slack 10 gives 1.
FastClock::FastClock(int factor)
    : m_factor(std::max(1, factor / TimingSlack())), m_base(std::chrono::steady_clock::now()) {}

FastClock::TimePoint FastClock::Now() {
    auto real = std::chrono::steady_clock::now() - m_base;
    return m_base + real * m_factor;
}

void FastClock::Sleep(Duration d) {
    // At factor 5 a 10 ms sleep takes 2 ms, during which Now advances by about 10 ms. Sleeps that
    // shrink below a microsecond yield instead, so polling loops still give way to other threads.
    auto real = std::chrono::duration_cast<std::chrono::microseconds>(d) / m_factor;
    if (real.count() > 0)
        std::this_thread::sleep_for(real);
    else
        std::this_thread::yield();
}

} // namespace ptysim
