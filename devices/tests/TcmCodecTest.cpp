/*
 * Checks the text frames exchanged with the TCM controller in both directions. BuildFrame wraps a
 * payload as start byte 0x01, block letter, two-digit length, payload and two hexadecimal checksum
 * digits; the payload functions turn parameter blocks into fields that end in semicolons.
 * DecodeReply goes the other way: it looks for good frames in the received bytes, writes their
 * values into a Parameters mirror and reports the number of frames and an error code.
 */
#include "devices/TcmCodec.h"

#include <gtest/gtest.h>

#include <string>

using namespace tcm;

namespace {

// A frame with a checksum of our own choosing.
std::string FrameWithChecksum(char letter, const std::string& payload, const std::string& sum) {
    // The checksum digits close the frame, so replacing the last two characters leaves letter,
    // length and payload valid.
    std::string frame = BuildFrame(letter, payload);
    return frame.substr(0, frame.size() - 2) + sum;
}

} // namespace

TEST(TcmFrames, StatusRequestIsSixBytes) {
    // 0x01 + 0x6A + 0x30 + 0x30 = 0xCB; an empty payload still sends its length, 00.
    EXPECT_EQ(BuildFrame('j', ""), std::string("\x01j00CB", 6));
    // Checksum of every byte before it, two upper-case hex digits.
    std::string frame = BuildFrame('m', "1;100;");
    EXPECT_EQ(frame.substr(0, 10), std::string("\x01m061;100;", 10));
    unsigned sum = 0;
    for (char c : frame.substr(0, 10))
        sum += static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    EXPECT_EQ(frame.substr(10), hex);
}

TEST(TcmFrames, BlockPayloadsOfTheDefaults) {
    Parameters p;
    EXPECT_EQ(ControlPayload(p.control), "4;50;2.5;0.625;1;0;0;");
    EXPECT_EQ(SetpointPayload(p.setpoint), "1;20;100;0;");
    EXPECT_EQ(AlarmPayload(p.alarms), "3;-6;109;-1;1;-10;110;");
    EXPECT_EQ(SensorPayload(p.sensor), "1;0;1;0;C;0;");
    EXPECT_EQ(OutputPayload(p.output), "1;-99.9;99.9;100;");
    EXPECT_EQ(HoldPayload(p.hold), "1;100;");
    EXPECT_EQ(AcknowledgePayload(true), "1;;8;16;82;");
    EXPECT_EQ(AcknowledgePayload(false), "0;;8;16;82;");
    EXPECT_EQ(FormatNumber(38.6f), "38.6");
    EXPECT_EQ(FormatNumber(1.687f), "1.687");
    // Numbers keep six significant digits and drop trailing zeros, so 1/3 ends at 0.333333 and
    // 38.6f does not show its float error.
    EXPECT_EQ(FormatNumber(1.0f / 3.0f), "0.333333");
}

TEST(TcmFrames, ProfilePayloadByKind) {
    ProfileBlock b;
    b.kind = 1;
    EXPECT_EQ(ProfilePayload(b), "1;");
    b.kind = 2;
    EXPECT_EQ(ProfilePayload(b), "2;10;20;25;50;50;0;0;");
    b.kind = 4;
    b.intD = 7;
    b.flagE = true;
    b.flagB = true;
    // The last field joins two values with no semicolon between them: intD 7 and a flag 1 make 71.
    EXPECT_EQ(ProfilePayload(b), "4;0;0;0;1;0;71;");
    b.kind = 3;
    b.p[0] = 25.0f;
    b.p[1] = 40.0f;
    b.p[2] = 0.5f / 60.0f;
    b.p[3] = b.p[4] = b.p[5] = 0.0f;
    // The block still has the intD and flags set for kind 4, hence the same 1;0;71 at the end.
    EXPECT_EQ(ProfilePayload(b), "3;10;25;40;0.00833333;0;0;0;0;0;0;1;0;71;");
}

TEST(TcmReplies, BlocksDecodeIntoTheMirror) {
    Parameters p;
    std::string reply = BuildFrame('j', "21.5;22.75;1;3.5;7;8;0;9.25;OK  ;5;1;") +
                        BuildFrame('d', "2;-5;100;-2;2;-11;111;");
    DecodeResult r = DecodeReply(reply, p);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.error, 0u);
    EXPECT_TRUE(r.sawStatus);
    EXPECT_FLOAT_EQ(p.status.setpointReading, 21.5f);
    EXPECT_FLOAT_EQ(p.status.temperatureReading, 22.75f);
    EXPECT_TRUE(p.status.flag1);
    EXPECT_EQ(p.status.int2, 8);
    // The text is taken as it stands, trailing spaces included.
    EXPECT_EQ(p.status.text, "OK  ");
    EXPECT_EQ(p.status.reportInt, 5);
    EXPECT_TRUE(p.status.reportFlag);
    EXPECT_EQ(p.alarms.mode, 2);
    EXPECT_FLOAT_EQ(p.alarms.alarmMax, 100.0f);
    EXPECT_FLOAT_EQ(p.alarms.absoluteMin, -11.0f);

    DecodePayload('f', "2;0.5;1.5;-0.25;F;1;", p);
    EXPECT_EQ(p.sensor.type, 2);
    EXPECT_EQ(p.sensor.unit, 'F');
    EXPECT_TRUE(p.sensor.averaging);
    DecodePayload('l', "4;0;12;3;7;8;6;", p);
    EXPECT_EQ(p.profile.count, 12);
    EXPECT_FALSE(p.profile.reportFlag);
    // The fields 7;8;6 do not follow the index order: p[7] and p8 come before p[6].
    EXPECT_FLOAT_EQ(p.profile.p[7], 7.0f);
    EXPECT_FLOAT_EQ(p.profile.p8, 8.0f);
    EXPECT_FLOAT_EQ(p.profile.p[6], 6.0f);
    DecodePayload('y', "0;", p);
    EXPECT_FALSE(p.acknowledge);
}

TEST(TcmReplies, DamagedRepliesAreSkippedOrRefused) {
    const std::string good = BuildFrame('j', "1;30;0;0;0;0;0;0;abcd;0;0;");
    // This frame carries 99 and the good one 30, so the temperature shows which of them was
    // decoded.
    const std::string badSum = FrameWithChecksum('j', "1;99;0;0;0;0;0;0;abcd;0;0;", "00");
    // The literal is split because the d after \xE9 would be read as a further hexadecimal digit.
    // BuildFrame gives the frame a matching checksum, so it is the byte itself that gets it
    // refused.
    std::string highByte = BuildFrame('j', "1;99;0;0;0;0;0;0;ab\xE9"
                                           "d;0;0;");
    const struct {
        const char* what;
        std::string bytes;
        int frames;
        uint32_t error;
    } cases[] = {
        {"bad checksum, then good", badSum + good, 1, 0},
        {"byte above 0x7F, then good", highByte + good, 1, 0},
        {"mismatching checksum", FrameWithChecksum('j', "1;30;", "ab"), 0, 0x102C0300},
        {"noise around a frame", "\r\nxx" + good + "\n", 1, 0},
        {"bad length digit", std::string("\x01j0x12345678", 12), 0, 0x102C0300},
        {"cut inside a frame", good.substr(0, good.size() - 3), 0, 0x102C0200},
        {"cut inside the header", std::string("\x01j0", 3), 0, 0x102C0200},
        {"no start byte at all", "hello", 0, 0x102C0300},
        {"only a bad frame", badSum, 0, 0x102C0300},
    };
    for (const auto& c : cases) {
        Parameters p;
        DecodeResult r = DecodeReply(c.bytes, p);
        // In the table 0x102C0200 goes with bytes that end inside a frame and 0x102C0300 with
        // damage or no frame; one good frame is enough for error 0.
        EXPECT_EQ(r.frames, c.frames) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // Refused input leaves the mirror alone, here at its initial 0.0.
        EXPECT_FLOAT_EQ(p.status.temperatureReading, c.frames ? 30.0f : 0.0f) << c.what;
    }
    // A checksum given in lower-case hexadecimal is accepted.
    std::string frame = BuildFrame('y', "1;");
    for (char& ch : frame)
        if (ch >= 'A' && ch <= 'F')
            ch = char(ch - 'A' + 'a');
    Parameters p;
    EXPECT_EQ(DecodeReply(frame, p).frames, 1);
}
