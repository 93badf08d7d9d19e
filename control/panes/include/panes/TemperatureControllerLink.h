#pragma once
// What the temperature pane and its method dialog know of the temperature
// controller, and what they send it, without the window ever waiting for
// it: the set point and the alarm limits are read on a reader of their own
// (acquisition/DisplayReader.h) and kept as last answered, each unknown
// until the controller has answered it; a set point goes to the controller
// on a sender of its own. A controller that has stopped answering costs the
// window nothing: what it did not answer stays unknown, and a set point not
// known is never sent back.
//
// After each reading or send, the one told is called on that reader's
// thread; it posts to the pane, which then takes what came back (Take) on
// its own thread. Everything but the one told is the pane's thread's.

#include <functional>
#include <memory>
#include <optional>

class Circulator;
class DisplayReader;

// The controller's alarm limits: 4 and 95 where it gives none.
struct TemperatureLimits {
    float low = 4.0f;
    float high = 95.0f;
};

// The controller's values as last answered; nothing where it has not
// answered (yet).
struct ControllerSettings {
    std::optional<float> setPoint;
    std::optional<float> lowLimit;
    std::optional<float> highLimit;

    // The limits, the family's defaults (4 and 95) where unknown.
    TemperatureLimits Limits() const;
};

class TemperatureControllerLink {
public:
    TemperatureControllerLink();
    ~TemperatureControllerLink();
    TemperatureControllerLink(const TemperatureControllerLink&) = delete;
    TemperatureControllerLink& operator=(const TemperatureControllerLink&) = delete;

    // Reads and sends to controller from now on; null: no controller, all
    // unknown. What was known of another controller is forgotten.
    void Follow(Circulator* controller);
    Circulator* Controller() const { return m_controller; }
    void SetTold(std::function<void()> told);

    // A new reading of the set point and the limits, unless one is out.
    void AskSettings();
    // The set point to the controller, after the sends before it; a send
    // asked while one is out goes when it is back, the latest value only.
    void SendSetPoint(float degrees);

    // On the pane's thread after being told: what came back is taken into
    // Known(); answers how many sends failed since the last Take.
    int Take();
    const ControllerSettings& Known() const { return m_known; }
    // A reading or a send is out (a send that waits for it goes at the
    // next Take).
    bool Busy() const;

private:
    struct Shared;

    Circulator* m_controller = nullptr;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<DisplayReader> m_settings;
    std::unique_ptr<DisplayReader> m_sender;
    std::function<void()> m_told;
    ControllerSettings m_known;
};
