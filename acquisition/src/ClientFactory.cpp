/*
 * Chooses the acquisition client for a measurement by comparing the property name the template
 * store gives for index 0 with the vocabulary's names. Circular dichroism and fluorescence
 * polarisation choose further, by option tokens in the store and by whether the avalanche
 * photodiode is connected. Each client is built with new on the same store and mode, and nothing
 * here keeps the pointer, so releasing it falls to the caller.
 */
#include "acquisition/ClientFactory.h"

#include "acquisition/AbsAcquire.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/CDClientLowGain.h"
#include "acquisition/FDCDClient.h"
#include "acquisition/FPAcquire.h"
#include "acquisition/FPTClient.h"
#include "acquisition/FluAcquire.h"
#include "acquisition/LDClient.h"
#include "acquisition/OCOpticCCDClient.h"
#include "acquisition/ORDClient.h"
#include "acquisition/PDAClient.h"
#include "acquisition/VAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"

#include <string>

namespace {

// Only an answer of exactly 1 counts as the token being there.
bool HasToken(const DataStore& store, const char* property, const char* token) {
    return store.HasOptionToken(property, token) == 1;
}

// The avalanche photodiode counts as present when it exists and answers
// that it is connected.
bool ApdPresent() {
    APD* apd = g_APD;
    return apd && apd->IsConnected();
}

// The clients of the table, one per row; null where this build has none.
AcquireClient* CircularDichroismClient(DataStore* store, int mode) {
    // Tested before "-fdcd", so a store holding both tokens gets the low-gain client and the
    // photodiode is not asked.
    if (HasToken(*store, vocabulary::kCircularDichroism, "-lowgain")) {
        return new CDClientLowGain(store, mode);
    }
    if (HasToken(*store, vocabulary::kCircularDichroism, "-fdcd")) {
        // Asked once, at creation: a photodiode connected later does not change the client already
        // made.
        if (ApdPresent()) {
            return new FDCD4Client(store, mode);
        }
        return new FDCDClient(store, mode);
    }
    return new CDAcquire(store, mode);
}

AcquireClient* FluoPolarisationClient(DataStore* store, int mode) {
    // This token outranks the detector: FPTClient is made even with the photodiode connected.
    if (HasToken(*store, vocabulary::kFluoPolarisation, "-tformat")) {
        return new FPTClient(store, mode);
    }
    if (ApdPresent()) {
        return new FP4Acquire(store, mode);
    }
    return new FPAcquire(store, mode);
}

} // namespace

AcquireClient* CreateAcquireClient(DataStore* templateStore, int mode) {
    // A null store gets the same null as an unknown name, so a caller cannot tell the two apart.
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
    if (name == vocabulary::kFluorescence) {
        return new FluAcquire(templateStore, mode);
    }
    if (name == vocabulary::kFluoPolarisation) {
        return FluoPolarisationClient(templateStore, mode);
    }
    if (name == vocabulary::kOpticalRotation) {
        return new ORDClient(templateStore, mode);
    }
    if (name == vocabulary::kVoltage) {
        return new VAcquire(templateStore, mode);
    }
    if (name == vocabulary::kPhotodiodeArray) {
        return new PDAClient(templateStore, mode);
    }
    if (name == vocabulary::kCCD) {
        return new OCOpticCCDClient(templateStore, mode);
    }
    // Anything else is no measurement.
    return nullptr;
}
