/*
 * Turns SIGTERM, SIGHUP and SIGINT into a Qt signal and puts a time limit on the shutdown that
 * follows. The handler writes the signal's number to a pipe, a notifier wakes OnReadable, and that
 * starts the watchdog and emits endRequested. Destroying the object calls the watchdog off.
 */
#include "support/qt/EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace support::qt {
namespace {

// The pipe's end the handler writes to; -1 while no object has the signals.
std::atomic<int> g_writeFd{-1};

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnEndSignal(int signal) {
    // The handler may interrupt code that is about to read errno, so write must not leave its own
    // value there.
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

void DefaultHandling() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

EndSignals::EndSignals(std::chrono::milliseconds bound, QObject* parent) : QObject(parent), m_bound(bound) {}

EndSignals::~EndSignals() {
    if (m_watchdog.joinable()) {
        {
            // Set under the lock so the watchdog cannot miss the wake-up between its test and its
            // wait.
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = true;
        }
        m_wake.notify_all();
        m_watchdog.join();
    }
    if (m_installed) {
        // The handler is detached before the pipe closes, so a later signal does not write to a
        // closed or reused descriptor.
        DefaultHandling();
        g_writeFd = -1;
    }
    m_notifier.reset();
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

bool EndSignals::Install() {
    if (m_installed)
        return true;
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot stall the handler, and OnReadable's loop ends
    // once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    int none = -1;
    // Claims the signals only if no other object holds them.
    if (!g_writeFd.compare_exchange_strong(none, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            DefaultHandling();
            g_writeFd = -1;
            return false;
        }
    }
    m_installed = true;
    return true;
}

void EndSignals::OnReadable() {
    unsigned char numbers[16];
    int first = 0;
    for (;;) {
        const ssize_t got = ::read(m_readFd, numbers, sizeof numbers);
        if (got > 0) {
            if (first == 0)
                first = numbers[0];
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (first == 0 || m_signal != 0)
        return; // asked once already: the end is under way
    m_signal = first;
    // The watchdog starts before the emit, because a slot may itself hang while ending the
    // program.
    Watch(first);
    emit endRequested(first);
}

void EndSignals::Watch(int signal) {
    m_watchdog = std::thread([this, signal] {
        std::unique_lock<std::mutex> hold(m_lock);
        // True means the destructor ran in time. Otherwise _exit skips all cleanup, which might
        // hang too, with status 143 for SIGTERM (128 + 15).
        if (m_wake.wait_for(hold, m_bound, [this] { return m_ended; }))
            return;
        static const char text[] =
            "The program was asked to end and has not ended in time: it ends now.\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + signal);
    });
}

} // namespace support::qt
