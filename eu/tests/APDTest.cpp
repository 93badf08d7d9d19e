// The APD sensor device against the counting fake unit.
#include "eu/EUAPD.h"
#include "eu/EUModuleUnits.h"

#include "FakeUnit.h"

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// Drives an EUAPD sensor object against a fake unit: a test writes raw words into the fake's
// module block, calls the device, then checks the returned values, the recorded commands and the
// listener calls. The device answers from a short-lived status cache, so a test that changes a
// word after a read calls Later() before it expects the new value. Waits inside the device show up
// as steps of the fixture's clock, which is how the tests measure durations. The fixture sets up
// an analogue module; the digital test overwrites the type word and fills in that module's own
// layout.
constexpr int kApdSlot = 2;
// First channel number given to each device; the unit's commands are expected to carry it as their
// first parameter.
constexpr int kDetector = 4;

// Listener of one channel: every (a, b) it was called with.
struct ApdHeard {
    std::vector<std::pair<uintptr_t, uintptr_t>> calls;
    // Matches the callback signature: the context is the ApdHeard's own address cast to an
    // integer, so the object has to be alive whenever the device notifies.
    static void Record(uintptr_t context, uintptr_t a, uintptr_t b) {
        reinterpret_cast<ApdHeard*>(context)->calls.emplace_back(a, b);
    }
    // Decodes the first argument of the latest call. It needs at least one recorded call, since
    // back() on an empty vector is undefined.
    float LastFloat() const { return devices::UnpackFloat(calls.back().first); }
};

class APDTest : public FakeUnitFixture {
protected:
    // The type word holds the module type in its high byte and the version in its low byte, here
    // 7, which the connection test reads back.
    void SetUp() override {
        FakeUnitFixture::SetUp();
        uint16_t* m = block();
        m[0] = 256;
        m[EUModuleWordTypeVersion1] = EUModuleLAAPD << 8 | 7;
        SetTemperatureWord(2048 + 512); // 25 degrees
    }
    uint16_t* block() { return unit().modules[kApdSlot]; }
    // Analogue layout only. Word 2048 stands for 0 degrees and a count is 100/2048 = 0.048828125
    // degrees, so 2048 + 512 gives 25.
    void SetTemperatureWord(uint16_t word) { block()[EUAnalogueAPDWords.temperature] = word; }
    void SetFlags(uint16_t flags) { block()[EUAnalogueAPDWords.flags] = flags; }
    // Lets the module status cache run out.
    void Later() { clock.Advance(20ms); }
};

// Two separate limits apply. A reading outside 4 to 80 degrees is dropped and the answer is 0.0;
// one inside is returned, yet the result is still kApdTemperature unless it lies within the safe
// 17 to 63.
TEST_F(APDTest, TemperatureReadingsCountOnlyBetween4And80Degrees) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    struct Case {
        uint16_t word;
        double degrees; // the mean written out
        ResultCode result;
    } cases[] = {
        {2048 + 81, 0.0, rc::kApdTemperature},           // 3.955: not counted
        {2048 + 82, 4.00390625, rc::kApdTemperature},    // counted, but not safe
        {2048 + 1638, 79.98046875, rc::kApdTemperature}, // counted, not safe
        {2048 + 1639, 0.0, rc::kApdTemperature},         // 80.03: not counted
        {2048 + 512, 25.0, rc::kOk},
    };
    for (const Case& c : cases) {
        SetTemperatureWord(c.word);
        Later();
        // Starts at a value no case expects, so a call that leaves the output untouched is caught
        // even where 0.0 is the answer.
        double t = -1.0;
        EXPECT_EQ(apd.GetTemperature(&t), c.result) << c.word;
        EXPECT_DOUBLE_EQ(t, c.degrees) << c.word;
    }

    // A failed read gives no reading, so the temperature check fails.
    Later();
    // Several failures are queued so that repeated reads within the one call fail too.
    unit().statusResults.assign(8, rc::kEUFailed);
    double t = -1.0;
    EXPECT_EQ(apd.GetTemperature(&t), rc::kApdTemperature);
    EXPECT_EQ(t, 0.0);

    // The safe limits themselves pass: 17.0 and 63.0 are accepted, a hundredth beyond is not.
    for (double ok : {17.0, 63.0, 40.0})
        EXPECT_EQ(apd.CheckTemperature(ok), 0u) << ok;
    for (double bad : {16.99, 63.01})
        EXPECT_EQ(apd.CheckTemperature(bad), rc::kApdTemperature) << bad;
}

TEST_F(APDTest, DigitalModuleReadsItsOwnWords) {
    uint16_t* m = block();
    m[EUModuleWordTypeVersion1] = EUModuleDigitalAPD << 8 | 3;
    // The digital code spans 2^23 counts for 100 degrees: 2000000 / 8388608 x 100 = 23.84. It is
    // split into the upper bits (7812) and the low byte (128).
    const uint32_t code = 2000000; // 23.84 degrees
    m[EUDigitalAPDWords.temperatureHigh] = static_cast<uint16_t>(code >> 8);
    m[EUDigitalAPDWords.temperatureLow] = static_cast<uint16_t>(code & 0xFF);
    // The unipolar flag is not set below, so the dark current is counted from the midpoint 32768
    // and this word means +100 counts.
    m[EUDigitalAPDWords.darkCurrent] = 32768 + 100;
    m[EUDigitalAPDWords.bias] = 32768;
    m[EUDigitalAPDWords.biasMode] = 2;
    m[EUDigitalAPDWords.flags] = EUAPDFlagOverload;
    EUAPD apd(kDetector, 5, kApdSlot, 1);
    EXPECT_TRUE(apd.IsDigital());
    EXPECT_EQ(apd.GetModuleTypeCode(), EUModuleDigitalAPD);

    double t = 0;
    EXPECT_EQ(apd.GetTemperature(&t), 0u);
    EXPECT_NEAR(t, 23.84, 0.01);
    // The codes of no reading leave the caller's value.
    m[EUDigitalAPDWords.temperatureHigh] = 0x7FFF;
    // Together the two words make 0x7FFFFF. The call still answers 0, so a caller can't tell from
    // the result that its value was not updated.
    m[EUDigitalAPDWords.temperatureLow] = 0xFF;
    Later();
    t = 30.0;
    EXPECT_EQ(apd.GetTemperature(&t), 0u);
    EXPECT_EQ(t, 30.0);

    double dark = 0;
    ASSERT_EQ(apd.GetDarkCurrent(&dark), 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(dark), static_cast<float>(100 * EUAPDDarkUnitsPerCount));
    ASSERT_TRUE(apd.Initialise());
    int mode = 0;
    double bias = 0;
    ASSERT_EQ(apd.GetBias(&mode, &bias), 0u);
    EXPECT_EQ(mode, 2);
    // Bias scale: 65536 counts cover 2000 V, so word 32768 reads as 1000 V.
    EXPECT_DOUBLE_EQ(bias, 1000.0);
    EXPECT_TRUE(apd.IsOverloaded());
}

// Covers the four outcomes of SetBias: sent with the flash key (mode 2), sent without it (mode 1),
// rejected before sending (mode 3), and silently skipped while locked.
TEST_F(APDTest, BiasIsSentAfterTheFlashKeyAndNotWhileLocked) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    ApdHeard bias, bias2;
    apd.RegisterCallback(0, ApdHeard::Record, reinterpret_cast<uintptr_t>(&bias));
    apd.RegisterCallback(1, ApdHeard::Record, reinterpret_cast<uintptr_t>(&bias2));

    const auto before = clock.Now();
    EXPECT_EQ(apd.SetBias(2, 1000.0), 0u);
    // The whole call takes one second on the fixture's clock, so callers of a mode 2 setting have
    // to expect it to block that long.
    EXPECT_EQ(clock.Now() - before, 1000ms);
    auto sent = unit().CommandsSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, EUCmdChannelFlashKey);
    EXPECT_EQ(sent[0].p[0], kDetector);
    EXPECT_EQ(sent[0].p[1], EUChannelDC);
    EXPECT_EQ(sent[0].p[2], EUFlashKey);
    EXPECT_EQ(sent[1].code, EUCmdSetAPDBiasMode);
    EXPECT_EQ(sent[1].p[0], kDetector);
    EXPECT_EQ(sent[1].p[1], 2);
    EXPECT_EQ(sent[1].p[2], 32768);
    ASSERT_EQ(bias.calls.size(), 1u);
    // Channel 0 hears the mode as a plain integer and the bias as a packed float; channel 1 is
    // notified by the same setting.
    EXPECT_EQ(bias.calls[0].first, 2u);
    EXPECT_FLOAT_EQ(devices::UnpackFloat(bias.calls[0].second), 1000.0f);
    EXPECT_EQ(bias2.calls.size(), 1u);

    // Mode 1 sends the bias the module holds; mode 3 nothing.
    block()[EUAnalogueAPDWords.bias] = 1234;
    Later();
    // SetBias(1) takes the bias from the status last read, so the new word has to be read in
    // before the call.
    ASSERT_EQ(apd.ReadStatus(), 0u);
    unit().calls.clear();
    EXPECT_EQ(apd.SetBias(1, 0.0), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetAPDBiasMode).p[2], 1234);
    EXPECT_EQ(unit().Commands(EUCmdChannelFlashKey), 0);
    unit().calls.clear();
    EXPECT_EQ(apd.SetBias(3, 100.0), rc::kFailed);
    EXPECT_TRUE(unit().CommandsSent().empty());

    // A refused setting is answered and not notified.
    unit().commandResults[EUCmdSetAPDBiasMode] = {rc::kEUBadParameters};
    EXPECT_EQ(apd.SetBias(0, 0.0), rc::kEUBadParameters);
    // The two calls are the accepted settings of mode 2 and mode 1; neither mode 3 nor the refused
    // mode 0 added one.
    EXPECT_EQ(bias.calls.size(), 2u);
    unit().commandResults.clear();

    // Locked: nothing is sent and the answer is 0.
    SetFlags(EUAPDFlagLocked);
    Later();
    ASSERT_EQ(apd.ReadStatus(), 0u);
    unit().calls.clear();
    EXPECT_EQ(apd.SetBias(2, 500.0), 0u);
    EXPECT_TRUE(unit().CommandsSent().empty());
    int mode = -1;
    ASSERT_TRUE(apd.Initialise());
    // Either output may be null. The mode comes back as 0 although the last accepted setting was 1
    // and the locked request asked for 2, so requests are not echoed.
    EXPECT_EQ(apd.GetBias(&mode, nullptr), 0u);
    EXPECT_EQ(mode, 0);
}

// Unipolar maps 0 to 1030.22 onto words 0 to 65535; bipolar maps -515.11 to about +515 onto the
// same words with zero at 32768. Unlike the bias, a dark current is still sent while the module is
// locked.
TEST_F(APDTest, DarkCurrentRangesFollowTheMode) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    struct Case {
        uint16_t flags;
        double value;
        ResultCode result;
        // Expected command word; -1 means that no command may be sent.
        int32_t word;
    } cases[] = {
        {EUAPDFlagUnipolar, 1030.22, 0, 65535},
        {EUAPDFlagUnipolar, 0.0, 0, 0},
        {EUAPDFlagUnipolar, 1030.3, rc::kEUBadParameters, -1},
        {EUAPDFlagUnipolar, -0.1, rc::kEUBadParameters, -1},
        {0, -515.11, 0, 0},
        {0, 0.0, 0, 32768},
        {0, 515.2, rc::kEUBadParameters, -1},
        // Locked: the bipolar scale whatever the mode flag.
        {EUAPDFlagUnipolar | EUAPDFlagLocked, 600.0, rc::kEUBadParameters, -1},
        {EUAPDFlagUnipolar | EUAPDFlagLocked, -515.11, 0, 0},
    };
    for (const Case& c : cases) {
        SetFlags(c.flags);
        Later();
        // Brings the case's flags into the device, since they choose the scale. Clearing the calls
        // afterwards limits the checks to this case's command.
        ASSERT_EQ(apd.ReadStatus(), 0u);
        unit().calls.clear();
        EXPECT_EQ(apd.SetDarkCurrent(c.value), c.result) << c.value;
        if (c.word < 0) {
            EXPECT_EQ(unit().Commands(EUCmdSetAPDDarkCurrent), 0) << c.value;
        } else {
            FakeCall sent = unit().Last(EUCmdSetAPDDarkCurrent);
            EXPECT_EQ(sent.p[0], kDetector);
            EXPECT_EQ(sent.p[1], c.word) << c.value;
        }
    }

    // Reading back, rounded to single precision and notified.
    ApdHeard dark;
    apd.RegisterCallback(2, ApdHeard::Record, reinterpret_cast<uintptr_t>(&dark));
    // Word 32132 is read on both scales: -636 counts, about -10, when bipolar, and 32132 counts,
    // about 505, when unipolar.
    block()[EUAnalogueAPDWords.darkCurrent] = 32768 - 636;
    SetFlags(0);
    Later();
    double value = 0;
    ASSERT_EQ(apd.GetDarkCurrent(&value), 0u);
    EXPECT_EQ(value, static_cast<float>(-636 * EUAPDDarkUnitsPerCount));
    EXPECT_FLOAT_EQ(dark.LastFloat(), static_cast<float>(value));
    SetFlags(EUAPDFlagUnipolar);
    Later();
    ASSERT_EQ(apd.GetDarkCurrent(&value), 0u);
    EXPECT_EQ(value, static_cast<float>((32768 - 636) * EUAPDDarkUnitsPerCount));
}

TEST_F(APDTest, AutoZeroTakesTheReferenceAndCalibrationCompensates) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    ASSERT_TRUE(apd.Initialise());
    SetFlags(EUAPDFlagUnipolar);
    block()[EUAnalogueAPDWords.darkCurrent] = 636;
    SetTemperatureWord(2048 + 472); // 23.05 degrees before
    // Changes the temperature while the auto-zero runs, so the readings before and after differ
    // and their mean can be told from either one.
    unit().onCommand = [&](const FakeCall& c) {
        if (c.code == EUCmdAPDAutoZero)
            SetTemperatureWord(2048 + 470); // 22.95 degrees after
    };

    // Parameters outside their ranges go back to 800 V and 2000 ms.
    const auto before = clock.Now();
    // Setting the parameters also runs an auto-zero at once, which is why the call can block for
    // seconds and can fail.
    ASSERT_EQ(apd.SetAutoZeroParameters(900.0, 10.0), 0u);
    EXPECT_EQ(apd.GetAutoZeroHV(), 800.0);
    EXPECT_EQ(apd.GetAutoZeroTime(), 2000.0);
    FakeCall zero = unit().Last(EUCmdAPDAutoZero);
    EXPECT_EQ(zero.p[0], kDetector);
    // The auto-zero voltage uses 65536 counts for 1000 V, half the span of the bias scale: 0.8 x
    // 65536 = 52428.8, rounded to 52429. The time is sent in steps of 20 ms, so 2000 ms is 100.
    EXPECT_EQ(zero.p[1], 52429);
    EXPECT_EQ(zero.p[2], 100);
    EXPECT_GE(clock.Now() - before, 2100ms);
    EXPECT_DOUBLE_EQ(apd.GetReferenceTemperature(), (472 + 470) / 2.0 * 0.048828125);
    const double reference = static_cast<float>(636 * EUAPDDarkUnitsPerCount);
    EXPECT_DOUBLE_EQ(apd.GetReferenceDarkCurrent(), reference);

    // Within range both are taken.
    ASSERT_EQ(apd.SetAutoZeroParameters(500.0, 400.0), 0u);
    EXPECT_EQ(unit().Last(EUCmdAPDAutoZero).p[1], 32768);
    EXPECT_EQ(unit().Last(EUCmdAPDAutoZero).p[2], 20);

    // Two degrees above the reference: reference x 1.09^2.
    unit().onCommand = nullptr;
    // Read again because the second auto-zero replaced the reference: the word was 470 before and
    // after it, giving about 22.95 degrees rather than 23.0.
    const double t0 = apd.GetReferenceTemperature();
    SetTemperatureWord(static_cast<uint16_t>(2048 + 470 + 41)); // 2.0 degrees up
    Later();
    ApdHeard dark;
    apd.RegisterCallback(2, ApdHeard::Record, reinterpret_cast<uintptr_t>(&dark));
    ASSERT_EQ(apd.CalibrateDarkCurrent(), 0u);
    const double t = (470 + 41) * 0.048828125;
    const double target = reference * std::pow(1.09, t - t0);
    EXPECT_EQ(unit().Last(EUCmdSetAPDDarkCurrent).p[1], EUAPDUnipolarDarkWord(target));
    bool notified = false;
    // The channel may be notified more than once during a calibration, so one call close to the
    // target is enough.
    for (const auto& call : dark.calls)
        notified |= std::fabs(devices::UnpackFloat(call.first) - target) < 1e-4;
    EXPECT_TRUE(notified);

    // The formula with round numbers: 10 at 23 degrees is 11.881 at 25.
    EXPECT_NEAR(10.0 * std::pow(1.09, 25.0 - 23.0), 11.881, 1e-9);

    // A target beyond the unipolar range is the back-off limit.
    apd.SetDarkCurrentCorrectionFactor(100.0);
    EXPECT_EQ(apd.CalibrateDarkCurrent(), rc::kApdBackOffLimit);
    apd.SetDarkCurrentCorrectionFactor(-1.0);
    EXPECT_EQ(apd.GetDarkCurrentCorrectionFactor(), 100.0);
}

// An unsafe temperature ends the auto-zero before any command is sent. A refused command ends it
// after 250 ms instead of the full 2000 ms, and the reference dark current keeps its initial 0.
TEST_F(APDTest, AutoZeroStopsAtAnUnsafeTemperatureOrARefusal) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    SetTemperatureWord(2048 + 200); // 9.8 degrees: counted, not safe
    EXPECT_EQ(apd.AutoZeroDarkCurrent(), rc::kApdTemperature);
    EXPECT_EQ(unit().Commands(EUCmdAPDAutoZero), 0);

    SetTemperatureWord(2048 + 512);
    Later();
    unit().commandResults[EUCmdAPDAutoZero] = {rc::kEUBadParameters};
    const auto before = clock.Now();
    EXPECT_EQ(apd.SetAutoZeroParameters(800.0, 2000.0), rc::kEUBadParameters);
    EXPECT_EQ(clock.Now() - before, 250ms);
    EXPECT_EQ(apd.GetReferenceDarkCurrent(), 0.0);
}

// Until it has been initialised the device reports an overload, whatever the flags say. After
// IsConnected() has read the module, GetStatus and IsOverloaded answer from the module's flags.
TEST_F(APDTest, ConnectionLatchesFlagsAndOverloadNeedsInitialisation) {
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    EXPECT_TRUE(apd.IsOverloaded()); // not initialised yet
    SetFlags(EUAPDFlagUnipolar | EUAPDFlagLocked);
    ASSERT_TRUE(apd.IsConnected());
    int unipolar = -1, locked = -1;
    EXPECT_EQ(apd.GetStatus(&unipolar, &locked), 0u);
    EXPECT_EQ(unipolar, 1);
    EXPECT_EQ(locked, 1);
    EXPECT_FALSE(apd.IsOverloaded());
    EXPECT_EQ(apd.GetName(), std::string("APD"));
    EXPECT_EQ(apd.GetChannel1Number(), kDetector);
    EXPECT_EQ(apd.GetChannel2Number(), 5);
    EXPECT_STREQ(apd.GetModuleTypeName(), "LAAPD Module");
    int version = 0;
    apd.GetParameters(&version);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(apd.GetVersionByte(1), 7);

    ApdHeard status;
    apd.RegisterCallback(4, ApdHeard::Record, reinterpret_cast<uintptr_t>(&status));
    SetFlags(EUAPDFlagOverload);
    Later();
    EXPECT_TRUE(apd.IsOverloaded());
    ASSERT_EQ(status.calls.size(), 1u);
    EXPECT_EQ(status.calls[0].first, 1u);

    // Below 2048 the sensor is not connected; a failed read neither.
    SetTemperatureWord(2047);
    Later();
    EXPECT_FALSE(apd.IsConnected());
    // Without this the cached status could answer and the queued failures would not be reached.
    Later();
    unit().statusResults = {rc::kEUFailed, rc::kEUFailed};
    EXPECT_FALSE(apd.IsConnected());
    EXPECT_TRUE(apd.IsBusy());
}

// The file is loaded by an object's first Initialise(); later calls keep the values in memory. A
// value that is out of range is replaced by its default, and WriteConfig() then stores that
// default.
TEST_F(APDTest, ConfigurationFileIsReadOnceAndRewritten) {
    WriteFile("EUAPD.conf",
              "AutoZeroHv:700\r\nAutoZeroTimeout:-5\r\nDarkCurrentCorrectionFactor:1.2\r\n");
    EUAPD apd(kDetector, 5, kApdSlot, 0);
    ASSERT_TRUE(apd.Initialise());
    EXPECT_EQ(apd.GetAutoZeroHV(), 700.0);
    EXPECT_EQ(apd.GetAutoZeroTime(), 2000.0); // not above 0: the default
    EXPECT_EQ(apd.GetDarkCurrentCorrectionFactor(), 1.2);

    ASSERT_EQ(apd.WriteConfig(), 0u);
    const std::string written = ReadFile("EUAPD.conf");
    // rfind with position 0 matches only at the start, so this checks that the file begins with
    // the banner.
    EXPECT_EQ(written.rfind("######################################################\r\n#\r\n"
                            "# EUAPD Configuration file.\r\n",
                            0),
              0u);
    // Spans the end of one entry and the comment of the next, which fixes their order and the
    // blank line between them.
    EXPECT_NE(written.find("\r\nAutoZeroHv:700\r\n\r\n# AutoZeroTimeout"), std::string::npos);
    EXPECT_NE(written.find("\r\nAutoZeroTimeout:2000\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nDarkCurrentCorrectionFactor:1.2\r\n"), std::string::npos);
    EXPECT_NE(written.find("# End of EUAPD.conf\r\n" + std::string(54, '#') + "\r\n\r\n"),
              std::string::npos);

    // The file of another object is read afresh; this one keeps its values.
    WriteFile("EUAPD.conf", "AutoZeroHv:600\n");
    ASSERT_TRUE(apd.Initialise());
    EXPECT_EQ(apd.GetAutoZeroHV(), 700.0);
    EUAPD other(kDetector, 5, kApdSlot, 0);
    ASSERT_TRUE(other.Initialise());
    EXPECT_EQ(other.GetAutoZeroHV(), 600.0);
}

} // namespace
