// The FDCD, PEM polarisation and T-format polarisation clients on the
// scripted fakes: their conversions from given voltages, baseline,
// background and HV-record runs and what they leave in the process-wide
// stores, calibration, APD preparation, construction and the factory rows.

#include "acquisition/CDClientLowGain.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/FDCDClient.h"
#include "acquisition/FPAcquire.h"
#include "acquisition/FPTClient.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "support/Diagnostics.h"

#include "PhotometricFixture.h"

#include <cmath>
#include <string>

namespace {

// Drives each client the way a measurement would and compares the stores it fills with values
// worked out by hand. A test sets the global device pointers and the template, creates a client
// directly or through the factory, then either runs it on scripted frames or writes voltages into
// its raw store and calls the conversion itself. Results are read back from the template.
// Calibration factors, backgrounds, baselines and HV records are process-wide, so a test sets
// those it depends on, and a later run in the same test finds what an earlier one left.
std::string ConstructionFailure(DataStore& templ, std::unique_ptr<AcquireClient>& client,
                                int mode = AcquireModeMeasurement) {
    try {
        // When construction throws, reset is never reached and the caller's previous client stays
        // in place. A null result does not throw, so it also counts as "no failure".
        client.reset(CreateAcquireClient(&templ, mode));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Fills the voltage property (0) of a raw store over "Wavelength", "Time"
// and "Channel" along "Time" at the given channel position.
void FillAlongTime(DataStore& raw, int channel, std::initializer_list<float> volts) {
    raw.SetDimensionPosition(2, channel);
    int k = 0;
    for (float v : volts) {
        // The arguments are the dimension to run along, the property, the index and the value.
        raw.SetDataValue(1, 0, k++, v);
    }
    // Leaves "Time" at its first point, where a conversion of the current point expects it. The
    // channel position stays as given.
    raw.SetDimensionPosition(1, 0);
}

std::string LastRemark(DataStore& store) {
    // Needs at least one remark, since the index is the count minus one.
    return store.remarks[store.remarks.GetCount() - 1];
}

} // namespace

// ---- Fluorescence-detected CD -------------------------------------------------------------

TEST(FDCDConversion, RatioTimesTheFactor) {
    // The value is ac / dc times the factor: 0.02 / 2.0 * 10000 = 100 mdeg. Without mdeg it is
    // divided by 32982.1 to give absorbance. A dc of 0 gives 0 instead of a division by zero.
    struct Case {
        double ac, dc;
        bool mdeg;
        double expected;
    } cases[] = {
        {0.02, 2.0, true, 100.0},
        {0.02, 2.0, false, 100.0 / 32982.10194957425},
        {0.02, 0.0, true, 0.0},
        {0.0, 0.0, false, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(FDCDPairClient::FDCDValue(c.ac, c.dc, 10000.0, c.mdeg), c.expected, 1e-12)
            << c.ac << "/" << c.dc;
    }
}

TEST(FDCDConversion, SampleCountFromDetector4HV) {
    // Below 1000 V the counts fit base * exp(0.003 * (HV - 500)), rounded: 800 V gives 10000 *
    // exp(0.9) = 24596. From 1000 V on the count stays at 4.5 times the base, where the
    // exponential would give 44817.
    const std::pair<double, int> cases[] = {
        {500.0, 10000}, {800.0, 24596}, {999.0, 44683}, {1000.0, 45000}, {1500.0, 45000},
        {0.0, 2231},
    };
    for (auto [hv, expected] : cases) {
        EXPECT_EQ(FDCDPairClient::SampleCountAtHV(10000, hv), expected) << hv;
    }
}

// The two FDCD clients differ only in their detectors and baseline store:
// the same voltages on their own detectors give the same values.
TEST_F(PhotometricClient, FDCDScanBaselineAndReferenceOnBothClients) {
    struct Case {
        bool apd;
        int dc, ac;
        DataStore& (*baseline)();
    } cases[] = {{false, 4, 5, FDCDBaselineStore}, {true, 3, 2, FDCD4BaselineStore}};
    // Process-wide, so one setting serves both clients.
    FDCDCalibrationFactor = 10000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        fakes.apd.connected = c.apd;
        // The factory's choice rests on pointer and connection together, so both are set to match
        // the row.
        g_APD = c.apd ? &fakes.apd : nullptr;
        const auto frame = [&c](float dc, float ac) {
            // The index in a frame is the detector number, which lets one helper serve both
            // detector pairs.
            std::vector<float> f{10, 0, 0, 0, 0, 0};
            f[static_cast<size_t>(c.dc)] = dc;
            f[static_cast<size_t>(c.ac)] = ac;
            return f;
        };
        fakes.Channel(c.dc).hv = 600.0;
        UseTemplate({"CircularDichroism -fdcd", "Fluorescence", "HV", "Voltage"}, {200, 199});
        // The second frame has AC but no DC, to take the zero-denominator path inside a real run.
        Run<FDCDPairClient>(AcquireModeMeasurement, {frame(2.0f, 0.02f), frame(0.0f, 0.02f)});
        auto& fdcd = dynamic_cast<FDCDPairClient&>(*client);
        EXPECT_EQ(fdcd.GetDCDetector(), c.dc);
        const DataStore& raw = *client->GetRawStore();
        EXPECT_EQ(raw.title, "Circular Dichroism Voltage Data");
        EXPECT_EQ(raw.properties[0], "Voltage");
        ASSERT_EQ(raw.dimensions[1].GetCount(), 2);
        // The channel dimension holds detector numbers, DC first and AC second.
        EXPECT_FLOAT_EQ(raw.dimensions[1][0], static_cast<float>(c.dc));
        EXPECT_FLOAT_EQ(raw.dimensions[1][1], static_cast<float>(c.ac));
        // 0.02 / 2.0 * 10000 = 100.
        EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-3);
        EXPECT_FLOAT_EQ(Result("CircularDichroism", 1), 0.0f); // no DC
        EXPECT_FLOAT_EQ(Result("Fluorescence", 0), 2.0f);
        EXPECT_FLOAT_EQ(Result("Voltage", 0), 2.0f);
        EXPECT_FLOAT_EQ(Result("HV", 0), 600.0f);
        EXPECT_EQ(LivePointCount(), 2);
        // In the second round the other class already has a baseline, and this one still must not
        // see it.
        EXPECT_EQ(client->GetReferenceStore(), nullptr);
        // The client was given the template's address, so it goes before the template is replaced.
        client.reset();

        UseTemplate({"CircularDichroism -fdcd -autopm"}, {200, 199});
        Run<FDCDPairClient>(AcquireModeBaseline, {frame(1.0f, 0.01f), frame(1.0f, 0.03f)});
        DataStore& baseline = c.baseline();
        EXPECT_EQ(baseline.title, "Circular Dichroism Voltage Data");
        EXPECT_EQ(baseline.properties[0], "Voltage -autopm");
        // Second wavelength, second channel: the AC voltage of the second frame, stored
        // unconverted.
        EXPECT_FLOAT_EQ(ValueAt(baseline, 0, {1, 1}), 0.03f);
        EXPECT_EQ(client->GetReferenceStore(), &baseline);
        client.reset();

        // A measurement offers the baseline but does not subtract it.
        UseTemplate({"CircularDichroism -fdcd -deltaa"}, {200, 199});
        Run<FDCDPairClient>(AcquireModeMeasurement, {frame(2.0f, 0.02f), frame(2.0f, 0.02f)});
        EXPECT_EQ(client->GetReferenceStore(), &baseline);
        // The baseline's own ratio, 0.01 / 1.0, is also worth 100 mdeg, so a subtraction would
        // leave 0 here. The 100 mdeg appear divided by MdegPerAbsorbance because of "-deltaa".
        EXPECT_NEAR(Result("CircularDichroism", 0), 100.0 / MdegPerAbsorbance, 1e-8);
        client.reset();
    }
    // Each class keeps its own baseline.
    EXPECT_FLOAT_EQ(ValueAt(FDCDBaselineStore(), 0, {1, 1}), 0.03f);
    EXPECT_EQ(FDCDBaselineStore().dimensions[1][0], 4.0f);
    EXPECT_EQ(FDCD4BaselineStore().dimensions[1][0], 3.0f);
}

TEST_F(PhotometricClient, FDCDConstructionFailuresInOrderAndModes) {
    UseTemplate({"CircularDichroism -fdcd -laapd"}, {200});
    // Fails one call only. The next construction gets past the demodulation step and meets the
    // detector option check behind it.
    fakes.script.Queue("PMU5::SetDemodulationFrequency", {1});
    EXPECT_EQ(ConstructionFailure(templ, client), "Failed to set CD AC demodulation frequency.");
    EXPECT_EQ(ConstructionFailure(templ, client),
              "Quellmark-plus LAAPD detector not supported for FDCD.");
    // From here each device is taken away while the earlier obstacles remain, so the message shows
    // which check comes first: the PEM, then the channels, then the demodulation frequency, then
    // "-laapd".
    g_DetectorChannel[5] = nullptr;
    EXPECT_EQ(ConstructionFailure(templ, client), "CD photometric channels not installed!");
    g_PEM = nullptr;
    EXPECT_EQ(ConstructionFailure(templ, client),
              "Cannot create FDCDClient object.  No PEM installed.\n");
    // A connected APD makes the factory choose the other class, whose message carries its own
    // name. The PEM is still missing.
    fakes.apd.connected = true;
    g_APD = &fakes.apd;
    EXPECT_EQ(ConstructionFailure(templ, client),
              "Cannot create FDCD4Client object.  No PEM installed.\n");
}

TEST_F(PhotometricClient, FDCDNoScanIgnoredModeThreeRunsAsBaselineButTestsTheBaseline) {
    // A baseline for the mode-3 run to find.
    FDCDBaselineStore() = MakeStore({"Voltage"}, {MakeDimension("Wavelength", {200}),
                                                  MakeDimension("Channel", {4, 5})});
    UseTemplate({"CircularDichroism -fdcd -noscan"}, {200});
    // This mode is turned into a baseline run, yet the reference is looked up as for a run that
    // was not given as one.
    Create<FDCDClient>(AcquireModeUnused);
    EXPECT_EQ(client->GetMode(), AcquireModeBaseline);
    ASSERT_NE(dynamic_cast<VoltAcquire*>(client->GetEngine()), nullptr);
    EXPECT_FALSE(client->GetEngine()->GetNoScan());
    EXPECT_EQ(client->GetReferenceStore(), &FDCDBaselineStore());
    // A given baseline run does not look at it.
    Create<FDCDClient>(AcquireModeBaseline);
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
    // A calibration ends after its first point.
    FDCDClient& calibration = Create<FDCDClient>(AcquireModeCalibration);
    EXPECT_TRUE(calibration.IsCalibrationDone());
    calibration.OnFinished();
    EXPECT_EQ(LastRemark(templ), "#Info: CD CALIBRATION FINISHED!");
    // Wavelengths are in tenths of a nanometre: 59.9 nm is refused with an error code, 200 nm is
    // accepted.
    EXPECT_EQ(calibration.SetWavelength(599), 0x10250200u);
    EXPECT_EQ(calibration.SetWavelength(2000), rc::kOk);
    // At 200 nm the drive is 2 * 1.841 * (0.546 - 0.163) / pi, about 0.449.
    EXPECT_NEAR(fakes.pem.amplitude, 2.0 * 1.841 * (0.00273 * 200 - 0.163) / 3.14159265, 1e-4);
}

TEST_F(PhotometricClient, FDCDApdPreparationByClass) {
    UseTemplate({"CircularDichroism -fdcd"}, {200});
    FDCDClient& two = Create<FDCDClient>();
    // Always a configuration error; an APD pointer gets its bias off first.
    EXPECT_EQ(two.PrepareApd(), 0x10263500u);
    // Without an APD pointer there is nothing to switch off, and the error comes back all the
    // same.
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 0);
    g_APD = &fakes.apd;
    // This class switches the bias off even when the APD is not connected, unlike the FDCD4Client
    // further down.
    fakes.apd.connected = false;
    fakes.script.Queue("APD::SetBias", {rc::kEUBusy});
    EXPECT_EQ(two.PrepareApd(), 0x10263500u);
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 2); // retried once when busy

    fakes.apd.connected = true;
    FDCD4Client& four = Create<FDCD4Client>();
    // Cleared after construction, so that only the calls made by PrepareApd are counted.
    fakes.script.ClearCalls();
    // Two busy answers use up the single retry, so the busy status reaches the caller. The next
    // call finds the queue empty and succeeds.
    fakes.script.Queue("APD::SetBias", {rc::kEUBusy, rc::kEUBusy});
    EXPECT_EQ(four.PrepareApd(), rc::kEUBusy);
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 2);
    EXPECT_EQ(four.PrepareApd(), rc::kOk);
    fakes.apd.connected = false;
    fakes.script.ClearCalls();
    // With the APD not connected the bias is left alone and this is no error.
    EXPECT_EQ(four.PrepareApd(), rc::kOk);
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 0);
}

// ---- Polarisation on the PEM ----------------------------------------------------------------

TEST(FPConversion, PolarisationAnisotropyAndIntensity) {
    // The two results describe the same light and obey P = 3r / (2 + r): r = 0.4 / 3.1 = 0.129
    // gives P = 0.182, which is 0.6 / 3.3. The intensity does not depend on which of them is asked
    // for.
    struct Case {
        double ac, dc;
        bool anisotropy;
        double v, intensity;
    } cases[] = {
        {0.1, 1.0, false, 0.6 / 3.3, 1.0 + 0.1 / 3.0},
        {0.1, 1.0, true, 0.4 / 3.1, 1.0 + 0.1 / 3.0},
        {0.0, 1.0, false, 0.0, 1.0},
        {0.0, 0.0, true, 0.0, 0.0}, // zero denominator
    };
    for (const Case& c : cases) {
        const PolarisationClient::Value value =
            PolarisationClient::FPValue(c.ac, c.dc, 1.0, 1.0, 0.0, 0.5, c.anisotropy);
        EXPECT_NEAR(value.v, c.v, 1e-12) << c.ac << "/" << c.dc;
        EXPECT_NEAR(value.intensity, c.intensity, 1e-12) << c.ac << "/" << c.dc;
    }
    EXPECT_NEAR(0.6 / 3.3, 0.181818, 1e-6);
}

// A background over 300 .. 200 nm, then a kinetic run at 260 nm subtracts
// the background's 260 nm point, although the wavelength lists differ.
TEST_F(PhotometricClient, FPBackgroundRunThenAutosubLooksTheWavelengthUp) {
    // The same four constants as in the conversion test above, so its expected values can be used
    // again here.
    FPCalibration.Set(1.0, 1.0, 0.0, 0.5);
    UseTemplate({"FluoPolarisation", "HV"}, {300, 260, 200});
    fakes.Channel(4).hv = 650.0;
    // In each frame the third argument is the DC voltage and the fourth the AC voltage. The 260 nm
    // point is thus 0.2 and 0.05.
    Run<FPAcquire>(AcquireModeBaseline,
                   {Frame(10, 0, 0.5f, 0.9f), Frame(10, 0, 0.2f, 0.05f), Frame(10, 0, 0.7f, 0.8f)});
    // Each point shows its DC voltage; the store gets the raw voltages.
    EXPECT_FLOAT_EQ(Result("FluoPolarisation", 1), 0.2f);
    EXPECT_FLOAT_EQ(Result("HV", 1), 650.0f);
    DataStore& background = FPBackgroundStore();
    EXPECT_EQ(background.title, "Fluorescence Polarisation Voltage Data");
    EXPECT_EQ(background.properties[0], "Voltage");
    EXPECT_FLOAT_EQ(ValueAt(background, 0, {1, 1}), 0.05f);
    EXPECT_EQ(client->GetReferenceStore(), nullptr); // a background run does not use it
    client.reset();

    templ = MakeStore({"FluoPolarisation -autosub", "Fluorescence"},
                      {MakeDimension("Wavelength", {260}), MakeDimension("Time", {0, 1, 2})});
    FPAcquire& fp = Create<FPAcquire>();
    // Stops the test here if the background was refused, since the values below rest on it.
    ASSERT_TRUE(fp.IsBackgroundValid());
    EXPECT_EQ(client->GetReferenceStore(), &background);
    DataStore& raw = *client->GetRawStore();
    ASSERT_EQ(raw.GetPropertyCount(), 1);
    // With 0.2 taken from DC and 0.05 from AC the three times become (1.0, 0.1), (0.0, 0.0) and
    // (0.5, 0.0). The first is the 0.6 / 3.3 case of the conversion test, the second has a zero
    // denominator and the third has no modulation.
    FillAlongTime(raw, 0, {1.2f, 0.2f, 0.7f}); // DC
    FillAlongTime(raw, 1, {0.15f, 0.05f, 0.05f}); // AC
    // One call converts all three time points.
    fp.ProcessPoint(1);
    EXPECT_NEAR(ValueAt(templ, 0, {0, 0}), 0.6 / 3.3, 1e-6);
    EXPECT_NEAR(ValueAt(templ, 1, {0, 0}), 1.0 + 0.1 / 3.0, 1e-6);
    EXPECT_FLOAT_EQ(ValueAt(templ, 0, {0, 1}), 0.0f); // nothing left
    EXPECT_NEAR(ValueAt(templ, 0, {0, 2}), 0.0, 1e-6); // AC at the background's level
    // The current point takes the same background.
    templ.SetDimensionPosition(1, 0);
    raw.SetDimensionPosition(1, 0);
    EXPECT_NEAR(fp.UpdateCurrentPoint(), 0.6 / 3.3, 1e-6);
    client.reset();

    // A background that does not cover the run is not used.
    UseTemplate({"FluoPolarisation -autosub"}, {310, 250});
    Create<FPAcquire>();
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
}

// A template that already has a "Channel" dimension gets it replaced, for
// every polarisation client.
TEST_F(PhotometricClient, PolarisationRawStoreReplacesAChannelDimension) {
    struct Case {
        const char* property;
        bool apd;
        float first, second;
    } cases[] = {
        {"FluoPolarisation", false, 4, 5},
        {"FluoPolarisation -Ani", true, 3, 2},
        {"FluoPolarisation -tformat", false, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // The APD fake keeps its initial state, with which a set pointer selects detectors 3 and
        // 2.
        g_APD = c.apd ? &fakes.apd : nullptr;
        templ = MakeStore({c.property, "Fluorescence", "Count"},
                          {MakeDimension("Wavelength", {200}), MakeDimension("Channel", {7})});
        client.reset(CreateAcquireClient(&templ, AcquireModeMeasurement));
        const DataStore& raw = *client->GetRawStore();
        EXPECT_EQ(raw.title, "Fluorescence Polarisation Voltage Data");
        ASSERT_EQ(raw.GetDimensionCount(), 2);
        // The template's single channel 7 gives way to the client's own two detectors.
        ASSERT_EQ(raw.dimensions[1].GetCount(), 2);
        EXPECT_FLOAT_EQ(raw.dimensions[1][0], c.first);
        EXPECT_FLOAT_EQ(raw.dimensions[1][1], c.second);
        EXPECT_EQ(raw.GetPropertyCount(), 2); // without "Fluorescence"
        EXPECT_EQ(raw.properties[0], "Voltage");
    }
}

TEST_F(PhotometricClient, FPCalibrationCorrectsCalAndIgnoresAZeroReading) {
    UseTemplate({"FluoPolarisation"}, {200});
    FPAcquire& fp = Create<FPAcquire>(AcquireModeCalibration);
    ASSERT_NE(dynamic_cast<CalAcquire*>(client->GetEngine()), nullptr);
    // Process-wide, so it is set to a known start for the divisions below.
    FPCalibration.Cal = 1.0;
    // A zero reading leaves the factor alone but still counts towards the ten readings of a round.
    fp.ApplyCalibrationReading(0.0);
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 1.0); // not infinite
    // The other class has its own calibration, which this client must not touch.
    EXPECT_DOUBLE_EQ(FP4Calibration.Cal.load(), 1.16);
    fp.ApplyCalibrationReading(0.8);
    // The factor is divided by the reading: 1.0 / 0.8 = 1.25.
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 1.25);
    // i is the number of readings already given, 0.0 and 0.8 being the first two. This loop brings
    // the total to nine, and although its readings are within tolerance the round is not over.
    for (int i = 2; i < 9; ++i) {
        fp.ApplyCalibrationReading(1.0005);
        EXPECT_FALSE(fp.IsCalibrationDone()) << i;
    }
    fp.ApplyCalibrationReading(1.0005); // the tenth, within 0.1 %
    EXPECT_TRUE(fp.IsCalibrationDone());
    // The count starts again at 0 once a round is complete.
    EXPECT_EQ(fp.GetCalibrationCount(), 0);
    // A new reading opens the next round and withdraws the finished state.
    fp.ApplyCalibrationReading(1.01);
    EXPECT_FALSE(fp.IsCalibrationDone());
}

// An HV-record run leaves the DC detector's HV per wavelength; a "-refpm"
// run sets the HV from it at every wavelength.
TEST_F(PhotometricClient, FPHVRecordThenRefpmAndThePemDrive) {
    UseTemplate({"FluoPolarisation -refpm", "HV"}, {300, 200});
    // For this client the mode is kept and records HV, whereas the FDCD client turns it into a
    // baseline run.
    FPAcquire& record = Create<FPAcquire>(AcquireModeUnused);
    EXPECT_EQ(client->GetMode(), AcquireModeUnused);
    ASSERT_NE(dynamic_cast<CalAcquire*>(client->GetEngine()), nullptr);
    EXPECT_FALSE(record.IsHVRecordValid()); // no option in this mode
    DataStore& raw = *client->GetRawStore();
    EXPECT_EQ(raw.properties[0], "Voltage -autopm");
    // The two channels get different voltages, so reading the AC column by mistake would show up
    // below.
    const float hvs[2][2] = {{410.0f, 420.0f}, {510.0f, 520.0f}}; // [wavelength][channel]
    for (int w = 0; w < 2; ++w) {
        raw.SetDimensionPosition(0, w);
        for (int ch = 0; ch < 2; ++ch) {
            // Property 1 of the raw store is the HV, written along the channel dimension at the
            // wavelength chosen above.
            raw.SetDataValue(1, 1, ch, hvs[w][ch]);
        }
    }
    // Finishing the run is what puts the raw data into the process-wide HV store.
    record.OnFinished();
    EXPECT_EQ(FPHVStore().properties[0], "Voltage -autopm");
    EXPECT_EQ(events.Client(ClientEventFinished).size(), 1u);

    FPAcquire& fp = Create<FPAcquire>();
    ASSERT_TRUE(fp.IsHVRecordValid());
    // 201.0 nm is not in the record, which holds 300 and 200 nm.
    EXPECT_EQ(fp.SetWavelength(2010), rc::kOk); // nearest 200 nm
    // The drive is 0.5864 at 200 nm and grows by 2 * 2.405 * 0.00273 / pi, about 0.0042, for each
    // nanometre; here it is one nanometre above.
    EXPECT_NEAR(fakes.pem.amplitude, 0.5864 + 2.0 * 2.405 * 0.00273 / 3.14159265, 1e-4);
    // The recorded HV is applied in this step: 510 is the DC channel's value at 200 nm, not the AC
    // channel's 520.
    fp.OnTargetSignalReached();
    EXPECT_DOUBLE_EQ(fakes.Channel(4).hv, 510.0);
    // Amplitude and call record are cleared so that a skipped PEM drive can be told from a
    // repeated one.
    fakes.pem.amplitude = 0.0f;
    fakes.script.ClearCalls();
    EXPECT_EQ(fp.SetWavelength(600), rc::kOk);
    // At 60.0 nm the PEM is not driven, while the HV lookup still works.
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 0);
    fp.OnTargetSignalReached();
    EXPECT_DOUBLE_EQ(fakes.Channel(4).hv, 510.0); // 60 nm: nearest is still 200
    EXPECT_EQ(fp.SetWavelength(2999), rc::kOk);
    fp.OnTargetSignalReached();
    EXPECT_DOUBLE_EQ(fakes.Channel(4).hv, 410.0);
    EXPECT_EQ(fp.SetWavelength(601), rc::kOk);
    // The calls for 299.9 and 60.1 nm; 60.0 nm made none, so the PEM is driven only above that
    // limit.
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 2);
    EXPECT_EQ(fp.SetWavelength(2000), rc::kOk);
    EXPECT_NEAR(fakes.pem.amplitude, 0.5864, 1e-4);
}

TEST_F(PhotometricClient, FPConstructionFailuresApdAndAbort) {
    struct Case {
        bool apd;
        int dc, ac;
        const char* noPem;
        const char* noDC;
        const char* noAC;
    } cases[] = {
        {false, 4, 5, "Cannot create FPAcquire object.  No PEM installed.\n",
         "Cannot create FPAcquire object.  No CD (DC) PMU installed.\n",
         "Cannot create FPAcquire object.  No CD (AC) PMU installed.\n"},
        {true, 3, 2, "Cannot create FP4Acquire object.  No PEM installed.\n",
         "Cannot create FP4Acquire object.  No FP (DC) PMU installed.\n",
         "Cannot create FP4Acquire object.  No FP (AC) PMU installed.\n"},
    };
    // The devices are removed in the reverse order of the checks, AC, then DC, then PEM, without
    // putting any back in between. Each new message therefore proves that its check comes before
    // the previous one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        g_APD = c.apd ? &fakes.apd : nullptr;
        templ = MakeStore({"FluoPolarisation"}, {MakeDimension("Wavelength", {200})});
        // The key is built from the AC detector's number, for example
        // "PMU5::SetDemodulationFrequency". It fails one construction only.
        fakes.script.Queue("PMU" + std::to_string(c.ac) + "::SetDemodulationFrequency", {1});
        EXPECT_EQ(ConstructionFailure(templ, client), "Failed to set FP AC demodulation frequency.");
        PMU* ac = g_DetectorChannel[c.ac];
        g_DetectorChannel[c.ac] = nullptr;
        EXPECT_EQ(ConstructionFailure(templ, client), c.noAC);
        PMU* dc = g_DetectorChannel[c.dc];
        g_DetectorChannel[c.dc] = nullptr;
        EXPECT_EQ(ConstructionFailure(templ, client), c.noDC);
        PEM* pem = g_PEM;
        g_PEM = nullptr;
        EXPECT_EQ(ConstructionFailure(templ, client), c.noPem);
        // All three pointers are restored, as the successful construction below and the next row
        // need them.
        g_PEM = pem;
        g_DetectorChannel[c.dc] = dc;
        g_DetectorChannel[c.ac] = ac;
        // Ends the test on failure, because the client is used directly afterwards.
        ASSERT_EQ(ConstructionFailure(templ, client), "no failure");
        client->Abort();
        EXPECT_EQ(LastRemark(templ), "#Warning: Not completed");
    }
    // The APD: bias off for a connected one, and the two-channel client does
    // not measure with it.
    fakes.apd.connected = true;
    fakes.script.ClearCalls();
    EXPECT_EQ(client->PrepareApd(), rc::kOk); // the FP4Acquire of the last case
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 1);
    g_APD = nullptr;
    // Built without the factory, which would choose the other class once an APD is connected.
    FPAcquire direct(&templ, AcquireModeMeasurement);
    EXPECT_EQ(direct.PrepareApd(), rc::kOk);
    g_APD = &fakes.apd;
    // A connected APD is an error for this class; with none, or one not connected, there is
    // nothing to do.
    EXPECT_EQ(direct.PrepareApd(), 0x10000001u);
    fakes.apd.connected = false;
    fakes.script.ClearCalls();
    EXPECT_EQ(direct.PrepareApd(), rc::kOk);
    EXPECT_EQ(fakes.script.Count("APD::SetBias"), 0);
}

// ---- T-format polarisation -----------------------------------------------------------------

TEST(FPTConversion, ArmsToPolarisationAnisotropyAndIntensity) {
    // The value is (a - b) / (a + b), or (a - b) / (a + 2b) for anisotropy, and the intensity is a
    // + 2b. For 1.0 and 0.6 that is 0.4 / 1.6 = 0.25, 0.4 / 2.2 and 2.2. Two dark arms give 0 for
    // both.
    struct Case {
        double a, b;
        bool anisotropy;
        double v, intensity;
    } cases[] = {
        {1.0, 0.6, false, 0.25, 2.2},
        {1.0, 0.6, true, 0.4 / 2.2, 2.2},
        {1.0, 1.0, false, 0.0, 3.0},
        {0.0, 0.0, false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const FPTClient::Value value = FPTClient::FPTValue(c.a, c.b, c.anisotropy);
        EXPECT_NEAR(value.v, c.v, 1e-12) << c.a << "/" << c.b;
        EXPECT_NEAR(value.intensity, c.intensity, 1e-12) << c.a << "/" << c.b;
    }
}

// The live value subtracts the backgrounds, the slice conversion does not,
// and the raw store keeps what was measured.
TEST_F(PhotometricClient, FPTCurrentPointAndSliceConversion) {
    // "Fluorescence" is property 2 here, the index the intensity checks below use.
    templ = MakeStore({"FluoPolarisation -tformat", "Count", "Fluorescence"},
                      {MakeDimension("Wavelength", {260}), MakeDimension("Time", {0, 1})});
    FPTClient& fpt = Create<FPTClient>();
    EXPECT_EQ(fakes.pem.amplitude, 0.0f);
    // Creating the client sets the amplitude to 0, with a single call.
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 1);
    DataStore& raw = *client->GetRawStore();
    FillAlongTime(raw, 0, {1.0f, 2.0f});
    FillAlongTime(raw, 1, {0.6f, 0.5f});
    // The background is subtracted before the correction is applied: b' = (0.6 - 0.1) * 2 = 1.0,
    // equal to a' = 1.0. The polarisation is then 0 and the intensity 1 + 2 * 1 = 3.
    FPTBackground3 = 0.1;
    FPTCorrectionFactor = 2.0;
    EXPECT_NEAR(fpt.UpdateCurrentPoint(), 0.0, 1e-6);
    // Writing the intensity must not leave the template on another property.
    EXPECT_EQ(templ.GetCurrentProperty(), 0);
    EXPECT_NEAR(ValueAt(templ, 2, {0, 0}), 3.0, 1e-6); // a' + 2 b'
    FPTBackground3 = 0.0;
    FPTCorrectionFactor = 1.0;
    EXPECT_NEAR(fpt.UpdateCurrentPoint(), 0.25, 1e-6);
    EXPECT_FLOAT_EQ(client->GetLiveSignal(0), 0.25f);

    // Would turn a into 0.5 if the slice conversion subtracted it. The results below come from a =
    // 1.0 and b = 0.6 * 2 = 1.2, then a = 2.0 and b = 0.5 * 2 = 1.0.
    FPTBackground1 = 0.5;
    FPTCorrectionFactor = 2.0;
    fpt.ProcessPoint(1);
    EXPECT_NEAR(ValueAt(templ, 0, {0, 0}), -0.2 / 2.2, 1e-6);
    EXPECT_NEAR(ValueAt(templ, 0, {0, 1}), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(ValueAt(templ, 2, {0, 1}), 4.0, 1e-6);
    // Selects the second arm, the one the correction factor applies to, to show that it was not
    // scaled in place.
    raw.SetDimensionPosition(2, 1);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {0, 0}), 0.6f);
    EXPECT_FLOAT_EQ(ValueAt(raw, 0, {0, 1}), 0.5f);
    EXPECT_EQ(LivePointCount(), 2);
}

TEST_F(PhotometricClient, FPTCalibrationSpreadAndModesWithoutEngine) {
    UseTemplate({"FluoPolarisation -tformat"}, {200});
    FPTClient& fpt = Create<FPTClient>(AcquireModeCalibration);
    DataStore& raw = *client->GetRawStore();
    raw.SetDimensionPosition(1, 0);
    // The reading is the ratio of the two channels, 1.02 / 1.0.
    raw.SetDataValue(1, 0, 0, 1.02f);
    raw.SetDataValue(1, 0, 1, 1.0f);
    FPTCalibrationTolerance = 0.4;
    // The readings are identical, yet the spread starts at 0 and then falls from 0.5 to 1/3. The
    // first 0 must not end the calibration; the third value is the first real one below the
    // tolerance of 0.4.
    const double spreads[] = {0.0, 0.5, 1.0 / 3.0};
    const bool done[] = {false, false, true};
    for (int i = 0; i < 3; ++i) {
        // Returns the mean of the readings so far, which also becomes the correction factor.
        EXPECT_NEAR(fpt.AddCalibrationReading(), 1.02, 1e-6);
        EXPECT_NEAR(fpt.GetCalibrationSpread(), spreads[i], 1e-9) << i;
        EXPECT_FLOAT_EQ(client->GetLiveSignal(1), static_cast<float>(spreads[i]));
        EXPECT_EQ(fpt.IsCalibrationDone(), done[i]) << i;
    }
    EXPECT_NEAR(FPTCorrectionFactor.load(), 1.02, 1e-6);
    // A zero denominator counts as the ratio 1.
    FPTCalBackground3 = 1.0;
    EXPECT_NEAR(fpt.AddCalibrationReading(), (3 * 1.02 + 1.0) / 4, 1e-6);

    for (int mode : {AcquireModeBaseline, AcquireModeUnused}) {
        Create<FPTClient>(mode);
        EXPECT_EQ(client->GetEngine(), nullptr);
        // Without an engine the first step already reports the end, so a loop that steps until 1
        // stops at once.
        EXPECT_EQ(client->Step(), 1);
        EXPECT_EQ(client->GetState(), 0);
    }
}

// ---- Factory -------------------------------------------------------------------------------

TEST_F(PhotometricClient, FactoryRowsOfTheFluorescenceClients) {
    enum Kind { FDCD, FDCD4, FP, FP4, FPT, LowGain, None };
    // In the rows "-lowgain" wins over "-fdcd", and an APD that is not connected counts as absent.
    // "-tformat" gives the same client with or without an APD.
    struct Case {
        const char* property;
        int apd; // 0 absent, 1 not connected, 2 connected
        Kind kind;
    } cases[] = {
        {"CircularDichroism -fdcd", 0, FDCD},
        {"CircularDichroism -fdcd", 1, FDCD},
        {"CircularDichroism -fdcd", 2, FDCD4},
        {"CircularDichroism -lowgain -fdcd", 2, LowGain},
        {"FluoPolarisation", 0, FP},
        {"FluoPolarisation", 1, FP},
        {"FluoPolarisation -Ani", 2, FP4},
        {"FluoPolarisation -tformat", 0, FPT},
        {"FluoPolarisation -tformat", 2, FPT},
        {"fluopolarisation", 2, None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " apd " + std::to_string(c.apd));
        // Any non-zero value sets the pointer, but only 2 also marks the APD as connected.
        g_APD = c.apd ? &fakes.apd : nullptr;
        fakes.apd.connected = c.apd == 2;
        templ = MakeStore({c.property}, {MakeDimension("Wavelength", {200})});
        std::unique_ptr<AcquireClient> made(CreateAcquireClient(&templ, AcquireModeMeasurement));
        AcquireClient* m = made.get();
        // Every type is checked in each row, not just the expected one, so a client that also
        // passed as one of the others would fail.
        EXPECT_EQ(dynamic_cast<FDCDClient*>(m) != nullptr, c.kind == FDCD);
        EXPECT_EQ(dynamic_cast<FDCD4Client*>(m) != nullptr, c.kind == FDCD4);
        EXPECT_EQ(dynamic_cast<FPAcquire*>(m) != nullptr, c.kind == FP);
        EXPECT_EQ(dynamic_cast<FP4Acquire*>(m) != nullptr, c.kind == FP4);
        EXPECT_EQ(dynamic_cast<FPTClient*>(m) != nullptr, c.kind == FPT);
        EXPECT_EQ(dynamic_cast<CDClientLowGain*>(m) != nullptr, c.kind == LowGain);
        // The property name is case-sensitive: the lower-case row gives a null client, not an
        // exception.
        EXPECT_EQ(m == nullptr, c.kind == None);
    }
}
