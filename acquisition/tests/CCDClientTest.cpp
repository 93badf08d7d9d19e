// The CCD client and its engine on the scripted fakes, with a spectrum put
// into the spectrometer's record: what one spectrum leaves in the template
// and the live-point table, spectra that do not fit the template, the
// engine's own handlers, its control and the client's remarks.

#include "acquisition/LivePointTable.h"
#include "acquisition/OCOpticCCDAcquire.h"
#include "acquisition/OCOpticCCDClient.h"
#include "acquisition/ProcessValues.h"
#include "devices/OceanOpticsCCD.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

Dimension Pixels(int count) {
    Dimension pixels("Ccdwlrange", count);
    for (int k = 0; k < count; ++k) {
        pixels[k] = 400.0f + static_cast<float>(k);
    }
    return pixels;
}

class CCDClient : public ::testing::Test, protected FakeInstrument {
protected:
    CCDClient() {
        g_CCD = &ccd;
        fakes.shu.SelectDevice(vSHU::kSSC);
    }
    ~CCDClient() override { client.reset(); }

    // A spectrum of n pixels, intensity 10 x (k + 1).
    void Seed(int n) {
        std::vector<double> wavelengths;
        std::vector<double> intensities;
        for (int k = 0; k < n; ++k) {
            wavelengths.push_back(400.0 + k);
            intensities.push_back(10.0 * (k + 1));
        }
        ccd.SetSpectrum(std::move(wavelengths), std::move(intensities));
    }
    OCOpticCCDClient& Create(int mode = AcquireModeMeasurement) {
        client = std::make_unique<OCOpticCCDClient>(&templ, mode);
        return *client;
    }
    int State() { return client->GetState(); }
    bool RunToEnd() { return RunClientToEnd(*client); }
    bool StepUntil(int state) { return StepClientUntil(*client, state); }
    // The template's values of property p along dimension 0 at position
    // `at` of dimension 1.
    std::vector<float> Spectrum(const std::string& property, int at = 0) {
        if (templ.GetDimensionCount() > 1) {
            templ.SetDimensionPosition(1, at);
        }
        const QLIB::Array<float> slice = templ.GetDataSlice(0, templ.GetPropertyIndex(property));
        return std::vector<float>(&slice[0], &slice[0] + slice.GetCount());
    }

    OceanOpticsCCD ccd;
    EventRecorder events;
    DataStore templ;
    std::unique_ptr<OCOpticCCDClient> client;
};

} // namespace

TEST_F(CCDClient, OneSpectrumFillsTemplateAndLiveTable) {
    templ = MakeStore({"CCD", "Count", "Temperature"},
                      {Pixels(1044), MakeDimension("Time", {0.0f, 1.0f, 2.0f})});
    fakes.script.Queue("SSC::Temperature", {20.0, 21.0});
    Seed(1044);
    Create();
    EXPECT_EQ(client->GetRawStore()->title, "CCD Data");
    EXPECT_EQ(LivePointList().Capacity(), 3132);
    EXPECT_EQ(LivePointList().Columns(), 2);
    ASSERT_TRUE(RunToEnd());

    const std::vector<float> ccdValues = Spectrum("CCD");
    ASSERT_EQ(ccdValues.size(), 1044u);
    EXPECT_FLOAT_EQ(ccdValues[0], 10.0f);
    EXPECT_FLOAT_EQ(ccdValues[1043], 10440.0f);
    for (float t : Spectrum("Temperature")) {
        ASSERT_FLOAT_EQ(t, 20.5f);
    }
    EXPECT_EQ(LivePointCount(), 1044);
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(1040, 4, rows));
    EXPECT_EQ(rows.At(3, 0), 1043);
    EXPECT_EQ(rows.At(3, 1), 0);
    const std::vector<RecordedEvent> points = events.Client(ClientEventNewPoint);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].a, 0u); // along "Ccdwlrange"
    EXPECT_EQ(events.Count(EventSource::Client, ClientEventFinished), 1);
    EXPECT_EQ(client->GetRawStore()->GetRemarkValue("Warning"), "");
    // Nothing went to the acquisition electronics or the detectors.
    EXPECT_FALSE(fakes.script.Called("Acquire::"));
    EXPECT_FALSE(fakes.script.Called("PMU"));
}

TEST_F(CCDClient, SpectrumThatDoesNotFitWritesThePixelsBothHave) {
    struct Case {
        int spectrum;
        int written;
    } cases[] = {{6, 4}, {2, 2}, {4, 4}};
    for (const Case& c : cases) {
        // "Ccdwlrange" without "Wavelength": one pass; no "Count" or
        // "Temperature" in the template.
        templ = MakeStore({"CCD", "HV"}, {Pixels(4), MakeDimension("Time", {0.0f})});
        Seed(c.spectrum);
        Create();
        ASSERT_TRUE(RunToEnd()) << c.spectrum;
        const std::vector<float> values = Spectrum("CCD");
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(values[static_cast<size_t>(k)], k < c.written ? 10.0f * (k + 1) : 0.0f)
                << c.spectrum << " pixel " << k;
        }
        const std::string remark = client->GetRawStore()->GetRemarkValue("Warning");
        EXPECT_EQ(remark,
                  c.spectrum == 4 ? "" : std::string(" ") + OCOpticCCDAcquire::kMismatchRemark)
            << c.spectrum;
        EXPECT_EQ(templ.GetRemarkValue("Warning"), remark) << c.spectrum; // copied at the end
        EXPECT_EQ(boxes.Count(), 0u);
        client.reset();
    }
}

TEST_F(CCDClient, TemplateWithoutPixelAxisMeasuresButWritesNothing) {
    templ = MakeStore({"CCD -autopm", "Temperature"}, {MakeDimension("Wavelength", {500.0f})});
    Seed(4);
    Create();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    // The spectrum is taken after the first step, with the engines' lock
    // left; the second stores it.
    client->Step();
    client->Step();
    EXPECT_EQ(State(), StateAcquiredData);
    EXPECT_EQ(events.Count(EventSource::Client, ClientEventNewPoint), 0);
    ASSERT_TRUE(RunToEnd());
    // "-autopm" finds no detector: the point went on through the target
    // signal without any detector adjustment.
    EXPECT_FALSE(fakes.script.Called("PMU"));
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventError), 0);
    EXPECT_EQ(boxes.Count(), 0u);
    bool targetReached = false;
    for (const RecordedEvent& e : events.Engine(EngineEventStateChanged)) {
        targetReached = targetReached || e.b == StateReachedTargetSignal;
    }
    EXPECT_TRUE(targetReached);
}

TEST_F(CCDClient, ConstructionNeedsAWalkableLayoutButNoChannel) {
    templ = MakeStore({"CCD"}, {Pixels(4)});
    try {
        Create();
        FAIL() << "no Wavelength or Time";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error creating data acquisition engine.");
    }
    templ = MakeStore({"CCD"}, {Pixels(2), MakeDimension("Wavelength", {500.0f}),
                                MakeDimension("Repeat", {0.0f}), MakeDimension("Time", {0.0f}),
                                MakeDimension("Channel", {1.0f})});
    EXPECT_THROW(Create(), std::exception);

    // The idle monitor has no engine and measures nothing.
    templ = MakeStore({"CCD"}, {Pixels(2), MakeDimension("Wavelength", {500.0f})});
    Create(AcquireModeIdle);
    EXPECT_EQ(client->GetEngine(), nullptr);
    EXPECT_EQ(client->Step(), 1);
    EXPECT_EQ(client->GetState(), 0);
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(CCDClient, PauseResumeAndAbort) {
    templ = MakeStore({"CCD"}, {Pixels(2), MakeDimension("Wavelength", {500.0f})});
    Seed(2);
    Create();
    auto& engine = *client->GetEngine();
    ASSERT_TRUE(StepUntil(StateAcquiringData));
    client->Pause();
    EXPECT_EQ(State(), StatePaused);
    client->Pause(); // paused already: nothing
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventPaused), 1);
    client->Resume();
    EXPECT_EQ(State(), StatePreAcquisition);

    client->Abort();
    EXPECT_EQ(State(), StateFinalising);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
    EXPECT_EQ(templ.GetRemarkValue("Warning"), " Not completed");
    ASSERT_TRUE(RunToEnd());
    engine.Abort(); // at the end: nothing
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 1);
    EXPECT_EQ(State(), StateEnd);
}

TEST_F(CCDClient, PauseBeforeTheSpectrumResumesWhereItWas) {
    templ = MakeStore({"CCD"}, {Pixels(2), MakeDimension("Wavelength", {500.0f})});
    Create(AcquireModeBaseline);
    ASSERT_TRUE(StepUntil(StateReachedWavelength));
    client->Pause();
    client->Resume();
    EXPECT_EQ(State(), StateReachedWavelength);
    client->Abort();
    EXPECT_EQ(templ.GetRemarkValue("Warning"), ""); // not a measurement
    client->Stop();
    EXPECT_EQ(State(), StateEnd);
}
