/*
 * Keeps, for each dimension of a store, its order, its measured range and the records of traces
 * added to it, and moves that selection to and from a binary stream. DataStore uses the selection
 * to tell measured positions from added ones and to name the traces that a file format leaves out
 * or cannot mark. The text functions turn those names into warnings, and TellOfAddedTraces shows
 * one when there is something to tell.
 */
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DataStoreDetail.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataFunctions.h"
#include "datamodel/DataStore.h"
#include "datamodel/DimensionSelection.h"
#include "datamodel/VectorArithmetic.h"
#include "datamodel/Vocabulary.h"
#include "support/MessageBox.h"

// The reserved word is not copied, so the target keeps its own; Swap does exchange it.
DimensionSelection& DimensionSelection::operator=(const DimensionSelection& source) {
    if (&source != this) {
        count = source.count;
        order = source.order;
        ranges = source.ranges;
        lists = source.lists;
    }
    return *this;
}

void DimensionSelection::Swap(DimensionSelection& other) noexcept {
    std::swap(reserved, other.reserved);
    std::swap(count, other.count);
    order.swap(other.order);
    ranges.swap(other.ranges);
    lists.swap(other.lists);
}

// Starts over from the store: dimensions in their own order, full ranges, no records. For a store
// without dimensions only count changes and the vectors stay as they were; IsWritable then refuses
// the selection because of its count.
void DimensionSelection::Reset(const DataStore& store) {
    count = store.GetDimensionCount();
    if (count <= 0) {
        return;
    }
    order.resize(static_cast<size_t>(count));
    ranges.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        order[static_cast<size_t>(i)] = i;
        // GetRange puts the largest value first, and AddedTraceLabel relies on that.
        ranges[static_cast<size_t>(i)] = store.dimensions[i].GetRange();
    }
    lists.assign(static_cast<size_t>(count), {});
}

// The limits on count match those ReadBinary accepts, and the vector sizes must agree with count
// because WriteBinary indexes them by it.
bool DimensionSelection::IsWritable() const {
    return count >= 1 && count <= kMaxDimensions && order.size() == static_cast<size_t>(count) &&
           ranges.size() == static_cast<size_t>(count) &&
           lists.size() <= static_cast<size_t>(INT32_MAX);
}

void DimensionSelection::WriteBinary(std::ostream& out) const {
    // Checked before the first byte goes out, so a refused selection leaves nothing half written.
    if (!IsWritable()) {
        datastore_detail::ThrowNotValid();
    }
    WriteInt32(out, reserved);
    WriteInt32(out, count);
    for (int32_t i = 0; i < count; ++i) {
        WriteInt32(out, order[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < count; ++i) {
        WriteFloat(out, ranges[static_cast<size_t>(i)].first);
        WriteFloat(out, ranges[static_cast<size_t>(i)].second);
    }
    WriteInt32(out, static_cast<int32_t>(lists.size()));
    for (const std::vector<TraceRecord>& list : lists) {
        // The reader needs the number of records ahead of them, and only chosen ones are written,
        // so they are counted in a pass of their own.
        int32_t chosen = 0;
        for (const TraceRecord& record : list) {
            chosen += record.chosen ? 1 : 0;
        }
        WriteInt32(out, chosen);
        for (const TraceRecord& record : list) {
            if (!record.chosen) {
                continue;
            }
            WriteFloat(out, record.value);
            WriteInt32(out, record.number); // the second integer comes first
            WriteInt32(out, record.kind);
            WriteCString(out, record.label);
            // The chosen flag, which is 1 for any record that gets this far.
            WriteUInt8(out, 1);
        }
    }
}

// Reads the layout of WriteBinary into local vectors and takes them over at the end, so a file
// refused on the way leaves this selection as it was. Each count is checked against the input
// before memory is sized by it; three dimensions, for example, need 3 * 12 + 4 = 40 more bytes.
void DimensionSelection::ReadBinary(std::istream& in) {
    const int32_t word = ReadInt32(in);
    const int32_t n = ReadInt32(in);
    if (!in || n <= 0 || n > kMaxDimensions) {
        ThrowCorruptFile();
    }
    // order and ranges: 12 bytes per dimension, then the list count
    CheckCount(in, int64_t{n} * 12 + 4, 1);
    std::vector<int32_t> newOrder(static_cast<size_t>(n));
    std::vector<std::pair<float, float>> newRanges(static_cast<size_t>(n));
    for (auto& index : newOrder) {
        index = ReadInt32(in);
    }
    for (auto& range : newRanges) {
        range.first = ReadFloat(in);
        range.second = ReadFloat(in);
    }
    const int32_t m = ReadInt32(in);
    // A failed read must stop here, before m is used as a size.
    if (!in) {
        ThrowCorruptFile();
    }
    // each list holds at least its count
    CheckCount(in, m, 4);
    std::vector<std::vector<TraceRecord>> newLists(static_cast<size_t>(m));
    for (auto& list : newLists) {
        const int32_t c = ReadInt32(in);
        if (!in) {
            ThrowCorruptFile();
        }
        // value, two integers, the label's NUL and the flag
        CheckCount(in, c, 14);
        list.resize(static_cast<size_t>(c));
        for (TraceRecord& record : list) {
            record.value = ReadFloat(in);
            record.number = ReadInt32(in);
            record.kind = ReadInt32(in);
            record.label = ReadCString(in);
            record.chosen = ReadUInt8(in) != 0;
            // Checked per record, so a file that ends early stops the loop at once instead of
            // filling the rest of the list.
            if (!in) {
                ThrowCorruptFile();
            }
        }
    }
    // Nothing below reads from the stream any more, so the members change together.
    reserved = word;
    count = n;
    order = std::move(newOrder);
    ranges = std::move(newRanges);
    lists = std::move(newLists);
}

// Gives the label of the added trace at a position, or nothing for a measured one. Positions up to
// the largest measured value count as measured, and the ones after them pair up in order with the
// chosen records. With values 10, 20, 30, 40, 50 and a range that ends at 30, three are measured,
// so index 4 takes the second chosen record.
std::optional<std::string> DataStore::AddedTraceLabel(int d, int index) const {
    const size_t sd = static_cast<size_t>(d);
    // The selection may cover fewer dimensions than the store, so its own sizes are tested too.
    if (d < 0 || d >= GetDimensionCount() || d >= selection.count || sd >= selection.ranges.size() ||
        sd >= selection.lists.size()) {
        return std::nullopt;
    }
    const Dimension& dimension = dimensions[d];
    if (index < 0 || index >= dimension.GetCount()) {
        return std::nullopt;
    }
    const float limit = selection.ranges[sd].first;
    int measured = 0;
    for (int k = 0; k < dimension.GetCount(); ++k) {
        if (FloatLessEqual(dimension[k], limit)) {
            ++measured;
        }
    }
    if (index < measured) {
        return std::nullopt;
    }
    // The file keeps the chosen records only; a store built for a save marks
    // those of the traces it leaves out as not chosen.
    int wanted = index - measured;
    for (const TraceRecord& record : selection.lists[sd]) {
        // wanted goes down only on chosen records, because the test before it cuts the expression
        // short for the others.
        if (record.chosen && wanted-- == 0) {
            return record.label;
        }
    }
    return std::nullopt;
}

// Counts the traces that stay behind when only the current one along dimension d is written, and
// names up to most of them. With other dimensions of 3 and 4 positions and 2 properties the count
// is (12 - 1) + (2 - 1) = 12: the other properties count once each, not once per combination.
DataStore::TraceNames DataStore::OtherTraceNames(int d, size_t most) const {
    TraceNames left;
    const int count = GetDimensionCount();
    if (d < 0 || d >= count) {
        return left;
    }
    int64_t traces = 1;
    for (int e = 0; e < count; ++e) {
        if (e != d) {
            traces = datastore_detail::MultiplySaturated(traces, dimensions[e].GetCount());
        }
    }
    // An empty dimension makes the product 0, and max keeps the count from going negative.
    left.count = std::max<int64_t>(traces - 1, 0) + std::max(GetPropertyCount() - 1, 0);
    // The combinations of the other dimensions' positions, the first of
    // them running fastest, until enough are named; the current one is the
    // trace written.
    std::vector<int> at(static_cast<size_t>(count), 0);
    // With one combination or none there is nothing to name, and an empty dimension is never
    // indexed.
    bool done = traces <= 1;
    // Stopping at most names keeps this short however large the product is; at most one
    // combination, the current one, is passed over without a name.
    while (!done && left.names.size() < most) {
        bool current = true;
        std::string name;
        for (int e = 0; e < count; ++e) {
            if (e == d) {
                continue;
            }
            const int k = at[static_cast<size_t>(e)];
            current = current && k == dimensions[e].GetPosition();
            const std::optional<std::string> added = AddedTraceLabel(e, k);
            name += (name.empty() ? "" : " ") +
                    (added ? *added
                           : FirstWord(dimensions[e].GetName()) + " " + FormatNumber(dimensions[e][k]));
        }
        if (!current) {
            left.names.push_back(name);
        }
        // Moves to the next combination: a position that runs over returns to 0 and carries into
        // the next dimension. done stays true only when the last of them has run over as well.
        done = true;
        for (int e = 0; e < count; ++e) {
            if (e == d) {
                continue;
            }
            int& k = at[static_cast<size_t>(e)];
            if (++k < dimensions[e].GetCount()) {
                done = false;
                break;
            }
            k = 0;
        }
    }
    for (int p = 0; p < GetPropertyCount() && left.names.size() < most; ++p) {
        if (p != currentProperty) {
            left.names.push_back(FirstWord(properties[static_cast<uint32_t>(p)]));
        }
    }
    return left;
}

// The count may exceed the names listed, and the difference is told as a number: 12 traces with 5
// names end in " and 7 more".
std::string LeftTracesText(const std::string& holds, const DataStore::TraceNames& left) {
    std::string text = "Warning!\n" + holds + "\nThe saved file does not contain these traces:\n";
    for (size_t i = 0; i < left.names.size(); ++i) {
        text += (i > 0 ? ", " : "") + left.names[i];
    }
    const int64_t more = left.count - static_cast<int64_t>(left.names.size());
    if (more > 0) {
        text += " and " + std::to_string(more) + " more";
    }
    return text + ".\n";
}

// Keeps the full count but copies no more than kListedTraceNames names, so the text stays short
// and still tells how many are left.
std::string LeftTracesText(const std::string& holds, const std::vector<std::string>& names) {
    DataStore::TraceNames left;
    left.count = static_cast<int64_t>(names.size());
    left.names.assign(names.begin(),
                      names.begin() + static_cast<std::ptrdiff_t>(
                                          std::min(names.size(), DataStore::kListedTraceNames)));
    return LeftTracesText(holds, left);
}

DataStore::TraceNames DataStore::AddedTracesAtPositions(size_t most) const {
    TraceNames added;
    for (int d = 0; d < GetDimensionCount(); ++d) {
        const Dimension& dimension = dimensions[d];
        for (int k = 0; k < dimension.GetCount(); ++k) {
            const std::optional<std::string> label = AddedTraceLabel(d, k);
            if (!label) {
                continue;
            }
            // Counted even when the list is full, so that AddedTracesText can tell how many more
            // there are.
            ++added.count;
            if (added.names.size() < most) {
                added.names.push_back(*label + " as " + FirstWord(dimension.GetName()) + " " +
                                      FormatNumber(dimension[k]));
            }
        }
    }
    return added;
}

std::string AddedTracesText(const std::string& format, const DataStore::TraceNames& added) {
    // The empty text is the sign for TellOfAddedTraces to show no box.
    if (added.count == 0) {
        return {};
    }
    std::string text = "Warning!\n" + format +
                       " does not keep which traces were computed (a fit, a residual, a smoothing, an "
                       "average, a baseline): these are stored at positions they were not measured at "
                       "and read back as measured traces:\n";
    for (size_t i = 0; i < added.names.size(); ++i) {
        text += (i > 0 ? ", " : "") + added.names[i];
    }
    const int64_t more = added.count - static_cast<int64_t>(added.names.size());
    if (more > 0) {
        text += " and " + std::to_string(more) + " more";
    }
    return text + ".\nQelBinaryX (.dsx) keeps them as what they are.\n";
}

void TellOfAddedTraces(const DataStore& store, const std::string& format) {
    const std::string text = AddedTracesText(format, store.AddedTracesAtPositions());
    if (!text.empty()) {
        // The labels may hold percent signs, so the text goes in as an argument and not as the
        // format.
        AppMessageBox(kLeftTracesBoxStyle, "%s", text.c_str());
    }
}
