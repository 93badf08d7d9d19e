// Conversions of the APD, PEM and photodiode-array devices and of frames.
#include "eu/EUModuleUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double kUnitsNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ModuleUnits, APDWordsRoundClampAndReadBack) {
    struct Case {
        const char* what;
        uint32_t got, want;
    } cases[] = {
        {"bias 1000 V", EUAPDBiasWord(1000.0), 32768},
        {"bias past the word", EUAPDBiasWord(2500.0), 65535},
        {"bias below 0", EUAPDBiasWord(-5.0), 0},
        {"bias NaN", EUAPDBiasWord(kUnitsNaN), 0},
        {"unipolar top", EUAPDUnipolarDarkWord(1030.22), 65535},
        {"unipolar 0", EUAPDUnipolarDarkWord(0.0), 0},
        {"bipolar bottom", EUAPDBipolarDarkWord(-515.11), 0},
        {"bipolar top", EUAPDBipolarDarkWord(515.11), 65535},
        {"auto-zero 800 V", EUAPDAutoZeroHVWord(800.0), 52429},
        {"auto-zero 1000 V", EUAPDAutoZeroHVWord(1000.0), 65535},
        {"auto-zero 2000 ms", EUAPDAutoZeroTimeWord(2000.0), 100},
        {"auto-zero 30 s", EUAPDAutoZeroTimeWord(30000.0), 1000},
        {"auto-zero 10 ms", EUAPDAutoZeroTimeWord(10.0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    EXPECT_DOUBLE_EQ(EUAPDBiasVolts(32768), 1000.0);
    EXPECT_DOUBLE_EQ(EUAPDUnipolarDark(65535), 65535 * 0.01571990966796875);
    EXPECT_DOUBLE_EQ(EUAPDBipolarDark(32768), 0.0);
    EXPECT_DOUBLE_EQ(EUAPDBipolarDark(0), -32768 * 0.01571990966796875);
}

TEST(ModuleUnits, APDTemperatures) {
    EXPECT_NEAR(EUAPDAnalogueTemperature(2048 + 81), 3.955, 0.001);
    EXPECT_NEAR(EUAPDAnalogueTemperature(2048 + 82), 4.004, 0.001);
    EXPECT_NEAR(EUAPDAnalogueTemperature(2048 + 1639), 80.03, 0.001);
    EXPECT_DOUBLE_EQ(EUAPDAnalogueTemperature(2048), 0.0);

    // 24 bits: the high word's 16 bits, then the low word's low byte.
    EXPECT_EQ(EUAPDDigitalTemperatureCode(0x1234, 0xFF56), 0x123456u);
    const uint32_t code = 2000000; // about 23.8 degrees
    EXPECT_NEAR(EUAPDDigitalTemperature(code), 23.84, 0.01);
    // Bit 23 does not count.
    EXPECT_DOUBLE_EQ(EUAPDDigitalTemperature(code | 0x800000), EUAPDDigitalTemperature(code));
    for (uint32_t none : {0x000000u, 0x7FFFFFu, 0x800000u, 0xFFFFFFu})
        EXPECT_TRUE(EUAPDIsNoReadingCode(none)) << none;
    EXPECT_FALSE(EUAPDIsNoReadingCode(code));
}

TEST(ModuleUnits, PEMAmplitude) {
    EXPECT_EQ(EUPEMAmplitudeWord(2.5), 32768);
    EXPECT_EQ(EUPEMAmplitudeWord(5.0), 65535);
    EXPECT_EQ(EUPEMAmplitudeWord(0.0), 0);
    EXPECT_DOUBLE_EQ(EUPEMAmplitudeVolts(32768), 2.5);
    EXPECT_DOUBLE_EQ(EUPEMAmplitudeVolts(1), 7.62939453125e-5);
}

TEST(ModuleUnits, PhotodiodeArrayWords) {
    EXPECT_EQ(EUPDAIntegrationWord(1000), 50);
    EXPECT_EQ(EUPDAIntegrationUs(50), 1000);
    EXPECT_EQ(EUPDAScanWord(1000), 23); // 22.79
    EXPECT_EQ(EUPDAScanUs(23), 1009);

    struct Offset {
        double volts;
        uint16_t word;
        double clamped;
    } offsets[] = {
        {3.0, 32767, 2.49992}, {-3.0, 0x8000, -2.5}, {-0.0001, 0xFFFF, -0.0001},
        {0.0, 0, 0.0},         {1.0, 13107, 1.0},    {kUnitsNaN, 0x8000, -2.5},
    };
    for (const Offset& o : offsets) {
        EXPECT_EQ(EUPDAOffsetWord(o.volts), o.word) << o.volts;
        EXPECT_DOUBLE_EQ(EUPDAClampOffset(o.volts), o.clamped) << o.volts;
    }
    EXPECT_DOUBLE_EQ(EUPDAOffsetVolts(0xFFFF), -7.62939453125e-05);
    EXPECT_DOUBLE_EQ(EUPDAOffsetVolts(0x8000), -2.5);

    const int sizes[] = {0, 256, 512, 1024, 0};
    for (uint32_t code = 0; code <= 4; ++code)
        EXPECT_EQ(EUPDAArraySize(code), sizes[code]) << code;
}

TEST(ModuleUnits, FrameVolts) {
    // 2^23 counts are 10 V.
    EXPECT_DOUBLE_EQ(EUFrameCountVolts(1 << 23, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(EUFrameCountVolts(-(1 << 22), 0.25), -4.75);
    EXPECT_DOUBLE_EQ(EUSpectrumVolts(65536), 2.5);
}

} // namespace
