/*
 * Turns a table row of dimension indexes into the wire bytes of one store point. The constructor
 * works out counts and strides once, and Pack uses them to check a row and find its values. The
 * store is held by reference and its values are read on each call, so it must outlive the packer;
 * if it has properties, HasValues() must be true before Pack is called.
 */
#include "LivePoints.h"

#include "datamodel/DataStore.h"

#include <bit>
#include <cstring>

namespace {

void PutLE32(char* out, uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word),
        static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16),
        static_cast<unsigned char>(word >> 24),
    };
    std::memcpy(out, bytes, 4);
}

} // namespace

PointPacker::PointPacker(const DataStore& store) : m_store(store) {
    m_dimensions = store.GetDimensionCount();
    m_properties = store.GetPropertyCount();
    m_pointBytes = 4 * (m_dimensions + m_properties);
    m_counts.resize(static_cast<size_t>(m_dimensions));
    m_strides.resize(static_cast<size_t>(m_dimensions));
    int64_t stride = 1;
    for (int d = 0; d < m_dimensions; ++d) {
        m_counts[d] = store.dimensions[d].GetCount();
        // The first dimension varies fastest: counts 3 and 4 give strides 1 and 3, so row (2, 1)
        // lies at offset 2 + 1 * 3 = 5.
        m_strides[d] = stride;
        stride *= m_counts[d];
    }
    m_pointCount = store.GetPointCount();
    m_hasValues = m_properties == 0 ||
                  (m_pointCount >= 0 && store.values.GetData() != nullptr &&
                   static_cast<int64_t>(store.values.GetCount()) >= m_pointCount * m_properties);
}

bool PointPacker::Pack(const int32_t* row, int columns, char* out) const {
    int64_t offset = 0;
    // The whole row is checked before the first byte is written, so a refused row leaves out
    // untouched.
    for (int d = 0; d < m_dimensions; ++d) {
        const int32_t index = d < columns ? row[d] : (m_counts[d] == 1 ? 0 : -1);
        if (index < 0 || index >= m_counts[d]) {
            return false;
        }
        offset += index * m_strides[d];
    }
    for (int d = 0; d < m_dimensions; ++d) {
        const int32_t index = d < columns ? row[d] : 0;
        PutLE32(out, static_cast<uint32_t>(index));
        out += 4;
    }
    const float* values = m_store.values.GetData();
    for (int p = 0; p < m_properties; ++p) {
        // Values lie property by property: with 12 points, property 1 at offset 5 is values[17].
        PutLE32(out, std::bit_cast<uint32_t>(values[p * m_pointCount + offset]));
        out += 4;
    }
    return true;
}
