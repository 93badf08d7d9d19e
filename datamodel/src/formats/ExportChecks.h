#pragma once
// What the exporters check before they write their first line.

#include "datamodel/DataStore.h"

namespace datamodel_detail {

// True when every value an export reads is there: a value block of P * N
// values, no dimension without values and every current position inside its
// dimension. A store without dimensions passes (no value is read by position).
inline bool HoldsWritableData(const DataStore& store) {
    if (store.GetDimensionCount() == 0) {
        return true;
    }
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        const Dimension& dimension = store.dimensions[d];
        if (dimension.GetCount() == 0 || dimension.GetPosition() < 0 ||
            dimension.GetPosition() >= dimension.GetCount()) {
            return false;
        }
    }
    const int64_t properties = store.GetPropertyCount();
    if (properties == 0) {
        return true; // no value is read
    }
    const int64_t count = store.values.GetCount();
    return count % properties == 0 && count / properties == store.GetPointCount();
}

} // namespace datamodel_detail
