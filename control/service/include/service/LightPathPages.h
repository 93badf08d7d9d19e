#pragma once
// The models of the attenuator page (open, close, move to one of eleven
// positions, limit the opening) and of the filter-wheel page (select one of
// eight positions, edit, reload and save their names). Commands run on the
// service worker.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <array>
#include <chrono>
#include <string>

class Attenuator;
class FilterWheel;
namespace support {
class Clock;
}

namespace service {

inline constexpr char kAttenuatorPositionInvalidText[] = "Attenuator position is not valid.\n";
inline constexpr char kAttenuatorLimitErrorText[] =
    "Error!\n\nError setting Attenuator maximum opening position.\n";
inline constexpr char kAttenuatorMoveErrorText[] = "Error!\n\nError setting Attenuator position.\n";

struct AttenuatorPageState {
    bool enabled = false;
    int position = 0;
    int openPosition = 0; // the limit slider, and the position slider's selection 0..open
};

class AttenuatorPageModel : public DialogQelModel {
public:
    AttenuatorPageModel(std::string title, Attenuator* attenuator, support::Clock& clock,
                        PageHooks hooks = {});

    AttenuatorPageState State() const { return m_state.Snapshot(); }
    Attenuator* Device() const { return m_device; }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    void InitialiseDevices() override;
    void Open();
    void Close();
    void PositionReleased(int position);
    void OpenLimitReleased(int limit);
    // The listeners (any thread).
    void HeardPosition(int position);
    void HeardOpenPosition(int open);

private:
    bool Usable();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Attenuator* m_device;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<AttenuatorPageState> m_state;
};

inline constexpr char kFilterWheelMissingText[] =
    "The Filter-wheel stepper-motor drive is not installed or is inoperable.\n";
inline constexpr char kFilterOfflineSaveText[] =
    "The configuration data cannot be saved because the Filter Wheel device is not online or is "
    "not initialised.\n\nPlease initialise the Filter Wheel and try again.";
inline constexpr char kFilterSaveFailedText[] =
    "Could not save FilterWheel configuration file.\n\nAccess is Denied.";
// How long homing may take.
inline constexpr std::chrono::milliseconds kFilterHomeBound{10000};

struct FilterPageState {
    bool online = false;
    int selected = 0;
    std::array<std::string, 8> names;
};

class FilterPageModel : public DialogQelModel {
public:
    FilterPageModel(std::string title, FilterWheel* wheel, support::Clock& clock, PageHooks hooks = {});

    FilterPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The names typed in the edits.
    void SetName(int position, const std::string& name);

    void InitialiseDevices() override;
    void SelectFilter(int position);
    void Reset();
    void Reload();
    void Save();
    // OK: saves when online; true when the page ends (always).
    bool Ok();

private:
    void MarkBusy();
    void ReleaseBusy();
    void ReadNames();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    FilterWheel* m_wheel;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<FilterPageState> m_state;
};

} // namespace service
