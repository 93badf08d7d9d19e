#pragma once
// A device's reading for a display (the temperature a pane or a page shows),
// made on a worker thread, so that no window waits for a device: a display
// asks, and is answered at once with the last reading, or with "no answer"
// when the device's last reading failed or the one in progress has taken
// longer than the no-answer bound. Asking starts a new reading when none is
// out, so a device that has stopped answering costs its display nothing and
// is asked once at a time.
//
// A reader works on a thread of its own, or on the displays' worker: one
// thread for every display's reader, which makes the readings asked in
// turn, so that a poll of the shown displays wakes one thread however many
// are shown, and none when none is. A reading waiting there behind another
// device's is overdue (no answer) once it has waited twice the bound.
//
// After each reading (its answer or its failure) the one told is called on
// the worker thread; it may only post to the display (a queued call), never
// wait. The displays' worker tells the readings of a round together, between
// the calls of the round telling (SetRoundTelling), so that a display side
// can post them as one. A reader that goes ends without waiting: a reading
// still in progress is left behind with the temperature controller readings
// a run's end leaves (acquisition/LateControllerReadings.h), and the
// program's end waits for it there, with its bound, before the devices go.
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
    // Where the readings are made.
    enum class Worker {
        Own,      // a thread of the reader's own, started by the first ask
        Displays, // the displays' worker, shared by all such readers
    };

    enum class Kind {
        None,     // no reading has come back yet
        Value,    // the last reading's value
        NoAnswer, // the last reading failed, or the one out is overdue
    };
    struct Reading {
        Kind kind = Kind::None;
        float value = 0.0f;
    };

    explicit DisplayReader(Read read, std::chrono::milliseconds noAnswerAfter = kNoAnswerAfter,
                           Worker worker = Worker::Own);
    ~DisplayReader();
    DisplayReader(const DisplayReader&) = delete;
    DisplayReader& operator=(const DisplayReader&) = delete;

    // The last reading, at once; a new one is begun unless one is out.
    Reading Ask();
    // The last reading, at once; nothing begun.
    Reading Last() const;
    // told() after each reading, on the reader thread; empty: nobody.
    void SetTold(std::function<void()> told);
    // From now on (on: true) told() only after a reading that differs from
    // the last (its value, or an answer where there was none or the
    // reverse): a display polled each second shows an unchanged reading at
    // its next ask anyway, and is not woken for it. false: after each again.
    void TellChangesOnly(bool on = true);

    // True on the displays' worker while it reads a device for a display: a
    // device's listener called from inside that reading (the device tells
    // its listeners of each value read) is told of the display's own
    // reading, which the display takes from its reader.
    static bool InDisplaysReading();

    // For tests: readings made so far, and whether one is out (asked, in
    // progress, or made and not yet told).
    int Made() const;
    bool Busy() const;

    // A round of asks to the displays' worker: while one lasts, what is
    // asked of it waits, and the round's end wakes it once for all of it.
    // A round of a poll that comes each period says so: the worker then
    // wakes by itself for the next round, kRoundLate after it is due, and
    // the asks of a round that comes before then wake nobody (a thread that
    // wakes another is often put aside for it, a switch more for both).
    class Round {
    public:
        explicit Round(std::chrono::milliseconds period = std::chrono::milliseconds(0));
        ~Round();
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;

    private:
        std::chrono::milliseconds m_period;
    };
    static constexpr std::chrono::milliseconds kRoundLate{100};
    // telling(true) before the first told of a round of the displays'
    // worker, telling(false) after its last, on that worker under its lock
    // (it may only post); empty: nobody.
    static void SetRoundTelling(std::function<void(bool)> telling);

private:
    struct Shared;
    struct Thread;

    // The displays' worker, made on first use and kept as long as the
    // program.
    static const std::shared_ptr<Thread>& DisplaysWorker();

    std::shared_ptr<Shared> m_shared;
};
