/*
 * Checks the checksum class and the QelBinaryX reader and writer, mostly by writing a store into a
 * string, changing some bytes and reading it back. MakeRichStore builds the small sample,
 * WriteToString and ReadFromString carry it out and in, and ExpectSameContent compares the
 * outcome. Damage tests patch bytes at offsets worked out from the file layout and the sample's
 * own texts, so a change to either moves those offsets too. Two tests use blocks of over a million
 * values, and two go through real files in a scratch folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/Crc32.h"
#include "datamodel/DataStore.h"

#include "FormatFixtures.h"
#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// A store with every field of the file filled.
DataStore MakeRichStore() {
    DataStore store(false);
    store.title = "Melt of sample 7";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV -autopm");
    Dimension wavelength("Wavelength -pda1024", 3);
    wavelength[0] = 260.0f;
    wavelength[1] = 250.0f;
    wavelength[2] = 240.0f;
    store.AddDimension(wavelength);
    Dimension temperature("Temperature -ramp 1", 2);
    temperature[0] = 20.0f;
    temperature[1] = 25.5f;
    store.AddDimension(temperature);
    // The block has its size only once the properties and dimensions are in: 2 properties x 3 x 2
    // = 12 values. They run from -1.0 to 0.25 * 11 - 1 = 1.75, all exact in a float, so the range
    // can later be compared with plain equality.
    for (int i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = 0.25f * static_cast<float>(i) - 1.0f;
    }
    store.AddRemark("first remark");
    // An empty remark has to survive as an entry of its own, and the next one has to keep its
    // leading space.
    store.AddRemark("");
    store.AddRemark(" #Cell: 2");
    store.settings.Resize(2);
    store.settings[0] = "Misc_AutoShutter:1";
    store.settings[1] = "CDUnits:3";
    store.attributes.SetFileID("{01234567-89AB-cdef-0123-456789ABCDEF}");
    store.attributes.SetTimeStamp("Thu Jan 02 10:00:00 2014\n");
    store.attributes.SetCFRCompliant(false);
    store.parentAttributes.SetParentFileName("parent.dsx");
    store.parentAttributes.SetFileID("{P}");
    store.parentAttributes.SetNotModified(false);
    store.selection.reserved = 0x1234;
    // Reversed on purpose: a header-only read leaves {0, 1}, so an order that was really read can
    // be told from that one.
    store.selection.order = {1, 0};
    store.selection.lists[1].push_back(TraceRecord{25.5f, 3, 2, "hot", true});
    // Not chosen, so the writer drops it: the list has two records here and one after a round
    // trip.
    store.selection.lists[1].push_back(TraceRecord{20.0f, 1, 1, "dropped", false});
    HistoryEntry entry;
    entry.SetAction("Smoothed :");
    entry.SetDetail("Savitzky-Golay, 7 points\r\n");
    entry.SetUserName("anna");
    store.history.Add(entry);
    return store;
}

// Takes the store by non-const reference because a full write sets its saved flag and formatName.
// An exception from the writer passes through to the caller.
std::string WriteToString(DataStore& store, bool headerOnly = false) {
    std::ostringstream out(std::ios::binary);
    store.WriteQelBinaryX(out, headerOnly);
    EXPECT_TRUE(out.good());
    return out.str();
}

// Reads into a fresh store, so nothing in the result can be left over from earlier content. A
// refusal by the reader leaves here as an exception, which the damage tests catch with ThrownText.
DataStore ReadFromString(const std::string& bytes, bool headerOnly = false) {
    std::istringstream in(bytes, std::ios::binary);
    DataStore store(false);
    store.ReadQelBinaryX(in, headerOnly);
    return store;
}

// Covers title, remarks, settings, properties, dimensions and values; attributes, history and
// selection are left to the caller. A failed ASSERT returns from this helper only, so the calling
// test carries on after it.
void ExpectSameContent(const DataStore& a, const DataStore& b) {
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.remarks.ToVector(), b.remarks.ToVector());
    EXPECT_EQ(a.settings.ToVector(), b.settings.ToVector());
    EXPECT_EQ(a.properties.ToVector(), b.properties.ToVector());
    // The counts must agree before the loop, which indexes both stores with the same j.
    ASSERT_EQ(a.GetDimensionCount(), b.GetDimensionCount());
    for (int j = 0; j < a.GetDimensionCount(); ++j) {
        EXPECT_EQ(a.dimensions[j].GetName(), b.dimensions[j].GetName());
        EXPECT_EQ(a.dimensions[j].GetValues().ToVector(), b.dimensions[j].GetValues().ToVector());
    }
    ASSERT_EQ(a.values.GetCount(), b.values.GetCount());
    // Compares bit patterns rather than numbers, so 0.0 and -0.0 would count as different. The
    // equal counts asserted just above keep the read inside both blocks.
    EXPECT_EQ(0, std::memcmp(a.values.GetData(), b.values.GetData(),
                             static_cast<size_t>(a.values.GetCount()) * 4));
}

uint32_t ChecksumOf(const std::string& text) {
    Crc32 crc;
    crc.Update(text);
    return crc.Take();
}

// Offset of the selection's dimension count in a file written from `store`.
size_t SelectionCountOffset(const DataStore& store) {
    const FileAttributes& own = store.attributes;
    const ParentFileAttributes& parent = store.parentAttributes;
    // 11 is the length of the first line, "QelBinaryX" and its newline. Each text takes one byte
    // more than its size, and the bare 2, 2 and 4 are fixed-size fields in between. The sum has to
    // follow the writer's layout; HostileCountsAreRefusedBeforeAllocating asserts that it lands on
    // the count.
    return 11 + store.title.size() + 1 + 2 + own.GetFileID().size() + 1 +
           own.GetTimeStamp().size() + 1 + parent.GetParentFileName().size() + 1 + 2 +
           parent.GetFileID().size() + 1 + parent.GetTimeStamp().size() + 1 + 4;
}

// Overwrites four bytes in place, lowest byte first, so the length and all later offsets stay the
// same: 48 becomes 30 00 00 00 in hex. The caller must make sure that offset + 3 is still inside
// the string.
void PutInt32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

} // namespace

TEST(Crc32Test, KnownValues) {
    EXPECT_EQ(ChecksumOf("abc"), 0x2C17398Cu);
    EXPECT_EQ(ChecksumOf("123456789"), 0x89A1897Fu);
    EXPECT_EQ(ChecksumOf(""), 0u);
    Crc32 crc;
    // A negative length adds nothing, so the register is still 0 on the next line.
    crc.Update("abc", -3);
    EXPECT_EQ(crc.Take(), 0u);
    // The integer goes in lowest byte first, 31 32 33 34 in hex, so this call and the next
    // together equal one pass over "123456789".
    crc.UpdateUInt32(0x34333231u); // "1234"
    crc.Update(std::string_view("56789"));
    EXPECT_EQ(crc.Take(), 0x89A1897Fu);
    // Take hands out the register and sets it back to 0, which lets one object serve several
    // checksums in a row; Peek only looks.
    EXPECT_EQ(crc.Peek(), 0u);
}

TEST(Crc32Test, SixteenByteStepsAgreeWithTheByteLoop) {
    // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(70001);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    // short pieces, and pieces long enough to be cut into lanes
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 999u, 16384u, 65536u, 70001u}) {
        Crc32 sliced;
        sliced.Update(bytes.data(), static_cast<int64_t>(length));
        Crc32 single;
        for (size_t i = 0; i < length; ++i) {
            // One byte per call keeps this side on the plain byte loop, the reference for the
            // block call above.
            single.Update(bytes[i]);
        }
        EXPECT_EQ(sliced.Take(), single.Take()) << length;
    }
    // Another polynomial gets tables of its own and leaves the standard one.
    Crc32 other(0x1EDC6F41u);
    other.Update(std::string_view("abc"));
    EXPECT_NE(other.Take(), 0x2C17398Cu);
    // Checked again after the other polynomial has been used, to show that its tables did not
    // replace the standard ones.
    EXPECT_EQ(ChecksumOf("abc"), 0x2C17398Cu);
}

// Whichever way a block is checksummed (byte loop, 16-byte steps, lanes, or
// carry-less folding where the processor has it), the register is the byte
// loop's, for every length, start alignment and starting register.
TEST(Crc32Test, EveryLengthAndAlignmentAgreesWithTheByteLoop) {
    std::mt19937 random(11);
    // The 64 spare bytes leave room for the start offset: the longest case reads 1 << 20 bytes
    // from offset 13.
    std::vector<uint8_t> bytes((1 << 20) + 64);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    struct Case {
        size_t length;
        size_t start;
    };
    std::vector<Case> cases;
    for (size_t length = 0; length <= 300; ++length) {
        cases.push_back({length, length % 16}); // every start alignment in turn
    }
    // Sizes around powers of two, where a block may leave a different remainder or take another
    // path, each from an aligned and from odd starts.
    for (size_t length : {1023u, 4096u, 16383u, 16384u, 65537u, 1u << 20}) {
        for (size_t start : {0u, 1u, 7u, 13u}) {
            cases.push_back({length, start});
        }
    }
    // Runs all cases with a second polynomial as well, so constants that fit only the standard one
    // would show up.
    for (uint32_t polynomial : {Crc32::kPolynomial, 0x1EDC6F41u}) {
        for (const Case& c : cases) {
            const uint8_t* data = bytes.data() + c.start;
            Crc32 single(polynomial);
            for (size_t i = 0; i < c.length; ++i) {
                single.Update(data[i]);
            }
            const uint32_t expected = single.Take();
            Crc32 whole(polynomial);
            whole.Update(data, static_cast<int64_t>(c.length));
            EXPECT_EQ(whole.Take(), expected) << polynomial << " " << c.length << " " << c.start;
            // in two parts, so the second starts from a register that is not 0
            const size_t split = static_cast<size_t>(random()) % (c.length + 1);
            Crc32 parts(polynomial);
            parts.Update(data, static_cast<int64_t>(split));
            parts.Update(data + split, static_cast<int64_t>(c.length - split));
            EXPECT_EQ(parts.Take(), expected) << polynomial << " " << c.length << " @" << split;
            // the second part checksummed apart (as on another thread) and joined
            Crc32 joined(polynomial);
            joined.Update(data, static_cast<int64_t>(split));
            Crc32 apart(polynomial);
            apart.Update(data + split, static_cast<int64_t>(c.length - split));
            // Joining needs the length of the second part as well as its register, because the
            // first register has to be moved on past that many bytes. The second part must have
            // started from 0, as a new Crc32 does.
            joined.Append(apart.Peek(), static_cast<int64_t>(c.length - split));
            EXPECT_EQ(joined.Take(), expected) << polynomial << " " << c.length << " +" << split;
        }
    }
    // Leading zero bytes leave a register of 0 as it is, so any number of them
    // before "123456789" still gives its check value, on the long paths too.
    for (size_t zeros : {0u, 55u, 64u, 200u, 4093u, 70000u}) {
        std::string text(zeros, '\0');
        text += "123456789";
        EXPECT_EQ(ChecksumOf(text), 0x89A1897Fu) << zeros;
    }
}

TEST(DataStoreBinaryXTest, RoundTripKeepsEveryField) {
    DataStore store = MakeRichStore();
    const std::string bytes = WriteToString(store);
    EXPECT_EQ(bytes.substr(0, 11), "QelBinaryX\n");
    EXPECT_TRUE(store.saved);
    EXPECT_EQ(store.formatName, "QelBinaryX");

    const DataStore back = ReadFromString(bytes);
    ExpectSameContent(store, back);
    EXPECT_EQ(back.attributes, store.attributes);
    EXPECT_EQ(back.parentAttributes, store.parentAttributes);
    // The reader fills in the fixed program name and version set below, so the expected list is
    // the written one with those two fields replaced.
    EXPECT_EQ(back.history, [&] {
        // program and version are not carried
        HistoryList expected;
        for (const HistoryEntry& e : store.history) {
            HistoryEntry copy = e;
            copy.SetProgramName("Qel-Data");
            copy.SetProgramVersion("0.0.0");
            expected.Add(copy);
        }
        return expected;
    }());
    EXPECT_EQ(back.selection.reserved, 0x1234);
    EXPECT_EQ(back.selection.order, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(back.selection.ranges, store.selection.ranges);
    // One list per dimension, the empty one included; the records belong to the second.
    ASSERT_EQ(back.selection.lists.size(), 2u);
    ASSERT_EQ(back.selection.lists[1].size(), 1u); // only chosen records are kept
    EXPECT_EQ(back.selection.lists[1][0], (TraceRecord{25.5f, 3, 2, "hot", true}));
    EXPECT_EQ(back.formatName, "QelBinaryX");
    // The range is worked out while reading: 0.25 * 0 - 1 = -1.0 and 0.25 * 11 - 1 = 1.75.
    EXPECT_EQ(back.dataMin, -1.0);
    EXPECT_EQ(back.dataMax, 1.75);

    // Writing what was read gives the same bytes.
    DataStore again = back;
    again.selection.reserved = back.selection.reserved; // not copied
    EXPECT_EQ(WriteToString(again), bytes);
}

TEST(DataStoreBinaryXTest, FirstLineMayEndInCarriageReturn) {
    DataStore store = MakeRichStore();
    std::string bytes = WriteToString(store);
    // "QelBinaryX" is 10 characters long, so the return lands just before the newline. The stored
    // checksum is not changed, so the extra byte must not count towards it.
    bytes.insert(10, "\r");
    ExpectSameContent(store, ReadFromString(bytes));
}

TEST(DataStoreBinaryXTest, EveryDamagedByteIsDetectedOutsideNamesAndSettings) {
    DataStore store = MakeRichStore();
    const std::string bytes = WriteToString(store);
    // Bytes the checksum leaves out: the characters of the settings and of
    // the dimension names.
    std::vector<bool> uncovered(bytes.size(), false);
    const auto mark = [&](const std::string& text) {
        // Searching with the closing zero included finds the stored text together with its end.
        // Only the characters are marked below: the zero itself stays covered, and damage to it
        // has to be noticed.
        const size_t at = bytes.find(std::string(text) + '\0');
        ASSERT_NE(at, std::string::npos) << text;
        for (size_t i = 0; i < text.size(); ++i) {
            uncovered[at + i] = true;
        }
    };
    for (int i = 0; i < static_cast<int>(store.settings.GetCount()); ++i) {
        mark(store.settings[i]);
    }
    for (int j = 0; j < store.GetDimensionCount(); ++j) {
        mark(store.dimensions[j].GetName());
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The three patterns change the lowest bit, the highest bit and all bits of the byte.
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            // An uncovered character that turned into zero would end its text early and shift what
            // follows, so neither branch judges that case.
            if (uncovered[i] && damaged[i] != '\0') {
                EXPECT_NO_THROW(ReadFromString(damaged)) << "offset " << i;
            } else if (!uncovered[i]) {
                const std::string text = ThrownText([&] { ReadFromString(damaged); });
                EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt")
                    << "offset " << i << " flip " << int(flip) << ": " << text;
            }
        }
    }
}

TEST(DataStoreBinaryXTest, TruncatedFilesAreRefused) {
    DataStore store = MakeRichStore();
    const std::string bytes = WriteToString(store);
    // Tries each shorter length from the empty input up to one byte less than the whole file.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::string text = ThrownText([&] { ReadFromString(bytes.substr(0, length)); });
        EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt")
            << length << ": " << text;
    }
}

// A block of over a million values is checksummed and ranged beside the
// reading; it must come out as the small ones do.
TEST(DataStoreBinaryXTest, LargeValueBlockRoundTripsAndDamageIsDetected) {
    DataStore store(false);
    store.title = "Large";
    store.AddProperty("Absorbance");
    Dimension wavelength("Wavelength", 1000);
    Dimension time("Time", 1100);
    store.AddDimension(wavelength);
    store.AddDimension(time);
    const int count = store.values.GetCount();
    // 1 property x 1000 x 1100 = 1100000 values, just over the 1048576 asked for here. Smaller
    // dimensions would stop the test from reaching the large-block path.
    ASSERT_GE(count, 1 << 20);
    for (int i = 0; i < count; ++i) {
        // The pattern runs from -100.0 to 996 * 0.5 - 100 = 398.0, so the -250 and 400 set below
        // are the true ends of the range.
        store.values[i] = static_cast<float>(i % 997) * 0.5f - 100.0f;
    }
    store.values[count - 70000] = -250.0f; // the range's ends, late in the block
    store.values[count - 1] = 400.0f;
    const std::string bytes = WriteToString(store);

    const DataStore back = ReadFromString(bytes);
    ExpectSameContent(store, back);
    EXPECT_EQ(back.dataMin, -250.0);
    EXPECT_EQ(back.dataMax, 400.0);

    // The block: after its byte count, up to the history.
    std::string head(12, '\0');
    PutInt32(head, 0, static_cast<uint32_t>(count) * 4);
    // The byte count and the first two values together make a pattern distinct enough to search
    // for. Copying the floats straight from memory relies on the file holding them in the
    // machine's own byte order.
    std::memcpy(head.data() + 4, store.values.GetData(), 8);
    const size_t blockStart = bytes.find(head) + 4;
    // The 4 was already added to the search result, so a failed search shows up as npos + 4, not
    // npos.
    ASSERT_NE(blockStart, std::string::npos + 4);
    const size_t blockEnd = blockStart + static_cast<size_t>(count) * 4;
    ASSERT_LT(blockEnd, bytes.size());
    // First byte of the block, both sides of a 256 KiB boundary, a place well inside, the last
    // byte of the block and the last byte of the file.
    for (size_t offset : {blockStart, blockStart + 262143, blockStart + 262144, blockEnd / 2,
                          blockEnd - 1, bytes.size() - 1}) {
        std::string damaged = bytes;
        damaged[offset] = static_cast<char>(damaged[offset] ^ 0x10);
        const std::string text = ThrownText([&] { ReadFromString(damaged); });
        EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt")
            << offset << ": " << text;
    }
    for (size_t length : {blockStart + 4, blockEnd / 2, blockEnd, bytes.size() - 1}) {
        const std::string text = ThrownText([&] { ReadFromString(bytes.substr(0, length)); });
        EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt")
            << length << ": " << text;
    }

    // An input that reports the whole size but fails in the middle of the
    // block: refused, or (a stream set to throw) its own exception passed on.
    class FailingBuffer : public std::stringbuf {
    public:
        FailingBuffer(const std::string& bytes, std::streamoff failAt)
            : std::stringbuf(bytes, std::ios::in | std::ios::binary), m_failAt(failAt) {}

    protected:
        std::streamsize xsgetn(char* s, std::streamsize n) override {
            // gptr() - eback() is the current read position, so any bulk read that would pass
            // m_failAt throws. Seeking is left to stringbuf, which is why the full size is still
            // reported.
            if (gptr() - eback() + n > m_failAt) {
                throw std::runtime_error("device gone");
            }
            return std::stringbuf::xsgetn(s, n);
        }

    private:
        std::streamoff m_failAt;
    };
    for (const bool throwing : {false, true}) {
        // The block is 4400000 bytes long, so a failure 3000000 bytes in comes after part of it
        // has been delivered.
        FailingBuffer buffer(bytes, static_cast<std::streamoff>(blockStart + 3000000));
        std::istream in(&buffer);
        if (throwing) {
            // istream::read catches what the buffer throws and sets badbit; only with badbit in
            // this mask does it throw the original exception on. Without it the reader just sees a
            // failed stream.
            in.exceptions(std::ios::badbit);
        }
        DataStore into(false);
        const std::string text = ThrownText([&] { into.ReadQelBinaryX(in); });
        if (throwing) {
            EXPECT_EQ(text, "device gone");
        } else {
            EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt") << text;
        }
    }
}

// Loading a file whose value block is large enough to be read in parts at
// once gives what the stream reader gives, and damage in any part, or a
// file cut short, is refused.
TEST(DataStoreBinaryXTest, LargeFileLoadsInPartsLikeTheStreamReader) {
    DataStore store(false);
    store.title = "Parts";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV");
    Dimension wavelength("Wavelength", 1024);
    Dimension time("Time", 1100);
    store.AddDimension(wavelength);
    store.AddDimension(time);
    const int count = store.values.GetCount();
    // 2 properties x 1024 x 1100 = 2252800 values, above the 2097152 asked for, or about 9 MB.
    ASSERT_GE(count, 2 << 20);
    for (int i = 0; i < count; ++i) {
        store.values[i] = static_cast<float>(i % 1009) * 0.25f - 100.0f;
    }
    store.values[count / 3 + 5] = -300.0f; // the range's ends in later parts
    store.values[count - 2] = 500.0f;
    const std::string bytes = WriteToString(store);
    const DataStore streamed = ReadFromString(bytes);
    EXPECT_EQ(streamed.dataMin, -300.0);
    EXPECT_EQ(streamed.dataMax, 500.0);

    const format_fixtures::ScratchDir scratch;
    const std::string path = scratch.File("parts.dsx");
    const auto write = [&path](const std::string& content) {
        // The stream closes when the lambda returns, so everything is on disk before Load opens
        // the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    };
    write(bytes);
    DataStore loaded(false);
    ASSERT_TRUE(loaded.Load(path));
    ExpectSameContent(streamed, loaded);
    EXPECT_EQ(loaded.dataMin, -300.0);
    EXPECT_EQ(loaded.dataMax, 500.0);
    EXPECT_EQ(loaded.history.Format(), streamed.history.Format());
    EXPECT_EQ(loaded.selection.order, streamed.selection.order);

    std::ostringstream history(std::ios::binary);
    store.history.WriteBinary(history);
    // the block, then the history, then the checksum
    const size_t blockStart =
        bytes.size() - 4 - history.str().size() - static_cast<size_t>(count) * 4;
    for (const size_t offset :
         {blockStart, blockStart + static_cast<size_t>(count) * 2, bytes.size() - 9}) {
        std::string damaged = bytes;
        damaged[offset] = static_cast<char>(damaged[offset] ^ 0x04);
        write(damaged);
        DataStore refused(false);
        EXPECT_EQ(ThrownText([&] { refused.Load(path); }), "The file is corrupt.\n") << offset;
    }
    // Three of the four bytes per value are kept, so the file ends three quarters of the way
    // through the block.
    write(bytes.substr(0, blockStart + static_cast<size_t>(count) * 3));
    EXPECT_EQ(ThrownText([&] { loaded.Load(path); }), "The file is corrupt.\n");
    ExpectSameContent(streamed, loaded); // the refused load left it as it was
}

TEST(DataStoreBinaryXTest, HostileCountsAreRefusedBeforeAllocating) {
    DataStore store = MakeRichStore();
    const std::string bytes = WriteToString(store);
    const size_t n = SelectionCountOffset(store);
    ASSERT_EQ(bytes[n], 2);

    struct Patch {
        size_t offset;
        uint32_t value;
    };
    // Steps back from the first name over the four-byte dimension count in front of it.
    const size_t dimensionsAt = bytes.find(std::string("Wavelength -pda1024") + '\0') - 4;
    // Four bytes of dimension count, then 19 characters of name and its closing zero.
    const size_t firstValueCount = dimensionsAt + 4 + 20;
    // Past the second name with its zero (20), its value count (4) and its two values (8) lies the
    // byte count of the value block: 4 x 2 properties x 3 x 2 = 48. The 44 and 52 below are one
    // float too few and too many.
    const size_t blockAt = bytes.find(std::string("Temperature -ramp 1") + '\0') + 20 + 4 + 8;
    const size_t historyAt = blockAt + 4 + 4 * 12;
    ASSERT_EQ(static_cast<uint8_t>(bytes[blockAt]), 48u);
    const std::vector<Patch> patches = {
        {n, 21},                       // selection of 21 dimensions
        {n, 0},                        // selection of none
        {n + 4 + 8 + 16, 0x7FFFFFFF},  // index list count
        {dimensionsAt, 255},           // dimension count
        {firstValueCount, 0},          // dimension without values
        {firstValueCount, 0x10000000}, // more values than the file holds
        {blockAt, 0x0FFFFFFC},         // value block larger than the file
        {blockAt, 44},                 // block smaller than 4 x P x product of V
        {blockAt, 52},                 // and larger
        {historyAt, 0x7FFFFFFF},       // history count
        {historyAt, 0xFFFFFFFF},       // negative history count
    };
    for (const Patch& patch : patches) {
        std::string damaged = bytes;
        PutInt32(damaged, patch.offset, patch.value);
        const std::string text = ThrownText([&] { ReadFromString(damaged); });
        EXPECT_TRUE(text == "The file is corrupt.\n" || text == "This file is corrupt")
            << patch.offset << "=" << patch.value << ": " << text;
    }
}

TEST(DataStoreBinaryXTest, HeaderOnlyForm) {
    DataStore store = MakeRichStore();
    const std::string header = WriteToString(store, true);
    EXPECT_FALSE(store.saved); // a header alone does not hold the data
    const std::string full = WriteToString(store);
    // The same sections without values and history, then a checksum.
    EXPECT_LT(header.size(), full.size());
    // The header-only form is a prefix of the full one up to its own last four bytes, the
    // checksum, which differs because it covers less.
    EXPECT_EQ(full.compare(0, header.size() - 4, header, 0, header.size() - 4), 0);

    for (const std::string* bytes : {&header, &full}) {
        std::istringstream in(*bytes, std::ios::binary);
        DataStore target = MakeRichStore(); // holds values that must not survive
        target.ReadQelBinaryX(in, true);
        EXPECT_EQ(target.title, store.title);
        EXPECT_EQ(target.properties.ToVector(), store.properties.ToVector());
        // The block still gets the size the properties and dimensions call for, but filled with
        // zeros.
        ASSERT_EQ(target.values.GetCount(), 12);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(target.values[i], 0.0f);
        }
        // The target held {1, 0} before, so a header-only read also puts the selection back to its
        // natural order.
        EXPECT_EQ(target.selection.order, (std::vector<int32_t>{0, 1}));
    }
    // A full read must not accept a header as a file that merely has no values.
    EXPECT_EQ(ThrownText([&] { ReadFromString(header); }), "The file is corrupt.\n");
}

TEST(DataStoreBinaryXTest, ArbTokenIsRemovedFromDimensionNames) {
    DataStore store(false);
    store.AddProperty("CircularDichroism");
    store.AddDimension(Dimension("Cell -iter -arb", 2));
    const std::string bytes = WriteToString(store);
    // The store's own name is shortened too, not only the one in the file. Just the token goes;
    // the space before it stays.
    EXPECT_EQ(store.dimensions[0].GetName(), "Cell -iter ");
    EXPECT_EQ(ReadFromString(bytes).dimensions[0].GetName(), "Cell -iter ");
}

TEST(DataStoreBinaryXTest, StoresTheReaderWouldRefuseAreNotWritten) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas below captures anything.
        // Each starts from a new rich store and breaks one rule: at most 255 remarks and 20
        // dimensions, for instance, where 2 + 19 makes 21.
        void (*spoil)(DataStore&);
    };
    const std::vector<Case> cases = {
        {"no dimension",
         [](DataStore& s) {
             s = DataStore(false);
             s.AddProperty("CircularDichroism");
         }},
        {"256 remarks",
         [](DataStore& s) {
             for (int i = 0; i < 256; ++i) {
                 s.AddRemark("r");
             }
         }},
        {"21 dimensions",
         [](DataStore& s) {
             for (int i = 0; i < 19; ++i) {
                 s.AddDimension(Dimension("Repeat", 1.0f));
             }
         }},
        {"value block of the wrong size", [](DataStore& s) { s.values.Reallocate(5); }},
        {"dimension without values", [](DataStore& s) { s.dimensions[0].Set("Wavelength", 0); }},
    };
    for (const Case& c : cases) {
        DataStore store = MakeRichStore();
        c.spoil(store);
        store.saved = false;
        std::ostringstream out(std::ios::binary);
        EXPECT_EQ(ThrownText([&] { store.WriteQelBinaryX(out); }), "Datastore not valid") << c.what;
        // The check has to come before the first byte is written, or a refused store would leave
        // half a file in the stream.
        EXPECT_TRUE(out.str().empty()) << c.what;
        EXPECT_FALSE(store.saved) << c.what;
    }
    // 255 remarks are still fine.
    DataStore store = MakeRichStore();
    while (store.remarks.GetCount() < 255) {
        store.AddRemark("r");
    }
    EXPECT_EQ(ReadFromString(WriteToString(store)).remarks.GetCount(), 255u);
}

TEST(DataStoreBinaryXTest, FileWriteReplacesWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    const format_fixtures::ScratchDir scratch;
    const fs::path folder = scratch.Path();
    const std::string path = scratch.File("run.dsx");

    DataStore store = MakeRichStore();
    ASSERT_TRUE(store.WriteQelBinaryXFile(path));
    std::ifstream in(path, std::ios::binary);
    DataStore back(false);
    back.ReadQelBinaryX(in);
    ExpectSameContent(store, back);
    in.close();
    const auto before = fs::file_size(path);

    // An invalid store leaves the old file and no temporary behind.
    DataStore invalid = MakeRichStore();
    invalid.values.Reallocate(3);
    // An invalid store is reported by an exception, whereas the folder and name problems below
    // give a false return.
    EXPECT_EQ(ThrownText([&] { invalid.WriteQelBinaryXFile(path); }), "Datastore not valid");
    EXPECT_EQ(fs::file_size(path), before);
    // One entry in the folder means that only run.dsx is left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A folder that does not exist: false, nothing saved.
    DataStore other = MakeRichStore();
    other.saved = false;
    EXPECT_FALSE(other.WriteQelBinaryXFile((folder / "missing" / "x.dsx").string()));
    EXPECT_FALSE(other.saved);

    // Not replacing: a file of the name stays as it is and the store stays
    // unsaved; a free name is written.
    std::string why;
    // The last argument forbids replacing. The reason goes into the string passed in, and the
    // later call shows that a null pointer is accepted when the write succeeds.
    EXPECT_FALSE(other.WriteQelBinaryXFile(path, false, &why, false));
    EXPECT_NE(why.find("a file of this name exists"), std::string::npos) << why;
    EXPECT_EQ(fs::file_size(path), before);
    EXPECT_FALSE(other.saved);
    const std::string fresh = (folder / "fresh.dsx").string();
    EXPECT_TRUE(other.WriteQelBinaryXFile(fresh, false, nullptr, false));
    EXPECT_TRUE(fs::exists(fresh));
}
