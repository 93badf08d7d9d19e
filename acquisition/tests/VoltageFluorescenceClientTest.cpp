// The voltage and fluorescence clients on the scripted fakes: the values
// they hand to the template, the detectors they read, the PEM drive, the
// sample count from the frame noise, abort remarks and the idle monitor.

#include "acquisition/ClientFactory.h"
#include "acquisition/FluAcquire.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VAcquire.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <memory>
#include <vector>

namespace {

// One frame of the fake electronics: the sample count, then detectors 1..5.
std::vector<float> FluoFrame(float count, float d1, float d3, float d4 = 0.0f) {
    // A detector's number is its index in the frame. FluoFrame(40, 1.5, 3.5, 4.5) gives {40, 1.5,
    // 0, 3.5, 4.5, 0}; detectors 2 and 5 stay at zero.
    return {count, d1, 0.0f, d3, d4, 0.0f};
}

// Fixture for clients that run on the fakes. A test builds templ, scripts the fakes (HV, frames,
// return codes), creates the client over &templ and steps it to its end, then compares the
// template, the recorded events, the live table and the log of device calls with what was
// scripted. Tests that only need a constructor or a single call make their client on the stack
// instead.
class ChannelClients : public ::testing::Test, protected FakeInstrument {
protected:
    // The client works on templ through a pointer and on the fakes, so it goes first, while all of
    // them still exist.
    ~ChannelClients() override { client.reset(); }

    // Steps the client to its end.
    void RunToEnd() {
        ASSERT_TRUE(RunClientToEnd(*client));
    }
    void QueueFrames(const std::vector<std::vector<float>>& frames) {
        // Drops whatever was queued before, so the client receives exactly these frames in this
        // order.
        fakes.acquire.ClearChannelData();
        for (const std::vector<float>& frame : frames) {
            fakes.acquire.QueueChannelData(frame);
        }
    }
    // Takes one position per template dimension, in the order the dimensions were added: {w, c}
    // for wavelength and channel, {c} alone when there is only a channel.
    float At(const std::string& property, std::initializer_list<int> positions) {
        return ValueAt(templ, templ.GetPropertyIndex(property), positions);
    }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

// ---- Voltage ---------------------------------------------------------------------------

TEST_F(ChannelClients, VoltageScanOfThreeChannelsFillsTemplateAndLiveTable) {
    // The channel values name the detectors, and their order sets the positions: position 0 is
    // detector 1, position 1 is detector 3 and position 2 is detector 4.
    templ = MakeStore(
        {"Voltage -autopem", "HV", "Count"},
        {MakeDimension("Wavelength -iter", {250, 240}), MakeDimension("Channel", {1, 3, 4})});
    // A different HV for each detector, so that a mix-up of channels shows in the template.
    fakes.Channel(1).hv = 610.0;
    fakes.Channel(3).hv = 630.0;
    fakes.Channel(4).hv = 640.0;
    // One frame per wavelength; a single frame serves all three channels.
    QueueFrames({FluoFrame(40, 1.5f, 3.5f, 4.5f), FluoFrame(50, 1.25f, 3.25f, 4.25f)});
    client = std::make_unique<VAcquire>(&templ, AcquireModeMeasurement);
    EXPECT_EQ(client->GetRawStore()->title, "Voltage Data");
    RunToEnd();

    const float volts[2][3] = {{1.5f, 3.5f, 4.5f}, {1.25f, 3.25f, 4.25f}};
    const float hv[3] = {610.0f, 630.0f, 640.0f};
    const float counts[2] = {40.0f, 50.0f};
    for (int w = 0; w < 2; ++w) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(At("Voltage", {w, c}), volts[w][c]) << w << "," << c;
            EXPECT_FLOAT_EQ(At("HV", {w, c}), hv[c]) << w << "," << c;
            // The count belongs to the frame, so the three channels of a wavelength share it: 40
            // at the first and 50 at the second.
            EXPECT_FLOAT_EQ(At("Count", {w, c}), counts[w]) << w << "," << c;
        }
    }
    // One row per channel and point, each naming its channel.
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(0, 100, rows));
    // Two wavelengths times three channels.
    ASSERT_EQ(rows.rows, 6);
    EXPECT_EQ(rows.At(0, 0), 0);
    EXPECT_EQ(rows.At(2, 1), 2);
    // Column 0 is the point and column 1 the channel position. With three channels per point, row
    // 4 = 1 x 3 + 1 is point 1, channel 1.
    EXPECT_EQ(rows.At(4, 0), 1);
    EXPECT_EQ(rows.At(4, 1), 1);
    // The PEM follows each wavelength.
    const std::vector<std::string> pem = fakes.script.CallsOf("PEM::SetAmplitude");
    // One drive per wavelength, not per channel; the first belongs to 250 nm.
    ASSERT_EQ(pem.size(), 2u);
    EXPECT_EQ(pem[0], "PEM::SetAmplitude(0.608863)");
    EXPECT_EQ(events.Count(EventSource::Client, ClientEventFinished), 1);
    // The live signal comes once per wavelength, although each one adds three rows.
    EXPECT_EQ(events.Count(EventSource::Client, ClientEventLiveSignal), 2);
}

TEST_F(ChannelClients, VoltagePemDriveOnlyWithAutopemAndAbove60nm) {
    templ = MakeStore({"Voltage -autopem -noscan"},
                      {MakeDimension("Wavelength", {250}), MakeDimension("Channel", {1})});
    VAcquire voltage(&templ, AcquireModeMeasurement);
    EXPECT_TRUE(voltage.IsNoScan());
    // The option sits on the property, and the client has to hand it on to its engine.
    EXPECT_TRUE(voltage.GetEngine()->GetNoScan());
    // Forgets the calls made while the client was built, so that the count below covers the two
    // moves only.
    fakes.script.ClearCalls();
    // Makes the next PEM call fail, to show that SetWavelength returns the device's error code to
    // its caller.
    fakes.script.Queue("PEM::SetAmplitude", {static_cast<double>(rc::kPemSetAmplitude)});
    EXPECT_EQ(voltage.SetWavelength(2500), rc::kPemSetAmplitude);
    // SetWavelength takes tenths of a nanometre: 2500 is 250 nm and 600 is 60 nm. At 60 nm itself
    // the PEM is no longer driven, so the count stays at 1.
    EXPECT_EQ(voltage.SetWavelength(600), rc::kOk);
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 1);

    DataStore plain =
        MakeStore({"Voltage"}, {MakeDimension("Wavelength", {250}), MakeDimension("Channel", {1})});
    VAcquire without(&plain, AcquireModeMeasurement);
    fakes.script.ClearCalls();
    // The wavelength that drove the PEM above leaves it alone here, because the property lacks
    // "-autopem".
    EXPECT_EQ(without.SetWavelength(2500), rc::kOk);
    EXPECT_FALSE(fakes.script.Called("PEM::SetAmplitude"));
}

TEST_F(ChannelClients, VoltageWithoutChannelIsRefusedAndAbortMarksOnlyMeasurements) {
    // Refused with a text that names what is missing, through the factory
    // as the run's box shows it.
    templ = MakeStore({"Voltage"}, {MakeDimension("Wavelength", {250})});
    // The constructor itself refuses; the factory call below shows that the text gets through
    // unchanged.
    EXPECT_THROW(VAcquire(&templ, AcquireModeMeasurement), std::runtime_error);
    try {
        CreateAcquireClient(&templ, AcquireModeMeasurement);
        // Reached only if nothing was thrown; it records a failure and does not throw, so the
        // catch below is not entered.
        ADD_FAILURE() << "a template without \"Channel\" was taken";
    } catch (const std::exception& refused) {
        EXPECT_EQ(std::string(refused.what()), VAcquire::kNoChannelText);
        // The comparison above would hold for whatever wording the constant had; this one insists
        // that the text names the dimension.
        EXPECT_NE(std::string(refused.what()).find("\"Channel\" dimension"), std::string::npos);
    }

    for (int mode : {AcquireModeMeasurement, AcquireModeBaseline}) {
        // A fresh template for each mode, so a remark from the measurement cannot show up in the
        // baseline's check.
        templ = MakeStore({"Voltage"},
                          {MakeDimension("Wavelength", {250, 240}), MakeDimension("Channel", {1})});
        VAcquire voltage(&templ, mode);
        voltage.GetRawStore()->AddRemark("#Operator: someone");
        // One step starts the run, and the abort then finds it unfinished.
        voltage.Step();
        voltage.Abort();
        if (mode == AcquireModeMeasurement) {
            EXPECT_EQ(templ.GetRemarkValue("Warning"), " Not completed");
            // The remark was added to the raw store and reaches the template through the abort. A
            // remark's value is everything after the colon, its leading space included.
            EXPECT_EQ(templ.GetRemarkValue("Operator"), " someone");
        } else {
            EXPECT_EQ(templ.GetRemarkValue("Warning"), "");
        }
    }
}

TEST_F(ChannelClients, VoltageIdleMonitorReadsOnceWithoutEvents) {
    // No wavelength dimension: the monitor takes one reading at the present wavelength, and the
    // template is indexed by channel alone.
    templ = MakeStore({"Voltage", "HV"}, {MakeDimension("Channel", {1, 4})});
    fakes.Channel(4).hv = 700.0;
    // A single frame, for the single reading.
    QueueFrames({FluoFrame(10, 0.5f, 0.0f, 2.5f)});
    client = std::make_unique<VAcquire>(&templ, AcquireModeIdle);
    ASSERT_NE(client->GetEngine(), nullptr);
    RunToEnd();
    EXPECT_FLOAT_EQ(At("Voltage", {0}), 0.5f);
    EXPECT_FLOAT_EQ(At("Voltage", {1}), 2.5f);
    EXPECT_FLOAT_EQ(At("HV", {1}), 700.0f);
    EXPECT_EQ(events.Count(EventSource::Client, ClientEventLiveSignal), 0);
    EXPECT_EQ(LivePointCount(), 0);

    // A template the monitor cannot read leaves the client without engine.
    DataStore wide = MakeStore(
        {"Voltage"}, {MakeDimension("Wavelength", {250, 240}), MakeDimension("Channel", {1})});
    // Two wavelengths would be a scan, which the idle mode does not take. The constructor does not
    // throw as it does for a missing channel; it leaves the engine null.
    VAcquire idle(&wide, AcquireModeIdle);
    EXPECT_EQ(idle.GetEngine(), nullptr);
    // Step and GetState can still be called without an engine; Step returns 1 and the state stays
    // 0.
    EXPECT_EQ(idle.Step(), 1);
    EXPECT_EQ(idle.GetState(), 0);
}

// ---- Fluorescence ----------------------------------------------------------------------

TEST_F(ChannelClients, FluorescenceDetectorsFollowTheOptions) {
    // channels lists the detectors in the order of the raw store. Detector 3 alone is the default
    // and "-dual" adds a second one: 4 with "-cd", otherwise 1. Without "-dual", "-cd" reads 4 in
    // place of 3. "-abs" reads 1 and takes precedence over "-cd" in both forms. Detector 4 is
    // switched off only when neither "-cd" nor "-abs" is given.
    struct Case {
        const char* options;
        std::vector<float> channels;
        bool cdOff;
    } cases[] = {
        {"", {3}, true},
        {" -dual", {3, 1}, true},
        {" -cd", {4}, false},
        {" -abs", {1}, false},
        {" -dual -cd", {3, 4}, false},
        {" -dual -abs", {3, 1}, false},
        {" -cd -abs", {1}, false},
        {" -dual -cd -abs", {3, 1}, false},
    };
    for (const Case& c : cases) {
        templ = MakeStore({std::string("Fluorescence") + c.options},
                          {MakeDimension("Wavelength", {300})});
        // Cleared before the client is built, so the calls checked below come from its
        // construction.
        fakes.script.ClearCalls();
        FluAcquire flu(&templ, AcquireModeMeasurement);
        const DataStore& raw = *flu.GetRawStore();
        // The template has only a wavelength, yet the raw store has a channel dimension too, even
        // for a single detector.
        ASSERT_EQ(raw.GetDimensionCount(), 2) << c.options;
        // The raw store keeps the detector signal under "Voltage"; "Fluorescence" is the
        // template's name for it.
        EXPECT_EQ(raw.properties[0], "Voltage");
        const Dimension& channel = raw.dimensions[1];
        ASSERT_EQ(channel.GetCount(), static_cast<int>(c.channels.size())) << c.options;
        for (int k = 0; k < channel.GetCount(); ++k) {
            EXPECT_EQ(channel[k], c.channels[static_cast<size_t>(k)]) << c.options;
        }
        EXPECT_EQ(flu.IsCDDetectorOff(), c.cdOff) << c.options;
        EXPECT_EQ(fakes.script.Called("PMU4::SwitchOffHV"), c.cdOff) << c.options;
        // The PEM is set to zero amplitude in every case, those with "-cd" included.
        EXPECT_TRUE(fakes.script.Called("PEM::SetAmplitude(0)")) << c.options;
    }
}

TEST_F(ChannelClients, FluorescenceDualScanWithChannelFillsBothDetectors) {
    templ =
        MakeStore({"Fluorescence -dual", "Count"}, {MakeDimension("Wavelength -iter", {300, 310}),
                                                    MakeDimension("Channel", {0, 0})});
    QueueFrames({FluoFrame(20, 1.0f, 3.0f), FluoFrame(30, 1.5f, 3.5f)});
    client = std::make_unique<FluAcquire>(&templ, AcquireModeMeasurement);
    RunToEnd();
    // Channel position 0 receives detector 3 and position 1 detector 1, the order the "-dual"
    // client reads them in; the zeros in the template's channel dimension play no part.
    EXPECT_FLOAT_EQ(At("Fluorescence", {0, 0}), 3.0f);
    EXPECT_FLOAT_EQ(At("Fluorescence", {0, 1}), 1.0f);
    EXPECT_FLOAT_EQ(At("Fluorescence", {1, 0}), 3.5f);
    EXPECT_FLOAT_EQ(At("Fluorescence", {1, 1}), 1.5f);
    // The sample count goes to the channel position the template stands at.
    EXPECT_FLOAT_EQ(At("Count", {1, 1}), 30.0f);
    EXPECT_EQ(LivePointCount(), 4); // two rows per point with "-dual"
    EXPECT_TRUE(dynamic_cast<FluAcquire&>(*client).IsDual());
}

TEST_F(ChannelClients, FluorescenceWithoutChannelDropsDualAndCopiesOneChannel) {
    templ = MakeStore({"Fluorescence -dual", "Temperature"},
                      {MakeDimension("Wavelength -iter", {300, 310})});
    QueueFrames({FluoFrame(20, 1.0f, 3.0f), FluoFrame(30, 1.5f, 3.5f)});
    client = std::make_unique<FluAcquire>(&templ, AcquireModeMeasurement);
    // The raw store keeps its channel dimension although the template has none to copy a second
    // detector into.
    EXPECT_EQ(client->GetRawStore()->GetDimensionCount(), 2);
    RunToEnd();
    // Only detector 3 is copied; the 1.0 and 1.5 of detector 1 do not reach the template.
    EXPECT_FLOAT_EQ(At("Fluorescence", {0}), 3.0f);
    EXPECT_FLOAT_EQ(At("Fluorescence", {1}), 3.5f);
    EXPECT_FALSE(dynamic_cast<FluAcquire&>(*client).IsDual());
    // One row per point, where the dual scan with a "Channel" dimension has two.
    EXPECT_EQ(LivePointCount(), 2);
}

TEST_F(ChannelClients, FluorescenceSampleCountFromFrameNoise) {
    templ = MakeStore({"Fluorescence"}, {MakeDimension("Wavelength", {300})});
    FluAcquire flu(&templ, AcquireModeMeasurement);
    // A starting count that none of the results below equals, so an unchanged count can be told
    // from a computed one.
    fakes.acquire.sampleCount = 77;
    // No per-frame values: the count stays (no division by zero).
    flu.AdjustSampleCount(0.5);
    EXPECT_EQ(fakes.acquire.sampleCount, 77);
    // Two sets of frame values for detector 3, used up one per call in this order.
    fakes.acquire.QueueChannelValues(3, {1, 2, 3, 4});
    fakes.acquire.QueueChannelValues(3, {2, 2, 2, 2});
    flu.AdjustSampleCount(0.5);
    EXPECT_EQ(fakes.acquire.sampleCount, 6);
    flu.AdjustSampleCount(0.5);
    // Equal values have no noise, and the count then comes out as 1, not 0.
    EXPECT_EQ(fakes.acquire.sampleCount, 1);
    // A target of 0 leaves the count alone.
    fakes.acquire.sampleCount = 77;
    flu.AdjustSampleCount(0.0);
    EXPECT_EQ(fakes.acquire.sampleCount, 77);
}

TEST_F(ChannelClients, FluorescenceAbortMarksEveryModeButIdleAndApdBiasGoesOff) {
    templ = MakeStore({"Fluorescence"}, {MakeDimension("Wavelength", {300, 310})});
    // Baseline mode, in which the voltage client leaves no remark.
    FluAcquire flu(&templ, AcquireModeBaseline);
    flu.Abort();
    // This text ends in a full stop, unlike the voltage client's, so the two expectations are not
    // interchangeable.
    EXPECT_EQ(templ.GetRemarkValue("Warning"), " Not completed.");

    g_APD = &fakes.apd;
    // Starts with a bias applied and a nonzero kind, so that the reset to zero can be seen.
    fakes.apd.bias = 30.0;
    fakes.apd.biasKind = 1;
    // The first attempt reports busy. PrepareApd tries again and returns kOk, which is why two
    // identical calls are expected.
    fakes.script.Queue("APD::SetBias", {static_cast<double>(rc::kEUBusy)});
    EXPECT_EQ(flu.PrepareApd(), rc::kOk);
    EXPECT_EQ(fakes.script.Count("APD::SetBias(0,0)"), 2);
    EXPECT_EQ(fakes.apd.biasKind, 0);
    fakes.apd.connected = false;
    EXPECT_EQ(flu.PrepareApd(), rc::kOk);
    // The count is cumulative: still 2 means that a disconnected APD is not addressed at all, and
    // PrepareApd reports success all the same.
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 2);
}
