#include "support/UnplannedExit.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace support {
namespace {

std::atomic<UnplannedExit*> g_armed{nullptr};

// One per thread that armed a guard; exit() destroys it on the thread that
// calls exit(), before anything else. It acts only for the guard armed on
// its own thread and still armed: a thread that merely ends, or one whose
// guard was disarmed, ends nothing.
struct ExitTrap {
    UnplannedExit* armedHere = nullptr;
    ~ExitTrap() {
        UnplannedExit* armed = armedHere;
        if (armed != nullptr && g_armed.compare_exchange_strong(armed, nullptr))
            armedHere->End();
    }
};

ExitTrap& TrapOfThisThread() {
    static thread_local ExitTrap trap;
    return trap;
}

} // namespace

UnplannedExit::UnplannedExit(std::function<int()> end, std::chrono::milliseconds bound)
    : m_end(std::move(end)), m_bound(bound) {}

UnplannedExit::~UnplannedExit() { Disarm(); }

bool UnplannedExit::Arm() {
    UnplannedExit* none = nullptr;
    if (!g_armed.compare_exchange_strong(none, this) && none != this)
        return false;
    TrapOfThisThread().armedHere = this;
    return true;
}

void UnplannedExit::Disarm() {
    UnplannedExit* self = this;
    g_armed.compare_exchange_strong(self, nullptr);
}

bool UnplannedExit::Armed() const { return g_armed.load() == this; }

void UnplannedExit::End() {
    g_armed.store(nullptr);
    const std::chrono::milliseconds bound = m_bound;
    std::thread([bound] {
        std::this_thread::sleep_for(bound);
        static const char text[] = "The program's end has not ended in time: it ends now.\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(kBoundExitCode);
    }).detach();
    int status = 1;
    try {
        status = m_end ? m_end() : 1;
    } catch (...) {
        status = 1;
    }
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace support
