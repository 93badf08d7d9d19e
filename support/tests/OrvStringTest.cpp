/*
 * Checks a string class whose buffers come in stepped capacities, and the block pools sized to
 * match those steps. Text goes in by construction, assignment or printf-style formatting and is
 * compared through c_str(). An empty result holds no buffer and still reads as "". The pool tests
 * take raw blocks, give them back and watch the chunk count to see when memory is added or
 * dropped.
 */
#include "support/OrvString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OrvString, CapacityClasses) {
    // Up to 1024 the capacity is the smallest class that holds the length, so 33 characters take
    // 64; above that it stops doubling, and 1025 gives 1034.
    struct Case {
        size_t length;
        uint32_t capacity;
    } cases[] = {{1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {1024, 1024}, {1025, 1034}};
    for (const auto& c : cases) {
        std::string text(c.length, 'a');
        OrvString s(text.c_str());
        EXPECT_EQ(s.Capacity(), c.capacity) << c.length;
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(std::string(s.c_str()), text);
    }
}

TEST(OrvString, AssignLimitsAndEmptyTexts) {
    OrvString s;
    EXPECT_FALSE(s.HasBuffer());
    EXPECT_STREQ(s.c_str(), "");
    // A limit of 3 cuts the text, 0 means no limit, and 10 stops at the end of the six characters.
    s.Assign("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    s.Assign("abcdef", 0);
    EXPECT_STREQ(s.c_str(), "abcdef");
    s.Assign("abcdef", 10);
    EXPECT_STREQ(s.c_str(), "abcdef");
    s.Assign(s.c_str()); // its own text: nothing happens
    EXPECT_STREQ(s.c_str(), "abcdef");
    s.Assign(s.c_str() + 2); // a tail of its own text
    EXPECT_STREQ(s.c_str(), "cdef");
    s.Assign(nullptr);
    EXPECT_FALSE(s.HasBuffer());
    s.Assign("x");
    s.Assign("");
    EXPECT_FALSE(s.HasBuffer());
    EXPECT_STREQ(s.c_str(), "");

    OrvString grows("short");
    std::string longText(2000, 'z');
    grows.Assign(longText.c_str());
    EXPECT_EQ(grows.Length(), 2000u);
    OrvString copy(grows);
    EXPECT_EQ(std::string(copy.c_str()), longText);
}

TEST(OrvString, Format) {
    OrvString s;
    s.Format("%s=%d %.3f %5.1e %c%%", "x", -42, 3.14159, 1234.5, 'q');
    EXPECT_STREQ(s.c_str(), "x=-42 3.142 1.2e+03 q%");
    s.Format("%I64d|%lld|%s", static_cast<long long>(1) << 40, -7LL, "after 64-bit arguments");
    EXPECT_STREQ(s.c_str(), "1099511627776|-7|after 64-bit arguments");
    // Each * takes its width from the arguments: 6 pads 12 on the left, 4 with the minus sign pads
    // ab on the right.
    s.Format("%*d|%-*s|", 6, 12, 4, "ab");
    EXPECT_STREQ(s.c_str(), "    12|ab  |");
    s.Format("%.2s", "abcdef");
    EXPECT_STREQ(s.c_str(), "ab");
    // Own text as an argument.
    s.Assign("self");
    // Both arguments point into the string being rewritten, so its old text must last until
    // formatting is done.
    s.Format("%s+%s", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), "self+self");
    // Far more than the estimate of a width-less %s would need.
    std::string big(5000, 'b');
    s.Format("[%s]", big.c_str());
    EXPECT_EQ(s.Length(), 5002u);
    s.Format("%s", "");
    EXPECT_FALSE(s.HasBuffer());
}

TEST(OrvString, NegativePrecisionIsAFormatError) {
    OrvString s;
    s.Format("%.-2f", 1.0); // NOLINT
    EXPECT_STREQ(s.c_str(), "Format Error: %.-2f");
}

TEST(FixedBlockPool, CarvesAChunkAndHandsBlocksOutInAddressOrder) {
    FixedBlockPool pool(44, 2048);
    auto* first = static_cast<unsigned char*>(pool.Allocate());
    auto* second = static_cast<unsigned char*>(pool.Allocate());
    EXPECT_EQ(pool.ChunkCount(), 1u);
    EXPECT_EQ(second - first, 44);
    pool.Free(second);
    EXPECT_EQ(pool.Allocate(), second); // last freed is handed out first
    // Two blocks are out already, so 2046 more use up the chunk's 2048 and the next one opens a
    // second chunk.
    for (int i = 2; i < 2048; ++i)
        pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 1u);
    pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 2u);
    pool.Free(nullptr);
    pool.FreeAll();
    EXPECT_EQ(pool.ChunkCount(), 0u);
}

TEST(FixedBlockPool, StringPoolsHaveTheirSizes) {
    struct Case {
        uint32_t cls, block, perChunk;
    } cases[] = {{32, 44, 2048}, {64, 76, 64}, {128, 140, 64}, {256, 268, 64}, {512, 524, 64}, {1024, 1036, 64}};
    for (const auto& c : cases) {
        FixedBlockPool* p = StringPoolFor(c.cls);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->BlockSize(), c.block);
        EXPECT_EQ(p->BlocksPerChunk(), c.perChunk);
    }
    // The class must match exactly: 33 is not rounded up to 64.
    EXPECT_EQ(StringPoolFor(33), nullptr);
}

} // namespace
