// The photometric and fluorescence clients on the card emulator through
// the scan harness: absorbance reference and measurement, an LD scan, an
// ORD baseline and a subtracted scan, an FDCD scan and an FP background
// run, each client from the client factory, stepped on a worker as the task
// worker does, filling its result and its process-wide stores.

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/AbsAcquire.h"
#include "acquisition/FDCDClient.h"
#include "acquisition/FPAcquire.h"
#include "acquisition/LDClient.h"
#include "acquisition/ORDClient.h"
#include "acquisition/ProcessValues.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using scanharness::ScanRun;

namespace {

class PhotometricScanOnEmulator : public EmulatorFixture {
protected:

    // The properties over "Wavelength -iter" from first to last nm.
    static DataStore MakeTemplate(const std::vector<std::string>& properties, double first = 310,
                                  double last = 290, int count = 3) {
        DataStore store;
        for (const std::string& p : properties) {
            store.AddProperty(p);
        }
        store.AddDimension(Dimension("Wavelength -iter", first, last, count));
        store.InitialiseStorage();
        return store;
    }
    // Runs the template to its end; the client stays for the caller to
    // look at until the next run.
    template <class Client> Client& RunToEnd(DataStore& templ, int mode) {
        run = std::make_unique<ScanRun>(templ, mode);
        auto* client = run->HasClient() ? dynamic_cast<Client*>(&run->Client()) : nullptr;
        if (!client) {
            ADD_FAILURE() << "not the expected client";
            throw std::logic_error("no client");
        }
        run->Start();
        EXPECT_EQ(run->Wait(), ScanRun::Outcome::Finished);
        EXPECT_EQ(run->Events().Count(EventSource::Engine, EngineEventError), 0);
        EXPECT_EQ(run->Events().Count(EventSource::Client, ClientEventFinished), 1);
        return *client;
    }
    static void ExpectFinite(const std::vector<float>& values) {
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_TRUE(std::isfinite(values[k])) << k;
        }
    }

    std::unique_ptr<ScanRun> run;
};

} // namespace

TEST_F(PhotometricScanOnEmulator, AbsorbanceReferenceThenMeasurement) {
    DataStore reference = MakeTemplate({"Absorbance", "HV"});
    RunToEnd<AbsAcquire>(reference, AcquireModeBaseline);
    DataStore& stored = AbsReferenceStore();
    ASSERT_GE(stored.GetDimensionIndex("Wavelength"), 0);
    EXPECT_EQ(stored.GetDimensionIndex("Channel"), 1);
    // The reference run shows the detector voltages.
    const std::vector<float> volts = Values(reference, "Absorbance");
    for (float v : volts) {
        EXPECT_GT(v, 0.0f);
    }

    DataStore measured = MakeTemplate({"Absorbance", "HV"});
    AbsAcquire& abs = RunToEnd<AbsAcquire>(measured, AcquireModeMeasurement);
    EXPECT_TRUE(abs.IsReferenceValid());
    EXPECT_EQ(abs.GetReferenceStore(), &AbsReferenceStore());
    // The same light on both runs: little absorbance (against the reference;
    // without it the emulated light reads about 2). The emulator's noise is
    // averaged over the samples a point gets, fewer on a loaded machine.
    const std::vector<float> a = Values(measured, "Absorbance");
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_LT(std::fabs(a[k]), 0.25f) << k;
    }
    EXPECT_EQ(LivePointCount(), 3);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PhotometricScanOnEmulator, LinearDichroismScan) {
    DataStore templ = MakeTemplate({"LinearDichroism", "HV"});
    RunToEnd<LDClient>(templ, AcquireModeMeasurement);
    ExpectFinite(Values(templ, "LinearDichroism"));
    EXPECT_EQ(LivePointCount(), 3);
    EXPECT_EQ(templ.GetRemarkValue("Warning"), "");
}

TEST_F(PhotometricScanOnEmulator, OpticalRotationBaselineThenAutosub) {
    DataStore baseline = MakeTemplate({"OpticalRotation"});
    RunToEnd<ORDClient>(baseline, AcquireModeBaseline);
    ASSERT_GE(ORDBaselineStore().GetDimensionIndex("Wavelength"), 0);
    EXPECT_EQ(ORDBaselineStore().title, "Optical Rotation Voltage Data");

    DataStore plain = MakeTemplate({"OpticalRotation"});
    RunToEnd<ORDClient>(plain, AcquireModeMeasurement);
    DataStore subtracted = MakeTemplate({"OpticalRotation -autosub"});
    ORDClient& ord = RunToEnd<ORDClient>(subtracted, AcquireModeMeasurement);
    EXPECT_TRUE(ord.IsSubtractingBaseline());
    EXPECT_EQ(ord.GetReferenceStore(), &ORDBaselineStore());
    EXPECT_EQ(boxes.Count(), 0u);
    const std::vector<float> raw = Values(plain, "OpticalRotation");
    const std::vector<float> net = Values(subtracted, "OpticalRotation");
    ExpectFinite(net);
    for (size_t k = 0; k < net.size(); ++k) {
        EXPECT_LE(std::fabs(net[k]), std::fabs(raw[k]) * 0.2f + 1.0f) << k;
    }
}

TEST_F(PhotometricScanOnEmulator, FDCDScan) {
    FDCDCalibrationFactor = 10000.0;
    DataStore templ = MakeTemplate({"CircularDichroism -fdcd", "Fluorescence"}, 400, 300, 3);
    FDCDPairClient& fdcd = RunToEnd<FDCDPairClient>(templ, AcquireModeMeasurement);
    const std::vector<float> cd = Values(templ, "CircularDichroism");
    const std::vector<float> fluorescence = Values(templ, "Fluorescence");
    ExpectFinite(cd);
    for (size_t k = 0; k < cd.size(); ++k) {
        EXPECT_NE(fluorescence[k], 0.0f) << k; // the DC level
    }
    // The four-channel client only with a connected APD.
    EXPECT_EQ(fdcd.GetDCDetector(), g_APD && g_APD->IsConnected() ? 3 : 4);
    EXPECT_EQ(LivePointCount(), 3);
}

TEST_F(PhotometricScanOnEmulator, FPBackgroundRunBecomesTheBackground) {
    DataStore background = MakeTemplate({"FluoPolarisation", "HV"});
    RunToEnd<PolarisationClient>(background, AcquireModeBaseline);
    DataStore& stored = FPBackgroundStore();
    EXPECT_EQ(stored.title, "Fluorescence Polarisation Voltage Data");
    ASSERT_GE(stored.GetDimensionIndex("Wavelength"), 0);
    EXPECT_EQ(stored.GetDimensionIndex("Channel"), 1);
    // Each point of a background run shows its DC voltage.
    ExpectFinite(Values(background, "FluoPolarisation"));
    EXPECT_EQ(LivePointCount(), 3);

    DataStore measured = MakeTemplate({"FluoPolarisation -autosub"});
    PolarisationClient& fp = RunToEnd<PolarisationClient>(measured, AcquireModeMeasurement);
    EXPECT_TRUE(fp.IsBackgroundValid());
    EXPECT_EQ(fp.GetReferenceStore(), &stored);
    ExpectFinite(Values(measured, "FluoPolarisation"));
}
