#pragma once
// Keeps the computer from sleeping while a program runs: a sleep inhibitor
// of the login manager (logind, on the system bus), held until the object
// goes. Both programs try for one quietly at start-up, the control program
// for its acquisitions and the viewer while it follows live data; where
// there is no login manager, the diagnostic line comes when it matters (a
// run starts, the viewer follows one), once.

#include <QString>

#include <string>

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
    // why; false when it cannot be had, with a diagnostic the first time
    // only. A second call while one is held keeps the first.
    bool Acquire(const QString& who, const QString& why);
    // Acquire without a word: why it failed is kept (WhyNotHeld).
    bool TryAcquire(const QString& who, const QString& why);
    bool IsHeld() const { return m_fd >= 0; }
    // Why the last try failed; empty while held or before any try.
    const std::string& WhyNotHeld() const { return m_whyNot; }
    // Lets the computer sleep again.
    void Release();

private:
    bool Ask(const QString& who, const QString& why);

    int m_fd = -1;
    std::string m_whyNot;
    bool m_said = false;
};

} // namespace support::qt
