#include "acquisition/UnmeasuredPoints.h"

#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

#include <bit>
#include <string>
#include <vector>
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
    // A property the run wrote at no point is one its client does not fill,
    // but for a reading that no engine took (the controller's temperature).
    std::vector<bool> written(static_cast<size_t>(properties), false);
    for (int64_t p = 0; p < properties; ++p) {
        if (store.GetPropertyIndex(vocabulary::kControllerTemperature) == p) {
            written[static_cast<size_t>(p)] = true;
            continue;
        }
        for (int64_t point = 0; point < points && !written[static_cast<size_t>(p)]; ++point) {
            written[static_cast<size_t>(p)] = !IsMarker(read[p * points + point]);
        }
    }
    float* values = store.values.GetData();
    const float missing = std::numeric_limits<float>::quiet_NaN();
    int64_t lost = 0;
    for (int64_t point = 0; point < points; ++point) {
        bool measured = false;
        for (int64_t p = 0; p < properties && !measured; ++p) {
            measured = !IsMarker(values[p * points + point]);
        }
        for (int64_t p = 0; p < properties; ++p) {
            float& value = values[p * points + point];
            if (!IsMarker(value)) {
                continue;
            }
            if (measured && !written[static_cast<size_t>(p)]) {
                value = 0.0f; // not filled by the client, as always
            } else {
                value = missing;
                lost += end == RunEnd::Finished ? 1 : 0;
            }
        }
    }
    if (lost > 0) {
        store.AddRemarkText((std::string("#Warning: ") + kNotMeasuredRemark).c_str());
    }
}

void AddWarning(DataStore& store, const std::string& text) {
    const std::string line = "#Warning: " + text;
    for (uint32_t k = 0; k < store.remarks.GetCount(); ++k) {
        if (store.remarks[k] == line) {
            return;
        }
    }
    store.AddRemarkText(line.c_str());
}

} // namespace unmeasured
