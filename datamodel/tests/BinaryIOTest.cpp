/*
 * Checks the stream helpers that binary reading and writing rest on: fixed-width little-endian
 * fields, strings ended by a NUL, and tests of a count against the bytes left. Expected bytes are
 * spelled out, so a change of byte order shows even if writer and reader change together. Short
 * input is reported in two ways, by the stream's fail state for numbers and by an exception for
 * strings and counts.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "datamodel/BinaryIO.h"

#include "TestSupport.h"

namespace {

using test_support::ThrownText;
using test_support::UnseekableBuffer;

} // namespace

TEST(BinaryIOTest, FieldsAreLittleEndian) {
    std::stringstream s;
    WriteInt32(s, -2);
    WriteUInt32(s, 0x01020304u);
    WriteUInt8(s, 0xAB);
    WriteFloat(s, 1.0f);
    WriteCString(s, std::string("hi\0there", 8));
    // 4 + 4 + 1 + 4 bytes of numbers and "hi" with its NUL make 16; the text after the embedded
    // NUL is not written.
    EXPECT_EQ(s.str(), std::string("\xFE\xFF\xFF\xFF\x04\x03\x02\x01\xAB\x00\x00\x80\x3Fhi\0", 16));
    EXPECT_EQ(ReadInt32(s), -2);
    EXPECT_EQ(ReadUInt32(s), 0x01020304u);
    EXPECT_EQ(ReadUInt8(s), 0xAB);
    EXPECT_EQ(ReadFloat(s), 1.0f);
    EXPECT_EQ(ReadCString(s), "hi");
    // Reading a number past the end gives 0 without throwing, so callers must look at the stream
    // state to tell it from a stored 0.
    EXPECT_EQ(ReadInt32(s), 0);
    EXPECT_TRUE(s.fail());
}

TEST(BinaryIOTest, FloatBlocksAreLittleEndianAndAShortInputFails) {
    const float values[3] = {1.0f, -2.0f, 0.5f};
    std::stringstream s;
    WriteFloats(s, values, 3);
    EXPECT_EQ(s.str(), std::string("\x00\x00\x80\x3F\x00\x00\x00\xC0\x00\x00\x00\x3F", 12));
    float back[3] = {};
    EXPECT_TRUE(ReadFloats(s, back, 0));
    EXPECT_TRUE(ReadFloats(s, back, 3));
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -2.0f);
    EXPECT_EQ(back[2], 0.5f);

    // Six bytes hold one and a half floats.
    std::istringstream cut(std::string("\x00\x00\x80\x3F\x00\x00", 6));
    EXPECT_FALSE(ReadFloats(cut, back, 2));
    EXPECT_TRUE(cut.fail());
}

TEST(BinaryIOTest, ReadCStringNeedsItsNul) {
    std::istringstream in(std::string("ab\0cd", 5));
    EXPECT_EQ(ReadCString(in), "ab");
    // The NUL is consumed too, so the next read starts at "cd", which has no NUL and is refused.
    EXPECT_EQ(in.tellg(), 3);
    EXPECT_EQ(ThrownText([&] { ReadCString(in); }), "The file is corrupt.\n");

    std::istringstream empty(std::string("\0", 1));
    EXPECT_EQ(ReadCString(empty), "");
    EXPECT_EQ(ThrownText([&] { ReadCString(empty); }), "The file is corrupt.\n");
}

TEST(BinaryIOTest, RemainingBytesAndCountChecks) {
    std::istringstream in(std::string(10, 'x'));
    in.get();
    EXPECT_EQ(RemainingBytes(in), 9);
    EXPECT_EQ(in.tellg(), 1); // the position is kept
    // With 9 bytes left, two items of 4 bytes fit and three, needing 12, do not.
    EXPECT_TRUE(CountFits(in, 2, 4));
    EXPECT_FALSE(CountFits(in, 3, 4));
    EXPECT_FALSE(CountFits(in, -1, 1));
    EXPECT_TRUE(CountFits(in, 0, 4));
    // 2^62 times 4 is 2^64, which wraps to 0 in 64 bits and would then seem to fit.
    EXPECT_FALSE(CountFits(in, int64_t(1) << 62, 4)); // no overflow
    EXPECT_EQ(ThrownText([&] { CheckCount(in, 10, 1); }), "The file is corrupt.\n");

    UnseekableBuffer buffer("abc");
    std::istream unseekable(&buffer);
    EXPECT_EQ(RemainingBytes(unseekable), -1);
    // With the length unknown, only a negative count can be refused here; the read that follows
    // has to notice the end itself.
    EXPECT_TRUE(CountFits(unseekable, 1000, 4));
    EXPECT_FALSE(CountFits(unseekable, -1, 4));
    EXPECT_EQ(unseekable.get(), 'a');
}
