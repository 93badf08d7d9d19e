#pragma once
// Ranges, subsets and combinations: how a multi-dimensional data store is cut
// into slices.
//
// CDatastoreRanges holds one value range per dimension of a store (larger
// value first). CDSRangeDim divides the dimensions into primary ones, whole
// in every slice, and secondary ones, which subsets may fix. A CDSSubset is
// one level of a nested choice among the secondary dimensions: the root level
// chooses none; each child level chooses k more of the dimensions its parent
// left free and steps through every such choice in turn.

#include <string>
#include <utility>
#include <vector>

#include "datamodel/Combination.h"

class DataStore;

class CDatastoreRanges {
public:
    using Range = std::pair<float, float>; // (larger, smaller)

    // One range per dimension: its (largest, smallest) values. A null store
    // gives no ranges.
    explicit CDatastoreRanges(DataStore* store);
    virtual ~CDatastoreRanges();

    DataStore* GetDataStore() const { return m_store; }
    // The store's dimension i's (largest, smallest) values, read afresh.
    Range GetDimensionRange(int i) const;
    // The stored range i ("Array out of bounds!" for a bad index).
    Range GetRange(int i) const;
    // Stores r with the larger value first.
    void SetRange(int i, Range r);
    // "Array out of bounds!" unless i is a dimension of the store.
    void ValidateDimension(int i) const;

protected:
    std::vector<Range> m_ranges;
    DataStore* m_store;
};

class CDSRangeDim : public CDatastoreRanges {
public:
    // Every dimension primary, none secondary.
    explicit CDSRangeDim(DataStore* store);
    ~CDSRangeDim() override;

    const std::vector<int>& GetPrimaryDimensions() const { return m_primary; }
    const std::vector<int>& GetSecondaryDimensions() const { return m_secondary; }
    // Moves i from the primary list to the end of the secondary list.
    void RemovePrimaryDimension(int i);
    // Moves i from the secondary list to the end of the primary list.
    void AddPrimaryDimension(int i);

private:
    void CheckIndex(int i) const;
    void AppendTo(std::vector<int>& list, int i);
    void RemoveFrom(std::vector<int>& list, int i);

    std::vector<int> m_primary;
    std::vector<int> m_secondary;
};

class CDSSubset {
public:
    // The root level: every secondary dimension free, nothing chosen.
    explicit CDSSubset(CDSRangeDim* ranges);
    // A child level choosing k of the parent's free dimensions; throws
    // "Error! No more dimensions to select from." when none is free.
    CDSSubset(const CDSSubset& parent, int k);
    CDSSubset(const CDSSubset&) = default;
    CDSSubset& operator=(const CDSSubset&) = default;
    virtual ~CDSSubset();

    // The next choice; false when every choice has been made (the lists then
    // stay as they are). Called on child levels only.
    bool operator++();
    bool operator++(int);

    bool IsEmpty() const { return m_free.empty(); }
    CDSRangeDim* GetRanges() const { return m_ranges; }
    std::vector<int> GetChosenAbove() const { return m_chosenAbove; }
    // The free dimensions followed by the primary dimensions.
    std::vector<int> GetWholeDimensions() const;
    // The dimensions chosen above followed by the current choice.
    std::vector<int> GetFixedDimensions() const;
    // Short names of the whole dimensions, in the same order.
    std::vector<std::string> GetDimensionNames() const;

private:
    CDSRangeDim* m_ranges;
    std::vector<int> m_free;
    std::vector<int> m_chosenAbove;
    std::vector<int> m_current;
    Combination<int> m_combination;
};
