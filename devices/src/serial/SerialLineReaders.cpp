/*
 * Readers for serial devices whose replies end in different ways. SerialLine does the common work
 * on top of CSerial: it opens the port, writes a command, and collects the reply byte by byte
 * until its framing says it is complete or the time is up. Each reader class picks its options,
 * framing and time limit, and shares one lock and one object count with the other readers of its
 * kind. A reply is read after the write, because a purge before the write drops older input.
 */
#include "devices/SerialLineReaders.h"

#include "support/Clock.h"

#include <chrono>
#include <cstring>

using namespace serial;

namespace {

constexpr uint32_t kQueueSize = 2048;
constexpr uint32_t kWriteTimeoutMs = 500;
constexpr uint32_t kReadTimeoutMs = 500;
constexpr uint32_t kBlockLimitMs = 500;
// A reply longer than this is not one of ours; the rest is read but not kept.
constexpr size_t kMaxReplyText = 4096;
constexpr uint32_t kReceiveMask = 0x1F9;

using Lock = std::lock_guard<std::recursive_mutex>;

} // namespace

SerialLine::SerialLine(Shared& shared, Options options) : m_shared(shared), m_options(options) {
    m_shared.count.fetch_add(1);
}

SerialLine::~SerialLine() {
    Lock hold(m_shared.lock);
    // fetch_sub returns the count before the subtraction, so 1 means that no other object of this
    // kind is left.
    bool last = m_shared.count.fetch_sub(1) == 1;
    if (IsOpen()) {
        if (last && m_options.purgeWhenLast)
            Purge();
        // The base class is called directly because SerialLine::Close would purge whatever the
        // options say.
        CSerial::Close();
    }
}

int32_t SerialLine::OpenLine(const std::string& deviceName) {
    Lock hold(m_shared.lock);
    if (m_options.probeBeforeOpen) {
        int probe = ProbeComPort(deviceName);
        // A nonzero probe result becomes the result of the open, and the port is not opened.
        if (probe != 0)
            return probe;
    }
    return CSerial::Open(deviceName, kQueueSize, kQueueSize);
}

int32_t SerialLine::Close() {
    Lock hold(m_shared.lock);
    Purge();
    CSerial::Close();
    SetLastError(0);
    return 0;
}

int32_t SerialLine::WriteText(const std::string& text) {
    return Write(text.data(), static_cast<uint32_t>(text.size()));
}

int32_t SerialLine::Write(const void* buffer, uint32_t length) {
    Lock hold(m_shared.lock);
    SetLastError(0);
    // Whatever waits in the input before the command goes out is not its
    // reply (an answer that came after its reader gave up, line noise);
    // from the write on, every byte may be the reply, however soon it comes.
    if (m_options.purgeBeforeWrite) {
        if (int32_t status = Purge())
            return status;
    }
    uint32_t written = 0;
    int32_t status = CSerial::Write(buffer, length, &written, kWriteTimeoutMs);
    if (status != 0)
        return status;
    // A write can report success with fewer bytes sent than asked; a command cut short counts as
    // failed.
    if (written < length)
        return Fail(kShortWrite);
    return 0;
}

// Takes one byte per pass, so nothing behind the end mark is consumed. On a timeout, Prompt hands
// over the partial text, Lines empties out and Bracket leaves out as it was. On any other read
// error, out gets the text collected so far and LastError() is returned.
int32_t SerialLine::ReadText(std::string& out, Framing framing, int expectedLines, int limitMs) {
    Lock hold(m_shared.lock);
    SetLastError(0);
    int32_t status = SetupReadTimeouts(0);
    if (status != 0)
        return status;

    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    const auto limit = std::chrono::milliseconds(limitMs);
    std::string text;
    int ends = 0;
    bool done = false;
    bool timedOut = false;
    while (!done) {
        unsigned char byte = 0;
        uint32_t got = 0;
        status = CSerial::Read(&byte, 1, &got, kReadTimeoutMs);
        if (status != 0 && status != kTimeout)
            break;
        // A read that times out is normal while waiting; without this reset, its code would still
        // be there for the LastError() at the end of a good reply.
        SetLastError(0);
        if (got == 1) {
            // The top bit is dropped before comparing, so 0xBE counts as 0x3E, which is '>'. The
            // tests for 0xFF use the raw byte, since masking would turn it into 0x7F.
            const char c = static_cast<char>(byte & 0x7F);
            bool keep = text.size() < kMaxReplyText;
            switch (framing) {
            case Framing::Prompt:
                if (byte == 0xFF || c == '\r' || c == '\n')
                    break;
                if (c == '>') {
                    done = true;
                    break;
                }
                if (keep)
                    text += (c == ',') ? ' ' : c;
                break;
            case Framing::Lines:
                if (byte == 0xFF)
                    break;
                if (c == '\r') {
                    if (keep)
                        text += '\n';
                    // Line ends are counted even when the text is full, so an overlong reply can
                    // still finish. With expectedLines at 2 the second '\r' ends the reply; with 0
                    // or 1 the first one does.
                    if (++ends >= expectedLines)
                        done = true;
                    break;
                }
                if (keep)
                    text += c;
                break;
            case Framing::Bracket:
                if (byte == 0xFF || c == '\r')
                    break;
                if (c == ']') {
                    // Added even to a full text, so a complete reply keeps its closing bracket;
                    // the text can then reach 4098 characters.
                    text += "]\n";
                    done = true;
                    break;
                }
                if (keep)
                    text += c;
                break;
            }
        }
        if (done)
            break;
        // Tested after received bytes too, so a line that keeps sending without an end mark cannot
        // hold the loop. The test is strictly greater, which is why the wait below runs 1 ms past
        // the limit: with 3000 ms it may last until 3001. A reply completed by the latest byte has
        // already left the loop and is not counted as late.
        if (clock.Now() - start > limit) {
            timedOut = true;
            break;
        }
        // Nothing waiting: sleep until the next byte or just past the limit.
        if (got == 0)
            WaitForInput(start + limit + std::chrono::milliseconds(1));
    }

    if (timedOut) {
        switch (framing) {
        case Framing::Prompt:
            out = text;
            break;
        case Framing::Lines:
            out.clear();
            break;
        case Framing::Bracket:
            break;
        }
        return Fail(kReplyTimeout);
    }
    out = text;
    return LastError();
}

namespace {

// The state that all readers of one kind share (one instance per Reader
// type); it lives for the whole process, also through static destruction.
template <class Reader> SerialLine::Shared& SharedOf() {
    static auto* shared = new SerialLine::Shared;
    return *shared;
}

} // namespace

// ---- StarSerial

StarSerial::StarSerial() : SerialLine(SharedOf<StarSerial>(), {true, true, false}) {}

int32_t StarSerial::Open(const std::string& deviceName) {
    return OpenLine(deviceName);
}

int32_t StarSerial::ReadReply(std::string& out) {
    return ReadText(out, Framing::Prompt, 0, 3000);
}

// ---- RTESerial

RTESerial::RTESerial() : SerialLine(SharedOf<RTESerial>(), {false, false, true}) {}

int32_t RTESerial::Open(const std::string& deviceName) {
    return OpenLine(deviceName);
}

int32_t RTESerial::ReadLines(std::string& out) {
    return ReadText(out, Framing::Lines, m_expectedLines, 1000);
}

// ---- NCSerial

NCSerial::NCSerial() : SerialLine(SharedOf<NCSerial>(), {false, true, false}) {}

int32_t NCSerial::Open(const std::string& deviceName) {
    return OpenLine(deviceName);
}

// Reads raw bytes without masking or framing. bytesRead may be null; otherwise it gets the number
// received, also when the block stays short.
int32_t NCSerial::ReadBlock(void* buffer, uint32_t length, uint32_t* bytesRead) {
    Lock hold(m_shared.lock);
    SetLastError(0);
    uint32_t total = 0;
    if (bytesRead)
        *bytesRead = 0;
    int32_t status = SetupReadTimeouts(0);
    if (status != 0)
        return status;
    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    char* bytes = static_cast<char*>(buffer);
    // The block may arrive in pieces: keep what each pass brings.
    while (total < length) {
        uint32_t got = 0;
        // Each pass continues where the last one stopped: for a block of 10 with 4 bytes received,
        // it asks for 6 more at offset 4.
        status = CSerial::Read(bytes + total, length - total, &got, kReadTimeoutMs);
        total += got;
        if (status != 0 && status != kTimeout)
            break;
        if (total >= length)
            break;
        if (clock.Now() - start > std::chrono::milliseconds(kBlockLimitMs))
            break;
        WaitForInput(start + std::chrono::milliseconds(kBlockLimitMs + 1));
    }
    if (bytesRead)
        *bytesRead = total;
    // A short block with no error, or only a timeout, is reported as kReadError; a more specific
    // error is passed on unchanged.
    if (total < length && (LastError() == 0 || LastError() == kTimeout))
        return Fail(kReadError);
    return LastError();
}

// ---- CSerialEx

CSerialEx::CSerialEx() : SerialLine(SharedOf<CSerialEx>(), {true, true, false}) {}

int32_t CSerialEx::Open(const std::string& deviceName) {
    return OpenLine(deviceName);
}

int32_t CSerialEx::ReadLines(std::string& out) {
    return ReadText(out, Framing::Lines, m_expectedLines, 3000);
}

// Waits for one line event and, if that announces received characters, does a single read. Other
// events give kReadError with a count of 0.
int32_t CSerialEx::receive(void* buffer, uint32_t length, uint32_t* bytesRead, uint32_t waitMs,
                           uint32_t intervalMs) {
    Lock hold(m_shared.lock);
    SetLastError(0);
    if (bytesRead)
        *bytesRead = 0;
    int32_t status = SetMask(kReceiveMask);
    if (status != 0)
        return status;
    uint32_t count = 0;
    int32_t result = WaitEvent(waitMs);
    if (result == 0) {
        uint32_t event = TakeEvent();
        if (event & kEvRxChar) {
            Timeouts saved;
            GetTimeouts(saved);
            Timeouts t = saved;
            t.readInterval = intervalMs;
            t.readTotalMultiplier = 0;
            t.readTotalConstant = 0;
            SetTimeouts(t);
            result = CSerial::Read(buffer, length, &count, waitMs);
            // The interval set above holds for this one read; the former timeouts return whether
            // or not it succeeded.
            SetTimeouts(saved);
        } else {
            if ((event & kEvErr) && !(event & kEvBreak))
                TakeCommErrors();
            result = kReadError;
        }
    }
    if (bytesRead)
        *bytesRead = count;
    // Restoring the timeouts may have changed the stored error, so it is set again to match the
    // returned result.
    SetLastError(result);
    return result;
}

// ---- QnwSerial

QnwSerial::QnwSerial() : SerialLine(SharedOf<QnwSerial>(), {true, true, true}) {}

int32_t QnwSerial::Open(const std::string& deviceName) {
    return OpenLine(deviceName);
}

int32_t QnwSerial::ReadReply(std::string& out) {
    return ReadText(out, Framing::Bracket, 1, 2000);
}
