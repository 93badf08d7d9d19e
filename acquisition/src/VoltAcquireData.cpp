// VoltAcquire: the measurement of a point once the sample and the optics are
// ready: the pre-acquisition checks and delays (state 17), the trigger and
// waste discharge of a kinetic trace (18, 19), the start of the acquisition
// electronics (22), the wait for the data and the storing of the raw values
// (23).
//
// A point without a "Time" dimension is one single-point acquisition of all
// detector channels. Kinetic traces (a "Time" dimension) are not handled
// yet: a run that needs one ends, telling the user why.

#include "acquisition/VoltAcquire.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kKinetics = "Kinetic measurement";
constexpr const char* kApdOverloadRemark = "APD sensor power disipation exceeded during scan.";
constexpr int kRestartDelayMs = 20;
// No acquisition is expected to last longer than a day.
constexpr double kLongestAcquisitionMs = 86400000.0;

// Milliseconds, within 0 .. a day (0 for anything unreadable).
int64_t WholeMs(double ms) {
    if (!(ms > 0.0)) {
        return 0;
    }
    return static_cast<int64_t>(std::min(ms, kLongestAcquisitionMs));
}

} // namespace

// ---- Pre-acquisition (17) ----------------------------------------------------------

void VoltAcquire::HandlePreAcquisition() {
    if (g_APD && g_APD->IsConnected()) {
        if (g_APD->IsOverloaded()) {
            ReportError(g_APD->SetBias(0, 0.0));
            m_raw->SetRemarkValue("Warning", kApdOverloadRemark);
            ReportError(rc::kApdOverload);
            Pause();
            return;
        }
        ReportError(g_APD->CalibrateDarkCurrent());
    }
    const int64_t elapsed = Elapsed();
    const int preScan = PreScanAcquisitionDelay;
    if (Has(DimWavelength) && Position(DimWavelength) == 0 && elapsed < preScan) {
        m_client->SetProgress(0, 1, static_cast<int>(elapsed), preScan);
        Idle(2);
        return;
    }
    if (elapsed < PreAcquisitionDelay) {
        Idle(1);
        return;
    }
    if (Has(DimTime)) {
        LastLivePoint = -1;
        SetPositionSync(DimTime, 0);
        SetState(StatePreTrigger);
    } else {
        SetState(StateStartingAcquisition);
    }
}

// ---- Kinetic trigger and discharge (18, 19) -------------------------------------------

void VoltAcquire::HandlePreTrigger() {
    Unsupported(kKinetics);
}

void VoltAcquire::HandleDischarge() {
    Unsupported(kKinetics);
}

// ---- Starting the acquisition (22) ---------------------------------------------------

bool VoltAcquire::AcquireMissing() {
    if (g_Acquire) {
        return false;
    }
    ReportError(rc::kNotPresent);
    SetState(StateFinalising);
    return true;
}

void VoltAcquire::HandleStartAcquisition() {
    if (AcquireMissing()) {
        return;
    }
    ResultCode result = rc::kOk;
    int64_t expected = 0;
    if (Has(DimTime)) {
        const QLIB::Array<float>& times = m_raw->dimensions[m_dim[DimTime]].GetValues();
        std::vector<float> frameTimes(times.GetCount());
        for (uint32_t k = 0; k < times.GetCount(); ++k) {
            frameTimes[k] = times[k];
        }
        if (!frameTimes.empty()) {
            expected = WholeMs(frameTimes.back() * 1000.0);
        }
        result = ReportError(g_Acquire->StartTimedAcquisition(std::move(frameTimes)));
    } else {
        if (m_autoSampleCount) {
            m_client->PrepareSampleCount();
        } else {
            ReportError(g_Acquire->SetSampleCount(g_Acquire->GetSampleSize()));
        }
        result = g_Acquire->StartSinglePoint();
        if (result != rc::kOk) {
            // One more try after a failed start; only its answer counts.
            ReportError(g_Acquire->CancelPrepared());
            SleepMs(kRestartDelayMs);
            result = g_Acquire->StartSinglePoint();
        }
        ReportError(result);
        expected = WholeMs(static_cast<double>(g_Acquire->GetSampleCount()) *
                           g_Acquire->GetCachedSamplePeriod() / 1000.0);
    }
    if (result != rc::kOk) {
        SetState(StateFinalising);
        return;
    }
    // The card's answer is awaited for the expected length and a margin.
    m_acquireDeadline = Now() + expected + std::max(expected, kAcquisitionMarginMs);
    SetState(StateAcquiringData);
}

// ---- Acquiring (23) ------------------------------------------------------------------

void VoltAcquire::HandleAcquiring() {
    if (AcquireMissing()) {
        return;
    }
    if (Now() >= m_acquireDeadline) {
        g_Acquire->StopAcquisition();
        ReportError(rc::kEUTimedOut);
        SetState(StateFinalising);
        return;
    }
    const int frames = g_Acquire->GetFrameCount();
    const int copied = g_Acquire->GetCurrentCopiedFrame();
    int frame = frames > 1 ? g_Acquire->GetCurrentFrame() : 0;
    const int count = g_Acquire->GetCurrentCount();
    if (frame == -1 || count == -1) {
        Idle(2);
        return;
    }
    if (frame == copied) {
        frame = g_Acquire->GetCurrentFrame();
    }
    const int samples = static_cast<int>(g_Acquire->GetFrameSampleCount(frame));
    m_client->SetProgress(count, samples, frame, frames);
    if (!m_liveKinetic && (g_Acquire->IsAcquiring() || copied < frames - 1)) {
        Idle(5);
        return;
    }
    m_client->SetProgress(count, samples, frame, frames);
    if (Has(DimTime)) {
        if (ReceiveKineticData(copied) < Count(DimTime)) {
            Idle(5);
            return;
        }
    } else {
        StoreSinglePoint();
    }
    SetState(StateAcquiredData);
}

// ---- Single-point data -------------------------------------------------------------------

void VoltAcquire::StoreSinglePoint() {
    // Element 0: the sample count; element k: the volts of detector k. A
    // frame shorter than that reads 0.0 for what it lacks.
    const std::vector<float> data = g_Acquire->GetChannelData();
    const auto at = [&data](size_t k) { return k < data.size() ? data[k] : 0.0f; };

    const int channelDim = m_dim[DimChannel];
    const int remembered = Position(DimChannel);
    for (int i = Count(DimChannel) - 1; i >= 0; --i) {
        SetPositionSync(DimChannel, i);
        const auto detector = static_cast<size_t>(Value(DimChannel, i) + 0.5f);
        if (HasProp(PropVoltage)) {
            m_raw->SetDataValue(channelDim, m_prop[PropVoltage], i, at(detector));
        }
        if (HasProp(PropCount)) {
            m_raw->SetDataValue(channelDim, m_prop[PropCount], i, at(0));
        }
        if (HasProp(PropHV)) {
            PMU* channel = m_channels[static_cast<size_t>(i)];
            const float hv = channel ? static_cast<float>(channel->GetHVValue()) : 0.0f;
            m_raw->SetDataValue(channelDim, m_prop[PropHV], i, hv);
        }
    }
    float temperature = -99.99f;
    ReportError(ReadTemperature(temperature));
    if (HasProp(PropTemperature)) {
        m_raw->SetDataValue(channelDim, m_prop[PropTemperature], Position(DimChannel), temperature);
    }
    // The device model has no pH meter: the point's pH reads 0.0.
    if (HasProp(PropPH)) {
        m_raw->SetDataValue(channelDim, m_prop[PropPH], Position(DimChannel), 0.0f);
    }
    m_client->UpdateLiveSignal();
    SetPositionSync(DimChannel, remembered);
}

// ---- Kinetic traces ------------------------------------------------------------------------

int VoltAcquire::ReceiveKineticData(int) {
    Unsupported(kKinetics);
}

void VoltAcquire::LoadDriveProfiles() {
    Unsupported(kKinetics);
}
