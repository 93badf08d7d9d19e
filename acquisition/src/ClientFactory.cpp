#include "acquisition/ClientFactory.h"

#include "acquisition/AbsAcquire.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/CDClientLowGain.h"
#include "acquisition/LDClient.h"
#include "acquisition/ORDClient.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

#include <string>

namespace {

bool HasToken(const DataStore& store, const char* property, const char* token) {
    return store.HasOptionToken(property, token) == 1;
}

// The clients of the table, one per row; null where this build has none.
AcquireClient* CircularDichroismClient(DataStore* store, int mode) {
    if (HasToken(*store, vocabulary::kCircularDichroism, "-lowgain")) {
        return new CDClientLowGain(store, mode);
    }
    if (HasToken(*store, vocabulary::kCircularDichroism, "-fdcd")) {
        // The FDCD clients: the four-channel one when the APD is present
        // (exists and answers that it is connected), else the two-channel one.
        return nullptr;
    }
    return new CDAcquire(store, mode);
}

} // namespace

AcquireClient* CreateAcquireClient(DataStore* templateStore, int mode) {
    if (!templateStore) {
        return nullptr;
    }
    const std::string name = templateStore->GetPropertyName(0, true);
    if (name == vocabulary::kCircularDichroism) {
        return CircularDichroismClient(templateStore, mode);
    }
    if (name == vocabulary::kAbsorbance) {
        return new AbsAcquire(templateStore, mode);
    }
    if (name == vocabulary::kLinearDichroism) {
        return new LDClient(templateStore, mode);
    }
    if (name == vocabulary::kOpticalRotation) {
        return new ORDClient(templateStore, mode);
    }
    // "Fluorescence", "FluoPolarisation", "Voltage", "PhotodiodeArray" and "CCD" have their
    // rows with their clients; anything else is no measurement.
    return nullptr;
}
