#pragma once
// The values of a store, in every property, that still hold the marker of a
// value never measured: none once a run's end has settled its store.

#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"

#include <cstdint>

inline int64_t MarkersLeft(const DataStore& store) {
    const float* values = store.values.GetData();
    int64_t left = 0;
    for (int64_t i = 0; i < store.values.GetCount(); ++i) {
        left += unmeasured::IsMarker(values[i]) ? 1 : 0;
    }
    return left;
}
