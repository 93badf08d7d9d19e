#pragma once
// The signals by which the system or the user asks a program to end -
// SIGTERM (a shutdown, a service manager, kill), SIGHUP (the end of the
// session: a logout) and SIGINT (Ctrl+C in the terminal that started it,
// sent to its whole process group) - turned into one call on the GUI
// thread, so that the program ends as its own Exit ends it: its closing
// steps run in order.
//
// The handler does only what a handler may: it writes the signal's number
// into a pipe, whose other end a socket notifier reads on the GUI thread;
// endRequested is then emitted once. From that moment the program has the
// bound to end: a watchdog thread ends the process with 128 + the signal's
// number when it is still there after the bound, so that a step that hangs
// never keeps a program alive that the system wants gone. A second signal
// changes nothing. One object per process; destroying it (once the program
// has ended its closing steps) stops the watchdog and gives the signals
// their default handling back.

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace support::qt {

class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(std::chrono::milliseconds bound, QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Installs the handlers; false when the pipe or a handler cannot be
    // had (the signals then end the program as they would without it), or
    // when another object has them.
    bool Install();
    // Whether an end was asked for, and by which signal (0: none).
    int Requested() const { return m_signal; }

signals:
    void endRequested(int signal);

private:
    void OnReadable();
    void Watch(int signal);

    std::chrono::milliseconds m_bound;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_installed = false;
    int m_signal = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_watchdog;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
};

} // namespace support::qt
