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
// The end (Finish) waits for a reading in progress at most the end bound
// since the run's end began, and not at all for one the point has already
// stopped waiting for: a
// controller that does not answer holds neither a stop nor the run's end.
// A reading still out then is left behind, unused: its reader thread keeps
// what it uses (the reader and the state it shares with this object) and
// ends once the answer is back; EndLateControllerReadings (public header
// "acquisition/LateControllerReadings.h") joins it, and the program's end
// waits there before the devices it reads go.
//
// Threads: every call but Finish and the destructor may come from any
// thread (the task worker steps the engine, a pause comes from the window
// thread); the reader thread starts with the first reading. Finish is
// called with no lock held; the destructor waits for nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class ControllerReading {
public:
    // One reading: degrees, or not-a-number when it fails.
    using Reader = std::function<float()>;
    // How long the end waits for a reading in progress unless told.
    static constexpr std::chrono::milliseconds kEndBound{500};

    explicit ControllerReading(Reader read, std::chrono::milliseconds endBound = kEndBound);
    // Ends the reader without waiting: a reading still out is left behind.
    ~ControllerReading();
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
    // After AskWait answered true: waits until the reading is back (or the
    // run's end has begun), at most bound. Otherwise at once.
    void WaitIfAsked(std::chrono::milliseconds bound);
    // The current point's reading: degrees, or not-a-number when it failed,
    // is still out or was never begun. The next point starts without one.
    float Take();
    // The run's end has begun (a stop, or the last point done): the end
    // bound counts from here, so that the end's own work (the drive coming
    // to rest) is time the reading has had, and a point waiting for its
    // reading (a stop came after its data) waits no longer. The first call
    // counts.
    void EndBegins();
    // Ends the reader: waits for the current point's reading at most the
    // end bound from the end's beginning (from now when none was noted), and
    // not when the point has stopped waiting for it already; a
    // reading begun but not yet started is not made, one still out is left
    // behind and its answer used nowhere. Begin does nothing afterwards.
    void Finish();

    // For tests: readings made so far, and whether one is in progress or
    // waiting to be made.
    int Made() const;
    bool Busy() const;

    // The readers that ends left behind: waits at most bound for their
    // readings to come back and ends their threads; answers how many are
    // still out.
    static int EndLateReadings(std::chrono::milliseconds bound);
    static int LateReadings();
    // Keeps a reader thread whose owner has gone with its reading still
    // out, with the readers above: waitDone(until) answers, waiting at most
    // until then, whether it has left its work (it then ends at once). No
    // thread: the reading is made on a worker that stays, and only its
    // answer is waited for.
    static void KeepLateReader(std::function<bool(std::chrono::steady_clock::time_point)> waitDone,
                               std::thread thread);

private:
    struct Shared;

    void End(std::chrono::milliseconds bound);

    std::shared_ptr<Shared> m_shared;
    std::chrono::milliseconds m_endBound;
    std::thread m_thread;
};
