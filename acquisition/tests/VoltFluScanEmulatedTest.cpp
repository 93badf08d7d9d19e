// Voltage, fluorescence and CCD runs on the card emulator through the scan
// harness: the instrument built on KORALSIM, the client from the client
// factory, stepped on a worker as the task worker does.

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/FluAcquire.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VAcquire.h"
#include "devices/DevicePointers.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using scanharness::ScanRun;

namespace {

// A value no acquisition delivers: whatever still holds it was not written.
constexpr float kUnwritten = -12345.0f;

// Runs voltage, fluorescence and CCD templates through the emulator and judges them by what ends
// up in the template. MakeTemplate fills the storage with a sentinel, the run writes over it, and
// Values with ExpectWritten read the template back and show that no sentinel is left. RunToEnd
// covers building the client, starting it, waiting and checking the events. The fluorescence test
// drives ScanRun itself because it must look at the client between its construction and the start.
// The CCD test builds its own template, whose first dimension is pixels instead of wavelengths.
class VoltFluScanOnEmulator : public EmulatorFixture {
protected:

    // A template of the properties over "Wavelength -iter" (3 values) and,
    // when channels are given, a "Channel" dimension of them; every value
    // set to kUnwritten.
    static DataStore MakeTemplate(const std::vector<std::string>& properties,
                                  const std::vector<float>& channels) {
        DataStore t;
        for (const std::string& p : properties) {
            t.AddProperty(p);
        }
        Dimension wavelength("Wavelength -iter", 3);
        for (int k = 0; k < 3; ++k) {
            // Counts down from 400: the three points are 400, 390 and 380.
            wavelength[k] = 400.0f - 10.0f * static_cast<float>(k);
        }
        t.AddDimension(wavelength);
        if (!channels.empty()) {
            Dimension channel("Channel", static_cast<int>(channels.size()));
            for (size_t k = 0; k < channels.size(); ++k) {
                channel[static_cast<int>(k)] = channels[k];
            }
            t.AddDimension(channel);
        }
        // The storage is set up once every property and dimension has been added; the fill below
        // writes into it.
        t.InitialiseStorage();
        // Without a "Channel" dimension the template counts as one column, so the same loop fills
        // both shapes.
        const int columns = t.GetDimensionCount() > 1 ? t.dimensions[1].GetCount() : 1;
        for (int p = 0; p < t.GetPropertyCount(); ++p) {
            for (int c = 0; c < columns; ++c) {
                if (t.GetDimensionCount() > 1) {
                    // SetDataValue names a dimension, a property and a point but no channel, so
                    // the channel has to be selected beforehand.
                    t.SetDimensionPosition(1, c);
                }
                for (int k = 0; k < 3; ++k) {
                    t.SetDataValue(0, p, k, kUnwritten);
                }
            }
        }
        return t;
    }
    // The values of property p at every wavelength of channel position c.
    static std::vector<float> Values(DataStore& t, const std::string& property, int c) {
        // Callers pass the bare name without options: "Voltage" finds the property that was added
        // as "Voltage -autopem".
        const int p = t.GetPropertyIndex(property);
        // On a template with one dimension c has no effect, so callers pass 0.
        if (t.GetDimensionCount() > 1) {
            t.SetDimensionPosition(1, c);
        }
        std::vector<float> out;
        for (int k = 0; k < 3; ++k) {
            // Reading moves the template's own position, which is why t is not const; afterwards
            // it stands at the last wavelength.
            t.SetDimensionPosition(0, k);
            t.SetCurrentProperty(p);
            out.push_back(t.CurrentValue());
        }
        return out;
    }
    static void ExpectWritten(const std::vector<float>& values, const std::string& what) {
        for (float v : values) {
            EXPECT_NE(v, kUnwritten) << what;
            // Both checks are needed: the sentinel is itself finite and would pass this one, while
            // a NaN differs from the sentinel and would pass the one above.
            EXPECT_TRUE(std::isfinite(v)) << what;
        }
    }
    void RunToEnd(DataStore& templ) {
        ScanRun run(templ, AcquireModeMeasurement);
        ASSERT_TRUE(run.HasClient());
        run.Start();
        ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
        // Reaching the end is not enough: the engine must have reported no error, and the client
        // must have announced its end exactly once.
        EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);
        EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
    }

};

} // namespace

TEST_F(VoltFluScanOnEmulator, VoltageScanOfThreeChannelsWithPemDrive) {
    // The emulated instrument has the fluorescence detector (3) and the CD
    // photomultiplier (4, with its AC signal as 5).
    const int detectors[3] = {3, 4, 5};
    DataStore templ = MakeTemplate({"Voltage -autopem", "HV", "Count"}, {3, 4, 5});
    // Only 3 and 4 are given an HV here; 5 is a second signal of detector 4.
    for (int detector : {3, 4}) {
        ASSERT_NE(g_DetectorChannel[detector], nullptr);
        ASSERT_EQ(g_DetectorChannel[detector]->SetHV(500.0), rc::kOk);
    }
    RunToEnd(templ);
    for (int c = 0; c < 3; ++c) {
        ExpectWritten(Values(templ, "Voltage", c), "Voltage " + std::to_string(c));
        // A channel without a PMU object is skipped for the HV comparison only; its voltage and
        // count are still checked.
        if (PMU* channel = g_DetectorChannel[detectors[c]]) {
            for (float hv : Values(templ, "HV", c)) {
                // Compared with what the detector reports after the run, not with the 500
                // requested above.
                EXPECT_NEAR(hv, static_cast<float>(channel->GetHVValue()), 1.0f) << c;
            }
        }
        for (float count : Values(templ, "Count", c)) {
            EXPECT_GT(count, 0.0f) << c;
        }
    }
    // One live row for each wavelength and channel: 3 x 3 = 9.
    EXPECT_EQ(LivePointCount(), 9);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(VoltFluScanOnEmulator, FluorescenceScansPlainDualAndCD) {
    // withChannel gives the template a "Channel" dimension of two, channels is how many values
    // each wavelength must deliver, and detector4Off tells whether building the client must switch
    // detector 4 off.
    struct Case {
        const char* property;
        bool withChannel;
        int channels;
        bool detector4Off;
    } cases[] = {
        {"Fluorescence", false, 1, true},
        {"Fluorescence -dual -cd", true, 2, false},
        {"Fluorescence -cd", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        PMU* detector4 = g_DetectorChannel[4];
        ASSERT_NE(detector4, nullptr);
        // Raised again for each case: the first case leaves the detector switched off, and the
        // later ones must find it at 500 to show that it was left alone.
        ASSERT_EQ(detector4->SetHV(500.0), rc::kOk);
        // "-dual -cd" reads detectors 3 and 4.
        DataStore templ = MakeTemplate(
            {c.property, "Count"}, c.withChannel ? std::vector<float>{0, 0} : std::vector<float>{});
        ScanRun run(templ, AcquireModeMeasurement);
        ASSERT_TRUE(run.HasClient());
        // The cast also shows that the factory picked the fluorescence client for this property.
        auto* flu = dynamic_cast<FluAcquire*>(&run.Client());
        ASSERT_NE(flu, nullptr);
        // Checked before Start, because the detector is switched off while the client is built,
        // not by the first step.
        EXPECT_EQ(flu->IsCDDetectorOff(), c.detector4Off);
        if (c.detector4Off) {
            EXPECT_LT(detector4->GetHVValue(), 1.0);
        } else {
            EXPECT_NEAR(detector4->GetHVValue(), 500.0, 1.0);
        }
        run.Start();
        ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
        EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);
        for (int k = 0; k < c.channels; ++k) {
            ExpectWritten(Values(templ, "Fluorescence", k), "channel " + std::to_string(k));
        }
        // Rows per case are 3, 6 and 3: three wavelengths times the channels delivered.
        EXPECT_EQ(LivePointCount(), 3 * c.channels);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(VoltFluScanOnEmulator, CCDRunWithSeededSpectrumFillsPixelsAndLiveTable) {
    // The spectrometer has no driver: its record holds the spectrum.
    ASSERT_NE(g_CCD, nullptr);
    const int pixels = 16;
    std::vector<double> wavelengths;
    std::vector<double> intensities;
    DataStore templ;
    templ.AddProperty("CCD");
    templ.AddProperty("Temperature");
    Dimension axis("Ccdwlrange", pixels);
    for (int k = 0; k < pixels; ++k) {
        // The template's axis and the seeded wavelengths are the same 350 to 365, so each pixel
        // has exactly one expected intensity.
        axis[k] = 350.0f + static_cast<float>(k);
        wavelengths.push_back(350.0 + k);
        intensities.push_back(1000.0 + 5.0 * k);
    }
    g_CCD->SetSpectrum(wavelengths, intensities);
    templ.AddDimension(axis);
    // A second dimension with a single entry: the run takes one spectrum.
    Dimension wavelength("Wavelength", 1);
    wavelength[0] = 500.0f;
    templ.AddDimension(wavelength);
    templ.InitialiseStorage();

    RunToEnd(templ);
    templ.SetDimensionPosition(1, 0);
    // "CCD" was added first and is therefore property 0; the slice runs along the pixels at the
    // wavelength position selected above.
    const QLIB::Array<float> values = templ.GetDataSlice(0, 0);
    ASSERT_EQ(values.GetCount(), static_cast<uint32_t>(pixels));
    for (int k = 0; k < pixels; ++k) {
        // Pixel 15, for example, must hold 1000 + 5 x 15 = 1075.
        EXPECT_FLOAT_EQ(values[k], 1000.0f + 5.0f * static_cast<float>(k)) << k;
    }
    EXPECT_EQ(LivePointCount(), pixels);
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(0, pixels, rows));
    // The first column of a live row holds the pixel's index, so the last of the 16 rows shows 15.
    EXPECT_EQ(rows.At(pixels - 1, 0), pixels - 1);
    EXPECT_EQ(boxes.Count(), 0u);
}
