#include <cmath>
#include <cstring>

#include "CardFixture.h"

namespace {

constexpr int32_t kKey = ZIRVAN_FLASH_KEY;

int Type(const Block& comms, int slot) {
    return comms[252 - 5 * slot] >> 8;
}

// Lamp value the engine reports at a wavelength in tenths of a nanometre.
int LampAt(int tenths) {
    double x = std::exp(-((tenths / 10.0) - 160.0) / 100.0) * 52428.0 + 16384.0 - 2500.0;
    x = std::fmin(std::fmax(x, 90.0), 65535.0);
    return static_cast<int>(x + 0.5);
}

} // namespace

TEST_F(CardTest, LibraryAnswersAsAnEmulator) {
    EXPECT_EQ(card.emulator() & 0xFF, 1);
    EXPECT_STREQ(card.version(), "2.4.3.0000 Sep 10 2014 12:08:20 ");
    EXPECT_EQ(card.getLastError(), 0);
    int32_t version = 7;
    EXPECT_EQ(card.driverVersionNumber(&version), 0);
    EXPECT_EQ(version, 0);
    int32_t count = -5;
    int32_t points[4] = {};
    EXPECT_EQ(card.driveProfiles(1, &count, 0, nullptr), 0);
    EXPECT_EQ(card.driveProfiles(1, nullptr, 2, points), 0);
    EXPECT_EQ(card.driveProfiles(1, &count, 2, points), 1);
    EXPECT_EQ(card.driveProfiles(1, nullptr, 0, nullptr), 1);
    EXPECT_EQ(count, -5);
}

TEST_F(CardTest, CommsStatusDescribesTheEmulatedUnit) {
    const Block s = Status(-1);
    EXPECT_EQ(s[0], 256);
    EXPECT_EQ(s[255], 0x3002); // command word, result nibble 0
    EXPECT_EQ(s[4] >> 8, 1);   // fibre-optic comms module
    EXPECT_EQ(s[201], 47);
    EXPECT_EQ(s[202], 47);
    const int types[10] = {3, 4, 4, 2, 0xFF, 6, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(Type(s, slot), types[slot]) << "slot " << slot;
    // Detectors 4 (DC) and 5 (AC) on the modulator module, 3 on the PMT
    // module, two transducer channels on the K module.
    EXPECT_EQ(s[250], 0x54);
    EXPECT_EQ(s[249], 0x21);
    EXPECT_EQ(s[235], 3);
    EXPECT_EQ(s[234], 0x11);
    EXPECT_EQ(s[224], 0x33);
    EXPECT_EQ(s[121], 1); // AC sub-channel enables
    EXPECT_EQ(s[170], 1); // trigger mode word
    EXPECT_EQ(s[171], 250);
    // Rack temperature near 37 degrees (word x 0.048828125 - 100).
    const double rack = s[183] * 0.048828125 - 100.0;
    EXPECT_GT(rack, 33.0);
    EXPECT_LT(rack, 41.0);
}

TEST_F(CardTest, UnitSettingsShowInTheCommsStatus) {
    EXPECT_EQ(Command(0x300D, 0), 0);    // trigger mode 1
    EXPECT_EQ(Command(0x300F, 1000), 0); // 100 microseconds
    EXPECT_EQ(Command(0x300E, 5, 1, 0, 1), 0);
    const Block s = Status(-1);
    EXPECT_EQ(s[170], 0);
    EXPECT_EQ(s[171], 1000);
    EXPECT_EQ(s[121], 1 + 0 + 4);
}

TEST_F(CardTest, ModuleStatusImagesCarryWhatTheControlProgramReads) {
    int32_t result = 0;
    Status(4, &result);
    EXPECT_EQ(result, 0x10000002);
    Status(10, &result);
    EXPECT_EQ(result, 0x10000002);

    const Block pmt = Status(3);
    EXPECT_EQ(pmt[2] >> 8, 2);
    EXPECT_EQ(pmt[244], 3);
    EXPECT_NE(pmt[240], 0);

    const Block pem = Status(0);
    EXPECT_EQ(pem[2] >> 8, 3);
    EXPECT_EQ(pem[244], 4); // DC channel: detector 4
    EXPECT_EQ(pem[243], 5); // AC channel: detector 5
    EXPECT_EQ(pem[240], 1);
    EXPECT_EQ(pem[239], 2);
    EXPECT_EQ(pem[180], 2); // modulator running; bit 1 set
    EXPECT_EQ(pem[177], 200);

    const Block cm = Status(1);
    EXPECT_EQ(cm[2] >> 8, 4);
    EXPECT_EQ(cm[244], 1);
    EXPECT_EQ(cm[243], 2);
    // Motor status from base word 198 (channel 1) and 169 (channel 2).
    EXPECT_EQ(cm[198 + 20], 219);           // mode
    EXPECT_EQ(Word32(cm, 198 + 6), 80000u); // target
    EXPECT_EQ(Word32(cm, 198 + 8), 80000u); // current position
    EXPECT_EQ(Word32(cm, 198 + 4), 0u);     // no move outstanding
    EXPECT_EQ(cm[198 + 1] & 1, 1);          // ready
    EXPECT_EQ(Word32(cm, 169 + 6), 8000u);
    EXPECT_EQ(Word32(cm, 169 + 8), 8000u);
    EXPECT_EQ(cm[169 + 19], 41); // profiled speed
    EXPECT_EQ(Status(2)[244], 3);

    const Block k = Status(5);
    EXPECT_EQ(k[2] >> 8, 6);
    EXPECT_EQ(k[166] & 0x4, 0x4); // unit present
    EXPECT_EQ(k[251], 4);
    const double t = (k[252] - 2048) * 0.048828125;
    EXPECT_NEAR(t, 18.0, 0.5);
}

TEST_F(CardTest, CommandResults) {
    struct Case {
        uint32_t code;
        int32_t p1, p2, p3;
        int32_t expected;
    };
    const Case cases[] = {
        {0x3F05, 3, 1000, 0, 0},           // bits 8..11 ignored: set HV on detector 3
        {0x3005, 7, 1000, 0, 0x10000002},  // no such detector channel
        {0x3005, 12, 1000, 0, 0x10000002}, // index above 9
        {0x3007, 3, 8, 0, 0x10000002},     // filter above 7
        {0x3020, 9, 0, 0, 0x10000002},     // no motor 9
        {0x3088, 3, 0, 0, 0x10000001},     // no APD module
        {0x3088, 0, 0, 0, 0x10000002},
        {0x30B0, 0, 0, 0, 0x10000004},
        {0x3010, 0, 0, 0, 0x10000001},
        {0x3066, 0, 0, 0, 0x10000001},
        {0x30EE, 0, 0, 0, 0x10000001},     // not in the command set
        {0x3009, 3, 9799, 20, 0x10000002}, // AutoPM target below range
        {0x3030, 5, 2, 0, 0x10000004},     // LP filter not available
        {0x3030, 5, 4, 0, 0x10000002},
        {0x3025, 1, 10, 0, 0x10000004},   // limit count needs the key
        {0x3053, 5, 0, 1000, 0x10000004}, // K-module timer needs the key
        {0x3053, 4, 0, 1000, 0x10000001}, // not the K module's slot
        {0x3001, 3, 0, 0, 0x10000002},
        {0x3001, 2, 4, 0, 0}, // empty slot: nothing to reset
        {0x3016, 1, 4, 0, 0x10000001},
        {0x3014, 3, 0, 0, 0},
        {0x3003, 0, 0, 0, 0},
        {0x3011, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.code, c.p1, c.p2, c.p3), c.expected) << std::hex << c.code;
    EXPECT_EQ(Status(3)[174], 1000); // the HV set through 0x3F05
}

TEST_F(CardTest, FlashKeyGatesSettings) {
    // K module: one accepted key allows one setting.
    EXPECT_EQ(Command(0x304B, 5, kKey + 1), 0x10000002);
    EXPECT_EQ(Command(0x304B, 5, kKey), 0);
    EXPECT_EQ(Command(0x3053, 5, 0, 1000, 0, 2000), 0);
    EXPECT_EQ(Command(0x3053, 5, 0, 1000, 0, 2000), 0x10000004);
    // Motor: limit count after the motor key.
    EXPECT_EQ(Command(0x301A, 2, kKey), 0);
    EXPECT_EQ(Command(0x3025, 2, 1234), 0);
    EXPECT_EQ(Status(1)[169], 1234);
    // AC channel: phase angle after the channel key, at most 3598.
    EXPECT_EQ(Command(0x302D, 5, 100), 0x10000004);
    EXPECT_EQ(Command(0x302B, 5, 2, kKey), 0);
    EXPECT_EQ(Command(0x302D, 5, 3599), 0x10000002);
    EXPECT_EQ(Command(0x302D, 5, 1800), 0);
    EXPECT_EQ(Status(0)[177], 1800);
    EXPECT_EQ(Command(0x302B, 5, 2, kKey + 1), 0x10000002);
    EXPECT_EQ(Command(0x302B, 3, 1, kKey + 1), 0x10000004);
}

TEST_F(CardTest, StoppedFlowTimesLandInTheWordsTheControlProgramReads) {
    // Times travel high half first; the status holds them low word first.
    struct Case {
        uint32_t code;
        int onWord, offWord;
    };
    const Case cases[] = {
        {0x3053, 209, 207}, {0x3054, 205, 203}, {0x305A, 190, 188},
        {0x305B, 186, 184}, {0x305C, 182, 180}, {0x305D, 178, 176},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Command(0x304B, 5, kKey), 0);
        ASSERT_EQ(Command(c.code, 5, 0x0001, 0x2345, 0x0002, 0x0500), 0) << std::hex << c.code;
        const Block k = Status(5);
        EXPECT_EQ(Word32(k, c.onWord), 0x00012345u) << std::hex << c.code;
        EXPECT_EQ(Word32(k, c.offWord), 0x00020500u) << std::hex << c.code;
    }
    ASSERT_EQ(Command(0x304B, 5, kKey), 0);
    ASSERT_EQ(Command(0x3057, 5, 0x000F, 0x4240), 0); // post-trigger delay 1000000
    ASSERT_EQ(Command(0x304B, 5, kKey), 0);
    ASSERT_EQ(Command(0x305E, 5, 0, 3000), 0); // delays all-off time
    ASSERT_EQ(Command(0x304B, 5, kKey), 0);
    ASSERT_EQ(Command(0x305F, 5, 5), 0);
    const Block k = Status(5);
    EXPECT_EQ(Word32(k, 197), 1000000u);
    EXPECT_EQ(Word32(k, 174), 3000u);
    EXPECT_EQ(k[171], 5);
    // Restore defaults brings the K module back.
    ASSERT_EQ(Command(0x304B, 5, kKey), 0);
    EXPECT_EQ(Command(0x304C, 5), 0);
    EXPECT_EQ(Word32(Status(5), 174), 3500u);
}

TEST_F(CardTest, MotorMovesToItsTarget) {
    // Motor 3 (slot 2, channel 1) at 0, 10000 steps per second: 20 steps.
    ASSERT_EQ(Command(0x301F, 3, 20, 0), 0);
    EXPECT_EQ(Word32(Status(2), 198 + 6), 20u);
    ASSERT_TRUE(Eventually([&] { return Status(2)[198 + 1] & 1; }));
    const Block done = Status(2);
    EXPECT_EQ(Word32(done, 198 + 8), 20u);
    EXPECT_EQ(Word32(done, 198 + 4), 0u);

    // Motor 1 from 80000 to 0 takes 8 s: part-way, it has left 80000 and
    // approaches 0.
    ASSERT_EQ(Command(0x3020, 1), 0);
    ASSERT_TRUE(Eventually([&] { return Word32(Status(1), 198 + 8) < 80000u; }));
    const Block moving = Status(1);
    EXPECT_EQ(Word32(moving, 198 + 6), 0u);
    EXPECT_EQ(moving[198 + 1] & 1, 0);
    const uint32_t position = Word32(moving, 198 + 8);
    EXPECT_GT(position, 0u);
    EXPECT_EQ(Word32(moving, 198 + 4), static_cast<uint32_t>(-static_cast<int32_t>(position)));
    // A calibration value cannot be set while the motor moves.
    ASSERT_EQ(Command(0x301A, 1, kKey), 0);
    EXPECT_EQ(Command(0x3021, 1, 5, 0), 0x10000003);

    // Change current position ends the move at once; then set cal to current.
    ASSERT_EQ(Command(0x301A, 1, kKey), 0);
    ASSERT_EQ(Command(0x3023, 1, 0x5678, 1), 0);
    ASSERT_EQ(Command(0x301A, 1, kKey), 0);
    ASSERT_EQ(Command(0x3022, 1), 0);
    const Block set = Status(1);
    EXPECT_EQ(Word32(set, 198 + 8), 0x15678u);
    EXPECT_EQ(Word32(set, 198 + 6), 0x15678u);
    EXPECT_EQ(Word32(set, 198 + 2), 0x15678u);
    EXPECT_EQ(set[198 + 1] & 1, 1);
    // A second set-cal-to-current needs a new position change.
    ASSERT_EQ(Command(0x301A, 1, kKey), 0);
    EXPECT_EQ(Command(0x3022, 1), 0x10000004);
}

TEST_F(CardTest, AutoPMRampsTheHVToTheLampReference) {
    ASSERT_EQ(Command(0x3005, 3, 1000), 0);
    // Type 1 is refused after checking its parameters.
    EXPECT_EQ(Command(0x3008, 3, 52400, 20, 200, 2000), 0x10000004);
    // Type 2: minimum duration 100.5 ms.
    ASSERT_EQ(Command(0x3009, 3, 52400, 20, 10000, 2000), 0);
    EXPECT_EQ(Command(0x3005, 3, 2000), 0x10000003);

    // Poll as the control program does: a six-word packet 0x300A.
    const int target = LampAt(4369); // motor 1 at 80000: 436.9 nm
    Block packet{};
    int32_t result = 0;
    int polls = 0;
    ASSERT_TRUE(Eventually([&] {
        packet.fill(0);
        packet[255] = 0x300A;
        packet[254] = 3;
        int32_t count = 6;
        result = card.packet(kUnit, packet.data(), &count);
        ++polls;
        if (result == 0x10000003) {
            EXPECT_GE(packet[252], 1000);
            EXPECT_LE(packet[252], target + 1);
        }
        return result != 0x10000003;
    }));
    EXPECT_EQ(result, 0);
    EXPECT_GT(polls, 1);
    EXPECT_EQ(packet[253], 1);
    EXPECT_EQ(packet[252], target + 1);
    EXPECT_EQ(packet[0], 256);
    EXPECT_EQ(packet[255], 0x300A);
    const Block pmt = Status(3);
    EXPECT_EQ(pmt[174], target);
    EXPECT_EQ(pmt[184], 1); // results read
    EXPECT_EQ(Command(0x3005, 3, 2000), 0);
}

TEST_F(CardTest, ModulatorAmplitudeReachesThePEMModule) {
    EXPECT_EQ(Command(0x3029, 5, 32768), 0);
    EXPECT_EQ(Status(0)[179], 32768);
    EXPECT_EQ(Command(0x3029, 4, 100), 0x10000002); // detector 4 has no AC side
}

TEST_F(CardTest, PacketExchange) {
    // A request longer than 256 words is refused and the buffer kept.
    Block buffer{};
    for (int i = 0; i < 256; ++i)
        buffer[i] = static_cast<uint16_t>(0x0102 + 0x10 * (i % 16) + 0x1000 * (i % 16));
    buffer[255] = 0x3014;
    buffer[254] = 3;
    const Block sent = buffer;
    int32_t count = 257;
    EXPECT_EQ(card.packet(kUnit, buffer.data(), &count), 0x10100700);
    EXPECT_EQ(buffer, sent);
    count = -1;
    EXPECT_EQ(card.packet(kUnit, buffer.data(), &count), 0x10100700);

    // A null count sends all 256 words; the module echo returns the pattern.
    EXPECT_EQ(card.packet(kUnit, buffer.data(), nullptr), 0);
    EXPECT_EQ(buffer[0], 256);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(buffer[i], sent[i]) << i;

    // The result nibble of word 255 becomes the result.
    Block bad{};
    bad[255] = 0x3002;
    bad[254] = 7;
    count = 3;
    EXPECT_EQ(card.packet(kUnit, bad.data(), &count), 0x10000002);
    EXPECT_EQ(bad[255], 0x3202);
}

TEST_F(CardTest, ProgramDownloadChecksBlocks) {
    auto block = [](uint16_t type, uint16_t number, uint16_t length) {
        Block b{};
        b[255] = 0x30FF;
        b[254] = type;
        b[253] = number;
        b[1] = length;
        for (int i = 2; i <= 252; ++i)
            b[i] = static_cast<uint16_t>(i * 3);
        uint16_t x = 0;
        for (int i = 1; i <= 254; ++i)
            x ^= b[i];
        b[0] = x;
        return b;
    };
    Block b = block(2, 1, 251);
    b[0] ^= 1; // wrong check word
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0x10000009);
    b = block(2, 1, 251);
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0);
    b = block(2, 2, 0);
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0x10000002);
    b = block(2, 1, 251);
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0);
    b = block(2, 5, 251); // not the next block: counter starts again
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0x10000009);
    b = block(2, 1, 251);
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0);
    b = block(2, 0, 10); // ends the download
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0);
    b = block(7, 1, 251); // no PDA module
    EXPECT_EQ(card.packet(kUnit, b.data(), nullptr), 0x10000001);
    // A full program store refuses further blocks.
    int32_t last = 0;
    for (uint16_t n = 1; n <= 131; ++n) {
        b = block(6, n, 251);
        last = card.packet(kUnit, b.data(), nullptr);
        if (n <= 130) {
            ASSERT_EQ(last, 0) << n;
        }
    }
    EXPECT_EQ(last, 0x10000009);
}

TEST_F(CardTest, BusyQueryAnswersNotBusy) {
    Block b{};
    b[255] = 0x30FD;
    int32_t count = 7;
    EXPECT_EQ(card.packet(kUnit, b.data(), &count), 0);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 266);
    EXPECT_EQ(b[255], 0x30FD);
}

TEST_F(CardTest, AutoPMTargetFollowsTheWavelength) {
    struct Case {
        int tenths;     // wavelength of motor 1
        int target;     // HV word the ramp ends at
        int32_t result; // AutoPM result once the ramp has ended
    };
    const Case cases[] = {
        {2000, 49028, 0},          // 200.0 nm
        {3000, LampAt(3000), 0},   // 300.0 nm
        {1600, 65535, 0x10000005}, // below 161.4 nm the lamp value is clamped: 999.98 V
    };
    for (const Case& c : cases) {
        const int32_t position = static_cast<int32_t>(std::lround(117866 - c.tenths * 8.667));
        ASSERT_EQ(Command(0x301A, 1, kKey), 0);
        ASSERT_EQ(Command(0x3023, 1, position & 0xFFFF, position >> 16), 0);
        // Minimum 0.51 ms, maximum 1.5 ms.
        ASSERT_EQ(Command(0x3009, 4, 52400, 20, 1, 10), 0) << c.tenths;
        int32_t result = 0;
        ASSERT_TRUE(Eventually([&] {
            result = Command(0x300A, 4);
            return result != 0x10000003;
        }));
        EXPECT_EQ(result, c.result) << c.tenths;
        EXPECT_EQ(Status(0)[188], c.target) << c.tenths;
    }
}
