/*
 * Gives the CCD engine a raw store laid out like the template and copies each finished slice into
 * the result store. The constructor completes the raw store before it starts the engine, which
 * writes there and reports through ProcessPoint.
 */
#include "acquisition/OCOpticCCDClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/OCOpticCCDAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

OCOpticCCDClient::OCOpticCCDClient(DataStore* templateStore, int mode)
    : RawStoreClient(templateStore, mode) {
    DataStore& t = *m_result;
    const int n = t.GetDimensionCount();
    m_raw = std::make_unique<DataStore>("CCD Data", 1, n);
    DataStore& raw = *m_raw;
    raw.properties = t.properties;
    // Only the first property is renamed; the others keep the template's names and order.
    if (raw.GetPropertyCount() > 0) {
        raw.properties[0] = vocabulary::kCCD;
    }
    for (int d = 0; d < n; ++d) {
        raw.dimensions[d] = t.dimensions[d];
    }
    raw.remarks = t.remarks;
    raw.settings = t.settings;
    raw.InitialiseStorage();
    ZeroPositions(t);
    ZeroPositions(raw);
    // An idle monitor gets both stores but no engine, which is why Stop checks for one.
    if (IsIdleMonitor()) {
        return;
    }
    StartEngine(std::make_unique<OCOpticCCDAcquire>(this));
}

OCOpticCCDClient::~OCOpticCCDClient() = default;

void OCOpticCCDClient::Stop() {
    if (m_engine) {
        m_engine->Stop();
    }
}

void OCOpticCCDClient::ProcessPoint(int d) {
    AcquireClient::ProcessPoint(d);
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    if (d < 0 || d >= t.GetDimensionCount() || d >= raw.GetDimensionCount()) {
        return;
    }
    // Only what both stores have: a template may lack any of the three.
    for (const char* name : {vocabulary::kCCD, vocabulary::kCount, "Temperature"}) {
        const int p = t.GetPropertyIndex(name);
        // One index serves both stores because the raw properties were copied from the result in
        // the same order.
        if (p >= 0 && p < raw.GetPropertyCount()) {
            t.SetDataSlice(d, p, raw.GetDataSlice(d, p));
        }
    }
    for (int k = 0; k < t.dimensions[d].GetCount(); ++k) {
        channelclient::AppendLivePoint(t, d, k);
    }
}
