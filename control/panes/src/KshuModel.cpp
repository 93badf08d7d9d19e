/*
 * Keeps a setup record in step with a KSHU unit and runs its drives for a pane. ReadFromDevice
 * fills the record, FillSheet and OnSetupOk carry it to and from the set-up sheet, and
 * WriteToDevice sends it back. Longer device work is a list of steps for m_sequence, whose waits
 * run off the pane's thread while boxes, cursor and shown fields stay on it. Callbacks from the
 * unit and the acquisition engine just post messages for the handlers here. The timersChanged and
 * wasteChanged flags decide which timings a write includes.
 */
#include "panes/KshuModel.h"

#include "panes/KshuSheetModel.h"
#include "panes/ShuUnitRemark.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/DeleteMatchingFiles.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "devices/ResultCodes.h"
#include "devices/Shu.h"
#include "shell/PrivateMessages.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr int kEngineEvents[] = {EngineEventReady, EngineEventAborted, EngineEventFinished,
                                 EngineEventPaused, EngineEventResumed};

void PostShotCount(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_KSHU_NOTIFY, first, intptr_t(second));
}

// The unit fires the temperature as a float in the first word.
// The page's own reading is shown from its reader at the next poll, and
// wakes nobody here.
void PostTemperature(uintptr_t context, uintptr_t first, uintptr_t) {
    if (DisplayReading::InDisplaysReading()) return;
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_KSHU_TEMPERATURE>(
        {devices::UnpackFloat(first)});
}

void PostEngineEvent(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_ACQUIRE_EVENT, first, intptr_t(second));
}

// Texts longer than 255 characters are cut, both when read from the unit and when taken from the
// sheet or a template.
std::string Clip(const std::string& text) { return text.substr(0, 255); }

} // namespace

const std::vector<std::string>& ConcentrationUnitTexts() {
    static const std::vector<std::string> texts{"mg/ml", "ug/ml", "nM", "uM", "mM", "M"};
    return texts;
}

// The code is the index in the table, so 3 stands for uM in both directions. A code outside the
// table gives "unset", which UnitsCode turns back into -1.
std::string UnitsText(int code) {
    const auto& texts = ConcentrationUnitTexts();
    return code >= 0 && code < int(texts.size()) ? texts[size_t(code)] : "unset";
}

int UnitsCode(const std::string& text) {
    const auto& texts = ConcentrationUnitTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return int(i);
    }
    return -1;
}

int32_t SecondsToMs(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    // Negated so that NaN ends here too and never reaches the cast. Values beyond the 32-bit range
    // are pinned to its ends: 0.25 s gives 250, while 3000000 s gives INT32_MAX.
    if (!(ms > -2147483648.0)) return INT32_MIN;
    if (ms > 2147483647.0) return INT32_MAX;
    return int32_t(ms);
}

KshuPaneModel::KshuPaneModel(PaneHost& host, KSHU* kshu, Acquire* acquire, std::string tempFolder)
    : m_host(host), m_kshu(kshu), m_acquire(acquire), m_tempFolder(std::move(tempFolder)),
      m_sequence(host),
      m_reading([](float t) { return t > -95.0f ? support::Format("%.1f", double(t)) : std::string("----"); }) {
    caption = kSingleCaption;
    if (m_kshu) {
        // The reader captures the unit pointer rather than this model. A failed call yields no
        // value, which is different from a reading at or below -95, shown as dashes.
        m_reading.Follow([unit = m_kshu]() -> std::optional<float> {
            float t = -99.9f;
            if (unit->GetTemperature(&t) != rc::kOk) return std::nullopt;
            return t;
        });
    }
}

KshuPaneModel::~KshuPaneModel() {
    // The drive's device work uses this model: it ends first.
    m_sequence.EndWorker();
    // The callbacks carry a raw pointer to the host, so they are removed here in case the page was
    // still active.
    RegisterListeners(false);
}

void KshuPaneModel::Changed() {
    if (onChanged) onChanged();
}

bool KshuPaneModel::DeviceSequential() {
    uint32_t enables = 0;
    // A missing unit or a failed query counts as single mixing. Bit 0 of the timer enables marks
    // sequential mixing.
    if (!m_kshu || m_kshu->GetTimerEnables(&enables) != rc::kOk) return false;
    return (enables & 1u) != 0;
}

std::string KshuPaneModel::SequentialCaption() const {
    if (!record.sequential) return kSingleCaption;
    return support::Format("KSHU (Sequential Mixing  - Delay = %d ms)", record.sequentialDelay);
}

void KshuPaneModel::Init() {
    // A disconnected unit is not read, so the record and the shot count keep their initial values.
    if (m_kshu && m_kshu->IsConnected()) {
        shotsShown = m_kshu->GetShotCount();
        ReadFromDevice();
    }
    shotsText = std::to_string(shotsShown);
    caption = DeviceSequential() ? kSequentialCaption : kSingleCaption;
    UpdateProfilesButton();
}

void KshuPaneModel::OnPageActivated(bool active) {
    // The unit and the engine are listened to while the page is active and not otherwise.
    // Selecting the device happens on activation alone.
    RegisterListeners(active);
    if (active && g_vSHU && m_kshu) g_vSHU->SelectDevice(vSHU::kKSHU);
}

void KshuPaneModel::RegisterListeners(bool on) {
    // Repeated calls with the same state do nothing, so each callback is registered once and
    // removed once.
    if (on == m_listening) return;
    m_listening = on;
    // The context is the host, because the callbacks cast it back to PaneHost and post through it.
    // Passing this model instead would break those casts.
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_kshu) {
        if (on) {
            m_kshu->RegisterCallback(0, &PostShotCount, context);
            m_kshu->RegisterCallback(1, &PostTemperature, context);
        } else {
            m_kshu->UnregisterCallback(0, &PostShotCount, context);
            m_kshu->UnregisterCallback(1, &PostTemperature, context);
        }
    }
    for (int id : kEngineEvents) {
        if (on) {
            RegisterEngineEvent(id, &PostEngineEvent, context);
        } else {
            UnregisterEngineEvent(id, &PostEngineEvent, context);
        }
    }
}

void KshuPaneModel::OnRefresh() {
    if (!m_kshu) return;
    m_reading.Ask(temperatureText);
}

void KshuPaneModel::TakeReading() {
    if (m_kshu) m_reading.Take(temperatureText);
}

void KshuPaneModel::OnTemperature(msg::Degrees temperature) {
    const float t = temperature.celsius;
    std::string text;
    // Values this close to zero are shown as a plain "0.0"; formatting -0.04 to one decimal would
    // give "-0.0".
    if (t >= -0.09f && t <= 0.01f) {
        text = "0.0";
    } else if (t < -95.0f) {
        text = "----";
    } else {
        text = support::Format("%.1f", double(t));
    }
    if (text != temperatureText) temperatureText = text;
}

void KshuPaneModel::OnNotify() {
    if (!m_kshu) return;
    shotsShown = m_kshu->GetShotCount();
    shotsText = std::to_string(shotsShown);
}

void KshuPaneModel::OnDriveClicked() {
    // Disabled at the click, before the posted message is handled, so a second click cannot queue
    // another drive. The drive's completion handler enables it again.
    driveEnabled = false;
    m_host.PostToSelf(WM_KSHU_DRIVE, 0, 0);
}

void KshuPaneModel::OnDrive(intptr_t showAfter) {
    if (!m_kshu) {
        driveEnabled = false;
        UpdateProfilesButton();
        return;
    }
    // With an acquisition device the drive also records profiles; without one just the unit's
    // timers run.
    if (m_acquire) {
        ProfileDrive(showAfter != 0);
    } else {
        PlainDrive();
    }
}

void KshuPaneModel::OnEmptyClicked() {
    m_host.PostToSelf(WM_KSHU_EMPTY, 0, 0);
}

void KshuPaneModel::OnEmpty() {
    RunEmptyCycle();
}

void KshuPaneModel::OnReset(int maxShots) {
    if (!m_kshu) return;
    record.maxShots = maxShots;
    // The maximum goes to the unit first, and the count is then set from what the unit reports as
    // its maximum. The shown number is read back as well, so the pane displays what the unit
    // holds.
    m_kshu->SetMaxShots(record.maxShots);
    m_kshu->SetShotCount(m_kshu->GetMaxShots());
    shotsShown = m_kshu->GetShotCount();
    shotsText = std::to_string(shotsShown);
}

void KshuPaneModel::OnSaveConfig() {
    if (m_kshu && m_kshu->WriteConfig() != rc::kOk) AppMessageBox(MB_OK, "%s", kSaveConfigText);
}

void KshuPaneModel::OnReloadConfig() {
    if (!m_kshu) return;
    m_kshu->ReadConfig();
    // The caption is built from the record's mode and delay, so the record must be refreshed
    // first.
    ReadFromDevice();
    caption = SequentialCaption();
}

void KshuPaneModel::OnAcquireEvent(int eventId) {
    // Ready locks the controls until the run finishes or is aborted. A pause frees the reset
    // button alone, and resuming locks it again.
    switch (eventId) {
    case EngineEventReady:
        EnableControls(false);
        break;
    case EngineEventAborted:
    case EngineEventFinished:
        EnableControls(true);
        break;
    case EngineEventPaused:
        resetEnabled = true;
        break;
    case EngineEventResumed:
        resetEnabled = false;
        break;
    default:
        break;
    }
}

void KshuPaneModel::OnSequencingMode(int mode) {
    const bool changed = mode != sequencingMode;
    sequencingMode = mode;
    // A change to mode 3 switches the button off at once. Other changes show up when
    // UpdateProfilesButton next runs.
    if (changed && mode == 3) profilesEnabled = false;
}

void KshuPaneModel::EnableControls(bool on) {
    driveEnabled = setupEnabled = emptyEnabled = resetEnabled = on;
    if (on) {
        // Enabling does not simply switch the profiles button on, because it also depends on the
        // mode and on saved files.
        UpdateProfilesButton();
    } else {
        profilesEnabled = false;
    }
}

void KshuPaneModel::UpdateProfilesButton() {
    if (sequencingMode == 3 || sequencingMode == 4 || m_tempFolder.empty()) {
        profilesEnabled = false;
        return;
    }
    // One matching file with either extension is enough.
    profilesEnabled = ProfileFileExists(m_tempFolder + "/RamTX*.dsa") ||
                      ProfileFileExists(m_tempFolder + "/RamTX*.dsx");
}

// ---- Record and device ---------------------------------------------------------

void KshuPaneModel::ReadFromDevice() {
    if (!m_kshu || !m_kshu->IsConnected()) return;
    KSHU& k = *m_kshu;
    KshuSetupRecord& r = record;
    r.maxShots = k.GetMaxShots();
    // The state starts at 0, so if the call leaves it unset the timers count as unavailable. Any
    // state but 1 also makes the record single mixing.
    int32_t state = 0;
    k.GetTimerState(&state);
    if (state == 1) {
        timersUnavailable = false;
        uint32_t enables = 0;
        k.GetTimerEnables(&enables);
        r.sequential = int32_t(enables & 1u);
    } else {
        timersUnavailable = true;
        r.sequential = 0;
    }
    r.pathLength = k.GetPathLength();
    r.cellVolume = k.GetCellVolume();
    r.deadVolume = k.GetDeadVolume();
    r.cellType = Clip(k.GetCellType());
    for (int i = 0; i < 4; ++i) {
        r.solutionName[i] = Clip(k.GetSolution(i));
        r.concentration[i] = k.GetConcentration(i);
        // The unit's own text is kept beside the code, so that WriteToDevice can return a text the
        // table lacks.
        m_deviceUnits[i] = k.GetConcentrationUnits(i);
        r.concentrationUnits[i] = UnitsCode(m_deviceUnits[i]);
        r.syringeVolume[i] = k.GetSyringeVolume(i);
    }
    // A negative volume is not taken over, and the record keeps its earlier one.
    if (k.GetStopSyringeVolume() >= 0.0) r.stopSyringeVolume = k.GetStopSyringeVolume();
    k.GetTimer(1, &r.ram1Start, &r.ram1End);
    k.GetTimer(2, &r.ram2Start, &r.ram2End);
    // In sequential mode the delay is the gap between the two timer starts, otherwise 500 is used.
    // Timer 1 from 0 to 800 and timer 2 from 500 to 800 give a delay of 500 and a drive time of
    // 300.
    r.sequentialDelay = r.sequential ? r.ram2Start - r.ram1Start : 500;
    r.driveTime = r.ram2End - r.ram2Start;
    r.agingVolume = k.GetAgingVolume();
    k.GetTimersAllOffTime(&r.timersAllOffTime);
    uint32_t delayEnables = 0;
    k.GetDelayEnables(&delayEnables);
    for (int i = 0; i < 3; ++i) {
        // Each bit enables one of the three delays: a mask of 5 gives 1, 0, 1. The unit stores
        // start and end while the record holds start and length, so 100 to 400 becomes on time 100
        // and duration 300.
        r.emptyEnable[i] = int32_t((delayEnables >> i) & 1u);
        int32_t start = 0, end = 0;
        k.GetDelay(i + 1, &start, &end);
        r.emptyOnTime[i] = start;
        r.emptyDuration[i] = end - start;
    }
    k.GetDelaysAllOffTime(&r.emptyFinalOffTime);
    r.transducersEnabled = int32_t(uint8_t(k.HasTransducer() ? 1 : 0));
    r.stopTransducer = (r.transducersEnabled && k.HasStopTransducer()) ? 1 : 0;
    r.ulsPerCountPerMl = k.GetUlsPerCountPerMl();
    KeepCell();
}

// These copies remember the cell that came from the unit or the user. ExchangeDataStore falls back
// to them after a template has replaced the values in the record.
void KshuPaneModel::KeepCell() {
    m_ownCellType = record.cellType;
    m_ownPathLength = record.pathLength;
}

StepSequence::Step KshuPaneModel::WaitIdle(std::shared_ptr<bool> timedOut) {
    using S = StepSequence;
    // The start is -1 until the step first runs, so the time limit counts from then and not from
    // when the list was built.
    auto start = std::make_shared<int64_t>(-1);
    return m_sequence.OnWorker([this, start, timedOut = std::move(timedOut)] {
        const int64_t now = m_host.GetClock().Ticks();
        if (*start < 0) *start = now;
        if (!m_kshu->IsBusy()) return S::Next();
        // Running out of time sets the shared flag and stops the sequence, so later steps are not
        // reached. Until then the unit is asked again at intervals of 10.
        if (now - *start >= kBusyBoundMs) {
            *timedOut = true;
            return S::Stop();
        }
        return S::Repeat(10);
    });
}

// The unit's own commands (and its busy polls) run on the sequence's worker,
// on a copy of the record taken when the write begins; the values kept in
// memory, the caption, the flags and the boxes stay on the pane's thread.
void KshuPaneModel::WriteToDevice() {
    if (!m_kshu) return;
    using S = StepSequence;
    // The steps run after this method has returned, so what they share lives in shared pointers.
    // The first step fills this copy, and the worker steps read it instead of the live record.
    auto sent = std::make_shared<KshuSetupRecord>();
    auto timedOut = std::make_shared<bool>(false);
    std::vector<S::Step> steps;
    steps.push_back(S::Do([this, sent] {
        m_host.SetWaitCursor(true);
        *sent = record;
        KSHU& k = *m_kshu;
        const KshuSetupRecord& r = record;
        k.SetMaxShots(r.maxShots);
        k.SetPathLength(r.pathLength);
        k.SetCellVolume(r.cellVolume);
        k.SetDeadVolume(r.deadVolume);
        k.SetCellType(r.cellType);
        for (int i = 0; i < 4; ++i) {
            k.SetSolution(i, r.solutionName[i]);
            k.SetConcentration(i, r.concentration[i]);
            // A unit text the table does not know goes back as it came.
            const int code = r.concentrationUnits[i];
            k.SetConcentrationUnits(i, code < 0 && !m_deviceUnits[i].empty() ? m_deviceUnits[i]
                                                                           : UnitsText(code));
            k.SetSyringeVolume(i, r.syringeVolume[i]);
        }
        // A volume of zero or less is not sent, so the unit keeps the one it has.
        if (r.stopSyringeVolume > 0.0) k.SetStopSyringeVolume(r.stopSyringeVolume);
        k.SetAgingVolume(r.agingVolume);
    }));
    // Tested while the list is built; a flag raised after this point does not add steps to this
    // write.
    if (timersChanged) {
        auto end = std::make_shared<int32_t>(0);
        steps.push_back(m_sequence.OnWorker([this, sent] {
            int32_t state = 0;
            m_kshu->GetTimerState(&state);
            // Mask 3 switches on both timers and mask 2 the second alone. Single mixing uses timer
            // 2, and so does a unit whose timer state is 0.
            m_kshu->EnableTimers(state != 0 && sent->sequential ? 3u : 2u);
            return S::Next();
        }));
        steps.push_back(WaitIdle(timedOut));
        // For a drive time of 300 and a delay of 500, timer 1 runs from 0 to 800 and timer 2 from
        // 500 to 800. Single mixing sets timer 2 from 0 to 300 instead. The end value is kept for
        // the steps that follow.
        steps.push_back(m_sequence.OnWorker([this, sent, end] {
            *end = sent->driveTime;
            if (!sent->sequential) {
                m_kshu->SetTimer(2, 0, *end);
                return S::Next();
            }
            *end = sent->driveTime + sent->sequentialDelay;
            m_kshu->SetTimer(1, 0, *end);
            return S::Next();
        }));
        // The record belongs to the pane's thread, so its single-mixing times are cleared in a
        // step of their own and not in the worker step above.
        steps.push_back(S::Do([this, sent] {
            if (!sent->sequential) record.ram1Start = record.ram1End = record.ram2Start = 0;
        }));
        steps.push_back(WaitIdle(timedOut));
        steps.push_back(m_sequence.OnWorker([this, sent, end] {
            if (sent->sequential) m_kshu->SetTimer(2, sent->sequentialDelay, *end);
            return S::Next();
        }));
        steps.push_back(WaitIdle(timedOut));
        steps.push_back(WaitIdle(timedOut));
        steps.push_back(m_sequence.OnWorker([this, end] {
            // The final off time lies 500 after the last timer ends: 1300 in the sequential
            // example and 800 in the single one.
            m_kshu->SetTimersAllOffTime(*end + 500);
            return S::Next();
        }));
        steps.push_back(S::Do([this] { caption = SequentialCaption(); }));
        steps.push_back(WaitIdle(timedOut));
        // Cleared after the last wait, so a write that times out earlier leaves the flag set.
        steps.push_back(S::Do([this] { timersChanged = false; }));
    }
    if (wasteChanged) {
        steps.push_back(m_sequence.OnWorker([this, sent] {
            uint32_t enables = 0;
            for (int i = 0; i < 3; ++i) {
                // Enables of 1, 0, 1 give the mask 5, the reverse of what ReadFromDevice unpacks.
                if (sent->emptyEnable[i]) enables |= 1u << i;
            }
            m_kshu->EnableDelays(enables);
            return S::Next();
        }));
        steps.push_back(WaitIdle(timedOut));
        for (int i = 0; i < 3; ++i) {
            steps.push_back(m_sequence.OnWorker([this, sent, i] {
                // The record's start and duration become start and end again, so 100 and 300 are
                // sent as 100 and 400. Each delay gets its own wait before the next command.
                m_kshu->SetDelay(i + 1, sent->emptyOnTime[i],
                                 sent->emptyOnTime[i] + sent->emptyDuration[i]);
                return S::Next();
            }));
            steps.push_back(WaitIdle(timedOut));
        }
        steps.push_back(m_sequence.OnWorker([this, sent] {
            m_kshu->SetDelaysAllOffTime(sent->emptyFinalOffTime);
            return S::Next();
        }));
        steps.push_back(WaitIdle(timedOut));
        steps.push_back(S::Do([this] { wasteChanged = false; }));
    }
    // These settings come last, so they are sent when each wait before them has passed. They are
    // read from the live record, which is possible because this step runs on the pane's thread.
    steps.push_back(S::Do([this] {
        m_kshu->Reserved42();
        m_kshu->SetHasStopTransducer(record.stopTransducer == 1);
        m_kshu->SetUlsPerCountPerMl(record.ulsPerCountPerMl);
    }));
    // Runs after a full write and after a timeout alike, so the cursor is restored in both cases.
    m_sequence.Start(std::move(steps), [this, timedOut] {
        if (*timedOut) AppMessageBox(MB_ICONEXCLAMATION, "%s", kBusyText);
        m_host.SetWaitCursor(false);
        Changed();
    });
}

// ---- Drives --------------------------------------------------------------------

void KshuPaneModel::AddBusyStart(std::vector<StepSequence::Step>& steps) {
    // Each drive that adds these steps must release the cursor and the busy mark in its completion
    // handler.
    steps.push_back(StepSequence::Do([this] {
        m_host.SetWaitCursor(true);
        m_host.BeginBusy();
    }));
    steps.push_back(StepSequence::Sleep(250));
}

void KshuPaneModel::AddClearPostTriggerDelay(std::vector<StepSequence::Step>& steps,
                                             int64_t waitedMs) {
    using S = StepSequence;
    auto& clock = m_host.GetClock();
    auto hadPtd = std::make_shared<bool>(false);
    // A positive post-trigger delay is set to zero before the drive. The shared flag tells the
    // next step whether there is anything to wait for.
    steps.push_back(m_sequence.OnWorker([this, hadPtd] {
        int32_t ptd = 0;
        m_kshu->GetPostTriggerDelay(&ptd);
        *hadPtd = ptd > 0;
        if (*hadPtd) {
            m_kshu->SetPostTriggerDelay(0);
            return S::Next(250);
        }
        return S::Next();
    }));
    steps.push_back(m_sequence.OnWorker(
        [this, hadPtd, waitedMs, start = std::make_shared<int64_t>(-1), &clock]() {
            if (!*hadPtd) return S::Next();
            // The start is moved back by the time already counted as waited: with 250 the polling
            // lasts at most 750 more, with 0 the full 1000.
            if (*start < 0) *start = clock.Ticks() - waitedMs;
            // Unlike WaitIdle, running out of time here is no failure, and the drive goes on.
            if (!m_kshu->IsBusy() || clock.Ticks() - *start >= 1000) return S::Next();
            return S::Repeat(100);
        }));
}

// The drives' steps (and the empty cycle's): every device call on the
// sequence's worker, the boxes, the cursor and the busy mark on the pane's
// thread.

void KshuPaneModel::PlainDrive() {
    using S = StepSequence;
    // The deadline is filled in by a worker step and read by the sleep after it, so both need the
    // same shared value. It is used twice, first for the empty cycle and then for the timers.
    auto deadline = std::make_shared<int64_t>(0);
    auto failure = std::make_shared<const char*>(nullptr);
    auto& clock = m_host.GetClock();
    std::vector<S::Step> steps;
    AddBusyStart(steps);
    AddClearPostTriggerDelay(steps, 250);
    // The empty cycle runs before the drive itself. If the unit's all-off time is 2000, the
    // deadline lies 2100 after now, and the sleep step waits for it.
    steps.push_back(m_sequence.OnWorker([this, deadline, &clock] {
        int32_t allOff = 0;
        m_kshu->GetDelaysAllOffTime(&allOff);
        *deadline = clock.Ticks() + allOff + 100;
        m_kshu->StartDelays();
        return S::Next();
    }));
    steps.push_back(S::SleepUntil(m_host, deadline, 100));
    steps.push_back(m_sequence.OnWorker([this, deadline, failure, &clock] {
        int32_t allOff = 0;
        m_kshu->GetTimersAllOffTime(&allOff);
        *deadline = clock.Ticks() + allOff;
        const ResultCode r = m_kshu->StartTimers();
        // An empty syringe gets its own message and other errors a general one. Stopping here
        // skips the final sleep but still reaches the completion handler.
        if (r == rc::kOk) return S::Next();
        *failure = r == rc::kShuEmpty ? kEmptySyringesText : kPlainDriveErrorText;
        return S::Stop();
    }));
    steps.push_back(S::SleepUntil(m_host, deadline, 100));
    m_sequence.Start(std::move(steps), [this, failure] {
        // The failure text doubles as the success mark: a null pointer means the timers were
        // started.
        if (*failure) AppMessageBox(MB_OK, "%s", *failure);
        m_host.EndBusy();
        m_host.SetWaitCursor(false);
        driveEnabled = true;
        if (*failure) UpdateProfilesButton();
        Changed();
    });
}

void KshuPaneModel::ProfileDrive(bool showAfterRequested) {
    using S = StepSequence;
    using Boxes = std::vector<std::pair<unsigned, std::string>>;
    auto& clock = m_host.GetClock();
    auto deadline = std::make_shared<int64_t>(0);
    auto driveEnd = std::make_shared<int64_t>(0);
    auto succeeded = std::make_shared<bool>(false);
    // The worker may not open message boxes, so it collects style and text here and the completion
    // handler shows them in order.
    auto boxes = std::make_shared<Boxes>();
    // Showing the profiles afterwards is honoured for sequential mixing alone.
    const bool showAfter = showAfterRequested && record.sequential;
    // These times must match the ones given to ConfigureAcquisition below. The last, 0.4 s, makes
    // profileMs 400 and so the bound for the acquisition 900.
    const std::vector<float> times{0.0f, 0.2f, 0.4f};
    const int profileMs = int(std::lround(times.back() * 1000.0f));
    std::vector<S::Step> steps;
    AddBusyStart(steps);
    steps.push_back(m_sequence.OnWorker([this, boxes] {
        // Comes before anything moves, so a refused trigger mode ends the drive with the syringes
        // untouched.
        if (m_acquire->SetTriggerMode(1) != rc::kOk) {
            boxes->emplace_back(MB_OK, kTriggerModeText);
            return S::Stop();
        }
        return S::Next();
    }));
    AddClearPostTriggerDelay(steps, 0);
    steps.push_back(m_sequence.OnWorker([this, deadline, driveEnd, &clock] {
        // Both durations are read before the empty cycle starts. The timers' one is held as a
        // plain length, since the moment they start is not known yet.
        int32_t delaysOff = 0, timersOff = 0;
        m_kshu->GetDelaysAllOffTime(&delaysOff);
        m_kshu->GetTimersAllOffTime(&timersOff);
        *deadline = clock.Ticks() + 100 + delaysOff;
        *driveEnd = timersOff; // made absolute once the empty cycle is over
        m_kshu->StartDelays();
        return S::Next();
    }));
    steps.push_back(S::SleepUntil(m_host, deadline, 100));
    steps.push_back(m_sequence.OnWorker([this, driveEnd, boxes, &clock] {
        *driveEnd += clock.Ticks();
        // Profiles from an earlier drive are removed before the timers start, so a failed drive
        // cannot leave old ones to be shown as its own. An empty folder is skipped because the
        // pattern would then point at the root.
        if (!m_tempFolder.empty()) {
            DeleteMatchingFiles(m_tempFolder + "/RamTX*.dsx");
            DeleteMatchingFiles(m_tempFolder + "/RamTX*.dsa");
        }
        const ResultCode r = m_kshu->StartTimers();
        if (r != rc::kOk) {
            boxes->emplace_back(MB_OK, r == rc::kShuEmpty ? kEmptySyringesText : kProfileDriveErrorText);
            return S::Stop();
        }
        m_acquire->ConfigureAcquisition({0.0f, 0.2f, 0.4f});
        return S::Next();
    }));
    steps.push_back(S::SleepUntil(m_host, driveEnd, 100));
    // The wait ends when the acquisition does or after 900, and the next step finds out which it
    // was.
    steps.push_back(m_sequence.OnWorker(
        [this, bound = 500 + profileMs, start = std::make_shared<int64_t>(-1), &clock] {
            const int64_t now = clock.Ticks();
            if (*start < 0) *start = now;
            if (!m_acquire->IsAcquiring() || now - *start >= bound) return S::Next();
            return S::Repeat(100);
        }));
    steps.push_back(m_sequence.OnWorker([this, succeeded, boxes] {
        // An acquisition still running after the bound is stopped and cleared. A warning is
        // queued, and no profiles are saved for this drive.
        if (m_acquire->IsAcquiring()) {
            m_acquire->StopAcquisition();
            m_acquire->ClearAcquisition();
            boxes->emplace_back(MB_OK, kTriggerWarningText);
            return S::Stop();
        }
        // The leading colons pick the free function; the member of the same name takes no
        // arguments. The boxes are passed along so that its messages wait for the pane's thread
        // too.
        if (m_kshu)
            ::SaveDriveProfiles(*m_kshu, DeviceSequential(), record.sequentialDelay, m_tempFolder,
                                boxes.get());
        *succeeded = true;
        return S::Next();
    }));
    m_sequence.Start(std::move(steps), [this, succeeded, showAfter, boxes] {
        for (const auto& [style, text] : *boxes) AppMessageBox(style, "%s", text.c_str());
        m_host.SetWaitCursor(false);
        m_host.EndBusy();
        driveEnabled = true;
        // Posted after success and not called directly, so the display follows once this handler
        // is done.
        if (*succeeded && showAfter) m_host.PostToSelf(WM_KSHU_SHOW_PROFILES, 0, 0);
        // The drive may have deleted or created profile files, so the button is worked out again
        // after success and failure alike.
        UpdateProfilesButton();
        Changed();
    });
}

void KshuPaneModel::RunEmptyCycle() {
    if (!m_kshu) return;
    using S = StepSequence;
    auto deadline = std::make_shared<int64_t>(0);
    auto& clock = m_host.GetClock();
    std::vector<S::Step> steps;
    // The same start as AddBusyStart but without the pause of 250, as there is no drive to follow.
    steps.push_back(S::Do([this] {
        m_host.SetWaitCursor(true);
        m_host.BeginBusy();
    }));
    steps.push_back(m_sequence.OnWorker([this, deadline, &clock] {
        int32_t allOff = 0;
        // The deadline is the unit's all-off time plus a margin of 100, taken before the delays
        // start.
        m_kshu->GetDelaysAllOffTime(&allOff);
        *deadline = clock.Ticks() + allOff + 100;
        m_kshu->StartDelays();
        return S::Next();
    }));
    steps.push_back(S::SleepUntil(m_host, deadline, 100));
    m_sequence.Start(std::move(steps), [this] {
        m_host.EndBusy();
        m_host.SetWaitCursor(false);
        Changed();
    });
}

void KshuPaneModel::SaveDriveProfiles() {
    if (!m_kshu) return;
    ::SaveDriveProfiles(*m_kshu, DeviceSequential(), record.sequentialDelay, m_tempFolder);
}

std::optional<DriveProfilesView> KshuPaneModel::ShowDriveProfiles() {
    // The caller gets the same empty result for a missing unit and for profiles that cannot be
    // read.
    if (!m_kshu) return std::nullopt;
    DriveProfilesView view;
    if (!ReadDriveProfiles(m_tempFolder, &view)) return std::nullopt;
    return view;
}

// ---- Set-up sheet --------------------------------------------------------------

void KshuPaneModel::FillSheet(KshuSheetModel& sheet) const {
    const KshuSetupRecord& r = record;
    sheet.cell.pathLength = r.pathLength;
    sheet.cell.cellVolume = r.cellVolume;
    sheet.cell.deadVolume = r.deadVolume;
    sheet.cell.cellType = r.cellType;
    sheet.seq.sequentialEnabled = r.sequential;
    // In sequential mode the delay comes from the timer starts, otherwise from the stored value,
    // so the sheet still offers one when the mode is switched. Times are kept in milliseconds and
    // shown in seconds: 500 becomes 0.5.
    sheet.seq.delaySeconds = (r.sequential ? r.ram2Start - r.ram1Start : r.sequentialDelay) / 1000.0;
    sheet.seq.agingVolume = r.agingVolume;
    sheet.seq.allOffTime = r.timersAllOffTime;
    sheet.seq.driveTime = r.driveTime;
    sheet.seq.ram1Start = r.ram1Start;
    sheet.seq.ram1End = r.ram1End;
    sheet.seq.ram2Start = r.ram2Start;
    sheet.seq.ram2End = r.ram2End;
    sheet.seq.timersUnavailable = timersUnavailable ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        sheet.sol.name[i] = r.solutionName[i];
        sheet.sol.concentration[i] = r.concentration[i];
        sheet.sol.unitsIndex[i] = r.concentrationUnits[i];
        sheet.syr.volume[i] = r.syringeVolume[i];
    }
    // Index 4 is the stop syringe, after the four drive syringes at 0 to 3.
    sheet.syr.volume[4] = r.stopSyringeVolume;
    sheet.InitSyrPage();
    sheet.shots.maxShots = r.maxShots;
    for (int i = 0; i < 3; ++i) {
        sheet.waste.enable[i] = r.emptyEnable[i];
        sheet.waste.onTime[i] = r.emptyOnTime[i] / 1000.0;
        sheet.waste.duration[i] = r.emptyDuration[i] / 1000.0;
    }
    sheet.waste.finalOffTime = r.emptyFinalOffTime / 1000.0;
    sheet.tx.enable = r.transducersEnabled;
    // Mode 1 means the stop transducer is in use, and tx1 is then off. The second transducer is on
    // in either mode, and all of them are off when transducers are disabled.
    sheet.tx.mode = (r.transducersEnabled && r.stopTransducer) ? 1 : 0;
    sheet.tx.tx1 = (r.transducersEnabled && sheet.tx.mode == 0) ? 1 : 0;
    sheet.tx.tx2 = r.transducersEnabled ? 1 : 0;
    sheet.tx.calibration = r.ulsPerCountPerMl;
}

void KshuPaneModel::OnSetupOk(const KshuSheetModel& sheet) {
    KshuSetupRecord& r = record;
    r.pathLength = sheet.cell.pathLength;
    r.cellVolume = sheet.cell.cellVolume;
    r.deadVolume = sheet.cell.deadVolume;
    r.cellType = Clip(sheet.cell.cellType);
    // The flag is worked out afresh from the differences between sheet and record, so an unchanged
    // sheet sends no timer commands.
    timersChanged = false;
    if (r.sequential != sheet.seq.sequentialEnabled) timersChanged = true;
    r.sequential = sheet.seq.sequentialEnabled;
    // Seconds become whole milliseconds, capped at kMaxDelayMs. The comparison below uses the
    // capped value, since that is what the record holds.
    const int32_t delay = std::min(SecondsToMs(sheet.seq.delaySeconds), KshuSheetModel::kMaxDelayMs);
    if (delay != r.sequentialDelay) timersChanged = true;
    r.sequentialDelay = delay;
    r.ram1Start = 0;
    // These times mirror what WriteToDevice sends. A delay of 500 and a drive time of 300 give
    // timer 1 from 0 to 800 and timer 2 from 500 to 800; single mixing gives timer 2 from 0 to 300
    // and leaves timer 1 at zero.
    if (r.sequential) {
        r.ram2Start = r.sequentialDelay;
        r.ram1End = r.sequentialDelay + r.driveTime;
    } else {
        r.ram1End = r.ram2Start = 0;
    }
    r.ram2End = r.sequential ? r.ram1End : r.driveTime;
    r.agingVolume = sheet.seq.agingVolume;
    r.timersAllOffTime = sheet.seq.allOffTime;
    for (int i = 0; i < 4; ++i) {
        r.solutionName[i] = Clip(sheet.sol.name[i]);
        r.concentration[i] = sheet.sol.concentration[i];
        r.concentrationUnits[i] = sheet.sol.unitsIndex[i];
        r.syringeVolume[i] = sheet.SyringeVolume(i);
    }
    r.stopSyringeVolume = sheet.SyringeVolume(4);
    r.maxShots = sheet.shots.maxShots;
    wasteChanged = false;
    // Stores a value and raises wasteChanged if it differs. Comparing must come before the
    // assignment, or no change would be seen.
    const auto take = [this](int32_t& field, int32_t value) {
        if (field != value) wasteChanged = true;
        field = value;
    };
    for (int i = 0; i < 3; ++i) take(r.emptyEnable[i], sheet.waste.enable[i]);
    // Compared after conversion to milliseconds, so differences in the sheet's seconds that round
    // away do not count as a change.
    for (int i = 0; i < 3; ++i) take(r.emptyOnTime[i], SecondsToMs(sheet.waste.onTime[i]));
    for (int i = 0; i < 3; ++i) take(r.emptyDuration[i], SecondsToMs(sheet.waste.duration[i]));
    take(r.emptyFinalOffTime, SecondsToMs(sheet.waste.finalOffTime));
    caption = SequentialCaption();
    if (wasteChanged) AppMessageBox(MB_ICONINFORMATION, "%s", kWasteChangedText);
    r.ulsPerCountPerMl = sheet.tx.calibration;
    r.transducersEnabled = sheet.tx.enable;
    r.stopTransducer = sheet.tx.mode == 1 ? 1 : 0;
    // The cell entered by the user becomes the new fallback for templates.
    KeepCell();
    // Comes last because the write copies the record when it begins; a field set after this could
    // miss the copy.
    WriteToDevice();
}

void KshuPaneModel::OnSetupApply(const KshuSetupRecord& applied) {
    record = applied;
    KeepCell();
    // The whole record is replaced without comparing old and new, so the timers are sent every
    // time. The wasteChanged flag is used as it stands.
    timersChanged = true;
    if (wasteChanged) AppMessageBox(MB_ICONINFORMATION, "%s", kWasteChangedText);
    WriteToDevice();
}

// ---- Template ------------------------------------------------------------------

bool KshuPaneModel::ExchangeDataStore(DataStore& templ, int direction) {
    // Direction 0 writes this pane's values into the template, and any other direction reads them
    // back.
    if (direction == 0) {
        MarkShuUnit(templ, ShuUnit::Kshu);
        if (m_kshu) {
            // The unit's last reading: the window waits for no device.
            const std::optional<float> t = m_reading.LastValue();
            // A reading of 21.5 becomes "21.50 C". A missing one, or one at or below -95, becomes
            // "---- C".
            std::string text = (t && *t > -95.0f) ? support::Format("%.2f", double(*t)) : "----";
            text += " C";
            templ.SetRemarkValue("Temperature", text);
        }
        if (sequencingMode == 0) templ.AddProperty("Temperature");
        // An empty cell type or a zero path length is left out, and the reading side then finds no
        // remark and keeps its own value.
        if (!record.cellType.empty()) templ.SetRemarkValue("Cell type", record.cellType);
        if (record.pathLength != 0.0) templ.SetRemarkFloat("Pathlength", float(record.pathLength));
        return true;
    }
    // Starts from the pane's own cell, so that a template without these remarks does not inherit
    // what an earlier template had set.
    record.cellType = m_ownCellType;
    record.pathLength = m_ownPathLength;
    if (WrittenForUnit(templ, ShuUnit::Kshu)) {
        std::string cellType = templ.GetRemarkValue("Cell type");
        // Leading spaces are dropped, and a text of spaces alone counts as empty and changes
        // nothing.
        const auto first = cellType.find_first_not_of(' ');
        cellType = first == std::string::npos ? std::string() : cellType.substr(first);
        if (!cellType.empty()) record.cellType = Clip(cellType);
        const std::string path = templ.GetRemarkValue("Pathlength");
        if (!path.empty()) record.pathLength = support::LeadingDouble(path);
    }
    // The unit receives the cell in every case, also when the template was written for another
    // unit and the pane's own values were restored.
    if (m_kshu) {
        m_kshu->SetPathLength(record.pathLength);
        m_kshu->SetCellType(record.cellType);
    }
    return true;
}
