#pragma once
// Points of a data store as the live-data link sends them: the point's index
// along each dimension of the store (32-bit signed), then its value of each
// property (32-bit float), little-endian, points one after the other.

#include <cstdint>
#include <vector>

class DataStore;

class PointPacker {
public:
    // Reads the store's layout; the store must keep it while the packer is
    // used (a session's store keeps its layout: the view replaces the store
    // rather than reshaping it).
    explicit PointPacker(const DataStore& store);

    // Bytes of one point: 4 x (dimensions + properties).
    int PointBytes() const { return m_pointBytes; }
    // False when the store's value block does not hold a value of every
    // property at every point (storage not initialised).
    bool HasValues() const { return m_hasValues; }

    // Writes the point of one table row at out (PointBytes() bytes) and
    // answers true; false, writing nothing, when the row does not name a
    // point of the store. The row's columns are matched to the store's
    // dimensions in order; columns beyond them are left out, and a
    // dimension without a column takes position 0 when it has a single
    // value.
    bool Pack(const int32_t* row, int columns, char* out) const;

private:
    const DataStore& m_store;
    int m_dimensions = 0;
    int m_properties = 0;
    int m_pointBytes = 0;
    bool m_hasValues = false;
    int64_t m_pointCount = 0;           // values per property
    std::vector<int32_t> m_counts;      // values of each dimension
    std::vector<int64_t> m_strides;     // stride of each dimension
};
