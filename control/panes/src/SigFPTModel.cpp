/*
 * Handles the T-format polarisation page and the wizard that sets its detector voltages, offsets
 * and G factor. The page turns its settings into acquisition specs and requests G factor runs from
 * the view. The wizard asks its owner for those runs and follows them through engine events and
 * client callbacks, which are turned into messages to its own host. Its longer jobs are queued as
 * timed steps, with m_working blocking a second job until End. Results pass between the two
 * through shared values such as FPTCorrectionFactor, so the wizard must unregister its callbacks
 * before its host goes away.
 */
#include "panes/SigFPTModel.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/Device.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---- The T-format page ----------------------------------------------------------------------

SigFPTModel::SigFPTModel(PaneHost& host, Mono* mono)
    : SignalPageModel(host, kPageId), m_mono(mono), m_preferences(DefaultPreferences()) {}

SigFPTModel::~SigFPTModel() { Destroy(); }

// EndSetup is included so that a page destroyed during set-up does not leave the host busy.
void SigFPTModel::Destroy() {
    SubscribeEngineEvents(false);
    EndSetup();
}

// The page starts in anisotropy, mode 1, with total fluorescence on; a loaded spec can replace
// both.
void SigFPTModel::InitDialog() {
    displayMode = 1;
    totalFluorescence = true;
    autoScale = m_preferences.autoScale != 0;
}

bool SigFPTModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    return true;
}

int SigFPTModel::GetUnitsCode() const {
    return displayMode == 1 ? 6 : displayMode == 2 ? 4 : 5;
}

int SigFPTModel::AddToTemplate(DataStore& templ) {
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(std::string(kProperty) + kToken +
                      (displayMode == 1   ? " -Ani"
                       : displayMode == 2 ? " -Raw"
                                          : " -Pol"));
    return 1;
}

// Total fluorescence is added for the converted modes alone: in raw mode the setting is kept but
// not written. The autoscale preference is picked up even when a non-zero flag makes the call
// return 0.
int SigFPTModel::BuildDisplaySpec(DataStore& templ, int flag) {
    autoScale = m_preferences.autoScale != 0;
    if (flag != 0) return 0;
    std::string p = std::string(kProperty) + kToken +
                    (displayMode == 2   ? " -Raw"
                     : displayMode == 1 ? " -Ani"
                                        : " -Pol");
    if (autoScale) p += " -autoscale";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    if (displayMode != 2 && totalFluorescence) templ.AddProperty("Fluorescence");
    return 1;
}

int SigFPTModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    // Raw data are kept per channel and so need a dimension of their own; the converted modes do
    // not.
    if (displayMode == 2) templ.AddDimension(Dimension("Channel", 1.0, 3.0, 2));
    // A G factor run is tagged with the wavelength at which it is measured, provided there is a
    // monochromator.
    if (gFactorPending && m_mono)
        templ.AddDimension(
            Dimension("Wavelength", static_cast<float>(m_mono->GetWavelengthNm())));
    return 1;
}

int SigFPTModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction != 0) return LoadChannelSpec(templ);
    templ.title = templ.UpdateLastModified();
    // The title has already been refreshed by this point, so a value outside 0 to 2 returns 0 but
    // still leaves a new title.
    if (what < 0 || what > 2) return 0;
    // Stored whatever the hooks say.
    RunStoreHooks(templ, what, 0);
    return 1;
}

// A spec that is empty or has another prefix changes nothing and still returns 1. With neither
// -Raw nor -Ani the mode becomes 0.
int SigFPTModel::LoadChannelSpec(DataStore& templ) {
    if (templ.properties.GetCount() == 0) return 1;
    const std::string p = templ.properties[0];
    if (p.rfind(kProperty, 0) != 0) return 1;
    displayMode = p.find("-Raw") != std::string::npos   ? 2
                  : p.find("-Ani") != std::string::npos ? 1
                                                        : 0;
    totalFluorescence = false;
    for (uint32_t k = 0; k < templ.properties.GetCount(); ++k)
        if (templ.properties[k].rfind("Fluorescence", 0) == 0) totalFluorescence = true;
    return 1;
}

void SigFPTModel::OnPageActivated(bool shown) {
    // Once this is cleared, the end of an earlier G factor run no longer updates gFactor here.
    gFactorPending = false;
    if (shown) SetUnitsCode(GetUnitsCode());
    SubscribeEngineEvents(shown);
}

void SigFPTModel::OnDisplayMode(int mode) {
    displayMode = mode;
    SetUnitsCode(mode == 1 ? 6 : 5);
}

// Repeated calls count once, so a single EndSetup releases the host.
void SigFPTModel::BeginSetup() {
    if (!m_busy) m_host.BeginBusy();
    m_busy = true;
}

void SigFPTModel::EndSetup() {
    if (m_busy) m_host.EndBusy();
    m_busy = false;
}

intptr_t SigFPTModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_GFACTOR_RUN) {
        if (wParam == 1) {
            m_host.SetWaitCursor(true);
            // Set before the request is posted, because AddDimensions uses it to add the
            // wavelength to the run's spec.
            gFactorPending = true;
            m_host.PostToView(WM_ACQUIRE_REQUEST, 2, 0);
            m_host.SetWaitCursor(false);
        } else if (wParam == 2) {
            m_host.PostToView(WM_STOP_REQUEST, 0, 0);
        }
    } else if (message == WM_ACQUIRE_EVENT) {
        // The new factor is taken just for a run this page asked for. If event 1 ends the run,
        // gFactor keeps its former value.
        if (wParam == 2 && gFactorPending) {
            gFactorPending = false;
            gFactor = FPTCorrectionFactor.load();
        } else if (wParam == 1) {
            gFactorPending = false;
        }
    }
    return 0;
}

// ---- The set-up wizard ------------------------------------------------------------------------

namespace {

// One list serves both registering and unregistering, so the two cannot drift apart.
constexpr int kClientEvents[] = {ClientEventLiveSignal, ClientEventProgress, ClientEventFinished};

// The client's live signal: the G factor and its variance, a float in each
// word.
void PostLiveSignal(uintptr_t context, uintptr_t a, uintptr_t b) {
    // The context is the host's address as an integer, so the host must live until the callback is
    // unregistered.
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_SIGNAL_VALUE>(
        {devices::UnpackFloat(a), devices::UnpackFloat(b)});
}

// The callback signature has no room for a message number, so it is fixed at compile time, giving
// each message its own function.
template <unsigned Message>
void PostClient(uintptr_t context, uintptr_t a, uintptr_t b) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(Message, a, static_cast<intptr_t>(b));
}

// The same id yields the same function pointer each time, which lets Shutdown pass exactly what
// InitDialog registered.
AcquireEventCallback ClientCallback(int id) {
    return id == ClientEventLiveSignal ? &PostLiveSignal
           : id == ClientEventProgress ? &PostClient<WM_PROGRESS_STEP>
                                       : &PostClient<WM_PROGRESS_RESET>;
}

// Returns the shared value itself, so assigning to the result publishes it. Position 0 selects the
// sample pair and any other the calibration pair; detector 0 selects number 1 and any other number
// 3.
std::atomic<double>& OffsetValue(int position, int detector) {
    if (position == 0) return detector == 0 ? FPTBackground1 : FPTBackground3;
    return detector == 0 ? FPTCalBackground1 : FPTCalBackground3;
}

} // namespace

FPTWizSheetModel::FPTWizSheetModel(PaneHost& host, Devices devices, PagePoster owner)
    : m_host(host), m_devices(devices), m_owner(std::move(owner)),
      m_steps(std::make_unique<StepSequence>(host)) {
    sheetGFactor = FPTCorrectionFactor.load();
    gFactor = static_cast<float>(sheetGFactor);
    const double target = FPTCalibrationTolerance.load();
    // The tolerance is stored as a squared fraction and shown in percent: 0.01 becomes 100 *
    // sqrt(0.01) = 10. A negative or NaN tolerance also gives 10.
    requiredPrecision = target >= 0.0 ? static_cast<float>(100.0 * std::sqrt(target)) : 10.0f;
}

// The order matters: callbacks stop first, then the steps, which hold this object's address, are
// destroyed. Just then can an interrupted detector get its old target and timeout back without a
// step changing them again.
FPTWizSheetModel::~FPTWizSheetModel() {
    Shutdown();
    m_steps.reset(); // no step runs after this
    if (m_saved && m_saved->channel) {
        m_saved->channel->SetTarget(m_saved->target);
        m_saved->channel->SetTimeout(m_saved->timeout);
    }
    // End calls refresh, which must not reach a view that may already be closing.
    refresh = nullptr;
    if (m_working) End();
}

void FPTWizSheetModel::InitDialog() {
    targetPercent = 20.0f;
    // The target goes back to 20 percent on each call, but registration happens once until
    // Shutdown.
    if (m_subscribed) return;
    SubscribeEngineEvents(m_host, true);
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    for (int id : kClientEvents) RegisterClientEvent(id, ClientCallback(id), context);
    m_subscribed = true;
}

// Can be called repeatedly: OnClose may run it first and the destructor again, and the second call
// returns at once.
void FPTWizSheetModel::Shutdown() {
    if (!m_subscribed) return;
    SubscribeEngineEvents(m_host, false);
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    for (int id : kClientEvents) UnregisterClientEvent(id, ClientCallback(id), context);
    m_subscribed = false;
}

void FPTWizSheetModel::Begin() {
    m_working = true;
    m_host.BeginBusy();
    m_host.SetWaitCursor(true);
}

void FPTWizSheetModel::End() {
    m_working = false;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
    // Called last, so the view redraws with the working flag and the busy state already cleared.
    if (refresh) refresh();
}

void FPTWizSheetModel::ZeroHV() {
    if (m_working) return;
    if (m_devices.parallel) m_devices.parallel->SwitchOffHV();
    if (m_devices.perpendicular) m_devices.perpendicular->SwitchOffHV();
}

// Builds the steps for one detector: save its settings, run the automatic adjustment twice, then
// restore the settings and store the last voltage read. A null channel gives no steps and leaves
// the result untouched. m_saved must exist beforehand, and result must outlive the steps.
std::vector<StepSequence::Step> FPTWizSheetModel::AutoPMSteps(PMU* channel, float* result) {
    std::vector<StepSequence::Step> steps;
    if (!channel) return steps;
    auto saved = m_saved;
    steps.push_back(StepSequence::Do([this, channel, saved] {
        // A non-null channel marks the settings as changed, which is how the destructor knows
        // there is something to restore.
        saved->channel = channel;
        saved->target = channel->GetTarget();
        saved->timeout = channel->GetTimeout();
        // Turns percent into a scale of ten: 20 percent gives a target of 2.0. It is worked out
        // when the step runs, not when it is built.
        channel->SetTarget(targetPercent * 10.0f / 100.0f);
        channel->SetTimeout(1.0f); // seconds
    }));
    // The steps run after this method has returned, so the values they hand on to each other live
    // in shared storage.
    auto start = std::make_shared<int64_t>(0);
    auto last = std::make_shared<double>(0.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        steps.push_back([this, channel, start]() {
            channel->StartAutoPM();
            *start = m_host.GetClock().Ticks();
            return StepSequence::Next(kAutoPMSettleMs);
        });
        steps.push_back([this, channel, start, last]() {
            double signal = 0.0, hv = 0.0;
            const unsigned code = channel->WaitAutoPM(&signal, &hv);
            *last = hv;
            // Polls again while the detector is busy and the time limit has not passed. On a
            // timeout the sequence simply moves on, with the last voltage read as its result.
            if (code == kAutoPMBusy && m_host.GetClock().Ticks() - *start < kAutoPMGiveUpMs)
                return StepSequence::Repeat(kAutoPMPollMs);
            return StepSequence::Next();
        });
    }
    steps.push_back(StepSequence::Do([channel, saved, last, result] {
        channel->SetTarget(saved->target);
        channel->SetTimeout(saved->timeout);
        saved->channel = nullptr;
        *result = static_cast<float>(*last);
    }));
    return steps;
}

void FPTWizSheetModel::StartAutoPM() {
    if (m_working) return;
    // clamp would let NaN through, so non-finite input is made 0 first.
    targetPercent = std::clamp(std::isfinite(targetPercent) ? targetPercent : 0.0f, 0.0f, 100.0f);
    // Offsets belong to the voltages they were measured at, so the published ones are cleared
    // before the voltages change.
    for (int position = 0; position < 2; ++position)
        for (int d = 0; d < 2; ++d) OffsetValue(position, d) = 0.0;
    Begin();
    m_saved = std::make_shared<Saved>();
    auto steps = AutoPMSteps(m_devices.parallel, &hv1);
    // Appending the second set makes the detectors run one after the other, which is why they can
    // share one Saved record.
    for (auto& s : AutoPMSteps(m_devices.perpendicular, &hv3)) steps.push_back(std::move(s));
    m_steps->Start(std::move(steps), [this] {
        autoPMDone = true;
        End();
    });
}

// Reads about one second of data and publishes the means of two channels as the offsets for the
// position. It returns without effect while another job runs, for a position other than 0 or 1, or
// without an acquisition device.
void FPTWizSheetModel::MeasureOffsets(int position) {
    if (m_working || position < 0 || position > 1) return;
    Acquire* acquire = m_devices.acquire;
    if (!acquire) return;
    const double period = acquire->GetSamplePeriodLimit(); // microseconds
    // This check guards the division below against zero, negative, infinite and NaN periods.
    if (!(period > 0.0) || !std::isfinite(period)) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoPeriodText);
        return;
    }
    // A period of 10 microseconds gives 100000 samples, or 1000 ms. One of 2.5 seconds rounds to 0
    // and is raised to a single sample lasting 2500 ms.
    const double count = std::clamp(std::round(1e6 / period), 1.0, double(INT_MAX));
    // The cap keeps the conversion to int below within range for very long periods.
    const double lengthMs = std::min(count * period / 1000.0, 1e8);
    // The first poll comes 1100 ms after the start; the bound counts from there.
    const int boundMs =
        std::max(0, static_cast<int>(std::ceil(lengthMs)) + kReadGraceMs - 1100);
    Begin();
    acquire->SetSampleCount(static_cast<int>(count));
    acquire->ReadFrames();
    std::vector<StepSequence::Step> steps;
    steps.push_back(StepSequence::Sleep(1000));
    steps.push_back(StepSequence::Sleep(100));
    steps.push_back(StepSequence::WaitWhile(
        m_host, [acquire] { return acquire->IsAcquiring(); }, kReadPollMs, boundMs,
        [this, acquire] {
            acquire->StopAcquisition();
            AppMessageBox(MB_ICONEXCLAMATION, "%s", kReadTimeoutText);
        }));
    steps.push_back(StepSequence::Do([this, acquire, position] {
        const std::vector<float> data = acquire->GetChannelData();
        for (int d = 0; d < 2; ++d) {
            const size_t index = d == 0 ? 1 : 3;
            // If the device returns too few channels, the missing offset becomes 0 and nothing is
            // read past the end.
            const double v = index < data.size() ? data[index] : 0.0;
            offsets[position][d] = v;
            OffsetValue(position, d) = v;
        }
    }));
    m_steps->Start(std::move(steps), [this] { End(); });
}

void FPTWizSheetModel::ZeroOffsets(int position) {
    if (m_working || position < 0 || position > 1) return;
    for (int d = 0; d < 2; ++d) {
        offsets[position][d] = 0.0;
        OffsetValue(position, d) = 0.0;
    }
}

// Reverses the constructor's conversion: 10 percent becomes 0.1 * 0.1 = 0.01, a squared fraction
// that is comparable with the variance AddIteration receives. The run itself starts when the
// posted message reaches OnMessage.
void FPTWizSheetModel::OnMeasureGFactor() {
    requiredPrecision =
        std::clamp(std::isfinite(requiredPrecision) ? requiredPrecision : 10.0f, 0.0f, 100.0f);
    const double fraction = requiredPrecision / 100.0;
    FPTCalibrationTolerance = fraction * fraction;
    iterations = 0;
    m_host.PostToSelf(WM_GFACTOR_RUN, 1, 0);
}

void FPTWizSheetModel::OnStopGFactor() { m_host.PostToSelf(WM_GFACTOR_RUN, 2, 0); }

// The variance is treated as relative to the factor: g = 1.5 and v = 0.0004 give s = 0.02, so a
// precision of 2 percent and plusMinus 0.03.
void FPTWizSheetModel::AddIteration(float g, float v) {
    ++iterations;
    gFactor = g;
    // A slightly negative variance would make the root NaN, so it counts as 0.
    const float s = std::sqrt(v < 0.0f ? 0.0f : v);
    precision = 100.0f * s;
    plusMinus = s * g;
}

// Hands the run to the owner. Nothing happens if one is already under way or no owner was given.
void FPTWizSheetModel::StartGFactor() {
    if (measuring || !m_owner) return;
    m_owner(PrivateMessage::Words(WM_GFACTOR_RUN, 1, 0));
    measuring = true;
}

void FPTWizSheetModel::StopGFactor() {
    if (!measuring) return;
    if (m_owner) m_owner(PrivateMessage::Words(WM_GFACTOR_RUN, 2, 0));
    // Cleared at once, without waiting for the engine, so a second stop sends nothing.
    measuring = false;
}

void FPTWizSheetModel::OnPageChange(int activePage) {
    if (activePage == kGFactorPage) StopGFactor();
}

// Cancelling unsubscribes straight away; accepting leaves that to the destructor. Either way a
// running measurement is stopped first, while the owner can still be reached.
void FPTWizSheetModel::OnClose(bool accept) {
    StopGFactor();
    if (!accept) Shutdown();
}

intptr_t FPTWizSheetModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::LiveSignal* s = m.Value<WM_SIGNAL_VALUE>()) AddIteration(s->first, s->second);
    return 0;
}

intptr_t FPTWizSheetModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_GFACTOR_RUN:
        if (wParam == 1) StartGFactor();
        else if (wParam == 2) StopGFactor();
        return 0;
    case WM_ACQUIRE_EVENT:
        // Event 0 marks a measurement as running even if it was not started through StartGFactor,
        // so StopGFactor can stop it too.
        if (wParam == 0) {
            measuring = true;
        } else if (wParam == 1 || wParam == 2) {
            measuring = false;
            // Both endings reread the shared factor, replacing the interim value from AddIteration
            // with the one in force.
            sheetGFactor = FPTCorrectionFactor.load();
            gFactor = static_cast<float>(sheetGFactor);
            progress = 0;
        }
        return 0;
    case WM_PROGRESS_STEP: progress = static_cast<int>(wParam); return 0;
    case WM_PROGRESS_RESET: progress = 0; return 0;
    default: return 0;
    }
}
