#include "acquisition/PemChannelClient.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <stdexcept>

PemChannelClient::PemChannelClient(DataStore* templateStore, int mode,
                                   const char* noTemplateText,
                                   const char* calibrationAbortedText)
    : AcquireClient(mode == AcquireModeUnused ? AcquireModeBaseline : mode),
      m_result(templateStore),
      m_calibrationAbortedText(calibrationAbortedText) {
    if (!m_result) {
        throw std::invalid_argument(noTemplateText);
    }
}

PemChannelClient::~PemChannelClient() {
    DeleteEngine();
    m_raw.reset();
}

PEM& PemChannelClient::RequirePem(const char* noPemText) {
    PEM* pem = g_PEM;
    if (!pem) {
        throw std::runtime_error(noPemText);
    }
    return *pem;
}

void PemChannelClient::SetPemDrive(double slope, double intercept, double curve,
                                   double retardation) {
    m_pemSlope = slope;
    m_pemIntercept = intercept;
    m_pemCurve = curve;
    m_retardation = retardation;
}

void PemChannelClient::CreateEngine(bool hasCalibration) {
    const bool volt = hasCalibration
                          ? (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline)
                          : m_mode != AcquireModeIdle;
    if (volt) {
        SetEngine(std::make_unique<VoltAcquire>(this));
        ResetLivePointList();
        m_engine->NotifyReady();
    } else if (m_mode == AcquireModeCalibration) {
        SetEngine(std::make_unique<CalAcquire>(this));
    } else if (m_mode == AcquireModeIdle) {
        SetEngine(std::make_unique<KIdleAcquire>(this));
    }
}

void PemChannelClient::PublishPoint(int d) {
    AcquireClient::ProcessPoint(d);
    channelclient::AppendLivePointsAlong(*m_result, d);
}

void PemChannelClient::PublishLiveSignal() {
    AcquireClient::UpdateLiveSignal();
    channelclient::AppendLivePoint(*m_result, -1, 0);
}

void PemChannelClient::FinishRun(const char* calibrationFinishedText) {
    if (IsIdleMonitor()) {
        return;
    }
    if (m_mode == AcquireModeMeasurement) {
        m_result->remarks = m_raw->remarks;
    } else if (m_mode == AcquireModeBaseline) {
        BaselineStore() = *m_raw;
        m_baselineValid = true;
    } else if (m_mode == AcquireModeCalibration && calibrationFinishedText) {
        m_result->SetRemarkValue("Info", calibrationFinishedText);
    }
    AcquireClient::OnFinished();
}

void PemChannelClient::Abort() {
    AcquireClient::Abort();
    AcquireLock hold(AcquireCriticalSection());
    if (m_mode == AcquireModeMeasurement) {
        m_result->remarks = m_raw->remarks;
        m_result->SetRemarkValue("Warning", "Not completed.");
    } else if (m_mode == AcquireModeCalibration && m_calibrationAbortedText) {
        m_result->SetRemarkValue("Warning!", m_calibrationAbortedText);
    }
}

void PemChannelClient::Pause() { AcquireClient::Pause(); }

void PemChannelClient::Resume() { AcquireClient::Resume(); }

int PemChannelClient::Step() { return AcquireClient::Step(); }

int PemChannelClient::GetState() { return AcquireClient::GetState(); }

DataStore* PemChannelClient::GetReferenceStore() {
    return m_baselineValid.load() ? &BaselineStore() : nullptr;
}

ResultCode PemChannelClient::PrepareApd() { return PrepareApdBeforeAcquiring(); }

void PemChannelClient::OnTargetSignalReached() { SleepMs(0); }

ResultCode PemChannelClient::SetWavelength(int tenths) {
    const double nm = tenths / 10.0;
    if (nm < 60.0) {
        return rc::kPemSetAmplitude;
    }
    const double amplitude =
        channelclient::PemAmplitude(nm, m_pemSlope, m_pemIntercept, m_pemCurve, m_retardation);
    PEM* pem = g_PEM;
    const ResultCode result =
        pem ? pem->SetAmplitude(static_cast<float>(amplitude)) : rc::kNotPresent;
    if (!IsIdleMonitor()) {
        AcquireClient::SetWavelength(tenths);
    }
    return result;
}

bool PemChannelClient::IsBaselineCompatible() {
    return channelclient::IsWavelengthCompatible(BaselineStore(), *m_result);
}

void PemChannelClient::ResetLivePointList() { channelclient::ResetLivePoints(*m_result); }

void PemChannelClient::SyncDimension(int d) {
    const bool inRange = channelclient::SyncStores(*m_raw, *m_result, d);
    if (inRange && !IsIdleMonitor()) {
        AcquireClient::SyncDimension(d);
    }
}

bool PemChannelClient::CheckBaselineOptions(const char* property, const char* noBaselineText) {
    const DataStore& t = *m_result;
    const bool autoSub = t.HasOptionToken(property, "-autosub") == 1;
    const bool autoAbs = t.HasOptionToken(property, "-autoabs") == 1;
    if (m_mode == AcquireModeBaseline || !(autoSub || autoAbs))
        return false;
    const bool valid =
        BaselineStore().GetDimensionIndex(vocabulary::kWavelength) >= 0 && IsBaselineCompatible();
    m_baselineValid = valid;
    if (autoSub && !valid)
        AppMessageBox(MB_ICONINFORMATION, "%s", noBaselineText);
    return autoSub && valid;
}

void PemChannelClient::MakeChannelRawStore(const char* title, int fluoProp) {
    std::vector<float> channels{4.0f, 5.0f};
    if (fluoProp >= 0)
        channels.push_back(3.0f);
    m_raw = channelclient::MakeRawStore(*m_result, title, fluoProp, channels);
}
