/*
 * Runs a calibration as a state machine: RunState calls the handler of the present state, which
 * does a short piece of work, then idles or moves on through SetState. A point passes from
 * wavelength and shutter through AutoPM to acquisition, and is repeated until the client reports
 * the calibration done; with "-iter" the next wavelength follows. Slow device work goes to
 * m_handed, outside the engines' section, and a later step collects its result codes. Pause,
 * Resume and Abort change the state under that same section.
 */
#include "acquisition/CalAcquire.h"

#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "support/CText.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFirstPointDelayMs = 50;
constexpr int64_t kPointDelayMs = 5;
constexpr int64_t kShutterSettleMs = 250;
constexpr int kSettledPauseMs = 100;
constexpr int64_t kFinalisingMs = 50;
constexpr float kACDetector = 5.0f;
constexpr int kFluorescenceDetector = 3;
constexpr const char* kLowHVRemark = "Detector HV too low for accurate measurements.";
constexpr const char* kLowHVText =
    "Warning!\n\nThe detector HV is too low for accurate measurements.\nPlease reduce the "
    "bandwidth setting or adjust the attenuator\ncontrols to achieve a higher HV at the "
    "detector.\n";

// The integer right after option in text, as atoi reads it; nothing when the
// option is absent.
bool IntAfter(const std::string& text, const char* option, int& value) {
    // Callers pass the option with its trailing space, so the number starts right behind the
    // match: "-min 20" gives 20. The first match in the text counts.
    const size_t at = text.find(option);
    if (at == std::string::npos) {
        return false;
    }
    value = support::LeadingInteger<int>(std::string_view(text).substr(at + std::strlen(option)));
    return true;
}

// Leaves value untouched when the option is absent, so callers act on it only after a true return.
bool DoubleAfter(const std::string& text, const char* option, double& value) {
    const size_t at = text.find(option);
    if (at == std::string::npos) {
        return false;
    }
    value = support::LeadingDouble(std::string_view(text).substr(at + std::strlen(option)));
    return true;
}

} // namespace

CalAcquire::CalAcquire(AcquireClient* owner) : PointEngine(owner, true, false) {
    m_state = StateInitialising;
    m_remembered = StatePaused;
    if (!Has(DimChannel)) {
        PointsComplete();
        SetState(StateFinalising); // nothing to measure: the first step finalises
        return;
    }
    m_mono = g_Mono;
    BuildChannelTable();
    if (DimHasToken(DimWavelength, "-iter") && Count(DimWavelength) > 0) {
        // Switched off where the scan will not start at the present
        // wavelength; the AutoPM sets the high voltages again.
        const int first = Tenths(Value(DimWavelength, 0));
        for (int i = Count(DimChannel) - 1; i >= 0; --i) {
            const int detector = static_cast<int>(Value(DimChannel, i));
            PMU* channel = m_channels[static_cast<size_t>(i)];
            // Detectors 5 and 3 keep their high voltage, and a channel without a PMU has none to
            // switch.
            if (detector == 5 || detector == kFluorescenceDetector || !channel || !m_mono) {
                continue;
            }
            int32_t present = 0;
            ReportError(m_mono->GetWavelength(&present));
            if (present != first) {
                channel->SwitchOffHV();
            }
        }
    }
    m_autoPM = PropHasToken(PropVoltage, "-autopm");
    m_refAutoPM = PropHasToken(PropVoltage, "-refpm");
    if (g_Acquire) {
        ReportError(g_Acquire->SetTriggerMode(0));
    }
    ReadCountOptions();
    ReadBandwidthOption();
    ReadAutoShutterSetting(m_raw->settings);
}

CalAcquire::~CalAcquire() = default;

void CalAcquire::ReadCountOptions() {
    if (!HasProp(PropCount) || !g_Acquire) {
        return;
    }
    const std::string text = m_raw->properties[m_prop[PropCount]];
    int n = 0;
    // A value of -1, like a missing option, leaves the device's own setting alone. The same holds
    // for the maximum and the current size below.
    if (IntAfter(text, "-min ", n) && n != -1) {
        g_Acquire->SetMinSampleSize(n);
    }
    if (IntAfter(text, "-max ", n) && n != -1) {
        g_Acquire->SetMaxSampleSize(n);
    }
    if (IntAfter(text, "-current ", n) && n != -1) {
        g_Acquire->SetSampleSize(n);
    }
    double x = 0.0;
    // "-auto " turns adaptive sampling on and keeps the device's standard deviation; "-adaptive "
    // also sets a new one. With both present "-auto " wins and the number is not read.
    if (text.find("-auto ") != std::string::npos) {
        m_adaptive = true;
    } else if (DoubleAfter(text, "-adaptive ", x)) {
        m_adaptive = true;
        g_Acquire->SetStdDev(x);
    } else {
        m_adaptive = false;
    }
    if (IntAfter(text, "-sampleperiod ", n)) {
        // Tenths of a microsecond.
        ReportError(g_Acquire->SetSamplePeriod(static_cast<double>(static_cast<float>(n / 10.0))));
    }
    g_Acquire->SetAutoRange(text.find("-noovs ") == std::string::npos);
}

void CalAcquire::ReadBandwidthOption() {
    if (!Has(DimWavelength) || !m_mono || m_mono->GetMonoType() != 5) {
        return;
    }
    double nm = 0.0;
    if (DoubleAfter(DimName(DimWavelength), "-en ", nm) && g_EUMono) {
        // The bandwidth is passed in tenths of a nanometre, rounded to the nearest: 0.5 nm becomes
        // 5.
        g_EUMono->SetBandwidth(static_cast<int32_t>(std::trunc(nm * 10.0 + 0.5)));
    }
}

bool CalAcquire::IsIter() const { return DimHasToken(DimWavelength, "-iter"); }

// Without an SHU the lid counts as closed; with one, only the reading 1 means open.
bool CalAcquire::LidOpen() {
    if (!g_vSHU) {
        return false;
    }
    int32_t lid = 0;
    ReportError(g_vSHU->ReadSwitch(&lid));
    return lid == 1;
}

// ---- State ----------------------------------------------------------------------

void CalAcquire::SetState(int state) {
    // Each state starts with a fresh entry time, no AutoPM rounds and no shutter pause. Code that
    // has to keep those counts across steps must therefore stay in its state and not call
    // SetState.
    m_stateEntry = Now();
    m_settleRounds = 0;
    m_shutterPauseEnd = 0;
    m_state = state;
    AcquireBase::SetState(state);
}

bool CalAcquire::RunState() {
    using Row = enginesteps::StateHandler<CalAcquire>;
    // Both wavelength states share HandleWavelength, which looks at m_state to choose what comes
    // next.
    static constexpr Row kHandlers[] = {
        {StateInitialising, &CalAcquire::HandleStart},
        {StateMovingToFirstWavelength, &CalAcquire::HandleWavelength},
        {StateGoingToWavelength, &CalAcquire::HandleWavelength},
        {StateReachedWavelength, &CalAcquire::HandleWavelengthReached},
        {StateOpeningShutter, &CalAcquire::HandleShutterOpening},
        {StateAutoPMing, &CalAcquire::HandleAutoPM},
        {StateReachedTargetSignal, &CalAcquire::HandleTargetReached},
        {StatePreAcquisition, &CalAcquire::HandlePreAcquisition},
        {StateStartingAcquisition, &CalAcquire::HandleStartAcquisition},
        {StateAcquiringData, &CalAcquire::HandleAcquiring},
        {StateAcquiredData, &CalAcquire::HandleAcquired},
        {StateFinalising, &CalAcquire::Finalise},
        {StatePaused, &CalAcquire::IdleWhilePaused},
        {StateEnd, &CalAcquire::NotifyFinished, true},
    };
    return enginesteps::RunStateTable(*this, m_state.load(), kHandlers);
}

// ---- Handlers -------------------------------------------------------------------------

void CalAcquire::HandleStart() {
    if (WaitForMonochromator(false)) {
        return;
    }
    // A run without a wavelength dimension has nothing to move to, and skips the shutter and
    // AutoPM states as well.
    if (!Has(DimWavelength)) {
        SetState(StatePreAcquisition);
        return;
    }
    if (IsIter()) {
        SetPositionSync(DimWavelength, 0);
    }
    // The monochromator's work (its temperature reading takes a while) is
    // made once the step has left the engines' section; the next step
    // reports what it met.
    if (Mono* const mono = m_mono) {
        const int32_t target = Tenths(Value(DimWavelength, 0));
        // The work runs after this step has ended, so it holds copies of the pointer and the
        // target and reads nothing from the engine or its store.
        m_handed->Hand([mono, target](std::vector<ResultCode>& codes) {
            mono->MeasureTemperature(); // recalibrates; the answer is not needed
            int32_t present = 0;
            codes.push_back(mono->GetWavelength(&present));
            codes.push_back(mono->SetWavelength(target));
        });
    }
    SetState(StateMovingToFirstWavelength);
}

void CalAcquire::HandleWavelength() {
    // The handed work has to be collected before the wait below: until the move has been ordered,
    // the monochromator could look ready while still at the old wavelength.
    if (!m_handed->Collect(*this)) {
        Idle(0);
        return;
    }
    if (WaitForMonochromator()) {
        return;
    }
    int32_t reached = 0;
    if (m_mono) {
        ReportError(m_mono->GetWavelength(&reached));
    } else {
        reached = Tenths(Current(DimWavelength));
    }
    // The client follows the wavelength actually reached.
    ReportError(m_client->SetWavelength(reached));
    // Only the first wavelength goes on to the shutter step. Later ones pass straight to
    // StateReachedWavelength, where the reference is aligned for them.
    if (m_state == StateGoingToWavelength) {
        SetState(StateReachedWavelength);
        return;
    }
    enginesteps::AlignReference(*m_raw, m_dim[DimWavelength], m_reference);
    enginesteps::HandShutterStep(*m_handed, m_state.load(), [this](int next) { SetState(next); });
}

void CalAcquire::HandleWavelengthReached() {
    m_stateEntry = Now();
    enginesteps::AlignReference(*m_raw, m_dim[DimWavelength], m_reference);
    // An open lid pauses the run and does not end it. PauseHere remembers this state, so the lid
    // is checked again after Resume and before any AutoPM starts.
    if (LidOpen()) {
        PauseHere();
        return;
    }
    StartFirstAutoPM();
}

void CalAcquire::HandleShutterOpening() {
    if ((g_Attenuator && g_Attenuator->IsBusy()) || Elapsed() < kShutterSettleMs) {
        Idle(2);
        return;
    }
    // The pause and the shutter and lid checks belong before the first AutoPM round; once a round
    // has been counted, later steps pass over them.
    if (m_settleRounds == 0) {
        // A pause once the shutter has settled, between steps.
        if (m_shutterPauseEnd == 0) {
            // The end of the pause is fixed once, so repeated steps count down to the same moment.
            // A shutter settled 250 ms after entry lets the run go on at about 350 ms.
            m_shutterPauseEnd = Now() + kSettledPauseMs;
        }
        if (const int64_t left = m_shutterPauseEnd - Now(); left > 0) {
            Idle(static_cast<int>(left));
            return;
        }
        if (g_Attenuator && g_Attenuator->IsClosed()) {
            ReportError(rc::kShutterClosed);
        }
        if (LidOpen()) {
            ReportError(rc::kShuLidOpen);
            PauseHere();
            return;
        }
    }
    int position = 0;
    // Detector 5 in first place is passed over and the rounds use the channel at position 1. When
    // it is the only channel there is nothing to adjust, and the state ends here.
    if (Count(DimChannel) > 0 && Value(DimChannel, 0) == kACDetector) {
        if (Count(DimChannel) < 2) {
            SetState(StateReachedWavelength);
            return;
        }
        position = 1;
    }
    PMU* channel = position < Count(DimChannel) ? m_channels[static_cast<size_t>(position)]
                                                : nullptr;
    // Two AutoPM rounds, each given the channel's AutoPM time-out and 100 ms;
    // the wait runs across steps.
    if (PropHasToken(PropVoltage, "-autopm") && channel && m_settleRounds < 2) {
        SetPosition(DimChannel, position);
        ReportError(channel->StartAutoPM());
        ++m_settleRounds;
        // With a time-out of 500 each round idles for 600 ms. The state stays the same meanwhile,
        // since SetState would clear the round count; the third pass finds two rounds done and
        // moves on.
        Idle(static_cast<int>(std::trunc(channel->GetTimeout() + 100.0)));
        return;
    }
    SetState(StateReachedWavelength);
}

// Turns down a high voltage below kLowestHV unless an APD is present. The warning is kept as a
// remark with the raw data as well as posted. On a false return the state is already
// StateFinalising, so the caller must not choose another one.
bool CalAcquire::AcceptAutoPM(PMU&, double& hv) {
    if (hv < kLowestHV && !g_APD) {
        m_raw->SetRemarkValue("Warning", kLowHVRemark);
        PostMessage(MB_TOPMOST | MB_TASKMODAL | MB_SYSTEMMODAL | MB_ICONHAND, kLowHVText);
        SetState(StateFinalising);
        return false;
    }
    return true;
}

void CalAcquire::HandleTargetReached() {
    enginesteps::ReachTargetSignal(*this, [this] {
        if (!HasProp(PropHV)) {
            return;
        }
        m_raw->SetCurrentProperty(m_prop[PropHV]);
        // Counting down leaves the channel position at 0 after the loop. The current property is
        // then put back to the voltage, so that later values do not land in the high-voltage
        // property.
        for (int i = Count(DimChannel) - 1; i >= 0; --i) {
            SetPosition(DimChannel, i);
            m_raw->CurrentValue() = static_cast<float>(ChannelHV(i));
        }
        if (HasProp(PropVoltage)) {
            m_raw->SetCurrentProperty(m_prop[PropVoltage]);
        }
    });
}

void CalAcquire::HandlePreAcquisition() {
    const int64_t elapsed = Elapsed();
    // Repeats at the first wavelength wait the full 50 ms too, because HandleAcquired enters this
    // state again for each one. Later wavelengths, and runs without a wavelength dimension, wait
    // only 5 ms.
    if (Has(DimWavelength) && Position(DimWavelength) == 0 && elapsed < kFirstPointDelayMs) {
        m_client->SetProgress(0, 1, static_cast<int>(elapsed), static_cast<int>(kFirstPointDelayMs));
        Idle(2);
        return;
    }
    if (elapsed < kPointDelayMs) {
        Idle(1);
        return;
    }
    SetState(StateStartingAcquisition);
}

void CalAcquire::HandleStartAcquisition() {
    StartAcquisition(false, [this] {
        // Adaptive runs let the client work out the count for this reading; the others use the
        // device's sample size, which "-current " may have set.
        if (m_adaptive) {
            m_client->PrepareSampleCount();
        } else {
            g_Acquire->SetSampleCount(g_Acquire->GetSampleSize());
        }
    });
}

void CalAcquire::HandleAcquired() {
    if (Has(DimTime)) {
        SetPositionSync(DimTime, 0);
    }
    // The client decides how many readings a point needs. Time has just gone back to its first
    // position, so a repeat begins there.
    if (!m_client->IsCalibrationDone()) {
        SetState(StatePreAcquisition); // the same point again
        return;
    }
    // With three wavelengths, positions 0 and 1 lead on to the next one and position 2 finishes
    // the run. Without "-iter" the run ends after a single calibrated point.
    if (IsIter() && Position(DimWavelength) < Count(DimWavelength) - 1) {
        SetPositionSync(DimWavelength, Position(DimWavelength) + 1);
        // Moved with the engines' section left; the wavelength wait reports
        // its answer.
        if (Mono* const mono = m_mono) {
            // Read after the position has moved, so this is the new wavelength and not the one
            // just measured.
            const int32_t target = Tenths(Current(DimWavelength));
            m_handed->Hand([mono, target](std::vector<ResultCode>& codes) {
                codes.push_back(mono->SetWavelength(target));
            });
        }
        SetState(StateGoingToWavelength);
        return;
    }
    PointsComplete();
    SetState(StateFinalising);
}

void CalAcquire::Finalise() {
    // The wavelength's return is the store's change, made here; the devices
    // and the waits take their time outside the engines' section.
    const auto work = [this]() -> enginesteps::EndStep::Work {
        std::vector<PMU*> switchOff;
        Mono* mono = nullptr;
        int tenths = 0;
        if (Count(DimWavelength) > 1) {
            // The position must go back before Current is read below: an "-iter" run then returns
            // the monochromator to its first wavelength, while other runs send it to the one at
            // their present position.
            if (IsIter()) {
                SetPositionSync(DimWavelength, 0);
            }
            if (m_autoPM || m_refAutoPM) {
                switchOff = m_channels;
            }
            mono = m_mono;
            tenths = mono ? Tenths(Current(DimWavelength)) : 0;
        }
        // The returned work carries copies of the channel list, the pointer and the target, so it
        // can run without the section and without touching the store.
        return [switchOff, mono, tenths](std::vector<ResultCode>& codes) {
            enginesteps::CloseShutter(codes);
            // Not reported, as at the end of a wavelength scan.
            for (PMU* channel : switchOff) {
                // The fluorescence detector keeps its high voltage, as it does in the constructor.
                if (channel && channel->GetModuleWord1() != kFluorescenceDetector) {
                    channel->SwitchOffHV();
                }
            }
            if (mono) {
                codes.push_back(mono->SetWavelength(tenths));
            }
        };
    };
    // This handler is entered again until Advance reports true, and only then does the run reach
    // StateEnd.
    if (m_endStep->Advance(*this, work, kSettledPauseMs, m_stateEntry + kFinalisingMs, m_idleMs)) {
        SetState(StateEnd);
    }
}

// ---- Control ----------------------------------------------------------------------

std::string CalAcquire::PauseHere() {
    AcquireLock hold(AcquireCriticalSection());
    // A second pause must stop here, or m_remembered would become StatePaused and Resume could not
    // leave it.
    if (m_state == StatePaused) {
        return {};
    }
    StopAcquisition();
    std::string failure = enginesteps::FailureOf([this] { FinishAutoPM(); });
    m_handed->Drop();
    // A reading already handed to the client (state 24) is not taken
    // again.
    const int state = m_state;
    // StopAcquisition has ended the reading in progress, so both acquiring states resume by
    // starting that reading anew. Other states are entered again as they were.
    m_remembered = state == StateAdaptive || state == StateAcquiringData
                       ? StateStartingAcquisition
                       : state;
    SetState(StatePaused);
    AcquireBase::Pause();
    return failure;
}

void CalAcquire::Pause() {
    const std::string failure = PauseHere();
    if (!failure.empty()) {
        enginesteps::ShowFailure(failure);
    }
    ShowPostedMessage();
}

void CalAcquire::Resume() {
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StatePaused) {
            if (g_Acquire) {
                ReportError(g_Acquire->SetTriggerMode(0));
                g_Acquire->SetAutoRange(!Has(DimTime) || !DimHasToken(DimTime, "-noovs"));
            }
            if (Has(DimTime)) {
                // Time returns to its first position before the remembered state is entered, and
                // SetState restarts that state's waits from zero.
                SetPositionSync(DimTime, 0);
            }
            SetState(m_remembered);
        }
    }
    AcquireBase::Resume();
}

void CalAcquire::Abort() {
    std::string failure;
    std::string endFailure;
    bool devicesHere = true;
    {
        AcquireLock hold(AcquireCriticalSection());
        if (!AbortStopsRun(m_state)) {
            return;
        }
        StopAcquisition();
        failure = enginesteps::FailureOf([this] { FinishAutoPM(); });
        // A false answer means m_handed has taken over the abort work, so the device work below is
        // skipped and not done twice.
        devicesHere = m_handed->Stop(enginesteps::AbortWork(false));
        endFailure = EndAbort(m_state);
    }
    // The shutter with the section left.
    const std::string deviceFailure =
        devicesHere ? enginesteps::AbortDeviceWork(*this, false) : std::string();
    // Failures are gathered under the lock and shown only here, since an open message box would
    // otherwise hold up the engines' section.
    for (const std::string& text : {failure, endFailure, deviceFailure}) {
        if (!text.empty()) {
            enginesteps::ShowFailure(text);
        }
    }
    ShowPostedMessage();
}

void CalAcquire::Stop() {
    // StopRun gets the two parts that belong to this engine: forcing the acquisition to stop and
    // entering StateEnd.
    enginesteps::StopRun(
        *this, *m_handed,
        [] {
            if (g_Acquire) {
                g_Acquire->ForceStopAcquisition();
            }
        },
        [this] { SetState(StateEnd); });
}
