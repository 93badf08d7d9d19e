// "QelBinary" (.dsb): the older binary form of a data store. Title, remarks,
// properties, dimensions, the value block and the history as printed texts;
// no attributes, view selection, settings list or checksum.
//
//   "QelBinary" LF, title NUL, R int32 + R texts, P int32 + P texts,
//   D int32 + D x (name NUL, V int32, V floats), [B int32 + B bytes of values,
//   H int32 + H texts NUL-ended]
//
// Integers and floats are little-endian. Counts that the rest of the input
// cannot hold are refused before anything is allocated.

#include <stdexcept>
#include <vector>

#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"

namespace {

constexpr const char* kFormatLine = "QelBinary";
constexpr uint32_t kMaxOldRemarkCount = 65535;
constexpr uint32_t kMaxCount = 255;
constexpr uint32_t kMaxValueBytes = 0x10000000;

void MarkBad(std::istream& in) {
    in.setstate(std::ios::badbit);
}

// P * product of the value counts, in 64 bits, stopping once it passes limit.
int64_t ValueCount(const DataStore& store, int64_t limit) {
    int64_t total = store.GetPropertyCount();
    for (int d = 0; d < store.GetDimensionCount() && total <= limit; ++d) {
        total *= store.dimensions[d].GetCount();
    }
    return total;
}

// Empty when the reader takes the store back as written.
std::string OlderBinaryProblem(const DataStore& store, bool headerOnly) {
    const int p = store.GetPropertyCount();
    if (p < 1 || p > static_cast<int>(kMaxCount)) {
        return "properties";
    }
    if (store.GetDimensionCount() > static_cast<int>(kMaxCount)) {
        return "dimensions";
    }
    if (store.remarks.GetCount() > kMaxOldRemarkCount) {
        return "remarks";
    }
    const int64_t n = ValueCount(store, kMaxValueBytes);
    if (n * 4 > kMaxValueBytes) {
        return "values";
    }
    if (!headerOnly) {
        if (store.values.GetCount() != n) {
            return "value block";
        }
        if (store.history.GetCount() > static_cast<int>(kMaxCount)) {
            return "history";
        }
    }
    return {};
}

} // namespace

std::ostream& DataStore::WriteQelBinary(std::ostream& out, bool headerOnly) {
    if (!OlderBinaryProblem(*this, headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    // The format has no trace labels: a computed trace reads back as a
    // measured one, and the user is told which.
    if (!headerOnly) {
        TellOfAddedTraces(*this, "QelBinary (.dsb)");
    }
    out << kFormatLine << '\n';
    WriteCString(out, title);
    auto writeTexts = [&out](const QLIB::Array<std::string>& texts) {
        WriteInt32(out, static_cast<int32_t>(texts.GetCount()));
        for (uint32_t i = 0; i < texts.GetCount() && out; ++i) {
            WriteCString(out, texts[i]);
        }
    };
    writeTexts(remarks);
    writeTexts(properties);
    WriteInt32(out, GetDimensionCount());
    for (int d = 0; d < GetDimensionCount() && out; ++d) {
        dimensions[d].WriteBinary(out);
    }
    if (!headerOnly) {
        const int32_t count = values.GetCount();
        WriteInt32(out, count * 4);
        WriteFloats(out, values.GetData(), static_cast<size_t>(count));
        const std::vector<std::string> texts = history.Format();
        WriteInt32(out, static_cast<int32_t>(texts.size()));
        for (const std::string& text : texts) {
            WriteCString(out, text);
        }
    }
    out.flush();
    return out;
}

std::istream& DataStore::ReadQelBinaryInPlace(std::istream& in, bool headerOnly) {
    datamodel_detail::RewindForReading(attributes, in);
    std::string line;
    if (datamodel_detail::GetLineNoCR(in, line).fail()) {
        return in;
    }
    if (line != kFormatLine) {
        MarkBad(in);
        return in;
    }

    title = ReadCString(in);
    if (in.fail()) {
        return in;
    }

    const uint32_t r = ReadUInt32(in);
    if (in && r <= kMaxOldRemarkCount) {
        CheckCount(in, r, 1);
        remarks.Resize(r);
        for (uint32_t i = 0; i < r; ++i) {
            remarks[i] = ReadCString(in);
        }
    } else if (in) {
        // The old form: one remark and no count.
        in.seekg(-4, std::ios::cur);
        remarks.Resize(1);
        remarks[0] = ReadCString(in);
    }

    const uint32_t p = ReadUInt32(in);
    if (in.fail() || p == 0 || p > kMaxCount) {
        MarkBad(in);
        return in;
    }
    CheckCount(in, p, 1);
    properties.Resize(p);
    for (uint32_t i = 0; i < p && in.good(); ++i) {
        properties[i] = ReadCString(in);
    }

    const uint32_t d = ReadUInt32(in);
    if (in.fail() || d > kMaxCount) {
        MarkBad(in);
        return in;
    }
    // A dimension takes at least its name's NUL and its count.
    CheckCount(in, d, 5);
    dimensions.Resize(d);
    for (uint32_t i = 0; i < d && in.good(); ++i) {
        dimensions[i].ReadBinary(in);
    }

    // Refused before the block is sized: more values than the format holds,
    // or (full read) more than the rest of the input holds.
    const int64_t n = ValueCount(*this, kMaxValueBytes);
    if (n * 4 > kMaxValueBytes) {
        ThrowCorruptFile();
    }
    if (!headerOnly && in.good()) {
        CheckCount(in, n * 4 + 4, 1);
    }
    // Reading a file makes no store for an acquisition: the history is the
    // one the file holds, without an entry of this reading.
    const HistoryList held = history;
    InitialiseStorage();
    history = held;
    if (n == 0) {
        values.Free(); // a dimension without values: the store holds none
    }
    if (headerOnly) {
        return in;
    }

    const uint32_t b = ReadUInt32(in);
    if (in.fail() || b > kMaxValueBytes) {
        MarkBad(in);
        return in;
    }
    if (static_cast<int64_t>(b) != n * 4 || values.GetCount() != n) {
        ThrowCorruptFile();
    }
    if (b > 0) {
        if (!ReadFloats(in, values.GetData(), b / 4)) {
            ThrowCorruptFile();
        }
        UpdateDataRange();
    } else {
        dataMin = 0;
        dataMax = 0;
    }

    // A file that ends right after its values has no history; one that ends
    // within the history count is cut.
    std::vector<std::string> texts;
    if (in.peek() == std::char_traits<char>::eof()) {
        in.clear();
        history.AddOldComments(texts);
        return in;
    }
    const uint32_t h = ReadUInt32(in);
    if (!in.good()) {
        MarkBad(in);
        return in;
    } else if (h >= 1 && h <= kMaxCount) {
        CheckCount(in, h, 1);
        for (uint32_t i = 0; i < h; ++i) {
            texts.push_back(ReadCString(in));
        }
    } else {
        // The old form: one history text and no count.
        in.seekg(-4, std::ios::cur);
        texts.push_back(ReadCString(in));
    }
    history.AddOldComments(texts);
    return in;
}
