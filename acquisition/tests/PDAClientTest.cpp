// The photodiode-array client and engine on the scripted fakes (the
// spectrum-mode acquisition device answers the frames queued per time
// point): reference, dark and absorbance runs and their ratios, a reference
// that does not fit, the engine's options, trigger sequence and control.

#include "acquisition/PDAClient.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/PDAAcquire.h"
#include "acquisition/ProcessValues.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the photodiode-array client on the fakes and checks the values it stores, the process-wide
// stores it leaves behind and the device calls it makes. A typical test builds templ with
// UseTemplate, then lets Run queue one spectrum per time point, build the client over templ and
// step it to its end; At reads the result back. The reference and dark stores live outside the
// fixture, so within a test the order of runs decides what a later run is measured against.
class PDAClientRun : public ::testing::Test, protected FakeInstrument {
protected:
    PDAClientRun() {
        fakes.attenuator.position = fakes.attenuator.openPosition; // light on the array
        // The acquisition ends once its frames are in.
        fakes.script.SetDefault("PdaAcquire::IsAcquiring", 0);
    }
    // Drops the client while the template it was built on, the event recorder and the fakes of the
    // base class still exist.
    ~PDAClientRun() override { client.reset(); }

    // "PhotodiodeArray" + options over `pixels` wavelengths and the times.
    void UseTemplate(const std::string& options, int pixels,
                     std::initializer_list<float> times = {0.5f, 1.0f}) {
        // Pixel k gets the wavelength 300 + k: five pixels run from 300 to 304.
        Dimension wavelength("Wavelength", pixels);
        for (int k = 0; k < pixels; ++k) {
            wavelength[k] = 300.0f + static_cast<float>(k);
        }
        // The options are glued to the names, so each string brings its own leading space: " -abs"
        // gives "PhotodiodeArray -abs".
        templ = MakeStore({"PhotodiodeArray" + options, "Count"},
                          {wavelength, MakeDimension("Time" + timeOptions, times)});
    }
    // Runs the template with frame k's spectrum frames[k].
    void Run(int mode, const std::vector<std::vector<float>>& frames) {
        // Spectra queued by an earlier run of the same test go first, since the frame indices
        // start at 0 again.
        fakes.pdaAcquire.ClearChannelValues();
        for (size_t k = 0; k < frames.size(); ++k) {
            fakes.pdaAcquire.QueueChannelValues(static_cast<int>(k), frames[k]);
        }
        // The new client is built before the assignment drops the old one. Tests that run more
        // than once reset the client in between, so that two never exist together.
        client = std::make_unique<PDAClient>(&templ, mode);
        // A failed assertion leaves Run only; the calling test carries on with its own checks.
        ASSERT_TRUE(RunClientToEnd(*client));
    }
    float At(int pixel, int time) { return ValueAt(templ, 0, {pixel, time}); }

    EventRecorder events;
    DataStore templ;
    // UseTemplate appends this to the name of the time dimension, so it must be set before that
    // call.
    std::string timeOptions;
    std::unique_ptr<PDAClient> client;
};

} // namespace

// Absorbance is -log10(s / ref), transmission 100 * s / ref: 0.5 / 1.0 gives 0.30103 and 50. A
// reference of 0.008 still counts against 0.5 but not against 0.009, and 0.004 does not count even
// against 0.7. No light gives a finite absorbance of 3, not infinity.
TEST(PDAConversion, RatiosAndTheirThresholds) {
    struct Case {
        double s, ref, absorbance, transmission;
    } cases[] = {
        {0.5, 1.0, 0.30103, 50.0},  {0.5, 0.008, -1.79588, 6250.0}, // ratio 62.5
        {0.009, 0.008, 0.0, 100.0},                                 // both too small: ratio 1
        {0.7, 0.004, 0.0, 100.0},                                   // reference too small
        {0.0, 1.0, 3.0, 0.0},                                       // no light
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PDAClient::Absorbance(c.s, c.ref), c.absorbance, 1e-5) << c.s << "/" << c.ref;
        EXPECT_NEAR(PDAClient::Transmission(c.s, c.ref), c.transmission, 1e-3)
            << c.s << "/" << c.ref;
    }
}

TEST_F(PDAClientRun, ReferenceThenAbsorbanceAndTransmission) {
    UseTemplate(" -abs", 5);
    // Without a reference run "-abs" stores voltages.
    Run(AcquireModeMeasurement, {{0.5f, 0.5f, 0.009f, 0.7f, 0.0f}, {1, 2, 3, 4, 5}});
    EXPECT_FLOAT_EQ(At(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(At(4, 1), 5.0f);
    // Five pixels at two times.
    EXPECT_EQ(LivePointCount(), 10);
    client.reset();

    // Mode 3 is a reference run.
    UseTemplate("", 5);
    // The second spectrum is 2 throughout, unlike the first, so that a measurement compared with
    // the wrong time point shows: pixel 1 at 0.5 gives -1.79588 against 0.008, but 0.602 against
    // 2.
    Run(AcquireModeUnused, {{1.0f, 0.008f, 0.008f, 0.004f, 1.0f}, {2, 2, 2, 2, 2}});
    EXPECT_EQ(client->GetMode(), AcquireModeBaseline);
    EXPECT_TRUE(PDAReferenceStoreValid);
    EXPECT_EQ(PDAReferenceStore().title, "Photodiode Data");
    client.reset();

    // Pixel by pixel the same five pairs as in the conversion test, from 0.5 / 1.0 to 0.0 / 1.0.
    const float absorbance[5] = {0.30103f, -1.79588f, 0.0f, 0.0f, 3.0f};
    const float transmission[5] = {50.0f, 6250.0f, 100.0f, 100.0f, 0.0f};
    // Both options use the one reference run above; a measurement does not replace it.
    for (const char* options : {" -abs", " -tran"}) {
        UseTemplate(options, 5);
        Run(AcquireModeMeasurement,
            {{0.5f, 0.5f, 0.009f, 0.7f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}});
        const bool abs = std::string(options) == " -abs";
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(At(k, 0), abs ? absorbance[k] : transmission[k], 1e-3) << options << k;
        }
        // Every time point against the reference of time 0.
        EXPECT_NEAR(At(1, 1), abs ? -1.79588f : 6250.0f, 1e-3) << options;
        client.reset();
    }

    // A reference of another length is not used.
    UseTemplate(" -abs", 4);
    Run(AcquireModeMeasurement, {{0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}});
    EXPECT_FLOAT_EQ(At(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(At(3, 1), 0.25f);
    // The fallback to voltages is silent: no message box reports the reference of five pixels
    // against four.
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PDAClientRun, DarkRunMeasuresWithoutSubtractionAndBecomesTheDarkArray) {
    UseTemplate(" -dc", 3);
    Run(AcquireModeCalibration, {{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}});
    EXPECT_TRUE(client->IsDark());
    EXPECT_TRUE(client->IsVolts());
    const std::vector<std::string> dark = fakes.script.CallsOf("PdaAcquire::SetDarkCurrent");
    ASSERT_EQ(dark.size(), 2u);
    EXPECT_EQ(dark[0], "PdaAcquire::SetDarkCurrent(0)"); // cleared first
    // The argument matches the three pixels of the template.
    EXPECT_EQ(dark[1], "PdaAcquire::SetDarkCurrent(3)");
    EXPECT_EQ(PDASecondReferenceStore().GetDimensionIndex("Wavelength"), 0);
    // The dark spectrum goes to the second reference store; the reference for absorbance stays
    // unset.
    EXPECT_FALSE(PDAReferenceStoreValid);
}

TEST_F(PDAClientRun, EngineOptionsAndItsTimeRequirement) {
    templ = MakeStore({"PhotodiodeArray"}, {MakeDimension("Wavelength", {300, 301})});
    try {
        PDAClient refused(&templ, AcquireModeMeasurement);
        FAIL() << "no Time";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Non-timebased acquisitions not supported in PDA mode!");
    }

    templ = MakeStore({"PhotodiodeArray", "Count -min 5 -max 500 -current 50 -noovs "},
                      {MakeDimension("Wavelength", {300, 301}), MakeDimension("Time -ovs", {1})});
    // The refused construction above may have left calls in the log, and the comparison below is
    // with the whole list.
    fakes.script.ClearCalls();
    PDAClient pda(&templ, AcquireModeMeasurement);
    const std::vector<std::string> calls = fakes.script.CallsOf("PdaAcquire::");
    const std::vector<std::string> expected = {
        "PdaAcquire::SetTriggerMode(0)",   "PdaAcquire::SetAutoRange(1)",
        "PdaAcquire::SetMinSampleSize(5)", "PdaAcquire::SetMaxSampleSize(500)",
        "PdaAcquire::SetSampleSize(50)",   "PdaAcquire::SetAutoRange(0)",
    };
    // The client is never stepped, so this is what construction alone sends, in order and with
    // nothing extra. Auto range goes on before the sample sizes and off after them, so it ends up
    // off.
    EXPECT_EQ(calls, expected);
}

TEST_F(PDAClientRun, TriggeredRunProgramsThePostTriggerDelay) {
    fakes.shu.SelectDevice(vSHU::kKSHU);
    fakes.kshu.SetShotCount(3);
    fakes.script.SetDefault("KSHU::GetDelaysAllOffTime", 0);
    timeOptions = " -trigger -ptd";
    UseTemplate("", 2, {0.001f, 1.0f, 2.0f});
    Run(AcquireModeMeasurement, {{1, 1}, {2, 2}, {3, 3}});
    // The cast to a reference throws if the engine is of another type, which fails the test.
    EXPECT_EQ(dynamic_cast<PDAAcquire&>(*client->GetEngine()).GetTriggerMode(), 1);
    EXPECT_TRUE(fakes.script.Called("KSHU::SetPostTriggerDelay(2000)"));
    EXPECT_TRUE(fakes.script.Called("KSHU::EnableTimers(16)"));
    // The delays and timers have to be running before the array is started.
    EXPECT_LT(fakes.script.IndexOf("KSHU::StartDelays"), fakes.script.IndexOf("KSHU::StartTimers"));
    EXPECT_LT(fakes.script.IndexOf("KSHU::StartTimers"),
              fakes.script.IndexOf("PdaAcquire::StartTimedAcquisition"));
    // The third spectrum ends up at the third time point.
    EXPECT_FLOAT_EQ(At(1, 2), 3.0f);
}

TEST_F(PDAClientRun, PauseRestartsTheAcquisitionAndStopEndsSilently) {
    UseTemplate("", 2);
    // Overrides the fixture's default of 0, so the acquisition does not end by itself. The test
    // steps by hand, with a limit of 1000 steps in place of an endless loop.
    fakes.script.SetDefault("PdaAcquire::IsAcquiring", 1);
    client = std::make_unique<PDAClient>(&templ, AcquireModeMeasurement);
    for (int i = 0; i < 1000 && client->GetState() != StateAcquiringData; ++i) {
        client->Step();
    }
    ASSERT_EQ(client->GetState(), StateAcquiringData);
    client->Pause();
    EXPECT_EQ(client->GetState(), StatePaused);
    // What is found in the log from here on was called by Resume or later.
    fakes.script.ClearCalls();
    client->Resume();
    // Resume does not go straight back to acquiring: it sets the trigger mode again, and the next
    // Step starts the acquisition.
    EXPECT_EQ(client->GetState(), StateDischargedWaste);
    EXPECT_TRUE(fakes.script.Called("PdaAcquire::SetTriggerMode(0)"));
    client->Step();
    EXPECT_TRUE(fakes.script.Called("PdaAcquire::StartTimedAcquisition"));

    const int changes = events.Count(EventSource::Engine, EngineEventStateChanged);
    client->Stop(); // the client's Stop does nothing
    EXPECT_EQ(client->GetState(), StateAcquiringData);
    // The engine's own Stop does change the state, but sends no state-changed event, so the count
    // taken before it still holds.
    client->GetEngine()->Stop();
    EXPECT_EQ(client->GetState(), StateEnd);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventStateChanged), changes);
    // Stopped at the end before its spectra were in: the abort ends it
    // stopped, once, with the measurement's remark.
    client->Abort();
    EXPECT_EQ(client->GetState(), StateEnd);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
    EXPECT_EQ(templ.GetRemarkValue("Warning"), " Not completed");
    // A second abort sends no second event.
    client->Abort();
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
}
