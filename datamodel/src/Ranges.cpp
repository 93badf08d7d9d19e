/*
 * Keeps a value range for each dimension of a DataStore and divides the dimension numbers for
 * slicing. CDSRangeDim starts with every dimension primary and moves numbers between its primary
 * and secondary lists. CDSSubset starts from the secondary ones as its free list; nested subsets
 * each pick some of what the parent left free. A number that is neither chosen at this level nor
 * above it stays free, and counts as whole together with the primary ones.
 */
#include "datamodel/Ranges.h"

#include <algorithm>
#include <stdexcept>

#include "datamodel/DataStore.h"

namespace {

constexpr const char* kUninitialisedText =
    "CDatastoreRanges::AddPrimaryDimensions - DataStore uninitialised ";
constexpr const char* kOneCopyText =
    "CDatastoreRanges::AddPrimaryDimensions - There should only be one copy of this index ";
constexpr const char* kNoMoreText = "Error! No more dimensions to select from.";
constexpr const char* kBadListText =
    "CDSSubSet::operator++ : None or duplicate elemnets found in list ";

} // namespace

CDatastoreRanges::CDatastoreRanges(DataStore* store) : m_store(store) {
    if (m_store != nullptr) {
        const int n = m_store->GetDimensionCount();
        // m_ranges needs its full size before SetRange runs, since SetRange throws for an index
        // beyond it. A null store leaves it empty, and GetRange then throws for any index.
        m_ranges.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            SetRange(i, m_store->dimensions[i].GetRange());
        }
    }
}

CDatastoreRanges::~CDatastoreRanges() = default;

CDatastoreRanges::Range CDatastoreRanges::GetDimensionRange(int i) const {
    ValidateDimension(i);
    return m_store->dimensions[i].GetRange();
}

CDatastoreRanges::Range CDatastoreRanges::GetRange(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_ranges.size()) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    return m_ranges[static_cast<size_t>(i)];
}

void CDatastoreRanges::SetRange(int i, Range r) {
    if (i < 0 || static_cast<size_t>(i) >= m_ranges.size()) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    // Afterwards first holds the larger bound and second the smaller, whatever order the caller
    // used: (200, 300) is stored as (300, 200).
    if (r.second > r.first) {
        std::swap(r.first, r.second);
    }
    m_ranges[static_cast<size_t>(i)] = r;
}

void CDatastoreRanges::ValidateDimension(int i) const {
    if (m_store == nullptr) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    (void)m_store->dimensions[i].GetRange();
}

CDSRangeDim::CDSRangeDim(DataStore* store) : CDatastoreRanges(store) {
    const int n = store != nullptr ? store->GetDimensionCount() : 0;
    for (int i = 0; i < n; ++i) {
        m_primary.push_back(i);
    }
}

CDSRangeDim::~CDSRangeDim() = default;

void CDSRangeDim::CheckIndex(int i) const {
    if (m_store == nullptr) {
        throw std::runtime_error(kUninitialisedText);
    }
    ValidateDimension(i);
}

void CDSRangeDim::AppendTo(std::vector<int>& list, int i) {
    CheckIndex(i);
    // The search looks in m_primary whichever list is being extended, so an index bound for
    // m_secondary must have left m_primary first.
    if (std::find(m_primary.begin(), m_primary.end(), i) != m_primary.end()) {
        throw std::runtime_error(kOneCopyText);
    }
    list.push_back(i);
}

void CDSRangeDim::RemoveFrom(std::vector<int>& list, int i) {
    if (std::count(list.begin(), list.end(), i) != 1) {
        throw std::runtime_error(kOneCopyText);
    }
    list.erase(std::find(list.begin(), list.end(), i));
}

void CDSRangeDim::RemovePrimaryDimension(int i) {
    CheckIndex(i);
    // Swapping these two calls would make AppendTo find the index still in m_primary and throw.
    RemoveFrom(m_primary, i);
    AppendTo(m_secondary, i);
}

void CDSRangeDim::AddPrimaryDimension(int i) {
    CheckIndex(i);
    AppendTo(m_primary, i);
    RemoveFrom(m_secondary, i);
}

// Picks no dimension: the combination has size 0, so all secondary ones stay free. m_combination
// is built from m_free, so the class must declare m_free first.
CDSSubset::CDSSubset(CDSRangeDim* ranges)
    : m_ranges(ranges),
      m_free(ranges != nullptr ? ranges->GetSecondaryDimensions() : std::vector<int>{}),
      m_combination(m_free, 0) {
    bool more = true;
    m_combination.Next(m_current, more);
}

CDSSubset::CDSSubset(const CDSSubset& parent, int k)
    : m_ranges(parent.m_ranges), m_free(parent.m_free), m_chosenAbove(parent.m_chosenAbove),
      m_current(parent.m_current), m_combination(parent.m_free, k) {
    if (m_free.empty()) {
        throw std::runtime_error(kNoMoreText);
    }
    // m_current still holds the parent's choice here and must be saved before Next overwrites it.
    // The new choice then leaves m_free: with {1, 2, 3} free in the parent and {1} chosen, {2, 3}
    // remains.
    m_chosenAbove.insert(m_chosenAbove.end(), m_current.begin(), m_current.end());
    bool more = true;
    m_combination.Next(m_current, more);
    for (int chosen : m_current) {
        m_free.erase(std::remove(m_free.begin(), m_free.end(), chosen), m_free.end());
    }
}

CDSSubset::~CDSSubset() = default;

bool CDSSubset::operator++() {
    const std::vector<int> old = m_current;
    bool more = true;
    std::vector<int> next;
    m_combination.Next(next, more);
    m_current = next;
    if (!more) {
        return false;
    }
    if (next.size() != old.size()) {
        return false;
    }
    // Each newly chosen number gives up its place in m_free to the one it replaces: with {2, 3}
    // free, a step from {1} to {2} leaves {1, 3}.
    for (size_t i = 0; i < next.size(); ++i) {
        if (std::count(m_free.begin(), m_free.end(), next[i]) != 1) {
            throw std::runtime_error(kBadListText);
        }
        *std::find(m_free.begin(), m_free.end(), next[i]) = old[i];
    }
    return true;
}

bool CDSSubset::operator++(int) {
    return ++*this;
}

// Free dimensions come first and primary ones after; CDataStoreExtractor takes its loop order from
// this list.
std::vector<int> CDSSubset::GetWholeDimensions() const {
    std::vector<int> whole = m_free;
    if (m_ranges != nullptr) {
        const std::vector<int>& primary = m_ranges->GetPrimaryDimensions();
        whole.insert(whole.end(), primary.begin(), primary.end());
    }
    return whole;
}

std::vector<int> CDSSubset::GetFixedDimensions() const {
    std::vector<int> fixed = m_chosenAbove;
    fixed.insert(fixed.end(), m_current.begin(), m_current.end());
    return fixed;
}

std::vector<std::string> CDSSubset::GetDimensionNames() const {
    std::vector<std::string> names;
    DataStore* store = m_ranges != nullptr ? m_ranges->GetDataStore() : nullptr;
    for (int d : GetWholeDimensions()) {
        names.push_back(store != nullptr ? store->dimensions[d].GetShortName() : std::string());
    }
    return names;
}
