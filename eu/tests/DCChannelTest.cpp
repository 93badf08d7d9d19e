// The DC detector channels and their unit conversions against the counting
// fake unit.
#include "eu/EUDCChannels.h"
#include "eu/EUDetectorUnits.h"

#include "FakeUnit.h"
#include "LinkLockProbe.h"

#include <cmath>
#include <limits>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DetectorUnits, ConvertAsTheModulesCountAndClampOrRefuseOutsideTheirRange) {
    EXPECT_EQ(EUHVWord(1200), 65535);
    EXPECT_EQ(EUHVWord(1000), 65535);
    EXPECT_EQ(EUHVWord(500), 32768);
    EXPECT_EQ(EUHVWord(-5), 0);
    EXPECT_EQ(EUHVWord(kNaN), 0);
    EXPECT_DOUBLE_EQ(EUHVVolts(32768), 500.0);
    EXPECT_DOUBLE_EQ(EUClampHV(1200), 1000.0);

    uint16_t word = 1;
    EXPECT_TRUE(EUOffsetWord(10.0, &word));
    EXPECT_EQ(word, 65535);
    EXPECT_TRUE(EUOffsetWord(5.0, &word));
    EXPECT_EQ(word, 32768);
    for (double refused : {10.01, -0.01, kNaN})
        EXPECT_FALSE(EUOffsetWord(refused, &word)) << refused;

    EXPECT_EQ(EUTargetRaw(0.5), 9830u);
    EXPECT_EQ(EUTargetRaw(8.0), 52429u);
    EXPECT_EQ(EUTargetRaw(9.0), EUTargetRaw(8.499));
    EXPECT_NEAR(EUTargetVolts(EUTargetRaw(9.0)), 8.499, 1e-4);
    EXPECT_EQ(EUTargetRaw(kNaN), 9830u);

    EXPECT_EQ(EUFineWindowRaw(2.0, 20.0), 20u);
    EXPECT_EQ(EUFineWindowRaw(25.0, 20.0), 200u);
    EXPECT_EQ(EUFineWindowRaw(25.0, 10.0), 100u);
    EXPECT_EQ(EUFineWindowRaw(0.0, 10.0), 1u);
    EXPECT_EQ(EUSettlingTimeRaw(0.0), 1u);
    EXPECT_EQ(EUSettlingTimeRaw(200.4), 200u);
    EXPECT_EQ(EUSettlingTimeRaw(20000.0), 10000u);
    EXPECT_EQ(EUTimeoutRaw(200.0), 2000u);
    EXPECT_EQ(EUTimeoutRaw(-1.0), 0u);
    EXPECT_EQ(EUTimeoutRaw(kNaN), 0u);
    EXPECT_EQ(EUTimeoutRaw(7000.0), 65535u); // the unit takes 16 bits

    EXPECT_DOUBLE_EQ(EUAutoPMSignal16(0x8000), -10.0);
    EXPECT_DOUBLE_EQ(EUAutoPMSignal16(0x4000), 5.0);
    EXPECT_DOUBLE_EQ(EUAutoPMSignal18(0x8000, 0), -10.0);
    EXPECT_DOUBLE_EQ(EUAutoPMSignal18(0x7FFF, 3), 131071 * 10.0 / 131072.0);
    EXPECT_DOUBLE_EQ(EUAutoPMSignal18(0, 1), 10.0 / 131072.0);
}

// The values the HV listeners received.
struct HVListener {
    static void Heard(uintptr_t context, uintptr_t a, uintptr_t b) {
        auto* self = reinterpret_cast<HVListener*>(context);
        self->volts.push_back(devices::UnpackFloat(a));
        self->detector = static_cast<int>(b);
    }
    std::vector<float> volts;
    int detector = 0;
};

class DCChannelTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        Module(3, 21);
        DCWords(3, EUPMTChannelWords[0], 3, EUChannelDC);
    }

    // A module block with firmware version `version`.
    void Module(int slot, int version, int type = EUModulePMT) {
        uint16_t* m = unit().modules[slot];
        m[0] = 256;
        m[EUModuleWordTypeVersion1] = static_cast<uint16_t>(type << 8 | version);
        m[EUModuleWordRevision] = 0x0201;
    }
    // The detector number and channel type of one channel's words.
    void DCWords(int slot, const EUDCChannelWords& w, int detector, int type) {
        unit().modules[slot][w.detectorNumber] = static_cast<uint16_t>(detector);
        unit().modules[slot][w.typeWord] = static_cast<uint16_t>(type);
    }
    // Lets the module caches expire.
    void Later() { clock.Advance(20ms); }
};

TEST_F(DCChannelTest, HVIsClampedSentAndNotified) {
    EUPMU pmu(3, 3);
    HVListener heard;
    pmu.RegisterCallback(0, HVListener::Heard, reinterpret_cast<uintptr_t>(&heard));
    EXPECT_EQ(pmu.SetHV(1200), 0u);
    FakeCall sent = unit().Last(EUCmdSetPMTHV);
    EXPECT_EQ(sent.p[0], 3);
    EXPECT_EQ(sent.p[1], 65535);
    EXPECT_DOUBLE_EQ(pmu.GetHVValue(), 1000.0);
    EXPECT_EQ(pmu.SetHV(-5), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetPMTHV).p[1], 0);
    EXPECT_EQ(heard.volts, (std::vector<float>{1000.0f, 0.0f}));
    EXPECT_EQ(heard.detector, 3);

    // A refused command changes nothing and tells nobody.
    unit().commandResults[EUCmdSetPMTHV] = {rc::kEUBusy};
    EXPECT_EQ(pmu.SetHV(300), rc::kEUBusy);
    EXPECT_DOUBLE_EQ(pmu.GetHVValue(), 0.0);
    EXPECT_EQ(heard.volts.size(), 2u);
}

TEST_F(DCChannelTest, OffsetOutsideItsRangeIsRefusedAndOldFirmwareHoldsItAtZero) {
    {
        EUPMU pmu(3, 3);
        ASSERT_TRUE(pmu.Initialise());
        EXPECT_FALSE(pmu.HasHV()); // version 21
        EXPECT_EQ(pmu.SetOffset(10.0), 0u);
        EXPECT_EQ(unit().Last(EUCmdSetPMTOffset).p[1], 65535);
        EXPECT_EQ(pmu.SetOffset(5.0), 0u);
        EXPECT_EQ(unit().Last(EUCmdSetPMTOffset).p[1], 32768);
        unit().calls.clear();
        EXPECT_EQ(pmu.SetOffset(10.01), rc::kPmuOffsetRange);
        EXPECT_EQ(pmu.SetOffset(-0.01), rc::kPmuOffsetRange);
        EXPECT_EQ(pmu.SetOffset(kNaN), rc::kPmuOffsetRange);
        EXPECT_TRUE(unit().calls.empty());
    }
    Module(3, 20);
    EUPMU pmu(3, 3);
    ASSERT_TRUE(pmu.Initialise());
    EXPECT_TRUE(pmu.HasHV());
    EXPECT_EQ(pmu.SetOffset(5.0), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetPMTOffset).p[1], 0);
    unit().calls.clear();
    unit().modules[3][EUPMTChannelWords[0].offset] = 1000;
    double offset = -1.0;
    EXPECT_EQ(pmu.GetOffset(&offset), 0u);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(unit().Last(EUCmdSetPMTOffset).p[1], 0);
}

TEST_F(DCChannelTest, TargetIsClampedAndNotified) {
    EUPMU pmu(3, 3);
    std::vector<int> heard;
    auto listen = [](uintptr_t context, uintptr_t a, uintptr_t) {
        reinterpret_cast<std::vector<int>*>(context)->push_back(devices::UnpackInt(a));
    };
    pmu.RegisterCallback(3, listen, reinterpret_cast<uintptr_t>(&heard));
    EXPECT_EQ(pmu.SetTarget(0.5f), 0u);
    EXPECT_EQ(pmu.GetTargetRaw(), 9830u);
    EXPECT_NEAR(pmu.GetTarget(), 1.5f, 1e-3f);
    EXPECT_EQ(pmu.SetTarget(9.0f), 0u);
    EXPECT_NEAR(pmu.GetTarget(), 8.499f, 1e-3f);
    EXPECT_EQ(heard, (std::vector<int>{1, 8}));
    EXPECT_TRUE(unit().calls.empty()); // sent only with the AutoPM start

    EXPECT_EQ(pmu.SetFineWindow(30.0f), 200u);
    EXPECT_FLOAT_EQ(pmu.GetFineWindow(), 20.0f);
    EXPECT_EQ(pmu.SetSettlingTime(0.2f), 1u);
    EXPECT_EQ(pmu.SetTimeout(150.0f), 1500u);
    EXPECT_FLOAT_EQ(pmu.GetTimeout(), 150.0f);
    EXPECT_EQ(pmu.StartAutoPM(), 0u);
    FakeCall start = unit().Last(EUCmdStartAutoPM2);
    EXPECT_EQ(start.p[0], 3);
    EXPECT_EQ(start.p[1], static_cast<int32_t>(pmu.GetTargetRaw()));
    EXPECT_EQ(start.p[2], 200);
    EXPECT_EQ(start.p[3], 1);
    EXPECT_EQ(start.p[4], 1500);

    unit().commandResults[EUCmdStartAutoPM2] = {rc::kEUFailed};
    EXPECT_EQ(pmu.StartAutoPM(), rc::kPmuAutoPMStart);
    unit().commandResults[EUCmdStartAutoPM2] = {rc::kEUBadParameters};
    EXPECT_EQ(pmu.StartAutoPM(), rc::kEUBadParameters);
}

TEST_F(DCChannelTest, RestoreHVOnlyWhenTheHVReadsBelowATenthOfAVolt) {
    EUPMU pmu(3, 3);
    uint16_t& hv = unit().modules[3][EUPMTChannelWords[0].hv];
    hv = 32768;
    ASSERT_EQ(pmu.SwitchOffHV(), 0u);
    EXPECT_DOUBLE_EQ(pmu.GetSavedHV(), 500.0);
    EXPECT_EQ(unit().Last(EUCmdSetPMTHV).p[1], 0);

    hv = 6; // 0.092 V
    unit().calls.clear();
    ASSERT_EQ(pmu.RestoreHV(), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetPMTHV).p[1], 32768);

    hv = 7; // 0.107 V
    unit().calls.clear();
    Later();
    ASSERT_EQ(pmu.RestoreHV(), 0u);
    EXPECT_EQ(unit().Commands(EUCmdSetPMTHV), 0);

    // The PMT channel reads its HV only while the module reports its detector.
    unit().modules[3][EUPMTChannelWords[0].detectorNumber] = 2;
    Later();
    double volts = -1;
    EXPECT_EQ(pmu.GetHV(&volts), 1u);
    EXPECT_EQ(volts, -1);
    EXPECT_EQ(pmu.SwitchOffHV(), 1u);
    EXPECT_EQ(unit().Commands(EUCmdSetPMTHV), 0);
}

TEST_F(DCChannelTest, WaitAutoPMReportsProgressAndReadsTheOffsetWhenItEnds) {
    EUPMU pmu(3, 3);
    ASSERT_TRUE(pmu.Initialise());
    HVListener heard;
    pmu.RegisterCallback(0, HVListener::Heard, reinterpret_cast<uintptr_t>(&heard));
    int32_t answer = rc::kEUBusy;
    unit().packetReply = [&](uint16_t* words, int32_t count) {
        EXPECT_EQ(count, 6);
        EXPECT_EQ(words[EUWordCommand], EUCmdAutoPMResults);
        EXPECT_EQ(words[EUWordCommand - 1], 3);
        words[EUAutoPMReplyHV] = 16384;      // 250 V
        words[EUAutoPMReplySignal] = 0xC000; // -5 V
        return answer;
    };
    Later();
    unit().calls.clear();
    double signal = 0, hv = 0;
    EXPECT_EQ(pmu.WaitAutoPM(&signal, &hv), rc::kEUBusy);
    EXPECT_DOUBLE_EQ(signal, -5.0);
    EXPECT_DOUBLE_EQ(hv, 250.0);
    EXPECT_FLOAT_EQ(pmu.GetGain(), -5.0f);
    EXPECT_EQ(heard.volts, std::vector<float>{250.0f});
    EXPECT_EQ(unit().StatusRequests(), 0); // no offset read while it runs

    for (int32_t end : {int32_t(0), int32_t(rc::kEUTimedOut)}) {
        answer = end;
        Later();
        unit().calls.clear();
        EXPECT_EQ(pmu.WaitAutoPM(&signal, &hv), static_cast<ResultCode>(end));
        EXPECT_DOUBLE_EQ(hv, 250.0);
        EXPECT_EQ(unit().StatusRequests(), 1); // the offset it left
    }

    answer = rc::kEUFailed;
    EXPECT_EQ(pmu.WaitAutoPM(&signal, &hv), rc::kEUFailed);
    EXPECT_EQ(signal, 0.0);
    EXPECT_EQ(hv, 0.0);
}

TEST_F(DCChannelTest, AutoPMResultsComeFromTheChannelsStatusWords) {
    // Detector 3 on module channel 1 of the PMT module.
    DCWords(3, EUPMTChannelWords[0], 1, EUChannelDC);
    DCWords(3, EUPMTChannelWords[1], 3, EUChannelDC);
    uint16_t* m = unit().modules[3];
    m[173] = 32768;  // HV
    m[177] = 0x2000; // signal 2.5 V
    m[175] = 1;      // complete
    m[171] = 6554;   // offset 1 V
    m[174] = 100;    // channel 0's HV, not ours
    EUPMU pmu(3, 3);
    ASSERT_TRUE(pmu.Initialise());
    EXPECT_EQ(pmu.FindModuleChannel(), 1);
    double volts = 0;
    ASSERT_EQ(pmu.GetHV(&volts), 0u);
    EXPECT_DOUBLE_EQ(volts, 500.0);
    double signal = 0, hv = 0;
    uint32_t complete = 0;
    ASSERT_EQ(pmu.GetAutoPMResults(&signal, &hv, &complete), 0u);
    EXPECT_DOUBLE_EQ(signal, 2.5);
    EXPECT_DOUBLE_EQ(hv, 500.0);
    EXPECT_EQ(complete, 1u);

    // Busy through the binding's wait and the one more try.
    unit().statusResults = std::deque<int32_t>(1100, int32_t(rc::kEUBusy));
    Later();
    signal = -1;
    EXPECT_EQ(pmu.GetAutoPMResults(&signal, &hv, &complete), rc::kEUBusy);
    EXPECT_EQ(signal, -1);
}

TEST_F(DCChannelTest, InitialiseFailsUntilTheModuleCarriesTheDetector) {
    DCWords(3, EUPMTChannelWords[0], 1, EUChannelDC);
    EUPMU pmu(3, 3);
    EXPECT_FALSE(pmu.Initialise());
    Later();
    EXPECT_FALSE(pmu.Initialise());
    EXPECT_EQ(unit().StatusRequests(), 2);
    EXPECT_FALSE(pmu.IsConnected());
    EXPECT_EQ(pmu.GetFlags(nullptr, nullptr, nullptr), 1u);

    DCWords(3, EUPMTChannelWords[0], 3, EUChannelDC);
    Later();
    EXPECT_TRUE(pmu.IsConnected());
    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(pmu.GetFlags(&a, &b, &c), 0u);
    EXPECT_EQ(a + b + c, 3u);
}

TEST_F(DCChannelTest, EachClassAcceptsOnlyItsChannelType) {
    Module(0, 10, EUModuleAnaloguePEM);
    DCWords(0, EUPEMDCChannelWords, 4, EUChannelAC);
    EUDCPMU wrongType(4, 0, 0);
    EXPECT_FALSE(wrongType.Initialise());

    // A digital PMT channel whose detector is on neither word is looked for
    // on module channel 1, and fails only by its type word there.
    Module(6, 1, EUModuleDigitalPMT);
    unit().modules[6][EUDigitalPMTChannelWords[1].typeWord] = EUChannelDigitalPMT;
    EUDigiDCPMU digital(5, 6);
    EXPECT_TRUE(digital.Initialise());
    EXPECT_EQ(digital.FindModuleChannel(), 1);
    Module(7, 1, EUModuleDigitalPMT);
    unit().modules[7][EUDigitalPMTChannelWords[1].typeWord] = EUChannelDC;
    EUDigiDCPMU notDigital(5, 7);
    EXPECT_FALSE(notDigital.Initialise());
}

TEST_F(DCChannelTest, DigitalPMTSignalIsEighteenBits) {
    Module(6, 1, EUModuleDigitalPMT);
    DCWords(6, EUDigitalPMTChannelWords[0], 5, EUChannelDigitalPMT);
    EUDigiDCPMU digital(5, 6);
    ASSERT_TRUE(digital.Initialise());
    uint16_t high = 0x8000, low = 0;
    unit().packetReply = [&](uint16_t* words, int32_t) {
        EXPECT_EQ(words[EUWordCommand], EUCmdDigitalAutoPMResults);
        words[EUAutoPMReplySignalHigh] = high;
        words[EUAutoPMReplySignalLow] = low;
        words[EUAutoPMReplyDigitalHV] = 16384;
        return int32_t(rc::kEUBusy);
    };
    double signal = 0, hv = 0;
    EXPECT_EQ(digital.WaitAutoPM(&signal, &hv), rc::kEUBusy);
    EXPECT_DOUBLE_EQ(signal, -10.0);
    EXPECT_DOUBLE_EQ(hv, 250.0);
    high = 0x7FFF;
    low = 3;
    EXPECT_EQ(digital.WaitAutoPM(&signal, &hv), rc::kEUBusy);
    EXPECT_DOUBLE_EQ(signal, 131071 * 10.0 / 131072.0);

    // No filter and no AGC on this channel.
    int filter = 0;
    EXPECT_EQ(digital.SetFilter(1), rc::kPmuNoGain);
    EXPECT_EQ(digital.GetFilter(&filter), rc::kPmuNoGain);
    EXPECT_EQ(digital.SetAgcEnables(1), rc::kPmuNoAgc);
    EXPECT_EQ(digital.Reserved35(nullptr), rc::kPmuNoAgc);
    EXPECT_EQ(unit().Commands(EUCmdSetAgcEnables), 0); // not even at initialisation
}

TEST_F(DCChannelTest, ConfigurationKeysAndTheirDefaults) {
    Module(0, 10, EUModuleAnaloguePEM);
    DCWords(0, EUPEMDCChannelWords, 4, EUChannelDC);
    {
        EUPMU pmu(3, 3); // no file: the defaults
        ASSERT_TRUE(pmu.Initialise());
        EXPECT_EQ(pmu.GetTargetRaw(), 52429u);
        EXPECT_EQ(pmu.GetFineWindowRaw(), 20u);
        EXPECT_EQ(pmu.GetSettlingTimeRaw(), 200u);
        EXPECT_EQ(pmu.GetTimeoutRaw(), 2000u);
        EXPECT_EQ(unit().Last(EUCmdSetAgcEnables).p[1], 0x17);
    }
    // Only a target in the files: the PMT channel keeps the other defaults,
    // the PEM channel reads the missing keys as 0.
    WriteFile("EUPMU_3.conf", "# comment\r\ntargetSignal:5.0\r\n");
    WriteFile("EUDCPMU_4.conf", "targetSignal:5.0\n");
    {
        EUPMU pmu(3, 3);
        ASSERT_TRUE(pmu.Initialise());
        EXPECT_EQ(pmu.GetTargetRaw(), EUTargetRaw(5.0));
        EXPECT_EQ(pmu.GetFineWindowRaw(), 20u);
        EXPECT_EQ(unit().Last(EUCmdSetAgcEnables).p[1], 0x17);
    }
    {
        EUDCPMU pem(4, 0, 0);
        ASSERT_TRUE(pem.Initialise());
        EXPECT_EQ(pem.GetTargetRaw(), EUTargetRaw(5.0));
        EXPECT_FLOAT_EQ(pem.GetFineWindow(), 0.1f);
        EXPECT_EQ(pem.GetSettlingTimeRaw(), 1u);
        EXPECT_EQ(pem.GetTimeoutRaw(), 0u);
        EXPECT_EQ(unit().Last(EUCmdSetAgcEnables).p[1], 0);
    }
    // The AGC mask is read in base 16 and limited to the enables.
    WriteFile("EUDCPMU_4.conf", "maxAgcGain:0xFF\n");
    EUDCPMU pem(4, 0, 0);
    ASSERT_TRUE(pem.Initialise());
    EXPECT_EQ(unit().Last(EUCmdSetAgcEnables).p[1], 0x17);

    // A refused AGC command fails the initialisation, which is tried again.
    unit().commandResults[EUCmdSetAgcEnables] = {rc::kEUFailed, 0};
    EUPMU pmu(3, 3);
    EXPECT_FALSE(pmu.Initialise());
    EXPECT_TRUE(pmu.Initialise());
}

TEST_F(DCChannelTest, WriteConfigRewritesTheFileWithTheChannelsSettings) {
    uint16_t* m = unit().modules[3];
    m[EUPMTChannelWords[0].agc] = 0x17;
    m[EUPMTChannelWords[0].electronicFilter] = 2;
    WriteFile("EUPMU_3.conf", "targetSignal:5.0\nfineWindow:1.5\nsettlingTime:300\ntimeout:99.9\n");
    {
        EUPMU pmu(3, 3);
        ASSERT_EQ(pmu.WriteConfig(), 0u);
    }
    EXPECT_EQ(ReadFile("EUPMU_3.conf"), "#\r\n"
                                        "# DC PMU Config file.\r\n"
                                        "# PMT Module version number: 21\r\n"
                                        "#\r\n"
                                        "channel_number:3\r\n"
                                        "targetSignal:5.000\r\n"
                                        "fineWindow:1.5\r\n"
                                        "settlingTime:300.0\r\n"
                                        "timeout:99.9\r\n"
                                        "maxAgcGain:0x17\r\n"
                                        "filter:2\r\n");

    // The APD channel writes the DC PMU channel's file with a longer header.
    Module(2, 11, EUModuleLAAPD);
    DCWords(2, EUAPDDCChannelWords, 1, EUChannelDC);
    unit().modules[2][EUAPDDCChannelWords.agc] = 0x3;
    {
        EUDCAPD apd(1, 2, 0);
        EXPECT_TRUE(apd.IsAcquiring());
        ASSERT_EQ(apd.WriteConfig(), 0u);
    }
    EXPECT_EQ(ReadFile("EUDCPMU_1.conf"), "# PMU Channel Configuration file.\r\n"
                                          "#\r\n"
                                          "# THIS IS AN AUOMATICALLY GENERATED FILE\r\n"
                                          "#      *** DO NOT EDIT ***\r\n"
                                          "#\r\n"
                                          "# DC PMU Config file.\r\n"
                                          "# Module type: 10\r\n"
                                          "# Module firmware version number: 11\r\n"
                                          "#\r\n"
                                          "channel_number:1\r\n"
                                          "targetSignal:8.000\r\n"
                                          "fineWindow:2.0\r\n"
                                          "settlingTime:200.0\r\n"
                                          "timeout:200.0\r\n"
                                          "maxAgcGain:0x3\r\n"
                                          "filter:0\r\n");

    // Without the module's detector nothing is written.
    DCWords(3, EUPMTChannelWords[0], 1, EUChannelDC);
    EUPMU absent(3, 3);
    EXPECT_EQ(absent.WriteConfig(), 1u);
}

TEST_F(DCChannelTest, TrimsArePackedOnAnalogueModulesAndTwelveBitsOnDigitalOnes) {
    EUPMU pmu(3, 3);
    ASSERT_TRUE(pmu.Initialise());
    EXPECT_EQ(pmu.SetGainOffsetTrims(0x112, 0x34), 0u);
    FakeCall sent = unit().Last(EUCmdSetGainOffsetTrims);
    EXPECT_EQ(sent.p[0], 3);
    EXPECT_EQ(sent.p[1], EUChannelDC);
    EXPECT_EQ(sent.p[2], 0x1234);
    unit().commandResults[EUCmdSetGainOffsetTrims] = {rc::kEUFailed};
    EXPECT_EQ(pmu.SetGainOffsetTrims(1, 1), rc::kEUFailed);

    Module(2, 11, EUModuleDigitalAPD);
    DCWords(2, EUAPDDCChannelWords, 1, EUChannelDC);
    unit().modules[2][EUAPDDCChannelWords.trims] = 0xF123;
    unit().modules[2][EUAPDDCChannelWords.gainTrim] = 0xF456;
    EUDCAPD apd(1, 2, 1);
    ASSERT_TRUE(apd.Initialise());
    EXPECT_EQ(apd.SetGainOffsetTrims(0x1ABC, 0x2DEF), rc::kPmuSetTrims);
    sent = unit().Last(EUCmdSetGainOffsetTrims);
    EXPECT_EQ(sent.p[2], 0xDEF);
    EXPECT_EQ(sent.p[3], 0xABC);
    uint32_t gain = 0, offset = 0;
    ASSERT_EQ(apd.GetGainOffsetTrims(&gain, &offset), 0u);
    EXPECT_EQ(gain, 0x456u);
    EXPECT_EQ(offset, 0x123u);

    EXPECT_EQ(apd.SendFlashKey(), 0u);
    sent = unit().Last(EUCmdChannelFlashKey);
    EXPECT_EQ(sent.p[0], 1);
    EXPECT_EQ(sent.p[1], EUChannelDC);
    EXPECT_EQ(sent.p[2], EUFlashKey);
}

TEST_F(DCChannelTest, ReadBacksAfterAFailedRefreshReportAsEachClassDoes) {
    Module(0, 10, EUModuleAnaloguePEM);
    DCWords(0, EUPEMDCChannelWords, 4, EUChannelDC);
    unit().modules[3][EUPMTChannelWords[0].filter] = 5;
    unit().modules[0][EUPEMDCChannelWords.filter] = 5;
    EUPMU pmu(3, 3);
    EUDCPMU pem(4, 0, 0);
    ASSERT_TRUE(pmu.Initialise());
    ASSERT_TRUE(pem.Initialise());
    Later();
    unit().statusResults = {rc::kEUFailed, rc::kEUFailed, rc::kEUFailed, rc::kEUFailed};
    int filter = 0;
    EXPECT_EQ(pmu.GetFilter(&filter), rc::kEUFailed);
    EXPECT_EQ(filter, 5); // the last cached word
    EXPECT_EQ(pem.GetFilter(&filter), rc::kEUFailed);
    EXPECT_EQ(filter, -1);
    double offset = -1;
    EXPECT_EQ(pem.GetOffset(&offset), rc::kEUFailed);
    EXPECT_EQ(offset, 0.0);
    uint32_t agc = 0;
    EXPECT_EQ(pem.Reserved35(&agc), rc::kPmuStatus);

    // No demodulator on a DC channel; the AC-only slots do nothing.
    EXPECT_EQ(pem.Reserved36(1, 1), rc::kPmuNoDemodulation);
    EXPECT_EQ(pem.Get50kHzPhaseAngle(nullptr), rc::kPmuNoDemodulation);
    EXPECT_EQ(pem.GetACStatusWord1(nullptr), rc::kPmuNoDemodulation);
    EXPECT_EQ(pem.Reserved39(1), 0u);
    EXPECT_EQ(pem.SetElectronicFilter(1), rc::kPmuNoElectronicFilter);
    EXPECT_EQ(pem.SetFilter(8), rc::kPmuFilterRange);
    EXPECT_EQ(pem.SetFilter(-1), rc::kPmuFilterRange);
}

// While the binding tells the user about a failed AutoPM exchange, another
// thread can take the link lock.
TEST_F(DCChannelTest, TheLinkLockIsFreeWhileAPacketFailureIsShown) {
    LinkLockProbe probe(IDOK);
    support::ScopedMessagePresenter usingProbe(&probe);
    EUPMU pmu(3, 3);
    unit().packetReply = [](uint16_t*, int32_t) { return int32_t(rc::kLinkFailed); };
    double signal = 1, hv = 1;
    EXPECT_EQ(pmu.WaitAutoPM(&signal, &hv), rc::kLinkFailed);
    EXPECT_TRUE(probe.lockFree);
}

} // namespace
