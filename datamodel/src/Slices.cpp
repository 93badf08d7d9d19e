/*
 * Cuts slices out of a DataStore: some dimensions are kept whole and the rest are fixed at one
 * position each. The constructor works out which positions of each dimension are selected and
 * where the fixed dimensions start. Extract builds a new DataStore for the present fixed
 * positions, and Increment moves these on to the next combination, so a caller alternates the two
 * until Increment returns true. Extract changes the source store's current property and dimension
 * positions and does not put them back.
 */
#include "datamodel/Slices.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "datamodel/DataStore.h"

namespace {

constexpr const char* kWholeOutOfRangeText =
    "A primary dimension is out of range for the datastore ";

} // namespace

CDataStoreExtractor::CDataStoreExtractor(const CDSSubset& subset)
    : m_whole(subset.GetWholeDimensions()), m_ranges(subset.GetRanges()), m_dimensionCount(0) {
    DataStore* store = m_ranges != nullptr ? m_ranges->GetDataStore() : nullptr;
    if (store != nullptr) {
        m_dimensionCount = store->GetDimensionCount();
    }
    m_indexLists.resize(static_cast<size_t>(m_dimensionCount));

    for (size_t i = 0; i < m_whole.size(); ++i) {
        const int d = m_whole[i];
        if (d < 0) {
            throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
        }
        // A number listed twice would be looped over twice in Fill, so it is refused here like one
        // beyond the store. Without a store the count is 0, and any whole dimension throws.
        if (d >= m_dimensionCount || std::count(m_whole.begin(), m_whole.end(), d) != 1) {
            throw std::runtime_error(kWholeOutOfRangeText);
        }
    }
    if (store == nullptr) {
        return;
    }

    for (int d = 0; d < m_dimensionCount; ++d) {
        const Dimension& dimension = store->dimensions[d];
        const CDatastoreRanges::Range range = m_ranges->GetRange(d);
        const float hi = range.first;
        const float lo = range.second;
        const bool hasLimit = static_cast<size_t>(d) < store->selection.ranges.size();
        const float limit = hasLimit ? store->selection.ranges[static_cast<size_t>(d)].first : 0.0f;
        std::vector<int>& list = m_indexLists[static_cast<size_t>(d)];
        for (int k = 0; k < dimension.GetCount(); ++k) {
            const float v = dimension.GetValues()[k];
            // Both bounds count as in range, and a value above the first bound of the store's own
            // selection is listed as well. With hi 300, lo 200 and limit 350, the values 200 and
            // 360 are listed and 320 is not.
            if ((lo <= v && v <= hi) || (hasLimit && v > limit)) {
                list.push_back(k);
            }
        }
    }

    const std::vector<int> above = subset.GetChosenAbove();
    for (int d = 0; d < m_dimensionCount; ++d) {
        if (std::find(m_whole.begin(), m_whole.end(), d) != m_whole.end()) {
            continue;
        }
        FixedRecord record{0, d, false};
        // Dimensions chosen by outer subsets keep the position the store has at this moment; the
        // others start at their lowest selected position. The 0 for an empty list is only a
        // filler, because Extract returns null in that case.
        if (std::find(above.begin(), above.end(), d) != above.end()) {
            record.held = true;
            record.position = store->GetDimensionPosition(d);
        } else {
            const std::vector<int>& list = m_indexLists[static_cast<size_t>(d)];
            record.position = list.empty() ? 0 : list.front();
        }
        m_fixed.push_back(record);
    }
}

CDataStoreExtractor::~CDataStoreExtractor() = default;

// Runs nested loops by recursion, started at level 1: m_whole[1] onwards are the outer loops and
// m_whole[0] is the innermost, so m_whole must not be empty. The store moves to list[k] but the
// slice to k: with the list {4, 5, 6}, store position 5 lands at slice position 1.
void CDataStoreExtractor::Fill(DataStore& store, DataStore& slice, int level, int property) {
    const int m = static_cast<int>(m_whole.size());
    if (level >= m) {
        const int w0 = m_whole[0];
        const std::vector<int>& list = m_indexLists[static_cast<size_t>(w0)];
        for (size_t k = 0; k < list.size(); ++k) {
            store.SetCurrentProperty(property);
            store.SetDimensionPosition(w0, list[k]);
            const float v = store.CurrentValue();
            slice.SetDataValue(0, property, static_cast<int>(k), v);
        }
        return;
    }
    const int w = m_whole[static_cast<size_t>(level)];
    const std::vector<int>& list = m_indexLists[static_cast<size_t>(w)];
    for (size_t k = 0; k < list.size(); ++k) {
        store.SetDimensionPosition(w, list[k]);
        slice.SetDimensionPosition(level, static_cast<int>(k));
        Fill(store, slice, level + 1, property);
    }
    slice.SetDimensionPosition(level, 0);
}

std::unique_ptr<DataStore> CDataStoreExtractor::Extract() {
    DataStore* store = m_ranges != nullptr ? m_ranges->GetDataStore() : nullptr;
    if (store == nullptr) {
        return nullptr;
    }
    for (const FixedRecord& record : m_fixed) {
        if (!record.held && m_indexLists[static_cast<size_t>(record.dimension)].empty()) {
            return nullptr;
        }
    }
    m_result = std::make_unique<DataStore>(true);
    try {
        DataStore& slice = *m_result;

        std::ostringstream title;
        title.imbue(std::locale::classic());
        for (const FixedRecord& record : m_fixed) {
            const Dimension& dimension = store->dimensions[record.dimension];
            title << dimension.GetShortName() << "=" << dimension[record.position] << " ";
        }
        slice.title = title.str();

        slice.remarks = store->remarks;
        slice.properties = store->properties;
        slice.optionLines = store->optionLines;

        DimensionSelection sel = store->selection;
        size_t j = 0;
        for (int d : m_whole) {
            Dimension part(store->dimensions[d], m_indexLists[static_cast<size_t>(d)]);
            if (part.GetCount() == 0) {
                continue;
            }
            const size_t sd = static_cast<size_t>(d);
            if (sel.order.size() <= j) {
                sel.order.resize(j + 1, 0);
            }
            if (sel.ranges.size() <= j) {
                sel.ranges.resize(j + 1);
            }
            if (sel.lists.size() <= j) {
                sel.lists.resize(j + 1);
            }
            // Slot j is filled from store->selection, not from sel, because sel's earlier slots
            // are already overwritten. For m_whole {2, 0}, slot 0 takes entry 2 and slot 1 takes
            // entry 0, but sel's own entry 0 would by then hold entry 2.
            sel.order[j] = sd < store->selection.order.size() ? store->selection.order[sd]
                                                              : static_cast<int32_t>(j);
            sel.ranges[j] =
                sd < store->selection.ranges.size() ? store->selection.ranges[sd] : part.GetRange();
            sel.lists[j] = sd < store->selection.lists.size() ? store->selection.lists[sd]
                                                              : std::vector<TraceRecord>{};
            slice.AddDimension(part);
            ++j;
        }
        sel.count = static_cast<int32_t>(j);
        sel.order.resize(j);
        sel.ranges.resize(j);
        sel.lists.resize(j);

        // Fill moves only the whole dimensions, so the fixed ones must be in place before any
        // value is read.
        for (const FixedRecord& record : m_fixed) {
            store->SetDimensionPosition(record.dimension, record.position);
        }

        if (m_whole.empty()) {
            // No whole dimension: the slice is the one point of the fixed ones.
            slice.InitialiseStorage();
            for (int p = 0; p < slice.GetPropertyCount(); ++p) {
                store->SetCurrentProperty(p);
                slice.values[p] = store->CurrentValue();
            }
        } else if (std::none_of(m_whole.begin(), m_whole.end(), [this](int d) {
                       return m_indexLists[static_cast<size_t>(d)].empty();
                   })) {
            // A whole dimension without a value in range leaves the slice's
            // values at 0.
            for (int p = 0; p < slice.GetPropertyCount(); ++p) {
                // Fill uses the place in m_whole as the slice's dimension number, which holds only
                // because no dimension was skipped when the slice was built.
                Fill(*store, slice, 1, p);
            }
        }

        slice.selection = sel;
        slice.history = store->history;
        slice.attributes.SetCFRCompliant(store->attributes.IsCFRCompliant());
    } catch (...) {
        m_result.reset();
        throw;
    }
    // m_result is a member, so it has to be moved explicitly; it is null again afterwards.
    return std::move(m_result);
}

// Counts like an odometer, with the first movable record turning fastest. With lists {2, 3} and
// {0, 1} the positions go (2, 0), (3, 0), (2, 1), (3, 1); the next call wraps to (2, 0) and
// returns true. It also returns true when no record can move.
bool CDataStoreExtractor::Increment() {
    for (FixedRecord& record : m_fixed) {
        if (record.held) {
            continue;
        }
        const std::vector<int>& list = m_indexLists[static_cast<size_t>(record.dimension)];
        if (list.empty()) {
            continue;
        }
        ++record.position;
        if (record.position > list.back()) {
            record.position = list.front();
            continue;
        }
        return false;
    }
    return true;
}
