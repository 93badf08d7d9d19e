// The voltage engine's construction: the dimension layouts it accepts, the
// option tokens and method settings it reads, and the devices it sets up
// from them.

#include "VoltFixture.h"

#include "datamodel/PropertyEntries.h"

#include <cmath>
#include <stdexcept>

namespace {

using VoltOptions = VoltFixture;

// One row of the layout table: the dimensions in the order they are added to the store, and
// whether the engine's constructor must accept them.
struct LayoutCase {
    const char* what;
    std::vector<Dimension> dimensions;
    bool accepted;
};

} // namespace

// Every layout is judged while the engine is constructed, before any step. The fractional
// detectors show the rounding: 5.4 passes as detector 5, while 5.6 would be 6 and is refused.
TEST_F(VoltOptions, AcceptsOnlyTheDimensionLayoutsItCanWalk) {
    // Present for all rows, so that the refused "Cell" layouts are not refused for want of a cell
    // changer.
    g_CellChanger = &fakes.cellChanger;
    const std::vector<LayoutCase> cases = {
        {"channel and time",
         {MakeDimension("Channel", {4}), MakeDimension("Time", {0.1f, 0.2f})},
         true},
        {"channel and wavelength",
         {MakeDimension("Channel", {4, 5}), MakeDimension("Wavelength -iter", {200, 199})},
         true},
        {"channel only", {MakeDimension("Channel", {4})}, false},
        {"time only", {MakeDimension("Time", {0.1f})}, false},
        {"cell, time, one wavelength",
         {MakeDimension("Channel", {4}), MakeDimension("Time", {0.1f}),
          MakeDimension("Wavelength", {200}), MakeDimension("Cell", {1, 2})},
         true},
        {"cell, time, two wavelengths",
         {MakeDimension("Channel", {4}), MakeDimension("Time", {0.1f}),
          MakeDimension("Wavelength", {200, 199}), MakeDimension("Cell", {1, 2})},
         false},
        {"cell, time, repeat",
         {MakeDimension("Channel", {4}), MakeDimension("Time", {0.1f}),
          MakeDimension("Repeat", {1, 2}), MakeDimension("Cell", {1, 2})},
         false},
        {"concentration and volume",
         {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {200}),
          MakeDimension("Concentration", {1}), MakeDimension("Volume", {1})},
         false},
        {"concentration without values",
         {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {200}),
          MakeDimension("Concentration", {})},
         false},
        {"five dimensions",
         {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {200}),
          MakeDimension("Temperature", {20}), MakeDimension("Repeat", {1}),
          MakeDimension("Cell", {1})},
         false},
        // "Channel" values must name a detector 1..5 of the detector table.
        {"detector 0", {MakeDimension("Channel", {0}), MakeDimension("Wavelength", {200})}, false},
        {"detector 6",
         {MakeDimension("Channel", {4, 6}), MakeDimension("Wavelength", {200})},
         false},
        {"detector 5.6",
         {MakeDimension("Channel", {5.6f}), MakeDimension("Wavelength", {200})},
         false},
        {"detector 5.4",
         {MakeDimension("Channel", {5.4f}), MakeDimension("Wavelength", {200})},
         true},
        {"detector NaN",
         {MakeDimension("Channel", {NAN}), MakeDimension("Wavelength", {200})},
         false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an empty store, since the dimensions are appended and would otherwise pile
        // up from row to row.
        raw = DataStore();
        raw.AddProperty("Voltage");
        for (const Dimension& d : c.dimensions) {
            raw.AddDimension(d);
        }
        raw.InitialiseStorage();
        if (c.accepted) {
            EXPECT_NO_THROW(Build());
            client.reset();
        } else {
            // Written out instead of EXPECT_THROW because the message is checked too. ADD_FAILURE
            // records the failure without throwing, so the handler below does not swallow it.
            try {
                Build();
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Error creating data acquisition engine.");
            }
        }
        // Holds for both outcomes: the accepted engine is gone after the reset, and a constructor
        // that throws must leave no engine counted either.
        EXPECT_EQ(AcquireEngineCount(), 0);
    }
}

TEST_F(VoltOptions, TitrationNeedsAConnectedTitratorAndARawStore) {
    raw = MakeStore({"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {200}),
                                  MakeDimension("Concentration", {0.5f, 1.0f})});
    // The store is the same for both builds, so the connection alone decides between the exception
    // and a working engine.
    fakes.titrator.connected = false;
    EXPECT_THROW(Build(), std::runtime_error);

    fakes.titrator.connected = true;
    VoltAcquire& engine = Build();
    // Sent by the construction itself, as no step has run yet.
    EXPECT_TRUE(fakes.script.Called("Titrator::SetConcentration(0)"));
    // The index is the dimension's position in the store: channel 0, wavelength 1, concentration
    // 2.
    EXPECT_EQ(engine.GetDimensionIndex(VoltAcquire::DimConcentration), 2);

    RecordingClient storeless;
    // The braces matter: with parentheses this statement would be parsed as the declaration of a
    // reference named storeless.
    EXPECT_THROW(VoltAcquire{&storeless}, std::runtime_error);
    EXPECT_THROW(VoltAcquire{nullptr}, std::runtime_error);
}

TEST_F(VoltOptions, ReadsTheTokensOfDimensionsAndProperties) {
    raw = MakeStore({"Voltage -autopm -refpm",
                     "Count -min 5 -max 20 -current 50 -sampleperiod 250 -noovs ", "HV"},
                    {MakeDimension("Channel", {4, 5}),
                     MakeDimension("Wavelength -iter -emmono -en 1.5", {200, 199}),
                     MakeDimension("Temperature -set -ramp 2.5 -noovw", {20, 30})});
    // Set on the fake before Build, because the construction copies this limit into the global
    // DetectorLowHVLimit checked below.
    fakes.acquire.detectorLowHVLimit = 250.0;
    VoltAcquire& engine = Build();

    EXPECT_TRUE(engine.IsAutoPM());
    EXPECT_TRUE(engine.IsReferenceAutoPM());
    // Chosen by "-emmono"; without that token the engine takes g_Mono, as the next test shows.
    EXPECT_EQ(engine.GetMonochromator(), g_EmMono);
    ASSERT_EQ(engine.GetChannels().size(), 2u);
    // The channels follow the order of the "Channel" values, and each value indexes the detector
    // table.
    EXPECT_EQ(engine.GetChannels()[0], g_DetectorChannel[4]);
    EXPECT_EQ(engine.GetChannels()[1], g_DetectorChannel[5]);
    EXPECT_EQ(DetectorLowHVLimit.load(), 250.0);
    EXPECT_EQ(engine.GetPropertyIndex(VoltAcquire::PropHV), 2);
    // A property the store does not have gives -1.
    EXPECT_EQ(engine.GetPropertyIndex(VoltAcquire::PropPH), -1);

    // Sizes in the order minimum, maximum, size; then the over-sampling.
    const int minimum = fakes.script.IndexOf("Acquire::SetMinSampleSize(5)");
    const int maximum = fakes.script.IndexOf("Acquire::SetMaxSampleSize(20)");
    const int size = fakes.script.IndexOf("Acquire::SetSampleSize(50)");
    // This check anchors the chain: with the minimum found at 0 or later, the two comparisons
    // after it also prove that the other calls were made.
    EXPECT_GE(minimum, 0);
    EXPECT_LT(minimum, maximum);
    EXPECT_LT(maximum, size);
    // "-sampleperiod 250" reaches the device as 25, a tenth of the value in the token.
    EXPECT_TRUE(fakes.script.Called("Acquire::SetSamplePeriod(25)"));
    // "-noovs" switches the automatic range off, both on the device and in the engine.
    EXPECT_TRUE(fakes.script.Called("Acquire::SetAutoRange(0)"));
    EXPECT_FALSE(engine.GetAutoRange());
    EXPECT_FALSE(engine.IsAutoSampleCount());

    // The bandwidth goes to the EU-type monochromator only: the emission
    // monochromator chosen here is not one.
    EXPECT_FALSE(fakes.script.Called("EmMono::SetBandwidth"));

    EXPECT_TRUE(engine.IsRamp());
    EXPECT_EQ(engine.GetRampRate(), 2.5);
    EXPECT_FALSE(engine.IsOverwriteTemperatures());
    // One call for the wavelength dimension and one for the temperature, which counts here because
    // it carries "-set".
    EXPECT_EQ(client->Calls(), (std::vector<std::string>{"SyncDimension(1)", "SyncDimension(2)"}));
}

TEST_F(VoltOptions, SetsTheBandwidthAndIgnoresATemperatureItDoesNotSet) {
    raw = MakeStore({"Voltage", "Count -auto -adaptive 0.5"},
                    {MakeDimension("Channel", {4}), MakeDimension("Wavelength -en 1.5", {200}),
                     MakeDimension("Temperature -noovw -ovw", {20, 30})});
    VoltAcquire& engine = Build();
    EXPECT_EQ(engine.GetMonochromator(), g_Mono);
    // "-en 1.5" reaches the monochromator as 15, ten times the value in the token.
    EXPECT_TRUE(fakes.script.Called("Mono::SetBandwidth(15)"));
    // Without "-set" the temperature is treated as absent, whatever its other tokens say, and the
    // SyncDimension calls below leave it out as well.
    EXPECT_EQ(engine.GetDimensionIndex(VoltAcquire::DimTemperature), -1);
    EXPECT_TRUE(engine.IsAutoSampleCount());
    EXPECT_FALSE(fakes.script.Called("Acquire::SetStdDev")); // "-auto " wins
    EXPECT_TRUE(engine.GetAutoRange());
    EXPECT_TRUE(fakes.script.Called("Acquire::SetAutoRange(1)"));
    EXPECT_FALSE(engine.IsAutoPM());
    EXPECT_EQ(client->Calls(), std::vector<std::string>{"SyncDimension(1)"});

    raw = MakeStore({"Voltage", "Count -adaptive 0.5"},
                    {MakeDimension("Channel", {4}), MakeDimension("Time", {1}),
                     MakeDimension("Temperature -set -noovw -ovw", {20})});
    VoltAcquire& adaptive = Build();
    // "-adaptive" also counts as an automatic sample count, but passes its limit on to the device.
    EXPECT_TRUE(adaptive.IsAutoSampleCount());
    // The check after the first build found no such call, so this one comes from the second
    // engine.
    EXPECT_TRUE(fakes.script.Called("Acquire::SetStdDev(0.5)"));
    // With both tokens present, "-ovw" wins over "-noovw".
    EXPECT_TRUE(adaptive.IsOverwriteTemperatures());
    EXPECT_FALSE(adaptive.IsRamp());
}

TEST_F(VoltOptions, TriggerModesNeedTheirSampleHandlingUnit) {
    struct Case {
        const char* time;
        int selection;
        // Expected mode: 1 for "-trigger", 2 for "-remotetrigger", 3 for "-pretrigger". With a
        // unit that does not fit the token the mode is 0, and the engine is still built instead of
        // throwing.
        int mode;
    };
    const Case cases[] = {
        {"Time -trigger", vSHU::kNone, 0},
        {"Time -trigger", vSHU::kKSHU, 1},
        {"Time -pretrigger", vSHU::kKSHU, 3},
        {"Time -pretrigger", vSHU::kSSC, 0},
        {"Time -remotetrigger", vSHU::kKSHU, 0},
        {"Time -remotetrigger", vSHU::kVR5000, 2},
        {"Time", vSHU::kKSHU, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " with unit " + std::to_string(c.selection));
        fakes.shu.SelectDevice(c.selection);
        raw = MakeStore({"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension(c.time, {1})});
        // The mode is read before the reset below, which destroys the engine that Build returns by
        // reference.
        EXPECT_EQ(Build().GetTriggerMode(), c.mode);
        client.reset();
    }
}

TEST_F(VoltOptions, TimeOptionsSetOverSamplingAndLiveKinetics) {
    // Has to be set before Build; the second half changes it and builds again to get a live
    // engine.
    LiveKineticSetting = false;
    raw =
        MakeStore({"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension("Time -ovs", {1, 2})});
    VoltAcquire& engine = Build();
    // "-ovs" turns the automatic range on. The second store lacks the token, and there the range
    // is off.
    EXPECT_TRUE(engine.GetAutoRange());
    EXPECT_FALSE(engine.IsLiveKinetic());
    EXPECT_EQ(client->Calls(), std::vector<std::string>{"SyncDimension(1)"});

    LiveKineticSetting = true;
    raw = MakeStore({"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension("Time", {1, 2})});
    VoltAcquire& live = Build();
    EXPECT_FALSE(live.GetAutoRange());
    EXPECT_TRUE(live.IsLiveKinetic());
}

TEST_F(VoltOptions, ReadsTheMethodSettings) {
    struct Case {
        std::vector<std::string> settings;
        // Settings are given in seconds and kept in whole milliseconds: 2.5 becomes 2500, and
        // 0.0004, which is 0.4 ms, becomes 0. Without an entry the default is 30000.
        int settling;
        double tolerance;
        double end;
        int stirrer;
        // Scaled like the settling time: 1.5 becomes 1500 and the stop time 0.25 becomes 250.
        int stir;
        int stirStop;
        int autoShutter;
    };
    // The default is a float widened to double, which differs from the double 0.2; the exact
    // comparison below would fail against the plain literal.
    const double defaultTolerance = static_cast<double>(0.2f);
    const Case cases[] = {
        {{}, 30000, defaultTolerance, 20.0, 0, 0, 0, 0},
        {{"ShuTemp_SettlingTime:2.5", "ShuTemp_TempTolerance:0.5", "ShuTemp_EndTemp:35",
          "ShuStirrer_AutoStirrer:1", "ShuStirrer_StirTime:1.5", "ShuStirrer_StirStopTime:0.25",
          "Misc_AutoShutter:1"},
         2500,
         0.5,
         35.0,
         1,
         1500,
         250,
         1},
        {{"ShuTemp_SettlingTime:0.0004", "Misc_AutoShutter:0"},
         0,
         defaultTolerance,
         20.0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.empty() ? std::string("none") : c.settings[0]);
        // Cleared for each case, because the flag is global and the second case leaves it at 1.
        AutoShutterFlag = 0;
        raw = MakeStore({"Voltage"},
                        {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {200})});
        for (const std::string& entry : c.settings) {
            std::string name;
            std::string value;
            // Splits an entry such as "ShuTemp_EndTemp:35" into the name and the value that
            // SetPropertyEntry takes separately.
            GetPropertyTextName(entry, name);
            GetPropertyTextValue(entry, value);
            SetPropertyEntry(raw.settings, name, value);
        }
        VoltAcquire& engine = Build();
        EXPECT_EQ(engine.GetSettlingTime(), c.settling);
        EXPECT_EQ(engine.GetTemperatureTolerance(), c.tolerance);
        EXPECT_EQ(engine.GetEndTemperature(), c.end);
        EXPECT_EQ(engine.GetAutoStirrerMode(), c.stirrer);
        EXPECT_EQ(engine.GetStirTime(), c.stir);
        EXPECT_EQ(engine.GetStirStopTime(), c.stirStop);
        EXPECT_EQ(AutoShutterFlag.load(), c.autoShutter);
        client.reset();
    }
}

TEST_F(VoltOptions, ZeroOffsetsGoByDetectorForChannelsWhoseOffsetIsNotHeld) {
    // The detectors are deliberately out of order, so that an offset stored by channel position
    // would land in the wrong place.
    raw = MakeStore({"Voltage"},
                    {MakeDimension("Channel", {5, 3, 4}), MakeDimension("Wavelength", {200})});
    fakes.Channel(4).offset = 0.125;
    fakes.Channel(5).offset = -0.5;
    fakes.Channel(5).hasHV = true; // held at 0 V: not read
    // A detector without a device keeps an offset of 0 and must not be called at all.
    g_DetectorChannel[3] = nullptr;
    Build().ConfigureChannels();
    // Indexed by detector number, 0 to 5. Detector 4 is the third channel, yet its 0.125 stands at
    // index 4; the -0.5 of detector 5 is left out because that channel's voltage is held.
    EXPECT_EQ(fakes.acquire.zeroOffsets, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.125, 0.0}));
    EXPECT_FALSE(fakes.script.Called("PMU3::"));
}
