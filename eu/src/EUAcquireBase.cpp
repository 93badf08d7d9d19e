/*
 * Turns requested frame end times into whole sample counts, loads them into the link device as a
 * program, starts it, and reads the results from buffers the device supplies. ConfigureAcquisition
 * runs that path in order: SetFrameCount, PrepareAcquisition, then GetPreparedState, which does
 * the starting; WaitForFrames then polls until the last frame is copied. FetchFrameBuffers must
 * have succeeded earlier, or FrameWord reads zeros. Whether an acquisition is started and which
 * trigger mode is set are held per process, so a stop or mode change through one object is seen by
 * all others. The remaining methods are settings and defaults that derived classes build on.
 */
#include "eu/EUAcquire.h"

#include "eu/OCDevice.h"

#include "support/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

constexpr const char* kOutOfBounds = "Array out of bounds!";
constexpr int kZeroOffsetPollMs = 100;
constexpr int kBusyRetryPauseMs = 2;

// Process-wide acquisition state, shared by every acquisition object.
struct AcquireState {
    // Set once the link accepts a start, and cleared only after a successful stop or by
    // ResetProcessState.
    std::atomic<bool> started{false};
    // -1 means not known yet, so the next SetTriggerMode always sends its command.
    std::atomic<int> triggerMode{-1};
    std::atomic<int> instances{0};
};

// Allocated once and never freed, so objects destroyed during static teardown can still use the
// counters.
AcquireState& State() {
    static AcquireState* state = new AcquireState;
    return *state;
}

} // namespace

ResultCode EUAcquireSlots::StopAcquisition() {
    return StopStartedAcquisition();
}

EUAcquireBase::EUAcquireBase() {
    State().instances.fetch_add(1);
}

EUAcquireBase::~EUAcquireBase() {
    State().instances.fetch_sub(1);
}

// The counter belongs to the calling class and is separate from the one this base class keeps.
// fetch_sub returns the value before the decrement, so 1 means the last instance is going. The
// settle pause follows the stop whatever its result, and a failed stop is tried once more after
// it.
void EUAcquireBase::ReleaseInstance(std::atomic<int>& instances, int settleMs) {
    if (instances.fetch_sub(1) == 1 && AcquisitionStarted()) {
        const ResultCode stopped = StopAcquisition();
        SleepMs(settleMs);
        if (stopped == rc::kAcqAbort)
            ClearAcquisition();
    }
}

bool EUAcquireBase::AcquisitionStarted() {
    return State().started.load();
}

int EUAcquireBase::RememberedTriggerMode() {
    return State().triggerMode.load();
}

int EUAcquireBase::InstanceCount() {
    return State().instances.load();
}

// The instance count is left alone because live objects will still decrement it.
void EUAcquireBase::ResetProcessState() {
    State().started.store(false);
    State().triggerMode.store(-1);
}

// ---------------------------------------------------------------------------
// Device

bool EUAcquireBase::IsConnected() {
    return true;
}

bool EUAcquireBase::Initialise() {
    return true;
}

const char* EUAcquireBase::GetName() {
    return "EUAcquireBase";
}

bool EUAcquireBase::IsPresent() {
    return true;
}

// ---------------------------------------------------------------------------
// Frames and sample counts

int EUAcquireBase::GetChannelCount() {
    return m_frameCount;
}

// Negative counts become 0. Counts already stored for the remaining frames are kept, and added
// frames start at 0 samples until they are filled in.
ResultCode EUAcquireBase::SetChannelCount(int frames) {
    m_frameCount = std::max(frames, 0);
    m_sampleCounts.resize(static_cast<size_t>(m_frameCount));
    return rc::kOk;
}

// Accepts one index past the end, because PrepareAcquisition asks for an extra step under
// mid-point correction. With counts {3, 5}, frame 2 gives 5 when auto range and the correction are
// both on, otherwise 1; frame 3 throws.
long EUAcquireBase::GetChannel(int frame) {
    const auto length = static_cast<int64_t>(m_sampleCounts.size());
    if (frame == length) {
        // The extra step of a mid-point corrected acquisition.
        if (m_autoRange && m_midPointCorrection && length > 0)
            return m_sampleCounts.back();
        return 1;
    }
    if (frame < 0 || frame > length)
        throw std::runtime_error(kOutOfBounds);
    return m_sampleCounts[static_cast<size_t>(frame)];
}

// Without auto range each frame reports 1. With mid-point correction each frame is summed with its
// successor, and the last is doubled for lack of one: {3, 5, 4} gives {8, 9, 8}.
std::vector<long> EUAcquireBase::GetChannelList() {
    const size_t n = std::min(static_cast<size_t>(m_frameCount), m_sampleCounts.size());
    if (!m_autoRange)
        return std::vector<long>(n, 1);
    std::vector<long> counts(m_sampleCounts.begin(), m_sampleCounts.begin() + n);
    if (m_midPointCorrection && n > 0) {
        for (size_t j = 0; j + 1 < n; ++j)
            counts[j] = m_sampleCounts[j] + m_sampleCounts[j + 1];
        counts[n - 1] = 2 * m_sampleCounts[n - 1];
    }
    return counts;
}

// Rewrites frameTimes in place with the times that whole samples can reach. Each step is measured
// from the time already reached, not from the previous request, so rounding errors do not add up.
// If a time is rejected midway, the earlier entries have already been changed.
ResultCode EUAcquireBase::FillFrameCounts(std::vector<float>& frameTimes, double periodUs) {
    SetChannelCount(static_cast<int>(std::min<size_t>(frameTimes.size(), INT32_MAX)));
    if (GetChannelCount() > GetMaxFrames())
        return rc::kAcqTooManyFrames;
    // Written as a negated comparison so that a NaN period is rejected too.
    if (!(periodUs > 0.0) || !std::isfinite(periodUs))
        return rc::kAcqTimebase;
    const double period = periodUs * 1e-6; // seconds per sample
    double elapsed = 0.0;
    for (size_t i = 0; i < frameTimes.size(); ++i) {
        const double t = frameTimes[i];
        double count = 1.0;
        // A time already passed still gets one sample, which pushes the later frames back.
        if (!(t < elapsed)) {
            // Rounds to the nearest sample. At 25 us, times of 100 and 210 us give 4 and 4
            // samples, and the second time becomes 200 us.
            count = std::trunc((t - elapsed) / 1e-6 / periodUs + 0.5);
            if (!(count <= static_cast<double>(INT32_MAX)))
                return rc::kAcqTimebase; // also a time that is not a number
            count = std::max(count, 1.0);
        }
        elapsed += count * period;
        frameTimes[i] = static_cast<float>(elapsed);
        m_sampleCounts[i] = static_cast<long>(count);
    }
    return rc::kOk;
}

ResultCode EUAcquireBase::SetFrameCount(std::vector<float>& frameTimes) {
    return FillFrameCounts(frameTimes, GetCachedSamplePeriod());
}

double EUAcquireBase::FramePeriodUs() {
    return GetCachedSamplePeriod();
}

// The trigger flag is raised for remembered mode 1 only; modes 0, 2, 3 and unknown leave it clear.
uint32_t EUAcquireBase::PreparedFlags() {
    return (m_autoRange ? ZIRVAN_FLAG_SAMPLE_COUNTS : 0u) |
           (State().triggerMode.load() == 1 ? ZIRVAN_FLAG_TRIGGER_MODE : 0u);
}

int EUAcquireBase::GetMaxFrames() {
    return kMaxPointFrames;
}

ResultCode EUAcquireBase::PrepareAcquisition() {
    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    SetMode(static_cast<int>(PreparedFlags()));
    // Ten frames with mid-point correction need 11 steps. With no frames, one step is still
    // programmed, and GetChannel(0) supplies a count of 1 for it.
    const int n = std::clamp(m_frameCount + (m_midPointCorrection ? 1 : 0), 1, GetMaxFrames());
    // The frames must fit the card's buffers.
    if (static_cast<int64_t>(n) * FrameWords() > ZIRVAN_FRAME_BUFFER_WORDS)
        return rc::kAcqTooManyFrames;
    std::vector<uint32_t> steps;
    try {
        steps.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return rc::kAcqSetup;
    }
    for (int i = 0; i < n; ++i)
        steps[static_cast<size_t>(i)] = static_cast<uint32_t>(GetChannel(i));
    // The program holds a bare pointer into steps, so the vector must outlive the call below.
    const AcquisitionProgram program{steps.data(), n, static_cast<uint32_t>(GetMode())};
    ResultCode result = link->PrepAcquisition(program);
    if (result == rc::kOk) {
        // Cleared before the start, so words from an earlier run cannot be taken for new data.
        ClearFrameWords(static_cast<int64_t>(FrameWords()) * n);
        double samples = 0.0;
        for (uint32_t step : steps)
            samples += step;
        // WaitForFrames relies on both values for its frame target and time limit.
        NotePrepared(n, samples);
    }
    return result;
}

void EUAcquireBase::NotePrepared(int frames, double samples) {
    m_preparedFrames = frames;
    m_preparedSamples = samples;
}

// The times are passed by value, so the caller does not see the rounded ones; SetFrameCount called
// directly hands them back. Any start failure is reported as EUAcqStartFailed, hiding the link's
// own code.
ResultCode EUAcquireBase::ConfigureAcquisition(std::vector<float> frameTimes) {
    if (frameTimes.size() > static_cast<size_t>(GetMaxFrames()))
        return rc::kAcqSetup;
    ResultCode result = SetFrameCount(frameTimes);
    if (result != rc::kOk)
        return result;
    result = PrepareAcquisition();
    if (result != rc::kOk)
        return result;
    return GetPreparedState() == rc::kOk ? rc::kOk : EUAcqStartFailed;
}

// ---------------------------------------------------------------------------
// Frame buffers

ResultCode EUAcquireBase::FetchFrameBuffers() {
    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    int32_t* b1 = nullptr;
    int32_t* b2 = nullptr;
    ResultCode result = link->GetDataBuffers(&b1, &b2);
    // Both pointers are kept or neither is, so a half-valid pair is never stored.
    if (result != rc::kOk || !b1 || !b2) {
        m_buffer1 = m_buffer2 = nullptr;
        return result != rc::kOk ? result : rc::kAcqSetup;
    }
    m_buffer1 = b1;
    m_buffer2 = b2;
    return rc::kOk;
}

void EUAcquireBase::ClearFrameWords(int64_t words) {
    words = std::clamp<int64_t>(words, 0, ZIRVAN_FRAME_BUFFER_WORDS);
    if (m_buffer1)
        std::fill(m_buffer1, m_buffer1 + words, 0);
    if (m_buffer2)
        std::fill(m_buffer2, m_buffer2 + words, 0);
}

// Reads the first buffer only. The bound is the buffer's capacity, not the prepared frames, so an
// index past the last prepared frame is still read.
int32_t EUAcquireBase::FrameWord(int64_t index) const {
    if (!m_buffer1 || index < 0 || index >= ZIRVAN_FRAME_BUFFER_WORDS)
        return 0;
    return m_buffer1[index];
}

// ---------------------------------------------------------------------------
// Start and stop

ResultCode EUAcquireBase::CancelPrepared() {
    OCDevice* link = Link();
    return link ? link->CancelPrep() : rc::kFailed;
}

// Despite its name, this starts the prepared program, so a program must be loaded first.
ResultCode EUAcquireBase::GetPreparedState() {
    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    ResultCode result = link->StartAcquisition();
    if (result == rc::kOk)
        State().started.store(true);
    return result;
}

// Does nothing when no start is on record. After a failed stop the flag stays set, so a later call
// tries again.
ResultCode EUAcquireBase::StopStartedAcquisition() {
    if (!State().started.load())
        return rc::kOk;
    OCDevice* link = Link();
    if (!link || link->StopIfRunning() != rc::kOk)
        return rc::kAcqAbort;
    State().started.store(false);
    return rc::kOk;
}

// Unlike StopStartedAcquisition, this asks the link to stop even when the started flag is clear.
ResultCode EUAcquireBase::ClearAcquisition() {
    OCDevice* link = Link();
    if (!link || link->StopIfRunning() != rc::kOk)
        return rc::kAcqAbort;
    State().started.store(false);
    return rc::kOk;
}

ResultCode EUAcquireBase::StopDataAcquisition() {
    return EUDevice3::SendCommand(EUCmdStopAcquisition);
}

ResultCode EUAcquireBase::ResetElectronics() {
    return EUDevice3::SendCommand(EUCmdSystemReset);
}

int EUAcquireBase::GetLinkVersion() {
    return static_cast<int>(EUDevice3::LinkReserved3());
}

int EUAcquireBase::GetLinkReserved() {
    OCDevice* link = Link();
    return link ? static_cast<int>(link->Reserved4()) : 0;
}

bool EUAcquireBase::IsBusy() {
    return EUComms::IsBusy();
}

bool EUAcquireBase::IsAcquiring() {
    OCDevice* link = Link();
    return link && link->IsAcquiring();
}

int EUAcquireBase::GetCurrentCount() {
    OCDevice* link = Link();
    return link ? link->GetCurrentCount() : -1;
}

int EUAcquireBase::GetCurrentFrame() {
    OCDevice* link = Link();
    return link ? link->GetCurrentFrame() : -1;
}

// Without a link the -1 can never satisfy WaitForFrames, which then runs to its time limit.
int EUAcquireBase::GetCurrentCopiedFrame() {
    OCDevice* link = Link();
    return link ? link->GetCopiedFrame() : -1;
}

// Samples times microseconds, divided by 1000: 40000 samples at 25 us take 1000 ms.
double EUAcquireBase::ExpectedAcquisitionMs() {
    const double period = FramePeriodUs();
    return period > 0.0 ? m_preparedSamples * period / 1000.0 : 0.0;
}

ResultCode EUAcquireBase::WaitForFrames() {
    const int n = std::max(m_preparedFrames, 1);
    const double boundMs = ExpectedAcquisitionMs() + kFrameWaitMarginMs +
                           static_cast<double>(kFrameWaitPerFrameMs) * n;
    const Timeout bound(static_cast<float>(boundMs / 1000.0));
    for (;;) {
        // Both conditions are needed, since copying may trail the acquisition. Frames count from
        // zero, so 100 frames are complete at index 99. Testing this before the time limit lets
        // frames that arrive at the last moment count.
        if (!IsAcquiring() && GetCurrentCopiedFrame() >= n - 1)
            return rc::kOk;
        if (!bound.IsPending())
            return EUAcqBuffersLate;
        SleepMs(kFrameWaitPollMs);
    }
}

// ---------------------------------------------------------------------------
// Sample period, mode and trigger

ResultCode EUAcquireBase::SetSamplePeriod(double periodUs) {
    ResultCode result = EUComms::SetSamplePeriod(periodUs);
    // Passed on only after the device accepts the period, so a refused one changes nothing here.
    if (result == rc::kOk)
        Acquire::SetSamplePeriod(periodUs);
    return result;
}

ResultCode EUAcquireBase::GetSamplePeriod(double* periodUs) {
    return EUComms::GetSamplePeriod(periodUs);
}

double EUAcquireBase::GetSamplePeriodLimit() {
    return GetCachedSamplePeriod();
}

double EUAcquireBase::GetCachedSamplePeriod() {
    return EUComms::GetCachedSamplePeriod();
}

int EUAcquireBase::GetMode() {
    return m_mode;
}

ResultCode EUAcquireBase::SetMode(int mode) {
    m_mode = mode;
    return rc::kOk;
}

ResultCode EUAcquireBase::SetTriggerMode(int mode) {
    if (mode < 0 || mode > 3)
        return rc::kFailed;
    if (mode == State().triggerMode.load())
        return rc::kOk;
    // Mode 1 sends 0 and the others send 1, so the device cannot tell 0, 2 and 3 apart; only the
    // remembered value does.
    ResultCode result = EUDevice3::SendCommand(EUCmdSetTriggerMode, mode == 1 ? 0 : 1);
    if (result != rc::kOk)
        return result;
    State().triggerMode.store(mode);
    return rc::kOk;
}

ResultCode EUAcquireBase::GetTriggerMode(int* mode) {
    const int remembered = State().triggerMode.load();
    // The status word decodes to 0 or 1 only, so reading it would lose a remembered 2 or 3.
    if (remembered == 2 || remembered == 3) {
        if (mode)
            *mode = remembered;
        return rc::kOk;
    }
    // A fresh read: a cached block could predate the last SetTriggerMode.
    ResultCode result = ForceStatusUpdate();
    if (result == rc::kEUBusy) {
        SleepMs(0);
        result = ForceStatusUpdate();
    }
    if (result != rc::kOk)
        return result;
    const int read = CommsWord(EUCommsWordTriggerMode) == 1 ? 0 : 1;
    State().triggerMode.store(read);
    if (mode)
        *mode = read;
    return rc::kOk;
}

ResultCode EUAcquireBase::CalibrateZeroOffsets() {
    // The time limit starts before the command, so the retry pause counts against it.
    const Timeout deadline(kZeroOffsetTimeoutMs / 1000.0f);
    ResultCode result = EUDevice3::SendCommand(EUCmdCalibrateZeroOffsets);
    if (result == rc::kEUBusy) {
        SleepMs(kBusyRetryPauseMs);
        result = EUDevice3::SendCommand(EUCmdCalibrateZeroOffsets);
    }
    if (result == rc::kOk) {
        while (IsBusy() && deadline.IsPending())
            SleepMs(kZeroOffsetPollMs);
    }
    // This is the command's own result; reaching the time limit while busy does not alter it.
    return result;
}

// ---------------------------------------------------------------------------
// Plain settings

ResultCode EUAcquireBase::WriteConfig() {
    return rc::kOk;
}

std::vector<double> EUAcquireBase::GetZeroOffsets() {
    return {};
}

void EUAcquireBase::ConfigureAcquisitionEx(std::vector<double>) {}

bool EUAcquireBase::GetAutoRange() {
    return m_autoRange;
}
void EUAcquireBase::SetAutoRange(bool on) {
    m_autoRange = on;
}

int EUAcquireBase::GetSampleSize() {
    return m_sampleSize;
}
// The lower limit is tested first, so it wins if the limits are crossed, and the result is at
// least 1.
void EUAcquireBase::SetSampleSize(int size) {
    if (size < m_minSampleSize)
        size = m_minSampleSize;
    else if (size > m_maxSampleSize)
        size = m_maxSampleSize;
    m_sampleSize = std::max(size, 1);
}

int EUAcquireBase::GetMinSampleSize() {
    return m_minSampleSize;
}
void EUAcquireBase::SetMinSampleSize(int size) {
    m_minSampleSize = size;
}
int EUAcquireBase::GetMaxSampleSize() {
    return m_maxSampleSize;
}
void EUAcquireBase::SetMaxSampleSize(int size) {
    m_maxSampleSize = size;
}

int EUAcquireBase::GetSampleCount() {
    return m_sampleCount;
}
ResultCode EUAcquireBase::SetSampleCount(int count) {
    m_sampleCount = count;
    return Acquire::SetSampleCount(count);
}

bool EUAcquireBase::GetAdaptive() {
    return m_adaptive;
}
void EUAcquireBase::SetAdaptive(bool on) {
    m_adaptive = on;
}

double EUAcquireBase::GetStdDev() {
    return m_stdDev;
}
void EUAcquireBase::SetStdDev(double value) {
    // Zero, negative and NaN values are ignored and the previous setting stays.
    if (value > 0.0)
        m_stdDev = value;
}

bool EUAcquireBase::GetMidPointCorrection() {
    return m_midPointCorrection;
}
void EUAcquireBase::SetMidPointCorrection(bool on) {
    m_midPointCorrection = on;
}

double EUAcquireBase::GetDetectorLowHVLimit() {
    return 0.0;
}
