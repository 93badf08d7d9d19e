/*
 * Passes a derived store's origin on to its parent attributes, together with the compliance flag
 * as it stands at the moment of the call.
 */
#include "viewer/dataset/ComplianceStamp.h"

#include "datamodel/DataStore.h"
#include "support/Compliance.h"

namespace dsstamp {

bool MadeUnderControls() { return GetComplianceFlags()->cfrCompliant != 0; }

void StampDerivedStore(DataStore& store, const DataStore& parent, const std::string& parentName,
                       bool modified) {
    store.SetParentAttributes(parent, parentName, modified, MadeUnderControls());
}

} // namespace dsstamp
