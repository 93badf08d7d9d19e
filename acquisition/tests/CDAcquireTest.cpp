// The circular-dichroism client on the scripted fakes and the fake clock:
// its conversions, the baseline run and its subtraction, the baseline's
// compatibility, the PEM drive, the sample counts, construction failures,
// the client factory, the APD preparation and the detector gain curve.

#include "acquisition/ApdPreparation.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/CDClientLowGain.h"
#include "acquisition/FDCDClient.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/LateControllerReadings.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "datamodel/PropertyEntries.h"
#include "datamodel/Vocabulary.h"
#include "devices/EmuCirculators.h"
#include "support/MessageBox.h"

#include "ReadingGate.h"
#include "VoltFixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// One frame of the fake electronics: the sample count, then the volts of
// detectors 1..5.
std::vector<float> CDFrame(float count, float dc, float ac) {
    // A value's index in the frame is its detector number, with the count at 0, so the DC level
    // goes to detector 4 and the AC level to detector 5. CDFrame(1000, 2.0f, 0.02f) gives {1000,
    // 0, 0, 0, 2, 0.02}.
    return {count, 0.0f, 0.0f, 0.0f, dc, ac};
}

// Holds one client at a time together with the template store it fills. The client is given the
// address of templ, so the store has to stay alive and in place for as long as the client does.
class CDClient : public ::testing::Test, protected FakeInstrument {
protected:
    // The calibration factor is a global that the calibration tests change, so each test starts
    // again from 10000. With it an AC/DC ratio of 0.01 reads as 100 mdeg.
    CDClient() {
        CDCalibrationFactor = 10000.0;
    }
    // The client ends here, while the store, the event recorder and the fakes of the base class
    // still exist.
    ~CDClient() override { client.reset(); }

    // A spectrum template of the given CD property and wavelengths.
    void UseTemplate(const std::string& cd, std::initializer_list<float> wavelengths,
                     std::initializer_list<std::string> more = {"HV", "Count -current n "}) {
        // The CD property goes in first, so it has index 0 and tests may read it by that index as
        // well as by name.
        std::vector<std::string> properties{cd};
        properties.insert(properties.end(), more.begin(), more.end());
        // A fresh store drops the properties and dimension of an earlier call, so tests can call
        // this once per case. The address of templ stays the same.
        templ = DataStore();
        for (const std::string& p : properties) {
            templ.AddProperty(p);
        }
        templ.AddDimension(MakeDimension("Wavelength -iter", wavelengths));
        // Storage comes last, after the properties and the dimension that determine its size.
        templ.InitialiseStorage();
    }
    CDAcquire& Create(int mode = AcquireModeMeasurement) {
        // The new client is built before reset deletes the old one, so for a moment both exist. A
        // test that needs the old one gone first calls client.reset() itself.
        client.reset(CreateAcquireClient(&templ, mode));
        auto* cd = dynamic_cast<CDAcquire*>(client.get());
        // The cast gives null both when the factory returned null and when it made another kind of
        // client. Throwing in both cases means a caller can use the returned reference without a
        // check.
        if (!cd) {
            throw std::logic_error("no CD client");
        }
        return *cd;
    }
    bool RunToEnd() { return RunClientToEnd(*client); }
    // A whole run of the template with one frame per wavelength.
    void Run(int mode, const std::vector<std::vector<float>>& frames) {
        for (const std::vector<float>& frame : frames) {
            // Frames join the end of the fake's queue. A test whose earlier run may have left some
            // behind calls ClearChannelData first, or the next run would begin with old readings.
            fakes.acquire.QueueChannelData(frame);
        }
        Create(mode);
        // A failed ASSERT leaves this helper only, not the test that called it, so the caller's
        // later checks still execute.
        ASSERT_TRUE(RunToEnd());
    }
    float Result(const std::string& property, int k) {
        // The property is looked up by its bare name although the template holds it with its
        // options, as "Count" for "Count -current n ". The single index fits templates with a
        // wavelength dimension and no other.
        return ValueAt(templ, templ.GetPropertyIndex(property), {k});
    }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

// ---- Conversions -----------------------------------------------------------------

TEST(CDConversion, PointValueFromACOverDC) {
    // The expected values follow (ac / dc - offset) x factor: 0.02 / 2.0 = 0.01 gives 100 mdeg,
    // and 0.03 / 1.0 less an offset of 0.01 gives 200. The offset is thus a ratio, not a voltage.
    // With mdeg false the result is divided by 32982.1.
    struct Case {
        double ac, dc, offset, factor;
        bool mdeg;
        double expected;
    } cases[] = {
        {0.02, 2.0, 0.0, 10000.0, true, 100.0},
        {0.02, 2.0, 0.0, 10000.0, false, 100.0 / 32982.10194957425},
        {0.5, 0.0, 0.0, 10000.0, true, 0.0}, // no DC: 0, not a division by zero
        {0.03, 1.0, 0.01, 10000.0, true, 200.0},
    };
    for (const Case& c : cases) {
        // The tolerance is relative above 1 and absolute below it: 1e-7 for an expected 100, but
        // 1e-9 for the small absorbance value and for 0.
        EXPECT_NEAR(CDAcquire::CDValue(c.ac, c.dc, c.offset, c.factor, c.mdeg), c.expected,
                    1e-9 * std::max(1.0, c.expected))
            << c.ac << "/" << c.dc;
    }
}

TEST_F(CDClient, SpectrumFillsCDHVAndCountAtEveryWavelengthAndEveryLivePoint) {
    UseTemplate("CircularDichroism -mdeg", {200, 199, 198});
    // The "HV" column is filled from detector 4, the one that carries the DC level.
    fakes.Channel(4).hv = 612.5;
    Run(AcquireModeMeasurement,
        {CDFrame(1000, 2.0f, 0.02f), CDFrame(1001, 1.0f, 0.03f), CDFrame(1002, 0.0f, 0.5f)});

    // By hand: 0.02 / 2 x 10000 = 100 and 0.03 / 1 x 10000 = 300. The last frame has no DC, so its
    // CD is 0 whatever its AC of 0.5.
    const float cd[] = {100.0f, 300.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Result("CircularDichroism", k), cd[k], 1e-3) << k;
        EXPECT_FLOAT_EQ(Result("HV", k), 612.5f) << k;
        EXPECT_FLOAT_EQ(Result("Count", k), 1000.0f + k) << k;
    }
    EXPECT_EQ(LivePointCount(), 3);
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(0, 3, rows));
    for (int k = 0; k < 3; ++k) {
        // Column 0 of a live row holds the index of the point, so the rows have to come back in
        // the order of measurement.
        EXPECT_EQ(rows.At(k, 0), k);
    }
    // The raw store holds the channel voltages under "Voltage".
    DataStore* raw = client->GetRawStore();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->title, "Circular Dichroism Voltage Data");
    EXPECT_EQ(raw->properties[0], "Voltage");
    EXPECT_EQ(raw->GetDimensionName(1), "Channel");
    // Events: ready first, one wavelength and live signal per point,
    // finished last.
    const std::vector<RecordedEvent> all = events.Events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (RecordedEvent{EventSource::Engine, EngineEventReady, 0, 0}));
    EXPECT_EQ(all.back().id, EngineEventFinished);
    const auto wavelengths = events.Client(ClientEventWavelength);
    ASSERT_EQ(wavelengths.size(), 3u);
    // Wavelengths are visited in the order the template lists them, here downwards, so the third
    // event belongs to 198 nm.
    EXPECT_DOUBLE_EQ(wavelengths[2].Nanometres(), 198.0);
    const auto live = events.Client(ClientEventLiveSignal);
    ASSERT_EQ(live.size(), 3u);
    // The live signal carries the converted CD in mdeg, not the raw voltages.
    EXPECT_NEAR(live[1].FirstFloat(), 300.0f, 1e-3);
    EXPECT_EQ(events.Client(ClientEventFinished).size(), 1u);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CDClient, BaselineRunThenAutosubAndAutoabsSubtractItAtEachWavelength) {
    UseTemplate("CircularDichroism -mdeg", {200, 199}, {"HV", "Absorbance"});
    fakes.Channel(4).hv = 500.0;
    // These frames leave baseline ratios of 0.02 / 2 = 0.01 at 200 nm and 0.04 / 1 = 0.04 at 199
    // nm, which the measurement below has to subtract.
    Run(AcquireModeBaseline, {CDFrame(10, 2.0f, 0.02f), CDFrame(10, 1.0f, 0.04f)});
    EXPECT_TRUE(dynamic_cast<CDAcquire&>(*client).IsBaselineValid());
    EXPECT_EQ(CDBaselineStore().title, "Circular Dichroism Voltage Data");
    // The baseline lives in the store behind CDBaselineStore(), not in the client, so it outlasts
    // the client that measured it.
    client.reset();
    fakes.acquire.ClearChannelData();

    UseTemplate("CircularDichroism -mdeg -autosub -autoabs", {200, 199}, {"HV", "Absorbance"});
    fakes.Channel(4).hv = 562.5; // twice the gain of 500 V
    // The ratios are now 0.03 and 0.04. Less the baseline's 0.01 and 0.04 they leave 200 mdeg at
    // 200 nm and 0 at 199 nm, which shows that each wavelength uses its own baseline point.
    Run(AcquireModeMeasurement, {CDFrame(10, 1.0f, 0.03f), CDFrame(10, 1.0f, 0.04f)});
    auto& cd = dynamic_cast<CDAcquire&>(*client);
    EXPECT_TRUE(cd.IsSubtractingBaseline());
    // The client hands out the shared baseline store itself, so the addresses are compared and not
    // the contents.
    EXPECT_EQ(client->GetReferenceStore(), &CDBaselineStore());
    EXPECT_NEAR(Result("CircularDichroism", 0), (0.03 - 0.01) * 10000.0, 1e-2);
    EXPECT_NEAR(Result("CircularDichroism", 1), 0.0, 1e-2);
    // log10(2) from the halved DC and as much from the doubled gain.
    EXPECT_NEAR(Result("Absorbance", 0), 2 * std::log10(2.0), 1e-5);
    // At 199 nm the DC level is 1.0 in both runs, so only the doubled detector gain counts, and it
    // adds log10(2) once.
    EXPECT_NEAR(Result("Absorbance", 1), std::log10(2.0), 1e-5);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CDClient, AutosubWithoutBaselineWarnsOnceAndMeasuresWithoutOffset) {
    UseTemplate("CircularDichroism -autosub", {200});
    Run(AcquireModeMeasurement, {CDFrame(10, 2.0f, 0.02f)});
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes()[0];
    // The mask keeps the icon bits of the style, so the check does not depend on the buttons or
    // other flags of the box.
    EXPECT_EQ(box.style & MB_ICONMASK, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(box.text, "Warning!\n\nNo valid baseline is available.\n\nThe basline will default "
                        "to zero.  You may want to run a baseline first.\n");
    EXPECT_EQ(client->GetReferenceStore(), nullptr);
    // With no baseline the offset is 0 and 0.02 / 2.0 gives the plain 100. The template names no
    // unit here, so mdeg is also what a property without "-mdeg" or "-deltaa" yields.
    EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-3);
}

TEST_F(CDClient, DeltaAbsorbanceAndSliceConversionAlongTime) {
    templ = MakeStore({"CircularDichroism -deltaa", "Voltage"},
                      {MakeDimension("Wavelength", {250}), MakeDimension("Time", {0, 1, 2})});
    CDAcquire& cd = Create();
    EXPECT_FALSE(cd.IsResultInMdeg());
    DataStore& raw = *client->GetRawStore();
    // The raw store has the template's two dimensions and one more for the channel.
    ASSERT_EQ(raw.GetDimensionCount(), 3);
    const int channel = raw.GetDimensionIndex("Channel");
    const float dc[] = {2.0f, 1.0f, 0.0f};
    const float ac[] = {0.02f, 0.01f, 0.3f};
    for (int k = 0; k < 3; ++k) {
        // Raw values are placed by hand, with no run: dimension 1 selects the time point, and
        // position 0 or 1 along the channel dimension selects DC or AC.
        raw.SetDimensionPosition(1, k);
        raw.SetDataValue(channel, 0, 0, dc[k]);
        raw.SetDataValue(channel, 0, 1, ac[k]);
    }
    // The loop leaves the time position at 2, so it goes back to 0 before the conversion.
    raw.SetDimensionPosition(1, 0);
    // One call converts the whole time trace: three live points come of it but a single new-point
    // event.
    client->ProcessPoint(1);
    for (int k = 0; k < 3; ++k) {
        // The first two points have the same ratio, 0.02 / 2 = 0.01 / 1 = 0.01, hence 100 mdeg or
        // about 0.00303 in absorbance. The third has no DC and gives 0.
        const float expected = k < 2 ? static_cast<float>(100.0 / MdegPerAbsorbance) : 0.0f;
        EXPECT_NEAR(ValueAt(templ, 0, {0, k}), expected, 1e-7) << k;
        EXPECT_FLOAT_EQ(ValueAt(templ, 1, {0, k}), dc[k]) << k; // "Voltage": the DC level
    }
    EXPECT_EQ(LivePointCount(), 3);
    EXPECT_EQ(events.Client(ClientEventNewPoint).size(), 1u);
}

// ---- Readings without their instruments -------------------------------------------------

// pH without a meter that answers and NCO without a probe (this instrument
// has none): every point of a spectrum and every time point of a kinetic
// trace holds a missing value, never a number, and the stored run says why
// in one warning each, after a finished run and after a stopped one.
TEST_F(CDClient, ReadingsWithoutTheirInstrumentsAreMissingAndTheRunSaysWhy) {
    const char* const kNoPh = "#Warning: pH was not measured: no pH meter answered.";
    const char* const kNoNco = "#Warning: NCO was not measured: this instrument has no NCO probe.";
    const char* const kNotAlongTrace =
        "#Warning: pH was not measured: it is read at single points, not along a kinetic trace.";
    // The warnings are compared as whole strings, so any change to their wording has to be made
    // here too. A kinetic run gives its own reason for the pH, because no meter is asked along a
    // trace.
    struct Case {
        const char* what;
        bool kinetic;
        bool stopped;
        std::vector<std::string> warnings;
    } cases[] = {
        {"spectrum", false, false, {kNoPh, kNoNco}},
        {"spectrum stopped", false, true, {kNoPh, kNoNco}},
        {"kinetic trace", true, false, {kNotAlongTrace, kNoNco}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client of the previous case goes before the store it points to is replaced, and its
        // leftover readings go with it.
        client.reset();
        fakes.acquire.ClearChannelData();
        int points = 0;
        if (c.kinetic) {
            templ = MakeStore({"CircularDichroism -mdeg", "HV", "pH", "NCO"},
                              {MakeDimension("Wavelength", {250}), MakeDimension("Time", {0, 1, 2})});
            // A kinetic trace is queued per detector, one value per time point, instead of one
            // frame per point. The ratio 0.02 / 2 again gives 100 mdeg.
            fakes.acquire.QueueChannelValues(4, {2, 2, 2});
            fakes.acquire.QueueChannelValues(5, {0.02f, 0.02f, 0.02f});
            points = 3;
        } else {
            UseTemplate("CircularDichroism -mdeg", {200, 199, 198}, {"HV", "pH", "NCO"});
            for (int k = 0; k < 3; ++k) fakes.acquire.QueueChannelData(CDFrame(1000, 2.0f, 0.02f));
            points = 3;
        }
        // The recorder is not cleared between the cases, so the live signals of this run are
        // counted from here on.
        const size_t before = events.Client(ClientEventLiveSignal).size();
        Create();
        int measured = points;
        if (c.stopped) {
            // Stepping until two live signals have come and then aborting leaves the third point
            // unmeasured, which is why only two are checked below. Step returns 0 while the run
            // goes on.
            while (events.Client(ClientEventLiveSignal).size() < before + 2) {
                ASSERT_EQ(client->Step(), 0);
            }
            client->Abort();
            measured = 2;
        } else {
            ASSERT_TRUE(RunToEnd());
        }
        const int ph = templ.GetPropertyIndex("pH");
        const int nco = templ.GetPropertyIndex("NCO");
        for (int k = 0; k < measured; ++k) {
            // The kinetic store has two dimensions and a single wavelength, so its points lie at
            // {0, k}; the spectrum has the wavelength alone.
            const auto at = [&](int p) {
                return c.kinetic ? ValueAt(templ, p, {0, k}) : ValueAt(templ, p, {k});
            };
            EXPECT_NEAR(at(0), 100.0f, 1e-3) << k;
            // A missing value is a NaN, which equals nothing, not even itself, so it needs isnan
            // and not a comparison.
            EXPECT_TRUE(std::isnan(at(ph))) << k;
            EXPECT_TRUE(std::isnan(at(nco))) << k;
        }
        std::vector<std::string> remarks;
        for (uint32_t r = 0; r < templ.remarks.GetCount(); ++r) remarks.push_back(templ.remarks[r]);
        for (const std::string& warning : c.warnings) {
            // Exactly one of each: the warning belongs to the run and must not be repeated for
            // each point.
            EXPECT_EQ(std::count(remarks.begin(), remarks.end(), warning), 1) << warning;
        }
        if (c.stopped) {
            EXPECT_EQ(std::count(remarks.begin(), remarks.end(), "#Warning: Not completed."), 1);
        }
    }
}

// ---- The temperature controller's reading -------------------------------------------------

// A stepped series at two wavelengths (the controller reads its set
// point): "TCUTemp" holds the controller's reading of every point, and the
// trace of a kinetic run one reading throughout.
TEST_F(CDClient, ControllerTemperatureIsRecordedAtEveryPointOfASteppedSeries) {
    templ = MakeStore({"CircularDichroism -mdeg", vocabulary::kControllerTemperature},
                      {MakeDimension("Wavelength -iter", {200, 199}),
                       MakeDimension("Temperature -noovw -iter -set", {20, 25, 30})});
    SetPropertyEntry(templ.settings, "ShuTemp_SettlingTime", "0");
    // Two wavelengths at three temperatures make six points, with one frame for each.
    for (int i = 0; i < 6; ++i) {
        fakes.acquire.QueueChannelData(CDFrame(1000, 2.0f, 0.02f));
    }
    Create();
    ASSERT_TRUE(RunToEnd());
    const int tcu = templ.GetPropertyIndex("TCUTemp");
    for (int t = 0; t < 3; ++t) {
        for (int w = 0; w < 2; ++w) {
            // The indices are wavelength, then temperature step, so both wavelengths of a step
            // show the same reading: 20, 25, then 30.
            EXPECT_FLOAT_EQ(ValueAt(templ, tcu, {w, t}), 20.0f + 5.0f * t) << w << ", " << t;
            EXPECT_NEAR(ValueAt(templ, 0, {w, t}), 100.0f, 1e-3) << w << ", " << t;
        }
    }

    templ = MakeStore({"CircularDichroism -mdeg", vocabulary::kControllerTemperature},
                      {MakeDimension("Wavelength", {250}), MakeDimension("Time", {0, 1, 2})});
    // No temperature dimension drives the controller in this run, so its set point is given
    // directly and has to appear at all three time points.
    fakes.circulator.setpoint = 37.0f;
    fakes.acquire.QueueChannelValues(4, {2, 2, 2});
    fakes.acquire.QueueChannelValues(5, {0.02f, 0.02f, 0.02f});
    Create();
    ASSERT_TRUE(RunToEnd());
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(ValueAt(templ, 1, {0, k}), 37.0f) << k;
    }
}

// Where the controller cannot be read the point keeps its CD and records a
// missing value, never a number.
TEST_F(CDClient, ControllerTemperatureIsMissingWhereItCannotBeRead) {
    NullCirculator none;
    const float missing = std::numeric_limits<float>::quiet_NaN();
    // The four rows cover a good reading, a failing read, a null pointer and an object that stands
    // in for a controller. The last shows that a pointer that is not null is not enough to record
    // a number.
    struct Case {
        const char* what;
        Circulator* controller;
        ResultCode code;
        float expected;
    } cases[] = {
        {"read", &fakes.circulator, rc::kOk, 21.5f},
        {"reading fails", &fakes.circulator, rc::kBathGetTemperature, missing},
        {"no controller", nullptr, rc::kOk, missing},
        {"placeholder controller", &none, rc::kOk, missing},
    };
    for (const Case& c : cases) {
        g_Circulator = c.controller;
        fakes.script.SetDefault("Circulator::GetTemperature", c.code);
        // The fake keeps offering 21.5 even where the read reports failure, so a run that ignored
        // the code would store 21.5 and fail the check.
        fakes.script.SetDefault("Circulator::Temperature", 21.5);
        UseTemplate("CircularDichroism -mdeg", {200, 199}, {vocabulary::kControllerTemperature});
        Run(AcquireModeMeasurement, {CDFrame(1000, 2.0f, 0.02f), CDFrame(1000, 2.0f, 0.02f)});
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(Result("CircularDichroism", k), 100.0f, 1e-3) << c.what << " " << k;
            const float tcu = Result("TCUTemp", k);
            if (std::isnan(c.expected)) {
                EXPECT_TRUE(std::isnan(tcu)) << c.what << " " << k << ": " << tcu;
            } else {
                EXPECT_FLOAT_EQ(tcu, c.expected) << c.what << " " << k;
            }
        }
    }
}

// The run says at how many of its points the controller did not answer,
// whatever else ended it; nothing where it answered at every point.
TEST_F(CDClient, PointsWithoutTheControllersReadingAreCountedInAWarning) {
    const struct {
        std::initializer_list<double> codes; // the controller's answer at each point
        const char* remark;
    } cases[] = {
        {{rc::kOk, rc::kOk, rc::kOk}, ""},
        {{rc::kOk, rc::kBathGetTemperature, rc::kOk}, "1 of 3 points"},
        {{rc::kBathGetTemperature, rc::kBathGetTemperature, rc::kBathGetTemperature}, "3 of 3 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remark);
        // One answer is queued per point and each run has three points, so a case uses up its own
        // answers and leaves none for the next.
        fakes.script.Queue("Circulator::GetTemperature", c.codes);
        fakes.script.SetDefault("Circulator::Temperature", 21.5);
        UseTemplate("CircularDichroism -mdeg", {200, 199, 198}, {vocabulary::kControllerTemperature});
        Run(AcquireModeMeasurement,
            {CDFrame(1000, 2.0f, 0.02f), CDFrame(1000, 2.0f, 0.02f), CDFrame(1000, 2.0f, 0.02f)});
        std::string warning;
        for (uint32_t r = 0; r < templ.remarks.GetCount(); ++r) {
            // All the remarks are searched without stopping at the first hit, so a second warning
            // about the controller is noticed as well.
            if (templ.remarks[r].find("temperature controller") != std::string::npos) {
                EXPECT_TRUE(warning.empty()) << "said twice";
                warning = templ.remarks[r];
            }
        }
        if (*c.remark == '\0') {
            EXPECT_EQ(warning, "");
        } else {
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a test of the prefix.
            EXPECT_EQ(warning.rfind("#Warning: ", 0), 0u) << warning;
            EXPECT_NE(warning.find(c.remark), std::string::npos) << warning;
        }
    }
}

// A controller that does not answer while a scan runs: the engines' lock
// stays free for the live reads, every point is measured, no point holds a
// reading (the one asked for at the first point is out the whole run, so no
// other is asked for), and its answer, once it comes, goes to no point.
TEST_F(CDClient, AControllerThatDoesNotAnswerHoldsNeitherTheEnginesLockNorThePoints) {
    using namespace std::chrono_literals;
    // The gate and the controller are declared before the guard below, so they are destroyed after
    // it, when the worker has ended.
    ReadingGate gate;
    GatedController controller(gate);
    g_Circulator = &controller;
    UseTemplate("CircularDichroism -mdeg", {200, 199, 198}, {vocabulary::kControllerTemperature});
    for (int i = 0; i < 3; ++i) {
        fakes.acquire.QueueChannelData(CDFrame(1000, 2.0f, 0.02f));
    }
    Create();
    // Atomic, because the worker sets it while the test thread polls it.
    std::atomic<bool> ended{false};
    // The run goes on a thread of its own so that the test can watch it from outside while the
    // reading is held.
    std::thread worker([&] { ended = RunToEnd(); });
    // Cleans up even when an ASSERT leaves the test early, since destroying a thread that was not
    // joined would end the whole program. The gate opens first: joining a worker that still waits
    // for the reading would hang.
    struct Release {
        ReadingGate& gate;
        std::thread& worker;
        ~Release() {
            gate.Open(30.0f);
            worker.join();
            // A reading the end left behind ends before the gate goes.
            EXPECT_TRUE(EndLateControllerReadings(SlackBound(std::chrono::seconds(5))));
        }
    } release{gate, worker};

    ASSERT_TRUE(gate.WaitEntered(1));
    // A live read takes the engines' lock while the controller is silent.
    ASSERT_TRUE(WaitUntil(
        [] {
            // try_to_lock does not wait, and the lock is released again when the lambda returns.
            // The attempt must come from the test thread: the mutex is recursive, so the worker
            // could take it again even while holding it.
            std::unique_lock<std::recursive_mutex> live(AcquireCriticalSection(), std::try_to_lock);
            return live.owns_lock();
        },
        2s));
    ASSERT_TRUE(WaitUntil([&] { return client->GetRunEnd() != AcquireRunEnd::None; }, 10s));
    // The end is checked while the reading is still held, so the run cannot have waited for it.
    EXPECT_EQ(client->GetRunEnd(), AcquireRunEnd::Finished);
    gate.Answer(30.0f); // the late answer
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 5s));

    // One request in the whole run: the points after the first did not queue up further readings
    // behind the one still out.
    EXPECT_EQ(gate.Entered(), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Result("CircularDichroism", k), 100.0f, 1e-3) << k;
        const float tcu = Result("TCUTemp", k);
        EXPECT_TRUE(std::isnan(tcu)) << k << ": " << tcu;
    }
}

// A stop while the controller does not answer (the task worker aborts the
// run between two steps): the run ends without waiting for the reading, and
// no point holds its late answer.
TEST_F(CDClient, AStopWhileTheControllerDoesNotAnswerEndsTheRunWithoutItsReading) {
    using namespace std::chrono_literals;
    ReadingGate gate;
    GatedController controller(gate);
    g_Circulator = &controller;
    UseTemplate("CircularDichroism -mdeg", {200, 199, 198}, {vocabulary::kControllerTemperature});
    for (int i = 0; i < 3; ++i) {
        fakes.acquire.QueueChannelData(CDFrame(1000, 2.0f, 0.02f));
    }
    Create();
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        // As the task worker steps a run: an abort request between steps.
        while (client->Step() != 1) {
            // The flag is looked at only after Step has returned. A step that waited for the
            // controller would keep the stop from being seen, and the wait for the end below would
            // run out.
            if (stop.load()) {
                client->Abort();
                break;
            }
        }
        ended = true;
    });
    struct Release {
        ReadingGate& gate;
        std::thread& worker;
        ~Release() {
            gate.Open(30.0f);
            worker.join();
            // A reading the end left behind ends before the gate goes.
            EXPECT_TRUE(EndLateControllerReadings(SlackBound(std::chrono::seconds(5))));
        }
    } release{gate, worker};

    ASSERT_TRUE(gate.WaitEntered(1));
    stop = true;
    // The gate is still closed here, so the run has to end without any answer. EXPECT lets the
    // test go on to deliver the late one.
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, 5s)) << "the end waited for the controller";
    EXPECT_EQ(client->GetRunEnd(), AcquireRunEnd::Stopped);
    gate.Answer(30.0f); // the late answer
    // Waits until the reading has been left, so the late answer has arrived before the points are
    // looked at.
    ASSERT_TRUE(gate.WaitLeft(1));
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 5s));
    EXPECT_EQ(gate.Entered(), 1);
    for (int k = 0; k < 3; ++k) {
        const float tcu = Result("TCUTemp", k);
        EXPECT_TRUE(std::isnan(tcu)) << k << ": " << tcu;
    }
}

// ---- Baseline compatibility ---------------------------------------------------------

TEST_F(CDClient, BaselineCompatibilityFollowsTheWavelengths) {
    // The baseline is put in place by hand: 61 points from 200 to 260 nm, that is one per
    // nanometre.
    CDBaselineStore() = MakeStore({"Voltage"}, {Dimension("Wavelength", 200.0, 260.0, 61),
                                                MakeDimension("Channel", {4, 5})});
    // A run fits when each of its wavelengths is a point of the baseline, within a small
    // tolerance: 230.00005 passes for 230. Starting at 190 or ending at 261 leaves the range, and
    // 230.5 lies inside it but between two points.
    struct Case {
        Dimension run;
        bool compatible;
    } cases[] = {
        {MakeDimension("Wavelength", {230.00005f}), true},
        {Dimension("Wavelength", 210.0, 220.0, 11), true},
        {Dimension("Wavelength", 190.0, 250.0, 61), false},
        {Dimension("Wavelength", 200.0, 261.0, 62), false},
        {MakeDimension("Wavelength", {230.5f}), false},
    };
    for (const Case& c : cases) {
        templ = MakeStore({"CircularDichroism -autosub"}, {c.run});
        // The warning comes from the construction of the client, without a step being run, so the
        // count starts at 0 for each case.
        boxes.Clear();
        CDAcquire& cd = Create();
        EXPECT_EQ(cd.IsBaselineValid(), c.compatible) << c.run.GetCount();
        EXPECT_EQ(cd.IsSubtractingBaseline(), c.compatible);
        EXPECT_EQ(boxes.Count(), c.compatible ? 0u : 1u);
    }
    // A baseline run never uses the baseline.
    templ = MakeStore({"CircularDichroism -autosub"}, {MakeDimension("Wavelength", {230})});
    // 230 nm lies on the baseline, so the mode alone makes the difference here.
    EXPECT_FALSE(Create(AcquireModeBaseline).IsBaselineValid());
}

// Absorbance is measured against a background: a run whose template asks
// for it where none was measured, or where the background does not cover
// the run's wavelengths, stores it missing and says why; the CD is measured
// as ever.
TEST_F(CDClient, AbsorbanceWithoutAUsableBackgroundIsMissingAndTheRunSaysWhy) {
    struct Case {
        const char* what;
        bool background;
        std::initializer_list<float> run;
        const char* warning;
    } cases[] = {
        {"no background", false, {200, 199},
         "#Warning: Absorbance was not recorded: no background has been measured."},
        {"background of other wavelengths", true, {300, 299},
         "#Warning: Absorbance was not recorded: the background does not cover this run's "
         "wavelengths."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.reset();
        fakes.acquire.ClearChannelData();
        // The store is set in both cases, so neither depends on what was there before. The
        // background of 200 to 260 nm has no point in common with the run at 300 and 299.
        CDBaselineStore() = c.background ? MakeStore({"Voltage"}, {Dimension("Wavelength", 200.0, 260.0, 61),
                                                                   MakeDimension("Channel", {4, 5})})
                                         : DataStore();
        UseTemplate("CircularDichroism -mdeg -autoabs", c.run, {"HV", "Absorbance"});
        Run(AcquireModeMeasurement, {CDFrame(10, 2.0f, 0.02f), CDFrame(10, 2.0f, 0.02f)});
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(Result("CircularDichroism", k), 100.0, 1e-3) << k;
            EXPECT_TRUE(std::isnan(Result("Absorbance", k))) << k;
        }
        int said = 0;
        // Each comparison adds 1 when the remark matches the whole text, so the sum shows that the
        // reason is given exactly once.
        for (uint32_t r = 0; r < templ.remarks.GetCount(); ++r) said += templ.remarks[r] == c.warning;
        EXPECT_EQ(said, 1);
    }
}

// ---- PEM drive ------------------------------------------------------------------------

TEST_F(CDClient, PemAmplitudeFollowsTheWavelengthFrom60nm) {
    UseTemplate("CircularDichroism", {200});
    CDAcquire& cd = Create();
    // Drops the calls made during construction, so the counts below belong to SetWavelength alone.
    fakes.script.ClearCalls();
    // Wavelengths are passed in tenths of a nanometre: 2000 is 200 nm, and 600 is the lower limit
    // of 60 nm.
    EXPECT_EQ(cd.SetWavelength(2000), rc::kOk);
    EXPECT_NEAR(fakes.pem.amplitude, 0.4489, 1e-4);
    EXPECT_EQ(cd.SetWavelength(599), 0x10250200u);
    // The count is still 1 after 599, so a wavelength below the limit is refused before the PEM is
    // addressed.
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 1);
    EXPECT_EQ(cd.SetWavelength(600), rc::kOk);
    EXPECT_EQ(fakes.script.Count("PEM::SetAmplitude"), 2);
    fakes.script.Queue("PEM::SetAmplitude", {0x10250200});
    // This wavelength is in range; the code comes from the PEM itself and is handed on to the
    // caller.
    EXPECT_EQ(cd.SetWavelength(2500), 0x10250200u);
    EXPECT_EQ(events.Client(ClientEventWavelength).size(), 3u);
}

// ---- Sample counts -----------------------------------------------------------------------

TEST_F(CDClient, SampleCountFollowsDetectorHV) {
    UseTemplate("CircularDichroism", {200});
    CDAcquire& cd = Create();
    fakes.acquire.sampleSize = 10000;
    // The counts fit size x exp(0.003 x (HV - 500)), rounded: 800 V gives 10000 x e^0.9 = 24596
    // and 0 V gives 10000 x e^-1.5 = 2231. The rule holds up to 1000 V; at 1001 V the plain sample
    // size is used.
    const std::pair<double, int> cases[] = {
        {500.0, 10000}, {800.0, 24596}, {1000.0, 44817}, {1001.0, 10000}, {0.0, 2231}};
    for (auto [hv, expected] : cases) {
        fakes.Channel(4).hv = hv;
        cd.PrepareSampleCount();
        EXPECT_EQ(fakes.acquire.sampleCount, expected) << hv;
    }
    // A failed HV read falls back to the HV last set.
    fakes.Channel(4).hv = 800.0;
    fakes.script.Queue("PMU4::HV", {0.0});
    // The read reports an error along with 0 V. Taking that 0 at face value would give 2231; the
    // 24596 shows that the 800 V last set was used.
    fakes.script.Queue("PMU4::GetHV", {1});
    cd.PrepareSampleCount();
    EXPECT_EQ(fakes.acquire.sampleCount, 24596);
    // Without detector 4 the sample size stands.
    g_DetectorChannel[4] = nullptr;
    cd.PrepareSampleCount();
    EXPECT_EQ(fakes.acquire.sampleCount, 10000);
}

TEST_F(CDClient, SampleCountFromNoiseAndItsLimits) {
    UseTemplate("CircularDichroism", {200});
    CDAcquire& cd = Create();
    // A factor of 1 leaves the AC/DC ratios unscaled, so the noise can be worked out by hand.
    CDCalibrationFactor = 1.0;
    // An arbitrary count that none of the calculations below gives, so it shows when the count was
    // left alone.
    fakes.acquire.sampleCount = 777;
    // Nothing acquired yet: no values, the count stays.
    cd.AdjustSampleCount(0.01);
    EXPECT_EQ(fakes.acquire.sampleCount, 777);
    // Ratios 0.1 and 0.3: variance 0.01, target 0.01 -> 101.
    fakes.acquire.QueueChannelValues(4, {1.0f, 1.0f});
    // The ratios lie 0.1 either side of their mean of 0.2, so the variance is (0.01 + 0.01) / 2 =
    // 0.01. Dividing by n - 1 would give 0.02.
    fakes.acquire.QueueChannelValues(5, {0.1f, 0.3f});
    // Zero, negative and NaN targets are ignored even though readings are now present. NaN needs
    // its own case because every ordering comparison with it is false.
    for (double target : {0.0, -1.0, std::nan("")}) {
        cd.AdjustSampleCount(target);
        EXPECT_EQ(fakes.acquire.sampleCount, 777) << target;
    }
    cd.AdjustSampleCount(0.01);
    EXPECT_EQ(fakes.acquire.sampleCount, 101);
    // A tiny target is held at the largest count.
    cd.AdjustSampleCount(1e-30);
    // This is the largest signed 32-bit value; the result is limited to it instead of overflowing.
    EXPECT_EQ(fakes.acquire.sampleCount, 2147483647);
}

// ---- Construction ------------------------------------------------------------------------

TEST_F(CDClient, ConstructionFailuresThrowTheirTexts) {
    UseTemplate("CircularDichroism", {200});
    // Returns the text of the exception, or a fixed text if a client was made, which is then
    // deleted at once.
    const auto failure = [this] {
        try {
            std::unique_ptr<AcquireClient> made(CreateAcquireClient(&templ, 0));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // Each fault is checked earlier in the construction than the one before it, so they can pile
    // up. The scripted code is used once, and the missing PEM is reported although detector 4 is
    // still missing too.
    fakes.script.Queue("PMU5::SetDemodulationFrequency", {0x10262E00});
    EXPECT_EQ(failure(), "Failed to set CD AC demodulation frequency.");
    g_DetectorChannel[4] = nullptr;
    EXPECT_EQ(failure(), "CD photometric channels not installed!");
    g_PEM = nullptr;
    EXPECT_EQ(failure(), "Cannot create CDAcquire object.  No PEM installed.\n");
    // A constructor that throws must leave no engine counted behind it.
    EXPECT_EQ(AcquireEngineCount(), 0);
}

TEST_F(CDClient, EngineByMode) {
    UseTemplate("CircularDichroism", {200});
    // A client asked for with this mode reports itself as a baseline run and gets the same kind of
    // engine.
    EXPECT_EQ(Create(AcquireModeUnused).GetMode(), AcquireModeBaseline);
    EXPECT_NE(dynamic_cast<VoltAcquire*>(client->GetEngine()), nullptr);
    EXPECT_NE(dynamic_cast<CalAcquire*>(Create(AcquireModeCalibration).GetEngine()), nullptr);
    EXPECT_NE(dynamic_cast<KIdleAcquire*>(Create(AcquireModeIdle).GetEngine()), nullptr);
    // An unknown mode still gives a client, but one without an engine. Its first Step returns 1,
    // the value that ends a run, so a stepping loop stops at once.
    EXPECT_EQ(Create(7).GetEngine(), nullptr);
    EXPECT_EQ(client->Step(), 1);
}

TEST_F(CDClient, CalibrationRunRepeatsThePointUntilTheReadingsSettle) {
    UseTemplate("CircularDichroism -mdeg", {200});
    CDCalibrationFactor = 10000.0;
    CDCalibrationTarget = 327.9;
    // CD = 0.0328 / 1.0 x 10000 = 328 mdeg, with a little scatter.
    for (int i = 0; i < 12; ++i) {
        // The readings alternate between 327.9 and 328.1 mdeg, so ten of them average 328.0.
        // Twelve are queued and ten used, so the run ends by its own rule and not for lack of
        // frames.
        fakes.acquire.QueueChannelData(CDFrame(10, 1.0f, i % 2 ? 0.03281f : 0.03279f));
    }
    CDAcquire& cd = Create(AcquireModeCalibration);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(fakes.script.Count("Acquire::StartSinglePoint"), 10);
    EXPECT_NEAR(cd.GetCalibrationMean(), 328.0, 0.01);
    // The factor is scaled by target over mean: 10000 x 327.9 / 328.0 is about 9996.95.
    EXPECT_NEAR(CDCalibrationFactor.load(), 10000.0 * 327.9 / cd.GetCalibrationMean(), 1e-9);
    ASSERT_GT(templ.remarks.GetCount(), 0u);
    EXPECT_EQ(templ.remarks[templ.remarks.GetCount() - 1], "#Info: CD CALIBRATION FINISHED!");
    // Readings are no points of a measurement.
    EXPECT_EQ(LivePointCount(), 0);
    EXPECT_TRUE(events.Client(ClientEventNewPoint).empty());
    EXPECT_TRUE(events.Client(ClientEventLiveSignal).empty());
    EXPECT_EQ(events.Client(ClientEventFinished).size(), 1u);
}

TEST_F(CDClient, AbortedCalibrationSaysSo) {
    UseTemplate("CircularDichroism -mdeg", {200});
    fakes.acquire.QueueChannelData(CDFrame(10, 1.0f, 0.0328f));
    Create(AcquireModeCalibration);
    // Thirty steps take the run on its way without ending it, as only one frame is queued.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(client->Step(), 0);
    }
    client->Abort();
    ASSERT_GT(templ.remarks.GetCount(), 0u);
    EXPECT_EQ(templ.remarks[templ.remarks.GetCount() - 1], "#Warning!: CD CALIBRATION ABORTED!");
    // An aborted calibration must leave the factor as it was, since there is no settled mean to
    // scale it by.
    EXPECT_EQ(CDCalibrationFactor.load(), 10000.0);
}

TEST_F(CDClient, IdleReadingWritesThePresentCDSilently) {
    templ = MakeStore({"CircularDichroism -mdeg", "HV"}, {MakeDimension("Wavelength", {222})});
    fakes.acquire.QueueChannelData(CDFrame(10, 2.0f, 0.02f));
    // Cleared before the client is made, so the single event expected below covers construction
    // and run together.
    events.Clear();
    Create(AcquireModeIdle);
    ASSERT_TRUE(RunToEnd());
    EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-3);
    EXPECT_TRUE(fakes.script.Called("PEM::SetAmplitude"));
    std::vector<RecordedEvent> heard = events.Events();
    // An idle reading sends no ready, wavelength or live-signal event, only its own finishing one.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, EngineEventIdleFinished);
    EXPECT_EQ(LivePointCount(), 0);
}

TEST_F(CDClient, AbortedRunKeepsItsPointsAndSaysNotCompleted) {
    UseTemplate("CircularDichroism", {200, 199, 198});
    fakes.acquire.QueueChannelData(CDFrame(10, 2.0f, 0.02f));
    Create();
    // A remark is already present, so the check below shows that the closing warning is added
    // after it.
    templ.AddRemark("#Operator: me");
    // The first live signal marks the first point as complete; aborting there has to keep its
    // value.
    while (events.Client(ClientEventLiveSignal).empty()) {
        ASSERT_EQ(client->Step(), 0);
    }
    client->Abort();
    ASSERT_GT(templ.remarks.GetCount(), 0u);
    EXPECT_EQ(templ.remarks[templ.remarks.GetCount() - 1], "#Warning: Not completed.");
    EXPECT_NEAR(Result("CircularDichroism", 0), 100.0, 1e-3);
    EXPECT_EQ(LivePointCount(), 1);
    EXPECT_EQ(events.Engine(EngineEventAborted).size(), 1u);
}

TEST_F(CDClient, CalibrationReadingsRescaleTheFactor) {
    UseTemplate("CircularDichroism", {200});
    CDAcquire& cd = Create(AcquireModeCalibration);
    CDCalibrationFactor = 2.0;
    for (int i = 0; i < 9; ++i) {
        // Nine passes add five readings of 328.4 and four of 327.4. The tenth, below, brings the
        // mean to (6 x 328.4 + 4 x 327.4) / 10 = 328.0.
        cd.AccumulateCalibrationReading(i % 2 ? 327.4 : 328.4);
        // If zeros counted, the fifth pass would already make ten readings and IsCalibrationDone
        // would return true too early.
        cd.AccumulateCalibrationReading(0.0); // not counted
        EXPECT_FALSE(cd.IsCalibrationDone());
    }
    cd.AccumulateCalibrationReading(328.4);
    EXPECT_EQ(cd.GetCalibrationCount(), 10);
    // Read before IsCalibrationDone, because that call is more than a query: once ten readings are
    // in and settled, it rescales the factor and sets the count back to 0.
    const double mean = cd.GetCalibrationMean();
    EXPECT_TRUE(cd.IsCalibrationDone());
    EXPECT_NEAR(CDCalibrationFactor.load(), 2.0 * 327.9 / mean, 1e-12);
    EXPECT_EQ(cd.GetCalibrationCount(), 0);
}

// ---- Client factory ------------------------------------------------------------------------

TEST_F(CDClient, FactoryPicksByTheFirstWordAndTheCDTokens) {
    EXPECT_EQ(CreateAcquireClient(nullptr, 0), nullptr);
    // Without a template the factory returns null and sends nothing to the instruments.
    EXPECT_TRUE(fakes.script.Calls().empty());
    // The first word has to match whole and in its exact case, and further words do no harm. Where
    // both options are given, the low-gain client is chosen.
    struct Case {
        const char* property;
        bool cd;
        bool lowGain = false;
        bool fdcd = false;
    } cases[] = {
        {"CircularDichroism -mdeg", true},
        {"CircularDichroism extra words", true},
        {"circulardichroism", false},
        {"CircularDichroismX", false},
        {"CircularDichroism -lowgain -fdcd", false, true}, // tested before "-fdcd"
        {"CircularDichroism -fdcd", false, false, true},   // FDCD clients
        {"absorbance", false},
        {"Nonsense", false},
    };
    for (const Case& c : cases) {
        templ = MakeStore({c.property}, {MakeDimension("Wavelength", {200})});
        std::unique_ptr<AcquireClient> made(CreateAcquireClient(&templ, 0));
        // The low-gain and FDCD clients must fail this cast, so neither may be derived from
        // CDAcquire. A null client gives null in all three casts.
        EXPECT_EQ(dynamic_cast<CDAcquire*>(made.get()) != nullptr, c.cd) << c.property;
        EXPECT_EQ(dynamic_cast<CDClientLowGain*>(made.get()) != nullptr, c.lowGain) << c.property;
        EXPECT_EQ(dynamic_cast<FDCDPairClient*>(made.get()) != nullptr, c.fdcd) << c.property;
        if (!c.cd && !c.lowGain && !c.fdcd) {
            EXPECT_EQ(made, nullptr) << c.property;
        }
    }
}

// ---- APD preparation and gain curve ---------------------------------------------------------

TEST_F(CDClient, ApdPreparationSequence) {
    // The recorded calls are cleared first, so each list compared below holds the calls of a
    // single preparation.
    const auto prepare = [this] {
        fakes.script.ClearCalls();
        return PrepareApdBeforeAcquiring();
    };
    // Absent or not connected: nothing sent.
    EXPECT_EQ(prepare(), rc::kOk);
    g_APD = &fakes.apd;
    fakes.apd.connected = false;
    EXPECT_EQ(prepare(), rc::kOk);
    EXPECT_TRUE(fakes.script.Calls().empty());
    fakes.apd.connected = true;

    // Attenuator closed: bias on, dark current zeroed.
    fakes.attenuator.position = 0;
    EXPECT_EQ(prepare(), rc::kOk);
    EXPECT_EQ(fakes.script.Calls(),
              (std::vector<std::string>{"APD::SetBias(1,0)", "APD::AutoZeroDarkCurrent()"}));
    // Attenuator open: no zeroing; a busy bias is tried once more.
    fakes.attenuator.position = 10;
    fakes.script.Queue("APD::SetBias", {rc::kEUBusy});
    // The second try meets no queued code and succeeds, so the busy answer is not passed on.
    EXPECT_EQ(prepare(), rc::kOk);
    EXPECT_EQ(fakes.script.Calls(),
              (std::vector<std::string>{"APD::SetBias(1,0)", "APD::SetBias(1,0)"}));
    fakes.script.Queue("APD::SetBias", {rc::kEUBusy, rc::kEUBusy});
    // Two busy answers in a row are returned as they are; there is no third try.
    EXPECT_EQ(prepare(), rc::kEUBusy);
    // Overloaded: bias off again.
    fakes.script.Queue("APD::IsOverloaded", {1});
    // The bias has to be on before an overload can be seen, so the sequence is on, check, off, and
    // the caller gets the overload code.
    EXPECT_EQ(prepare(), rc::kApdOverload);
    EXPECT_EQ(fakes.script.Calls(),
              (std::vector<std::string>{"APD::SetBias(1,0)", "APD::SetBias(0,0)"}));
    // Lid open: nothing touched.
    ASSERT_TRUE(fakes.shu.SelectDevice(vSHU::kSSC));
    fakes.script.SetDefault("SSC::Switch", 1);
    EXPECT_EQ(prepare(), rc::kShuLidOpen);
    // Counts all calls that begin with "APD::". The lid is therefore checked before the bias, and
    // the APD stays untouched.
    EXPECT_EQ(fakes.script.Count("APD::"), 0);
}

TEST(DetectorGain, CurveAtItsKnownPoints) {
    // The values fit a line from 0 V up to 0.5 at 187.5 V, then a doubling every 62.5 V, straight
    // between those points: 500 V gives 16, 562.5 V gives 32. 600 V lies 0.6 of the way from 32 to
    // 64, so close to 51.2.
    const std::pair<double, double> cases[] = {
        {0.0, 0.0},    {100.0, 6554.0 / 24576.0}, {187.5, 0.5},     {500.0, 16.0},
        {562.5, 32.0}, {600.0, 51.203125},        {1000.0, 4096.0},
    };
    for (auto [hv, gain] : cases) {
        // The comparison allows only a few units in the last place, so the slight excess over the
        // straight line at 100 V and 600 V is part of what is required.
        EXPECT_DOUBLE_EQ(DetectorGainAtHV(hv), gain) << hv;
    }
}
