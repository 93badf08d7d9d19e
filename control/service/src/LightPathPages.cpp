/*
 * Drives two service pages, one for an attenuator and one for a filter wheel. The attenuator's
 * actions initialise the device again before each command, and its shown position and limit are
 * mostly updated through the Heard methods rather than by the commands themselves. The filter page
 * keeps the selection and the names in its state; typed names reach the wheel only through Save,
 * which then stores the wheel's configuration. Commands that mark a page busy must also release
 * it.
 */
#include "service/LightPathPages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Attenuator.h"
#include "devices/FilterWheel.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

using namespace std::chrono_literals;

namespace service {

// ---- Attenuator ---------------------------------------------------------------------------

AttenuatorPageModel::AttenuatorPageModel(std::string title, Attenuator* attenuator,
                                         support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_device(attenuator), m_clock(clock),
      m_hooks(std::move(hooks)) {}

// On failure only the enabled flag changes. A position that cannot be read leaves the last one
// showing, but the page is still enabled.
void AttenuatorPageModel::InitialiseDevices() {
    if (!m_device || !m_device->Initialise()) {
        Edit([](AttenuatorPageState& s) { s.enabled = false; });
        return;
    }
    const int open = m_device->GetOpenPosition();
    int position = 0;
    const bool read = m_device->ReadPosition(&position) == rc::kOk;
    Edit([&](AttenuatorPageState& s) {
        s.enabled = true;
        s.openPosition = open;
        if (read)
            s.position = position;
    });
}

// Runs Initialise on each call, so a unit that came back since the page opened can be used without
// reopening it.
bool AttenuatorPageModel::Usable() {
    return m_device && m_device->Initialise();
}

// Does not touch the shown position; that changes when HeardPosition is called.
void AttenuatorPageModel::Open() {
    if (!Usable())
        return;
    BeginBusy();
    StopWait(m_clock, 50ms, StopToken());
    m_device->Open();
    EndBusy();
}

void AttenuatorPageModel::Close() {
    if (!Usable())
        return;
    BeginBusy();
    StopWait(m_clock, 50ms, StopToken());
    m_device->Close();
    EndBusy();
}

void AttenuatorPageModel::PositionReleased(int position) {
    if (!Usable())
        return;
    if (position < 0 || position > Attenuator::kMaxPosition) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kAttenuatorPositionInvalidText);
        return;
    }
    // A position beyond the open limit raises the limit, but only once the move is accepted. With
    // a limit of 100, an accepted move to 120 makes the limit 120.
    if (m_device->MoveToPosition(position) == rc::kOk && position > m_device->GetOpenPosition())
        m_device->SetOpenPosition(position);
}

void AttenuatorPageModel::OpenLimitReleased(int limit) {
    if (!Usable())
        return;
    // The old limit and the position are read before the change: the first restores the page if
    // the new limit is refused, the second shows whether the attenuator now stands too far open.
    const int old = m_device->GetOpenPosition();
    int present = 0;
    const bool read = m_device->ReadPosition(&present) == rc::kOk;
    if (m_device->SetOpenPosition(limit) != rc::kOk) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kAttenuatorLimitErrorText);
        Edit([&](AttenuatorPageState& s) { s.openPosition = old; });
        return;
    }
    // From 120 with a new limit of 100 it moves to 100; from 80 it stays. If the position could
    // not be read, no move is made.
    if (read && present > limit) {
        ResultCode rc = m_device->MoveToPosition(limit);
        // Only a busy answer gets a second try, and just one. Other errors go straight to the box.
        if (rc == rc::kEUBusy) {
            m_clock.Sleep(2ms);
            rc = m_device->MoveToPosition(limit);
        }
        if (rc != rc::kOk)
            CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kAttenuatorMoveErrorText);
    }
}

void AttenuatorPageModel::HeardPosition(int position) {
    Edit([&](AttenuatorPageState& s) { s.position = position; });
}

void AttenuatorPageModel::HeardOpenPosition(int open) {
    Edit([&](AttenuatorPageState& s) { s.openPosition = open; });
}

// ---- Filter wheel -----------------------------------------------------------------------------

FilterPageModel::FilterPageModel(std::string title, FilterWheel* wheel, support::Clock& clock,
                                 PageHooks hooks)
    : DialogQelModel(std::move(title)), m_wheel(wheel), m_clock(clock), m_hooks(std::move(hooks)) {}

// Changes the page state only, and ignores a position outside the wheel.
void FilterPageModel::SetName(int position, const std::string& name) {
    if (position < 0 || position >= FilterWheel::kPositionCount)
        return;
    m_state.Edit([&](FilterPageState& s) { s.names[position] = name; });
}

void FilterPageModel::MarkBusy() {
    BeginBusy();
    StopWait(m_clock, 100ms, StopToken());
}

// Holds the busy mark for another 50 ms after the command before clearing it.
void FilterPageModel::ReleaseBusy() {
    StopWait(m_clock, 50ms, StopToken());
    EndBusy();
}

void FilterPageModel::ReadNames() {
    // Has room for eight names, so kPositionCount must not grow past that. The names are gathered
    // here first and published in one edit.
    std::array<std::string, 8> names;
    for (int i = 0; i < FilterWheel::kPositionCount; ++i)
        m_wheel->GetFilterName(i, &names[i]);
    Edit([&](FilterPageState& s) { s.names = names; });
}

void FilterPageModel::InitialiseDevices() {
    bool online = m_wheel && m_wheel->Initialise() && m_wheel->IsConnected();
    int position = 0;
    // A wheel whose position cannot be read is treated as offline, even though it is connected.
    if (online && m_wheel->ReadPosition(&position) != rc::kOk)
        online = false;
    Edit([&](FilterPageState& s) {
        s.online = online;
        // A position outside 0..7 is shown as 0, and the wheel still counts as online.
        s.selected = online && position >= 0 && position < 8 ? position : 0;
    });
    if (online)
        ReadNames();
}

void FilterPageModel::SelectFilter(int position) {
    if (position < 0 || position >= FilterWheel::kPositionCount)
        return;
    // The selection changes even without a wheel; only the move is skipped.
    Edit([&](FilterPageState& s) { s.selected = position; });
    if (!m_wheel)
        return;
    MarkBusy();
    StopWait(m_clock, 50ms, StopToken());
    m_wheel->MoveToPosition(position);
    ReleaseBusy();
}

void FilterPageModel::Reset() {
    if (!m_wheel) {
        Edit([](FilterPageState& s) { s.selected = 0; });
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kFilterWheelMissingText);
        return;
    }
    MarkBusy();
    m_wheel->Home();
    StopWait(m_clock, 50ms, StopToken());
    // Bounded on the steady clock: a wheel that stays busy is given up on.
    WaitWhileBusy(m_clock, StopToken(), [this] { return m_wheel->IsBusy(); }, 50ms,
                  kFilterHomeBound);
    // Reached also when the wait ran out, so position 0 is selected and requested whether or not
    // homing was seen to finish.
    Edit([](FilterPageState& s) { s.selected = 0; });
    m_wheel->MoveToPosition(0);
    ReleaseBusy();
}

// Names typed since the last Save are replaced by those from the reloaded configuration.
void FilterPageModel::Reload() {
    if (!m_wheel)
        return;
    m_wheel->ReloadConfig();
    ReadNames();
}

void FilterPageModel::Save() {
    const FilterPageState s = m_state.Snapshot();
    if (!s.online || !m_wheel) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kFilterOfflineSaveText);
        return;
    }
    // Moves to the selected filter and hands over all names before SaveConfig, so that the new
    // names are in place when it stores. Only the result of SaveConfig can raise the failure box.
    m_wheel->MoveToPosition(s.selected);
    for (int i = 0; i < FilterWheel::kPositionCount; ++i)
        m_wheel->SetFilterName(i, s.names[i]);
    if (m_wheel->SaveConfig() != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kFilterSaveFailedText);
}

// Skips Save when offline, which avoids its offline message on closing. The answer is true even if
// saving failed.
bool FilterPageModel::Ok() {
    if (m_state.Read([](const FilterPageState& s) { return s.online; }))
        Save();
    return true;
}

} // namespace service
