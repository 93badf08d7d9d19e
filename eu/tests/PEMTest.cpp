// The photoelastic modulator devices against the counting fake unit.
#include "eu/EUPEM.h"

#include "FakeUnit.h"

using namespace eutest;
using namespace std::chrono_literals;

namespace {

constexpr int kPemSlot = 0;

// Before each test, the slot's block in the fake unit describes a running analogue PEM module. The
// tests then alter single words of it and check what the driver makes of them.
class PEMTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        uint16_t* m = unit().modules[kPemSlot];
        m[0] = 256;
        // The type code sits in the high byte and the version in the low byte, so GetParameters is
        // later expected to return this 12.
        m[EUModuleWordTypeVersion1] = EUModuleAnaloguePEM << 8 | 12;
        m[EUPEMWordStatus] = EUPEMStatusRunning;
    }
    uint16_t* block() { return unit().modules[kPemSlot]; }
    // The tests call this after changing words that a driver may already have read, and before
    // they expect the new values.
    void Later() { clock.Advance(20ms); }
};

// The context carries the address of the test's vector, which must therefore exist whenever the
// device notifies. The amplitude arrives packed in the first argument.
void RecordAmplitude(uintptr_t context, uintptr_t a, uintptr_t) {
    reinterpret_cast<std::vector<float>*>(context)->push_back(devices::UnpackFloat(a));
}

TEST_F(PEMTest, AmplitudeIsSentToTheSecondChannelWithinZeroToFiveVolts) {
    EUPEM pem(4, 5, kPemSlot, 0);
    std::vector<float> heard;
    pem.RegisterCallback(0, RecordAmplitude, reinterpret_cast<uintptr_t>(&heard));
    // 2.5 V is half the range and gives 32768. On a scale of 65536 steps, 5.0 V would give 65536,
    // which does not fit in 16 bits, so the expected word is 65535.
    struct Case {
        float volts;
        ResultCode result;
        int32_t word; // -1: nothing sent
    } cases[] = {
        {2.5f, 0, 32768},
        {5.0f, 0, 65535},
        {0.0f, 0, 0},
        {5.01f, rc::kPemAmplitudeRange, -1},
        {-0.1f, rc::kPemAmplitudeRange, -1},
    };
    for (const Case& c : cases) {
        // Without this, the check that a refused voltage sends nothing would still see the
        // commands of earlier cases.
        unit().calls.clear();
        EXPECT_EQ(pem.SetAmplitude(c.volts), c.result) << c.volts;
        if (c.word < 0) {
            EXPECT_TRUE(unit().CommandsSent().empty()) << c.volts;
            continue;
        }
        FakeCall sent = unit().Last(EUCmdSetPEMAmplitude);
        // The command is addressed with the second constructor argument, 5, and not with the
        // first.
        EXPECT_EQ(sent.p[0], 5);
        EXPECT_EQ(sent.p[1], c.word) << c.volts;
    }
    // Only the three accepted voltages are notified, each as the caller gave it.
    EXPECT_EQ(heard, (std::vector<float>{2.5f, 5.0f, 0.0f}));

    // A refused command is answered and not notified.
    unit().commandResults[EUCmdSetPEMAmplitude] = {rc::kEUBadParameters};
    EXPECT_EQ(pem.SetAmplitude(1.0f), rc::kEUBadParameters);
    EXPECT_EQ(heard.size(), 3u);

    // Reading back turns the word into volts again: 32768 of 65536 steps over 5 V is 2.5 V.
    block()[EUPEMWordAmplitude] = 32768;
    Later();
    float volts = 0;
    ASSERT_EQ(pem.GetAmplitude(&volts), 0u);
    EXPECT_FLOAT_EQ(volts, 2.5f);
}

TEST_F(PEMTest, StatusWordDecidesConnectionAndError) {
    EUPEM pem(4, 5, kPemSlot, 0);
    EXPECT_TRUE(pem.HasError()); // not initialised
    EXPECT_EQ(pem.GetMode(), 0);
    // The word changes after GetMode has answered 0, and no clock step follows. IsConnected is the
    // call expected to bring in the 7 and to end the initial error state.
    block()[EUPEMWordMode] = 7;
    ASSERT_TRUE(pem.IsConnected());
    EXPECT_FALSE(pem.HasError());
    EXPECT_EQ(pem.GetMode(), 7);
    EXPECT_TRUE(pem.IsPresent());
    EXPECT_FALSE(pem.IsBusy());

    block()[EUPEMWordStatus] = 3; // error bit
    Later();
    EXPECT_FALSE(pem.IsConnected());
    EXPECT_TRUE(pem.HasError());
    EXPECT_TRUE(pem.GetStatusBit1Copy());

    Later();
    // The block still holds mode 7, so the answers below reflect failed reads: HasError gives
    // true, GetMode gives 0 and GetAmplitude passes on the code.
    unit().statusResults = {rc::kEUFailed, rc::kEUFailed, rc::kEUFailed};
    EXPECT_TRUE(pem.HasError());
    EXPECT_EQ(pem.GetMode(), 0);
    // The -1 shows that a failed read leaves the caller's variable untouched.
    float volts = -1;
    EXPECT_EQ(pem.GetAmplitude(&volts), rc::kEUFailed);
    EXPECT_EQ(volts, -1.0f);
}

TEST_F(PEMTest, NamesSlotsAndTypesOfBothDrivers) {
    struct Case {
        int digital;
        bool apd;
        int type;
        const char* name;
    } cases[] = {
        {0, false, EUModuleAnaloguePEM, "Analogue PEM Module"},
        {1, false, EUModuleDigitalPEM, "Digital PEM Module"},
        {0, true, EUModuleLAAPD, "LAAPD Module"},
        {1, true, EUModuleDigitalAPD, "Digital APD Module"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<EUPEMBase> pem;
        if (c.apd)
            pem = std::make_unique<EUAPDPEM>(4, 5, kPemSlot, c.digital);
        else
            pem = std::make_unique<EUPEM>(4, 5, kPemSlot, c.digital);
        EXPECT_EQ(pem->GetModeName(), c.name);
        EXPECT_EQ(pem->GetModuleWord(), c.type);
        EXPECT_EQ(pem->GetModuleSlot(), kPemSlot);
        EXPECT_STREQ(pem->GetName(), "PEM");
        // The status read keeps the device's type code.
        ASSERT_TRUE(pem->IsConnected());
        // The block names the analogue PEM in all four cases, so the other three would fail here
        // if the read copied the unit's type.
        EXPECT_EQ(pem->GetModuleWord(), c.type);
        int version = 0;
        pem->GetParameters(&version);
        EXPECT_EQ(version, 12);
    }
}

TEST_F(PEMTest, TheAPDModulesDriverKeepsWord252AndReadsStatusAsItsRefresh) {
    block()[EUPEMWord252] = 0xABCD;
    EUAPDPEM pem(4, 5, kPemSlot, 0);
    // Calling through the EUComms base shows which ReadStatus that interface reaches. For this
    // driver it also refreshes the copies of word 252 and the status word.
    EUComms& unitSide = pem;
    ASSERT_EQ(unitSide.ReadStatus(), 0u);
    EXPECT_EQ(pem.GetWord252Copy(), 0xABCDu);
    EXPECT_EQ(pem.GetStatusWordCopy(), EUPEMStatusRunning);
    // The PEM module's driver leaves the unit-side read to the comms module.
    EUPEM plain(4, 5, kPemSlot, 0);
    EUComms& commsSide = plain;
    // Earlier requests are dropped so that the count of 1 belongs to this read alone.
    unit().calls.clear();
    ASSERT_EQ(commsSide.ReadStatus(), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeComms, 0), 1);
}

} // namespace
