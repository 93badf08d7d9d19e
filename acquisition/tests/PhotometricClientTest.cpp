// The absorbance and linear-dichroism clients on the scripted fakes: their
// conversions from given voltages, the reference and baseline runs and what
// they leave in the process-wide stores, construction and the factory rows.

#include "acquisition/AbsAcquire.h"
#include "acquisition/CDClientLowGain.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LDClient.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ORDClient.h"
#include "acquisition/ProcessValues.h"
#include "support/MessageBox.h"

#include "PhotometricFixture.h"

#include <cmath>
#include <memory>
#include <stdexcept>

// ---- Absorbance ------------------------------------------------------------------------

TEST(AbsConversion, RatioAndItsFallbacks) {
    // Convert works on v / i0, here 2 / 4 = 0.5: transmission is 100 times that, 50, and
    // absorbance its negative log10, 0.30103. Where there is no light the logarithm has no value,
    // and absorbance takes the fixed 5.5 while transmission is 0.
    struct Case {
        double v, i0;
        bool transmission;
        float expected;
    } cases[] = {
        {2.0, 4.0, true, 50.0f},
        {2.0, 4.0, false, 0.30103f},
        {0.0, 4.0, false, 5.5f},
        {0.0, 4.0, true, 0.0f},
        // No I0: no ratio, not the largest float (an absorbance of -38.5).
        {2.0, 0.0, false, 5.5f},
        {2.0, 0.0, true, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AbsAcquire::Convert(c.v, c.i0, c.transmission), c.expected, 1e-5)
            << c.v << "/" << c.i0 << (c.transmission ? " tran" : "");
    }
}

// Two runs in a fixed order: the first fills the process-wide reference store, the second is
// divided by it.
TEST_F(PhotometricClient, AbsReferenceRunThenMeasurementAgainstIt) {
    UseTemplate({"Absorbance", "HV"}, {200, 199});
    fakes.Channel(1).hv = 600.0;
    Run<AbsAcquire>(AcquireModeBaseline, {Frame(10, 4.0f), Frame(10, 2.0f)});
    // The reference run writes plain voltages and becomes the reference.
    EXPECT_FLOAT_EQ(Result("Absorbance", 0), 4.0f);
    // The two points differ on purpose, so that the second run shows whether each wavelength is
    // compared with its own reference value.
    EXPECT_FLOAT_EQ(Result("Absorbance", 1), 2.0f);
    EXPECT_EQ(AbsReferenceStore().title, "Absorbance Data");
    EXPECT_EQ(AbsReferenceStore().GetDimensionIndex("Channel"), 1);
    // The client goes before the template it was built on is replaced.
    client.reset();

    UseTemplate({"Absorbance", "HV"}, {200, 199});
    // The same 2.0 at both wavelengths against references of 4.0 and 2.0: log10(4 / 2) = 0.30103
    // and log10(2 / 2) = 0.
    Run<AbsAcquire>(AcquireModeMeasurement, {Frame(10, 2.0f), Frame(10, 2.0f)});
    auto& abs = dynamic_cast<AbsAcquire&>(*client);
    EXPECT_TRUE(abs.IsReferenceValid());
    EXPECT_FALSE(abs.IsRelative());
    // The client hands out the process-wide store itself, not a copy.
    EXPECT_EQ(client->GetReferenceStore(), &AbsReferenceStore());
    EXPECT_NEAR(Result("Absorbance", 0), std::log10(2.0), 1e-5);
    EXPECT_NEAR(Result("Absorbance", 1), 0.0, 1e-5);
    EXPECT_FLOAT_EQ(Result("HV", 1), 600.0f);
    // Two points, not four: the reference run's points are not added to those of the measurement.
    EXPECT_EQ(LivePointCount(), 2);
    EXPECT_EQ(events.Client(ClientEventFinished).size(), 2u); // both runs
}

TEST_F(PhotometricClient, AbsWithoutReferenceIsRelativeAndAZeroFirstValueGivesNoRatio) {
    // With no reference, the first value along time serves as I0 for the whole slice.
    templ = MakeStore({"Absorbance"},
                      {MakeDimension("Wavelength", {250}), MakeDimension("Time", {0, 1, 2})});
    AbsAcquire& abs = Create<AbsAcquire>();
    EXPECT_TRUE(abs.IsRelative());
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
    DataStore& raw = *client->GetRawStore();
    // Writes one voltage per time position into the raw store, then goes back to position 0, from
    // which the slice is processed and the live signal is read.
    const auto fill = [&raw](std::initializer_list<float> volts) {
        int k = 0;
        for (float v : volts) {
            raw.SetDimensionPosition(1, k++);
            raw.SetDataValue(2, 0, 0, v);
        }
        raw.SetDimensionPosition(1, 0);
    };
    fill({2.0f, 1.0f, 0.0f});
    abs.ProcessPoint(1);
    // I0 is the first value, 2.0: 2 / 2 gives 0, 1 / 2 gives 0.30103, and 0 has no logarithm and
    // gives 5.5. One call of ProcessPoint converts all three times.
    const float relative[] = {0.0f, 0.30103f, 5.5f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ValueAt(templ, 0, {0, k}), relative[k], 1e-5) << k;
    }
    // A slice whose first value is 0 has no I0 to compare with.
    fill({0.0f, 1.0f, 2.0f});
    abs.ProcessPoint(1);
    // All three points fall back to 5.5, also those with a voltage of 1 or 2.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(ValueAt(templ, 0, {0, k}), 5.5f) << k;
    }
    // The current point is relative to the detector's target signal, and
    // without one it has no ratio either.
    fakes.Channel(1).target = 4.0f;
    // The live value does not use the first value of the slice: 2.0 against the target of 4.0
    // gives log10(2) = 0.30103.
    raw.SetDataValue(2, 0, 0, 2.0f);
    abs.UpdateLiveSignal();
    EXPECT_NEAR(client->GetLiveSignal(0), 0.30103f, 1e-5);
    fakes.Channel(1).target = 0.0f;
    abs.UpdateLiveSignal();
    EXPECT_FLOAT_EQ(client->GetLiveSignal(0), 5.5f);
}

TEST_F(PhotometricClient, AbsDetectorChoiceChannelDimensionAndFailures) {
    templ = MakeStore({"Absorbance -cd", "Fluorescence"},
                      {MakeDimension("Wavelength", {250}), MakeDimension("Channel", {7})});
    // With detector 4 gone, "-cd" settles for detector 1 rather than failing. Construction is
    // refused once slot 1 is empty as well, further down.
    g_DetectorChannel[4] = nullptr;
    AbsAcquire& abs = Create<AbsAcquire>();
    EXPECT_EQ(abs.GetDetectorNumber(), 1);
    DataStore& raw = *client->GetRawStore();
    ASSERT_EQ(raw.GetDimensionCount(), 2);
    // The raw store has a channel axis of its own making: channel 7 of the template does not
    // appear in it, and no third dimension is added. The two entries are channels 1 and 3.
    EXPECT_EQ(raw.dimensions[1].GetCount(), 2);
    EXPECT_FLOAT_EQ(raw.dimensions[1][0], 1.0f);
    EXPECT_FLOAT_EQ(raw.dimensions[1][1], 3.0f);
    EXPECT_EQ(raw.properties[0], "Voltage");
    client.reset();

    g_DetectorChannel[1] = nullptr;
    // The two texts differ by the leading "Error! ", which depends on the "-cd" option, and are
    // compared in full.
    const std::pair<const char*, const char*> failures[] = {
        {"Absorbance -cd", "Error! No suitable PMU for absorbance measurement."},
        {"Absorbance", "No suitable PMU for absorbance measurement."},
    };
    for (auto [property, text] : failures) {
        templ = MakeStore({property}, {MakeDimension("Wavelength", {250})});
        try {
            // The exception of the constructor passes through the factory, so reset is not reached
            // and client stays empty.
            client.reset(CreateAcquireClient(&templ, AcquireModeMeasurement));
            ADD_FAILURE() << property;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST_F(PhotometricClient, AbsSampleCountFromTheDetectorHV) {
    UseTemplate({"Absorbance"}, {200});
    AbsAcquire& abs = Create<AbsAcquire>();
    fakes.acquire.sampleSize = 10000;
    // At an HV of 500 the count equals the sample size of 10000. It grows with the HV up to 44683
    // at 999, but at 1000 it drops to a single sample.
    const std::pair<double, int> cases[] = {{500.0, 10000}, {1000.0, 1}, {999.0, 44683}};
    for (auto [hv, expected] : cases) {
        fakes.Channel(1).hv = hv;
        abs.PrepareSampleCount();
        EXPECT_EQ(fakes.acquire.sampleCount, expected) << hv;
    }
}

// ---- Linear dichroism ------------------------------------------------------------------

TEST(LDConversion, ValueAgainstTheScaleAndOffset) {
    // The value is ac / dc * 1.235 / k - offset: 0.01 * 1.235 / 0.994256 = 0.012421. Without DC
    // the ratio counts as 0 and only the negative offset is left, -0.25.
    const double k = LDClient::LDScale();
    EXPECT_NEAR(k, 0.9942562431548291, 1e-12);
    EXPECT_NEAR(LDClient::LDValue(0.01, 1.0, 0.0, 1.235, k), 0.012421345, 1e-8);
    EXPECT_DOUBLE_EQ(LDClient::LDValue(0.01, 0.0, 0.25, 1.235, k), -0.25);
}

TEST_F(PhotometricClient, LDScanBaselineAndAutosub) {
    UseTemplate({"LinearDichroism", "HV"}, {200, 199});
    // The last two numbers of a frame are DC and AC. The second point has twice the DC at the same
    // AC, so its value is half the first.
    Run<LDClient>(AcquireModeMeasurement, {Frame(10, 0, 1.0f, 0.01f), Frame(10, 0, 2.0f, 0.01f)});
    EXPECT_NEAR(Result("LinearDichroism", 0), 0.012421345, 1e-6);
    EXPECT_NEAR(Result("LinearDichroism", 1), 0.012421345 / 2, 1e-6);
    EXPECT_EQ(client->GetRawStore()->title, "Linear Dichroism Voltage Data");
    EXPECT_EQ(LivePointCount(), 2);
    // The frequency is set once per client, not once per point.
    EXPECT_EQ(fakes.script.Count("PMU5::SetDemodulationFrequency"), 1);
    client.reset();

    // Runs on the template of the first scan. The second point has twice the AC, so the baseline
    // values are 0.012421 and 0.024843, and a subtraction that mixed up the wavelengths would
    // show.
    Run<LDClient>(AcquireModeBaseline, {Frame(10, 0, 1.0f, 0.01f), Frame(10, 0, 1.0f, 0.02f)});
    EXPECT_EQ(LDBaselineStore().title, "Linear Dichroism Voltage Data");
    client.reset();

    UseTemplate({"LinearDichroism -autosub", "HV"}, {200, 199});
    // The first point repeats its baseline and cancels to 0. The second has no DC, so nothing but
    // its baseline is left.
    Run<LDClient>(AcquireModeMeasurement, {Frame(10, 0, 1.0f, 0.01f), Frame(10, 0, 0.0f, 0.01f)});
    EXPECT_TRUE(dynamic_cast<LDClient&>(*client).IsSubtractingBaseline());
    EXPECT_NEAR(Result("LinearDichroism", 0), 0.0, 1e-6);
    // No DC: the negative of the baseline's own value.
    EXPECT_NEAR(Result("LinearDichroism", 1), -2 * 0.012421345, 1e-6);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PhotometricClient, LDAutosubWithoutBaselineWarnsAndPemFollowsTheWavelength) {
    UseTemplate({"LinearDichroism -autosub"}, {200});
    LDClient& ld = Create<LDClient>();
    // The missing baseline is reported in a message box during construction, but does not stop it:
    // the client exists and measures without a reference.
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
    // The wavelength is passed in tenths: 2000 stands for 200.0. The amplitude is 2 * 2.405 *
    // (0.00273 * 200 - 0.163) / pi = 0.5864, as for optical rotation.
    EXPECT_EQ(ld.SetWavelength(2000), rc::kOk);
    EXPECT_NEAR(fakes.pem.amplitude, 0.5864, 1e-4);
    // A wavelength too short for the modulator is refused with an error code, not an exception.
    EXPECT_EQ(ld.SetWavelength(599), 0x10250200u);
}

TEST_F(PhotometricClient, LDConstructionFailures) {
    UseTemplate({"LinearDichroism"}, {200});
    // One failing answer, used up by the next construction. It comes first, while the PEM and the
    // detector channels are still there, because those are checked before the frequency is set.
    fakes.script.Queue("PMU5::SetDemodulationFrequency", {1});
    EXPECT_THROW(Create<LDClient>(), std::runtime_error);
    g_DetectorChannel[5] = nullptr;
    try {
        Create<LDClient>();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error! LD pmu channels not installed!");
    }
    // Slot 5 is still empty here, yet the text is the one about the PEM: its check comes before
    // that of the channels.
    g_PEM = nullptr;
    try {
        Create<LDClient>();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create LDClient object.  No PEM installed.\n");
    }
}

// ---- Optical rotation -------------------------------------------------------------------

TEST(ORDConversion, RotationAgainstTheBaseline) {
    // This test has no fixture and changes the process-wide ORDJ0Factor near its end, hence the
    // reset object on its first line.
    ResetAcquireGlobals reset;
    // Radians to millidegrees, 1000 * 180 / pi.
    constexpr double kScale = 180000.0 / 3.14159265358979323846;
    // The divisor belongs to a DC of 2.0, that is 1.7272 for each unit of DC; at 1.0 the reading
    // is twice as large.
    const double reading = -0.01 / 3.4544 * kScale; // -165.86 mdeg
    // The result is the sample's rotation less the baseline's, where a side without a ratio counts
    // as 0. Equal sides cancel, a baseline without DC leaves the reading as it is, and with
    // subtract false the baseline is ignored even if given.
    struct Case {
        double ac, dc, blAc, blDc;
        bool subtract;
        double expected;
    } cases[] = {
        {0.01, 2.0, 0.0, 0.0, false, reading},
        {0.01, 2.0, 0.01, 2.0, true, 0.0},
        {0.01, 2.0, 0.01, 2.0, false, reading},
        // No DC and no J0: no ratio; only the baseline's own is left.
        {0.01, 0.0, 0.0, 0.0, false, 0.0},
        {0.01, 0.0, 0.01, 2.0, true, -reading},
        {0.01, 2.0, 0.01, 0.0, true, reading},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ORDClient::Rotation(c.ac, c.dc, c.blAc, c.blDc, c.subtract), c.expected,
                    1e-9)
            << c.ac << "/" << c.dc << " bl " << c.blAc << "/" << c.blDc;
    }
    EXPECT_NEAR(reading, -165.86, 0.01);
    ORDJ0Factor = 0.5;
    // With a factor other than 0 a DC of 0 does give a ratio, unlike in the table above.
    EXPECT_NEAR(ORDClient::RotationRatio(0.01, 0.0), 1.0, 1e-12);
}

TEST_F(PhotometricClient, ORDScanBaselineThenAutosub) {
    UseTemplate({"OpticalRotation", "Absorbance", "HV"}, {200, 199});
    // The HV is left at 600 for all three runs, so that the absorbance in the last one depends on
    // DC alone.
    fakes.Channel(4).hv = 600.0;
    Run<ORDClient>(AcquireModeMeasurement,
                   {Frame(10, 0, 2.0f, 0.01f), Frame(10, 0, 0.0f, 0.01f)});
    EXPECT_NEAR(Result("OpticalRotation", 0), -165.86, 0.01);
    EXPECT_FLOAT_EQ(Result("OpticalRotation", 1), 0.0f);
    EXPECT_FLOAT_EQ(Result("HV", 0), 600.0f);
    EXPECT_EQ(client->GetRawStore()->title, "Optical Rotation Voltage Data");
    EXPECT_EQ(LivePointCount(), 2);
    EXPECT_EQ(fakes.script.Count("PMU5::SetDemodulationFrequency"), 1);
    client.reset();

    // DC 2.0 and 1.0 at the same AC, so the baseline at the second wavelength is twice that at the
    // first.
    Run<ORDClient>(AcquireModeBaseline, {Frame(10, 0, 2.0f, 0.01f), Frame(10, 0, 1.0f, 0.01f)});
    // The baseline store is a copy of the raw store, voltages and all.
    DataStore& baseline = ORDBaselineStore();
    EXPECT_EQ(baseline.title, "Optical Rotation Voltage Data");
    EXPECT_EQ(baseline.GetDimensionIndex("Channel"), 1);
    EXPECT_EQ(baseline.properties[0], "Voltage");
    // The positions are wavelength, then channel: channel entry 0 holds DC and entry 1 holds AC.
    EXPECT_FLOAT_EQ(ValueAt(baseline, 0, {1, 0}), 1.0f);
    EXPECT_FLOAT_EQ(ValueAt(baseline, 0, {1, 1}), 0.01f);
    client.reset();

    UseTemplate({"OpticalRotation -autosub", "Absorbance", "HV"}, {200, 199});
    Run<ORDClient>(AcquireModeMeasurement,
                   {Frame(10, 0, 2.0f, 0.01f), Frame(10, 0, 0.5f, 0.01f)});
    auto& ord = dynamic_cast<ORDClient&>(*client);
    EXPECT_TRUE(ord.IsSubtractingBaseline());
    // The reference is the process-wide store that the baseline run filled.
    EXPECT_EQ(client->GetReferenceStore(), &ORDBaselineStore());
    EXPECT_NEAR(Result("OpticalRotation", 0), 0.0, 1e-4);
    // DC 0.5 against the baseline's 1.0: 4 - 2 times the first reading.
    EXPECT_NEAR(Result("OpticalRotation", 1), -165.86 * 2, 0.05);
    // Same HV in the baseline: no HV term.
    EXPECT_NEAR(Result("Absorbance", 0), 0.0, 1e-5);
    // The absorbance comes from the DC values, baseline over sample: 1.0 / 0.5 = 2 gives 0.30103.
    EXPECT_NEAR(Result("Absorbance", 1), std::log10(2.0), 1e-5);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PhotometricClient, ORDCalibrationRescalesTheFactor) {
    UseTemplate({"OpticalRotation"}, {200});
    ORDClient& ord = Create<ORDClient>(AcquireModeCalibration);
    EXPECT_FALSE(ord.IsCalibrationDone());
    // A reading of 0 leaves the count alone; otherwise the calibration would be done one reading
    // early, in the loop below.
    ord.AccumulateCalibrationReading(0.0); // not counted
    // Nine readings, five of 649 and four of 651, are not enough. The tenth, 651, evens them out
    // to a mean of 650 and completes the set.
    for (int i = 0; i < 9; ++i) {
        ord.AccumulateCalibrationReading(i % 2 ? 651.0 : 649.0);
        EXPECT_FALSE(ord.IsCalibrationDone()) << i;
    }
    ord.AccumulateCalibrationReading(651.0);
    EXPECT_DOUBLE_EQ(ord.GetCalibration().mean, 650.0);
    EXPECT_TRUE(ord.IsCalibrationDone());
    EXPECT_NEAR(ORDCalibrationFactor.load(), 1.02, 1e-12);
    // Once the factor is set the count starts again at 0, while the mean can still be read.
    EXPECT_EQ(ord.GetCalibration().count, 0);
    // The remark is appended by OnFinished, not when the tenth reading comes in.
    ord.OnFinished();
    EXPECT_EQ(templ.remarks[templ.remarks.GetCount() - 1], "#Info: ORD CALIBRATION FINISHED!");
}

TEST_F(PhotometricClient, ORDPemSampleCountAndRawStoreShape) {
    templ = MakeStore({"OpticalRotation", "Fluorescence"},
                      {MakeDimension("Wavelength", {200}), MakeDimension("Channel", {7})});
    ORDClient& ord = Create<ORDClient>();
    const DataStore& raw = *client->GetRawStore();
    ASSERT_EQ(raw.GetDimensionCount(), 2);
    // After the DC and AC entries comes channel 3, which the absorbance client's raw store also
    // has when the template asks for "Fluorescence". The template's own channel 7 is again left
    // out.
    ASSERT_EQ(raw.dimensions[1].GetCount(), 3);
    EXPECT_FLOAT_EQ(raw.dimensions[1][2], 3.0f);
    // One property serves all channels, although the template has two.
    EXPECT_EQ(raw.GetPropertyCount(), 1);

    EXPECT_EQ(ord.SetWavelength(599), 0x10250200u);
    // 0.00273 * 200 - 0.163 = 0.383, which gives an amplitude of 0.5864.
    EXPECT_EQ(ord.SetWavelength(2000), rc::kOk);
    // The ORD retardation: 2.405 / 1.841 of the CD amplitude.
    EXPECT_NEAR(fakes.pem.amplitude, 2.0 * 2.405 * (0.00273 * 200 - 0.163) / 3.14159265, 1e-4);

    fakes.acquire.sampleSize = 10000;
    // An HV of 0 still gives 2231 samples, not none. At 999 the count is that of the absorbance
    // client, but 1000 is no special case here: it goes on to 45000.
    const std::pair<double, int> cases[] = {{0.0, 2231}, {999.0, 44683}, {1000.0, 45000}};
    for (auto [hv, expected] : cases) {
        fakes.Channel(4).hv = hv;
        ord.PrepareSampleCount();
        EXPECT_EQ(fakes.acquire.sampleCount, expected) << hv;
    }
}

TEST_F(PhotometricClient, ORDRefusesAnotherProperty) {
    templ = MakeStore({"Absorbance"}, {MakeDimension("Wavelength", {200})});
    try {
        // Built directly, because the factory chooses the client by the property and would make an
        // absorbance client from this template.
        ORDClient direct(&templ, AcquireModeMeasurement);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error! Inappropriate Property name in ORDClient.");
    }
}

// ---- Low-gain CD ------------------------------------------------------------------------

TEST(LowGainConversion, TwentyTimesTheRatioWithoutOffset) {
    // The value in millidegrees is 20 * factor * ac / dc: 20 * 500 * 0.02 / 2.0 = 100. With mdeg
    // false it is divided by MdegPerAbsorbance. No DC gives 0, and the sign of the AC is kept.
    struct Case {
        double ac, dc, factor;
        bool mdeg;
        double expected;
    } cases[] = {
        {0.02, 2.0, 500.0, true, 100.0},
        {0.02, 2.0, 500.0, false, 100.0 / MdegPerAbsorbance},
        {0.02, 0.0, 500.0, true, 0.0},
        {-0.01, 1.0, 1.0, true, -0.2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CDClientLowGain::CDValue(c.ac, c.dc, c.factor, c.mdeg), c.expected, 1e-12)
            << c.ac << "/" << c.dc << (c.mdeg ? " mdeg" : " deltaa");
    }
}

TEST_F(PhotometricClient, LowGainScanBaselineThenAutoabs) {
    CDCalibrationFactor = 500.0;
    UseTemplate({"CircularDichroism -lowgain", "Absorbance"}, {200, 199});
    // With the factor of 500 the first point is 20 * 500 * 0.02 / 2.0 = 100; the second has no DC
    // and gives 0.
    Run<CDClientLowGain>(AcquireModeMeasurement,
                         {Frame(10, 0, 2.0f, 0.02f), Frame(10, 0, 0.0f, 0.02f)});
    EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-4);
    EXPECT_FLOAT_EQ(Result("CircularDichroism", 1), 0.0f);
    // No "-autoabs": no baseline, no absorbance.
    EXPECT_FLOAT_EQ(Result("Absorbance", 0), 5.5f);
    EXPECT_FLOAT_EQ(Result("Absorbance", 1), 5.5f);
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
    EXPECT_EQ(client->GetRawStore()->title, "Circular Dichroism Voltage Data");
    EXPECT_EQ(fakes.script.Count("PMU5::SetDemodulationFrequency"), 1);
    client.reset();

    UseTemplate({"CircularDichroism -lowgain", "Absorbance", "HV"}, {200, 199});
    // The baseline is taken at an HV of 500 and the measurement below at 600, so that the
    // absorbance gets an HV term, which the optical rotation test avoids.
    fakes.Channel(4).hv = 500.0;
    Run<CDClientLowGain>(AcquireModeBaseline,
                         {Frame(10, 0, 2.0f, 0.01f), Frame(10, 0, 1.0f, 0.01f)});
    DataStore& baseline = CDLowGainBaselineStore();
    EXPECT_EQ(baseline.title, "Circular Dichroism Voltage Data");
    EXPECT_EQ(baseline.properties[0], "Voltage");
    EXPECT_FLOAT_EQ(ValueAt(baseline, 0, {1, 0}), 1.0f);
    client.reset();

    // "-autosub" is given as well, to show that it changes nothing: the baseline's own CD at the
    // first wavelength is 20 * 500 * 0.01 / 2.0 = 50, and 100 is still expected there.
    UseTemplate({"CircularDichroism -lowgain -autoabs -autosub", "Absorbance", "HV"}, {200, 199});
    fakes.Channel(4).hv = 600.0;
    Run<CDClientLowGain>(AcquireModeMeasurement,
                         {Frame(10, 0, 2.0f, 0.02f), Frame(10, 0, 0.5f, 0.02f)});
    EXPECT_TRUE(dynamic_cast<CDClientLowGain&>(*client).IsBaselineValid());
    EXPECT_EQ(client->GetReferenceStore(), &CDLowGainBaselineStore());
    // The baseline does not enter the CD.
    EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-4);
    // A quarter of the DC at the same AC gives four times the first value.
    EXPECT_NEAR(Result("CircularDichroism", 1), 400.0, 1e-3);
    // The HV term from the gain curve: log10(51.203125 / 16).
    const double h = std::log10(51.203125 / 16.0);
    EXPECT_NEAR(h, 0.50518, 1e-5);
    // DC is 2.0 in both runs, so just the HV term is left.
    EXPECT_NEAR(Result("Absorbance", 0), h, 1e-5);
    // The DC term log10(1.0 / 0.5) is added to the HV term: 0.50518 + 0.30103 = 0.80621.
    EXPECT_NEAR(Result("Absorbance", 1), h + std::log10(2.0), 1e-5);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PhotometricClient, LowGainCalibrationEndsAfterItsFirstPoint) {
    UseTemplate({"CircularDichroism -lowgain"}, {200});
    CDClientLowGain& lowGain = Create<CDClientLowGain>(AcquireModeCalibration);
    // Done from the start, without any reading, whereas the optical rotation client waits for ten.
    EXPECT_TRUE(lowGain.IsCalibrationDone());
    lowGain.OnFinished();
    // No remark about a finished calibration here, unlike after an optical rotation calibration.
    EXPECT_EQ(templ.remarks.GetCount(), 0);
    EXPECT_EQ(lowGain.SetWavelength(2000), rc::kOk);
    // The factor is 1.841 in place of the 2.405 used for optical rotation: 2 * 1.841 * 0.383 / pi
    // = 0.4489.
    EXPECT_NEAR(fakes.pem.amplitude, 2.0 * 1.841 * (0.00273 * 200 - 0.163) / 3.14159265, 1e-4);
}

// The construction failures of the PEM clients, in the order they are tested.
TEST_F(PhotometricClient, PemClientConstructionFailures) {
    struct Case {
        const char* property;
        const char* noPem;
        const char* noChannels;
    } cases[] = {
        {"OpticalRotation", "Cannot create ORDClient object.  No PEM installed.\n",
         "Error! ORD photometric channels not installed!"},
        {"CircularDichroism -lowgain", "Cannot create CDClientLowGain object.  No PEM installed.\n",
         "CD photometric channels not installed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        templ = MakeStore({c.property}, {MakeDimension("Wavelength", {200})});
        // Tries to build the client through the factory and returns the text of the exception. On
        // success the new client stays in client.
        const auto failure = [this] {
            try {
                client.reset(CreateAcquireClient(&templ, AcquireModeMeasurement));
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("no failure");
        };
        // A single failing answer, used up by the next line; the constructions after it can set
        // the frequency again.
        fakes.script.Queue("PMU5::SetDemodulationFrequency", {1});
        EXPECT_NE(failure().find("Failed to set"), std::string::npos);
        PMU* detector4 = g_DetectorChannel[4];
        g_DetectorChannel[4] = nullptr;
        EXPECT_EQ(failure(), c.noChannels);
        PEM* pem = g_PEM;
        // Detector 4 is still missing, so the PEM text proves that the PEM is checked before the
        // channels.
        g_PEM = nullptr;
        EXPECT_EQ(failure(), c.noPem);
        // Both devices are put back, so that the last construction succeeds and the next case
        // starts with a full instrument.
        g_PEM = pem;
        g_DetectorChannel[4] = detector4;
        EXPECT_EQ(failure(), "no failure");
        client.reset();
    }
}

// ---- Factory ----------------------------------------------------------------------------

TEST_F(PhotometricClient, FactoryRowsOfThePhotometricClients) {
    // The name is matched whole and by case: "absorbance" and "LinearDichroismX" find no row,
    // while options after a space do not get in the way. For circular dichroism "-lowgain" leads
    // to the low-gain client.
    for (const char* property : {"Absorbance -tran", "LinearDichroism", "absorbance",
                                 "LinearDichroismX", "OpticalRotation -autosub",
                                 "CircularDichroism -lowgain"}) {
        templ = MakeStore({property}, {MakeDimension("Wavelength", {200})});
        // The factory returns a bare pointer that the caller owns.
        std::unique_ptr<AcquireClient> made(CreateAcquireClient(&templ, AcquireModeMeasurement));
        const std::string p = property;
        // Each line compares two conditions, so every property is also checked for not giving one
        // of the other clients.
        EXPECT_EQ(dynamic_cast<AbsAcquire*>(made.get()) != nullptr, p == "Absorbance -tran");
        EXPECT_EQ(dynamic_cast<LDClient*>(made.get()) != nullptr, p == "LinearDichroism");
        EXPECT_EQ(dynamic_cast<ORDClient*>(made.get()) != nullptr, p == "OpticalRotation -autosub");
        EXPECT_EQ(dynamic_cast<CDClientLowGain*>(made.get()) != nullptr,
                  p == "CircularDichroism -lowgain");
        // An unknown property gives a null pointer, whereas a known one whose devices are missing
        // throws.
        EXPECT_EQ(made == nullptr, p == "absorbance" || p == "LinearDichroismX");
    }
}
