#pragma once
// Keeps the computer from sleeping while a program runs: a sleep inhibitor
// of the login manager (logind, on the system bus), held until the object
// goes. Both programs hold one from start-up on, the control program for its
// acquisitions and the viewer while it follows live data. Where there is no
// login manager, start-up goes on with a diagnostic line.

#include <QString>

namespace support::qt {

class StayAwake {
public:
    // How long the login manager may take to answer.
    static constexpr int kReplyTimeoutMs = 2000;

    StayAwake() = default;
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    // Asks for the inhibitor in the name of who (the program) for the reason
    // why; false (with a diagnostic) when it cannot be had. A second call
    // while one is held keeps the first.
    bool Acquire(const QString& who, const QString& why);
    bool IsHeld() const { return m_fd >= 0; }
    // Lets the computer sleep again.
    void Release();

private:
    int m_fd = -1;
};

} // namespace support::qt
