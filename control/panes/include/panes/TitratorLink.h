#pragma once
// What the E-SHU page and the titration dialog ask the titrator, without
// the window ever waiting for it: whether it is connected, whether it comes
// up (initialised twice, then asked whether every syringe is idle), the
// step mode and the volume of its first syringe are asked on a worker of their own
// (acquisition/DisplayReader.h), one exchange at a time, and answered at
// the next Take. After each exchange the one told is called on the worker;
// it posts to the window, which then takes the answers on its own thread.

#include <functional>
#include <memory>
#include <optional>

class DisplayReader;
class Titrator;

class TitratorLink {
public:
    enum class Question { Connected, Initialise, Steps, Volume };
    enum class Start {
        Failed, // it did not initialise
        Busy,   // it initialised, but a syringe is busy
        Ready,
    };
    // What came back since the last Take; nothing for a question not
    // answered since.
    struct Answers {
        std::optional<bool> connected;
        std::optional<Start> start;
        // Steps per full syringe (1000, or 2000 in half steps) when the
        // first syringe told its step mode; asked and not told: answered
        // with nothing.
        bool stepsAnswered = false;
        std::optional<int> steps;
        // The first syringe's full volume in ml, when the titrator has one
        // (counting its syringes may initialise it).
        std::optional<double> volume;
    };

    explicit TitratorLink(Titrator* titrator);
    ~TitratorLink();
    TitratorLink(const TitratorLink&) = delete;
    TitratorLink& operator=(const TitratorLink&) = delete;

    void SetTold(std::function<void()> told);
    // The question goes to the titrator after those before it.
    void Ask(Question question);
    // On the window's thread after being told.
    Answers Take();
    // A question is out.
    bool Busy() const;
    // A question out has taken longer than the no-answer bound.
    bool Overdue() const;

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<DisplayReader> m_worker;
};
