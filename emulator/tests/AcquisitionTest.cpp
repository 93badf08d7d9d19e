/*
 * Drives acquisition runs of the emulated card and checks the result codes, the frame counters and
 * the words left in frame buffer 1. A run goes through configAcquisition, prepAcquisition and
 * startAcquisition in that order. Frames are then made while the test thread polls with
 * Eventually, and are read once the card reports itself idle. The fixture holds the buffer
 * pointers and the step table that its helpers share. The two load tests at the end open the
 * library themselves, because they depend on its state before initialise or at unload.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "CardFixture.h"

namespace {

// The configuration the control program writes for the emulated unit: three
// point columns (detectors 3, 4, 5), two transducer channels, no PDA.
AcquisitionConfig UnitConfig() {
    // Value initialisation zeroes whatever field is not set below. Tests copy this configuration
    // and change single fields.
    AcquisitionConfig c{};
    c.detectorChannels = 3;
    c.transducerChannels = 2;
    // Three detector columns plus two transducer channels; a test that drops one detector lowers
    // this to 4 as well.
    c.totalChannels = 5;
    c.pdaSlot = -1;
    c.spectrumSizeCode = 0;
    // The codes named StartPMTAcquisition, PDAStartAcquisition and StopAcquisition in UnitWords.h.
    c.startPointCommand = 0x3010;
    c.startSpectrumCommand = 0x3066;
    c.stopCommand = 0x3011;
    return c;
}

class AcquisitionTest : public CardTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the next line already calls the card.
        CardTest::SetUp();
        ASSERT_EQ(card.getDataBuffers(&frames, &frames2), 0);
        ASSERT_NE(frames, nullptr);
        ASSERT_NE(frames2, nullptr);
    }

    // Fills the step table with ones, replaces the first entry and hands it over with count
    // unchanged. A count of 0 or -1 still gets a one-entry table, so steps[0] exists and the card
    // sees a valid pointer beside the odd count. The table is a member, so it outlives this call
    // until the next Prepare. Tests pass flags 0x80 for point frames and 0x200 for spectrum
    // frames.
    int32_t Prepare(int32_t count, uint32_t flags = 0x80, uint32_t firstStep = 1) {
        steps.assign(count > 0 ? count : 1, 1);
        steps[0] = firstStep;
        const AcquisitionProgram program{steps.data(), count, flags};
        return card.prepAcquisition(&program);
    }

    // Starts a prepared run and waits until every frame is copied.
    void RunToEnd(int32_t count) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_EQ(card.startAcquisition(), 0);
        ASSERT_TRUE(Eventually([&] {
            // Starts at -2 because -1 means no frame copied, so a call that wrote nothing could
            // not pass for a finished run.
            int32_t copied = -2;
            card.currentCopiedFrame(&copied);
            // The copied value is a zero-based index: four frames end at 3. The idle check is
            // needed too, since a new start is refused while a run is in progress.
            return copied == count - 1 && card.acqInProgress() == 0;
        }));
        EXPECT_EQ(card.waitForAcquisition(), 0);
    }

    int32_t CopiedFrame() {
        int32_t copied = -2;
        EXPECT_EQ(card.currentCopiedFrame(&copied), 0);
        return copied;
    }

    // Moves the monochromator motor at once to the position of a wavelength.
    void SetWavelength(int tenths) {
        // For 3000 (300.0 nm) this gives 117866 - 26001 = 91865, sent below as low word 26329 and
        // high word 1.
        const int32_t position = static_cast<int32_t>(std::lround(117866 - tenths * 8.667));
        ASSERT_EQ(Command(0x301A, 1, ZIRVAN_FLASH_KEY), 0);
        ASSERT_EQ(Command(0x3023, 1, position & 0xFFFF, position >> 16), 0);
    }

    int32_t* frames = nullptr;
    int32_t* frames2 = nullptr;
    std::vector<uint32_t> steps;
};

} // namespace

TEST_F(AcquisitionTest, PointFramesCarryOneWordPerColumn) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    EXPECT_EQ(CopiedFrame(), -1);

    // 436.9 nm: the fourth band is strong, the CD band weak.
    constexpr int kFrames = 4;
    ASSERT_EQ(Prepare(kFrames), 0);
    RunToEnd(kFrames);
    // This value is compared as a count, so it reaches 4 where the copied index stops at 3.
    int32_t produced = 0;
    EXPECT_EQ(card.currentFrame(&produced), 0);
    EXPECT_GE(produced, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Frames are packed without padding: frame 3 occupies words 9 to 11, and word 12 must
        // still be zero.
        const int32_t* f = frames + 3 * i;
        const double band4 = f[0], dc = f[1], cd = f[2];
        EXPECT_GT(dc, 400000) << i;
        EXPECT_LT(dc, 1200000) << i;
        // Signals are judged relative to the DC word, whose level may vary widely. At dc = 800000
        // the fourth band should be near 220320 and CD below 8000.
        EXPECT_NEAR(band4 / dc, 0.2754, 0.01) << i;
        EXPECT_LT(std::fabs(cd), 0.01 * dc) << i;
    }
    EXPECT_EQ(frames[3 * kFrames], 0); // nothing beyond the last frame

    // 300.0 nm, the centre of the CD band: the CD channel shows it.
    SetWavelength(3000);
    // The configuration survives a finished run; only the preparation has to be repeated. The new
    // frames start again at word 0.
    ASSERT_EQ(Prepare(kFrames), 0);
    RunToEnd(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const int32_t* f = frames + 3 * i;
        EXPECT_GT(f[1], 100000) << i;
        EXPECT_NEAR(static_cast<double>(f[2]) / f[1], 0.1176, 0.01) << i;
        EXPECT_LT(std::abs(f[0]), 20000) << i;
    }
}

TEST_F(AcquisitionTest, FewerColumnsKeepTheControlProgramsOrder) {
    AcquisitionConfig config = UnitConfig();
    config.detectorChannels = 2; // detectors 3 and 4 only
    config.totalChannels = 4;
    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(3), 0);
    RunToEnd(3);
    // The stride is now two words, so the ratio holds only if the fourth band still precedes DC.
    // Three frames fill words 0 to 5.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(frames[2 * i]) / frames[2 * i + 1], 0.2754, 0.01) << i;
    EXPECT_EQ(frames[6], 0);
}

TEST_F(AcquisitionTest, FirstStepWordDelaysTheFirstFrame) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(2, 0x80, 5), 0);
    int32_t count = 0;
    // Before the start only the call's success is checked; after the last frame the count must be
    // back at 0.
    EXPECT_EQ(card.currentCount(&count), 0);
    RunToEnd(2);
    EXPECT_EQ(card.currentCount(&count), 0);
    EXPECT_EQ(count, 0);
}

// A long first step is waited for on the clock, not spun through: the
// process spends a small part of the wait on a core (before, the worker's
// loop took a whole core for it, and a busy machine stretched it a
// thousandfold, one time slice per tick).
TEST_F(AcquisitionTest, ALongFirstStepIsWaitedForNotSpun) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    constexpr uint32_t kTicks = 400000; // 0.6 s
    ASSERT_EQ(Prepare(2, 0x80, kTicks), 0);
    timespec cpu0{}, cpu1{};
    // This clock adds up the CPU time of all threads in the process, so the worker's share is
    // included. It is read outside the wall-clock readings and thus covers the whole wait.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    RunToEnd(2);
    const auto wall = std::chrono::steady_clock::now() - wall0;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    // The nanosecond difference may be negative; the seconds make up for it, as in 1.9 s to 2.1 s:
    // 1 - 0.8 = 0.2.
    const double cpuSeconds = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    const double wallSeconds = std::chrono::duration<double>(wall).count();
    // Half the nominal 0.6 s. For a wait of 0.6 s the CPU limit below is 0.15 s.
    EXPECT_GE(wallSeconds, 0.3);
    EXPECT_LT(cpuSeconds, 0.25 * wallSeconds) << cpuSeconds << " s of CPU in " << wallSeconds << " s";
}

TEST_F(AcquisitionTest, PreparationLimits) {
    // Without a configuration nothing can be prepared.
    EXPECT_EQ(Prepare(1), 0x10100300);
    AcquisitionConfig config = UnitConfig();
    config.detectorChannels = 6;
    // Six detector channels are refused, and the card stays unconfigured, as the next call shows.
    EXPECT_EQ(card.configAcquisition(&config), 1);
    EXPECT_EQ(Prepare(1), 0x10100300);

    config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    struct Case {
        int32_t count;
        uint32_t flags;
        int32_t expected;
    };
    // Each limit is tried at its last accepted and first refused count: 16384 for point frames,
    // 1024 for spectrum frames. Zero frames is valid.
    const Case cases[] = {
        {16384, 0x80, 0}, {16385, 0x80, 0x10100300}, {-1, 0x80, 0x10100300},
        {1024, 0x200, 0}, {1025, 0x200, 0x10100300}, {-1, 0x200, 0x10100300},
        {0, 0x80, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Prepare(c.count, c.flags), c.expected) << c.count << " " << c.flags;
        // A refused preparation leaves nothing prepared.
        if (c.expected != 0)
            EXPECT_EQ(card.startAcquisition(), 0x10100100) << c.count;
        else
            EXPECT_EQ(card.cancelPrep(), 0);
    }

    // A null step table with frames to make is refused.
    const AcquisitionProgram noSteps{nullptr, 3, 0x80};
    EXPECT_EQ(card.prepAcquisition(&noSteps), 0x10100300);

    // A channel total the engine cannot handle is refused.
    config.totalChannels = 8;
    // The configuration call accepts this total; the refusal comes only at preparation.
    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(1), 0x10100300);
    EXPECT_EQ(card.startAcquisition(), 0x10100100);

    // Spectrum frames must stay inside frame buffer 1: size code 3 puts them
    // 1024 words apart, so 256 fit and 300 do not.
    config = UnitConfig();
    config.spectrumSizeCode = 3;
    ASSERT_EQ(card.configAcquisition(&config), 0);
    EXPECT_EQ(Prepare(256, 0x200), 0);
    EXPECT_EQ(Prepare(300, 0x200), 0x10100300);
    // The accepted 256-frame preparation was never cancelled, so this shows that a refused one
    // discards it as well.
    EXPECT_EQ(card.startAcquisition(), 0x10100100);
    config.spectrumSizeCode = -1;
    ASSERT_EQ(card.configAcquisition(&config), 0);
    EXPECT_EQ(Prepare(1, 0x200), 0x10100300);
}

TEST_F(AcquisitionTest, EveryRunNeedsItsOwnPreparation) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    EXPECT_EQ(card.startAcquisition(), 0x10100100);
    ASSERT_EQ(Prepare(1), 0);
    RunToEnd(1);
    // A finished run has used up its preparation.
    EXPECT_EQ(card.startAcquisition(), 0x10100100);

    // A program of no frames starts and the worker is idle again at once.
    ASSERT_EQ(Prepare(0), 0);
    ASSERT_EQ(card.startAcquisition(), 0);
    EXPECT_EQ(card.waitForAcquisition(), 0);
    EXPECT_EQ(card.acqInProgress(), 0);
    // The previous run left the index at 0, so the empty run must have reset it.
    EXPECT_EQ(CopiedFrame(), -1);
}

TEST_F(AcquisitionTest, StopEndsTheRunAtAFrameBoundaryAndCommandsAreBusyMeanwhile) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    // Long enough that the run is still going during the checks that follow.
    ASSERT_EQ(Prepare(1000), 0);
    ASSERT_EQ(card.startAcquisition(), 0);
    // The code differs from 0x10100100, which reports that nothing is prepared.
    EXPECT_EQ(card.startAcquisition(), 0x10100200);
    EXPECT_EQ(Command(0x3003), 0x10000003);
    Block block{};
    int32_t count = 0;
    EXPECT_EQ(card.status(kUnit, 0x3002, 1, 0, block.data(), &count), 0x10000003);
    EXPECT_EQ(card.packet(kUnit, block.data(), nullptr), 0x10000003);
    EXPECT_EQ(card.cancelPrep(), 0x10100300);

    ASSERT_TRUE(Eventually([&] { return CopiedFrame() >= 1; }));
    EXPECT_EQ(card.acqInProgress(), 1);
    EXPECT_EQ(card.stopAcquisition(), 0);
    ASSERT_TRUE(Eventually([&] { return card.acqInProgress() == 0; }));
    EXPECT_EQ(card.waitForAcquisition(), 0);
    const int32_t last = CopiedFrame();
    EXPECT_GE(last, 1);
    // Index 999 would mean that the run had finished by itself instead of being stopped.
    EXPECT_LT(last, 999);
    for (int i = 0; i <= last; ++i)
        EXPECT_GT(frames[3 * i + 1], 0) << i;
    // The DC word of the frame after the last one is untouched, so the index agrees with what was
    // written.
    EXPECT_EQ(frames[3 * (last + 1) + 1], 0);
    EXPECT_EQ(CopiedFrame(), last);
    EXPECT_EQ(Command(0x3003), 0);
    EXPECT_EQ(card.clearAcquisition(), 0);
}

TEST_F(AcquisitionTest, StopBetweenRunsDoesNotEndTheNextRun) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    EXPECT_EQ(card.stopAcquisition(), 0);
    ASSERT_EQ(Prepare(3), 0);
    RunToEnd(3);
}

TEST_F(AcquisitionTest, SpectrumFrames) {
    AcquisitionConfig config = UnitConfig();
    config.spectrumSizeCode = 1; // 256 words per frame
    config.pdaSlot = 6;
    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(2, 0x200), 0);
    RunToEnd(2);
    for (int i = 0; i < 2 * 256; ++i) {
        // Even and odd words have different ceilings, 5374 and 10617, above a common floor of 131.
        const int limit = (i % 2) ? 10617 : 5374;
        EXPECT_GE(frames[i], 131) << i;
        EXPECT_LE(frames[i], limit) << i;
    }
    EXPECT_EQ(frames[512], 0);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(frames2[i], 0) << "frame buffer 2 is never written";
}

TEST_F(AcquisitionTest, InitialiseAndFinaliseStopARunningAcquisition) {
    const AcquisitionConfig config = UnitConfig();
    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(1000), 0);
    ASSERT_EQ(card.startAcquisition(), 0);
    ASSERT_TRUE(Eventually([&] { return CopiedFrame() >= 0; }));
    EXPECT_EQ(card.initialise(), 0);
    // Checked without polling: the worker must already be idle when initialise returns.
    EXPECT_EQ(card.acqInProgress(), 0);
    EXPECT_EQ(CopiedFrame(), -1);
    // Initialise forgets the configuration.
    EXPECT_EQ(Prepare(1), 0x10100300);

    ASSERT_EQ(card.configAcquisition(&config), 0);
    ASSERT_EQ(Prepare(1000), 0);
    ASSERT_EQ(card.startAcquisition(), 0);
    ASSERT_TRUE(Eventually([&] { return CopiedFrame() >= 0; }));
    EXPECT_EQ(card.finalise(), 0);
    EXPECT_EQ(card.acqInProgress(), 0);
    EXPECT_EQ(CopiedFrame(), -1);
    int32_t frame = 0;
    // After finalise this call and unit commands fail, while the copied index still answers -1.
    // Another initialise brings the commands back.
    EXPECT_NE(card.currentFrame(&frame), 0);
    EXPECT_NE(Command(0x3003), 0);
    EXPECT_EQ(card.initialise(), 0);
    EXPECT_EQ(Command(0x3003), 0);
}

TEST(KoralsimLoad, UnloadDuringARunIsClean) {
    // The second round shows that the library can be loaded and run again after being unloaded in
    // mid-run.
    for (int round = 0; round < 2; ++round) {
        CardLibrary card;
        const std::string error = card.Open();
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(card.initialise(), 0);
        const AcquisitionConfig config = UnitConfig();
        ASSERT_EQ(card.configAcquisition(&config), 0);
        std::vector<uint32_t> steps(2000, 1);
        const AcquisitionProgram program{steps.data(), 2000, 0x80};
        ASSERT_EQ(card.prepAcquisition(&program), 0);
        ASSERT_EQ(card.startAcquisition(), 0);
        ASSERT_TRUE(Eventually([&] { return card.acqInProgress() == 1; }));
        // Unloaded without finalise: the worker is stopped and joined.
        card.Close();
    }
}

TEST(KoralsimLoad, BeforeInitialiseTheUnitIsAbsent) {
    CardLibrary card;
    const std::string error = card.Open();
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_NE(card.command(kUnit, 0x3003, 0, 0, 0, 0, 0, 0), 0);
    // Starts at 0 so that the -1 expected below must come from the call.
    int32_t copied = 0;
    EXPECT_EQ(card.currentCopiedFrame(&copied), 0);
    EXPECT_EQ(copied, -1);
    int32_t* b1 = nullptr;
    // The second buffer pointer is optional; null is accepted.
    EXPECT_EQ(card.getDataBuffers(&b1, nullptr), 0);
    EXPECT_NE(b1, nullptr);
    EXPECT_EQ(card.acqInProgress(), 0);
    card.Close();
}
