// Memory for large pictures, and the fills and copies that share a large
// area out between threads: every word of the area and none outside it.

#include "support/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

TEST(LargeBuffer, GivesWritableMemoryOfAtLeastTheSizeAndReusesItWhenLargeEnough) {
    for (const std::size_t bytes :
         {std::size_t(1), std::size_t(4096), std::size_t(1) << 20, (std::size_t(3) << 20) + 5, (std::size_t(17) << 20) + 5}) {
        support::LargeBuffer buffer(bytes);
        ASSERT_NE(buffer.data(), nullptr) << bytes;
        EXPECT_GE(buffer.size(), bytes);
        auto* const bytesOf = static_cast<unsigned char*>(buffer.data());
        bytesOf[0] = 1;
        bytesOf[bytes - 1] = 2;
        void* const before = buffer.data();
        buffer.Reserve(bytes / 2);
        EXPECT_EQ(buffer.data(), before) << "a smaller need keeps the buffer";
        buffer.Reserve(bytes * 2 + 1);
        EXPECT_GE(buffer.size(), bytes * 2 + 1);
        static_cast<unsigned char*>(buffer.data())[bytes * 2] = 3;

        support::LargeBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_NE(moved.data(), nullptr);
        moved.Release();
        EXPECT_EQ(moved.data(), nullptr);
    }
    support::LargeBuffer none(0);
    EXPECT_EQ(none.data(), nullptr);
}

// Areas of one and of many pieces: rows shorter than a piece, rows longer
// than one, one long row, and no area at all. The padding after each row
// must keep its words.
TEST(LargeBuffer, FillsAndCopiesEveryWordOfTheAreaAndNoneBesideIt) {
    struct Area {
        std::size_t width, rows, padding;
    };
    constexpr std::size_t kPiece = (std::size_t(1) << 20) / 4;
    const Area areas[] = {{0, 4, 3},      {7, 0, 1},          {10, 3, 6},           {1000, 2000, 3},
                          {kPiece, 3, 0}, {kPiece + 17, 3, 5}, {3 * kPiece + 1, 1, 2}, {4096, 2160, 0}};
    constexpr std::uint32_t kOutside = 0xDEADBEEF;
    for (const Area& a : areas) {
        const std::size_t stride = a.width + a.padding;
        std::vector<std::uint32_t> target(stride * a.rows + 1, kOutside);
        support::FillWords(target.data(), a.width, a.rows, stride, 0xFFFFFFFFu);
        std::vector<std::uint32_t> source(a.width * a.rows + 1);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::uint32_t>(i * 2654435761u);
        std::vector<std::uint32_t> copy(stride * a.rows + 1, kOutside);
        support::CopyWords(copy.data(), stride, source.data(), a.width, a.width, a.rows);
        for (std::size_t r = 0; r < a.rows; ++r)
            for (std::size_t c = 0; c < stride; ++c) {
                const bool inside = c < a.width;
                const std::size_t at = r * stride + c;
                ASSERT_EQ(target[at], inside ? 0xFFFFFFFFu : kOutside)
                    << a.width << " x " << a.rows << ", row " << r << " word " << c;
                ASSERT_EQ(copy[at], inside ? source[r * a.width + c] : kOutside)
                    << a.width << " x " << a.rows << ", row " << r << " word " << c;
            }
        EXPECT_EQ(target.back(), kOutside);
        EXPECT_EQ(copy.back(), kOutside);
    }
}

} // namespace
