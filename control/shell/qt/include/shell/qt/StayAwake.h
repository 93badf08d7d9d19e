#pragma once
// Keeps the computer from sleeping while the control program runs: a sleep
// inhibitor of the login manager (logind, on the system bus), held until
// the object goes. Where there is no login manager, start-up goes on with a
// log line.

#include <QObject>

class StayAwake {
public:
    StayAwake() = default;
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    // Asks for the inhibitor; false (with a diagnostic) when it cannot be had.
    bool Acquire(const QString& who, const QString& why);
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
