#pragma once
// The viewer's view selection of a data store: the dimensions in display
// order, a (upper, lower) value range per dimension and, per dimension, the
// records of the traces the viewer has labelled. Stored in the binary data
// store file.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class DataStore;

// One labelled trace.
struct TraceRecord {
    float value = 0.0f; // the trace's position on its dimension
    int32_t kind = 0;   // index into the data-set operation-name table
    int32_t number = 0; // the kind counter the trace received
    std::string label;
    bool chosen = false;

    friend bool operator==(const TraceRecord&, const TraceRecord&) = default;
};

class DimensionSelection {
public:
    // Most dimensions a stored selection may describe.
    static constexpr int32_t kMaxDimensions = 20;

    DimensionSelection() = default;
    DimensionSelection(const DimensionSelection& source) { *this = source; }
    // Copies count, order, ranges and lists; the reserved word stays.
    DimensionSelection& operator=(const DimensionSelection& source);
    // Exchanges everything, the reserved word included.
    void Swap(DimensionSelection& other) noexcept;

    // count = the store's dimension count; when positive: order 0 .. count-1,
    // ranges = Dimension::GetRange of each dimension (largest, smallest),
    // count empty lists. Without dimensions only the count (0) changes.
    void Reset(const DataStore& store);

    // True when WriteBinary accepts the selection: 1 <= count <= 20 and
    // order and ranges hold count entries each.
    bool IsWritable() const;

    // reserved word, count, order, ranges, the number of lists and each list
    // with its chosen records only (value, number, kind, label, flag 1).
    // Throws "Datastore not valid" when IsWritable() is false, before writing.
    void WriteBinary(std::ostream& out) const;
    // Reads that form; throws "The file is corrupt.\n" for a count outside
    // 1 .. 20, a negative or oversized list count, or a short input.
    void ReadBinary(std::istream& in);

    int32_t reserved = 0; // stored and restored, not interpreted, not copied
    int32_t count = 0;
    std::vector<int32_t> order;
    std::vector<std::pair<float, float>> ranges; // (upper, lower)
    std::vector<std::vector<TraceRecord>> lists;
};
