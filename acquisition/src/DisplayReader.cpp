#include "acquisition/DisplayReader.h"

#include "ControllerReading.h"
#include "support/Diagnostics.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace {
using Deadline = std::chrono::steady_clock::time_point;
} // namespace

// What the reader thread shares with its DisplayReader: the thread holds it
// too, so a reader left behind keeps it (and the reading it makes) after
// the object has gone.
struct DisplayReader::Shared {
    Shared(Read r, std::chrono::milliseconds bound) : read(std::move(r)), noAnswerAfter(bound) {}

    void Work();
    // The last reading as a display sees it (the lock held).
    Reading SeenLocked() const;

    const Read read;
    const std::chrono::milliseconds noAnswerAfter;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::function<void()> told;
    Reading last;
    bool asked = false;   // a reading waits to be made
    bool reading = false; // the reader is inside one
    Deadline begun{};
    bool finished = false;
    bool done = false; // the reader thread has left its loop
    int made = 0;
};

void DisplayReader::Shared::Work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return finished || asked; });
        if (finished) {
            break;
        }
        asked = false;
        reading = true;
        hold.unlock();
        std::optional<float> value;
        try {
            value = read();
        } catch (...) {
            // A reading that throws is one without an answer.
        }
        hold.lock();
        reading = false;
        ++made;
        last = value ? Reading{Kind::Value, *value} : Reading{Kind::NoAnswer, 0.0f};
        changed.notify_all();
        if (!finished && told) {
            // Under the lock, so that nobody is told once the owner has gone.
            try {
                told();
            } catch (...) {
                // Telling is a post; one that fails is not retried.
            }
        }
    }
    done = true;
    changed.notify_all();
}

DisplayReader::Reading DisplayReader::Shared::SeenLocked() const {
    if ((reading || asked) && std::chrono::steady_clock::now() - begun > noAnswerAfter) {
        return {Kind::NoAnswer, 0.0f};
    }
    return last;
}

DisplayReader::DisplayReader(Read read, std::chrono::milliseconds noAnswerAfter)
    : m_shared(std::make_shared<Shared>(std::move(read), noAnswerAfter)) {}

DisplayReader::~DisplayReader() {
    Shared& s = *m_shared;
    bool stillReading = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.finished = true;
        s.told = nullptr;
        stillReading = s.reading;
        s.changed.notify_all();
    }
    if (!m_thread.joinable()) {
        return;
    }
    if (!stillReading) {
        // Waiting for work: it sees the end at once.
        m_thread.join();
        return;
    }
    ControllerReading::KeepLateReader(
        [shared = m_shared](Deadline until) {
            std::unique_lock<std::mutex> hold(shared->lock);
            return shared->changed.wait_until(hold, until, [&] { return shared->done; });
        },
        std::move(m_thread));
}

DisplayReader::Reading DisplayReader::Ask() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.finished) {
        return s.last;
    }
    if (!s.reading && !s.asked) {
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([shared = m_shared] { shared->Work(); });
            } catch (const std::system_error& e) {
                support::DiagnosticLine() << "display reading: no reader thread: " << e.what();
                return s.last;
            }
        }
        s.asked = true;
        s.begun = std::chrono::steady_clock::now();
        s.changed.notify_all();
    }
    return s.SeenLocked();
}

DisplayReader::Reading DisplayReader::Last() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.SeenLocked();
}

void DisplayReader::SetTold(std::function<void()> told) {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    s.told = std::move(told);
}

int DisplayReader::Made() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.made;
}

bool DisplayReader::Busy() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    return s.reading || s.asked;
}
