// The numbers other windows rely on and the packing of doubles and floats
// into the two words of a message.

#include "shell/PrivateMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(PrivateMessagesTest, NumbersSharedWithOtherWindows) {
    EXPECT_EQ(WM_USER, 0x400u);
    EXPECT_EQ(WM_REFRESH, 0x429u);
    EXPECT_EQ(WM_RELAY_TO_PANES, 0x412u);
    EXPECT_EQ(WM_SIGNAL_PAGE_CHANGED, 0x658u);
    EXPECT_EQ(WM_IDLE_TIMER, 0x4BEu);
    EXPECT_EQ(WM_SSC_TEMPERATURE, WM_KSHU_TEMPERATURE);
    EXPECT_EQ(WM_SSHU_NOTIFY_448, 0x448u);
    EXPECT_EQ(WM_PDA_NOTIFY + kPdaNotifyChannels - 1, 0x456u);
    EXPECT_EQ(WM_CCD_APPLY_ALL, 0x75Eu);
}

TEST(PrivateMessagesTest, ADoubleTravelsLowWordFirst) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             263.5,
                             -1.0e-300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        SCOPED_TRACE(v);
        const MessageWords w = PackDouble(v);
        EXPECT_EQ(std::bit_cast<uint64_t>(UnpackDouble(w.wParam, w.lParam)),
                  std::bit_cast<uint64_t>(v));
        // A receiver whose lParam arrived sign-extended reads the same value.
        const int64_t extended = static_cast<int32_t>(w.lParam);
        EXPECT_EQ(std::bit_cast<uint64_t>(UnpackDouble(w.wParam, static_cast<uint64_t>(extended))),
                  std::bit_cast<uint64_t>(v));
    }
    const MessageWords one = PackDouble(1.0); // 0x3FF0000000000000
    EXPECT_EQ(one.wParam, 0u);
    EXPECT_EQ(one.lParam, 0x3FF00000u);
    EXPECT_TRUE(std::isnan(UnpackDouble(PackDouble(NAN).wParam, PackDouble(NAN).lParam)));
}

TEST(PrivateMessagesTest, AFloatTravelsAsItsBitPattern) {
    EXPECT_EQ(PackFloat(1.0f), 0x3F800000u);
    for (float v : {0.0f, -2.5f, 21.37f, std::numeric_limits<float>::denorm_min()})
        EXPECT_EQ(UnpackFloat(PackFloat(v)), v);
    // Only the low 32 bits count.
    EXPECT_EQ(UnpackFloat(0xFFFFFFFF00000000ull | PackFloat(-2.5f)), -2.5f);
}

} // namespace
