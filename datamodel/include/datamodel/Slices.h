#pragma once
// CDataStoreExtractor: cuts a multi-dimensional data store into slices for one
// level of subset choice (CDSSubset). The whole dimensions of the level appear
// in every slice, reduced to the values that lie in the ranges of the range
// object; every other (fixed) dimension takes one value per slice. Extract
// returns one slice as a new store; Increment moves on to the next
// combination of the dimensions chosen at this level.
//
// Typical loop: do { auto slice = extractor.Extract(); ... } while
// (!extractor.Increment());

#include <memory>
#include <vector>

#include "datamodel/Ranges.h"

class DataStore;

class CDataStoreExtractor {
public:
    // Throws "A primary dimension is out of range for the datastore " when a
    // whole dimension repeats or is not a dimension of the store
    // ("Array out of bounds!" for a negative one).
    explicit CDataStoreExtractor(const CDSSubset& subset);
    virtual ~CDataStoreExtractor();
    CDataStoreExtractor(const CDataStoreExtractor&) = delete;
    CDataStoreExtractor& operator=(const CDataStoreExtractor&) = delete;

    // The current slice as a new store owned by the caller; null when the
    // range object has no store, or when a dimension stepped at this level has
    // no value in its range (there is then no slice to cut). Moves the store's
    // current positions and current property. An error while the slice is
    // built propagates; no partly built slice is handed out.
    std::unique_ptr<DataStore> Extract();

    // Steps to the next combination (the first stepped dimension fastest);
    // true when every combination has been visited (the positions are then
    // back at their first values).
    bool Increment();
    bool operator++(int) { return Increment(); }

    // The index lists: per store dimension, the indices of its values that
    // take part in the slices.
    const std::vector<std::vector<int>>& GetIndexLists() const { return m_indexLists; }

private:
    struct FixedRecord {
        int position;
        int dimension;
        bool held; // chosen above this level: keeps the store's position
    };

    void Fill(DataStore& store, DataStore& slice, int level, int property);

    std::vector<int> m_whole;
    std::vector<std::vector<int>> m_indexLists;
    std::vector<FixedRecord> m_fixed;
    CDSRangeDim* m_ranges;
    std::unique_ptr<DataStore> m_result;
    int m_dimensionCount;
};
