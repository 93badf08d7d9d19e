/*
 * Checks the QelBinary form of a data store in both directions: what WriteQelBinary produces must
 * come back through ReadQelBinary, and hand-made byte strings show how the reader treats older
 * counts and damaged input. Helpers build the sections in file order (signature, title, remarks,
 * properties, dimensions), and the tests append the value block and history as raw bytes. A read
 * can end in three ways that the tests tell apart: a usable stream, a stream with its bad bit set,
 * or a thrown error.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "FormatFixtures.h"
#include "TestSupport.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"

using format_fixtures::MakeGrid;
using test_support::Int32Bytes;

namespace {

// Two properties over axes of 3 and 2 points give 2 * 3 * 2 = 12 values. They start at 0.25 and go
// up by 1 to 11.25, all exact in a float, so they can be compared with EXPECT_EQ.
DataStore Measured() {
    DataStore store = MakeGrid({{"Wavelength -pda", {200, 210, 220}}, {"Time", {0, 0.5f}}},
                               {"CircularDichroism -cd", "HV"}, 0.25f);
    store.title = "Lysozyme";
    store.AddRemark("first");
    store.AddRemark("second");
    return store;
}

std::string OlderWritten(DataStore& store, bool headerOnly = false) {
    std::ostringstream out;
    store.WriteQelBinary(out, headerOnly);
    return out.str();
}

// The start of a file up to (and including) the property section.
std::string Head(uint32_t remarkCount, const std::vector<std::string>& remarks,
                 const std::vector<std::string>& properties) {
    std::ostringstream out;
    // The line ends in CR LF here, while the writer uses LF alone; cases built on this head get
    // past the signature, so the reader takes both.
    out << "QelBinary\r\n";
    WriteCString(out, "T");
    WriteUInt32(out, remarkCount);
    for (const std::string& r : remarks) {
        WriteCString(out, r);
    }
    WriteInt32(out, static_cast<int32_t>(properties.size()));
    for (const std::string& p : properties) {
        WriteCString(out, p);
    }
    return out.str();
}

// count is written as given and need not match the number of values, so a case can announce more
// points than follow.
std::string OneDimension(int32_t count, const std::vector<float>& values) {
    std::ostringstream out;
    WriteInt32(out, 1);
    WriteCString(out, "X");
    WriteInt32(out, count);
    for (float v : values) {
        WriteFloat(out, v);
    }
    return out.str();
}

} // namespace

TEST(OlderBinaryTest, RoundTripKeepsTheStoreAndTurnsHistoryIntoOldComments) {
    DataStore store = Measured();
    store.formatName = "QelBinaryX";
    const std::string bytes = OlderWritten(store);
    EXPECT_EQ(store.formatName, "QelBinaryX"); // the writer leaves the store alone
    // The signature is fixed text and not formatName: QelBinaryX, the name set above, is one the
    // reader refuses.
    EXPECT_EQ(bytes.substr(0, 10), "QelBinary\n");

    DataStore read(true);
    std::istringstream in(bytes);
    read.ReadQelBinary(in, false);
    // good() also rules out the end-of-file bit, so the reader must stop right after the last
    // counted byte and not try to read beyond it.
    ASSERT_TRUE(in.good());
    EXPECT_EQ(read.title, "Lysozyme");
    ASSERT_EQ(read.remarks.GetCount(), 2u);
    EXPECT_EQ(read.remarks[1], "second");
    EXPECT_EQ(read.properties[0], "CircularDichroism -cd");
    ASSERT_EQ(read.GetDimensionCount(), 2);
    EXPECT_EQ(read.dimensions[0].GetName(), "Wavelength -pda");
    EXPECT_EQ(read.dimensions[1][1], 0.5f);
    ASSERT_EQ(read.values.GetCount(), 12);
    for (int64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(read.values[i], 0.25f + static_cast<float>(i));
    }
    EXPECT_EQ(read.dataMin, 0.25);
    EXPECT_EQ(read.dataMax, 11.25);
    EXPECT_FALSE(read.attributes.IsCFRCompliant());

    // One old comment per written entry; the reading adds none of its own.
    ASSERT_EQ(read.history.GetCount(), store.history.GetCount());
    const HistoryEntry& comment = read.history[0];
    EXPECT_EQ(comment.GetKind(), 1);
    EXPECT_EQ(comment.GetAction(), "Old Comment");
    EXPECT_EQ(comment.GetDetail(), store.history[0].Format());
}

TEST(OlderBinaryTest, HeaderOnlyFormAndOldFormCounts) {
    DataStore store = Measured();
    DataStore header(true);
    std::istringstream in(OlderWritten(store, true));
    header.ReadQelBinary(in, true);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(header.GetDimensionCount(), 2);
    EXPECT_EQ(header.values.GetCount(), 12);
    // The header alone still sizes the block, but the values stay zero; in the full file value 5
    // is 5.25.
    EXPECT_EQ(header.values[5], 0.0f);

    // A remark count of 65536 or more is the first bytes of one old remark.
    std::string old = "QelBinary\n";
    old += std::string("T") + '\0';
    // Taken as a little-endian integer, the first four bytes are 0x04030201 = 67305985, far above
    // 65535, so they belong to the remark's text.
    old += std::string("\x01\x02\x03\x04old", 7) + '\0';
    // One property and one point need a block of 4 * 1 * 1 = 4 bytes. The first zero after that
    // size is the value 0.0f, the second is the history count.
    old += Int32Bytes(1) + std::string("CD") + '\0' + OneDimension(1, {5}) + Int32Bytes(4) +
           Int32Bytes(0) + Int32Bytes(0);
    DataStore oldStore(true);
    std::istringstream oldIn(old);
    oldStore.ReadQelBinary(oldIn, false);
    ASSERT_EQ(oldStore.remarks.GetCount(), 1u);
    EXPECT_EQ(oldStore.remarks[0], std::string("\x01\x02\x03\x04old"));
    // A history count of 0 is one empty old text.
    ASSERT_EQ(oldStore.history.GetCount(), 1);
    EXPECT_EQ(oldStore.history[0].GetDetail(), "");
    EXPECT_FALSE(oldIn.fail());
}

TEST(OlderBinaryTest, RefusesDamagedFiles) {
    // (file, bad bit expected; otherwise the corrupt-file text)
    const std::string head = Head(0, {}, {"CD"});
    // With one property and two points the block size must be 4 * 1 * 2 = 8: a size of 4 is wrong
    // in itself, a size of 8 with 4 bytes left is cut short. The count 40000 is below 65536, so it
    // is taken as a number of remarks.
    const std::pair<std::string, bool> cases[] = {
        {"QelBinaryX\n", true},
        {Head(0, {}, {}) + OneDimension(1, {1}), true},          // P = 0
        {Head(0, {}, std::vector<std::string>(300, "P")), true}, // P > 255
        {Head(40000, {"a"}, {"CD"}), false},                     // remarks missing
        {head + OneDimension(0x7FFFFFFF, {1, 2}), false},        // V beyond input
        {head + OneDimension(-5, {}), false},                    // negative V
        {head + OneDimension(2, {1, 2}) + Int32Bytes(4) + std::string(4, '\0'), false}, // B != 4PN
        {head + OneDimension(2, {1, 2}) + Int32Bytes(8) + std::string(4, '\0'),
         false}, // block cut short
        {head + OneDimension(1, {1}) + Int32Bytes(4) + std::string(4, '\0') + Int32Bytes(200),
         false}, // H texts
    };
    for (const auto& [bytes, bad] : cases) {
        DataStore store(true);
        std::istringstream in(bytes);
        if (bad) {
            EXPECT_NO_THROW(store.ReadQelBinary(in, false));
            EXPECT_TRUE(in.bad()) << bytes.size();
        } else {
            try {
                store.ReadQelBinary(in, false);
                ADD_FAILURE() << "no error for a file of " << bytes.size() << " bytes";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "The file is corrupt.\n");
            }
        }
    }

    // Two hundred dimensions of 1000 values would need far more values than
    // the format holds: refused before the block is sized.
    std::ostringstream huge;
    huge << head;
    WriteInt32(huge, 200);
    for (int d = 0; d < 200; ++d) {
        WriteCString(huge, "D");
        WriteInt32(huge, 1000);
        for (int i = 0; i < 1000; ++i) {
            WriteFloat(huge, 0);
        }
    }
    // All 200 axes are complete in the input and header-only reading needs no value block, so the
    // throw can only come from the size.
    DataStore store(true);
    std::istringstream in(huge.str());
    EXPECT_THROW(store.ReadQelBinary(in, true), std::exception);
}

TEST(OlderBinaryTest, WriterRefusesStoresItsReaderWouldNotTakeBack) {
    DataStore noProperty = MakeGrid({{"Time", {0, 1}}}, {});
    DataStore uninitialised(true);
    uninitialised.AddProperty("CD");
    uninitialised.dimensions.Resize(1);
    uninitialised.dimensions[0] = Dimension("Time", 3);
    for (DataStore* store : {&noProperty, &uninitialised}) {
        std::ostringstream out;
        try {
            store->WriteQelBinary(out, false);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Datastore not valid");
        }
        // The store is checked before the first byte goes out, so a refusal leaves an empty stream
        // and not half a file.
        EXPECT_TRUE(out.str().empty());
    }
}
