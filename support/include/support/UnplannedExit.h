#pragma once
// An exit() the program did not plan, turned into an end of its own.
//
// A library may end the process with exit() from deep inside the program:
// Qt's X11 platform does so from inside the event loop when its connection
// to the display breaks (the X server ends before the program at a logout,
// a remote desktop's connection drops). None of the program's closing steps
// would run then, and the static objects would be destroyed while the
// program's threads still use them.
//
// While an UnplannedExit is armed, an exit() called on the thread that armed
// it (the GUI thread) first runs the program's end and then ends the
// process at once (_exit) with the status that end answers. The end runs
// before any static object is destroyed and before any atexit handler: exit()
// destroys the calling thread's thread_local objects first of all, and the
// guard is one of them. The end must not need what has gone: a program that
// lost its display shows no window, touches no widget and runs no event
// loop in it. An exception that leaves the end counts as status 1.
//
// The end has a bound: a watchdog ends the process with kBoundExitCode when
// it is still there after the bound. Disarm before the program's own end runs
// (after its event loop has returned), so that its own return from main passes
// through; the destructor disarms too. One armed object per process.

#include <chrono>
#include <functional>

namespace support {

class UnplannedExit {
public:
    static constexpr int kBoundExitCode = 1;

    // end answers the process's exit status.
    UnplannedExit(std::function<int()> end, std::chrono::milliseconds bound);
    ~UnplannedExit();
    UnplannedExit(const UnplannedExit&) = delete;
    UnplannedExit& operator=(const UnplannedExit&) = delete;

    // Arms the guard on the calling thread; false when another object is armed.
    bool Arm();
    void Disarm();
    bool Armed() const;

    // Runs the end and ends the process (what an unplanned exit() does).
    [[noreturn]] void End();

private:
    std::function<int()> m_end;
    std::chrono::milliseconds m_bound;
};

} // namespace support
