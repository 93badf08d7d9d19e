#pragma once
// A device's reading for a display (the temperature a pane or a page shows),
// made on a reader thread of its own, so that no window waits for a device:
// a display asks, and is answered at once with the last reading, or with
// "no answer" when the device's last reading failed or the one out has taken
// longer than the no-answer bound. Asking starts a new reading when none is
// out, so a device that has stopped answering costs its display nothing and
// is asked once at a time.
//
// After each reading (its answer or its failure) the one told is called on
// the reader thread; it may only post to the display (a queued call), never
// wait. A reader that goes ends its thread without waiting: a reading still
// out is left behind with the temperature controller readings a run's end
// leaves (acquisition/LateControllerReadings.h), and the program's end waits
// for it there, with its bound, before the devices go.
//
// Threads: every call may come from any thread; the destructor waits for
// nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class DisplayReader {
public:
    // One reading: the value, or nothing when the device did not answer.
    using Read = std::function<std::optional<float>()>;
    static constexpr std::chrono::milliseconds kNoAnswerAfter{1500};

    enum class Kind {
        None,     // no reading has come back yet
        Value,    // the last reading's value
        NoAnswer, // the last reading failed, or the one out is overdue
    };
    struct Reading {
        Kind kind = Kind::None;
        float value = 0.0f;
    };

    explicit DisplayReader(Read read, std::chrono::milliseconds noAnswerAfter = kNoAnswerAfter);
    ~DisplayReader();
    DisplayReader(const DisplayReader&) = delete;
    DisplayReader& operator=(const DisplayReader&) = delete;

    // The last reading, at once; a new one is begun unless one is out.
    Reading Ask();
    // The last reading, at once; nothing begun.
    Reading Last() const;
    // told() after each reading, on the reader thread; empty: nobody.
    void SetTold(std::function<void()> told);

    // For tests: readings made so far, and whether one is out.
    int Made() const;
    bool Busy() const;

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
