#include "ControllerReading.h"

#include "acquisition/LateControllerReadings.h"
#include "support/Diagnostics.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

using Deadline = std::chrono::steady_clock::time_point;

// A reader thread an end left behind, and how to wait for it to be done
// with its work (true once it is; it then ends at once).
struct LateReader {
    std::function<bool(Deadline)> waitDone;
    std::thread thread;
};

// The readers left behind, for the whole process: made once and never
// destroyed, so that no static destructor waits for a reader still out
// when the process ends.
struct LateReaders {
    std::mutex lock;
    std::vector<LateReader> readers;

    // Joins the readers that are done (the lock held).
    void JoinDoneLocked() {
        const Deadline now = std::chrono::steady_clock::now();
        std::vector<LateReader> out;
        for (LateReader& reader : readers) {
            if (reader.waitDone(now)) {
                if (reader.thread.joinable()) {
                    reader.thread.join();
                }
            } else {
                out.push_back(std::move(reader));
            }
        }
        readers = std::move(out);
    }
};

LateReaders& Late() {
    static LateReaders* const late = new LateReaders;
    return *late;
}

} // namespace

// What the reader thread shares with its ControllerReading: the thread
// holds it too, so a reader left behind keeps it after the object has gone.
struct ControllerReading::Shared {
    enum class Slot { None, Pending, Back };

    explicit Shared(Reader r) : read(std::move(r)) {}

    // The reader thread's loop.
    void Work();

    const Reader read;
    mutable std::mutex lock;
    std::condition_variable changed;
    Slot slot = Slot::None;
    float value = 0.0f;
    uint64_t asked = 0;  // readings asked for
    uint64_t served = 0; // readings made (or skipped at the end)
    bool waitAsked = false;
    bool waitDue = false;
    bool waitedOut = false; // the point stopped waiting for its reading
    bool reading = false;   // the reader is inside a reading
    bool finished = false;
    bool done = false; // the reader thread has left its loop
    std::optional<Deadline> endBegun;
    int made = 0;
};

void ControllerReading::Shared::Work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return finished || asked != served; });
        if (finished) {
            // A reading asked for but not begun is not made at the end.
            served = asked;
            break;
        }
        const uint64_t current = asked;
        reading = true;
        hold.unlock();
        float degrees = kMissing;
        try {
            degrees = read();
        } catch (...) {
            // A reading that throws is a failed one.
        }
        hold.lock();
        reading = false;
        ++made;
        served = current;
        // Only the reading of the point still waiting for it counts; after
        // the end none does.
        if (!finished && slot == Slot::Pending && current == asked) {
            slot = Slot::Back;
            value = degrees;
        }
        changed.notify_all();
    }
    done = true;
    changed.notify_all();
}

ControllerReading::ControllerReading(Reader read, std::chrono::milliseconds endBound)
    : m_shared(std::make_shared<Shared>(std::move(read))), m_endBound(endBound) {}

ControllerReading::~ControllerReading() {
    End(std::chrono::milliseconds(0));
}

void ControllerReading::Begin() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    // Out, or back and not yet taken: the point has its reading. An earlier
    // point's reading still out: this point has none.
    if (s.finished || s.slot != Shared::Slot::None || s.asked != s.served) {
        return;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([shared = m_shared] { shared->Work(); });
        } catch (const std::system_error& e) {
            support::DiagnosticLine() << "controller reading: no reader thread: " << e.what();
            return;
        }
    }
    ++s.asked;
    s.slot = Shared::Slot::Pending;
    s.waitAsked = false;
    s.waitDue = false;
    s.waitedOut = false;
    s.changed.notify_all();
}

bool ControllerReading::Pending() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.slot == Shared::Slot::Pending;
}

bool ControllerReading::AskWait() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.slot != Shared::Slot::Pending || s.waitAsked) {
        return false;
    }
    s.waitAsked = true;
    s.waitDue = true;
    return true;
}

void ControllerReading::WaitIfAsked(std::chrono::milliseconds bound) {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> hold(s.lock);
    if (!std::exchange(s.waitDue, false)) {
        return;
    }
    if (!s.changed.wait_for(hold, bound,
                            [&s] { return s.slot != Shared::Slot::Pending || s.endBegun.has_value(); })) {
        s.waitedOut = true;
    }
}

float ControllerReading::Take() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    const float degrees = s.slot == Shared::Slot::Back ? s.value : kMissing;
    s.slot = Shared::Slot::None;
    s.waitDue = false;
    s.changed.notify_all();
    return degrees;
}

void ControllerReading::EndBegins() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.endBegun) {
        s.endBegun = std::chrono::steady_clock::now();
        // A point waiting for its reading is not stored now: it waits no
        // longer.
        s.changed.notify_all();
    }
}

void ControllerReading::Finish() {
    End(m_endBound);
}

void ControllerReading::End(std::chrono::milliseconds bound) {
    Shared& s = *m_shared;
    bool stillReading = false;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        if (!s.finished && s.slot == Shared::Slot::Pending && !s.waitedOut && bound.count() > 0) {
            const Deadline until = s.endBegun.value_or(std::chrono::steady_clock::now()) + bound;
            s.changed.wait_until(hold, until, [&s] { return s.slot != Shared::Slot::Pending; });
        }
        s.finished = true;
        if (s.slot == Shared::Slot::Pending) {
            s.slot = Shared::Slot::None; // left behind: its answer goes nowhere
        }
        stillReading = s.reading;
        s.changed.notify_all();
    }
    if (!m_thread.joinable()) {
        return;
    }
    if (!stillReading) {
        // Waiting for work or about to take some: it sees the end at once.
        m_thread.join();
        return;
    }
    KeepLateReader(
        [shared = m_shared](Deadline until) {
            std::unique_lock<std::mutex> hold(shared->lock);
            return shared->changed.wait_until(hold, until, [&] { return shared->done; });
        },
        std::move(m_thread));
}

void ControllerReading::KeepLateReader(std::function<bool(Deadline)> waitDone, std::thread thread) {
    LateReader late;
    late.waitDone = std::move(waitDone);
    late.thread = std::move(thread);
    LateReaders& readers = Late();
    std::lock_guard<std::mutex> hold(readers.lock);
    readers.JoinDoneLocked();
    readers.readers.push_back(std::move(late));
}

int ControllerReading::Made() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.made;
}

bool ControllerReading::Busy() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.asked != s.served;
}

int ControllerReading::EndLateReadings(std::chrono::milliseconds bound) {
    const Deadline until = std::chrono::steady_clock::now() + bound;
    LateReaders& late = Late();
    std::vector<LateReader> taken;
    {
        std::lock_guard<std::mutex> hold(late.lock);
        taken.swap(late.readers);
    }
    std::vector<LateReader> out;
    for (LateReader& reader : taken) {
        if (reader.waitDone(until)) {
            if (reader.thread.joinable()) {
                reader.thread.join();
            }
        } else {
            out.push_back(std::move(reader));
        }
    }
    std::lock_guard<std::mutex> hold(late.lock);
    for (LateReader& reader : out) {
        late.readers.push_back(std::move(reader));
    }
    return static_cast<int>(late.readers.size());
}

int ControllerReading::LateReadings() {
    LateReaders& late = Late();
    std::lock_guard<std::mutex> hold(late.lock);
    late.JoinDoneLocked();
    return static_cast<int>(late.readers.size());
}

int LateControllerReadings() {
    return ControllerReading::LateReadings();
}

bool EndLateControllerReadings(std::chrono::milliseconds bound) {
    return ControllerReading::EndLateReadings(bound) == 0;
}
