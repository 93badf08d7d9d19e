// The voltage engine's run: a wavelength scan of single points on the
// scripted fakes and the fake clock, the control operations, and how each
// failure and each bounded wait ends.

#include "VoltFixture.h"

#include "datamodel/PropertyEntries.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

// Fixture for the runs below. A test first fills raw through one of the Use helpers, adds any
// settings, scripts the fakes and then calls Build, so the client starts on the finished layout.
// Settings and scripted answers that must hold from the first step have to be in place before that
// call.
class VoltRun : public VoltFixture {
protected:
    // A spectrum of three wavelengths on detectors 4 and 5.
    void UseSpectrum(const std::string& voltage = "Voltage",
                     const std::string& wavelength = "Wavelength -iter") {
        // Tests read values by property index, 0 for the voltage up to 4 for pH, and by position
        // {channel, wavelength}. Reordering either list breaks those reads. The two names are
        // parameters so that a test can add options to them, as in "Voltage -refpm".
        raw = MakeStore(
            {voltage, "Count", "HV", "Temperature", "pH"},
            {MakeDimension("Channel", {4, 5}), MakeDimension(wavelength, {200, 199, 198})});
    }
    // The spectrum's monochromator cannot go to its wavelength number
    // `failing` (its calibration cannot be read).
    void ExpectRunFailedWhenTheMonochromatorFailsAt(int failing) {
        // Scripts one answer per wavelength move. With failing = 2 the queue is 0, 0,
        // kMonoCalibrationData, so the moves to 200 and 199 succeed and the one to 198 fails. With
        // failing = 0 the very first move fails.
        UseSpectrum();
        std::vector<double> answers(static_cast<size_t>(failing), 0.0);
        answers.push_back(rc::kMonoCalibrationData);
        for (const double answer : answers) {
            fakes.script.Queue("Mono::SetWavelength", {answer});
        }
        Build();
        EXPECT_TRUE(RunToEnd());
        // The client hears of a wavelength after the monochromator has accepted it, so it is told
        // exactly as many wavelengths as succeeded: 2 when the third move fails, none when the
        // first does.
        EXPECT_EQ(client->Count("SetWavelength"), failing);
        EXPECT_EQ(client->Count("OnFinished"), 0);
        EXPECT_EQ(client->Count("OnFailed"), 1);
        EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 0);
        EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
    }
    // One point at one wavelength on the given detectors.
    void UsePoint(std::initializer_list<float> detectors) {
        // Channel positions follow the order of the list, not the detector numbers: {3, 4} puts
        // detector 3 at position 0 and detector 4 at position 1. Voltage, Count and HV are
        // properties 0, 1 and 2.
        raw = MakeStore({"Voltage", "Count", "HV"},
                        {MakeDimension("Channel", detectors), MakeDimension("Wavelength", {250})});
    }
};

// Builds an expected engine event for comparison with the recorded list. The numbers a and b are
// the two values the event carries, for instance 6 and StateEnd for a state change.
RecordedEvent VoltEngineEvent(int id, uint32_t a, uint32_t b) {
    return RecordedEvent{EventSource::Engine, id, a, b};
}

} // namespace

// Runs a whole scan and checks it from every side: the states, the calls the client gets, the
// stored values and what the devices were asked to do. A change in the order of the engine's work
// shows up here first.
TEST_F(VoltRun, SpectrumWalksItsStatesAndStoresEveryValueAtItsPosition) {
    UseSpectrum();
    for (int point = 0; point < 3; ++point) {
        // Element 0 of a frame is the count shared by both channels, and element n is the voltage
        // of detector n. Adding the point number makes each frame distinct, so a value stored at
        // the wrong wavelength cannot pass: point 2 holds 1002, 6 and 7.
        fakes.acquire.QueueChannelData(
            {1000.0f + point, 0.0f, 0.0f, 0.0f, 4.0f + point, 5.0f + point});
    }
    // Channel 4 gets a high voltage and an offset of its own, while channel 5 is marked as having
    // a high voltage but is given no value. The HV checks below therefore expect 612.5 for one and
    // 0 for the other.
    fakes.Channel(4).hv = 612.5;
    fakes.Channel(4).offset = 0.125;
    fakes.Channel(5).hasHV = true;
    Build();

    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(State(), StateEnd);
    // Each point passes 12, 16, 17, 22, 23 and 24. State 11 appears between points but not before
    // the first, whose wavelength is set without it. 26 and 27 close the run once.
    EXPECT_EQ(States(), (std::vector<int>{10, 12, 16, 17, 22, 23, 24, //
                                          11, 12, 16, 17, 22, 23, 24, //
                                          11, 12, 16, 17, 22, 23, 24, 26, 27}));
    // The full list fixes the order as well as the number of calls. SyncDimension(1) must come
    // before SetWavelength so that the store already stands on the new wavelength, and the number
    // passed is ten times the wavelength, 200 becoming 2000.
    EXPECT_EQ(CallsWithoutProgress(),
              (std::vector<std::string>{"SyncDimension(1)", // options: first wavelength
                                        "SyncDimension(1)", // start: first wavelength
                                        "SetWavelength(2000)",
                                        "OnTargetSignalReached()",
                                        "SyncDimension(0)",
                                        "SyncDimension(0)",
                                        "UpdateLiveSignal()",
                                        "SyncDimension(0)",
                                        "SyncDimension(1)", // next wavelength
                                        "SetWavelength(1990)",
                                        "OnTargetSignalReached()",
                                        "SyncDimension(0)",
                                        "SyncDimension(0)",
                                        "UpdateLiveSignal()",
                                        "SyncDimension(0)",
                                        "SyncDimension(1)",
                                        "SetWavelength(1980)",
                                        "OnTargetSignalReached()",
                                        "SyncDimension(0)",
                                        "SyncDimension(0)",
                                        "UpdateLiveSignal()",
                                        "SyncDimension(0)",
                                        "SyncDimension(1)",
                                        "SyncDimension(1)", // scan exhausted, end of scan
                                        "OnFinished()"}));
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 1);
    EXPECT_TRUE(Errors().empty());

    const int voltage = 0, count = 1, hv = 2, temperature = 3, ph = 4;
    for (int point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        EXPECT_EQ(ValueAt(raw, voltage, {0, point}), 4.0f + point);
        EXPECT_EQ(ValueAt(raw, voltage, {1, point}), 5.0f + point);
        EXPECT_EQ(ValueAt(raw, count, {0, point}), 1000.0f + point);
        // Both channels of a point carry the same count, because it comes from the one element 0
        // of the frame.
        EXPECT_EQ(ValueAt(raw, count, {1, point}), 1000.0f + point);
        EXPECT_EQ(ValueAt(raw, hv, {0, point}), 612.5f);
        EXPECT_EQ(ValueAt(raw, hv, {1, point}), 0.0f);
        EXPECT_EQ(ValueAt(raw, temperature, {0, point}), -99.99f); // no unit to read
        EXPECT_TRUE(std::isnan(ValueAt(raw, ph, {0, point}))); // no meter answers
    }
    // The check for a non-empty list has to be an ASSERT: with no remarks, the index GetCount() -
    // 1 would wrap round in unsigned arithmetic.
    ASSERT_GT(raw.remarks.GetCount(), 0u);
    EXPECT_EQ(raw.remarks[raw.remarks.GetCount() - 1],
              "#Warning: pH was not measured: no pH meter answered.");

    // The monochromator moved to each wavelength and flew back; no HV was
    // switched off, as no AutoPM runs in this scan.
    EXPECT_EQ(fakes.script.CallsOf("Mono::SetWavelength"),
              (std::vector<std::string>{"Mono::SetWavelength(2000)", "Mono::SetWavelength(1990)",
                                        "Mono::SetWavelength(1980)", "Mono::SetWavelength(2000)"}));
    EXPECT_FALSE(fakes.script.Called("PMU4::SwitchOffHV"));
    EXPECT_EQ(fakes.script.Count("Acquire::SetSampleCount(10000)"), 3);
    EXPECT_EQ(fakes.script.Count("Acquire::StartSinglePoint"), 3);
    // Offsets are indexed by detector number, like the voltages in a frame, so the 0.125 of
    // channel 4 stands in element 4 and the detectors without an offset stay at 0.
    EXPECT_EQ(fakes.acquire.zeroOffsets, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.125, 0.0}));
    EXPECT_TRUE(fakes.script.Called("Mono::MeasureTemperature")); // recalibrated
}

// The two delays differ widely, 40 against 7 ms, so that using the wrong one falls outside the
// bounds. The upper bounds leave a few milliseconds for the polling steps.
TEST_F(VoltRun, FirstPointWaitsThePreScanDelayAndLaterPointsTheShortOne) {
    UseSpectrum();
    PreScanAcquisitionDelay = 40;
    PreAcquisitionDelay = 7;
    Build();
    ASSERT_TRUE(StepUntil(StatePreAcquisition));
    int64_t start = NowMs();
    ASSERT_TRUE(StepUntil(StateStartingAcquisition));
    EXPECT_GE(NowMs() - start, 40);
    EXPECT_LT(NowMs() - start, 45);
    // The last progress before the wait ends is 38 of 40: progress is reported while time is left,
    // and the step that finds the delay over goes on without another report.
    EXPECT_EQ(client->Calls().back(), "SetProgress(0,1,38,40)");

    ASSERT_TRUE(StepUntil(StateGoingToWavelength));
    ASSERT_TRUE(StepUntil(StatePreAcquisition));
    start = NowMs();
    ASSERT_TRUE(StepUntil(StateStartingAcquisition));
    EXPECT_GE(NowMs() - start, 7);
    EXPECT_LT(NowMs() - start, 9);
}

TEST_F(VoltRun, AutomaticShutterOpensBeforeTheScanAndClosesAtItsEnd) {
    UseSpectrum();
    SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
    Build();
    ASSERT_TRUE(StepUntil(StateOpeningShutter));
    // Timing starts when the opening state is entered, so the 350 ms cover the whole stay in it.
    const int64_t opened = NowMs();
    ASSERT_TRUE(StepUntil(StateReachedWavelength));
    EXPECT_GE(NowMs() - opened, 350); // 250 ms to settle, then 100 ms
    EXPECT_TRUE(RunToEnd());
    // State 13 stands once between 10 and the first 12. The shutter then stays open across all
    // three wavelengths instead of working at each point.
    EXPECT_EQ(States(), (std::vector<int>{10, 13, 12, 16, 17, 22, 23, 24, 11, 12, 16, 17,
                                          22, 23, 24, 11, 12, 16, 17, 22, 23, 24, 26, 27}));
    EXPECT_EQ(fakes.script.CallsOf("Attenuator::"),
              (std::vector<std::string>{"Attenuator::Open(10)", "Attenuator::Close(0)"}));
    const std::vector<std::string> calls = fakes.script.Calls();
    // The scan sets 2000 twice, at the start and on the way back, so the search runs from the end
    // to find the second. The expression rend - flyBack - 1 turns the reverse position into a
    // forward index: in a list of 20 calls, a match on the last one gives 19.
    const auto flyBack = std::find(calls.rbegin(), calls.rend(), "Mono::SetWavelength(2000)");
    ASSERT_NE(flyBack, calls.rend());
    EXPECT_LT(fakes.script.IndexOf("Attenuator::Close"), calls.rend() - flyBack - 1)
        << "closed before the fly-back";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VoltRun, HighVoltagesGoOffOnlyWhenAnAutoPMWillSetThemAgain) {
    struct Case {
        const char* voltage;
        const char* wavelength;
        int switchedOff; // per channel 1 and 4 together; detector 3 never
        bool flyBack;
    };
    // The 4 is two channels, 1 and 4, switched off in two rounds. The case without a fly-back
    // expects the same 4, so the second round does not depend on the monochromator moving back.
    const Case cases[] = {
        {"Voltage", "Wavelength -iter", 0, true},
        {"Voltage -refpm", "Wavelength -iter", 4, true}, // at the start and on the fly-back
        {"Voltage -refpm", "Wavelength -iter -noflyback", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voltage) + " / " + c.wavelength);
        // The counts below are per case, so the calls of the case before must not be carried over.
        fakes.script.ClearCalls();
        // Channel 4 has no high voltage to switch off and says so: no fault
        // of the run, nothing reported.
        fakes.script.SetDefault("PMU4::SwitchOffHV", rc::kPmuNoHV);
        raw = MakeStore({c.voltage}, {MakeDimension("Channel", {1, 3, 4}),
                                      MakeDimension(c.wavelength, {300, 290})});
        Build();
        EXPECT_TRUE(RunToEnd());
        EXPECT_EQ(fakes.script.Count("PMU1::SwitchOffHV") + fakes.script.Count("PMU4::SwitchOffHV"),
                  c.switchedOff);
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(fakes.script.Called("PMU3::SwitchOffHV"));
        // 3000 is the first wavelength, 300, in the units of the call. A fly-back sets it a second
        // time, and without one it is set just at the start.
        EXPECT_EQ(fakes.script.Count("Mono::SetWavelength(3000)"), c.flyBack ? 2 : 1);
        client.reset();
    }
}

TEST_F(VoltRun, ReferenceStoreFollowsTheWavelengthOfThePoint) {
    // The baseline holds the same wavelengths in the opposite order. A lookup by value gives
    // positions 2, 1, 0, while one that merely copied the run's position would give 0, 1, 2 and
    // fail.
    DataStore baseline = MakeStore(
        {"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {198, 199, 200})});
    reference = &baseline;
    UseSpectrum();
    Build();
    const std::vector<int> expected = {2, 1, 0};
    for (int point = 0; point < 3; ++point) {
        ASSERT_TRUE(StepUntil(StateReachedTargetSignal));
        EXPECT_EQ(baseline.GetDimensionPosition(1), expected[point]);
        // Steps out of the state just checked, so that the next StepUntil finds the following
        // point's arrival and not this one again.
        client->Step();
    }
}

TEST_F(VoltRun, ChannelWithoutADeviceGetsHVZeroAndNoDeviceCalls) {
    // Detector 3 has no device behind it but still has its element in the frame. Its voltage of
    // 0.3 is therefore stored like any other, its HV becomes 0, and the engine keeps a null entry
    // at position 0 that it must not call through.
    g_DetectorChannel[3] = nullptr;
    UsePoint({3, 4});
    fakes.Channel(4).hv = 700.0;
    fakes.acquire.QueueChannelData({10.0f, 0.0f, 0.0f, 0.3f, 0.4f, 0.0f});
    VoltAcquire& engine = Build();
    EXPECT_EQ(engine.GetChannels()[0], nullptr);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(ValueAt(raw, 0, {0, 0}), 0.3f);
    EXPECT_EQ(ValueAt(raw, 2, {0, 0}), 0.0f);
    EXPECT_EQ(ValueAt(raw, 2, {1, 0}), 700.0f);
    EXPECT_FALSE(fakes.script.Called("PMU3::"));
}

TEST_F(VoltRun, PointTemperatureComesFromTheSampleHandlingUnit) {
    fakes.shu.SelectDevice(vSHU::kSSC);
    // With a sample handling unit selected, its reading is stored for the point, in place of the
    // -99.99 that the spectrum test expects when there is no unit to read.
    fakes.script.SetDefault("SSC::Temperature", 21.5);
    raw = MakeStore({"Voltage", "Temperature"},
                    {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {250})});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(ValueAt(raw, 1, {0, 0}), 21.5f);
}

TEST_F(VoltRun, CellChangerHomesAtTheStartWithoutHoldingTheSection) {
    g_CellChanger = &fakes.cellChanger;
    UsePoint({4});
    Build();
    const int64_t start = NowMs();
    int steps = 0;
    // The step limit keeps a homing that never ends from hanging the test. More than 50 steps in
    // about 6 seconds means that each step returns after a short poll, which leaves pauses and
    // aborts room to act between steps.
    while (State() == StateInitialising && steps < 1000) {
        client->Step();
        ++steps;
    }
    EXPECT_EQ(fakes.script.Count("CellChanger::Home"), 1);
    EXPECT_GE(NowMs() - start, 6000);
    EXPECT_LT(NowMs() - start, 6200);
    EXPECT_GT(steps, 50); // one short poll per step
    EXPECT_TRUE(RunToEnd());
}

TEST_F(VoltRun, PhotodiodeIsPreparedAndCalibratedAndPausesWhenOverloaded) {
    g_APD = &fakes.apd;
    UsePoint({4});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("PrepareApd"), 1);
    EXPECT_TRUE(fakes.script.Called("APD::CalibrateDarkCurrent"));

    // One overload answer is queued, so the run pauses once. After Resume the check no longer sees
    // an overload and the same run can reach its end.
    fakes.script.Queue("APD::IsOverloaded", {1});
    Build();
    ASSERT_TRUE(StepUntil(StatePaused));
    EXPECT_EQ(Engine().GetState(), StatePaused);
    EXPECT_TRUE(fakes.script.Called("APD::SetBias(0,0)"));
    EXPECT_EQ(raw.GetRemarkValue("Warning"), " APD sensor power disipation exceeded during scan.");
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kApdOverload});
    client->Resume(); // the pre-acquisition runs again
    EXPECT_EQ(State(), StatePreAcquisition);
    EXPECT_TRUE(RunToEnd());

    Build();
    // Set after Build because the answer belongs to the client that this call makes. Here the
    // preparation itself fails, and the run pauses with that code instead of ending.
    client->prepareApdAnswer = rc::kApdTemperature;
    ASSERT_TRUE(StepUntil(StatePaused));
    EXPECT_EQ(Errors().back(), rc::kApdTemperature);
}

TEST_F(VoltRun, OpenLidPausesTheRun) {
    fakes.shu.SelectDevice(vSHU::kSSC);
    // A single answer of 1 means the lid is open for one reading. Resume goes back to the state
    // that paused, which reads the switch again and now finds it closed.
    fakes.script.Queue("SSC::Switch", {1});
    UsePoint({4});
    Build();
    ASSERT_TRUE(StepUntil(StatePaused));
    EXPECT_TRUE(Errors().empty()); // state 12 pauses without a code
    client->Resume();
    EXPECT_EQ(State(), StateReachedWavelength);
    EXPECT_TRUE(RunToEnd());

    // With the automatic shutter on and the attenuator at 0, closed, the run has to pass through
    // the opening state, so the open lid is met there and not in state 12.
    SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
    fakes.attenuator.position = 0;
    fakes.script.Queue("SSC::Switch", {1});
    Build();
    ASSERT_TRUE(StepUntil(StatePaused));
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kShuLidOpen}); // state 13 does report it
}

// ---- Control -------------------------------------------------------------------------

TEST_F(VoltRun, PauseInAcquisitionRestartsThePointFromPreAcquisition) {
    UseSpectrum();
    // Keeps the acquisition busy for as long as the test wants, so that the pause certainly falls
    // in the middle of a measurement.
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->Step();
    ASSERT_EQ(State(), StateAcquiringData);

    // Clears the calls made so far, so that the stop found below can have come from the pause
    // alone.
    fakes.script.ClearCalls();
    client->Pause();
    EXPECT_EQ(State(), StatePaused);
    EXPECT_TRUE(fakes.script.Called("Acquire::StopAcquisition"));
    client->Pause(); // already paused: nothing
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventPaused), 1);
    EXPECT_EQ(client->Step(), 0);
    EXPECT_EQ(State(), StatePaused);

    client->Resume();
    EXPECT_EQ(State(), StatePreAcquisition);
    // Resuming an interrupted acquisition sets the acquisition device up again before the point is
    // repeated, here its auto range and trigger mode.
    EXPECT_TRUE(fakes.script.Called("Acquire::SetAutoRange(1)"));
    EXPECT_TRUE(fakes.script.Called("Acquire::SetTriggerMode(0)"));
    client->Resume(); // not paused: the event only
    EXPECT_EQ(State(), StatePreAcquisition);
    // Two although the run was paused once: a Resume without a pause still sends its event but
    // leaves the state alone.
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventResumed), 2);

    fakes.script.SetDefault("Acquire::IsAcquiring", 0);
    EXPECT_TRUE(RunToEnd());
    // Three wavelengths give three live signals. The point cut short by the pause delivered none
    // before it was repeated, so it is not counted twice.
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 3);
}

TEST_F(VoltRun, PauseElsewhereResumesTheSameState) {
    UseSpectrum();
    Build();
    // No measurement is under way in this state, so nothing has to be repeated and Resume returns
    // to the very state that was left.
    ASSERT_TRUE(StepUntil(StateGoingToWavelength));
    client->Pause();
    client->Resume();
    EXPECT_EQ(State(), StateGoingToWavelength);
    EXPECT_TRUE(RunToEnd());
}

TEST_F(VoltRun, AbortClosesTheShutterOnlyWithAutomaticShutter) {
    for (int autoShutter : {0, 1}) {
        SCOPED_TRACE(autoShutter);
        fakes.script.ClearCalls();
        events.Clear();
        UseSpectrum();
        SetPropertyEntry(raw.settings, "Misc_AutoShutter", std::to_string(autoShutter));
        // The shutter is open in both rounds. Without the automatic shutter the abort must leave
        // it as it was found; with it, the abort has to close it. The temperature ramp is stopped
        // either way.
        fakes.attenuator.position = 10; // open
        Build();
        ASSERT_TRUE(StepUntil(StateStartingAcquisition));
        client->Abort();
        EXPECT_EQ(State(), StateFinalising);
        EXPECT_EQ(fakes.script.Called("Attenuator::Close"), autoShutter == 1);
        EXPECT_TRUE(fakes.script.Called("Circulator::StopRamp"));
        EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
        client.reset();
    }
}

// Every point measured, only the end's waits left: an abort stops nothing,
// the run ends finished there, once.
TEST_F(VoltRun, AbortAtTheEndEndsTheRunFinishedAndStopEndsTheRun) {
    UsePoint({4});
    Build();
    ASSERT_TRUE(StepUntil(StateEnd));
    events.Clear();
    client->Abort();
    EXPECT_EQ(State(), StateEnd);
    const RecordedEvent told{EventSource::Client, ClientEventFinished, 0, 0};
    // The client is told before the engine's own event goes out, and the list allows no state
    // change, since the run already stands in its end state.
    EXPECT_EQ(events.Events(), (std::vector<RecordedEvent>{told, VoltEngineEvent(EngineEventFinished, 2, 0)}));
    EXPECT_EQ(client->Count("OnFinished"), 1);
    EXPECT_EQ(client->Step(), 1);
    // A second abort after the end must add nothing: the list stays at two events and OnFinished
    // at one call.
    client->Abort();
    EXPECT_EQ(events.Events().size(), 2u);
    EXPECT_EQ(client->Count("OnFinished"), 1);

    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    events.Clear();
    // Stop differs from Abort in that it goes straight to the end state without passing through
    // finalising. The acquisition is forced to stop, and the run is still reported as finished.
    Engine().Stop();
    EXPECT_TRUE(fakes.script.Called("Acquire::ForceStopAcquisition"));
    EXPECT_EQ(State(), StateEnd);
    EXPECT_EQ(client->Step(), 1);
    EXPECT_EQ(events.Events(),
              (std::vector<RecordedEvent>{VoltEngineEvent(EngineEventStateChanged, 6, StateEnd), told,
                                          VoltEngineEvent(EngineEventFinished, 2, 0)}));
}

TEST_F(VoltRun, PauseResumeAndAbortFromAnotherThreadTakeEffectBetweenSteps) {
    // The worker waits in the pre-acquisition delay for as long as the test
    // needs, stepping all the time.
    PreScanAcquisitionDelay = INT32_MAX;
    // Both delays are set, so whichever one the engine picks, the point cannot start by itself.
    // That makes the zero live signals at the end certain and not a matter of thread timing.
    PreAcquisitionDelay = INT32_MAX;
    UseSpectrum();
    Build();
    std::atomic<bool> over{false};
    std::thread worker([&] {
        while (!over) {
            if (client->Step() == 1) {
                over = true;
            }
        }
    });
    while (State() != StatePreAcquisition) {
        std::this_thread::yield();
    }
    client->Pause();
    // The worker keeps stepping during these checks, so a step that carried on despite the pause
    // would show up as another state.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(State(), StatePaused);
        std::this_thread::yield();
    }
    client->Resume();
    EXPECT_EQ(State(), StatePreAcquisition);
    client->Abort();
    // The worker leaves its loop when Step returns 1, which the abort brings about. Joining first
    // ensures that all events are recorded before they are counted.
    worker.join();
    EXPECT_EQ(State(), StateEnd);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventPaused), 1);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 0);
    EXPECT_EQ(client->Count("OnFinished"), 0); // stopped, never finished
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
}

// ---- Failures and bounded waits ----------------------------------------------------------

TEST_F(VoltRun, SinglePointStartIsTriedTwiceBeforeTheRunEnds) {
    UsePoint({4});
    // One failure is queued, so the first start fails, what was prepared is cancelled and the
    // second start succeeds. The run hides the failure: no error is reported and the point is
    // measured.
    fakes.script.Queue("Acquire::StartSinglePoint", {rc::kEUFailed});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(fakes.script.Count("Acquire::CancelPrepared"), 1);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);

    // Both tries fail with different codes to show which one is reported: it is that of the second
    // try, kEUBusy.
    fakes.script.Queue("Acquire::StartSinglePoint", {rc::kEUFailed, rc::kEUBusy});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kEUBusy});
    EXPECT_EQ(States().back(), StateEnd);
    EXPECT_EQ(States()[States().size() - 2], StateFinalising);
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
}

TEST_F(VoltRun, AcquisitionThatNeverEndsTimesOut) {
    UseSpectrum();
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    const int64_t started = NowMs();
    // Cleared after the acquisition has begun, so that the stop checked below comes from the time
    // limit.
    fakes.script.ClearCalls();
    ASSERT_TRUE(StepUntil(StateFinalising));
    // 10000 samples of 25 us are 250 ms; the margin is 10 s.
    EXPECT_GE(NowMs() - started, 10250);
    EXPECT_LT(NowMs() - started, 10300);
    EXPECT_TRUE(fakes.script.Called("Acquire::StopAcquisition"));
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kEUTimedOut});
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
    // Ended by a failure: stopped, never finished.
    EXPECT_EQ(client->Count("OnFinished"), 0);
    EXPECT_EQ(client->Count("OnFailed"), 1);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 0);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
}

TEST_F(VoltRun, BusyMonochromatorAtTheEndIsGivenTenSeconds) {
    UsePoint({4});
    Build();
    ASSERT_TRUE(StepUntil(StateEnd));
    // Made busy after the end state is reached, so that just the closing wait meets it and the
    // measurement itself is untouched.
    fakes.script.SetDefault("Mono::IsBusy", 1);
    const int64_t start = NowMs();
    int steps = 0;
    while (client->Step() == 0 && steps < 10000) {
        ++steps;
    }
    EXPECT_GE(NowMs() - start, VoltAcquire::kMonoWaitLimitMs);
    EXPECT_LT(NowMs() - start, VoltAcquire::kMonoWaitLimitMs + 100);
    EXPECT_GT(steps, 100); // polled across steps
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kMotorError});
    // Every point was measured by then, so the run still counts as finished, although the motor
    // error is reported. A monochromator that fails before the measurement ends the run as aborted
    // instead.
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 1);
}

TEST_F(VoltRun, MonochromatorThatNeverSettlesEndsTheRun) {
    UsePoint({4});
    fakes.script.SetDefault("Mono::IsReady", 0);
    Build();
    ASSERT_TRUE(StepUntil(StateFinalising));
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kMotorError});
    fakes.script.SetDefault("Mono::IsReady", 1);
    EXPECT_TRUE(RunToEnd());
    // The wait for a ready monochromator comes before the first move, so the client is never told
    // a wavelength.
    EXPECT_EQ(client->Count("SetWavelength"), 0);
    // Ended by a failure: stopped, never finished.
    EXPECT_EQ(client->Count("OnFinished"), 0);
    EXPECT_EQ(client->Count("OnFailed"), 1);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 0);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
}

// A monochromator that cannot go to a wavelength of the run (its calibration
// cannot be read, a drive fails) ends the run as failed, with the reason,
// before anything is measured there: no point is kept as if measured at a
// wavelength the optics never reached. At the first wavelength nothing is
// measured at all; at the third the two before it stay.
TEST_F(VoltRun, AMonochromatorThatCannotGoToTheFirstWavelengthEndsTheRunAsFailed) {
    ExpectRunFailedWhenTheMonochromatorFailsAt(0);
}

TEST_F(VoltRun, AMonochromatorThatCannotGoToALaterWavelengthEndsTheRunAsFailed) {
    ExpectRunFailedWhenTheMonochromatorFailsAt(2);
}

TEST_F(VoltRun, FailureInsideAStepEndsTheRunAndIsShownOutsideTheSection) {
    // Stands in for the message box and tests the lock while the box would be up. The try has to
    // come from another thread: on the thread that shows the box, a recursive mutex would be
    // granted even if held. The join makes sectionFree final before Show returns.
    struct SectionProbe : support::RecordingPresenter {
        int Show(unsigned style, const std::string& title, const std::string& text) override {
            // The engines' section must be free while the box is up.
            std::thread other([this] {
                if (AcquireCriticalSection().try_lock()) {
                    sectionFree = true;
                    AcquireCriticalSection().unlock();
                }
            });
            other.join();
            return RecordingPresenter::Show(style, title, text);
        }
        bool sectionFree = false;
    } presenter;
    support::ScopedMessagePresenter usePresenter(&presenter);

    UsePoint({4});
    Build();
    // The client's failure strikes at state 16, so the run goes from there directly to finalising
    // without entering 17, and no point is measured.
    client->targetSignalFailure = "The client failed.";
    EXPECT_TRUE(RunToEnd());
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, "The client failed.");
    EXPECT_TRUE(presenter.sectionFree);
    EXPECT_EQ(States(), (std::vector<int>{10, 12, 16, StateFinalising, StateEnd}));
    // Ended by a failure: stopped, never finished.
    EXPECT_EQ(client->Count("OnFinished"), 0);
    EXPECT_EQ(client->Count("OnFailed"), 1);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 0);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
}
