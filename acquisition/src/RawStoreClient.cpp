#include "acquisition/RawStoreClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "datamodel/DataStore.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"

#include <exception>
#include <stdexcept>
#include <utility>

RawStoreClient::RawStoreClient(DataStore* templateStore, int mode, const char* noTemplateText)
    : AcquireClient(mode), m_result(templateStore) {
    if (!m_result) {
        throw std::invalid_argument(noTemplateText);
    }
}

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
        m_result->remarks = m_raw->remarks;
    }
    m_result->SetRemarkValue("Warning", text);
}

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

void RawStoreClient::StartEngine(std::unique_ptr<AcquireBase> engine) {
    SetEngine(std::move(engine));
    ResetLivePointList();
    m_engine->NotifyReady();
}

void RawStoreClient::ResetLivePointList() { channelclient::ResetLivePoints(*m_result); }

void RawStoreClient::Abort() {
    AcquireClient::Abort();
    if (m_mode == AcquireModeMeasurement) {
        MarkNotCompleted("Not completed");
    }
}

void RawStoreClient::Pause() {
    AcquireClient::Pause();
}

void RawStoreClient::Resume() {
    AcquireClient::Resume();
}

int RawStoreClient::Step() {
    return AcquireClient::Step();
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
    if (m_mode == AcquireModeMeasurement && m_raw) {
        m_result->remarks = m_raw->remarks;
    }
    AcquireClient::OnFinished();
}

ResultCode SwitchOffApdBias() {
    APD* apd = g_APD;
    if (!apd || !apd->IsConnected()) {
        return rc::kOk;
    }
    return SwitchApdBiasOff(*apd);
}
