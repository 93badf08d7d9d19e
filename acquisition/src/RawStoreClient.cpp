/*
 * Stands between an acquisition engine, which measures into the raw store, and the result store:
 * it carries values and remarks over and keeps track of points not measured. The first Step fills
 * the result with markers, measured values replace them, and at the end Settle deals with those
 * left over, according to whether the run finished or stopped. The flag m_marked says that the
 * markers are in place; a run stopped before its first step is marked then. An idle monitor takes
 * no part in marking, settling or remarks.
 */
#include "acquisition/RawStoreClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

RawStoreClient::RawStoreClient(DataStore* templateStore, int mode, const char* noTemplateText)
    : AcquireClient(mode), m_result(templateStore) {
    if (!m_result) {
        throw std::invalid_argument(noTemplateText);
    }
    // Negative where the template has no such property; RecordsControllerTemperature then turns
    // the recording off.
    m_controllerTemperature = m_result->GetPropertyIndex(vocabulary::kControllerTemperature);
}

// Leaves p selected, so a caller that needs the earlier property has to select it again.
void RawStoreClient::WriteResult(int p, float value) {
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

RawStoreClient::~RawStoreClient() {
    // The engine refers to the raw store: it goes first.
    DeleteEngine();
    m_raw.reset();
}

void RawStoreClient::MarkNotCompleted(const char* text) {
    AcquireLock hold(AcquireCriticalSection());
    if (m_raw) {
        // The raw store's remarks replace those of the result, so they are copied before the
        // warning is added; the other way round the warning would be lost.
        m_result->remarks = m_raw->remarks;
    }
    unmeasured::AddWarning(*m_result, text);
}

// True only when both stores have the property, and then the raw property is already selected for
// the caller.
bool RawStoreClient::SelectMeasured(int rawProp, int resultProp) {
    if (rawProp < 0 || resultProp < 0) {
        return false;
    }
    m_raw->SetCurrentProperty(rawProp);
    return true;
}

void RawStoreClient::CopyRawSlice(int d, int resultProp, int rawProp) {
    if (resultProp >= 0 && rawProp >= 0) {
        m_result->SetDataSlice(d, resultProp, m_raw->GetDataSlice(d, rawProp));
    }
}

void RawStoreClient::PublishPointAlong(int d) {
    AcquireClient::ProcessPoint(d);
    channelclient::AppendLivePointsAlong(*m_result, d);
}

void RawStoreClient::ZeroPositions(DataStore& store) {
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        store.SetDimensionPosition(d, 0);
    }
}

// True means that this is an idle monitor, even if its engine could not be built; false tells the
// caller to set up a measurement.
bool RawStoreClient::StartIdleMonitor() {
    if (!IsIdleMonitor()) {
        return false;
    }
    try {
        SetEngine(std::make_unique<KIdleAcquire>(this));
    } catch (const std::exception&) {
        // No reading without its engine: Step ends at once.
    }
    return true;
}

// Takes over the engine. It is notified last, when it is installed and the live points have been
// cleared.
void RawStoreClient::StartEngine(std::unique_ptr<AcquireBase> engine) {
    SetEngine(std::move(engine));
    ResetLivePointList();
    m_engine->NotifyReady();
}

void RawStoreClient::ResetLivePointList() { channelclient::ResetLivePoints(*m_result); }

void RawStoreClient::Abort() {
    // Read before the base class aborts, because the abort can itself set the run's end.
    const bool endedBefore = GetRunEnd() != AcquireRunEnd::None;
    AcquireClient::Abort();
    // A run that had ended, or that ended finished (or failed) here
    // because every point was measured, is not a stopped one.
    if (endedBefore || (m_engine && GetRunEnd() != AcquireRunEnd::Stopped)) {
        return;
    }
    MarkStopped();
    SettleStopped();
}

void RawStoreClient::MarkStopped() {
    if (m_mode == AcquireModeMeasurement) {
        MarkNotCompleted("Not completed");
    }
}

namespace {

// The failure's text on one line, as a remark holds it.
std::string OneLine(const std::string& text) {
    // A run of blanks and line breaks becomes one space, and leading ones are dropped because the
    // line is still empty: "a", CR, LF, space, "b" gives "a b".
    std::string line;
    for (const char c : text) {
        const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
        if (blank) {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

} // namespace

void RawStoreClient::OnFailed(const std::string& why) {
    if (IsIdleMonitor()) {
        return;
    }
    // Has to come before the Error remark: in a measurement it replaces the result's remarks by
    // the raw store's and would wipe that remark out.
    MarkStopped();
    {
        AcquireLock hold(AcquireCriticalSection());
        m_result->SetRemarkValue("Error", OneLine(why));
    }
    SettleStopped();
}

void RawStoreClient::SettleStopped() {
    if (IsIdleMonitor()) {
        return;
    }
    AcquireLock hold(AcquireCriticalSection());
    if (!m_marked) {
        // Stopped before its first step: nothing was measured.
        unmeasured::MarkAll(*m_result);
        m_marked = true;
    }
    unmeasured::Settle(*m_result, unmeasured::RunEnd::Stopped);
}

void RawStoreClient::OnRunEnded(AcquireRunEnd end) {
    if (IsIdleMonitor()) {
        return;
    }
    if (end != AcquireRunEnd::Finished) {
        SettleStopped();
        return;
    }
    AcquireLock hold(AcquireCriticalSection());
    // Without markers there is nothing to settle, for example when the run ended before its first
    // step.
    if (m_marked) {
        unmeasured::Settle(*m_result, unmeasured::RunEnd::Finished);
    }
}

namespace {

constexpr const char* kControllerSilentRemark = "#Warning: The temperature controller did not answer at ";

// Replaces the store's remark that begins with prefix by line (appended
// where there is none); an empty line removes it.
void ReplaceRemark(DataStore& store, const std::string& prefix, const std::string& line) {
    // The first match gives its place to the new line, and further matches are dropped: A, P1, B,
    // P2 becomes A, line, B, or A, B for an empty line.
    std::vector<std::string> kept;
    bool replaced = false;
    for (uint32_t r = 0; r < store.remarks.GetCount(); ++r) {
        const std::string& remark = store.remarks[r];
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // leading prefix.
        if (remark.rfind(prefix, 0) != 0) {
            kept.push_back(remark);
        } else if (!replaced && !line.empty()) {
            kept.push_back(line);
            replaced = true;
        }
    }
    if (!replaced && !line.empty()) {
        kept.push_back(line);
    }
    QLIB::Array<std::string> remarks(static_cast<uint32_t>(kept.size()));
    for (size_t r = 0; r < kept.size(); ++r) {
        remarks[static_cast<uint32_t>(r)] = kept[r];
    }
    store.remarks = remarks;
}

} // namespace

// Counts the whole property afresh at every call instead of adding up, so a point measured twice
// is not counted twice. The caller has made sure that the property exists.
void RawStoreClient::CountControllerSilence() {
    // The points read so far (a reading is written at every point measured,
    // missing where the controller did not answer); those never measured
    // still hold the run's marker.
    const DataStore& result = *m_result;
    const int64_t points = result.GetPointCount();
    // The values of one property lie together, point after point: with 100 points, property 3
    // takes elements 300 to 399.
    const int64_t first = points * m_controllerTemperature;
    if (points <= 0 || first + points > result.values.GetCount()) {
        return;
    }
    const float* values = result.values.GetData() + first;
    int64_t read = 0;
    int64_t silent = 0;
    for (int64_t k = 0; k < points; ++k) {
        // A marker is tested first, so points still waiting count neither as read nor as silent.
        // Of 10 points with 4 markers and 1 NaN, the remark says 1 of 6.
        if (unmeasured::IsMarker(values[k])) {
            continue;
        }
        ++read;
        silent += std::isnan(values[k]) ? 1 : 0;
    }
    m_controllerSilentPoints = silent;
    // The remark goes with the raw store's, which the result takes at the
    // run's end.
    ReplaceRemark(m_raw ? *m_raw : *m_result, kControllerSilentRemark,
                  silent == 0 ? std::string()
                              : kControllerSilentRemark + std::to_string(silent) + " of " + std::to_string(read) +
                                    (read == 1 ? " point" : " points") +
                                    ": its temperature (TCUTemp) is stored missing there.");
}

bool RawStoreClient::RecordsControllerTemperature() const {
    return m_controllerTemperature >= 0 && !IsIdleMonitor();
}

// With a valid dimension d one reading fills the whole slice along it; any other d, such as -1,
// writes the current point only. NaN stands for a controller that did not answer.
void RawStoreClient::RecordControllerTemperature(float degrees, int d) {
    if (!RecordsControllerTemperature()) {
        return;
    }
    DataStore& result = *m_result;
    // Remembered and selected again below, so that recording the temperature does not change the
    // property the caller is working with.
    const int current = result.GetCurrentProperty();
    if (d >= 0 && d < result.GetDimensionCount()) {
        const int64_t count = result.dimensions[d].GetCount();
        QLIB::Array<float> values(static_cast<uint32_t>(count));
        for (int64_t k = 0; k < count; ++k) {
            values[k] = degrees;
        }
        result.SetDataSlice(d, m_controllerTemperature, values);
    } else {
        result.SetCurrentProperty(m_controllerTemperature);
        result.CurrentValue() = degrees;
    }
    result.SetCurrentProperty(current);
    // As long as every reading arrives the count is skipped. After a silent point good readings
    // count too, since they raise the total in the remark, and a silent count back at 0 removes
    // it.
    if (std::isnan(degrees) || m_controllerSilentPoints > 0) {
        CountControllerSilence();
    }
}

void RawStoreClient::Pause() {
    AcquireClient::Pause();
}

void RawStoreClient::Resume() {
    AcquireClient::Resume();
}

int RawStoreClient::Step() {
    // Runs once, before the engine's first step, because marking later would overwrite measured
    // values.
    if (!m_marked && !IsIdleMonitor()) {
        AcquireLock hold(AcquireCriticalSection());
        unmeasured::MarkAll(*m_result);
        m_marked = true;
    }
    const int over = AcquireClient::Step();
    // A return of 1 means the run is over. The lock is taken for the marking and the settling
    // separately, not held by this method across the base class step.
    if (over == 1 && m_marked) {
        AcquireLock hold(AcquireCriticalSection());
        unmeasured::Settle(*m_result, GetRunEnd() == AcquireRunEnd::Finished
                                          ? unmeasured::RunEnd::Finished
                                          : unmeasured::RunEnd::Stopped);
    }
    return over;
}

int RawStoreClient::GetState() {
    return AcquireClient::GetState();
}

ResultCode RawStoreClient::PrepareApd() {
    return rc::kOk;
}

void RawStoreClient::OnTargetSignalReached() {}

void RawStoreClient::SyncDimension(int d) { channelclient::SyncStores(*m_raw, *m_result, d); }

void RawStoreClient::OnFinished() {
    if (IsIdleMonitor()) {
        return;
    }
    // The result takes the raw store's remarks here, including the one on a silent controller,
    // before the base class is told of the end.
    if (m_mode == AcquireModeMeasurement && m_raw) {
        m_result->remarks = m_raw->remarks;
    }
    AcquireClient::OnFinished();
}

ResultCode SwitchOffApdBias() {
    // The pointer is read once, so the test and the call use the same device. With none connected
    // there is nothing to switch off, which counts as success.
    APD* apd = g_APD;
    if (!apd || !apd->IsConnected()) {
        return rc::kOk;
    }
    return SwitchApdBiasOff(*apd);
}
