// The "QelBinaryX" file (.dsx): the whole store, ended by a CRC-32.
//
// Layout (integers int32 little-endian, values IEEE single little-endian,
// texts NUL-ended, flags one byte):
//   "QelBinaryX\n", title, own attributes, parent attributes, view selection,
//   R and R remarks, S and S settings, P and P properties,
//   D and D dimensions (name, V, V values),
//   [B and B value bytes, history]   (left out in the header-only form)
//   CRC-32.
// The checksum register (polynomial 0x04C11DB7) is fed "QelBinaryX", the
// title, R and each remark, P and each property, D and every dimension's
// values, B and the value bytes, then the bytes of the attributes, the
// selection and the history as they lie in the file.

#include <algorithm>
#include <bit>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "DataStoreDetail.h"
#include "FileInput.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/Crc32.h"
#include "datamodel/DataStore.h"
#include "datamodel/DebugText.h"
#include "support/Diagnostics.h"
#include "support/ParallelFor.h"
#include "support/StringUtil.h"

using namespace datastore_detail;

namespace {

constexpr const char* kFormatName = "QelBinaryX";
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// The value block is read, and digested, in pieces of this many values.
constexpr int64_t kPieceValues = 64 * 1024;

// Fields gathered in memory and written with one call.
class FieldBuffer {
public:
    void Int32(int32_t value) { UInt32(static_cast<uint32_t>(value)); }
    void UInt32(uint32_t value) {
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                               static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        m_bytes.append(bytes, 4);
    }
    void CString(const std::string& text) {
        m_bytes.append(text);
        m_bytes.push_back('\0');
    }
    void Raw(const std::string& bytes) { m_bytes.append(bytes); }
    void Floats(const float* data, size_t count) {
        if constexpr (kLittleEndian) {
            m_bytes.append(reinterpret_cast<const char*>(data), count * 4);
        } else {
            for (size_t i = 0; i < count; ++i) {
                UInt32(std::bit_cast<uint32_t>(data[i]));
            }
        }
    }
    const std::string& Bytes() const { return m_bytes; }
    void WriteTo(std::ostream& out) {
        out.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
        m_bytes.clear();
    }

private:
    std::string m_bytes;
};

// The value bytes as they lie in the file, fed to the checksum.
void FeedFloatBlock(Crc32& crc, const float* data, int64_t count) {
    if constexpr (kLittleEndian) {
        crc.Update(data, count * 4);
    } else {
        for (int64_t i = 0; i < count; ++i) {
            crc.UpdateUInt32(std::bit_cast<uint32_t>(data[i]));
        }
    }
}

// What the value block goes through after it is read, piece by piece in
// file order: the checksum, and the values' range.
class BlockDigest {
public:
    BlockDigest(Crc32& crc, const float* block) : m_crc(crc), m_block(block) {}

    // Values up to `to` are in place; takes in those not yet taken, in pieces
    // of kPieceValues from the start of the block (each piece is still in the
    // cache for the range when the checksum has read it).
    void Through(int64_t to) {
        while (m_done < to) {
            const int64_t n = std::min(to - m_done, kPieceValues);
            const float* piece = m_block + m_done;
            FeedFloatBlock(m_crc, piece, n);
            if (m_done == 0) {
                m_low = m_high = piece[0];
            }
            ExtendRange(piece, n, m_low, m_high);
            m_done += n;
        }
    }
    float Low() const { return m_low; }
    float High() const { return m_high; }

private:
    Crc32& m_crc;
    const float* m_block;
    int64_t m_done = 0;
    float m_low = 0.0f;
    float m_high = 0.0f;
};

// A value block of at least this many values, in a file that can be read at
// given positions, is read in parts on several threads at once, each part
// checksummed and ranged while its pieces are still in the cache; the parts'
// checksums are then joined in file order. (A single reader that checksums
// as it goes takes about half as long again as the bare read.)
constexpr int64_t kPartValues = int64_t{1} << 18; // at least 1 MiB a part
constexpr unsigned kMostParts = 4;                // threads reading at once
constexpr int64_t kMostTakenParts = 64;           // parts they take in turn

struct BlockPart {
    int64_t first = 0; // index of its first value
    int64_t count = 0;
    Crc32 crc{Crc32::kPolynomial}; // of the part alone
    float low = 0.0f;
    float high = 0.0f;
    bool read = false;
};

// Reads one part, whose values lie at byte offset `at` + 4 * index, into
// the block. Never throws (it may run on a thread of its own).
void ReadPart(const FileInput& file, int64_t at, float* block, BlockPart& part) {
    float* const values = block + part.first;
    BlockDigest digest(part.crc, values);
    for (int64_t done = 0; done < part.count;) {
        const int64_t n = std::min(part.count - done, kPieceValues);
        if (!file.ReadAt(reinterpret_cast<char*>(values + done), static_cast<size_t>(n) * 4,
                         at + (part.first + done) * 4)) {
            return;
        }
        done += n;
        digest.Through(done);
    }
    part.low = digest.Low();
    part.high = digest.High();
    part.read = true;
}

// The block read in parts (see above) from the stream's position; the
// stream is left after the block. As ReadChecksummedBlock.
bool ReadBlockInParts(const FileInput& file, std::istream& in, float* block, int64_t count,
                      Crc32& crc, float& low, float& high) {
    const std::streampos start = in.tellg();
    if (!in || start < 0) {
        return false;
    }
    const int64_t at = start;
    const unsigned threads =
        std::max(1u, std::min(kMostParts, std::thread::hardware_concurrency()));
    // Parts go to whichever thread asks next, this one included: when the
    // other cores are busy and no helper gets to run, this thread reads them
    // all, and the read never waits for a core.
    const int64_t partCount = std::clamp<int64_t>(count / kPartValues, 1, kMostTakenParts);
    std::vector<BlockPart> parts(static_cast<size_t>(partCount));
    for (int64_t i = 0; i < partCount; ++i) {
        parts[static_cast<size_t>(i)].first = count * i / partCount;
        parts[static_cast<size_t>(i)].count = count * (i + 1) / partCount - count * i / partCount;
    }
    support::ParallelFor(parts.size(), threads, [&file, at, block, &parts](size_t i) {
        ReadPart(file, at, block, parts[i]);
    });

    low = parts[0].low;
    high = parts[0].high;
    for (const BlockPart& part : parts) {
        if (!part.read) {
            return false;
        }
        crc.Append(part.crc.Peek(), part.count * 4);
        low = part.low < low ? part.low : low;
        high = part.high > high ? part.high : high;
    }
    in.seekg(start + static_cast<std::streamoff>(count * 4));
    return static_cast<bool>(in);
}

// Reads the count values of the value block straight into block, feeding
// them to crc and setting low and high to their range (0 and 0 for none).
// False when the input is short (crc, low and high are then of no use).
bool ReadChecksummedBlock(std::istream& in, float* block, int64_t count, Crc32& crc, float& low,
                          float& high) {
    if constexpr (kLittleEndian) {
        const auto* file = dynamic_cast<const FileInput*>(in.rdbuf());
        if (file != nullptr && count >= 2 * kPartValues) {
            return ReadBlockInParts(*file, in, block, count, crc, low, high);
        }
    }
    BlockDigest digest(crc, block);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, kPieceValues);
        if (!ReadFloats(in, block + done, static_cast<size_t>(n))) {
            return false;
        }
        done += n;
        digest.Through(done); // while the piece is still in the cache
    }
    low = digest.Low();
    high = digest.High();
    return true;
}

// A block of at least this many values is fed to the checksum on a second
// thread while it is written.
constexpr int64_t kBesideValues = int64_t{1} << 20;

// Writes the count values of block and feeds them to crc; a large block is
// fed on a second thread while it is written.
void WriteChecksummedBlock(std::ostream& out, const float* block, int64_t count, Crc32& crc) {
    std::thread checksum;
    if (count >= kBesideValues) {
        try {
            checksum = std::thread([&crc, block, count] { FeedFloatBlock(crc, block, count); });
        } catch (const std::system_error&) {
            // fed below instead
        }
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } join{checksum};
    WriteFloats(out, block, static_cast<size_t>(count));
    if (checksum.joinable()) {
        checksum.join();
    } else {
        FeedFloatBlock(crc, block, count);
    }
}

// The bytes from start to the current read position, read again; the
// position is left where it was. Refuses a stream that cannot do it.
std::string BytesSince(std::istream& in, std::streampos start) {
    const std::streampos end = in.tellg();
    if (!in || start < 0 || end < start) {
        ThrowCorruptFile();
    }
    std::string bytes(static_cast<size_t>(end - start), '\0');
    in.seekg(start);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.tellg() != end) {
        ThrowCorruptFile();
    }
    return bytes;
}

} // namespace

std::string DataStore::ValidateForQelBinaryX(bool headerOnly) const {
    if (!selection.IsWritable()) {
        return "the view selection must describe 1 to 20 dimensions";
    }
    if (remarks.GetCount() > static_cast<uint32_t>(kMaxRemarks)) {
        return "more than 255 remarks";
    }
    if (settings.GetCount() > static_cast<uint32_t>(INT32_MAX)) {
        return "too many settings";
    }
    if (properties.GetCount() > static_cast<uint32_t>(kMaxProperties)) {
        return "more than 255 properties";
    }
    if (dimensions.GetCount() > static_cast<uint32_t>(kMaxDimensions)) {
        return "more than 255 dimensions";
    }
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        const int count = dimensions[j].GetCount();
        if (count < 1 || count > kMaxValueBytes) {
            return "a dimension without values or with too many";
        }
    }
    const int64_t bytes = MultiplySaturated(4 * int64_t{GetPropertyCount()}, GetPointCount());
    if (bytes > kMaxValueBytes) {
        return "more than 256 MiB of values";
    }
    if (!headerOnly && bytes != 4 * int64_t{values.GetCount()}) {
        return "the value block does not match the properties and dimensions";
    }
    return {};
}

std::ostream& DataStore::WriteQelBinaryX(std::ostream& out, bool headerOnly) {
    if (!ValidateForQelBinaryX(headerOnly).empty()) {
        ThrowNotValid();
    }
    Crc32 crc(Crc32::kPolynomial);
    FieldBuffer file;

    file.Raw(std::string(kFormatName) + "\n");
    formatName = kFormatName;
    crc.Update(std::string_view(kFormatName));

    const std::string storedTitle = UpToNul(title);
    file.CString(storedTitle);
    crc.Update(storedTitle);

    // Attributes and selection: written and kept for the checksum.
    std::ostringstream records(std::ios::binary);
    attributes.WriteBinary(records);
    parentAttributes.WriteBinary(records);
    selection.WriteBinary(records);
    std::string coveredRecords = records.str();
    file.Raw(coveredRecords);

    const int32_t remarkCount = static_cast<int32_t>(remarks.GetCount());
    file.Int32(remarkCount);
    crc.UpdateUInt32(static_cast<uint32_t>(remarkCount));
    for (int32_t i = 0; i < remarkCount; ++i) {
        const std::string remark = UpToNul(remarks[i]);
        file.CString(remark);
        crc.Update(remark);
    }

    const int32_t settingCount = static_cast<int32_t>(settings.GetCount());
    file.Int32(settingCount);
    for (int32_t i = 0; i < settingCount; ++i) {
        file.CString(UpToNul(settings[i]));
    }

    const int32_t propertyCount = GetPropertyCount();
    file.Int32(propertyCount);
    crc.UpdateUInt32(static_cast<uint32_t>(propertyCount));
    for (int32_t i = 0; i < propertyCount; ++i) {
        const std::string property = UpToNul(properties[i]);
        file.CString(property);
        crc.Update(property);
    }

    const int32_t dimensionCount = GetDimensionCount();
    file.Int32(dimensionCount);
    crc.UpdateUInt32(static_cast<uint32_t>(dimensionCount));
    for (int32_t j = 0; j < dimensionCount; ++j) {
        Dimension& dimension = dimensions[j];
        std::string name = dimension.GetName();
        ReplaceAll(name, "-arb", "");
        dimension.SetName(name);
        file.CString(UpToNul(name));
        const QLIB::Array<float> axis(dimension.GetValues()); // compact copy
        file.Int32(static_cast<int32_t>(axis.GetCount()));
        file.Floats(axis.GetData(), axis.GetCount());
        crc.Update(axis);
    }

    if (!headerOnly) {
        const int64_t count = values.GetCount();
        const int32_t byteCount = static_cast<int32_t>(count * 4);
        file.Int32(byteCount);
        crc.UpdateUInt32(static_cast<uint32_t>(byteCount));
        file.WriteTo(out);
        WriteChecksummedBlock(out, values.GetData(), count, crc);

        std::ostringstream historyBytes(std::ios::binary);
        history.WriteBinary(historyBytes);
        const std::string historyText = historyBytes.str();
        file.Raw(historyText);
        coveredRecords += historyText;
    }
    crc.Update(coveredRecords);
    file.UInt32(crc.Take());
    file.WriteTo(out);
    out.flush();
    if (!headerOnly) {
        saved = true; // a header alone does not hold the data
    }
    return out;
}

std::istream& DataStore::ReadQelBinaryXInPlace(std::istream& in, bool headerOnly) {
    Crc32 crc(Crc32::kPolynomial);
    in.clear();
    in.seekg(0, std::ios::beg);
    in.clear();
    // Every count is checked against what the input still holds, so the
    // input must be able to tell.
    if (RemainingBytes(in) < 0) {
        ThrowCorruptFile();
    }

    // The format line: a few characters up to a line feed.
    std::string line;
    for (int i = 0; i < 16; ++i) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof() || c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    crc.Update(line);
    if (!in || line != kFormatName) {
        ThrowCorruptFile();
    }

    title = ReadCString(in);
    crc.Update(title);

    // The checksum covers these records as they lie in the file, so that
    // any changed byte (a flag of 0x81 for 1, say) is detected.
    const std::streampos recordsStart = in.tellg();
    attributes.ReadBinary(in);
    parentAttributes.ReadBinary(in);
    DimensionSelection fileSelection;
    fileSelection.ReadBinary(in);
    std::string coveredRecords = BytesSince(in, recordsStart);

    const int32_t remarkCount = ReadInt32(in);
    if (!in) {
        ThrowCorruptFile();
    }
    crc.UpdateUInt32(static_cast<uint32_t>(remarkCount));
    if (static_cast<uint32_t>(remarkCount) <= static_cast<uint32_t>(kMaxRemarks)) {
        if (datamodel::DebugTextOn()) {
            support::DiagnosticLine() << "reading " << remarkCount << " comments";
        }
        CheckCount(in, remarkCount, 1);
        remarks.Resize(static_cast<uint32_t>(remarkCount));
        for (int32_t i = 0; i < remarkCount; ++i) {
            remarks[i] = ReadCString(in);
            crc.Update(remarks[i]);
        }
    } else {
        // The old form: one remark without a count.
        support::ReportDiagnostic("reading old style comment.");
        in.seekg(-4, std::ios::cur);
        remarks.Resize(1);
        remarks[0] = ReadCString(in);
    }

    const int32_t settingCount = ReadInt32(in);
    if (!in || settingCount < 0) {
        ThrowCorruptFile();
    }
    CheckCount(in, settingCount, 1);
    settings.Resize(static_cast<uint32_t>(settingCount));
    for (int32_t i = 0; i < settingCount; ++i) {
        settings[i] = ReadCString(in);
    }

    const int32_t propertyCount = ReadInt32(in);
    crc.UpdateUInt32(static_cast<uint32_t>(propertyCount));
    if (!in || static_cast<uint32_t>(propertyCount) > static_cast<uint32_t>(kMaxProperties)) {
        ThrowCorruptFile();
    }
    CheckCount(in, propertyCount, 1);
    properties.Resize(static_cast<uint32_t>(propertyCount));
    for (int32_t i = 0; i < propertyCount; ++i) {
        properties[i] = ReadCString(in);
        crc.Update(properties[i]);
    }

    const int32_t dimensionCount = ReadInt32(in);
    crc.UpdateUInt32(static_cast<uint32_t>(dimensionCount));
    if (!in || static_cast<uint32_t>(dimensionCount) > static_cast<uint32_t>(kMaxDimensions)) {
        ThrowCorruptFile();
    }
    // each dimension: at least a NUL, its count and one value
    CheckCount(in, dimensionCount, 9);
    dimensions.Resize(static_cast<uint32_t>(dimensionCount));
    int64_t pointCount = 1;
    for (int32_t j = 0; j < dimensionCount; ++j) {
        Dimension& dimension = dimensions[j];
        std::string name = ReadCString(in);
        const int32_t valueCount = ReadInt32(in);
        if (!in || valueCount <= 0 || valueCount > kMaxValueBytes) {
            ThrowCorruptFile();
        }
        CheckCount(in, valueCount, 4);
        dimension.Set(std::move(name), valueCount);
        QLIB::Array<float>& axis = dimension.GetValues();
        if (!ReadFloats(in, axis.GetData(), static_cast<size_t>(valueCount))) {
            ThrowCorruptFile();
        }
        crc.Update(axis);
        pointCount = MultiplySaturated(pointCount, valueCount);
    }

    // The block these properties and dimensions need; refused before it is
    // allocated when the format cannot hold it, or (full form) when the
    // input cannot.
    const int64_t blockBytes = MultiplySaturated(4 * int64_t{propertyCount}, pointCount);
    if (blockBytes > kMaxValueBytes || (!headerOnly && !CountFits(in, blockBytes + 4, 1))) {
        ThrowCorruptFile();
    }
    // The full form overwrites every value from the file, so the block is not
    // zero-filled first (a store whose read is refused is dropped whole).
    if (!InitialiseStorage(headerOnly)) {
        ThrowCorruptFile();
    }
    if (values.GetCount() != blockBytes / 4) {
        values.Reallocate(static_cast<int>(blockBytes / 4)); // no stale values
    }
    if (headerOnly) {
        return in;
    }

    float low = 0.0f;
    float high = low;
    const int32_t byteCount = ReadInt32(in);
    crc.UpdateUInt32(static_cast<uint32_t>(byteCount));
    if (!in || byteCount != blockBytes ||
        !ReadChecksummedBlock(in, values.GetData(), byteCount / 4, crc, low, high)) {
        ThrowCorruptFile();
    }
    dataMin = low;
    dataMax = high;

    const std::streampos historyStart = in.tellg();
    history.ReadBinary(in);
    coveredRecords += BytesSince(in, historyStart);

    crc.Update(coveredRecords);
    const uint32_t computed = crc.Take();
    const uint32_t stored = ReadUInt32(in);
    if (!in || stored != computed) {
        ThrowCorruptFile();
    }
    const int32_t word = fileSelection.reserved;
    selection = fileSelection;
    selection.reserved = word;
    formatName = kFormatName;
    return in;
}
