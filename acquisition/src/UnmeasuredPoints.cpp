#include "acquisition/UnmeasuredPoints.h"

#include "datamodel/DataStore.h"

#include <bit>
#include <limits>

namespace unmeasured {

bool IsMarker(float value) { return std::bit_cast<uint32_t>(value) == kMarkerBits; }

void MarkAll(DataStore& store) {
    const int64_t count = store.values.GetCount();
    if (count <= 0) {
        return;
    }
    float* values = store.values.GetData();
    const float marker = std::bit_cast<float>(kMarkerBits);
    for (int64_t i = 0; i < count; ++i) {
        values[i] = marker;
    }
}

void Settle(DataStore& store, RunEnd end) {
    const int64_t count = store.values.GetCount();
    const int64_t points = store.GetPointCount();
    const int64_t properties = store.GetPropertyCount();
    if (count <= 0 || points <= 0 || properties <= 0 || points * properties > count) {
        return;
    }
    // Read first: a store that holds no marker is left as it is (and its
    // block is not taken for writing).
    const float* read = static_cast<const DataStore&>(store).values.GetData();
    bool any = false;
    for (int64_t i = 0; i < count && !any; ++i) {
        any = IsMarker(read[i]);
    }
    if (!any) {
        return;
    }
    float* values = store.values.GetData();
    const float missing = std::numeric_limits<float>::quiet_NaN();
    for (int64_t point = 0; point < points; ++point) {
        bool measured = false;
        for (int64_t p = 0; p < properties && !measured; ++p) {
            measured = !IsMarker(values[p * points + point]);
        }
        const float unwritten = measured || end == RunEnd::Finished ? 0.0f : missing;
        for (int64_t p = 0; p < properties; ++p) {
            float& value = values[p * points + point];
            if (IsMarker(value)) {
                value = unwritten;
            }
        }
    }
}

} // namespace unmeasured
