#pragma once
// How long the tests of the whole program let the GUI thread be held, and a
// watch of the longest time it was.

#include "DiskSyncs.h"
#include "EmulatedProgram.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace programtest {

// QM_TIMING_SLACK, at least 1: the factor the bounds allow where the tests
// share a busy machine.
inline int Slack() {
    return std::max(1, qEnvironmentVariableIntValue("QM_TIMING_SLACK"));
}

// How long the GUI thread may be held at a time: 50 ms, times the slack.
inline int HeldBoundMs() {
    return 50 * Slack();
}

// The longest time between two ticks of a 5 ms timer on the GUI thread, and
// what the test was doing then. What a test marks as apart (a window being
// made and first shown, a run being stored at its end: work that costs what
// it costs, more under the sanitizers than the bound) is kept apart, for a
// looser check of its own. The time the GUI thread spent waiting for the
// disk to sync a file (a stored run, the settings) does not count: the
// tests bound waits for devices and for other threads, and a disk busy for
// other programs makes that wait as long as it likes.
class GuiWatch {
public:
    GuiWatch() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_since.start();
        m_syncedBefore = MainThreadSyncTime();
        m_timer.start();
    }
    void Doing(std::string what, bool apart = false) {
        Tick();
        m_doing = std::move(what);
        m_apart = apart;
    }
    qint64 WorstMs() const { return m_worst[0]; }
    const std::string& WorstDuring() const { return m_worstDuring[0]; }
    qint64 WorstApartMs() const { return m_worst[1]; }
    const std::string& WorstApartDuring() const { return m_worstDuring[1]; }

private:
    void Tick() {
        const std::chrono::milliseconds synced = MainThreadSyncTime();
        const qint64 gap = m_since.restart() - (synced - m_syncedBefore).count();
        m_syncedBefore = synced;
        const int kind = m_apart ? 1 : 0;
        if (gap > m_worst[kind]) {
            m_worst[kind] = gap;
            m_worstDuring[kind] = m_doing;
        }
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    std::chrono::milliseconds m_syncedBefore{0};
    qint64 m_worst[2] = {0, 0};
    std::string m_doing;
    std::string m_worstDuring[2];
    bool m_apart = false;
};

// Runs the event loop for ms.
inline void Spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    WaitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

} // namespace programtest
