// The test doubles later engine tests build on: the scripted device fakes,
// their fixture and the recording event subscriber.

#include "EventRecorder.h"
#include "FakeDevices.h"
#include "RecordingClient.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <thread>

// Checks the test doubles through the same global device pointers that device code uses. A
// ScopedFakeDevices comes first in every test: it points the globals at its fakes and sets them
// back to null when it ends. Answers go into its script under "Class::Method" keys, calls through
// the globals take them out, and the same script records the calls for later questions. The last
// test joins the fakes with a client, an engine stepped on a worker thread and an event recorder,
// whose lifetime decides which events it hears.
TEST(ScopedFakeDevices, FillsThePointersForItsLifetimeOnly) {
    {
        ScopedFakeDevices fakes;
        EXPECT_EQ(g_Mono, &fakes.mono);
        EXPECT_EQ(g_Acquire, &fakes.acquire);
        EXPECT_EQ(g_PdaAcquire, &fakes.pdaAcquire);
        EXPECT_EQ(g_DetectorChannel[4], &fakes.Channel(4));
        EXPECT_EQ(g_Channel5, &fakes.Channel(5));
        EXPECT_EQ(g_DetectorChannel[0], nullptr);
        EXPECT_EQ(g_MotorByNumber[3], &fakes.MotorNumber(3));
        EXPECT_EQ(g_Motor9, &fakes.MotorNumber(9));
        EXPECT_EQ(g_vSHU, &fakes.shu);
        EXPECT_EQ(g_EUCommsServices, &fakes.comms);
        EXPECT_EQ(fakes.Channel(3).DetectorNumber(), 3);
    }
    EXPECT_EQ(g_Mono, nullptr);
    EXPECT_EQ(g_Acquire, nullptr);
    EXPECT_EQ(g_DetectorChannel[4], nullptr);
    EXPECT_EQ(g_vSHU, nullptr);
    EXPECT_EQ(g_EUCommsServices, nullptr);
}

TEST(ScopedFakeDevices, ScriptedAnswersComeInOrderThenTheDefault) {
    ScopedFakeDevices fakes;
    // Queued answers are used up one call at a time. The single failure here hits the first
    // MoveTo, and the second falls back to the default 0.
    fakes.script.Queue("Mono::MoveTo", {rc::kMonoDrive1Failed});
    fakes.script.Queue("Mono::IsBusy", {1, 1});

    EXPECT_EQ(g_Mono->MoveTo(4000, 10), rc::kMonoDrive1Failed);
    EXPECT_EQ(g_Mono->GetWavelengthNm(), 500.0); // a failed move changes nothing
    EXPECT_EQ(g_Mono->MoveTo(4000, 10), 0u);
    // MoveTo takes tenths of a nanometre, so 4000 reads back as 400.0 nm.
    EXPECT_EQ(g_Mono->GetWavelengthNm(), 400.0);
    EXPECT_TRUE(g_Mono->IsBusy());
    EXPECT_TRUE(g_Mono->IsBusy());
    EXPECT_FALSE(g_Mono->IsBusy());

    // Unlike a queued answer, a default holds for later calls too. The key carries the detector
    // number, so only detector 4 is affected.
    fakes.script.SetDefault("PMU4::GetHV", rc::kPmuStatus);
    EXPECT_EQ(g_DetectorChannel[4]->SetHV(600.0), 0u);
    double hv = 0.0;
    EXPECT_EQ(g_DetectorChannel[4]->GetHV(&hv), rc::kPmuStatus);
    // The voltage is still delivered although the call returned an error status.
    EXPECT_EQ(hv, 600.0);
    EXPECT_EQ(g_DetectorChannel[4]->SwitchOffHV(), 0u);
    EXPECT_EQ(g_DetectorChannel[4]->GetHVValue(), 0.0);

    // The failed first move is recorded as well, with its arguments in the text.
    EXPECT_EQ(fakes.script.CallsOf("Mono::MoveTo"),
              (std::vector<std::string>{"Mono::MoveTo(4000,10)", "Mono::MoveTo(4000,10)"}));
    // The smaller index is the earlier call, which proves the order of the two.
    EXPECT_LT(fakes.script.IndexOf("PMU4::SetHV(600)"), fakes.script.IndexOf("PMU4::SwitchOffHV"));
    EXPECT_FALSE(fakes.script.Called("PMU3::"));
}

TEST(ScopedFakeDevices, FakesKeepTheStateTheirSettersEstablish) {
    ScopedFakeDevices fakes;
    EXPECT_TRUE(g_Attenuator->IsClosed());
    EXPECT_EQ(g_Attenuator->Open(), 0u);
    EXPECT_TRUE(g_Attenuator->IsOpen());
    EXPECT_EQ(g_Attenuator->GetShutterState(), 1);

    fakes.acquire.QueueChannelData({1.0f, 2.0f});
    fakes.acquire.QueueChannelData({3.0f});
    EXPECT_EQ(g_Acquire->GetChannelData(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(g_Acquire->GetChannelData(), std::vector<float>{3.0f});
    EXPECT_EQ(g_Acquire->GetChannelData(), std::vector<float>{3.0f}); // the last one stays
    EXPECT_EQ(g_Acquire->StartTimedAcquisition({0.1f, 0.2f, 0.3f}), 0u);
    EXPECT_TRUE(g_Acquire->IsAcquiring());
    // Three times were given, so the last frame has index 2. The fake reports it at once, while it
    // still counts as acquiring.
    EXPECT_EQ(g_Acquire->GetCurrentCopiedFrame(), 2);

    fakes.script.Queue("Circulator::Temperature", {18.0, 19.5});
    // The set-point shows only after both queued temperatures are read: 18.0, 19.5, then 20.0.
    g_Circulator->SetSetpoint(20.0f);
    float t = 0.0f;
    g_Circulator->GetTemperature(&t);
    EXPECT_EQ(t, 18.0f);
    g_Circulator->GetTemperature(&t);
    g_Circulator->GetTemperature(&t);
    EXPECT_EQ(t, 20.0f); // then at the set-point

    fakes.script.Queue("Titrator::GetState", {0, 0, -1});
    EXPECT_EQ(g_Titrator->GetState(), 0);
    g_Titrator->GetState();
    EXPECT_EQ(g_Titrator->GetState(), -1);
    // The three queued states are used up, so this is the fake's default.
    EXPECT_EQ(g_Titrator->GetState(), 1);

    // The unit selector works over the fakes; the steady-state cell switches
    // the HV shutdown on through the comms services.
    EXPECT_TRUE(fakes.shu.SelectDevice(vSHU::kKSHU));
    EXPECT_TRUE(g_vSHU->IsKinetic());
    EXPECT_FALSE(fakes.comms.hvShutdown);
    EXPECT_TRUE(fakes.shu.SelectDevice(vSHU::kSSC));
    EXPECT_TRUE(fakes.comms.hvShutdown);
    EXPECT_EQ(fakes.shu.SetTemperatureInput(3), 0u);
    EXPECT_EQ(fakes.ssc.temperatureInput, 3);
}

TEST(EventRecorder, HearsEventsFiredOnAWorkerAndStopsHearingWhenGone) {
    ScopedFakeDevices fakes;
    RecordingClient client;
    client.Adopt(std::make_unique<TestEngine>(&client, 3));
    {
        // Subscribed before the worker starts, so that no early event is missed.
        EventRecorder events;
        // Step returns 1 once the run is over, which ends the loop.
        std::thread worker([&] {
            while (client.Step() != 1) {
            }
        });
        EXPECT_TRUE(events.WaitFor(EventSource::Engine, EngineEventFinished, 1));
        // Joining before the counts makes them final, and a thread must be joined before it is
        // destroyed.
        worker.join();
        EXPECT_EQ(events.Count(EventSource::Client, ClientEventNewPoint), 3);
        EXPECT_EQ(client.Count("ProcessPoint(0)"), 3);
        EXPECT_EQ(client.Count("OnFinished"), 1);
    }
    // Unsubscribed: firing now reaches nobody (and touches no freed recorder).
    FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
    FireClientEvent(ClientEventNewPoint, 0, 0);
}
