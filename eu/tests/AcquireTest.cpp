// The point acquisition device against the fake unit and its scripted card.
#include "eu/EUAcquire.h"
#include "eu/EUModuleUnits.h"

#include "FakeAcquisition.h"

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// Describes module slot `slot` in the comms status block.
void SetSlot(FakeUnit& u, int slot, int type, int numberA, int kindA, int numberB = 0,
             int kindB = 0) {
    uint16_t* c = u.comms;
    c[EUSlotTypeWord(slot)] = static_cast<uint16_t>(type << 8);
    c[EUSlotTypeWord2(slot)] = static_cast<uint16_t>(type << 8);
    c[EUSlotChannelNumberWord(slot)] = static_cast<uint16_t>(numberA | numberB << 4);
    c[EUSlotChannelKindWord(slot)] = static_cast<uint16_t>(kindA | kindB << 4);
    c[EUCommsWordInstalledModules] |= static_cast<uint16_t>(1u << slot);
}

// The emulated unit's modules: detectors 4 (DC) and 5 (AC) on a PEM module,
// detector 3 on a PMT module.
void EmulatedModules(FakeUnit& u) {
    SetSlot(u, 0, EUModuleAnaloguePEM, 4, EUChannelDC, 5, EUChannelAC);
    SetSlot(u, 3, EUModulePMT, 3, EUChannelDC);
}

std::vector<int> Table(const EUAcquire& acq) {
    return std::vector<int>(acq.GetChannelTable(), acq.GetChannelTable() + EUAcquire::kColumns);
}

class AcquireTest : public FakeAcquisitionFixture {};

TEST_F(AcquireTest, ChannelScanOrdersColumnsByPassThenChannel) {
    struct Case {
        const char* what;
        std::function<void(FakeUnit&)> modules;
        std::vector<int> table;
        int columns;
    } cases[] = {
        {"two PMT modules",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModulePMT, 3, EUChannelDC, 1, EUChannelDC);
             SetSlot(u, 1, EUModulePMT, 2, EUChannelDC);
         },
         {0, 1, 2, -1, -1},
         3},
        {"the emulated unit", [](FakeUnit& u) { EmulatedModules(u); }, {2, 3, 4, -1, -1}, 3},
        {"digital PMT after the DC channels, AC last",
         [](FakeUnit& u) {
             SetSlot(u, 1, EUModuleLAAPD, 2, EUChannelDC, 1, EUChannelAC);
             SetSlot(u, 2, EUModuleDigitalPMT, 5, EUChannelDigitalPMT, 4, EUChannelDigitalPMT);
             SetSlot(u, 4, EUModulePMT, 3, EUChannelDC);
         },
         {1, 2, 3, 4, 0},
         5},
        {"digital AC with one sub-channel enabled",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModuleDigitalPEM, 4, EUChannelDC, 5, EUChannelDigitalAC);
             u.comms[EUCommsWordACEnables] = 0x2;
         },
         {3, 4, -1, -1, -1},
         2},
        {"digital AC with none enabled has no column",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModuleDigitalPEM, 4, EUChannelDC, 5, EUChannelDigitalAC);
         },
         {3, 4, -1, -1, -1},
         1},
    };
    for (const Case& c : cases) {
        unit().Clear();
        card().configs.clear();
        EUComms::ResetProcessState();
        c.modules(unit());
        EUAcquire acq;
        EXPECT_EQ(acq.ConfigureAcquisition(), 0u) << c.what;
        EXPECT_EQ(Table(acq), c.table) << c.what;
        ASSERT_EQ(card().configs.size(), 1u) << c.what;
        const AcquisitionConfig& sent = card().configs.back();
        EXPECT_EQ(sent.detectorChannels, c.columns) << c.what;
        EXPECT_EQ(sent.totalChannels, c.columns) << c.what;
        EXPECT_EQ(sent.pdaSlot, -1) << c.what;
        EXPECT_EQ(sent.spectrumSizeCode, 0) << c.what;
        EXPECT_EQ(sent.startPointCommand, EUCmdStartPMTAcquisition);
        EXPECT_EQ(sent.startSpectrumCommand, EUCmdPDAStartAcquisition);
        EXPECT_EQ(sent.stopCommand, EUCmdStopAcquisition);
        EXPECT_TRUE(acq.HasFrameBuffers());
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(AcquireTest, TransducersAndTheLastPDAModuleAreRecorded) {
    EmulatedModules(unit());
    SetSlot(unit(), 5, EUModuleKSHU, 1, EUChannelKSHUTransducer, 2, EUChannelKSHUTransducer);
    SetSlot(unit(), 6, EUModulePDA, 0, 0);
    SetSlot(unit(), 8, EUModulePDA, 0, 0);
    EUAcquire acq;
    ASSERT_EQ(acq.ConfigureAcquisition(), 0u);
    const AcquisitionConfig& sent = card().configs.back();
    EXPECT_EQ(sent.detectorChannels, 3);
    EXPECT_EQ(sent.transducerChannels, 2);
    EXPECT_EQ(sent.totalChannels, 5);
    EXPECT_EQ(sent.pdaSlot, 8);
    EXPECT_EQ(sent.spectrumSizeCode, 1);
}

// Too many channels used to send a column count the card refuses while
// answering success: now the columns stop at five and the error is answered.
TEST_F(AcquireTest, TooManyChannelsAreReportedAndTheColumnsStopAtFive) {
    struct Case {
        const char* what;
        std::function<void(FakeUnit&)> modules;
        int columns;
    } cases[] = {
        {"six DC channels",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModulePMT, 1, EUChannelDC, 2, EUChannelDC);
             SetSlot(u, 1, EUModulePMT, 3, EUChannelDC, 4, EUChannelDC);
             SetSlot(u, 2, EUModulePMT, 5, EUChannelDC, 6, EUChannelDC);
         },
         5},
        {"five DC channels and an AC channel",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModulePMT, 1, EUChannelDC, 2, EUChannelDC);
             SetSlot(u, 1, EUModulePMT, 3, EUChannelDC, 4, EUChannelDC);
             SetSlot(u, 2, EUModuleAnaloguePEM, 5, EUChannelDC, 6, EUChannelAC);
         },
         5},
        {"a digital APD's DC channel while word 120 is set",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModuleDigitalAPD, 4, EUChannelDC, 5, EUChannelDigitalAC);
             u.comms[EUCommsWordDigitalAPDDC] = 1;
             u.comms[EUCommsWordACEnables] = 1;
         },
         2},
        {"two AC sub-channels enabled",
         [](FakeUnit& u) {
             SetSlot(u, 0, EUModuleDigitalPEM, 4, EUChannelDC, 5, EUChannelDigitalAC);
             u.comms[EUCommsWordACEnables] = 0x3;
         },
         1},
    };
    for (const Case& c : cases) {
        unit().Clear();
        card().configs.clear();
        boxes.Clear();
        EUComms::ResetProcessState();
        c.modules(unit());
        EUAcquire acq;
        EXPECT_EQ(acq.ConfigureAcquisition(), rc::kAcqTooManyChannels) << c.what;
        ASSERT_EQ(card().configs.size(), 1u) << c.what;
        EXPECT_EQ(card().configs.back().detectorChannels, c.columns) << c.what;
        auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].text,
                  "Sorry! There appear to be too many data acquisition channels installed.\n");
        EXPECT_EQ(shown[0].style & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    }
}

TEST_F(AcquireTest, ConfigurationFailuresAreAnswered) {
    EmulatedModules(unit());
    EUAcquire acq;
    unit().statusResults = {rc::kEUFailed};
    EXPECT_EQ(acq.ConfigureAcquisition(), rc::kEUFailed);
    EXPECT_EQ(card().configs.back().detectorChannels, 0);
    EXPECT_EQ(Table(acq), (std::vector<int>{-1, -1, -1, -1, -1}));

    card().configResults = {1};
    EXPECT_EQ(acq.ConfigureAcquisition(), 1u);
    card().buffersAvailable = false;
    EXPECT_EQ(acq.ConfigureAcquisition(), 1u);
    EXPECT_FALSE(acq.HasFrameBuffers());
    // Without buffers a point cannot be read.
    EXPECT_EQ(acq.StartSinglePoint(), rc::kAcqSetup);
    EXPECT_EQ(card().cancels, 1);
    EXPECT_EQ(card().starts, 0);
    EXPECT_EQ(acq.GetChannelData()[3], 0.0f);
}

TEST_F(AcquireTest, FrameTimesBecomeSampleCountsAndAchievedTimes) {
    EUAcquire acq;
    ASSERT_EQ(acq.SetSamplePeriod(25.0), 0u);
    std::vector<float> times = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(acq.SetFrameTimes(times), 0u);
    EXPECT_EQ(acq.GetFrameCount(), 3);
    EXPECT_EQ(acq.GetSampleCountTable(), (std::vector<long>{1, 1, 39998}));
    EXPECT_FLOAT_EQ(times[0], 25e-6f);
    EXPECT_FLOAT_EQ(times[1], 50e-6f);
    EXPECT_FLOAT_EQ(times[2], 1.0f);

    std::vector<float> many(EUAcquireBase::kMaxPointFrames + 1, 1.0f);
    EXPECT_EQ(acq.SetFrameTimes(many), rc::kAcqTooManyFrames);
    // Beyond a 32-bit count, or not a number.
    std::vector<float> far = {1e9f};
    EXPECT_EQ(acq.SetFrameTimes(far), rc::kAcqTimebase);
    std::vector<float> nan = {std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(acq.SetFrameTimes(nan), rc::kAcqTimebase);
}

TEST_F(AcquireTest, FrameTimesNeedAKnownPeriod) {
    EUAcquire acq;
    std::vector<float> times = {0.5f};
    EXPECT_EQ(acq.SetFrameTimes(times), rc::kAcqTimebase);
}

TEST_F(AcquireTest, PerFrameSampleCountsAndTheEndRule) {
    EUAcquire acq;
    acq.SetFrameCount(3);
    std::vector<float> times;
    ASSERT_EQ(acq.SetSamplePeriod(1000.0), 0u);
    times = {0.01f, 0.03f, 0.06f};
    ASSERT_EQ(acq.SetFrameTimes(times), 0u); // 10, 20, 30
    ASSERT_EQ(acq.GetSampleCountTable(), (std::vector<long>{10, 20, 30}));

    acq.SetMidPointCorrection(true);
    EXPECT_EQ(acq.GetFrameSampleCounts(), (std::vector<long>{30, 50, 60}));
    EXPECT_EQ(acq.GetFrameSampleCount(3), 30);
    acq.SetMidPointCorrection(false);
    EXPECT_EQ(acq.GetFrameSampleCounts(), (std::vector<long>{10, 20, 30}));
    EXPECT_EQ(acq.GetFrameSampleCount(3), 1);
    acq.SetAutoRange(false);
    EXPECT_EQ(acq.GetFrameSampleCounts(), (std::vector<long>{1, 1, 1}));
    EXPECT_EQ(acq.GetChannelValues(0), (std::vector<float>{1, 1, 1}));
    EXPECT_THROW(acq.GetFrameSampleCount(4), std::runtime_error);
    EXPECT_THROW(acq.GetFrameSampleCount(-1), std::runtime_error);

    // Shrinking keeps the first entries.
    acq.SetFrameCount(2);
    EXPECT_EQ(acq.GetSampleCountTable(), (std::vector<long>{10, 20}));
}

TEST_F(AcquireTest, SampleSizeLimitsAndPlainSettings) {
    EUAcquire acq;
    acq.SetMinSampleSize(1);
    acq.SetMaxSampleSize(40000000);
    acq.SetSampleSize(0);
    EXPECT_EQ(acq.GetSampleSize(), 1);
    acq.SetSampleSize(50000000);
    EXPECT_EQ(acq.GetSampleSize(), 40000000);
    acq.SetStdDev(0.0);
    EXPECT_EQ(acq.GetStdDev(), 0.1);
    acq.SetStdDev(0.5);
    EXPECT_EQ(acq.GetStdDev(), 0.5);

    std::vector<int> counts;
    acq.RegisterCallback(
        0,
        [](uintptr_t context, uintptr_t a, uintptr_t) {
            reinterpret_cast<std::vector<int>*>(context)->push_back(devices::UnpackInt(a));
        },
        reinterpret_cast<uintptr_t>(&counts));
    EXPECT_EQ(acq.SetSampleCount(123), 0u);
    EXPECT_EQ(acq.GetSampleCount(), 123);
    EXPECT_EQ(counts, std::vector<int>{123});

    acq.SetZeroOffsets({1, 2, 3});
    EXPECT_EQ(acq.GetZeroOffsets(), std::vector<double>(6, 0.0));
    acq.SetZeroOffsets({0, 0.1, 0.2, 0.3, 0.4, 0.5});
    EXPECT_EQ(acq.GetZeroOffsets()[5], 0.5);
    EXPECT_EQ(acq.GetMaxFrames(), 16384);
    EXPECT_STREQ(acq.GetName(), "EUAcquire");
    EUComms& comms = acq;
    EXPECT_STREQ(comms.GetName(), "EUAcquire");
    EXPECT_TRUE(comms.IsPresent());
}

TEST_F(AcquireTest, TriggerModeIsSentOnlyWhenItChanges) {
    EUAcquire acq;
    ASSERT_EQ(acq.SetTriggerMode(0), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetTriggerMode).p[0], 1);
    unit().calls.clear();
    ASSERT_EQ(acq.SetTriggerMode(2), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetTriggerMode).p[0], 1);
    unit().calls.clear();
    ASSERT_EQ(acq.SetTriggerMode(2), 0u);
    EXPECT_EQ(unit().Commands(EUCmdSetTriggerMode), 0);
    // Modes 2 and 3 are answered without a status read.
    int mode = -1;
    ASSERT_EQ(acq.GetTriggerMode(&mode), 0u);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(unit().StatusRequests(), 0);

    ASSERT_EQ(acq.SetTriggerMode(1), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetTriggerMode).p[0], 0);
    EXPECT_EQ(acq.SetTriggerMode(4), rc::kFailed);
    EXPECT_EQ(acq.SetTriggerMode(-1), rc::kFailed);

    // A refused command keeps the old mode.
    unit().commandResults[EUCmdSetTriggerMode] = {rc::kEUBadParameters};
    EXPECT_EQ(acq.SetTriggerMode(0), rc::kEUBadParameters);
    EXPECT_EQ(EUAcquireBase::RememberedTriggerMode(), 1);

    // The unit's word 170: 1 is mode 0, anything else mode 1.
    unit().comms[EUCommsWordTriggerMode] = 1;
    ASSERT_EQ(acq.GetTriggerMode(&mode), 0u);
    EXPECT_EQ(mode, 0);
    unit().comms[EUCommsWordTriggerMode] = 0;
    ASSERT_EQ(acq.GetTriggerMode(&mode), 0u);
    EXPECT_EQ(mode, 1);
    unit().statusResults = {rc::kEUFailed};
    mode = -1;
    EXPECT_EQ(acq.GetTriggerMode(&mode), rc::kEUFailed);
    EXPECT_EQ(mode, -1);
}

TEST_F(AcquireTest, SinglePointReadsTheConfiguredColumnsInVolts) {
    EmulatedModules(unit());
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    acq.SetZeroOffsets({0, 0, 0, 0.5, 0, -0.25});
    ASSERT_EQ(acq.SetSampleCount(500), 0u);
    card().onStart = [this] {
        card().PutPointFrame(0, {1 << 22, -(1 << 21), 1000});
        card().copiedFrame = 0;
    };
    ASSERT_EQ(acq.StartSinglePoint(), 0u);
    ASSERT_EQ(card().programs.size(), 1u);
    EXPECT_EQ(card().programs[0].steps, std::vector<uint32_t>{500});
    EXPECT_EQ(card().programs[0].flags, ZIRVAN_FLAG_SAMPLE_COUNTS);
    EXPECT_TRUE(EUAcquireBase::AcquisitionStarted());

    const std::vector<float> data = acq.GetChannelData();
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0], 500.0f);
    EXPECT_EQ(data[1], 0.0f);
    EXPECT_EQ(data[2], 0.0f);
    EXPECT_FLOAT_EQ(data[3], 5.0f + 0.5f);
    EXPECT_FLOAT_EQ(data[4], -2.5f);
    EXPECT_FLOAT_EQ(data[5], static_cast<float>(1000 * EUVoltsPerFrameCount - 0.25));
    EXPECT_EQ(acq.GetChannelValues(3), std::vector<float>{5.5f});
    EXPECT_THROW(acq.GetChannelValues(6), std::runtime_error);
    EXPECT_EQ(acq.WaitForFrames(), 0u);

    // Without auto-range the flag is clear; a refused start cancels.
    acq.SetAutoRange(false);
    card().startResults = {static_cast<int32_t>(ZIRVAN_ERR_ACQUIRING)};
    const int cancels = card().cancels;
    EXPECT_EQ(acq.StartSinglePoint(), static_cast<ResultCode>(ZIRVAN_ERR_ACQUIRING));
    EXPECT_EQ(card().programs.back().flags, 0u);
    EXPECT_GT(card().cancels, cancels);
    card().prepResults = {static_cast<int32_t>(ZIRVAN_ERR_PREPARATION)};
    EXPECT_EQ(acq.StartSinglePoint(), static_cast<ResultCode>(ZIRVAN_ERR_PREPARATION));
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(AcquireTest, TimedAcquisitionPreparesEveryFrame) {
    EmulatedModules(unit());
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    ASSERT_EQ(acq.SetTriggerMode(1), 0u);
    acq.SetMidPointCorrection(true);
    std::fill(card().buffer1.begin(), card().buffer1.begin() + 20, 99);
    ASSERT_EQ(acq.StartTimedAcquisition({0.001f, 0.002f, 0.003f}), 0u);
    ASSERT_EQ(card().programs.size(), 1u);
    const FakeProgram& program = card().programs[0];
    EXPECT_EQ(program.count, 4); // one more for the mid-point correction
    EXPECT_EQ(program.steps, (std::vector<uint32_t>{40, 40, 40, 40}));
    EXPECT_EQ(program.flags, ZIRVAN_FLAG_SAMPLE_COUNTS | ZIRVAN_FLAG_TRIGGER_MODE);
    // 3 columns x 4 frames cleared, no more.
    EXPECT_EQ(card().buffer1[11], 0);
    EXPECT_EQ(card().buffer1[12], 99);

    for (int frame = 0; frame < 3; ++frame)
        card().PutPointFrame(frame, {0, (frame + 1) << 20, 0});
    EXPECT_EQ(acq.GetChannelValues(4), (std::vector<float>{1.25f, 2.5f, 3.75f}));
    EXPECT_EQ(acq.GetChannelValues(0), (std::vector<float>{80, 80, 80}));
    EXPECT_EQ(acq.GetChannelValues(1), (std::vector<float>{0, 0, 0}));

    card().startResults = {static_cast<int32_t>(ZIRVAN_ERR_NOT_PREPARED)};
    EXPECT_EQ(acq.StartTimedAcquisition({0.001f}), EUAcqStartFailed);
    std::vector<float> many(EUAcquireBase::kMaxPointFrames + 1, 1.0f);
    EXPECT_EQ(acq.StartTimedAcquisition(many), rc::kAcqSetup);
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(AcquireTest, FrameWaitIsBoundedByTheExpectedLength) {
    EmulatedModules(unit());
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise()); // 25 us
    ASSERT_EQ(acq.StartTimedAcquisition({0.5f, 1.0f}), 0u);
    EXPECT_NEAR(acq.ExpectedAcquisitionMs(), 1000.0, 0.01);

    // The card never copies a frame: the wait ends after 1000 ms of
    // acquisition, the margin and 20 ms per frame.
    card().acquiring = 1;
    const auto before = clock.Now();
    EXPECT_EQ(acq.WaitForFrames(), EUAcqBuffersLate);
    const auto waited = clock.Now() - before;
    EXPECT_GE(waited, 3038ms);
    EXPECT_LE(waited, 3050ms);

    // Idle with the last frame copied: at once.
    card().acquiring = 0;
    card().copiedFrame = 1;
    const auto again = clock.Now();
    EXPECT_EQ(acq.WaitForFrames(), 0u);
    EXPECT_EQ(clock.Now(), again);

    // A single point waits for its one frame, mid-point correction or not.
    acq.SetMidPointCorrection(true);
    ASSERT_EQ(acq.SetSampleCount(4000), 0u);
    ASSERT_EQ(acq.StartSinglePoint(), 0u);
    EXPECT_NEAR(acq.ExpectedAcquisitionMs(), 100.0, 0.01);
    card().copiedFrame = 0;
    EXPECT_EQ(acq.WaitForFrames(), 0u);
    ASSERT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(AcquireTest, StopsActOnlyOnWhatThisProgramStarted) {
    EmulatedModules(unit());
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    EXPECT_EQ(acq.StopAcquisition(), 0u);
    EXPECT_EQ(card().stops, 0);

    ASSERT_EQ(acq.StartSinglePoint(), 0u);
    card().stopResults = {1};
    EXPECT_EQ(acq.StopAcquisition(), rc::kAcqAbort);
    EXPECT_TRUE(EUAcquireBase::AcquisitionStarted());
    EXPECT_EQ(acq.StopAcquisition(), 0u);
    EXPECT_FALSE(EUAcquireBase::AcquisitionStarted());
    EXPECT_EQ(card().stops, 2);

    // The comms-module view sends the unit's stop command instead.
    EUComms& comms = acq;
    ASSERT_EQ(comms.StopAcquisition(), 0u);
    EXPECT_EQ(unit().Commands(EUCmdStopAcquisition), 1);
    EXPECT_EQ(card().stops, 2);
    ASSERT_EQ(acq.StopDataAcquisition(), 0u);
    EXPECT_EQ(unit().Commands(EUCmdStopAcquisition), 2);
}

TEST_F(AcquireTest, TheLastDeviceStopsWhatItStarted) {
    EmulatedModules(unit());
    {
        EUAcquire acq;
        ASSERT_TRUE(acq.Initialise());
        ASSERT_EQ(acq.StartSinglePoint(), 0u);
        card().stopResults = {1}; // the first stop fails, the forced one works
    }
    EXPECT_EQ(card().stops, 2);
    EXPECT_FALSE(EUAcquireBase::AcquisitionStarted());
}

TEST_F(AcquireTest, ZeroOffsetCalibrationWaitsWhileBusyForAtMostTenSeconds) {
    EUAcquire acq;
    unit().commandResults[EUCmdCalibrateZeroOffsets] = {rc::kEUBusy, 0};
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kEUBusy, rc::kEUBusy, 0};
    const auto before = clock.Now();
    EXPECT_EQ(acq.CalibrateZeroOffsets(), 0u);
    EXPECT_GE(unit().Commands(EUCmdCalibrateZeroOffsets), 2);
    EXPECT_LT(clock.Now() - before, 10s);

    // Busy for ever: the wait ends at ten seconds.
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kEUBusy};
    const auto start = clock.Now();
    EXPECT_EQ(acq.CalibrateZeroOffsets(), 0u);
    EXPECT_GE(clock.Now() - start, 10s);
    EXPECT_LE(clock.Now() - start, 10200ms);
}

TEST_F(AcquireTest, ConfigurationFileSetsPeriodAndLimits) {
    WriteFile("Acquire.conf",
              "samplePeriod:50\r\nadaptive:yes\r\nzeroOffsets:Yes\r\nmidPointCorrection:yes\r\n"
              "stdDev:0.02\r\ndefaultSampleSize:500\r\nminSampleSize:0\r\nmaxSampleSize:1000\r\n"
              "detectorLowHVLimit:250\r\n");
    EUAcquire acq;
    // The unit refuses the first period: it is raised by 2 us.
    unit().commandResults[EUCmdSetSamplePeriod] = {rc::kEUFailed, 0};
    ASSERT_EQ(acq.LoadConfig(), 0u);
    std::vector<int32_t> periods;
    for (const FakeCall& c : unit().CommandsSent())
        if (c.code == EUCmdSetSamplePeriod)
            periods.push_back(c.p[0]);
    EXPECT_EQ(periods, (std::vector<int32_t>{65, 85}));
    EXPECT_DOUBLE_EQ(acq.GetCachedSamplePeriod(), 8.5);
    EXPECT_TRUE(acq.GetAdaptive());
    EXPECT_TRUE(acq.GetMidPointCorrection());
    EXPECT_EQ(acq.GetStdDev(), 0.02);
    EXPECT_EQ(acq.GetSampleSize(), 500);
    EXPECT_EQ(acq.GetMinSampleSize(), 1);
    EXPECT_EQ(acq.GetMaxSampleSize(), 1000);
    EXPECT_EQ(acq.GetDetectorLowHVLimit(), 250.0);

    ASSERT_EQ(acq.WriteConfig(), 0u);
    const std::string expected = std::string(51, '#') +
                                 "\r\n# Acquire.conf\r\n#\r\n"
                                 "# Configuration file for data acquisition defaults.\r\n#\r\n#\r\n"
                                 "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n"
                                 "#      *** Do NOT EDIT ***\r\n#\r\n#\r\n"
                                 "samplePeriod:85\r\ndefaultSampleSize:500\r\nminSampleSize:1\r\n"
                                 "maxSampleSize:1000\r\nzeroOffsets:yes\r\nadaptive:yes\r\n"
                                 "stdDev:0.02\r\ndetectorLowHVLimit:250\r\n#\r\n"
                                 "# End of Acquire.conf\r\n";
    EXPECT_EQ(ReadFile("Acquire.conf"), expected);
}

TEST_F(AcquireTest, DefaultsWithoutAFile) {
    EUAcquire acq;
    ASSERT_EQ(acq.LoadConfig(), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetSamplePeriod).p[0], 250);
    EXPECT_EQ(acq.GetSampleSize(), 10000);
    EXPECT_EQ(acq.GetMaxSampleSize(), 40000000);
    EXPECT_EQ(acq.GetDetectorLowHVLimit(), 230.0);
    EXPECT_FALSE(acq.GetMidPointCorrection());
}

} // namespace
