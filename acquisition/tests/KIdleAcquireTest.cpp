// The idle monitor engine on the scripted fakes and the fake clock: one
// silent reading through its states, the lid wait, the ignored pause, the
// refused templates, abort and stop.

#include "acquisition/CDAcquire.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/KIdleAcquire.h"

#include "PointEngineFixture.h"

#include <stdexcept>
#include <thread>

namespace {

// Drives the idle-mode engine step by step against scripted device answers, then checks its
// states, the values in the raw store, the calls the client counted and the events recorded. Each
// test fills raw and scripts the fakes first, then calls Build, and only then steps with
// StepStates, StepUntil, RunToEnd or the client itself. Each Build starts a run with fresh client
// counts, so a test can run several in a row. A frame carries its dc and ac values in slots 4 and
// 5, which the Channel dimension {4, 5} of the store selects.
std::vector<float> IdleFrame(float count, float dc, float ac) {
    return {count, 0.0f, 0.0f, 0.0f, dc, ac};
}

class IdleMonitor : public PointEngineFixture {
protected:
    // Gives the store one wavelength and two channels, and queues a single frame to fill them. The
    // voltage text can carry options such as -autopm. Call it before Build.
    void UseStore(const std::string& voltage = "Voltage") {
        raw = MakeStore({voltage, "HV"},
                        {MakeDimension("Wavelength", {222}), MakeDimension("Channel", {4, 5})});
        fakes.acquire.QueueChannelData(IdleFrame(10, 2.0f, 0.02f));
    }
    // The qualified call is needed because this Build hides the fixture's template of the same
    // name.
    KIdleAcquire& Build() { return PointEngineFixture::Build<KIdleAcquire>(AcquireModeIdle); }
    // Every event but errors.
    std::vector<RecordedEvent> Announced() const {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : events.Events()) {
            // The id is compared only together with the source, so an event from another source
            // with the same number stays in the list.
            if (!(e.source == EventSource::Engine && e.id == EngineEventError)) {
                out.push_back(e);
            }
        }
        return out;
    }
};

} // namespace

TEST_F(IdleMonitor, OneSilentReadingThroughItsStates) {
    UseStore("Voltage -autopm");
    // This voltage must come back as the HV value, variable 1 of the store, checked below.
    fakes.script.SetDefault("PMU4::AutoPMHV", 555);
    KIdleAcquire& engine = Build();
    engine.NotifyReady();
    const std::vector<int> states = StepStates();
    // The whole list is compared, so a state skipped, added or out of order fails.
    EXPECT_EQ(states, (std::vector<int>{StateInitialising, StateReachedWavelength, StateAutoPMing,
                                        StateReachedTargetSignal, StatePreAcquisition,
                                        StateStartingAcquisition, StateAcquiringData,
                                        StateAcquiredData, StateFinalising, StateEnd}));
    // Only the end was announced.
    EXPECT_EQ(Announced(), (std::vector<RecordedEvent>{{EventSource::Engine,
                                                        EngineEventIdleFinished,
                                                        EngineEventIdleFinished, 0}}));
    EXPECT_TRUE(Errors().empty());
    // Indices are wavelength, then channel: {0, 0} is channel 4 with the dc value, {0, 1} is
    // channel 5 with the ac value.
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {0, 0}), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {0, 1}), 0.02f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 1, {0, 0}), 555.0f);
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);
    EXPECT_EQ(client->Count("OnFinished"), 1);
    // The monochromator and the sampling stay as they were.
    EXPECT_FALSE(fakes.script.Called("Mono::SetWavelength"));
    EXPECT_FALSE(fakes.script.Called("Acquire::SetSampleCount"));
    EXPECT_TRUE(fakes.script.Called("Acquire::SetTriggerMode(0)"));
}

TEST_F(IdleMonitor, KineticReadingStoresEveryFrameAndHandsTheTraceOver) {
    raw = MakeStore({"Voltage"}, {MakeDimension("Time", {0.1f, 0.2f, 0.3f}),
                                  MakeDimension("Channel", {4, 5})});
    fakes.acquire.QueueChannelValues(4, {2.0f, 2.1f, 2.2f});
    // One value fewer than the three times, to leave the last frame of channel 5 without data.
    fakes.acquire.QueueChannelValues(5, {0.01f, 0.02f});
    fakes.script.SetDefault("Acquire::IsAcquiring", 0); // the frames are in at once
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(fakes.script.Called("Acquire::StartTimedAcquisition(3)"));
    // The three frames go over in one call for point 0.
    EXPECT_EQ(client->Count("ProcessPoint(0)"), 1);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {2, 0}), 2.2f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {1, 1}), 0.02f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {2, 1}), 0.0f); // a short trace reads 0 beyond its end
}

TEST_F(IdleMonitor, OpenLidKeepsTheReadingWaitingUntilItIsClosed) {
    fakes.shu.SelectDevice(vSHU::kSSC);
    // Four answers of 1 hold the engine in its wait; once they are used up, RunToEnd gets through
    // without more scripting.
    fakes.script.Queue("SSC::Switch", {1, 1, 1, 1});
    UseStore();
    Build();
    for (int i = 0; i < 5; ++i) {
        client->Step();
    }
    EXPECT_EQ(State(), StateReachedWavelength);
    EXPECT_TRUE(RunToEnd());
    EXPECT_TRUE(events.Engine(EngineEventPaused).empty());
}

TEST_F(IdleMonitor, PauseAndResumeAreIgnored) {
    UseStore();
    // Keeps the reading in progress, so that Pause and Resume meet a running acquisition; it is
    // released only after both.
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->Pause();
    EXPECT_EQ(State(), StateAcquiringData);
    client->Resume();
    EXPECT_FALSE(fakes.script.Called("Acquire::StopAcquisition"));
    fakes.script.SetDefault("Acquire::IsAcquiring", 0);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);
    EXPECT_TRUE(events.Engine(EngineEventPaused).empty());
    EXPECT_TRUE(events.Engine(EngineEventResumed).empty());
}

TEST_F(IdleMonitor, TemplatesThatAreNotOneReadingAreRefused) {
    // True only for a runtime_error with exactly this text; a template that is accepted, or
    // refused with another text, gives false.
    const auto refused = [this](std::initializer_list<Dimension> dimensions) {
        raw = MakeStore({"Voltage"}, dimensions);
        try {
            Build();
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "Error creating data acquisition engine.";
        }
        return false;
    };
    EXPECT_TRUE(refused({MakeDimension("Wavelength", {222, 223}), MakeDimension("Channel", {4})}));
    EXPECT_TRUE(refused({MakeDimension("Wavelength", {222}), MakeDimension("Time", {1}),
                         MakeDimension("Temperature", {20}), MakeDimension("Channel", {4})}));
    // Neither a wavelength nor a time dimension.
    EXPECT_TRUE(refused({MakeDimension("Temperature", {20}), MakeDimension("Channel", {4})}));
    // No channel dimension.
    EXPECT_TRUE(refused({MakeDimension("Wavelength", {222})}));
    // Channel 7 is what differs from the accepted {4, 5}.
    EXPECT_TRUE(refused({MakeDimension("Wavelength", {222}), MakeDimension("Channel", {4, 7})}));
    // The counter-case: one wavelength and one channel pass, so the helper does not report a
    // refusal for everything.
    EXPECT_FALSE(refused({MakeDimension("Wavelength", {222}), MakeDimension("Channel", {4})}));
    // The accepted template left a live engine in the client; it must go before the count can show
    // that the refused ones left none.
    client.reset();
    EXPECT_EQ(AcquireEngineCount(), 0);

    // The CD client in mode 4 passes the refusal on and keeps nothing.
    DataStore templ = MakeStore({"CircularDichroism -mdeg"},
                                {MakeDimension("Wavelength -iter", {222, 223})});
    try {
        std::unique_ptr<AcquireClient> cd(CreateAcquireClient(&templ, AcquireModeIdle));
        ADD_FAILURE() << "a two-wavelength reading was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error creating data acquisition engine.");
    }
    EXPECT_EQ(AcquireEngineCount(), 0);
}

TEST_F(IdleMonitor, AbortAndStopSetTheirStateBeforeAnotherStepCanRun) {
    UseStore();
    fakes.script.SetDefault("Acquire::IsAcquiring", 1);
    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->Abort();
    // Read with no step in between: Abort itself has to set the state.
    EXPECT_EQ(State(), StateFinalising);
    EXPECT_EQ(events.Engine(EngineEventAborted).size(), 1u);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("OnFinished"), 1);

    Build();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->GetEngine()->Stop();
    // Stop goes straight to the end without finalising, hence no OnFinished below.
    EXPECT_EQ(State(), StateEnd);
    EXPECT_EQ(client->Step(), 1);
    EXPECT_EQ(client->Count("OnFinished"), 0);

    // Aborting while a worker steps: the run finalises exactly once.
    Build();
    // IsAcquiring still answers 1, so the worker stays in StateAcquiringData until the abort and
    // the loop below cannot miss that state.
    std::thread worker([this] { RunToEnd(); });
    while (State() != StateAcquiringData) {
        std::this_thread::yield();
    }
    client->Abort();
    // Join before reading the results, so that no step is still running.
    worker.join();
    EXPECT_EQ(State(), StateEnd);
    EXPECT_EQ(client->Count("OnFinished"), 1);
}

TEST_F(IdleMonitor, StuckAutoPMIsGivenUpWhenAborted) {
    UseStore("Voltage -autopm");
    // Busy on every request, so the auto-PM step cannot finish by itself.
    fakes.script.SetDefault("PMU4::RequestAutoPMResults", rc::kEUBusy);
    Build();
    ASSERT_TRUE(StepUntil(StateAutoPMing));
    client->Abort();
    EXPECT_EQ(State(), StateFinalising);
    // Giving up is reported as one timeout error.
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kEUTimedOut});
    EXPECT_TRUE(RunToEnd());
}

TEST_F(IdleMonitor, ApdOverloadSwitchesTheBiasOffAndTheReadingGoesOn) {
    g_APD = &fakes.apd;
    // A single overload answer, matching the single error expected below.
    fakes.script.Queue("APD::IsOverloaded", {1});
    UseStore();
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(fakes.script.Called("APD::SetBias(0,0)"));
    EXPECT_TRUE(fakes.script.Called("APD::CalibrateDarkCurrent"));
    EXPECT_EQ(Errors(), std::vector<ResultCode>{rc::kApdOverload});
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);
}

// A reading that starts while the monochromator still moves (a run stopped
// on its way to the first wavelength leaves the drive going, and the idle
// monitor starts again at once) waits for the drive as any wait does,
// counted from the reading's start: no motor error, and the reading is made.
TEST_F(IdleMonitor, AMonochromatorStillMovingWhenTheReadingStartsIsWaitedFor) {
    UseStore();
    // Five busy answers, then the drive counts as arrived.
    fakes.script.Queue("Mono::IsBusy", {1, 1, 1, 1, 1});
    Build();
    ASSERT_TRUE(RunToEnd());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << std::hex << Errors().front();
    EXPECT_EQ(client->Count("OnFinished"), 1);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {0, 0}), 2.0f);
}
