#pragma once
// The temperature controller's reading of one point, taken on a reader
// thread of its own while the point is measured, so that no engine holds the
// engines' lock while the controller answers (a controller may take tens of
// milliseconds for a reading, and one that has stopped answering seconds).
//
// A point's reading is begun when its measurement starts and taken when the
// point is written. It belongs to that point only: a reading not back when
// the point is written is missing there, and its late answer is dropped,
// never given to a later point. At most one reading is out at a time: while
// a dropped reading is still out, the points that follow get none (they are
// missing) until it is back, so a controller that has stopped answering
// costs each point one try at most.
//
// Threads: every call but Finish and the destructor may come from any
// thread (the task worker steps the engine, a pause comes from the window
// thread); the reader thread starts with the first reading. Finish and the
// destructor wait for a reading in progress (as long as the controller's own
// time-outs let it take) and are called with no lock held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ControllerReading {
public:
    // One reading: degrees, or not-a-number when it fails.
    using Reader = std::function<float()>;

    explicit ControllerReading(Reader read);
    ~ControllerReading(); // Finish
    ControllerReading(const ControllerReading&) = delete;
    ControllerReading& operator=(const ControllerReading&) = delete;

    // Starts the current point's reading, unless the point has one already
    // (out or back), an earlier point's reading is still out, or the reader
    // has finished.
    void Begin();
    // The current point's reading is out.
    bool Pending() const;
    // True once per reading while the current point's reading is out: the
    // caller lets go of its locks and calls WaitIfAsked.
    bool AskWait();
    // After AskWait answered true: waits until the reading is back, at most
    // bound. Otherwise at once.
    void WaitIfAsked(std::chrono::milliseconds bound);
    // The current point's reading: degrees, or not-a-number when it failed,
    // is still out or was never begun. The next point starts without one.
    float Take();
    // Waits for a reading in progress and ends the reader thread; a reading
    // begun but not yet started is not made. Begin does nothing afterwards.
    void Finish();

    // For tests: readings made so far, and whether one is in progress or
    // waiting to be made.
    int Made() const;
    bool Busy() const;

private:
    enum class Slot { None, Pending, Back };

    void Work();

    Reader m_read;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    Slot m_slot = Slot::None;
    float m_value = 0.0f;
    uint64_t m_asked = 0;  // readings asked for
    uint64_t m_served = 0; // readings made (or skipped at the end)
    bool m_waitAsked = false;
    bool m_waitDue = false;
    bool m_finished = false;
    int m_made = 0;
};
