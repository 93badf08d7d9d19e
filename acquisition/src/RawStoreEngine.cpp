/*
 * Lets an engine address a raw store by its own fixed dimension and property numbers, which m_dim
 * and m_prop translate into store indices, with -1 for one the store lacks. TakeStores has to run
 * before the accessors, since they go through m_raw. The monochromator wait does not loop: it only
 * reports whether the caller has to come back.
 */
#include "acquisition/RawStoreEngine.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Mono.h"
#include "devices/ResultCodes.h"
#include "support/Clock.h"

RawStoreEngine::RawStoreEngine(AcquireClient* owner, int dimensions, int properties)
    : AcquireBase(owner), m_dim(static_cast<size_t>(dimensions), -1),
      m_prop(static_cast<size_t>(properties), -1) {}

void RawStoreEngine::TakeStores() {
    if (m_client) {
        m_raw = m_client->GetRawStore();
        m_reference = m_client->GetReferenceStore();
    }
}

int RawStoreEngine::Count(int d) const {
    return Has(d) ? m_raw->dimensions[m_dim[d]].GetCount() : 0;
}

int RawStoreEngine::Position(int d) const {
    return Has(d) ? m_raw->GetDimensionPosition(m_dim[d]) : -1;
}

void RawStoreEngine::SetPosition(int d, int position) {
    if (Has(d)) {
        m_raw->SetDimensionPosition(m_dim[d], position);
    }
}

// The raw store moves first, because the client may read the new position from it while it
// synchronises.
void RawStoreEngine::SetPositionSync(int d, int position) {
    if (Has(d)) {
        m_raw->SetDimensionPosition(m_dim[d], position);
        if (m_client) {
            m_client->SyncDimension(m_dim[d]);
        }
    }
}

// Has(d) is not tested here, nor in Value and DimName: the caller makes sure that the dimension
// exists.
float RawStoreEngine::Current(int d) const {
    return m_raw->GetCurrentDimensionValue(m_dim[d]);
}

float RawStoreEngine::Value(int d, int k) const {
    return m_raw->dimensions[m_dim[d]][k];
}

const std::string& RawStoreEngine::DimName(int d) const {
    return m_raw->dimensions[m_dim[d]].GetName();
}

bool RawStoreEngine::DimHasToken(int d, const char* token) const {
    return Has(d) && vocabulary::HasToken(DimName(d), token);
}

bool RawStoreEngine::PropHasToken(int p, const char* token) const {
    return HasProp(p) && vocabulary::HasToken(m_raw->properties[m_prop[p]], token);
}

int64_t RawStoreEngine::Now() { return support::SystemClock().Ticks(); }

// True means that the step must not go on: either the wait continues or, after kMonoWaitLimitMs,
// the run has been failed.
bool RawStoreEngine::WaitForMonochromator(bool untilReady) {
    if (!m_mono || (!m_mono->IsBusy() && (!untilReady || m_mono->IsReady()))) {
        return false;
    }
    if (Elapsed() < kMonoWaitLimitMs) {
        Idle(1);
        return true;
    }
    FailRun(rc::kMotorError);
    return true;
}
