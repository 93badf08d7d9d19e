/*
 * Takes a measurement point by point as a state machine. Step runs RunState under a guard, and a
 * handler either asks for an idle time and stays in its state or sets the next one. For a point,
 * StartFirstAutoPM and HandleAutoPM sweep the detector channels, StartAcquisition starts the
 * device and arms a deadline, and HandleAcquiring polls until the data can go into the raw store.
 * The handlers share the store's current position along the channel dimension, so the storing
 * methods put it back when they are done.
 */
#include "acquisition/PointEngine.h"

#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kEngineFailedText = "Error creating data acquisition engine.";

// The order has to match the dimension indices of PointEngine: the constructor uses one index for
// both the name and m_dim.
constexpr const char* kDimNames[PointEngine::DimCount] = {
    vocabulary::kWavelength,
    vocabulary::kTime,
    vocabulary::kChannel,
};
// Same rule as for the dimension names, here with m_prop.
constexpr const char* kPropNames[PointEngine::PropCountOf] = {
    vocabulary::kHV,
    vocabulary::kVoltage,
    vocabulary::kCount,
};

// The AC signal channel, which the AutoPM sweep does not adjust.
constexpr float kACDetector = 5.0f;
constexpr int kAutoPMPollMs = 20;

// The values as a store slice of n values (missing ones 0.0).
QLIB::Array<float> SliceOf(const std::vector<float>& values, int n) {
    // A negative n would turn into a huge unsigned size, so it is raised to 0 first.
    QLIB::Array<float> out(static_cast<uint32_t>(std::max(n, 0)));
    // The shorter of the two lengths decides: 5 values with n = 3 lose the last two, 3 values with
    // n = 5 fill elements 0 to 2 only.
    for (int k = 0; k < n && static_cast<size_t>(k) < values.size(); ++k) {
        out[static_cast<uint32_t>(k)] = values[static_cast<size_t>(k)];
    }
    return out;
}

} // namespace

// Resolves the raw store's dimension and property indices once, so that the handlers can work with
// m_dim and m_prop. The idleReadings flag later decides how DataDetectorOf rounds and which device
// call StoreFrames reads from.
PointEngine::PointEngine(AcquireClient* owner, bool withCount, bool idleReadings)
    : RawStoreEngine(owner, DimCount, PropCountOf), m_idleReadings(idleReadings),
      m_endStep(std::make_unique<enginesteps::EndStep>()),
      m_handed(std::make_unique<enginesteps::HandedWork>()) {
    TakeStores();
    if (!m_raw) {
        // Refuse throws, so the lookups below never run on a null store.
        Refuse();
    }
    for (int d = 0; d < DimCount; ++d) {
        m_dim[d] = m_raw->GetDimensionIndex(kDimNames[d]);
    }
    for (int p = 0; p < PropCountOf; ++p) {
        // An index of -1 stands for a property that is not recorded; the count is left out this
        // way when withCount is false, whatever the store holds.
        m_prop[p] = p == PropCount && !withCount ? -1 : m_raw->GetPropertyIndex(kPropNames[p]);
    }
    // The first state is entered here, without a change: its waits (a
    // monochromator still moving when the run starts) count from now.
    m_stateEntry = Now();
}

// An engine deleted in mid-run stops the device; one that has reached StateEnd leaves it alone.
PointEngine::~PointEngine() {
    if (m_state != StateEnd && g_Acquire) {
        g_Acquire->StopAcquisition();
    }
}

// Maps each channel position to the device of its detector number. An entry may be null, which the
// users of the table test for, but the table must be built before the AutoPM sweep, which indexes
// it by position without checking its size.
void PointEngine::BuildChannelTable() {
    const int channels = Count(DimChannel);
    m_channels.assign(static_cast<size_t>(channels), nullptr);
    for (int i = channels - 1; i >= 0; --i) {
        // Has to come before the next statement, which uses the value as an array index. One
        // unusable value refuses the whole engine.
        if (!enginesteps::IsDetectorValue(Value(DimChannel, i))) {
            Refuse();
        }
        m_channels[static_cast<size_t>(i)] =
            g_DetectorChannel[static_cast<int>(Value(DimChannel, i))];
    }
}

// The state is set before the throw: if a derived constructor ends here, the finished PointEngine
// part is still destroyed, and its destructor must find StateEnd to leave the device alone.
void PointEngine::Refuse() {
    m_state = StateEnd;
    throw std::runtime_error(kEngineFailedText);
}

// ---- Helpers -----------------------------------------------------------------

int PointEngine::DataDetectorOf(int i) const {
    const float value = Value(DimChannel, i);
    // With idle readings the value is rounded, otherwise its fraction is cut off: 2.9 gives
    // detector 3 or 2.
    return static_cast<int>(m_idleReadings ? value + 0.5f : value);
}

int PointEngine::Tenths(float nm) { return RoundTenths(static_cast<double>(nm) * 10.0); }

// Gives 0.0 for a position outside the table or without a device, so a stored HV of 0 can also
// mean that there was no channel to ask.
double PointEngine::ChannelHV(int i) const {
    PMU* channel = i >= 0 && static_cast<size_t>(i) < m_channels.size()
                       ? m_channels[static_cast<size_t>(i)]
                       : nullptr;
    return channel ? channel->GetHVValue() : 0.0;
}

void PointEngine::StopAcquisition() {
    if (g_Acquire) {
        g_Acquire->StopAcquisition();
    }
}

// Holds a single message: a second one posted before ShowPostedMessage runs replaces the first.
void PointEngine::PostMessage(unsigned style, std::string text) {
    m_messageStyle = style;
    m_message = std::move(text);
}

// The lock covers only the taking of the text. The box comes after its release, since other
// threads would otherwise wait for the lock as long as the box call lasts.
void PointEngine::ShowPostedMessage() {
    std::string text;
    unsigned style = 0;
    {
        AcquireLock hold(AcquireCriticalSection());
        // The exchange leaves an empty text behind, so a message is shown once.
        text = std::exchange(m_message, {});
        style = m_messageStyle;
    }
    if (!text.empty()) {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        AppMessageBox(style, "%s", text.c_str());
    }
}

// ---- Step ---------------------------------------------------------------------

bool PointEngine::Step() {
    // In the last function the handed work runs before the message is shown, so a message posted
    // by that work still appears in the same pass.
    return enginesteps::GuardedStep(
        m_idleMs,
        [this] {
            // What follows from device work made after the last step comes
            // first.
            if (m_handed->Continue(*this, m_state.load())) {
                return false;
            }
            return RunState();
        },
        [this](const std::string& failure) { return EndAfterFailure(failure); },
        {}, {}, [this] {
            m_handed->RunHanded();
            m_endStep->RunHanded();
            ShowPostedMessage();
        });
}

// Must not let an exception out: with noexcept that would end the program.
bool PointEngine::EndAfterFailure(const std::string& failure) noexcept {
    return enginesteps::EndAfterFailure(*this, m_state, failure, [this] { StopAcquisition(); });
}

void PointEngine::ConfigureChannels() {
    enginesteps::ConfigureChannelOffsets(*this, m_channels, *m_raw, m_dim[DimChannel]);
}

// ---- Monochromator ---------------------------------------------------------------

// ---- AutoPM ---------------------------------------------------------------------------

int PointEngine::FirstAutoPMChannel() const {
    // Gives the position where the sweep starts, or -1 for no sweep. For channels 5, 1, 5, 2 it is
    // position 1; if that one has no device, the detector 5 at position 2 ends the search with -1.
    const int count = Count(DimChannel);
    int position = 0;
    if (count < 1) {
        return -1;
    }
    if (Value(DimChannel, 0) == kACDetector) {
        if (count < 2) {
            return -1;
        }
        position = 1;
    }
    // A channel without a device is passed over; the sweep still ends at
    // the first detector 5 after its first position.
    for (int p = position; p < count; ++p) {
        if (p > position && Value(DimChannel, p) == kACDetector) {
            return -1;
        }
        if (m_channels[static_cast<size_t>(p)]) {
            return p;
        }
    }
    return -1;
}

// The position must have a device; both callers check this first. The clock is read before the
// device call, so the time spent in StartAutoPM counts towards the limit.
ResultCode PointEngine::StartChannelAutoPM(int position) {
    SetPosition(DimChannel, position);
    m_autoPMStart = Now();
    return m_channels[static_cast<size_t>(position)]->StartAutoPM();
}

// One poll of the sweep. The current channel position tells which channel is being adjusted, so
// nothing else may move it between polls. A busy channel is asked again later; a finished or timed
// out one hands over to the next channel with a device, and after the last one the state changes.
void PointEngine::HandleAutoPM() {
    const int position = Position(DimChannel);
    PMU* channel = position >= 0 && position < Count(DimChannel)
                       ? m_channels[static_cast<size_t>(position)]
                       : nullptr;
    bool store = channel != nullptr;
    if (channel && channel->RequestAutoPMResults() == rc::kEUBusy) {
        // The limit is the channel's own timeout plus the margin; with a timeout of 5000 a channel
        // may stay busy for 5000 ms and the margin on top.
        const int64_t limit = static_cast<int64_t>(channel->GetTimeout()) + kAutoPMMarginMs;
        if (Now() - m_autoPMStart <= limit) {
            Idle(kAutoPMPollMs);
            return;
        }
        ReportError(rc::kEUTimedOut); // on without this channel's result
        store = false;
    }
    if (store) {
        double signal = 0.0;
        double hv = 0.0;
        // If the wait gives no result, the HV is read with GetHV instead, and that value goes
        // through the acceptance below.
        if (channel->WaitAutoPM(&signal, &hv) != rc::kOk) {
            ReportError(channel->GetHV(&hv));
        }
        // A refused voltage is not stored, and the sweep does not go on to the next channel in
        // this poll.
        if (!AcceptAutoPM(*channel, hv)) {
            return;
        }
        if (HasProp(PropHV) && Current(DimChannel) != kACDetector) {
            m_raw->SetDataValue(m_dim[DimChannel], m_prop[PropHV], position,
                                static_cast<float>(hv));
        }
    }
    // The next channel: up to the first detector 5 or the last channel.
    for (int next = position + 1; next < Count(DimChannel); ++next) {
        if (Value(DimChannel, next) == kACDetector) {
            break;
        }
        if (m_channels[static_cast<size_t>(next)]) {
            StartChannelAutoPM(next); // its answer shows in the next poll
            return;
        }
    }
    SetState(StateReachedTargetSignal);
}

// Runs the rest of the sweep in one call instead of over many steps. Setting m_idleMs to -1 before
// each poll shows afterwards whether the poll asked for a wait; the caller's own value is put back
// at the end.
void PointEngine::FinishAutoPM() {
    const int idle = m_idleMs;
    while (m_state == StateAutoPMing) {
        m_idleMs = -1;
        HandleAutoPM();
        if (m_idleMs >= 0) {
            SleepMs(m_idleMs);
        }
    }
    m_idleMs = idle;
}

// ---- Acquiring (23) ------------------------------------------------------------------

void PointEngine::ArmAcquisitionDeadline(int64_t expectedMs) {
    // Keeps the sum below sensible: a negative time counts as 0, and more than a day (86400000 ms)
    // as one day.
    expectedMs = std::clamp<int64_t>(expectedMs, 0, 86400000);
    // A long acquisition gets twice its expected time, a short one its expected time plus the
    // fixed margin. An expected 600000 ms allows 1200000 ms if the margin is smaller than that.
    m_acquireDeadline =
        Now() + expectedMs + std::max<int64_t>(expectedMs, VoltAcquire::kAcquisitionMarginMs);
}

bool PointEngine::AcquisitionOverdue() const { return Now() >= m_acquireDeadline; }

// One poll of a running acquisition. The deadline is tested before the progress, so a device that
// never reports its end cannot hold the run.
void PointEngine::HandleAcquiring() {
    if (!g_Acquire) {
        FailRun(rc::kNotPresent);
        return;
    }
    if (AcquisitionOverdue()) {
        g_Acquire->StopAcquisition();
        FailRun(rc::kEUTimedOut);
        return;
    }
    const int timePosition = Has(DimTime) ? Position(DimTime) : -1;
    const auto progress = enginesteps::TellFrameProgress(*this);
    if (!progress) {
        Idle(2);
        return;
    }
    // Storing waits until the device has stopped and at most one frame is outstanding: of 10
    // frames, 9 must be copied.
    if (g_Acquire->IsAcquiring() || progress->copied < progress->frames - 1) {
        Idle(5);
        return;
    }
    m_client->SetProgress(progress->count, progress->expected, progress->frame, progress->frames);
    int position = timePosition;
    if (Has(DimTime)) {
        position = StoreFrames(progress->copied);
    } else {
        StoreSinglePoint();
    }
    // StoreFrames returns the time position reached. With 10 time points an answer of 10 moves on,
    // while an answer of 4 keeps the state and stores again at the next poll.
    if (Has(DimTime) && position < Count(DimTime)) {
        Idle(5);
        return;
    }
    SetState(StateAcquiredData);
}

void PointEngine::StoreSinglePoint() {
    // Element 0: the sample count; element d: the volts of detector d.
    const std::vector<float> data = g_Acquire->GetChannelData();
    const auto at = [&data](int k) {
        // A detector beyond the delivered data reads as 0.0 instead of running past the vector.
        return k >= 0 && static_cast<size_t>(k) < data.size() ? data[static_cast<size_t>(k)] : 0.0f;
    };
    const int voltage = m_prop[PropVoltage];
    const int remembered = Position(DimChannel);
    for (int i = Count(DimChannel) - 1; i >= 0; --i) {
        SetPositionSync(DimChannel, i);
        if (voltage < 0) {
            continue;
        }
        // CurrentValue refers to the selected property, so the selection has to come before each
        // write; the count and HV writes below select the voltage again afterwards.
        m_raw->SetCurrentProperty(voltage);
        m_raw->CurrentValue() = at(DataDetectorOf(i));
        if (HasProp(PropCount)) {
            m_raw->SetCurrentProperty(m_prop[PropCount]);
            m_raw->CurrentValue() = at(0);
            m_raw->SetCurrentProperty(voltage);
        }
        if (HasProp(PropHV)) {
            m_raw->SetCurrentProperty(m_prop[PropHV]);
            m_raw->CurrentValue() = static_cast<float>(ChannelHV(i));
            m_raw->SetCurrentProperty(voltage);
        }
    }
    // The loop counts down, so channel 0 is current and the voltage selected, where recorded, when
    // the live signal is updated. Only then does the old channel position return.
    m_client->UpdateLiveSignal();
    SetPositionSync(DimChannel, remembered);
}

// Writes the whole time course of each channel at every call. The slice call names only the time
// dimension and the property, so the channel has to be made current first.
int PointEngine::StoreFrames(int copied) {
    const int timeDim = m_dim[DimTime];
    const int voltage = m_prop[PropVoltage];
    const int points = Count(DimTime);
    const int remembered = Position(DimChannel);
    for (int i = Count(DimChannel) - 1; i >= 0; --i) {
        SetPositionSync(DimChannel, i);
        const int detector = DataDetectorOf(i);
        if (voltage >= 0) {
            const std::vector<float> values = m_idleReadings
                                                  ? g_Acquire->GetChannelValues(detector)
                                                  : g_Acquire->FillChannelValues2(detector);
            m_raw->SetDataSlice(timeDim, voltage, SliceOf(values, points));
        }
        if (HasProp(PropCount)) {
            const std::vector<long> counts = g_Acquire->GetFrameSampleCounts();
            std::vector<float> asFloats(counts.begin(), counts.end());
            m_raw->SetDataSlice(timeDim, m_prop[PropCount], SliceOf(asFloats, points));
        }
    }
    SetPosition(DimChannel, remembered);
    if (voltage >= 0) {
        m_raw->SetCurrentProperty(voltage);
    }
    int answer = Position(DimTime);
    // With 10 frames, 9 copied ones are enough: the point is processed and 10 is returned. Below
    // that the current time position goes back, which keeps HandleAcquiring polling.
    if (copied >= g_Acquire->GetFrameCount() - 1) { // the mid-point frame may follow
        m_client->ProcessPoint(timeDim);
        answer = g_Acquire->GetFrameCount();
    }
    m_client->SyncDimension(timeDim);
    return answer;
}

// The time dimension decides between a timed start and a single point. Either way the expected
// duration is worked out for the deadline, and a failed start goes to StateFinalising without
// arming one.
void PointEngine::StartAcquisition(bool reportTimedStart,
                                   const std::function<void()>& prepareSinglePoint) {
    if (!g_Acquire) {
        FailRun(rc::kNotPresent);
        return;
    }
    ResultCode result = rc::kOk;
    int64_t expected = 0;
    if (Has(DimTime)) {
        const std::vector<float> times = m_raw->dimensions[m_dim[DimTime]].GetValues().ToVector();
        // The last time, in seconds, is taken as the length: 2.5 gives 2500 ms. An empty list or a
        // last time of 0 leaves 0, and the deadline then rests on the margin alone.
        if (!times.empty() && times.back() > 0.0f) {
            expected = enginesteps::WholeMs(times.back() * 1000.0);
        }
        result = g_Acquire->StartTimedAcquisition(times);
        if (reportTimedStart) {
            ReportError(result);
        }
    } else {
        // The function may be empty, and calling an empty std::function would throw.
        if (prepareSinglePoint) {
            prepareSinglePoint();
        }
        result = ReportError(g_Acquire->StartSinglePoint());
        // Sample count times period, divided by 1000, gives milliseconds: 5000 samples with a
        // period of 100 take 500 ms.
        const double ms = static_cast<double>(g_Acquire->GetSampleCount()) *
                          g_Acquire->GetCachedSamplePeriod() / 1000.0;
        expected = enginesteps::WholeMs(ms);
    }
    if (result != rc::kOk) {
        // Reported as above (a timed start only when asked to).
        NoteFailure(ResultMessage(result, 0)); // as its box names it
        SetState(StateFinalising);
        return;
    }
    // Armed before the state changes, since the first poll in the new state already compares the
    // clock with it.
    ArmAcquisitionDeadline(expected);
    SetState(StateAcquiringData);
}

// Returns true only when a sweep is under way. Without the -autopm token, or without a channel to
// adjust, the state goes straight to the one that a finished sweep leads to.
bool PointEngine::StartFirstAutoPM() {
    if (!PropHasToken(PropVoltage, "-autopm")) {
        SetState(StateReachedTargetSignal);
        return false;
    }
    const int position = FirstAutoPMChannel();
    if (position < 0) {
        SetState(StateReachedTargetSignal);
        return false;
    }
    if (ReportError(StartChannelAutoPM(position)) != rc::kOk) {
        return false;
    }
    SetState(StateAutoPMing);
    return true;
}
