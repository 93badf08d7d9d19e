#pragma once
// The model of the kinetics sample-handling unit's page: whether the unit
// is on line, its self-test record and supply voltages, and the timers and
// delays of its empty cycle and ram timings, read from and written to the
// unit. Device work runs on the service worker.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include <array>
#include <cstdint>
#include <string>

class KSHU;
struct KshuSelfTest;
namespace support {
class Clock;
}

namespace service {

inline constexpr char kKshuMissingText[] = "The KSHU Module is not installed.\n";
inline constexpr char kKshuTimerErrorText[] = "There were errors writing the timer values to the electronics.\n";
inline constexpr char kKshuDelayErrorText[] = "There were errors writing the delay values to the electronics.\n";

// One timer or delay row, milliseconds.
struct KshuRow {
    bool enabled = false;
    int32_t on = 0;
    int32_t off = 0;
    int32_t duration = 0; // off - on when off is later, else 0
};
// off - on when off > on, else 0.
int32_t KshuDuration(int32_t on, int32_t off);

// The timers and delays as typed on the page.
struct KshuTimes {
    std::array<KshuRow, 3> timers; // the third is never sent
    int32_t timersAllOff = 0;
    std::array<KshuRow, 4> delays;
    int32_t delaysAllOff = 0;
};

// The read-only status texts.
struct KshuStatusTexts {
    std::string moduleId;
    std::array<std::string, 6> supplies; // as shown, in the record's order
    std::array<std::string, 11> tests;   // "Passed" or "Fail at %d.\n"
    std::string sqLink;                  // "Sequential" or "Single"
    std::string testStatus;              // "Passed" or "Failed."
};
KshuStatusTexts KshuStatus(const KshuSelfTest& record, int32_t timerState);

struct KshuPageState {
    bool hasDevice = false; // the unit initialised at construction
    bool connected = false;
    std::string status;        // "Online" / "Offline"
    std::string okText = "OK"; // "Close" when the unit is not on line
    KshuTimes times;
    KshuStatusTexts texts;
};

class KshuPageModel : public DialogQelModel {
public:
    KshuPageModel(std::string title, KSHU* kshu, support::Clock& clock, PageHooks hooks = {});

    KshuPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    // Throws PageError without a unit; initialises it twice (construction
    // and the page's initialisation) and reads it when it is on line.
    void InitialiseDevices() override;
    // Reads the timers and delays into the page.
    void ReadTimes();
    // The "Set" buttons, with the values typed.
    void WriteTimers(const KshuTimes& typed);
    void WriteDelays(const KshuTimes& typed);
    // OK: gives the busy mark back; true when the page ends (on line).
    bool Ok();

private:
    // Waits while the unit reports busy: every 10 ms, at most 500 ms.
    void WaitWhileUnitBusy();
    void MarkBusy();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    KSHU* m_kshu;
    KSHU* m_device = nullptr; // m_kshu once it initialised
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<KshuPageState> m_state;
};

} // namespace service
