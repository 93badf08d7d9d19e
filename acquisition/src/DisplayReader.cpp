#include "acquisition/DisplayReader.h"

#include "ControllerReading.h"
#include "support/Diagnostics.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace {
using Deadline = std::chrono::steady_clock::time_point;

// Set on the displays' worker while it is inside a reading.
thread_local bool t_inDisplaysReading = false;
} // namespace

// A worker thread and the readings asked of it, in the order asked. The
// thread holds it too, so that a worker left behind keeps it (and the
// reading it makes) after its readers have gone.
struct DisplayReader::Thread {
    void Work();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Shared>> asked;
    std::shared_ptr<Shared> current; // the reading in progress
    std::function<void(bool)> telling;
    std::thread thread;
    bool displays = false; // the displays' worker
    int rounds = 0;        // rounds of asks open
    // A poll's rounds come once a period: after one, the worker wakes by
    // itself a little after the next is due (expecting), and the asks of a
    // round that came before then wake nobody. Without a period, or when the
    // round is late, the asks wake it.
    Deadline lastRoundEnd{};
    std::chrono::milliseconds nextRoundIn{0};
    bool expecting = false;
    bool finished = false; // its reader has gone (a thread of its own)
    bool done = false;     // the thread has left its loop
};

// One reader's state, guarded by its worker's lock.
struct DisplayReader::Shared {
    Shared(Read r, std::chrono::milliseconds bound, std::shared_ptr<Thread> w)
        : read(std::move(r)), noAnswerAfter(bound), worker(std::move(w)) {}

    // The last reading as a display sees it (the worker's lock held).
    Reading SeenLocked() const;

    const Read read;
    const std::chrono::milliseconds noAnswerAfter;
    const std::shared_ptr<Thread> worker;
    std::function<void()> told;
    Reading last;
    bool asked = false;   // a reading waits to be made
    bool reading = false; // the worker is inside it
    bool gone = false;    // the reader has gone
    bool untold = false;  // made, its told not yet called
    bool changesOnly = false;
    Deadline askedAt{};
    Deadline begun{};
    int made = 0;
};

void DisplayReader::Thread::Work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        if (expecting) {
            changed.wait_until(hold, lastRoundEnd + nextRoundIn + kRoundLate,
                               [this] { return finished; });
            expecting = false;
        }
        changed.wait(hold, [this] { return finished || (rounds == 0 && !asked.empty()); });
        if (finished) {
            break;
        }
        // Every reading asked, then every one made is told together.
        std::vector<std::shared_ptr<Shared>> made;
        while (!finished && !asked.empty()) {
            std::shared_ptr<Shared> s = std::move(asked.front());
            asked.erase(asked.begin());
            s->asked = false;
            s->reading = true;
            s->begun = std::chrono::steady_clock::now();
            current = s;
            hold.unlock();
            std::optional<float> value;
            t_inDisplaysReading = displays;
            try {
                value = s->read();
            } catch (...) {
                // A reading that throws is one without an answer.
            }
            t_inDisplaysReading = false;
            hold.lock();
            current.reset();
            s->reading = false;
            ++s->made;
            const Reading before = s->last;
            s->last = value ? Reading{Kind::Value, *value} : Reading{Kind::NoAnswer, 0.0f};
            changed.notify_all();
            const bool news = s->last.kind != before.kind || s->last.value != before.value;
            if (!s->gone && (news || !s->changesOnly)) {
                s->untold = true;
                made.push_back(std::move(s));
            }
            // Asks of a round open now are taken together once it ends.
            changed.wait(hold, [this] { return finished || rounds == 0; });
        }
        if (finished) {
            break;
        }
        // Under the lock, so that nobody is told once its reader has gone;
        // the round's telling ends (a post) after it, so that the window
        // woken by it finds the lock free. Telling is a post; one that fails
        // is not retried.
        const auto tell = [](const std::function<void()>& call) {
            try {
                call();
            } catch (...) {
            }
        };
        const std::function<void(bool)> roundTelling = telling;
        if (roundTelling) {
            tell([&] { roundTelling(true); });
        }
        for (const std::shared_ptr<Shared>& s : made) {
            if (!s->gone && s->told) {
                tell(s->told);
            }
        }
        if (roundTelling) {
            hold.unlock();
            tell([&] { roundTelling(false); });
            hold.lock();
        }
        for (const std::shared_ptr<Shared>& s : made) {
            s->untold = false;
        }
        changed.notify_all();
        // The next round of a poll is taken when it is due, unless the
        // worker is asked for more before that.
        expecting = nextRoundIn.count() > 0 && asked.empty();
    }
    done = true;
    changed.notify_all();
}

const std::shared_ptr<DisplayReader::Thread>& DisplayReader::DisplaysWorker() {
    // Never deleted: its thread may outlive every static. Idle, it waits
    // without waking, so a display reader that goes needs not end it.
    static const auto* worker = new std::shared_ptr<Thread>([] {
        auto thread = std::make_shared<Thread>();
        thread->displays = true;
        return thread;
    }());
    return *worker;
}

DisplayReader::Reading DisplayReader::Shared::SeenLocked() const {
    const Deadline now = std::chrono::steady_clock::now();
    if (reading && now - begun > noAnswerAfter) {
        return {Kind::NoAnswer, 0.0f};
    }
    if (asked && now - askedAt > 2 * noAnswerAfter) {
        return {Kind::NoAnswer, 0.0f};
    }
    return last;
}

DisplayReader::DisplayReader(Read read, std::chrono::milliseconds noAnswerAfter, Worker worker)
    : m_shared(std::make_shared<Shared>(std::move(read), noAnswerAfter,
                                        worker == Worker::Displays ? DisplaysWorker()
                                                                   : std::make_shared<Thread>())) {}

DisplayReader::~DisplayReader() {
    Shared& s = *m_shared;
    Thread& w = *s.worker;
    const bool own = s.worker != DisplaysWorker();
    bool stillReading = false;
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        s.gone = true;
        s.told = nullptr;
        stillReading = s.reading;
        std::erase(w.asked, m_shared);
        s.asked = false;
        if (own) {
            w.finished = true;
            thread = std::move(w.thread);
        }
        w.changed.notify_all();
    }
    if (!own) {
        // The displays' worker goes on; a reading in progress is waited for
        // at the program's end.
        if (stillReading) {
            ControllerReading::KeepLateReader(
                [shared = m_shared](Deadline until) {
                    Thread& worker = *shared->worker;
                    std::unique_lock<std::mutex> hold(worker.lock);
                    return worker.changed.wait_until(hold, until, [&] { return !shared->reading; });
                },
                std::thread());
        }
        return;
    }
    if (!thread.joinable()) {
        return;
    }
    if (!stillReading) {
        // Waiting for work: it sees the end at once.
        thread.join();
        return;
    }
    ControllerReading::KeepLateReader(
        [worker = s.worker](Deadline until) {
            std::unique_lock<std::mutex> hold(worker->lock);
            return worker->changed.wait_until(hold, until, [&] { return worker->done; });
        },
        std::move(thread));
}

DisplayReader::Reading DisplayReader::Ask() {
    Shared& s = *m_shared;
    Thread& w = *s.worker;
    std::unique_lock<std::mutex> hold(w.lock);
    bool wake = false;
    if (s.gone || w.finished) {
        return s.last;
    }
    if (!s.reading && !s.asked) {
        if (!w.thread.joinable()) {
            try {
                w.thread = std::thread([worker = s.worker] { worker->Work(); });
            } catch (const std::system_error& e) {
                support::DiagnosticLine() << "display reading: no reader thread: " << e.what();
                return s.last;
            }
        }
        s.asked = true;
        s.askedAt = std::chrono::steady_clock::now();
        w.asked.push_back(m_shared);
        wake = w.rounds == 0 && !w.expecting;
    }
    const Reading seen = s.SeenLocked();
    hold.unlock();
    // Outside the lock, so that the worker woken does not wait for it.
    if (wake) {
        w.changed.notify_all();
    }
    return seen;
}

DisplayReader::Reading DisplayReader::Last() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.worker->lock);
    return s.SeenLocked();
}

void DisplayReader::SetTold(std::function<void()> told) {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.worker->lock);
    s.told = std::move(told);
}

void DisplayReader::TellChangesOnly(bool on) {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.worker->lock);
    s.changesOnly = on;
}

bool DisplayReader::InDisplaysReading() { return t_inDisplaysReading; }

int DisplayReader::Made() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.worker->lock);
    return s.made;
}

bool DisplayReader::Busy() const {
    const Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.worker->lock);
    return s.reading || s.asked || s.untold;
}

DisplayReader::Round::Round(std::chrono::milliseconds period) : m_period(period) {
    Thread& w = *DisplaysWorker();
    std::lock_guard<std::mutex> hold(w.lock);
    ++w.rounds;
}

DisplayReader::Round::~Round() {
    Thread& w = *DisplaysWorker();
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        wake = --w.rounds == 0 && !w.expecting && !w.asked.empty();
        w.lastRoundEnd = std::chrono::steady_clock::now();
        w.nextRoundIn = m_period;
    }
    // Outside the lock, so that the worker woken does not wait for it.
    if (wake) {
        w.changed.notify_all();
    }
}

void DisplayReader::SetRoundTelling(std::function<void(bool)> telling) {
    Thread& w = *DisplaysWorker();
    std::lock_guard<std::mutex> hold(w.lock);
    w.telling = std::move(telling);
}
