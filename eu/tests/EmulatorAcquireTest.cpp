// Points, timed runs and a spectrum from the card emulator of this build,
// through the real binding. The emulated unit has a PEM module in slot 0
// (detectors 4 and 5) and a PMT module in slot 3 (detector 3), so a point
// frame holds detectors 3, 4 and 5 in that order.
#include "eu/EUAcquire.h"
#include "eu/EUModuleUnits.h"
#include "eu/EUPEM.h"
#include "eu/EUPda.h"

#include "devices/DevicePointers.h"
#include "devices/NullDevices.h"

#include "EmulatorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

#ifdef QM_KORALSIM_PATH

namespace {

class EmulatedAcquisition : public eutest::EmulatorFixture {
protected:
    void SetUp() override {
        EmulatorFixture::SetUp();
        EUAcquireBase::ResetProcessState();
    }
    void TearDown() override {
        g_PDA = nullptr;
        EmulatorFixture::TearDown();
        EUAcquireBase::ResetProcessState();
    }
};

TEST_F(EmulatedAcquisition, PointCarriesTheConfiguredColumnsInVolts) {
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    const AcquisitionConfig& record = acq.GetConfigRecord();
    EXPECT_EQ(record.detectorChannels, 3);
    EXPECT_EQ(record.pdaSlot, -1);
    EXPECT_EQ(std::vector<int>(acq.GetChannelTable(), acq.GetChannelTable() + 5),
              (std::vector<int>{2, 3, 4, -1, -1}));
    EXPECT_DOUBLE_EQ(acq.GetCachedSamplePeriod(), 25.0);

    ASSERT_EQ(acq.SetSampleCount(1000), 0u);
    ASSERT_EQ(acq.StartSinglePoint(), 0u);
    ASSERT_EQ(acq.WaitForFrames(), 0u);
    const std::vector<float> data = acq.GetChannelData();
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0], 1000.0f);
    EXPECT_EQ(data[1], 0.0f);
    EXPECT_EQ(data[2], 0.0f);
    EXPECT_GT(data[4], 0.0f); // the transmitted light on the CD photomultiplier
    for (int k = 3; k <= 5; ++k)
        EXPECT_LT(std::fabs(data[k]), 10.0f) << k;

    // The zero offsets are added per detector.
    acq.SetZeroOffsets({0, 0, 0, 0.25, -0.5, 0});
    const std::vector<float> shifted = acq.GetChannelData();
    EXPECT_NEAR(shifted[3] - data[3], 0.25f, 1e-6f);
    EXPECT_NEAR(shifted[4] - data[4], -0.5f, 1e-6f);
    EXPECT_EQ(acq.GetChannelValues(5), std::vector<float>{shifted[5]});
    EXPECT_EQ(acq.StopAcquisition(), 0u);
}

TEST_F(EmulatedAcquisition, TimedRunDeliversEveryFrame) {
    EUAcquire acq;
    ASSERT_TRUE(acq.Initialise());
    ASSERT_EQ(acq.SetTriggerMode(0), 0u);
    int mode = -1;
    ASSERT_EQ(acq.GetTriggerMode(&mode), 0u);
    EXPECT_EQ(mode, 0);

    ASSERT_EQ(acq.StartTimedAcquisition({0.01f, 0.02f, 0.03f, 0.04f}), 0u);
    EXPECT_EQ(acq.GetFrameSampleCounts(), (std::vector<long>{400, 400, 400, 400}));
    ASSERT_EQ(acq.WaitForFrames(), 0u);
    EXPECT_EQ(acq.GetCurrentCopiedFrame(), 3);
    EXPECT_FALSE(acq.IsAcquiring());
    const std::vector<float> transmitted = acq.GetChannelValues(4);
    ASSERT_EQ(transmitted.size(), 4u);
    for (float v : transmitted)
        EXPECT_GT(v, 0.0f);
    EXPECT_EQ(acq.GetChannelValues(0), (std::vector<float>{400, 400, 400, 400}));
    EXPECT_EQ(acq.StopAcquisition(), 0u);

    // The modulator of the PEM module answers on the same link.
    EUPEM pem(4, 5, 0, 0);
    ASSERT_TRUE(pem.IsConnected());
    ASSERT_EQ(pem.SetAmplitude(2.5f), 0u);
    float amplitude = 0;
    ASSERT_EQ(pem.GetAmplitude(&amplitude), 0u);
    EXPECT_FLOAT_EQ(amplitude, 2.5f);
    EXPECT_EQ(pem.GetModeName(), "Analogue PEM Module");
}

TEST_F(EmulatedAcquisition, SpectrumIsReadInVolts) {
    NullPDA array;
    ASSERT_TRUE(array.Initialise());
    g_PDA = &array;
    // The point acquisition configures the card, as the builder's does.
    EUAcquire points;
    ASSERT_TRUE(points.Initialise());
    EUPdaAcquire spectra;
    ASSERT_TRUE(spectra.Initialise());
    EXPECT_EQ(spectra.GetPointsPerFrame(), 256);

    ASSERT_EQ(spectra.SetSampleCount(10), 0u);
    ASSERT_EQ(spectra.StartSinglePoint(), 0u);
    ASSERT_EQ(spectra.WaitForFrames(), 0u);
    const std::vector<float> spectrum = spectra.GetChannelData();
    ASSERT_EQ(spectrum.size(), 256u);
    int lit = 0;
    for (float v : spectrum) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 2.5f);
        lit += v > 0.0f;
    }
    EXPECT_GT(lit, 0);

    // With a dark array of one value per pixel it is subtracted.
    spectra.SetDarkCurrent(std::vector<float>(256, 0.01f));
    const std::vector<float> corrected = spectra.FillChannelValues(0);
    EXPECT_NEAR(corrected[10], spectrum[10] - 0.01f, 1e-6f);
    EXPECT_EQ(spectra.StopAcquisition(), 0u);
}

} // namespace

#endif
