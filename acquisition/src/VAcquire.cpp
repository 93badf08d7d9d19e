/*
 * Runs a voltage measurement with two stores: a VoltAcquire engine works on the raw store, and the
 * client carries positions, slices and live values over into the result store. The constructor
 * reads the options and builds the raw store before it makes the engine, which reads that store
 * during its own construction. As an idle monitor the client makes no engine here and adds no live
 * points. Both stores are addressed with the same dimension and property indices, so their layouts
 * have to agree.
 */
#include "acquisition/VAcquire.h"

#include "acquisition/ChannelClientSupport.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

// Copies source's slice along d for property p into target's (both at
// their current positions); nothing when either store lacks p.
void CopySlice(DataStore& source, DataStore& target, int d, int p) {
    if (p < 0 || p >= source.GetPropertyCount() || p >= target.GetPropertyCount()) {
        return;
    }
    target.SetDataSlice(d, p, source.GetDataSlice(d, p));
}

} // namespace

void PrepareSampleCountAtSampleSize() {
    if (Acquire* acquire = g_Acquire) {
        acquire->SetSampleCount(acquire->GetSampleSize());
    }
}

VAcquire::VAcquire(DataStore* templateStore, int mode) : RawStoreClient(templateStore, mode) {
    DataStore& t = *m_result;
    m_voltage = t.GetPropertyIndex(vocabulary::kVoltage);
    m_count = t.GetPropertyIndex(vocabulary::kCount);
    m_hv = t.GetPropertyIndex(vocabulary::kHV);
    m_temperature = t.GetPropertyIndex(vocabulary::kTemperature);
    if (PEM* pem = g_PEM) {
        const PEM::ControlParameters drive = pem->GetControlParameters();
        m_pemSlope = drive.PEMslope;
        m_pemIntercept = drive.PEMintcpt;
        m_pemCurve = drive.PEMcurve;
        m_retardation = drive.CDretard;
    }
    m_noScan = t.HasOptionToken(vocabulary::kVoltage, "-noscan") == 1;
    m_pemDrive = t.HasOptionToken(vocabulary::kVoltage, "-autopem") == 1;

    const int channelDim = t.GetDimensionIndex(vocabulary::kChannel);
    // CopyChannels and UpdateLiveSignal later use the channel index without a test, so a template
    // without channels is refused here.
    if (channelDim < 0) {
        throw std::runtime_error(kNoChannelText);
    }
    const Dimension& channel = t.dimensions[channelDim];
    std::vector<float> detectors(static_cast<size_t>(channel.GetCount()));
    for (int k = 0; k < channel.GetCount(); ++k) {
        detectors[static_cast<size_t>(k)] = channel[k];
    }
    m_raw = channelclient::MakeRawStore(t, "Voltage Data", -1, detectors);
    // The plain name has to be in place before the engine is made, since VoltAcquire finds its
    // signal property by it. The template's own options were read above.
    if (m_voltage >= 0) {
        m_raw->properties[m_voltage] = vocabulary::kVoltage;
    }
    ZeroPositions(t);

    if (StartIdleMonitor()) {
        return;
    }
    SetEngine(std::make_unique<VoltAcquire>(this));
    channelclient::ResetLivePoints(t);
    if (m_noScan) {
        m_engine->SetNoScan(true);
    }
    // Comes last, when the engine already knows the no-scan choice.
    m_engine->NotifyReady();
}

VAcquire::~VAcquire() = default;

// The wavelength comes in tenths of a nanometre, so 5000 is 500.0 nm. Only the modulator's result
// is returned; when the modulator is missing that is kNotPresent, yet the base class is still
// called unless this is an idle monitor.
ResultCode VAcquire::SetWavelength(int tenths) {
    const double nm = tenths / 10.0;
    ResultCode result = rc::kOk;
    if (m_pemDrive && nm > 60.0) {
        const double amplitude =
            channelclient::PemAmplitude(nm, m_pemSlope, m_pemIntercept, m_pemCurve, m_retardation);
        PEM* pem = g_PEM;
        result = pem ? pem->SetAmplitude(static_cast<float>(amplitude)) : rc::kNotPresent;
    }
    if (!IsIdleMonitor()) {
        AcquireClient::SetWavelength(tenths);
    }
    return result;
}

void VAcquire::SyncDimension(int d) {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    if (d >= 0 && d < t.GetDimensionCount() && d < raw.GetDimensionCount()) {
        // The value is copied at the result store's old position, before the positions are taken
        // over. When the engine has moved from 3 to 4, element 3 is copied and then the result
        // store goes to 4.
        const int at = t.GetDimensionPosition(d);
        if (at >= 0 && at < t.dimensions[d].GetCount() && at < raw.dimensions[d].GetCount()) {
            t.dimensions[d][at] = raw.dimensions[d][at];
        }
    }
    for (int k = std::min(t.GetDimensionCount(), raw.GetDimensionCount()) - 1; k >= 0; --k) {
        t.SetDimensionPosition(k, raw.GetDimensionPosition(k));
    }
}

void VAcquire::CopyChannels(int d, bool withRows) {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    const int channelDim = t.GetDimensionIndex(vocabulary::kChannel);
    const int channels = t.dimensions[channelDim].GetCount();
    const int values = d >= 0 && d < t.GetDimensionCount() ? t.dimensions[d].GetCount() : 0;
    for (int i = 0; i < channels; ++i) {
        // Slices are taken at the current positions, so both stores have to stand on the same
        // channel before the copy. Afterwards both are left on the last channel.
        raw.SetDimensionPosition(channelDim, i);
        t.SetDimensionPosition(channelDim, i);
        CopySlice(raw, t, d, m_voltage);
        if (!withRows) {
            continue;
        }
        CopySlice(raw, t, d, m_count);
        CopySlice(raw, t, d, m_hv);
        for (int k = 0; k < values; ++k) {
            channelclient::AppendLivePoint(t, d, k);
        }
    }
}

void VAcquire::ProcessPoint(int d) {
    if (IsIdleMonitor()) {
        CopyChannels(d, false);
        return;
    }
    AcquireClient::ProcessPoint(d);
    CopyChannels(d, true);
}

void VAcquire::UpdateLiveSignal() {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    const int channelDim = t.GetDimensionIndex(vocabulary::kChannel);
    const int channels = t.dimensions[channelDim].GetCount();
    // Without a voltage property nothing is updated, and the base class is not called either.
    if (m_voltage < 0) {
        return;
    }
    raw.SetCurrentProperty(m_voltage);
    t.SetCurrentProperty(m_voltage);
    const QLIB::Array<float> volts = raw.GetDataSlice(channelDim, m_voltage);
    SetLiveSignal(volts.GetCount() > 0 ? volts[0] : 0.0f, GetLiveSignal(1));
    const auto element = [&raw, channelDim](int p, int i) {
        const QLIB::Array<float> slice = raw.GetDataSlice(channelDim, p);
        return i >= 0 && static_cast<uint32_t>(i) < slice.GetCount() ? slice[i] : 0.0f;
    };
    for (int i = 0; i < channels; ++i) {
        t.SetDimensionPosition(channelDim, i);
        t.SetCurrentProperty(m_voltage);
        t.CurrentValue() = element(m_voltage, i);
        if (m_hv >= 0) {
            t.SetCurrentProperty(m_hv);
            t.CurrentValue() = element(m_hv, i);
        }
        // Count and temperature come from element 0 for every channel, whereas voltage and high
        // voltage have an element per channel. A count of 12.7 is stored as 12.
        if (m_count >= 0) {
            t.SetCurrentProperty(m_count);
            t.CurrentValue() = std::trunc(element(m_count, 0));
        }
        if (m_temperature >= 0) {
            t.SetCurrentProperty(m_temperature);
            t.CurrentValue() = element(m_temperature, 0);
        }
    }
    t.SetCurrentProperty(m_voltage);
    if (IsIdleMonitor()) {
        return;
    }
    // A second pass, so that live points are added only when all channels hold their new values
    // and voltage is the current property again.
    for (int i = 0; i < channels; ++i) {
        channelclient::AppendLivePoint(t, channelDim, i);
    }
    AcquireClient::UpdateLiveSignal();
}

void VAcquire::PrepareSampleCount() {
    PrepareSampleCountAtSampleSize();
}

// The argument has no effect: the count is again set to the sample size the electronics report at
// that moment.
void VAcquire::AdjustSampleCount(double) {
    PrepareSampleCountAtSampleSize();
}
