// The three native data store files, written here byte by byte from their
// layouts rather than by this library's writers, so that a reader fault cannot
// hide behind a writer that makes the same mistake. Each file is loaded
// through DataStore::Load and every field it carries is checked; damaged
// copies must be refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"

using format_fixtures::ScratchDir;
using format_fixtures::WriteFileBytes;

namespace {

// Expected outcomes are compared as whole strings, so the line feed at the end counts: the text
// Load throws must match it to the last character.
const std::string kCorrupt = "The file is corrupt.\n";

// A file's bytes as they are put together: texts as they stand, integers as
// 32-bit two's complement and floats as their IEEE 754 bits, each least
// significant byte first.
class Bytes {
public:
    // Takes the length from the view, so NULs inside a std::string passed here are kept. A plain
    // literal, in contrast, ends at its first NUL. Like the other writing methods it returns the
    // object, which lets a layout be written as one chain.
    Bytes& Text(std::string_view text) {
        m_bytes.append(text);
        return *this;
    }
    // Characters and one NUL.
    Bytes& CString(std::string_view text) {
        m_bytes.append(text);
        m_bytes.push_back('\0');
        return *this;
    }
    Bytes& Byte(uint8_t b) {
        m_bytes.push_back(static_cast<char>(b));
        return *this;
    }
    // The cast to unsigned is defined as modulo 2^32, so a negative number yields its two's
    // complement bits whatever the machine: -1 becomes FF FF FF FF.
    Bytes& Int32(int32_t v) { return Word(static_cast<uint32_t>(v)); }
    // A float given by its bits, so that the test does not lean on this
    // machine's own float layout either.
    Bytes& Float(uint32_t bits) { return Word(bits); }
    Bytes& Floats(std::initializer_list<uint32_t> bits) {
        for (const uint32_t b : bits) {
            Word(b);
        }
        return *this;
    }
    Bytes& Int32s(std::initializer_list<int32_t> values) {
        for (const int32_t v : values) {
            Int32(v);
        }
        return *this;
    }
    // The integer and float writers all end here. Shifting picks the bytes by value and not by
    // their place in memory, so the result does not depend on the machine's byte order: 0x435C0000
    // (220.0) is stored as 00 00 5C 43.
    Bytes& Word(uint32_t w) {
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<char>((w >> shift) & 0xFF));
        }
        return *this;
    }
    // Copies the other object's bytes with their NULs, so a part built once can go into both the
    // file and the text the checksum is taken over.
    Bytes& Append(const Bytes& other) { return Text(other.m_bytes); }
    const std::string& Str() const { return m_bytes; }

private:
    std::string m_bytes;
};

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first, register
// starting at 0 and no final inversion, computed bit by bit.
uint32_t Crc32Of(const std::string& bytes) {
    uint32_t reg = 0;
    for (const char c : bytes) {
        // Each byte enters at the top of the register, and the eight shifts below then work it
        // through. For the single byte 0x01 the register starts at 0x01000000, reaches 0x80000000
        // after seven shifts, and the eighth drops that top bit and leaves 0x04C11DB7.
        reg ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return reg;
}

// Copies the library's array into a standard vector, so that a test can compare a whole list in
// one EXPECT_EQ, count and order included, and see both lists printed when they differ.
std::vector<std::string> Texts(const QLIB::Array<std::string>& list) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        texts.push_back(list[i]);
    }
    return texts;
}

std::vector<std::string> DimensionNames(const DataStore& store) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < store.dimensions.GetCount(); ++i) {
        names.push_back(store.dimensions[i].GetName());
    }
    return names;
}

// Precondition: d is an existing dimension. The tests compare the dimension names first, but with
// EXPECT, which does not stop the test when the count is wrong.
std::vector<float> DimensionValues(const DataStore& store, int d) {
    std::vector<float> values;
    const Dimension& dimension = store.dimensions[d];
    for (int k = 0; k < dimension.GetCount(); ++k) {
        values.push_back(dimension[k]);
    }
    return values;
}

// The values in stored order: first dimension fastest, properties outermost. A store without data
// may give a null pointer, which becomes an empty vector before any pointer arithmetic is done on
// it.
std::vector<float> Values(const DataStore& store) {
    const float* data = store.values.GetData();
    return data == nullptr ? std::vector<float>{}
                           : std::vector<float>(data, data + store.values.GetCount());
}

// "true"/"false" from Load, or the text it threw.
std::string BytesLoadOutcome(DataStore& store, const ScratchDir& dir, const std::string& bytes) {
    // One name without an extension serves all three formats and is written anew for each call, so
    // the name gives Load no hint of the format.
    const std::string path = dir.File("fixture");
    WriteFileBytes(path, bytes);
    try {
        return store.Load(path) ? "true" : "false";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Damages one known place. The searched text must occur exactly once, otherwise a case could
// change a different field from the one it is named after; both failures are reported against the
// text. The replacement may have another length, and NULs in either string are matched and written
// like other characters.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // If the text was not found, at + 1 wraps round to 0 and the search runs again over the whole
    // string, again without a hit, so just the first expectation fails.
    EXPECT_EQ(bytes.find(from, at + 1), std::string::npos) << from << " is not unique";
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
}

// Inverts the lowest bit of one byte and leaves the length alone. A position past the end throws
// std::out_of_range through at() and does not write outside the string.
std::string Flipped(std::string bytes, size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
    return bytes;
}

// ---- "QelBinaryX" (.dsx) -------------------------------------------------

// Two properties over Wavelength (220, 210, 200 nm) and Time (0, 1 s).
// Values, first dimension fastest, properties outermost:
//   CircularDichroism  t=0: 1.5 -2.25 3    t=1: 4 5.5 -6
//   HV                 t=0: 300 301 302    t=1: 310 311 312
std::string DsxFile(const std::string& formatLineEnd = "\n") {
    // The two flags are 0, 1 here and 1, 0 in the parent's attributes, so a reader that swaps the
    // flags, or the two blocks, gives wrong answers in the test.
    Bytes ownAttributes;
    ownAttributes.Byte(0); // CFR-compliant
    ownAttributes.Byte(1); // not modified
    ownAttributes.CString("{0A1B2C3D-0000-4000-8000-0123456789AB}")
        .CString("Tue Dec 15 06:30:29 2026\n");
    Bytes parentAttributes;
    parentAttributes.CString("parent.dsx")
        .Byte(1) // CFR-compliant
        .Byte(0) // not modified
        .CString("{parent}")
        .CString("Mon Dec 14 10:20:30 2026\n");
    Bytes selection;
    selection.Int32(7);                         // reserved word
    selection.Int32(2);                         // dimensions described
    selection.Int32s({1, 0});                   // order: Time, then Wavelength
    // The ranges stand in the order of the dimensions themselves, not in the order given by the
    // line before, and each runs downwards here, so a reader that sorted the ends would be
    // noticed.
    selection.Floats({0x435C0000, 0x43480000}); // Wavelength range: 220 .. 200
    selection.Floats({0x3F800000, 0x00000000}); // Time range: 1 .. 0
    selection.Int32(2);                         // two lists
    selection.Int32(1);                         // list 0: one chosen record,
    selection.Float(0x43520000);                //   value 210,
    selection.Int32s({3, 2});                   //   number, then kind,
    selection.CString("peak");                  //   label,
    selection.Byte(1);                          //   chosen
    selection.Int32(0);                         // list 1: empty
    Bytes dimensionValues;
    dimensionValues.Floats({0x435C0000, 0x43520000, 0x43480000}); // 220 210 200
    Bytes timeValues;
    timeValues.Floats({0x00000000, 0x3F800000}); // 0 1
    Bytes block;
    block.Floats({0x3FC00000, 0xC0100000, 0x40400000}); // 1.5 -2.25 3
    block.Floats({0x40800000, 0x40B00000, 0xC0C00000}); // 4 5.5 -6
    block.Floats({0x43960000, 0x43968000, 0x43970000}); // 300 301 302
    block.Floats({0x439B0000, 0x439B8000, 0x439C0000}); // 310 311 312
    Bytes history;
    history.Int32(1); // one entry:
    history.Byte(0);  // kind
    history.CString("Measured :").CString("CD scan\r\n");
    // Year counted from 1900 and month from 0, as in std::tm, but running from the largest unit to
    // the smallest. The day of the year also starts at 0: 334 days before December plus 14 gives
    // 348. The nine numbers are all different, so two swapped fields cannot go unseen.
    history.Int32s({126, 11, 15}); // 2026, December, 15th
    history.Int32s({6, 30, 29});   // 06:30:29
    history.Int32s({0, 2, 348});   // no DST, Tuesday, day 348 of the year
    history.CString("analyst");

    Bytes file;
    // The format name ends with a line end, while the title and the later texts end with a NUL.
    // That is why a text such as the time stamp can hold a line feed of its own.
    file.Text("QelBinaryX").Text(formatLineEnd).CString("CD fixture");
    file.Append(ownAttributes).Append(parentAttributes).Append(selection);
    file.Int32(2).CString("Sample: lysozyme").CString("Cell: 1 mm");
    file.Int32(1).CString("CDUnits:1");
    file.Int32(2).CString("CircularDichroism").CString("HV");
    file.Int32(2);
    file.CString("Wavelength").Int32(3).Append(dimensionValues);
    file.CString("Time").Int32(2).Append(timeValues);
    // The block's size is in bytes, not values: 2 properties x 3 wavelengths x 2 times x 4 bytes =
    // 48. It has to agree with the counts written before it.
    file.Int32(48).Append(block);
    file.Append(history);

    // What the checksum covers, in the order it is fed: neither line end nor
    // NULs, nor the settings, the dimension names or the value counts.
    Bytes covered;
    covered.Text("QelBinaryX").Text("CD fixture");
    covered.Int32(2).Text("Sample: lysozyme").Text("Cell: 1 mm");
    covered.Int32(2).Text("CircularDichroism").Text("HV");
    covered.Int32(2).Append(dimensionValues).Append(timeValues);
    covered.Int32(48).Append(block);
    // These four parts come last here although three of them stand near the front of the file.
    // They are fed whole, including the NULs inside them; the title, remarks and properties above
    // are the texts fed without theirs.
    covered.Append(ownAttributes).Append(parentAttributes).Append(selection).Append(history);
    // The checksum takes the last four bytes of the file, least significant first, which is what
    // the damage cases rely on when they use the size minus 4.
    file.Word(Crc32Of(covered.Str()));
    return file.Str();
}

TEST(NativeFileBytes, ChecksumOfTheBinaryFormat) {
    // The test's own CRC-32 against the figures the format gives.
    EXPECT_EQ(Crc32Of(""), 0u);
    // These known results pin the polynomial, the bit order, the start value and the lack of a
    // final inversion, so a mistake in the helper shows here and not as a puzzling load failure.
    EXPECT_EQ(Crc32Of("abc"), 0x2C17398Cu);
    EXPECT_EQ(Crc32Of("123456789"), 0x89A1897Fu);
}

TEST(NativeFileBytes, BinaryWithChecksumLoadsEveryField) {
    ScratchDir dir;
    // The two files differ by the one carriage return and carry the same checksum, because the
    // line end is not covered by it.
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE("format line ends in " + std::string(lineEnd == "\n" ? "LF" : "CR LF"));
        DataStore store(false);
        ASSERT_EQ(BytesLoadOutcome(store, dir, DsxFile(lineEnd)), "true");
        EXPECT_EQ(store.GetFormatName(), "QelBinaryX");
        EXPECT_EQ(store.title, "CD fixture");

        EXPECT_FALSE(store.attributes.IsCFRCompliant());
        EXPECT_TRUE(store.attributes.IsNotModified());
        EXPECT_EQ(store.attributes.GetFileID(), "{0A1B2C3D-0000-4000-8000-0123456789AB}");
        EXPECT_EQ(store.attributes.GetTimeStamp(), "Tue Dec 15 06:30:29 2026\n");
        EXPECT_EQ(store.parentAttributes.GetParentFileName(), "parent.dsx");
        EXPECT_TRUE(store.parentAttributes.IsCFRCompliant());
        EXPECT_FALSE(store.parentAttributes.IsNotModified());
        EXPECT_EQ(store.parentAttributes.GetFileID(), "{parent}");
        EXPECT_EQ(store.parentAttributes.GetTimeStamp(), "Mon Dec 14 10:20:30 2026\n");

        const DimensionSelection& selection = store.selection;
        EXPECT_EQ(selection.reserved, 7);
        EXPECT_EQ(selection.count, 2);
        EXPECT_EQ(selection.order, (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(selection.ranges,
                  (std::vector<std::pair<float, float>>{{220.0f, 200.0f}, {1.0f, 0.0f}}));
        // ASSERT and not EXPECT, since the lines below index into the lists and would read past
        // the end if the sizes were wrong.
        ASSERT_EQ(selection.lists.size(), 2u);
        ASSERT_EQ(selection.lists[0].size(), 1u);
        const TraceRecord& record = selection.lists[0][0];
        EXPECT_EQ(record.value, 210.0f);
        // Kind and number are given different values, 2 and 3, to show that they are read in the
        // file's order, number first.
        EXPECT_EQ(record.kind, 2);
        EXPECT_EQ(record.number, 3);
        EXPECT_EQ(record.label, "peak");
        EXPECT_TRUE(record.chosen);
        EXPECT_TRUE(selection.lists[1].empty());

        EXPECT_EQ(Texts(store.remarks),
                  (std::vector<std::string>{"Sample: lysozyme", "Cell: 1 mm"}));
        EXPECT_EQ(Texts(store.settings), (std::vector<std::string>{"CDUnits:1"}));
        EXPECT_EQ(Texts(store.properties), (std::vector<std::string>{"CircularDichroism", "HV"}));
        EXPECT_EQ(DimensionNames(store), (std::vector<std::string>{"Wavelength", "Time"}));
        EXPECT_EQ(DimensionValues(store, 0), (std::vector<float>{220, 210, 200}));
        EXPECT_EQ(DimensionValues(store, 1), (std::vector<float>{0, 1}));
        EXPECT_EQ(Values(store),
                  (std::vector<float>{1.5f, -2.25f, 3, 4, 5.5f, -6, 300, 301, 302, 310, 311, 312}));
        // Both properties at 210 nm, 1 s.
        QLIB::Array<int> at(2);
        // Index 1 in both dimensions is offset 1 + 3 x 1 = 4 within a property: 5.5 for the first.
        // The second property starts 6 values later, so its value is number 10, which is 311.
        at[0] = 1;
        at[1] = 1;
        const QLIB::Array<float> point = store.GetPoint(at);
        ASSERT_EQ(point.GetCount(), 2u);
        EXPECT_EQ(point[0], 5.5f);
        EXPECT_EQ(point[1], 311.0f);
        // The extremes are taken over both properties together: the smallest value comes from
        // CircularDichroism and the largest from HV.
        EXPECT_EQ(store.dataMin, -6.0);
        EXPECT_EQ(store.dataMax, 312.0);

        ASSERT_EQ(store.history.GetCount(), 1);
        const HistoryEntry& entry = store.history[0];
        EXPECT_EQ(entry.GetKind(), 0);
        EXPECT_EQ(entry.GetAction(), "Measured :");
        EXPECT_EQ(entry.GetDetail(), "CD scan\r\n");
        EXPECT_EQ(entry.GetUserName(), "analyst");
        const std::tm time = entry.GetTime();
        EXPECT_EQ(
            (std::vector<int>{time.tm_year, time.tm_mon, time.tm_mday, time.tm_hour, time.tm_min,
                              time.tm_sec, time.tm_isdst, time.tm_wday, time.tm_yday}),
            (std::vector<int>{126, 11, 15, 6, 30, 29, 0, 2, 348}));
    }
}

TEST(NativeFileBytes, BinaryWithChecksumRefusesDamage) {
    const std::string good = DsxFile();
    // 311.0 is 0x439B8000, stored as 00 80 9B 43. The length must be given because the first byte
    // is a NUL, at which a plain literal would end.
    const std::string value311("\x00\x80\x9B\x43", 4);
    const size_t valueAt = good.find(value311);
    ASSERT_NE(valueAt, std::string::npos);
    // With its closing NUL the pattern matches the whole name as stored. The NUL is added as a
    // character, since one at the end of a literal would be lost.
    const std::string time = std::string("Time") + '\0';
    struct Case {
        const char* what;
        std::string bytes;
        std::string outcome;
    };
    // The replacements keep the length, so the layout stays readable and the checksum is what
    // gives the change away. Flipping the bit at valueAt + 1 turns 311 into 311.0078125, which is
    // still a perfectly ordinary number.
    const Case cases[] = {
        {"a value byte", Flipped(good, valueAt + 1), kCorrupt},
        {"the stored checksum", Flipped(good, good.size() - 4), kCorrupt},
        {"a remark", Replaced(good, "lysozyme", "lysozymE"), kCorrupt},
        {"a property", Replaced(good, "HV", "HT"), kCorrupt},
        {"a parent attribute", Replaced(good, "{parent}", "{parenT}"), kCorrupt},
        {"a selection label", Replaced(good, "peak", "Peak"), kCorrupt},
        {"the history's user", Replaced(good, "analyst", "analysT"), kCorrupt},
        {"cut inside the value block", good.substr(0, valueAt + 2), kCorrupt},
        {"cut before the checksum", good.substr(0, good.size() - 4), kCorrupt},
        // Not covered by the checksum: read as they stand.
        {"a settings entry", Replaced(good, "CDUnits:1", "CDUnits:2"), "true"},
        {"a dimension name", Replaced(good, time, std::string("Tame") + '\0'), "true"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        DataStore store(false);
        EXPECT_EQ(BytesLoadOutcome(store, dir, c.bytes), c.outcome) << c.what;
        if (c.outcome == "true") {
            // Value 10 is HV at 210 nm and 1 s; it shows that the fields after the changed text
            // were still read from the right place.
            EXPECT_EQ(Values(store)[10], 311.0f) << c.what;
        }
    }
    // This store is loaded twice in a row, so the second load also has to replace what the first
    // left: two dimension names are expected, not four.
    DataStore store(false);
    ASSERT_EQ(BytesLoadOutcome(store, dir, Replaced(good, "CDUnits:1", "CDUnits:2")), "true");
    EXPECT_EQ(Texts(store.settings), (std::vector<std::string>{"CDUnits:2"}));
    ASSERT_EQ(BytesLoadOutcome(store, dir, Replaced(good, time, std::string("Tame") + '\0')), "true");
    EXPECT_EQ(DimensionNames(store), (std::vector<std::string>{"Wavelength", "Tame"}));
}

// ---- "QelBinary" (.dsb) --------------------------------------------------

// One property over Wavelength (250 .. 280 nm) with four values and two
// history texts.
std::string DsbFile(const std::string& formatLineEnd = "\n") {
    Bytes file;
    file.Text("QelBinary").Text(formatLineEnd).CString("Older fixture");
    file.Int32(1).CString("old remark");
    file.Int32(1).CString("Absorbance -dual");
    file.Int32(1).CString("Wavelength").Int32(4);
    file.Floats({0x437A0000, 0x43820000, 0x43870000, 0x438C0000}); // 250 260 270 280
    // Bytes again: 4 values x 4 bytes.
    file.Int32(16);
    file.Floats({0x3F000000, 0x3E800000, 0x3E000000, 0x3F800000}); // 0.5 0.25 0.125 1
    file.Int32(2).CString("first comment\r\n").CString("second");
    return file.Str();
}

TEST(NativeFileBytes, OlderBinaryLoadsEveryField) {
    ScratchDir dir;
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE("format line ends in " + std::string(lineEnd == "\n" ? "LF" : "CR LF"));
        DataStore store(false);
        ASSERT_EQ(BytesLoadOutcome(store, dir, DsbFile(lineEnd)), "true");
        EXPECT_EQ(store.GetFormatName(), "QelBinary");
        EXPECT_EQ(store.title, "Older fixture");
        EXPECT_FALSE(store.attributes.IsCFRCompliant());
        EXPECT_EQ(Texts(store.remarks), (std::vector<std::string>{"old remark"}));
        // The option after the name belongs to the stored text and must come back with it, not be
        // cut off or interpreted.
        EXPECT_EQ(Texts(store.properties), (std::vector<std::string>{"Absorbance -dual"}));
        EXPECT_EQ(DimensionNames(store), (std::vector<std::string>{"Wavelength"}));
        EXPECT_EQ(DimensionValues(store, 0), (std::vector<float>{250, 260, 270, 280}));
        // Fractions of two are exact in a float, so exact comparison is fair here and for the
        // extremes below.
        EXPECT_EQ(Values(store), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
        EXPECT_EQ(store.dataMin, 0.125);
        EXPECT_EQ(store.dataMax, 1.0);
        // One old comment per text, and nothing of the reading: reading a
        // file makes no store for an acquisition.
        ASSERT_EQ(store.history.GetCount(), 2);
        for (int i : {0, 1}) {
            EXPECT_EQ(store.history[i].GetKind(), HistoryEntry::kOldComment);
            EXPECT_EQ(store.history[i].GetAction(), "Old Comment");
        }
        EXPECT_EQ(store.history[0].GetDetail(), "first comment\r\n");
        EXPECT_EQ(store.history[1].GetDetail(), "second");
    }
}

TEST(NativeFileBytes, OlderBinaryRefusesDamage) {
    const std::string good = DsbFile();
    // The size field serves as a landmark for the cuts below. Its length is spelled out because
    // three of the four bytes are NULs.
    const size_t blockAt = good.find(std::string("\x10\0\0\0", 4)); // B = 16
    ASSERT_NE(blockAt, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
        std::string outcome;
    };
    // With no checksum in this format, the cases damage lengths and counts. The cut at blockAt + 4
    // + 6 keeps the size field and one and a half values; the larger block claims 20 bytes for 4
    // values. The count 1 occurs several times in the file, so the "no property" pattern includes
    // the start of the name to be unique.
    const Case cases[] = {
        {"cut inside the title", good.substr(0, good.find("fixture")), kCorrupt},
        {"cut inside the value block", good.substr(0, blockAt + 4 + 6), kCorrupt},
        {"cut before the value block", good.substr(0, blockAt), kCorrupt},
        {"a block larger than its values",
         Replaced(good, std::string("\x10\0\0\0", 4), std::string("\x14\0\0\0", 4)), kCorrupt},
        // Refused by marking the stream: Load answers false.
        {"no property",
         Replaced(good, std::string("\x01\0\0\0Abs", 7), std::string("\0\0\0\0Abs", 7)), "false"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        DataStore store(false);
        EXPECT_EQ(BytesLoadOutcome(store, dir, c.bytes), c.outcome) << c.what;
    }
}

// ---- "QelDataStore" (.dsa) ----------------------------------------------

// Two properties over Wavelength (190, 200.5, 210 nm) and Temperature (20,
// 25 degrees C); the history as the program prints it (texts without NUL,
// which a reader skips).
const std::string kDsaRemarks = "Remarks:\n2\nSample: myoglobin\nPath length: 10 mm\n0\n";

// The header line and the remarks can be swapped to make the variants of the format, while the
// rest stays the same. In the value part a blank line precedes each property, each line holds one
// temperature, and the wavelengths run along the line.
std::string DsaText(const std::string& header = "QelDataStore",
                    const std::string& remarks = kDsaRemarks) {
    return header + "\n" + "Text fixture\n" + remarks +
           "Properties:\n"
           "2\n"
           "CircularDichroism\n"
           "HT\n"
           "Dimensions:\n"
           "2\n"
           "Wavelength -en 1\n"
           "3\n"
           "190,200.5,210\n"
           "\n"
           "Temperature\n"
           "2\n"
           "20,25\n"
           "\n"
           // CircularDichroism: one line per temperature.
           "\n"
           "1,-2.5,1.5e-03\n"
           "4,5,6\n"
           // HT
           "\n"
           "250,251,252\n"
           "260,261,262.5\n"
           "History:\n"
           "1\n"
           "User : fixture\n"
           "Version : Quellmark v.1.0.0.0 Build : Dec 15 2026 06:30:29\n"
           "CD scan\n"
           "Time Stamp : Tue Dec 15 06:30:29 2026\n"
           "\n"
           "----------------------------------------------------\n"
           "0\n";
}

// Puts a carriage return before each line feed. The input must have bare line feeds, as DsaText
// gives them; an existing CR LF would end up with two carriage returns.
std::string BytesWithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

TEST(NativeFileBytes, TextLoadsEveryField) {
    const std::vector<std::string> twoRemarks = {"Sample: myoglobin", "Path length: 10 mm"};
    struct Case {
        const char* what;
        std::string text;
        std::string format;
        std::vector<std::string> remarks;
    };
    // The expected format name is the entire first line, so the version number in "QelDataStore
    // 1.1" has to survive the reading.
    const Case cases[] = {
        {"CR LF", BytesWithCrLf(DsaText()), "QelDataStore", twoRemarks},
        {"LF", DsaText(), "QelDataStore", twoRemarks},
        {"version 1.1", BytesWithCrLf(DsaText("QelDataStore 1.1")), "QelDataStore 1.1", twoRemarks},
        // Older header: the line after the title is the only remark, then a
        // number that means nothing.
        {"older header",
         BytesWithCrLf(DsaText("QelDataStore", "one old remark\n3\n")),
         "QelDataStore",
         {"one old remark"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataStore store(false);
        ASSERT_EQ(BytesLoadOutcome(store, dir, c.text), "true");
        EXPECT_EQ(store.GetFormatName(), c.format);
        EXPECT_EQ(store.title, "Text fixture");
        EXPECT_FALSE(store.attributes.IsCFRCompliant());
        EXPECT_EQ(Texts(store.remarks), c.remarks);
        EXPECT_EQ(Texts(store.properties), (std::vector<std::string>{"CircularDichroism", "HT"}));
        EXPECT_EQ(DimensionNames(store),
                  (std::vector<std::string>{"Wavelength -en 1", "Temperature"}));
        EXPECT_EQ(DimensionValues(store, 0), (std::vector<float>{190, 200.5f, 210}));
        EXPECT_EQ(DimensionValues(store, 1), (std::vector<float>{20, 25}));
        // The comparison is exact, so the text 1.5e-03, which no float holds exactly, must be read
        // as the same float the compiler makes of 1.5e-3f.
        EXPECT_EQ(Values(store), (std::vector<float>{1, -2.5f, 1.5e-3f, 4, 5, 6, 250, 251, 252, 260,
                                                     261, 262.5f}));
        EXPECT_EQ(store.dataMin, -2.5);
        EXPECT_EQ(store.dataMax, 262.5);
        // The printed history carries no NUL-ended texts: nothing is taken
        // from it, and the reading itself records nothing.
        EXPECT_EQ(store.history.GetCount(), 0);
    }
}

TEST(NativeFileBytes, TextRefusesDamage) {
    const std::string good = BytesWithCrLf(DsaText());
    struct Case {
        const char* what;
        std::string text;
        std::string outcome;
    };
    // The damage is done to the CR LF form, so patterns that reach over a line end contain both
    // characters. The counts are changed without touching the lines they count: "Remarks" claims
    // three entries where two follow. A wrong heading ends in false, while the other cases throw.
    const Case cases[] = {
        {"cut inside the value block", good.substr(0, good.find("260,261")), kCorrupt},
        {"a value that is no number", Replaced(good, "5,6", "5,x"), kCorrupt},
        {"a missing comma", Replaced(good, "251,252", "251 252"), kCorrupt},
        {"no property", Replaced(good, "Properties:\r\n2", "Properties:\r\n0"), kCorrupt},
        {"a remark missing", Replaced(good, "Remarks:\r\n2", "Remarks:\r\n3"), kCorrupt},
        {"no dimension heading", Replaced(good, "Dimensions:", "Dimension:"), "false"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        DataStore store(false);
        EXPECT_EQ(BytesLoadOutcome(store, dir, c.text), c.outcome) << c.what;
    }
}

} // namespace
