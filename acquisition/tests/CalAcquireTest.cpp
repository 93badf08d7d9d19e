// The calibration engine on the scripted fakes and the fake clock: its
// transitions with "-iter", the AutoPM sweep over the channels, the low-HV
// end, the "Count" options, pause, resume, abort and stop.

#include "acquisition/CalAcquire.h"
#include "datamodel/PropertyEntries.h"

#include "PointEngineFixture.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// One frame of the fake electronics: the sample count, then the volts of
// detectors 1..5.
std::vector<float> CalFrame(float count, float dc, float ac) {
    // Detectors 1 and 2 read zero, detector 3 a fixed 1.5 V, detector 4 gets dc and detector 5
    // gets ac. CalFrame(10, 2.0f, 0.02f) is thus ten samples with 2 V on detector 4.
    return {count, 0.0f, 0.0f, 1.5f, dc, ac};
}

// Prepares a calibration run in two steps: UseStore fills the raw store and queues a frame, then
// Build makes the engine on that store. The options sit in the property and dimension names, so
// they must be in place before Build.
class Calibration : public PointEngineFixture {
protected:
    // A calibration raw store: "Voltage" (with options), "HV", "Count" with
    // the given options, the wavelengths and the channels.
    void UseStore(std::initializer_list<float> wavelengths, std::initializer_list<float> channels,
                  const std::string& voltage = "Voltage", const std::string& count = "Count ") {
        // The order fixes the indices the tests pass to ValueAt: property 0 is the voltage, 1 the
        // HV, 2 the count, and a position is {wavelength, channel}.
        raw = MakeStore({voltage, "HV", count}, {MakeDimension("Wavelength -iter", wavelengths),
                                                MakeDimension("Channel", channels)});
        fakes.acquire.QueueChannelData(CalFrame(10, 2.0f, 0.02f));
    }
    // The qualified call is needed because this Build hides the base class template of the same
    // name.
    CalAcquire& Build() { return PointEngineFixture::Build<CalAcquire>(AcquireModeCalibration); }
};

// A presenter that notes whether the engines' section was free while the
// user was asked (tried from another thread, as the window thread would).
class SectionProbe : public support::MessagePresenter {
public:
    int Show(unsigned, const std::string&, const std::string& text) override {
        bool free = false;
        // The asking thread cannot test this itself: if it held the section, a recursive lock
        // would still let it in.
        std::thread probe([&free] {
            free = AcquireCriticalSection().try_lock();
            if (free) {
                // Released at once, or the ending thread would leave the section locked for good.
                AcquireCriticalSection().unlock();
            }
        });
        // After the join the plain bool can be read without further synchronisation.
        probe.join();
        sectionFree = free;
        shown = text;
        // Answers as if the user had pressed OK, so the run goes on without waiting.
        return IDOK;
    }
    std::atomic<bool> sectionFree{false};
    std::string shown;
};

} // namespace

TEST_F(Calibration, IteratesWavelengthsRepeatingEachPointUntilTheClientConverges) {
    UseStore({200, 199, 198}, {4, 5});
    Build();
    // Two readings to converge, so the four states from pre-acquisition to acquired data appear
    // twice per wavelength.
    client->readings = 2;
    const std::vector<int> states = StepStates();
    const std::vector<int> perWavelength = {StateReachedWavelength,   StateReachedTargetSignal,
                                            StatePreAcquisition,      StateStartingAcquisition,
                                            StateAcquiringData,       StateAcquiredData,
                                            StatePreAcquisition,      StateStartingAcquisition,
                                            StateAcquiringData,       StateAcquiredData};
    std::vector<int> expected = {StateInitialising, StateMovingToFirstWavelength};
    for (int k = 0; k < 3; ++k) {
        // The first wavelength is reached through StateMovingToFirstWavelength, so this state
        // stands only between wavelengths. In all that makes 2 + 3 * 10 + 2 + 2 = 36 states.
        if (k > 0) {
            expected.push_back(StateGoingToWavelength);
        }
        expected.insert(expected.end(), perWavelength.begin(), perWavelength.end());
    }
    expected.push_back(StateFinalising);
    expected.push_back(StateEnd);
    EXPECT_EQ(states, expected);
    // The same states were announced, one event per change.
    EXPECT_EQ(StateEvents(), std::vector<int>(expected.begin() + 1, expected.end()));

    // The monochromator went to each wavelength and back to the first.
    EXPECT_EQ(fakes.script.CallsOf("Mono::SetWavelength"),
              (std::vector<std::string>{"Mono::SetWavelength(2000)", "Mono::SetWavelength(1990)",
                                        "Mono::SetWavelength(1980)", "Mono::SetWavelength(2000)"}));
    // Three wavelengths with two readings each.
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 6);
    EXPECT_EQ(client->Count("OnFinished"), 1);
    EXPECT_EQ(events.Engine(EngineEventFinished).size(), 1u);
    EXPECT_TRUE(Errors().empty());
    // Every reading went to the raw store at its wavelength.
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {2, 0}), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {2, 1}), 0.02f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 2, {2, 0}), 10.0f); // the sample count
}

// A calibration that starts while the monochromator still moves waits for
// the drive, counted from the run's start: no motor error.
TEST_F(Calibration, AMonochromatorStillMovingAtTheStartIsWaitedFor) {
    UseStore({200}, {4, 5});
    // Five busy answers keep the drive moving through the first polls of the run.
    fakes.script.Queue("Mono::IsBusy", {1, 1, 1, 1, 1});
    Build();
    client->readings = 1;
    ASSERT_TRUE(RunToEnd());
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(Errors().empty()) << std::hex << Errors().front();
    EXPECT_EQ(client->Count("OnFinished"), 1);
}

TEST_F(Calibration, FirstPointWaitsWithProgressAndLaterOnesBriefly) {
    UseStore({200}, {4, 5});
    Build();
    client->readings = 2;
    ASSERT_TRUE(StepUntil(StatePreAcquisition));
    // Ticks come from the fake clock, so the 50 measured below is the engine's own waiting and
    // does not depend on the machine's load.
    const int64_t start = clock.Ticks();
    ASSERT_TRUE(StepUntil(StateStartingAcquisition));
    EXPECT_GE(clock.Ticks() - start, 50);
    EXPECT_GT(client->Count("SetProgress(0,1,"), 0);
    ASSERT_TRUE(StepUntil(StateAcquiredData));
    // One reading of the two is done, so a single step leads back to pre-acquisition instead of on
    // to the end.
    client->Step();
    ASSERT_EQ(State(), StatePreAcquisition); // not converged yet: again
}

TEST_F(Calibration, AutoPMSweepsFromTheFirstChannelThatIsNotTheACSignal) {
    struct Case {
        std::initializer_list<float> channels;
        std::vector<std::string> adjusted; // by detector number
    };
    // Channel 5 carries the AC signal. Leading, it is skipped, so {5, 4} sweeps detector 4; after
    // a swept channel it ends the sweep, so {4, 5, 3} never gets to 3. Without it, {4, 3} sweeps
    // both, and {5} alone leaves nothing to sweep.
    const Case cases[] = {
        {{5, 4}, {"PMU4"}},
        {{4, 5, 3}, {"PMU4"}},
        {{4, 3}, {"PMU3", "PMU4"}},
        {{5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels.size());
        UseStore({200}, c.channels, "Voltage -autopm");
        // Calls of the case before would otherwise count as sweeps of this one.
        fakes.script.ClearCalls();
        fakes.script.SetDefault("PMU4::AutoPMHV", 620);
        fakes.script.SetDefault("PMU3::AutoPMHV", 480);
        Build();
        ASSERT_TRUE(RunToEnd());
        std::vector<std::string> adjusted; // by detector number
        // Collected by detector number, so the list tells which detectors were swept but not in
        // what order.
        for (int n = 1; n <= 5; ++n) {
            const std::string name = "PMU" + std::to_string(n);
            if (fakes.script.Called(name + "::StartAutoPM")) {
                adjusted.push_back(name);
            }
        }
        EXPECT_EQ(adjusted, c.adjusted);
        EXPECT_FALSE(fakes.script.Called("PMU5::WaitAutoPM"));
        // The detector-4 HV the AutoPM reached is the point's HV.
        const int four = c.channels.begin()[0] == 4.0f ? 0 : 1;
        if (!c.adjusted.empty()) {
            EXPECT_FLOAT_EQ(ValueAt(raw, 1, {0, four}), 620.0f);
        }
        EXPECT_TRUE(Errors().empty());
        events.Clear();
    }
}

TEST_F(Calibration, HVBelowTheLowestEndsTheRunWithRemarkAndBoxShownOutsideTheSection) {
    SectionProbe probe;
    // Declared after the probe so that it is destroyed first and the presenter in use does not
    // outlive its object.
    support::ScopedMessagePresenter useProbe{&probe};
    UseStore({200}, {4, 5}, "Voltage -autopm");
    fakes.script.SetDefault("PMU4::AutoPMHV", 150);
    Build();
    const std::vector<int> states = StepStates();
    // The run goes from the sweep straight to finalising; no acquisition state may appear between
    // them.
    EXPECT_EQ(states, (std::vector<int>{StateInitialising, StateMovingToFirstWavelength,
                                        StateReachedWavelength, StateAutoPMing, StateFinalising,
                                        StateEnd}));
    EXPECT_FALSE(fakes.script.Called("Acquire::StartSinglePoint"));
    ASSERT_GT(raw.remarks.GetCount(), 0u);
    EXPECT_EQ(raw.remarks[raw.remarks.GetCount() - 1],
              "#Warning: Detector HV too low for accurate measurements.");
    // rfind with position 0 tries only the start of the text, so this is a prefix test.
    EXPECT_EQ(probe.shown.rfind("Warning!\n\nThe detector HV is too low", 0), 0u);
    // A box shown with the section held would block every other user of it until the user answers.
    EXPECT_TRUE(probe.sectionFree);

    // With a photodiode installed the low HV is accepted.
    g_APD = &fakes.apd;
    fakes.script.ClearCalls();
    // Same store and the same 150 from the sweep, so the photodiode alone makes the difference.
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(fakes.script.Called("Acquire::StartSinglePoint"));
}

TEST_F(Calibration, CountOptionsSetTheSamplingOfTheElectronics) {
    struct Case {
        const char* count;
        int minSize, maxSize, size;
        bool adaptive;
        double stdDev, period;
        bool autoRange;
    };
    // Options that are missing or not usable leave the electronics' own value. "-sampleperiod 500"
    // arrives as 50.0, "-adaptive 0.5" turns adaptive on but keeps the deviation of 0.1, "-min -1"
    // keeps the minimum of 1, and "-noovs" turns auto-ranging off.
    const Case cases[] = {
        {"Count -min 10 -max 1000 -current 5000 -adaptive 0.02 -sampleperiod 500 ", 10, 1000,
         5000, true, 0.02, 50.0, true},
        {"Count -auto -adaptive 0.5 -noovs ", 1, 40000000, 10000, true, 0.1, 25.0, false},
        {"Count -min -1 -current 300 ", 1, 40000000, 300, false, 0.1, 25.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The fake keeps what the last case set, so these starting values are restored; they are
        // also what the cases expect for options that change nothing.
        fakes.acquire.minSampleSize = 1;
        fakes.acquire.maxSampleSize = 40000000;
        fakes.acquire.sampleSize = 10000;
        fakes.acquire.stdDev = 0.1;
        fakes.acquire.samplePeriod = 25.0;
        UseStore({200}, {4, 5}, "Voltage", c.count);
        fakes.script.ClearCalls();
        CalAcquire& engine = Build();
        // Checked before any step: the options are applied while the engine is built.
        EXPECT_EQ(fakes.acquire.minSampleSize, c.minSize);
        EXPECT_EQ(fakes.acquire.maxSampleSize, c.maxSize);
        EXPECT_EQ(fakes.acquire.sampleSize, c.size);
        EXPECT_EQ(engine.IsAdaptive(), c.adaptive);
        EXPECT_DOUBLE_EQ(fakes.acquire.stdDev, c.stdDev);
        EXPECT_DOUBLE_EQ(fakes.acquire.samplePeriod, c.period);
        EXPECT_EQ(fakes.acquire.autoRange, c.autoRange);
        // An adaptive run lets the client set each point's count.
        ASSERT_TRUE(StepUntil(StateAcquiringData));
        EXPECT_EQ(client->Count("PrepareSampleCount"), c.adaptive ? 1 : 0);
        // Without adaptive sampling the engine sets the fixed count itself, such as 300 in the
        // last case.
        EXPECT_EQ(fakes.script.Called("Acquire::SetSampleCount(" + std::to_string(c.size) + ")"),
                  !c.adaptive);
    }
}

TEST_F(Calibration, PauseResumesAcquisitionAtItsStartAndOtherStatesWhereTheyWere) {
    UseStore({200}, {4, 5});
    // The electronics stay busy, which holds the engine in StateAcquiringData so that the pause
    // lands in the middle of a point.
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    client->readings = 3;
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->Step();
    client->Pause();
    EXPECT_EQ(State(), StatePaused);
    EXPECT_TRUE(fakes.script.Called("Acquire::StopAcquisition"));
    client->Step();
    EXPECT_EQ(State(), StatePaused);
    fakes.script.ClearCalls();
    client->Resume();
    // The pause stopped the acquisition, so the point is begun anew; the trigger mode and
    // auto-ranging are set again for it.
    EXPECT_EQ(State(), StateStartingAcquisition);
    EXPECT_TRUE(fakes.script.Called("Acquire::SetTriggerMode(0)"));
    EXPECT_TRUE(fakes.script.Called("Acquire::SetAutoRange(1)"));

    fakes.script.SetDefault("Acquire::IsAcquiring", 0);
    // The first reading can now end, and this is the wait before the second of three. Nothing is
    // being acquired here, so the pause comes back to the same state.
    ASSERT_TRUE(StepUntil(StatePreAcquisition));
    client->Pause();
    client->Resume();
    EXPECT_EQ(State(), StatePreAcquisition);
    // Counts both pauses of this test, the one during acquisition and this one.
    EXPECT_EQ(events.Engine(EngineEventPaused).size(), 2u);

    // Resume without a pause only announces itself.
    events.Clear();
    client->Resume();
    EXPECT_EQ(State(), StatePreAcquisition);
    EXPECT_EQ(events.Engine(EngineEventResumed).size(), 1u);
    EXPECT_TRUE(events.Engine(EngineEventStateChanged).empty());
    EXPECT_TRUE(RunToEnd());
}

TEST_F(Calibration, OpenLidPausesAndResumeContinuesWhereItStood) {
    fakes.shu.SelectDevice(vSHU::kSSC);
    // One answer of 1 from the switch reports the lid open, and the run pauses without a call to
    // Pause.
    fakes.script.Queue("SSC::Switch", {1});
    UseStore({200}, {4, 5});
    Build();
    ASSERT_TRUE(StepUntil(StatePaused));
    // StatePaused as the remembered state stands for nothing to return to. This Build also
    // replaces the paused run, so the steps below start afresh.
    EXPECT_EQ(Build().GetRememberedState(), StatePaused); // a fresh engine remembers nothing
    // The first run used up the queued answer; the new one needs its own.
    fakes.script.Queue("SSC::Switch", {1});
    ASSERT_TRUE(StepUntil(StatePaused));
    auto& engine = static_cast<CalAcquire&>(*client->GetEngine());
    // The lid was found open on reaching the wavelength, so Resume goes back to before the
    // acquisition, and the point is read just once.
    EXPECT_EQ(engine.GetRememberedState(), StateReachedWavelength);
    client->Resume();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);
}

TEST_F(Calibration, AbortFinalisesWithTheShutterClosedAndStopEndsAtOnce) {
    UseStore({200, 199}, {4, 5});
    SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
    fakes.attenuator.position = 0;
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    // Without seeing it open first, the closed shutter after the abort would prove nothing.
    ASSERT_TRUE(fakes.attenuator.IsOpen());
    client->Abort();
    // The abort has its effect within the call: no step lies between it and these checks. The
    // engine must still be stepped from finalising to its end.
    EXPECT_EQ(State(), StateFinalising);
    EXPECT_TRUE(fakes.attenuator.IsClosed());
    EXPECT_EQ(events.Engine(EngineEventAborted).size(), 1u);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("OnFinished"), 0); // the abort was the run's end
    client->Abort(); // over: nothing
    EXPECT_EQ(events.Engine(EngineEventAborted).size(), 1u);

    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    // Stop skips finalising and forces the acquisition to end, where Abort still passes through
    // StateFinalising.
    client->GetEngine()->Stop();
    EXPECT_EQ(State(), StateEnd);
    EXPECT_TRUE(fakes.script.Called("Acquire::ForceStopAcquisition"));
}

TEST_F(Calibration, StuckAutoPMIsGivenUpAfterItsTimeOutWhenPausedOrAborted) {
    // The order matters: the pause comes last, because the code after the loop resumes the run it
    // leaves paused.
    for (bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "pause");
        UseStore({200}, {4, 5}, "Voltage -autopm");
        // Answers busy each time, so the sweep cannot end by itself.
        fakes.script.SetDefault("PMU4::RequestAutoPMResults", rc::kEUBusy);
        Build();
        ASSERT_TRUE(StepUntil(StateAutoPMing));
        const int64_t start = clock.Ticks();
        if (abort) {
            client->Abort();
            EXPECT_EQ(State(), StateFinalising);
        } else {
            client->Pause();
            EXPECT_EQ(State(), StatePaused);
        }
        // Abort and Pause wait inside the call for the detector's own time-out plus the engine's
        // margin. The bounds below leave 20 ms under and 50 ms over for the polling.
        const int64_t limit = static_cast<int64_t>(fakes.Channel(4).timeout) +
                              PointEngine::kAutoPMMarginMs;
        EXPECT_GE(clock.Ticks() - start, limit - 20);
        EXPECT_LE(clock.Ticks() - start, limit + 50);
        EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kEUTimedOut});
        EXPECT_FALSE(fakes.script.Called("PMU4::WaitAutoPM"));
        events.Clear();
    }
    // The detector now reports its sweep as done. Resume goes on to the state after the sweep and
    // does not start it again.
    fakes.script.SetDefault("PMU4::RequestAutoPMResults", 0);
    client->Resume(); // the paused one goes on after the sweep
    EXPECT_EQ(State(), StateReachedTargetSignal);
    EXPECT_TRUE(RunToEnd());
}

TEST_F(Calibration, ChannelsOutsideTheDetectorTableAreRefusedAndMissingOnesSkipped) {
    // The detectors are numbered 1 to 5, so these are the nearest values outside on both sides and
    // a negative one.
    for (float bad : {0.0f, 6.0f, -1.0f}) {
        UseStore({200}, {4, bad});
        EXPECT_THROW(Build(), std::runtime_error) << bad;
    }
    EXPECT_FALSE(fakes.script.Called("Acquire::StopAcquisition")); // a refusal stops nothing
    // A constructor that throws must not leave its engine counted as alive.
    EXPECT_EQ(AcquireEngineCount(), 0);
    // Detector 4 without a device: the sweep goes on to detector 3, and the
    // point's HV of detector 4 reads 0.
    g_DetectorChannel[4] = nullptr;
    UseStore({200}, {4, 3}, "Voltage -autopm");
    fakes.script.SetDefault("PMU3::AutoPMHV", 480);
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(fakes.script.Called("PMU3::StartAutoPM"));
    EXPECT_FLOAT_EQ(ValueAt(raw, 1, {0, 0}), 0.0f);
    // The store's second channel is detector 3, which holds the 480 its own sweep reached.
    EXPECT_FLOAT_EQ(ValueAt(raw, 1, {0, 1}), 480.0f);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Calibration, StoreWithoutChannelsFinalisesAtOnce) {
    // No Channel dimension at all, so there is nothing to read at the one wavelength.
    raw = MakeStore({"Voltage"}, {MakeDimension("Wavelength", {200})});
    Build();
    // Already finalising after Build, before the first step.
    EXPECT_EQ(State(), StateFinalising);
    EXPECT_TRUE(RunToEnd());
    EXPECT_FALSE(fakes.script.Called("Acquire::StartSinglePoint"));
    // This counts as an ordinary end, so the client is told, unlike after an abort.
    EXPECT_EQ(client->Count("OnFinished"), 1);
}
