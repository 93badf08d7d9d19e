/*
 * Provides serial port access on Linux behind COM-style names, numeric status codes, event masks
 * and read time-outs. Open resolves the name, takes the device exclusively, puts it in raw mode
 * and applies default settings; the other operations then work on that descriptor and the control
 * block kept beside it. Reads, writes and event waits are loops over non-blocking calls that sleep
 * in WaitOnPort between attempts. Line errors come from running kernel counts compared with two
 * separate baselines, one for WaitEvent and one for TakeCommErrors. The resolver and the count
 * reader can be replaced for the whole process under a lock.
 */
#include "devices/Serial.h"

#include "support/Clock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

struct ResolverSlot {
    std::mutex lock;
    PortResolver resolver;
};

ResolverSlot& Resolver() {
    // A local static is built on first use, so the slot is ready even when called during the
    // start-up of other static objects.
    static ResolverSlot slot;
    return slot;
}

struct CountReaderSlot {
    std::mutex lock;
    LineCountReader reader;
};

CountReaderSlot& CountReader() {
    static CountReaderSlot slot;
    return slot;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters: toupper is undefined for negative values, which a plain char above 127
        // may have.
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

// Maps a COM name to a device path, with ports counted from 1 and devices from 0: "COM3" gives
// "/dev/ttyS2". An empty result means the name is not acceptable.
std::string DefaultPortPath(const std::string& name) {
    std::string rest = name;
    static const char kDevicePrefix[] = "\\\\.\\";
    if (rest.rfind(kDevicePrefix, 0) == 0)
        rest = rest.substr(sizeof(kDevicePrefix) - 1);
    // At most three digits get through, so the number cannot exceed 999 and the sum below cannot
    // overflow.
    if (StartsWithNoCase(rest, "COM") && rest.size() > 3 && rest.size() <= 6) {
        int number = 0;
        for (size_t i = 3; i < rest.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return std::string();
            number = number * 10 + (rest[i] - '0');
        }
        if (number < 1 || number > 256)
            return std::string();
        return "/dev/ttyS" + std::to_string(number - 1);
    }
    // A device path as it is, but nothing that climbs out of /dev.
    if (rest.rfind("/dev/", 0) == 0 && rest.find("/..") == std::string::npos)
        return rest;
    return std::string();
}

std::string ResolvePortName(const std::string& name) {
    // The resolver is copied under the lock and called after its release, so a slow resolver
    // blocks nobody and one that calls SetPortResolver does not deadlock.
    PortResolver resolver;
    {
        std::lock_guard<std::mutex> hold(Resolver().lock);
        resolver = Resolver().resolver;
    }
    return resolver ? resolver(name) : DefaultPortPath(name);
}

void SetPortResolver(PortResolver resolver) {
    std::lock_guard<std::mutex> hold(Resolver().lock);
    Resolver().resolver = std::move(resolver);
}

// Folds errno values into the status codes the port reports. Values without a case of their own
// become kGeneralFailure, so a failure never turns into 0.
int32_t StatusFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return kFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return kAccessDenied;
    case ENOTTY:
        return kInvalidFunction;
    case EINVAL:
        return kInvalidParameter;
    case EIO:
        return kIoDevice;
    case ETIMEDOUT:
        return kTimeout;
    default:
        return kGeneralFailure;
    }
}

// Fills the counts from the driver. On failure it returns false and leaves the output as it was;
// pseudo-terminals, for one, keep no such counts.
bool KernelLineCounts(int fd, LineCounts& out) {
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return false;
    out.frame = static_cast<uint32_t>(counts.frame);
    out.parity = static_cast<uint32_t>(counts.parity);
    out.overrun = static_cast<uint32_t>(counts.overrun);
    out.bufferOverrun = static_cast<uint32_t>(counts.buf_overrun);
    out.breaks = static_cast<uint32_t>(counts.brk);
    return true;
}

bool ReadLineCounts(int fd, LineCounts& out) {
    // Copied under the lock and called outside it, as with the port resolver.
    LineCountReader reader;
    {
        std::lock_guard<std::mutex> hold(CountReader().lock);
        reader = CountReader().reader;
    }
    return reader ? reader(fd, out) : KernelLineCounts(fd, out);
}

void SetLineCountReader(LineCountReader reader) {
    std::lock_guard<std::mutex> hold(CountReader().lock);
    CountReader().reader = std::move(reader);
}

uint32_t LineErrorsBetween(const LineCounts& before, const LineCounts& after) {
    // Any change counts, also one through a wrap-around of the count.
    uint32_t errors = 0;
    // Each kind of error sets one bit however often it happened: parity going from 4 to 9 gives
    // the same result as from 4 to 5.
    if (after.bufferOverrun != before.bufferOverrun)
        errors |= kCeRxOver;
    if (after.overrun != before.overrun)
        errors |= kCeOverrun;
    if (after.parity != before.parity)
        errors |= kCeRxParity;
    if (after.frame != before.frame)
        errors |= kCeFrame;
    if (after.breaks != before.breaks)
        errors |= kCeBreak;
    return errors;
}

// Translates error bits into event bits. A buffer overrun alone produces no event here, though
// LineErrorsBetween reports it.
uint32_t LineEventsBetween(const LineCounts& before, const LineCounts& after) {
    const uint32_t errors = LineErrorsBetween(before, after);
    uint32_t events = 0;
    // A line-status error is a frame, parity or overrun error.
    if (errors & (kCeFrame | kCeRxParity | kCeOverrun))
        events |= kEvErr;
    if (errors & kCeBreak)
        events |= kEvBreak;
    return events;
}

} // namespace serial

using namespace serial;

namespace {

// As the read interval this is a mode switch and not a duration; Read tests for it before doing
// any arithmetic with the interval.
constexpr uint32_t kNoInterval = 0xFFFFFFFF;
// The step of a wait that cannot sleep on the port: under a test clock, and
// while a purge lets the written bytes go.
constexpr auto kPollStep = std::chrono::milliseconds(1);
// How often an event wait looks at what poll() cannot wait for: the modem
// lines and the line-error counts.
constexpr auto kStatusStep = std::chrono::milliseconds(20);
// How long a purge waits for written bytes to leave the port.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);

using TimePoint = support::Clock::TimePoint;

// Waits until the port is ready for `events` (POLLIN, POLLOUT; 0 for none)
// or until the deadline. On the real clock the thread sleeps in poll() and
// takes no processor time; under a test clock it looks once and sleeps one
// step of that clock, so that the test's time decides.
void WaitOnPort(int fd, short events, support::Clock& clock, TimePoint deadline) {
    const auto now = clock.Now();
    if (now >= deadline)
        return;
    // Any clock other than the steady one is taken for a test clock. Sleeping in poll() would then
    // spend real time while the test's time stood still.
    if (dynamic_cast<support::SteadyClock*>(&clock) == nullptr) {
        if (events != 0) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & events))
                return;
        }
        clock.Sleep(kPollStep);
        return;
    }
    // Rounded up, because 0.4 ms cut to 0 would make poll() return at once and the calling loop
    // spin until the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (events == 0) {
        clock.Sleep(wait);
        return;
    }
    // poll() takes an int, so a longer wait is clamped. Waking early does no harm to Read, Write
    // and WaitEvent, which check their own deadlines again.
    const int timeoutMs =
        static_cast<int>(std::min<int64_t>(wait.count(), std::numeric_limits<int>::max()));
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    // A port that has hung up or failed is ready at once for ever; the next
    // read or write tells the caller. Until then, keep the old pace rather
    // than spin.
    if (n > 0 && !(p.revents & events))
        clock.Sleep(kPollStep);
}

// Opens a serial device path for exclusive use; -1 with errno set on failure.
int OpenExclusive(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a carrier and makes later reads and writes return
    // at once, which the time-out loops rely on. O_NOCTTY stops the port from becoming the
    // controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!::isatty(fd)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = ENOTTY;
        return -1;
    }
    // Other programs that honour advisory locks, and root, which ignores
    // the terminal's exclusive mode, are kept out by the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        // A lock held elsewhere is reported as EBUSY, the value that ProbeComPort recognises as a
        // port in use.
        errno = (err == EWOULDBLOCK) ? EBUSY : err;
        return -1;
    }
    return fd;
}

bool SpeedFromBaud(uint32_t baud, speed_t& speed) {
    static const struct {
        uint32_t baud;
        speed_t speed;
    } table[] = {{110, B110},       {300, B300},      {600, B600},       {1200, B1200},
                 {2400, B2400},     {4800, B4800},    {9600, B9600},     {19200, B19200},
                 {38400, B38400},   {57600, B57600},  {115200, B115200}, {230400, B230400},
                 {460800, B460800}, {921600, B921600}};
    // termios takes speed codes and not plain numbers, so a rate missing from the table is refused
    // rather than rounded to a neighbour.
    for (const auto& entry : table) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

void SetModemLine(int fd, int line, bool on) {
    // Not every device has modem lines (pseudo-terminals have none).
    (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

// Tries the port by opening and closing it: 0 means it could be opened, 1 that there is no such
// port, 2 that it is busy or access is denied, and -1 any other failure. A port this process
// already holds also gives 2, since the lock belongs to the other open descriptor.
int ProbeComPort(const std::string& deviceName) {
    std::string path = ResolvePortName(deviceName);
    if (path.empty())
        return 1;
    int fd = OpenExclusive(path);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return 1;
        case EBUSY:
        case EACCES:
        case EPERM:
            return 2;
        default:
            return -1;
        }
    }
    ::close(fd);
    return 0;
}

CSerial::CSerial() = default;

CSerial::~CSerial() {
    if (m_fd >= 0)
        CloseHandle();
}

// Gives up exclusive mode while the descriptor is still valid; closing it then releases the lock.
// The -1 marks the port as closed and makes a second call do nothing.
void CSerial::CloseHandle() {
    if (m_fd < 0)
        return;
    (void)::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

int32_t CSerial::Open(int portNumber, uint32_t inQueue, uint32_t outQueue) {
    if (portNumber < 1 || portNumber > 256)
        return 1;
    return Open("\\\\.\\COM" + std::to_string(portNumber), inQueue, outQueue);
}

int32_t CSerial::Open(const std::string& deviceName, uint32_t /*inQueue*/, uint32_t /*outQueue*/) {
    // The driver's queue sizes cannot be chosen here; its own are larger.
    m_lastError = 0;
    if (m_fd >= 0) {
        m_lastError = kAlreadyOpen;
        // The old descriptor has to go first, because its lock would make OpenExclusive fail when
        // the same port is opened again.
        Close();
    }
    std::string path = ResolvePortName(deviceName);
    if (path.empty())
        return Fail(kFileNotFound);
    int fd = OpenExclusive(path);
    if (fd < 0)
        return Fail(StatusFromErrno(errno));
    // Exclusive mode keeps other users out; root ignores it, hence the lock.
    (void)::ioctl(fd, TIOCEXCL);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        // Saved before close() can overwrite it.
        int err = errno;
        ::close(fd);
        return Fail(StatusFromErrno(err));
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns immediately with whatever is there, possibly nothing. Waiting
    // is left to Read and its own time-outs.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(StatusFromErrno(err));
    }
    // A port starts without input from before it was opened.
    ::tcflush(fd, TCIFLUSH);
    // The descriptor must be stored before the setup calls below, since each of them starts with
    // BeginCall and fails on a closed port.
    m_fd = fd;
    m_lastEvent = 0xFFFFFFFF;
    m_dcb = ControlBlock{};
    m_timeouts = Timeouts{};
    // Line errors count from here on.
    m_clearedCounts = LineCounts{};
    m_haveCounts = ReadLineCounts(fd, m_clearedCounts);
    // Both baselines start equal and then move separately: this one when WaitEvent reports an
    // event, the other when TakeCommErrors is called.
    m_eventCounts = m_clearedCounts;

    SetMask(kDefaultEventMask);
    // Setup and SetupHandshaking each copy the current control block and change their own part, so
    // the second call keeps the line format set by the first.
    Setup(9600, 8, 0, 0);
    SetupReadTimeouts(0);
    int32_t status = SetupHandshaking(0);
    return status;
}

int32_t CSerial::Close() {
    CloseHandle();
    m_lastError = 0;
    return 0;
}

// Common start of the port operations: clears the last error and fails if the port is not open.
// Callers leave as soon as the result is not 0.
int32_t CSerial::BeginCall() {
    m_lastError = 0;
    if (m_fd < 0)
        return Fail(kNotOpen);
    return 0;
}

// Checks the whole block, then translates it into terminal settings. The range checks come before
// the port is touched, and the dataBits check also keeps the index into the size table between 0
// and 3.
int32_t CSerial::ApplyControlBlock(const ControlBlock& block) {
    speed_t speed;
    if (!SpeedFromBaud(block.baudRate, speed))
        return Fail(kInvalidParameter);
    if (block.dataBits < 5 || block.dataBits > 8 || block.parity > 4 || block.stopBits > 2)
        return Fail(kInvalidParameter);
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return Fail(StatusFromErrno(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);

    // The size is a field of several bits, so the old value is cleared before the new one is set.
    // Seven data bits pick sizes[2], which is CS7.
    tio.c_cflag &= ~CSIZE;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[block.dataBits - 5];

    // CMSPAR turns odd and even into a constant parity bit: with PARODD it is mark, without it
    // space. All three flags are cleared first so that nothing remains from an earlier parity.
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (block.parity) {
    case 1: // odd
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 2: // even
        tio.c_cflag |= PARENB;
        break;
    case 3: // mark
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4: // space
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (block.parityCheck)
        tio.c_iflag |= INPCK;
    else
        tio.c_iflag &= ~INPCK;

    // termios has a single flag for this, so the values 1 and 2 lead to the same setting.
    if (block.stopBits == 0)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;

    // One flag covers both RTS and CTS, so asking for either side turns on both.
    if (block.ctsOutFlow || block.rtsControl == 2)
        tio.c_cflag |= CRTSCTS;
    else
        tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // IXON makes our output obey the other side's XOFF, while IXOFF makes the driver send XOFF
    // when our input fills up.
    if (block.xonOut)
        tio.c_iflag |= IXON;
    if (block.xonIn)
        tio.c_iflag |= IXOFF;

    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return Fail(StatusFromErrno(errno));
    // Remembered only after the driver took the settings, so a refused block leaves the previous
    // one in force for the getters and for later changes.
    m_dcb = block;
    return 0;
}

int32_t CSerial::Setup(uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    if (int32_t status = BeginCall())
        return status;
    // Starting from the current block keeps the handshaking that was chosen before.
    ControlBlock block = m_dcb;
    block.baudRate = baudRate;
    block.dataBits = dataBits;
    block.parity = parity;
    block.stopBits = stopBits;
    block.parityCheck = parity != 0;
    return ApplyControlBlock(block);
}

int32_t CSerial::SetEventChar(uint8_t character, bool adjustMask) {
    if (int32_t status = BeginCall())
        return status;
    if (adjustMask) {
        int32_t status = SetMask(m_eventMask | kEvRxFlag);
        if (status != 0)
            return status;
    }
    m_dcb.eventChar = character;
    return 0;
}

int32_t CSerial::SetMask(uint32_t mask) {
    if (int32_t status = BeginCall())
        return status;
    m_eventMask = mask;
    return 0;
}

// Waits for an event in the mask and leaves it in m_lastEvent for TakeEvent. Several events found
// in the same pass are reported together as one value.
int32_t CSerial::WaitEvent(uint32_t timeoutMs) {
    if (int32_t status = BeginCall())
        return status;
    support::Clock& clock = support::SystemClock();
    const auto deadline = clock.Now() + std::chrono::milliseconds(timeoutMs);
    int startLines = 0;
    // Modem lines are compared with their state at the start of this call, so a change between two
    // calls goes unnoticed. A device without modem lines is simply not watched for them.
    const bool haveLines = ::ioctl(m_fd, TIOCMGET, &startLines) == 0;
    const bool watchData = (m_eventMask & (kEvRxChar | kEvRxFlag)) != 0;
    const bool watchLines = haveLines && (m_eventMask & (kEvCts | kEvDsr | kEvRlsd | kEvRing));
    const bool watchErrors = (m_eventMask & (kEvErr | kEvBreak)) != 0;
    for (;;) {
        uint32_t event = 0;
        if (watchData) {
            int waiting = 0;
            if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
                return Fail(StatusFromErrno(errno));
            if (waiting > 0)
                event |= kEvRxChar & m_eventMask;
        }
        if (watchLines) {
            int lines = 0;
            if (::ioctl(m_fd, TIOCMGET, &lines) == 0) {
                // XOR leaves the lines that differ, in either direction. If CTS was on and now CTS
                // and DSR are on, only the DSR bit remains.
                int changed = lines ^ startLines;
                if (changed & TIOCM_CTS)
                    event |= kEvCts & m_eventMask;
                if (changed & TIOCM_DSR)
                    event |= kEvDsr & m_eventMask;
                if (changed & TIOCM_CD)
                    event |= kEvRlsd & m_eventMask;
                if (changed & TIOCM_RI)
                    event |= kEvRing & m_eventMask;
            }
        }
        // Errors and breaks counted since the last event, also those that
        // came while nobody waited.
        LineCounts counts;
        const bool haveCounts = watchErrors && ReadLineCounts(m_fd, counts);
        if (haveCounts) {
            // The first counts that can be read become the baseline. There is nothing older to
            // compare them with, so they raise no error event in this pass.
            if (!m_haveCounts) {
                m_haveCounts = true;
                m_clearedCounts = m_eventCounts = counts;
            }
            event |= LineEventsBetween(m_eventCounts, counts) & m_eventMask;
        }
        if (event != 0) {
            m_lastEvent = event;
            // The baseline moves only when an event is returned, so each counted error is reported
            // to one wait and not to the next.
            if (haveCounts)
                m_eventCounts = counts;
            return 0;
        }
        const auto now = clock.Now();
        // Tested after the look at the port, so a time-out of 0 still checks once.
        if (now >= deadline)
            return Fail(kTimeout);
        // Data wakes the wait at once; the lines and the counts are looked
        // at every status step.
        auto until = deadline;
        // poll() wakes for data only, so with lines or counts to watch the sleep is cut into steps
        // of 20 ms.
        if (watchLines || haveCounts)
            until = std::min(until, now + kStatusStep);
        WaitOnPort(m_fd, watchData ? POLLIN : 0, clock, until);
    }
}

// Mode 0 is no handshaking, 1 uses the hardware lines and 2 uses XON/XOFF. Any other mode is
// refused before anything changes.
int32_t CSerial::SetupHandshaking(int mode) {
    if (int32_t status = BeginCall())
        return status;
    ControlBlock block = m_dcb;
    switch (mode) {
    case 0:
        block.ctsOutFlow = block.dsrOutFlow = false;
        block.dtrControl = block.rtsControl = 0;
        block.xonOut = block.xonIn = false;
        break;
    case 1:
        block.ctsOutFlow = block.dsrOutFlow = true;
        block.dtrControl = block.rtsControl = 2;
        block.xonOut = block.xonIn = false;
        break;
    case 2:
        block.ctsOutFlow = block.dsrOutFlow = false;
        block.dtrControl = block.rtsControl = 0;
        block.xonOut = block.xonIn = true;
        break;
    default:
        return Fail(kInvalidArgument);
    }
    int32_t status = ApplyControlBlock(block);
    if (status != 0)
        return status;
    // Disabled lines are held low; in handshake mode the port is ready.
    SetModemLine(m_fd, TIOCM_DTR, block.dtrControl != 0);
    // With RTS in handshake mode the driver moves the line itself, so it is not set by hand.
    if (block.rtsControl != 2)
        SetModemLine(m_fd, TIOCM_RTS, block.rtsControl != 0);
    return 0;
}

// Mode 0 makes Read return at once with what has arrived. Mode 1 sets no end of its own, so Read
// goes on until the buffer is full or the caller's time-out passes.
int32_t CSerial::SetupReadTimeouts(int mode) {
    if (int32_t status = BeginCall())
        return status;
    if (mode != 0 && mode != 1)
        return Fail(kInvalidArgument);
    m_timeouts.readInterval = (mode == 0) ? kNoInterval : 0;
    m_timeouts.readTotalMultiplier = 0;
    m_timeouts.readTotalConstant = 0;
    return 0;
}

int32_t CSerial::GetTimeouts(Timeouts& out) {
    if (int32_t status = BeginCall())
        return status;
    out = m_timeouts;
    return 0;
}

int32_t CSerial::SetTimeouts(const Timeouts& timeouts) {
    if (int32_t status = BeginCall())
        return status;
    m_timeouts = timeouts;
    return 0;
}

int32_t CSerial::GetBaudRate() {
    if (BeginCall() != 0)
        return -1;
    // The getters answer from the stored control block and do not ask the driver; -1 stands for a
    // closed port.
    return static_cast<int32_t>(m_dcb.baudRate);
}

int32_t CSerial::GetDataBits() {
    if (BeginCall() != 0)
        return -1;
    return m_dcb.dataBits;
}

int32_t CSerial::GetParity() {
    if (BeginCall() != 0)
        return -1;
    return m_dcb.parityCheck ? m_dcb.parity : 0;
}

int32_t CSerial::GetStopBits() {
    if (BeginCall() != 0)
        return -1;
    return m_dcb.stopBits;
}

int32_t CSerial::GetHandshaking() {
    if (BeginCall() != 0)
        return -1;
    // Both lines must be in handshake mode to count as hardware handshaking, and likewise both
    // directions below for XON/XOFF.
    if (m_dcb.dtrControl == 2 && m_dcb.rtsControl == 2)
        return 1;
    if (m_dcb.xonOut && m_dcb.xonIn)
        return 2;
    return 0;
}

uint32_t CSerial::GetEventMask() {
    if (BeginCall() != 0)
        return 0;
    return m_eventMask;
}

uint8_t CSerial::GetEventChar() {
    if (BeginCall() != 0)
        return 0;
    return m_dcb.eventChar;
}

int32_t CSerial::Write(const char* text, uint32_t* written, uint32_t timeoutMs) {
    // A null text counts as length 0, so the call below writes nothing and succeeds if the port is
    // open.
    uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    return Write(text, length, written, timeoutMs);
}

int32_t CSerial::Write(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs) {
    uint32_t local = 0;
    // The count refers directly to the caller's variable, so after a time-out or an error it still
    // tells how many bytes the driver took.
    uint32_t& count = written ? *written : local;
    count = 0;
    if (int32_t status = BeginCall())
        return status;
    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    const auto limit = std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(buffer);
    while (count < length) {
        ssize_t n = ::write(m_fd, bytes + count, length - count);
        if (n > 0) {
            count += static_cast<uint32_t>(n);
            continue;
        }
        // A full output buffer or an interrupting signal is not a failure; the loop waits and
        // tries again.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return Fail(StatusFromErrno(errno));
        // The limit covers the whole write and is not restarted by progress. It is checked only
        // after an attempt, so even a limit of 0 tries once.
        if (clock.Now() - start >= limit)
            return Fail(kTimeout);
        WaitOnPort(m_fd, POLLOUT, clock, start + limit);
    }
    return 0;
}

// Reads until the buffer is full, one of the port's own time-outs ends the read, or the caller's
// time-out passes. The first two return 0 and may deliver fewer bytes than asked for, so callers
// must look at the count.
int32_t CSerial::Read(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
    uint32_t local = 0;
    uint32_t& count = read ? *read : local;
    count = 0;
    if (int32_t status = BeginCall())
        return status;
    char* bytes = static_cast<char*>(buffer);
    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    const auto limit = std::chrono::milliseconds(timeoutMs);

    const Timeouts t = m_timeouts;
    const bool immediate =
        t.readInterval == kNoInterval && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
    // A total read time-out completes the read with what has arrived.
    const uint64_t totalMs =
        uint64_t(t.readTotalMultiplier) * length + uint64_t(t.readTotalConstant);
    // No interval combined with a total time-out means: wait for the first bytes, then return with
    // them without filling the buffer.
    const bool anyByteEnds = t.readInterval == kNoInterval && !immediate;
    auto lastByte = start;

    for (;;) {
        if (count < length) {
            ssize_t n = ::read(m_fd, bytes + count, length - count);
            if (n > 0) {
                count += static_cast<uint32_t>(n);
                // Each arrival restarts the silence interval, while the total time-out keeps
                // running from the start.
                lastByte = clock.Now();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return Fail(StatusFromErrno(errno));
            }
        }
        if (immediate || count >= length)
            return 0;
        const auto now = clock.Now();
        if (count > 0 && anyByteEnds)
            return 0;
        // The nearest of the read's own ends: the line silent for the
        // interval, the total time-out, the caller's time-out.
        TimePoint until = start + limit;
        // The interval applies only after a first byte, so a line that stays silent from the start
        // does not end the read this way.
        if (count > 0 && t.readInterval != 0 && t.readInterval != kNoInterval) {
            const auto intervalEnd = lastByte + std::chrono::milliseconds(t.readInterval);
            if (now >= intervalEnd)
                return 0;
            // With an interval of 20 ms, a last byte at 100 ms and a limit of 1000 ms, the wait
            // ends at 120 ms.
            until = std::min(until, intervalEnd);
        }
        // A total of 0 means no total time-out. When one does expire, the read succeeds even with
        // no bytes.
        if (totalMs > 0) {
            const auto totalEnd = start + std::chrono::milliseconds(totalMs);
            if (now >= totalEnd)
                return 0;
            until = std::min(until, totalEnd);
        }
        // Checked after the read's own ends, so if both have passed the read completes instead of
        // failing. Bytes already received stay in the buffer and in the count.
        if (now - start >= limit)
            return Fail(kTimeout);
        WaitOnPort(m_fd, POLLIN, clock, until);
    }
}

// Returns nothing: the caller has to read to learn whether input came or the deadline passed. On a
// closed port it returns at once without waiting.
void CSerial::WaitForInput(TimePoint deadline) {
    if (m_fd >= 0)
        WaitOnPort(m_fd, POLLIN, support::SystemClock(), deadline);
}

int32_t CSerial::Purge() {
    if (int32_t status = BeginCall())
        return status;
    // Flushing the output would throw away bytes not yet sent: let them go
    // first, for a bounded time, then discard only what has come in.
    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    for (;;) {
        int pending = 0;
        // A device that cannot tell its pending output skips the wait and goes straight to the
        // input flush.
        if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0 || pending <= 0)
            break;
        // Flow control can hold output back indefinitely, so the wait is bounded. Bytes still
        // pending after 500 ms stay queued, as only the input is flushed.
        if (clock.Now() - start >= kDrainLimit)
            break;
        clock.Sleep(kPollStep);
    }
    if (::tcflush(m_fd, TCIFLUSH) != 0)
        return Fail(StatusFromErrno(errno));
    return 0;
}

// Hands out the last event once. 0xFFFFFFFF means there has been none since the previous call or
// since the port was opened.
uint32_t CSerial::TakeEvent() {
    uint32_t event = m_lastEvent;
    m_lastEvent = 0xFFFFFFFF;
    return event;
}

// Returns the kinds of line error counted since the previous call and starts counting afresh. A
// closed port or unreadable counts give 0, and the last error is not touched.
uint32_t CSerial::TakeCommErrors() {
    if (m_fd < 0)
        return 0;
    LineCounts now;
    if (!ReadLineCounts(m_fd, now))
        return 0;
    if (!m_haveCounts) {
        // Counts that could not be read at the open start from here.
        m_haveCounts = true;
        m_clearedCounts = m_eventCounts = now;
        return 0;
    }
    const uint32_t errors = LineErrorsBetween(m_clearedCounts, now);
    // Only this baseline moves, so asking for errors here does not take an error event away from
    // WaitEvent.
    m_clearedCounts = now;
    return errors;
}
