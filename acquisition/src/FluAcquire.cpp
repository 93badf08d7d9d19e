/*
 * Records fluorescence voltages from one or two detectors without converting them. The constructor
 * turns the template's options into a detector list, builds a raw store with one channel per
 * detector and starts either the idle monitor or a VoltAcquire engine. UpdateLiveSignal copies the
 * current point and ProcessPoint whole slices from the raw to the result store, adding live points
 * except in idle mode. Both stores are addressed with the template's property indices, so their
 * properties must stand in the same order.
 */
#include "acquisition/FluAcquire.h"

#include "acquisition/ChannelClientSupport.h"
#include "acquisition/VAcquire.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"

#include <algorithm>
#include <optional>
#include <vector>

FluAcquire::FluAcquire(DataStore* templateStore, int mode) : RawStoreClient(templateStore, mode) {
    DataStore& t = *m_result;
    m_fluorescence = t.GetPropertyIndex(vocabulary::kFluorescence);
    m_hv = t.GetPropertyIndex(vocabulary::kHV);
    m_count = t.GetPropertyIndex(vocabulary::kCount);
    m_temperature = t.GetPropertyIndex(vocabulary::kTemperature);
    if (PEM* pem = g_PEM) {
        pem->SetAmplitude(0.0f);
    }
    m_cdDetectorOff = true;

    // The detectors read; a later option overrides an earlier one.
    const auto option = [&t](const char* token) {
        return t.HasOptionToken(vocabulary::kFluorescence, token) == 1;
    };
    // Without options detector 3 is read. -dual gives 3 and 1, -dual with -cd gives 3 and 4, -cd
    // alone gives 4, and -cd with -abs gives 1 because -abs is tested last.
    int first = 3;
    int second = -1;
    if (option("-dual")) {
        m_dual = true;
        second = 1;
    }
    if (option("-cd")) {
        (m_dual ? second : first) = 4;
        m_cdDetectorOff = false;
    }
    if (option("-abs")) {
        (m_dual ? second : first) = 1;
        m_cdDetectorOff = false;
    }
    std::vector<float> detectors{static_cast<float>(first)};
    if (m_dual) {
        detectors.push_back(static_cast<float>(second));
    }
    m_raw = channelclient::MakeRawStore(t, "Fluorescence Data", -1, detectors);
    if (m_fluorescence >= 0) {
        m_raw->properties[m_fluorescence] = vocabulary::kVoltage;
    }
    ZeroPositions(t);

    // The idle monitor replaces the VoltAcquire engine, and the steps below are skipped with it,
    // so detector 4 is not switched off in that case.
    if (StartIdleMonitor()) {
        return;
    }
    SetEngine(std::make_unique<VoltAcquire>(this));
    if (PMU* cdDetector = g_DetectorChannel[4]; cdDetector && m_cdDetectorOff) {
        cdDetector->SwitchOffHV();
    }
    channelclient::ResetLivePoints(t);
    // Readiness is announced last, when the engine is in place, detector 4 has been dealt with and
    // the live points have been reset.
    m_engine->NotifyReady();
}

FluAcquire::~FluAcquire() = default;

void FluAcquire::MarkStopped() {
    // Leaving idle monitoring is not an aborted run, so the result gets no such mark.
    if (!IsIdleMonitor()) {
        MarkNotCompleted("Not completed.");
    }
}

ResultCode FluAcquire::PrepareApd() {
    return SwitchOffApdBias();
}

void FluAcquire::ProcessPoint(int d) {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    const bool idle = IsIdleMonitor();
    if (!idle) {
        AcquireClient::ProcessPoint(d);
    }
    const int templateChannel = t.GetDimensionIndex(vocabulary::kChannel);
    const int rawChannel = raw.GetDimensionIndex(vocabulary::kChannel);
    // The template's channels that the raw store holds.
    const int channels = templateChannel < 0 ? 1
                                             : std::min(t.dimensions[templateChannel].GetCount(),
                                                        raw.dimensions[rawChannel].GetCount());
    // An index outside the template's dimensions gives 0 values, so no live points are appended
    // for it.
    const int values = d >= 0 && d < t.GetDimensionCount() ? t.dimensions[d].GetCount() : 0;
    for (int i = 0; i < channels; ++i) {
        raw.SetDimensionPosition(rawChannel, i);
        if (templateChannel >= 0) {
            t.SetDimensionPosition(templateChannel, i);
        }
        if (m_fluorescence >= 0) {
            t.SetDataSlice(d, m_fluorescence, raw.GetDataSlice(d, m_fluorescence));
        }
        // Idle mode refreshes only the fluorescence slice; counts and live points are left to real
        // runs.
        if (idle) {
            continue;
        }
        if (m_count >= 0) {
            t.SetDataSlice(d, m_count, raw.GetDataSlice(d, m_count));
        }
        for (int k = 0; k < values; ++k) {
            channelclient::AppendLivePoint(t, d, k);
        }
    }
}

void FluAcquire::UpdateLiveSignal() {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    if (m_fluorescence < 0) {
        return;
    }
    const int rawChannel = raw.GetDimensionIndex(vocabulary::kChannel);
    const int templateChannel = t.GetDimensionIndex(vocabulary::kChannel);
    raw.SetCurrentProperty(m_fluorescence);
    t.SetCurrentProperty(m_fluorescence);
    const QLIB::Array<float> volts = raw.GetDataSlice(rawChannel, m_fluorescence);
    // A channel that the slice does not hold reads as 0, so the template may have more channels
    // than the raw store.
    const auto element = [&volts](int i) {
        return i >= 0 && static_cast<uint32_t>(i) < volts.GetCount() ? volts[i] : 0.0f;
    };
    const float v = element(0);
    t.CurrentValue() = v;
    // Without a channel dimension the template has no place for a second value, so the client
    // carries on as a single one. This must precede the dual branch below, which uses
    // templateChannel as an index.
    if (m_dual && templateChannel < 0) {
        m_dual = false;
    }
    SetLiveSignal(v, GetLiveSignal(1));
    if (m_dual) {
        for (int i = 0; i < t.dimensions[templateChannel].GetCount(); ++i) {
            t.SetDimensionPosition(templateChannel, i);
            t.CurrentValue() = element(i);
        }
    }
    for (int p : {m_count, m_hv, m_temperature}) {
        if (p >= 0) {
            raw.SetCurrentProperty(p);
            t.SetCurrentProperty(p);
            t.CurrentValue() = raw.CurrentValue();
        }
    }
    // The loop above moved the current property, so the result store is put back on fluorescence
    // before live points are appended.
    t.SetCurrentProperty(m_fluorescence);
    if (IsIdleMonitor()) {
        return;
    }
    const int rows = m_dual ? 2 : 1;
    for (int i = 0; i < rows; ++i) {
        channelclient::AppendLivePoint(t, m_dual ? templateChannel : -1, i);
    }
    AcquireClient::UpdateLiveSignal();
}

void FluAcquire::PrepareSampleCount() {
    PrepareSampleCountAtSampleSize();
}

void FluAcquire::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    // A single detector decides the count, even in a dual run: 4 with -cd, otherwise 3. If
    // NoiseSampleCount yields no count, the present setting stays.
    const int detector = m_result->HasOptionToken(vocabulary::kFluorescence, "-cd") == 1 ? 4 : 3;
    const std::vector<float> frames = acquire->FillChannelValues2(detector);
    const std::vector<double> values(frames.begin(), frames.end());
    if (const std::optional<int> count = channelclient::NoiseSampleCount(values, target)) {
        acquire->SetSampleCount(*count);
    }
}
