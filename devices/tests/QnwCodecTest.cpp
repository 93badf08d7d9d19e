/*
 * Pins the qnw text and number conversions without a serial line: temperatures and commands going
 * out, replies coming in, and the step and interval chosen for a ramp rate. Replies and rates are
 * tables, so a new case is one more row.
 */
#include "devices/QnwCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(QnwCodec, TemperaturesHaveTwoDecimals) {
    EXPECT_EQ(qnw::FormatTemperature(25.0), "25.00");
    EXPECT_EQ(qnw::FormatTemperature(-5.5), "-5.50");
    // 0.125 is exact in binary, so this is a true tie, and it goes to the even digit: 0.12, not
    // 0.13.
    EXPECT_EQ(qnw::FormatTemperature(0.125f), "0.12");
    EXPECT_EQ(qnw::FormatTemperature(99.999), "100.00");
    EXPECT_EQ(qnw::Command("F1", "TT", "S " + qnw::FormatTemperature(37.0)), "[F1 TT S 37.00]");
}

TEST(QnwCodec, RepliesCarryANumberBeforeTheBracket) {
    // Every reply goes through both parsers, with a status for each: 99999999999 fits a double but
    // not an int, so only the integer parse fails.
    const struct {
        const char* reply;
        uint32_t floatStatus;
        double value;
        uint32_t intStatus;
    } cases[] = {
        {"[F1 CT +25.00]\n", 0, 25.0, 0x10000701},
        {"  [F1 CT -3.5]\n", 0, -3.5, 0x10000701},
        {"[F1 ID 42]\n", 0, 42.0, 0},
        {"[F1 ID +42]", 0, 42.0, 0},
        {"[F1 CT +25.00 ]\n", 0x10000700, 0, 0x10000701},
        {"[F1 CT ?]\n", 0x10000700, 0, 0x10000701},
        {"[F1 CT +25.00", 0x10000700, 0, 0x10000701},
        {"[F1 CT]\n", 0x10000700, 0, 0x10000701},
        {"", 0x10000700, 0, 0x10000701},
        {"[F1 ID 99999999999]\n", 0, 99999999999.0, 0x10000701},
    };
    for (const auto& c : cases) {
        // The -1 must survive a failed parse, which shows that the output is written on success
        // only.
        double value = -1;
        EXPECT_EQ(qnw::ParseFloatReply(c.reply, &value), c.floatStatus) << c.reply;
        if (c.floatStatus == 0)
            EXPECT_DOUBLE_EQ(value, c.value) << c.reply;
        else
            EXPECT_EQ(value, -1) << c.reply;
        int n = -1;
        EXPECT_EQ(qnw::ParseIntReply(c.reply, &n), c.intStatus) << c.reply;
        if (c.intStatus == 0) {
            EXPECT_EQ(n, int(c.value)) << c.reply;
        }
    }
    EXPECT_EQ(qnw::ParseFloatReply("[F1 CT 1.5]", nullptr), 0u);
}

TEST(QnwCodec, RampStepsForRates) {
    // A step of h hundredths every s seconds is a rate of h / 100 * 60 / s: 5 and 3 give 0.05 * 20
    // = 1.0.
    const struct {
        double rate;
        int hundredths;
        int seconds;
    } cases[] = {
        {1.0, 5, 3}, {0.5, 5, 6}, {2.0, 10, 3}, {0.0, 0, 1}, {6.0, 10, 1}, {0.1, 1, 6},
    };
    for (const auto& c : cases) {
        qnw::RampStep s = qnw::FindRampStep(c.rate);
        EXPECT_EQ(s.hundredths, c.hundredths) << c.rate;
        EXPECT_EQ(s.seconds, c.seconds) << c.rate;
    }
    // Rates with no exact step, or no number at all, end at the last interval.
    qnw::RampStep s = qnw::FindRampStep(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.seconds, 63999);
    s = qnw::FindRampStep(1e300);
    EXPECT_EQ(s.seconds, 63999);
}
