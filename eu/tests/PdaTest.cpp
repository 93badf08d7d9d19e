// The photodiode array and its spectrum acquisition against the fake unit
// and its scripted card.
#include "eu/EUModuleUnits.h"
#include "eu/EUPda.h"

#include "FakeAcquisition.h"

#include "devices/DevicePointers.h"

#include "support/Diagnostics.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

constexpr int kPdaSlot = 6;

class PdaTest : public FakeAcquisitionFixture {
protected:
    void SetUp() override {
        FakeAcquisitionFixture::SetUp();
        uint16_t* m = block();
        m[0] = 256;
        m[EUModuleWordTypeVersion1] = EUModulePDA << 8 | 2;
        m[EUPDAWordArraySizeCode] = 1;
        m[EUPDAWordIntegrationPeriod] = 50; // 1000 us
        m[EUPDAWordScanPeriod] = 23;
        // The point acquisition configured the card before.
        unit().comms[EUSlotTypeWord2(kPdaSlot)] = EUModulePDA << 8;
    }
    void TearDown() override {
        g_PDA = nullptr;
        FakeAcquisitionFixture::TearDown();
    }
    uint16_t* block() { return unit().modules[kPdaSlot]; }
    void Later() { clock.Advance(20ms); }
    std::string ConfigFolder() const {
        return std::filesystem::path(DevicesFolder()).parent_path().string();
    }
    void WriteDarkFile(int32_t count, const std::vector<float>& values, size_t extraBytes = 0) {
        std::ofstream out(ConfigFolder() + "/PDAdc", std::ios::binary);
        unsigned char bytes[4];
        std::memcpy(bytes, &count, 4); // the build machine is little-endian
        out.write(reinterpret_cast<const char*>(bytes), 4);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(float)));
        for (size_t i = 0; i < extraBytes; ++i)
            out.put('\0');
    }
};

TEST_F(PdaTest, StatusDecodesPeriodsOffsetGainAndArraySize) {
    EUPDA pda(kPdaSlot);
    uint16_t* m = block();
    m[EUPDAWordAcquiring] = 1;
    m[EUPDAWordOffset] = 0xFFFF;
    m[EUPDAWordGain] = 0x2A00;
    int us = 0;
    ASSERT_EQ(pda.GetIntegrationPeriod(&us), 0u);
    EXPECT_EQ(us, 1000);
    ASSERT_EQ(pda.GetScanPeriod(&us), 0u);
    EXPECT_EQ(us, 1009);
    double offset = 0;
    ASSERT_EQ(pda.GetOffset(&offset), 0u);
    EXPECT_DOUBLE_EQ(offset, -7.62939453125e-05);
    int gain = 0;
    ASSERT_EQ(pda.GetGain(&gain), 0u);
    EXPECT_EQ(gain, 0x2A);
    EXPECT_TRUE(pda.IsAcquiring());

    struct Size {
        uint16_t code;
        int points;
        bool valid;
    } sizes[] = {{1, 256, true}, {2, 512, true}, {3, 1024, true}, {0, 256, false}, {4, 256, false}};
    for (const Size& s : sizes) {
        m[EUPDAWordArraySizeCode] = s.code;
        Later();
        EXPECT_EQ(pda.IsConnected(), s.valid) << s.code;
        EXPECT_EQ(pda.GetStatusArraySize(), s.points) << s.code;
    }

    // A failed read leaves the values and answers the getters' codes.
    Later();
    unit().statusResults = {rc::kEUFailed, rc::kEUFailed, rc::kEUFailed};
    us = -1;
    EXPECT_EQ(pda.GetIntegrationPeriod(&us), rc::kEUFailed);
    EXPECT_EQ(us, -1);
    EXPECT_EQ(pda.GetOffset(&offset), rc::kPdaGetOffset);
    EXPECT_EQ(pda.GetGain(&gain), rc::kPdaGetGain);
}

TEST_F(PdaTest, SettingsGoToTheSelectedBank) {
    EUPDA pda(kPdaSlot);
    std::vector<double> offsets;
    pda.RegisterCallback(
        2,
        [](uintptr_t context, uintptr_t a, uintptr_t b) {
            reinterpret_cast<std::vector<double>*>(context)->push_back(devices::UnpackDouble(a, b));
        },
        reinterpret_cast<uintptr_t>(&offsets));

    struct Case {
        std::function<ResultCode()> set;
        uint16_t code;
        int32_t value;
    } cases[] = {
        {[&] { return pda.SetIntegrationPeriod(1000); }, EUCmdSetPDAIntegrationPeriod, 50},
        {[&] { return pda.SetScanPeriod(1000); }, EUCmdSetPDAScanPeriod, 23},
        {[&] { return pda.SetOffset(3.0); }, EUCmdSetPDAOffset, 32767},
        {[&] { return pda.SetOffset(-3.0); }, EUCmdSetPDAOffset, 0x8000},
        {[&] { return pda.SetOffset(-0.0001); }, EUCmdSetPDAOffset, 0xFFFF},
        {[&] { return pda.SetGain(5); }, EUCmdSetPDAGain, 0x500},
    };
    for (bool fast : {true, false}) {
        if (fast)
            pda.UseFastScanning();
        else
            pda.UseNormalScanning();
        for (const Case& c : cases) {
            unit().calls.clear();
            const auto before = clock.Now();
            ASSERT_EQ(c.set(), 0u);
            EXPECT_EQ(clock.Now() - before, 20ms);
            const auto sent = unit().CommandsSent();
            ASSERT_EQ(sent.size(), fast ? 1u : 2u);
            if (!fast) {
                EXPECT_EQ(sent[0].code, EUCmdPDAFlashKey);
                EXPECT_EQ(sent[0].p[0], kPdaSlot);
                EXPECT_EQ(sent[0].p[1], EUFlashKey);
            }
            EXPECT_EQ(sent.back().code, c.code);
            EXPECT_EQ(sent.back().p[0], kPdaSlot);
            EXPECT_EQ(sent.back().p[1], c.value);
            EXPECT_EQ(sent.back().p[2], fast ? EUPDABankFast : EUPDABankNormal);
        }
    }
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_DOUBLE_EQ(offsets[0], 2.49992);
    EXPECT_DOUBLE_EQ(offsets[1], -2.5);

    unit().commandResults[EUCmdSetPDAOffset] = {rc::kEUBadParameters};
    unit().commandResults[EUCmdSetPDAGain] = {rc::kEUBadParameters};
    unit().commandResults[EUCmdSetPDAScanPeriod] = {rc::kEUBadParameters};
    EXPECT_EQ(pda.SetOffset(1.0), rc::kPdaSetOffset);
    EXPECT_EQ(pda.SetGain(1), rc::kPdaSetGain);
    EXPECT_EQ(pda.SetScanPeriod(500), rc::kEUBadParameters);
}

TEST_F(PdaTest, PresetsAreAppliedInOrder) {
    WriteFile("PDA.conf", "arraySize:256\na0:190.0\na1:2.0\na2:0.0\n");
    WriteFile("PDA_2.conf", "integrationPeriod:2000\nscanPeriod:921\ngain:40\noffset:0.5\n");
    EUPDA pda(kPdaSlot);
    ASSERT_TRUE(pda.Initialise());
    EXPECT_EQ(pda.GetArraySize(), 256);

    EXPECT_EQ(pda.SelectPreset(3, true), rc::kFailed);
    EXPECT_TRUE(unit().CommandsSent().empty());

    std::vector<int> presets;
    pda.RegisterCallback(
        4,
        [](uintptr_t context, uintptr_t a, uintptr_t) {
            reinterpret_cast<std::vector<int>*>(context)->push_back(devices::UnpackInt(a));
        },
        reinterpret_cast<uintptr_t>(&presets));
    ASSERT_EQ(pda.SelectPreset(1, true), 0u);
    EXPECT_EQ(presets, std::vector<int>{1});
    std::vector<std::pair<uint32_t, int32_t>> sent;
    for (const FakeCall& c : unit().CommandsSent())
        if (c.code != EUCmdGetBusyStatus && c.code != EUCmdReadStatus)
            sent.emplace_back(c.code, c.p[1]);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {EUCmdSetPDAIntegrationPeriod, 100},
        {EUCmdSetPDAScanPeriod, 21},
        {EUCmdSetPDAGain, 40 << 8},
        {EUCmdSetPDAOffset, 6554},
    };
    EXPECT_EQ(sent, expected);

    // Selecting without applying sends nothing; one failing setting answers 1.
    unit().calls.clear();
    ASSERT_EQ(pda.SelectPreset(1, false), 0u);
    EXPECT_EQ(unit().Commands(EUCmdSetPDAGain), 0);
    unit().commandResults[EUCmdSetPDAGain] = {rc::kEUBadParameters};
    EXPECT_EQ(pda.SelectPreset(1, true), rc::kFailed);
    EXPECT_EQ(unit().Commands(EUCmdSetPDAOffset), 1); // the rest still sent
}

TEST_F(PdaTest, BusyWhileTheUnitOrTheModuleSaysSo) {
    EUPDA pda(kPdaSlot);
    EXPECT_FALSE(pda.IsBusy());
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kEUBusy, 0};
    EXPECT_TRUE(pda.IsBusy());
    unit().commandResults[EUCmdReadStatus] = {rc::kEUBusy, 0};
    EXPECT_TRUE(pda.IsBusy());
    EXPECT_FALSE(pda.IsBusy());
    EXPECT_EQ(pda.GetWavelengthTable(0, 0), rc::kPdaNotImplemented);
}

TEST_F(PdaTest, SpectrumAcquisitionNeedsTheArray) {
    try {
        EUPdaAcquire acq;
        FAIL() << "constructed without a PDA";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error! No PDA object.\n");
    }
}

TEST_F(PdaTest, SingleSpectrumInVoltsWithTheDarkArray) {
    block()[EUPDAWordArraySizeCode] = 2; // 512 points
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    EXPECT_EQ(acq.GetPointsPerFrame(), 512);
    EXPECT_EQ(acq.GetSampleSize(), 10);
    EXPECT_EQ(acq.GetMaxSampleSize(), 10000);
    EXPECT_EQ(card().configs.size(), 0u); // the spectrum device passes no record

    std::fill(card().buffer1.begin(), card().buffer1.begin() + 600, 7);
    card().onStart = [this] {
        for (int i = 0; i < 500; ++i)
            card().buffer1[static_cast<size_t>(i)] = i * 64;
    };
    ASSERT_EQ(acq.SetSampleCount(4), 0u);
    ASSERT_EQ(acq.StartSinglePoint(), 0u);
    ASSERT_EQ(card().programs.size(), 1u);
    EXPECT_EQ(card().programs[0].flags, ZIRVAN_FLAG_SAMPLE_COUNTS | ZIRVAN_FLAG_SPECTRUM);
    EXPECT_EQ(card().programs[0].steps, std::vector<uint32_t>{4});
    EXPECT_EQ(card().buffer1[505], 0); // one spectrum cleared, no more
    EXPECT_EQ(card().buffer1[512], 7);

    std::vector<float> spectrum = acq.GetChannelData();
    ASSERT_EQ(spectrum.size(), 512u);
    EXPECT_FLOAT_EQ(spectrum[100], static_cast<float>(6400 * EUVoltsPerSpectrumCount));

    // The dark array is subtracted only when it has one value per pixel.
    acq.SetDarkCurrent(std::vector<float>(511, 0.1f));
    EXPECT_FLOAT_EQ(acq.FillChannelValues(0)[100], spectrum[100]);
    acq.SetDarkCurrent(std::vector<float>(512, 0.1f));
    EXPECT_FLOAT_EQ(acq.FillChannelValues(0)[100], spectrum[100] - 0.1f);
    EXPECT_EQ(acq.GetChannelData()[100], spectrum[100]);
    EXPECT_THROW(acq.FillChannelValues(1), std::runtime_error);
    EXPECT_TRUE(acq.GetChannelValues(1).empty());
    EXPECT_TRUE(acq.GetZeroOffsets().empty());

    EXPECT_EQ(acq.SetSamplePeriod(25.0), rc::kAcqSetSamplePeriod);
    EXPECT_EQ(acq.GetSamplePeriod(nullptr), rc::kAcqSetSamplePeriod);
    EXPECT_EQ(acq.GetCachedSamplePeriod(), 0.0);
    EXPECT_EQ(acq.DriveProfiles(1, nullptr, 0, nullptr), rc::kShuNoDriveProfile);
    EXPECT_STREQ(acq.GetName(), "EUPdaAcquire");

    // A refused start is the start failure.
    card().startResults = {static_cast<int32_t>(ZIRVAN_ERR_ACQUIRING)};
    EXPECT_EQ(acq.StartSinglePoint(), EUAcqStartFailed);
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(PdaTest, SpectrumTimingUsesTheIntegrationPeriod) {
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    std::vector<float> times = {0.01f, 0.02f};
    ASSERT_EQ(acq.SetFrameTimes(times), 0u); // 1000 us per sample
    EXPECT_EQ(acq.GetSampleCountTable(), (std::vector<long>{10, 10}));
    EXPECT_FLOAT_EQ(times[1], 0.02f);

    std::vector<float> many(EUPdaAcquire::kMaxSpectrumFrames + 1, 1.0f);
    EXPECT_EQ(acq.SetFrameTimes(many), rc::kAcqTooManyFrames);

    ASSERT_EQ(acq.StartTimedAcquisition({0.01f, 0.02f, 0.03f}), 0u);
    EXPECT_EQ(card().programs.back().count, 3);
    EXPECT_EQ(card().programs.back().flags, ZIRVAN_FLAG_SAMPLE_COUNTS | ZIRVAN_FLAG_SPECTRUM);
    card().buffer1[2 * 256 + 5] = 65536;
    EXPECT_FLOAT_EQ(acq.FillChannelValues(2)[5], 2.5f);
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

// Spectra of a large array must stay inside the card's frame buffers.
TEST_F(PdaTest, SpectraBeyondTheFrameBufferAreRefused) {
    block()[EUPDAWordArraySizeCode] = 3; // 1024 points
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    std::vector<float> times(300);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = 0.01f * static_cast<float>(i + 1);
    EXPECT_EQ(acq.StartTimedAcquisition(times), rc::kAcqTooManyFrames);
    EXPECT_TRUE(card().programs.empty());
    times.resize(256); // 256 x 1024 words fill the buffer exactly
    EXPECT_EQ(acq.StartTimedAcquisition(times), 0u);
    EXPECT_EQ(acq.FillChannelValues(255).size(), 1024u);
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(PdaTest, DarkArrayFileRoundTrip) {
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    EXPECT_TRUE(acq.GetDarkCurrent().empty()); // no file yet

    std::vector<float> dark(256);
    for (size_t i = 0; i < dark.size(); ++i)
        dark[i] = 0.001f * static_cast<float>(i);
    acq.SetDarkCurrent(dark);
    ASSERT_EQ(acq.SaveDarkCurrent(), 0u);
    EXPECT_EQ(std::filesystem::file_size(ConfigFolder() + "/PDAdc"), 4u + 256u * 4u);
    acq.SetDarkCurrent({});
    ASSERT_EQ(acq.LoadDarkCurrent(), 0u);
    EXPECT_EQ(acq.GetDarkCurrent(), dark);

    // A shorter consistent file is taken but not subtracted.
    WriteDarkFile(255, std::vector<float>(255, 1.0f));
    ASSERT_EQ(acq.LoadDarkCurrent(), 0u);
    EXPECT_EQ(acq.GetDarkCurrent().size(), 255u);
}

// The dark file used to be trusted: its count decided what was read.
TEST_F(PdaTest, DamagedDarkFilesAreRefusedAndTheArrayKept) {
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    const std::vector<float> kept(256, 0.5f);
    struct Case {
        const char* what;
        int32_t count;
        size_t values;
        size_t extra;
        const char* says;
    } cases[] = {
        {"short", 256, 100, 0, "bytes for 256 values"},
        {"trailing bytes", 10, 10, 3, "bytes for 10 values"},
        {"count above the array", 257, 257, 0, "count of 257 for an array of 256 points"},
        {"huge count", 0x7FFFFFFF, 4, 0, "count of 2147483647"},
        {"negative count", -1, 0, 0, "count of -1"},
    };
    for (const Case& c : cases) {
        acq.SetDarkCurrent(kept);
        WriteDarkFile(c.count, std::vector<float>(c.values, 2.0f), c.extra);
        support::ScopedDiagnosticCapture diagnostics;
        std::string error;
        EXPECT_EQ(acq.LoadDarkCurrent(&error), rc::kFailed) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("Error! The dark-current file ", 0), 0u) << error;
        EXPECT_EQ(diagnostics.Lines().size(), 1u) << c.what;
        EXPECT_EQ(acq.GetDarkCurrent(), kept) << c.what;
    }
    // Too short to hold a count.
    {
        std::ofstream out(ConfigFolder() + "/PDAdc", std::ios::binary);
        out.write("\x01\x00", 2);
    }
    support::ScopedDiagnosticCapture quiet;
    EXPECT_EQ(acq.LoadDarkCurrent(), rc::kFailed);
    EXPECT_EQ(acq.GetDarkCurrent(), kept);
}

TEST_F(PdaTest, ConfigurationFileOfTheSpectrumDevice) {
    WriteFile("PDAAcquire.conf", "defaultSampleSize:20\nminSampleSize:-3\nmaxSampleSize:0\n");
    EUPDA pda(kPdaSlot);
    g_PDA = &pda;
    EUPdaAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    EXPECT_EQ(acq.GetSampleSize(), 20);
    EXPECT_EQ(acq.GetMinSampleSize(), 1);
    EXPECT_EQ(acq.GetMaxSampleSize(), 1);
    ASSERT_EQ(acq.WriteConfig(), 0u);
    EXPECT_EQ(ReadFile("PDAAcquire.conf"),
              std::string(52, '#') +
                  "\r\n# PDAAcquire.conf\r\n# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n"
                  "# **** DO NOT EDIT ****\r\n#\r\ndefaultSampleSize:20\r\n"
                  "minSampleSize:1\r\nmaxSampleSize:1\r\n#integrationPeriod:1000\r\n");
}

} // namespace
