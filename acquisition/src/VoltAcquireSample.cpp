// VoltAcquire: the sample before the optics are set: titration (states 1,
// 2), stirring (3, 4), the temperature sequence (5, 6, 7), the cell changer
// (8) and the wait between repeats (9), with the actions that start them,
// and the temperature readers.
//
// Every wait polls across steps: a handler that has to wait asks for a
// sleep after its step (Idle) and returns, so that pause and abort from the
// window thread take effect between two steps. Elapsed is the time since
// the state was entered; the temperature wait moves that start while the
// temperature is outside its band, so the settling time counts from the
// moment it came in.

#include "acquisition/VoltAcquire.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"
#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"
#include "devices/vCirculator.h"
#include "support/Clock.h"
#include "support/Format.h"

#include "EngineSteps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Stands for a temperature that was not read. Advance treats a start reading as present only above
// -90, so this value has to stay below that.
constexpr float kNoReading = -99.99f;
constexpr const char* kTemperatureNotRead =
    "Temperature was not measured at every point: the temperature could not be read; those "
    "points keep their set temperature.";
// SHU readings below this are no temperature of the sample.
constexpr float kLowestSampleReading = -95.0f;
// ReadControllerTwice sleeps this long on the calling thread, so the wait handlers call it from
// work handed to OffLock and not under the engines' section.
constexpr int kSecondReadingDelayMs = 60;
constexpr int kStirSpeed = 200;
constexpr int kTitrationPollMs = 20;
constexpr int kBandPollMs = 100;
constexpr const char* kControllerSilentFailure =
    "The temperature controller did not answer for %lld s while the run waited for its "
    "temperature: the run was stopped. The points measured before are kept.";
constexpr int kRampPollMs = 20;
constexpr int kSettlePollMs = 20;
// The cell change is timed and not asked back from the changer, so this has to cover the longest
// move.
constexpr int64_t kCellChangeMs = 2000;
constexpr int kCellPollMs = 100;
// A repeat further ahead than this closes the automatic shutter meanwhile.
constexpr int64_t kShutterWaitMs = 4000;

// Seconds of a "Repeat" value to whole milliseconds, trunc(s x 1000 + 0.5),
// kept within about thirty years either way.
int64_t SecondsToMs(float seconds) {
    // Adding 0.5 before the cut rounds positive values to the nearest millisecond: 2.0625 s gives
    // 2062.5 + 0.5 and so 2063 ms.
    const double ms = std::trunc(static_cast<double>(seconds) * 1000.0 + 0.5);
    // NaN would pass through the clamp below unchanged, and converting it to an integer is
    // undefined, so it becomes 0 first.
    if (std::isnan(ms)) {
        return 0;
    }
    // The clamp has to come before the cast: a double outside the range of int64_t, infinity
    // included, has no defined conversion.
    return static_cast<int64_t>(std::clamp(ms, -1e12, 1e12));
}

} // namespace

// ---- Temperature readers -------------------------------------------------------

ResultCode VoltAcquire::ReadTemperature(float& t) {
    return ReadSampleTemperature(m_externalProbe, t);
}

// The probe flag comes in as an argument because off-lock work calls this without touching the
// engine. The sample unit is read first; with an external probe and a controller present, the
// controller's answer replaces both the value and the code.
ResultCode VoltAcquire::ReadSampleTemperature(bool externalProbe, float& t) {
    float reading = kNoReading;
    ResultCode result = rc::kOk;
    if (vSHU* const selector = g_vSHU) {
        result = selector->GetTemperature(&reading);
    }
    if (Circulator* const controller = g_Circulator; externalProbe && controller) {
        // Cleared so that a failed controller reading cannot hand on the sample unit's temperature
        // as the external probe's.
        reading = kNoReading;
        result = ReadControllerTwice(controller, reading);
    }
    t = reading;
    return result;
}

ResultCode VoltAcquire::ReadCirculatorTemperature(float& t) {
    return ReadControllerTwice(g_Circulator, t);
}

// Asks the controller twice, 60 ms apart, and lets only the second answer count. On failure t is
// left as it was, so a caller has to preset it or check the code before using it. A null
// controller is allowed and gives kNotPresent without the sleep.
ResultCode VoltAcquire::ReadControllerTwice(Circulator* controller, float& t) {
    if (!controller) {
        return rc::kNotPresent;
    }
    float reading = kNoReading;
    controller->GetTemperature(&reading);
    SleepMs(kSecondReadingDelayMs);
    // Reset so that the value of the first request cannot pass for the answer to the second.
    reading = kNoReading;
    const ResultCode second = controller->GetTemperature(&reading);
    if (second == rc::kOk) {
        t = reading;
    }
    return second;
}

// Reports only the first failure of an unbroken series, since the temperature wait polls many
// times a second. The codes fail, fail, ok, fail give two reports, because the good reading arms
// the next one. The code is returned unchanged for the caller to act on.
ResultCode VoltAcquire::ReportTemperatureCode(ResultCode code) {
    if (code == rc::kOk) {
        m_temperatureFailureReported = false;
        return code;
    }
    if (!m_temperatureFailureReported) {
        m_temperatureFailureReported = true;
        ReportError(code);
    }
    return code;
}

void VoltAcquire::NoteTemperatureNotRead() {
    unmeasured::AddWarning(*m_raw, kTemperatureNotRead);
}

// ---- Titration and stirring ------------------------------------------------------

bool VoltAcquire::AutoStirring() const {
    // Only mode 1 counts here, while HandleRepeatWait stops the stirrer in any mode other than 0.
    // The pointer test is also what allows callers to go on to SetStirrerSpeed.
    return m_autoStirrerMode == 1 && g_Stirrer;
}

// Needs a stirrer: the pointer is used in the work without a test, so each caller checks g_Stirrer
// first, directly or through AutoStirring.
void VoltAcquire::SetStirrerSpeed(int speed) {
    Stirrer* const stirrer = g_Stirrer;
    OffLock([stirrer, speed](std::vector<ResultCode>& codes) { codes.push_back(stirrer->SetSpeed(speed)); });
}

// The target is read here, under the engines' section, and copied into the work, which runs with
// the section left. Without a titrator the state is entered all the same, and HandleTitrationWait
// then goes straight on.
void VoltAcquire::StartConcentrationChange() {
    CloseShutter();
    if (Titrator* const titrator = g_Titrator) {
        const float concentration = Current(DimConcentration);
        OffLock([titrator, concentration](std::vector<ResultCode>& codes) {
            // HandleTitrationWait takes the same lock for its query, so a command and a state
            // request cannot interleave on the titrator.
            std::lock_guard<std::recursive_mutex> exchange(titrator->Exchange());
            codes.push_back(titrator->SetConcentration(concentration));
        });
    }
    SetState(StateChangingConcentration);
}

void VoltAcquire::StartVolumeChange() {
    CloseShutter();
    if (Titrator* const titrator = g_Titrator) {
        const float volume = Current(DimVolume);
        OffLock([titrator, volume](std::vector<ResultCode>& codes) {
            std::lock_guard<std::recursive_mutex> exchange(titrator->Exchange());
            codes.push_back(titrator->SetVolume(volume));
        });
    }
    SetState(StateChangingVolume);
}

void VoltAcquire::HandleTitrationWait() {
    // 0 busy; 1 ready and -1 (an error) both let the run go on. The
    // titrator is asked with the engines' section left.
    if (Titrator* const titrator = g_Titrator) {
        // Shared between the work and its continuation, because both run after this handler has
        // returned and a local variable would be gone by then.
        auto answer = std::make_shared<int>(1);
        OffLock(
            [titrator, answer](std::vector<ResultCode>&) {
                std::lock_guard<std::recursive_mutex> exchange(titrator->Exchange());
                *answer = titrator->GetState();
            },
            [this, answer] {
                if (*answer == 0) {
                    // The state is left unchanged, so the next step comes back to this handler and
                    // asks the titrator again.
                    Idle(kTitrationPollMs);
                    return;
                }
                AfterTitration();
            });
        return;
    }
    AfterTitration();
}

// With automatic stirring the run passes through states 3 and 4 and reaches
// ContinueAfterSampleChange from HandleStirrerStop; without it that call is made at once.
void VoltAcquire::AfterTitration() {
    if (AutoStirring()) {
        SetStirrerSpeed(kStirSpeed);
        SetState(StateStirring);
        return;
    }
    ContinueAfterSampleChange();
}

void VoltAcquire::HandleStirring() {
    const int64_t elapsed = Elapsed();
    if (elapsed < m_stirTime) {
        // Stirring fills the second pair of elapsed and total time, and the stop wait below fills
        // the first; the pair not in use goes out as 0 of 1.
        m_client->SetProgress(0, 1, static_cast<int>(elapsed), m_stirTime);
        Idle(2);
        return;
    }
    if (AutoStirring()) {
        SetStirrerSpeed(0);
    }
    SetState(StateStoppingStirring);
}

void VoltAcquire::HandleStirrerStop() {
    const int64_t elapsed = Elapsed();
    if (elapsed < m_stirStopTime) {
        m_client->SetProgress(static_cast<int>(elapsed), m_stirStopTime, 0, 1);
        Idle(2);
        return;
    }
    // State 4 is entered from two places, after a titration and after a repeat wait, and this flag
    // is what tells them apart. It is cleared on use so that the next titration takes the other
    // way out.
    if (m_stirStopEndsRepeatWait) {
        // After a repeat wait the point goes on at its wavelength; starting
        // the temperature sequence again would return to its first value.
        m_stirStopEndsRepeatWait = false;
        ContinueAfterRepeatWait();
        return;
    }
    ContinueAfterSampleChange();
}

// Each new concentration or volume begins the temperature sequence again at its first value, so
// temperatures are walked inside the titration: 3 concentrations with 5 temperatures give 15
// temperature points.
void VoltAcquire::ContinueAfterSampleChange() {
    if (Has(DimTemperature)) {
        StartTemperatureSequence();
    } else if (Has(DimWavelength)) {
        MoveToFirstWavelength();
    } else {
        SetState(StatePreAcquisition);
    }
}

// ---- Temperature sequence ------------------------------------------------------------

bool VoltAcquire::ControllerMissing() {
    // On true the run has been failed, and callers return before they use g_Circulator or enter
    // another state.
    if (g_Circulator) {
        return false;
    }
    FailRun(rc::kNotPresent);
    return true;
}

// Only the two ends of the list decide: 20 to 90 gives 1, 90 to 20 gives -1, and a single
// temperature or equal ends give 1. ContinueTemperatureWait picks the edge of the band it tests by
// this sign.
void VoltAcquire::SetRampDirection() {
    m_rampDirection =
        Value(DimTemperature, Count(DimTemperature) - 1) < Value(DimTemperature, 0) ? -1 : 1;
}

void VoltAcquire::StartTemperatureSequence() {
    // Finalise stops the ramp and sets the end temperature only when this is set, and the
    // temperature wait closes the shutter only then.
    m_temperatureControlUsed = true;
    CloseShutter();
    if (ControllerMissing()) {
        return;
    }
    m_externalProbe = DimHasToken(DimTemperature, "-ext");
    // Has to come before the state is entered, since the wait takes its target from the current
    // position. After a titration step the position could otherwise be left from the previous
    // pass.
    SetPositionSync(DimTemperature, 0);
    SetRampDirection();
    Circulator* const controller = g_Circulator;
    const float first = Value(DimTemperature, 0);
    OffLock([controller, first](std::vector<ResultCode>& codes) {
        codes.push_back(controller->SetSetpoint(first));
    });
    if (AutoStirring()) {
        SetStirrerSpeed(kStirSpeed);
    }
    if (m_ramp) {
        // The first point is taken at the first temperature, settled; the
        // ramp starts after it.
        m_rampPending = true;
        OffLock([controller, first](std::vector<ResultCode>& codes) {
            codes.push_back(controller->SetSetpoint(first));
        });
    }
    SetState(StateGoingToTemperature);
}

// Advance has already stepped the position, so Current is the new target. Stirring is started
// again here because AfterTemperatureReached stopped it for the measurement before.
void VoltAcquire::StartNextSetpoint() {
    if (ControllerMissing()) {
        return;
    }
    Circulator* const controller = g_Circulator;
    const float target = Current(DimTemperature);
    OffLock([controller, target](std::vector<ResultCode>& codes) {
        codes.push_back(controller->SetSetpoint(target));
    });
    if (AutoStirring()) {
        SetStirrerSpeed(kStirSpeed);
    }
    SetState(StateGoingToTemperature);
}

// Reached once per temperature sequence, when Advance has stepped past the settled first point.
// The controller then sweeps from the first to the last temperature by itself, and later points
// only wait for it to pass: 5 temperatures need one StartRamp and four waits.
void VoltAcquire::HandleRampStart() {
    if (ControllerMissing()) {
        return;
    }
    SetRampDirection();
    const float first = Value(DimTemperature, 0);
    const float last = Value(DimTemperature, Count(DimTemperature) - 1);
    const auto rate = static_cast<float>(m_rampRate);
    Circulator* const controller = g_Circulator;
    OffLock([controller, first, last, rate](std::vector<ResultCode>& codes) {
        codes.push_back(controller->StartRamp(first, last, rate));
    });
    SetState(StateGoingToTemperature);
}

void VoltAcquire::WarnOfSampleTemperature(bool read, float t) {
    // Only a temperature that was read is held against the controller's
    // limits; without a unit to read there is nothing to compare.
    if (!read || !g_Circulator || !(t >= kLowestSampleReading)) {
        return;
    }
    auto* selector = dynamic_cast<vCirculator*>(g_Circulator);
    const float low = selector ? selector->PeekLowLimit() : g_Circulator->GetLowLimitValue();
    const float high = selector ? selector->PeekHighLimit() : g_Circulator->GetHighLimitValue();
    if (t < low) {
        ReportError(rc::kShuTooCold);
    } else if (t > high) {
        ReportError(rc::kShuTooHot);
    }
}

void VoltAcquire::HandleTemperatureWait() {
    // The sample unit and the controller are read, and the shutter closed,
    // with the engines' section left; the next step goes on with what they
    // answered.
    auto readings = std::make_shared<TemperatureWaitReadings>();
    vSHU* const selector = g_vSHU;
    Circulator* const controller = g_Circulator;
    const bool closeShutter = m_temperatureControlUsed;
    OffLock(
        [readings, selector, controller, closeShutter](std::vector<ResultCode>& codes) {
            // The sample unit is read only with a controller present, because its reading serves
            // solely for the comparison with the controller's limits.
            if (selector && controller) {
                readings->sampleRead = selector->GetTemperature(&readings->sample) == rc::kOk;
            }
            readings->controllerCode = ReadControllerTwice(controller, readings->controller);
            if (closeShutter) {
                enginesteps::CloseShutter(codes);
            }
        },
        [this, readings] { ContinueTemperatureWait(*readings); });
}

// Runs as the continuation of HandleTemperatureWait, under the engines' section. It either asks
// for another poll by leaving the state as it is, ends the run over a silent controller, or takes
// the sample reading that leads to TemperatureReached.
void VoltAcquire::ContinueTemperatureWait(const TemperatureWaitReadings& r) {
    WarnOfSampleTemperature(r.sampleRead, r.sample);
    const float t = r.controller;
    if (r.controllerCode == rc::kNotPresent) {
        ReportError(r.controllerCode);
    } else {
        ReportTemperatureCode(r.controllerCode);
    }
    // Has to stand before the band test, because without a good code the value in t is no
    // measurement.
    if (WaitOnSilentController(r.controllerCode)) {
        return;
    }
    const double target = Current(DimTemperature);
    // The extra 0.01 keeps the band open even at a tolerance of 0 and absorbs rounding: a target
    // of 25 with a tolerance of 0.2 accepts 24.79 to 25.21.
    const double low = target - m_temperatureTolerance - 0.01;
    const double high = target + m_temperatureTolerance + 0.01;
    const double reading = t;
    // While the ramp is still pending, its first point is handled like an ordinary set
    // temperature, with band and settling time.
    const bool ramping = m_ramp && !m_rampPending;
    if (!ramping) {
        // The negated form makes NaN count as outside the band. One reading outside restarts the
        // settling time in full: leaving the band 50 s into a 60 s settling time costs another 60
        // s after the return.
        if (!(reading >= low && reading <= high)) {
            m_stateEntry = Now();
            Idle(kBandPollMs);
            return;
        }
        const int64_t elapsed = Elapsed();
        m_client->SetProgress(static_cast<int>(std::min<int64_t>(elapsed, m_settlingTime)),
                              m_settlingTime, 0, 1);
        if (elapsed < m_settlingTime) {
            Idle(kSettlePollMs);
            return;
        }
    } else {
        // In a ramp only the near edge is tested and no settling time applies, since the
        // temperature keeps moving and may cross the whole band between two polls. Rising to 30
        // with a tolerance of 0.1, the point is reached at 29.89 or anything above.
        const bool passed = m_rampDirection > 0 ? reading >= low : reading <= high;
        if (!passed) {
            m_stateEntry = Now();
            Idle(kRampPollMs);
            return;
        }
    }
    // The controller decided that the target is reached; what is recorded for the point is this
    // separate reading of the sample. The state changes only in TemperatureReached, once that
    // reading is in.
    auto read = std::make_shared<TemperatureRead>();
    const bool externalProbe = m_externalProbe;
    OffLock([read, externalProbe](std::vector<ResultCode>&) {
                read->code = ReadSampleTemperature(externalProbe, read->degrees);
            },
            [this, read] { TemperatureReached(*read); });
}

// True means that the caller must return: either another poll has been asked for or the run is
// being ended. A start time of -1 stands for a controller that answers, and the first good reading
// restores it and takes the notice away.
bool VoltAcquire::WaitOnSilentController(ResultCode code) {
    if (code == rc::kOk) {
        if (m_controllerSilentSince >= 0) {
            m_controllerSilentSince = -1;
            if (m_client) {
                m_client->SetNotice(NoticeNone, 0);
            }
        }
        return false;
    }
    // No reading: the temperature is not known to be in the band (nor, in a
    // ramp, to have passed it), so the wait goes on - for a while.
    const int64_t now = Now();
    // Only the first failure sets the start, so the silence is measured across polls. Any state
    // change resets it through SetState, and a resumed wait counts from zero.
    if (m_controllerSilentSince < 0) {
        m_controllerSilentSince = now;
    }
    const int64_t silent = now - m_controllerSilentSince;
    if (silent >= ControllerSilenceLimit.load()) {
        const std::string why = support::Format(kControllerSilentFailure,
                                                static_cast<long long>(silent / 1000));
        // The text is built before SetState, which clears the start of the silence. The box is
        // queued and not shown here because this runs under the engines' section.
        NoteFailure(why);
        QueueBox(why);
        SetState(StateFinalising);
        return true;
    }
    if (m_client) {
        m_client->SetNotice(NoticeControllerSilent, static_cast<int>(silent / 1000));
    }
    // The time without readings must not count as settling time, so settling starts afresh when
    // the controller answers again.
    m_stateEntry = now;
    Idle(kBandPollMs);
    return true;
}

void VoltAcquire::TemperatureReached(const TemperatureRead& read) {
    const ResultCode code = ReportTemperatureCode(read.code);
    // Kept as the start half of the point's temperature. Advance averages it with a reading taken
    // after the measurement: 24.9 at the start and 25.1 at the end are stored as 25.0. If this
    // reading failed, the end reading is used alone.
    m_pointStartTemperature = code == rc::kOk ? read.degrees : kNoReading;
    const int position = Position(DimTemperature);
    if (position >= 0 && position < Count(DimTemperature) && m_overwriteTemperatures) {
        if (code == rc::kOk) {
            // A provisional value, so that a point cut short still has its start temperature;
            // Advance replaces it with the mean once the point is complete.
            m_raw->dimensions[m_dim[DimTemperature]][position] = m_pointStartTemperature;
        } else {
            NoteTemperatureNotRead();
        }
    }
    SetState(StateReachedTemperature);
}

void VoltAcquire::HandleTemperatureReached() {
    AfterTemperatureReached(&VoltAcquire::MoveToFirstWavelength);
}

// The way to the first wavelength is a parameter, so the stirrer stop and the choice of the next
// dimension can be shared by callers that begin their scan differently.
void VoltAcquire::AfterTemperatureReached(void (VoltAcquire::*firstWavelength)()) {
    if (AutoStirring()) {
        SetStirrerSpeed(0);
    }
    StartFromCells(firstWavelength, StateReachedWavelength);
}

// Starts just one dimension, the outermost one present among cell, repeat and wavelength. With
// none of them the caller's state is entered: HandleStart gives StatePreAcquisition, the
// temperature sequence StateReachedWavelength.
void VoltAcquire::StartFromCells(void (VoltAcquire::*firstWavelength)(), int noneState) {
    if (Has(DimCell)) {
        StartCellSequence();
    } else if (Has(DimRepeat)) {
        StartRepeats();
    } else if (Has(DimWavelength)) {
        (this->*firstWavelength)();
    } else {
        SetState(noneState);
    }
}

// ---- Cells -----------------------------------------------------------------------------

void VoltAcquire::MoveToCurrentCell() {
    const int cell = static_cast<int>(Current(DimCell));
    AutoCellchanger* const changer = g_CellChanger;
    // Left null unless each cell has its own probe, which makes the work below skip the input
    // switch.
    vSHU* const selector = m_multiprobe ? g_vSHU : nullptr;
    OffLock([changer, selector, cell](std::vector<ResultCode>& codes) {
        if (changer) {
            codes.push_back(changer->MoveToPosition(cell));
        }
        if (selector) {
            // Cells count from 1 and temperature inputs from 0, so cell 3 reads input 2.
            codes.push_back(selector->SetTemperatureInput(cell - 1));
        }
    });
    SetState(StateChangingCellPosition);
}

void VoltAcquire::StartCellSequence() {
    // Has to be set before MoveToCurrentCell, which uses it; Advance uses it again when it returns
    // the changer to the first cell.
    m_multiprobe = DimName(DimCell).find("-multiprobe") != std::string::npos;
    SetPositionSync(DimCell, 0);
    MoveToCurrentCell();
}

void VoltAcquire::StartNextCell() {
    CloseShutter();
    MoveToCurrentCell();
}

void VoltAcquire::HandleCellChange() {
    // The time counts from entry into the state, and Resume enters it anew, so a cell change that
    // was paused waits its full 2 s again.
    if (Elapsed() < kCellChangeMs) {
        Idle(kCellPollMs);
        return;
    }
    if (Has(DimWavelength)) {
        MoveToFirstWavelength();
    } else {
        SetState(StateReachedWavelength);
    }
}

// ---- Repeats ---------------------------------------------------------------------------

void VoltAcquire::StartRepeats() {
    // A repeat dimension without the "-iter" token is not walked from here, and the run goes
    // straight to the wavelength.
    if (!Has(DimRepeat) || !DimHasToken(DimRepeat, "-iter")) {
        MoveToFirstWavelength();
        return;
    }
    SetPositionSync(DimRepeat, 0);
    m_repeatCount = Count(DimRepeat);
    if (DimHasToken(DimRepeat, "-timed")) {
        m_timedRepeats = true;
        // Later targets are counted from this origin and not from the end of the repeat before, so
        // a slow point does not shift the rest. With values 0, 10 and 20 s the repeats are due at
        // the origin, 10 s and 20 s after it.
        m_repeatOrigin = Now() + SecondsToMs(Value(DimRepeat, 0));
        m_currentTarget = m_previousTarget = m_repeatOrigin;
    }
    if (DimHasToken(DimRepeat, "-triggered")) {
        m_triggeredRepeats = true;
    }
    SetState(StateWaiting);
}

void VoltAcquire::StartNextRepeat() {
    if (!Has(DimRepeat)) {
        MoveToFirstWavelength();
        return;
    }
    if (m_timedRepeats) {
        // The target before is kept only for the progress shown by HandleRepeatWait, which runs
        // from one target to the next.
        m_previousTarget = m_currentTarget;
        m_currentTarget = m_repeatOrigin + SecondsToMs(Current(DimRepeat));
        // A target already past gives a negative difference: the shutter is left alone and
        // HandleRepeatWait goes on at its first call.
        if (m_currentTarget - Now() > kShutterWaitMs) {
            CloseShutter();
        }
        SetState(StateWaiting);
    } else if (m_triggeredRepeats) {
        SetState(StateWaiting);
    } else {
        MoveToFirstWavelength();
    }
}

void VoltAcquire::HandleRepeatWait() {
    if (m_timedRepeats) {
        const int64_t now = Now();
        if (now < m_currentTarget) {
            // The progress call gets int values, while the times are 64-bit; beyond about 24.8
            // days of milliseconds a plain cast would no longer hold the value.
            const auto clampInt = [](int64_t v) {
                return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            m_client->SetProgress(0, 1, clampInt(now - m_previousTarget),
                                  clampInt(m_currentTarget - m_previousTarget));
            Idle(1);
            return;
        }
        // The true start is kept, not the target, and RecordRepeatTime stores it relative to the
        // origin: a repeat due at 10 s that starts at 10.03 s is recorded as 10.03.
        m_repeatStart = now;
    } else if (m_triggeredRepeats) {
        int32_t trigger = 0;
        if (g_vSHU) {
            g_vSHU->GetTriggerState(&trigger);
        }
        if (trigger == 0) {
            Idle(1);
            return;
        }
    }
    if (m_autoStirrerMode != 0 && g_Stirrer) {
        SetStirrerSpeed(0);
        // Tells HandleStirrerStop to come back to ContinueAfterRepeatWait and not to begin the
        // temperature sequence again.
        m_stirStopEndsRepeatWait = true;
        SetState(StateStoppingStirring);
        return;
    }
    ContinueAfterRepeatWait();
}

void VoltAcquire::ContinueAfterRepeatWait() {
    if (Has(DimWavelength)) {
        MoveToFirstWavelength();
    } else {
        SetState(StatePreAcquisition);
    }
}
