// The numbers other windows rely on and the typed values messages carry.

#include "shell/PrivateMessages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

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

// A message's value type is declared once; a message of words has none, so
// a typed post or read of it does not compile.
template <unsigned M>
concept HasMessageValue = requires { typename MessageValue<M>::type; };
static_assert(HasMessageValue<WM_DETECTOR_HV> && HasMessageValue<WM_KSHU_TEMPERATURE>);
static_assert(!HasMessageValue<WM_REFRESH> && !HasMessageValue<WM_ACQUIRE_EVENT>);
static_assert(std::is_same_v<MessageValueT<WM_MONO_WAVELENGTH>, msg::Nanometres>);
static_assert(std::is_same_v<MessageValueT<WM_SIGNAL_VALUE>, msg::LiveSignal>);

TEST(PrivateMessagesTest, ATypedValueArrivesWholeAndOnlyAsItsOwnMessage) {
    // Values no pair of 32-bit words would carry unchanged through a sign
    // extension or a narrowing.
    for (double nm : {0.0, -0.0, 263.5, -1.0e-300, std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(nm);
        const PrivateMessage m = PrivateMessage::Make<WM_MONO_WAVELENGTH>({nm});
        EXPECT_EQ(m.message, WM_MONO_WAVELENGTH);
        ASSERT_NE(m.Value<WM_MONO_WAVELENGTH>(), nullptr);
        EXPECT_EQ(std::bit_cast<uint64_t>(m.Value<WM_MONO_WAVELENGTH>()->nm),
                  std::bit_cast<uint64_t>(nm));
        // The bandwidth has the same type but is another message.
        EXPECT_EQ(m.Value<WM_MONO_BANDWIDTH>(), nullptr);
    }
    const PrivateMessage nan = PrivateMessage::Make<WM_CD_CALIBRATION_VALUE>({NAN});
    EXPECT_TRUE(std::isnan(nan.Value<WM_CD_CALIBRATION_VALUE>()->value));
    const PrivateMessage hv = PrivateMessage::Make<WM_DETECTOR_HV>({-2.5f});
    EXPECT_EQ(hv.Value<WM_DETECTOR_HV>()->volts, -2.5f);

    // A message of that number that came without its value reads as none.
    PrivateMessage words;
    words.message = WM_DETECTOR_HV;
    words.wParam = 0x3F800000u;
    EXPECT_FALSE(words.HasValue());
    EXPECT_EQ(words.Value<WM_DETECTOR_HV>(), nullptr);
}

} // namespace
