/*
 * Exercises the temperature ramp functions, the method dialog model and the pane model against a
 * fake controller, recorded message boxes and real default files in a scratch folder. Set points,
 * limits and readings are asked through a controller link and come back later, so a test has to
 * wait until the link is idle and take the result before it looks at a value. The dialog works on
 * a link lent by the fixture or by the pane, turns its edits into a Dimension and a set of
 * property settings, and hands these back to the pane. The pane in turn loads them from default
 * files and exchanges them with a DataStore.
 */
#include "panes/TemperatureModel.h"

#include "FakePaneHost.h"
#include "ReadBack.h"
#include "FakeShuDevices.h"
#include "ScratchRoot.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/LateControllerReadings.h"
#include "datamodel/DataStore.h"
#include "devices/EmuCirculators.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The scratch folders belong to a base class, so they exist before the members are built and
// outlast them. The link is the last member and therefore goes first, while the circulator it may
// still point to is alive.
struct TemperatureTest : ::testing::Test, ScratchRoot {
    TemperatureTest() : ScratchRoot("qm_temp", {"root/Config/Dimensions", "user"}) {}
    FakePaneHost host;
    FakeCirculator circulator;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};

    // The user folder has to be known before a pane looks for its defaults or a dialog saves them.
    void SetUp() override { host.userFolder = (folder / "user").string(); }
    // A pane's reading still out when it went ends before its controller.
    void TearDown() override {
        // The link lets go of its controller first; then the late readings get up to 20 s to end.
        // A reading that outlived the test would go on using a circulator that has been destroyed.
        link.Follow(nullptr);
        EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
    }
    // The file holds the dimension's name, the number of values and the values, one item to a
    // line. The stream is a temporary and closes at the end of the statement, so the file is
    // complete when the function returns.
    void WriteRootDefault(const std::string& text) {
        std::ofstream(folder / "root" / "Config" / "Dimensions" / "Temperature.conf") << text;
    }
    std::vector<float> Values(const Dimension& d) {
        std::vector<float> v;
        for (int i = 0; i < d.GetCount(); ++i) v.push_back(d[i]);
        return v;
    }
    // Without a box this gives an empty text, which lets a table of cases expect "no message" in
    // the same way as a message.
    std::string LastText() { return presenter.Boxes().empty() ? "" : presenter.Boxes().back().text; }

    // The link to the controller, once it has told its set point and limits.
    TemperatureControllerLink link;
    TemperatureControllerLink* Linked() { return Linked(circulator); }
    // Asks the controller for its settings and waits for the answer. The dialog reads limits and
    // set point from the link, not from the controller, so a test has to call this again after
    // each change of the fake's limits. It also serves to wait for a set point that is still being
    // sent.
    TemperatureControllerLink* Linked(Circulator& controller) {
        if (link.Controller() != &controller) link.Follow(&controller);
        link.AskSettings();
        // The wait runs on the real steady clock because the answer comes from work going on
        // beside the test. The 20 s merely keep a hanging controller from blocking the run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (link.Busy() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An ASSERT cannot be used here, since it returns without a value and this function has to
        // return the link.
        EXPECT_FALSE(link.Busy());
        // The answer becomes visible in the link with Take, so it has to follow the wait.
        link.Take();
        return &link;
    }
};

TEST(TemperatureFunctions, RampsOfEveryKind) {
    struct Case {
        double start, stop, step;
        std::vector<double> values;
    };
    // The step is a size without a sign; the direction comes from start and stop. From 10 to 12 by
    // 5 the next value, 15, is past the stop, so 10 stands alone and the stop is not added. A step
    // of 0 gives just the two ends, and equal ends give one value.
    const Case cases[] = {
        {10, 40, 5, {10, 15, 20, 25, 30, 35, 40}},
        {40, 10, 5, {40, 35, 30, 25, 20, 15, 10}},
        {10, 12, 5, {10}},
        {10, 40, 0, {10, 40}},
        {20, 20, 3, {20}},
    };
    for (const Case& c : cases) {
        std::vector<double> v;
        ASSERT_TRUE(BuildRampValues(c.start, c.stop, c.step, v));
        EXPECT_EQ(v, c.values) << c.start << ".." << c.stop << " by " << c.step;
    }
    std::vector<double> kept{1.0};
    // A negative step is refused, although 10 to 40 would be a valid ramp with the sign removed.
    EXPECT_FALSE(BuildRampValues(10, 40, -1, kept));
}

TEST(TemperatureFunctions, NamesAndRanges) {
    // The flags choose the words of the name, and loading a template relies on these words later.
    // A stepped ramp writes -iter in place of -ramp and its rate, and -ovw takes the place of
    // -noovw.
    EXPECT_EQ(TemperatureDimensionName(false, false, false, false, false, 1.0),
              "Temperature -noovw -ramp 1.00 -set");
    EXPECT_EQ(TemperatureDimensionName(true, true, true, true, true, 1.0),
              "Temperature -ret -end -ovw -ext -iter -set");
    struct Case {
        float low, high, wantLow, wantHigh;
    };
    // Each end is cut to -90 and 190 on its own, so -120..250 becomes -90..190. A pair in reverse
    // order is not swapped but replaced by 4..96, even where both numbers are in range, as with
    // 100 and 50.
    for (const Case& c : {Case{4, 95, 4, 95}, Case{-120, 250, -90, 190}, Case{100, 50, 4, 96},
                          Case{150, -80, 4, 96}}) {
        const TemperatureLimits r = ClampedTemperatureRange({c.low, c.high});
        EXPECT_EQ(r.low, c.wantLow);
        EXPECT_EQ(r.high, c.wantHigh);
    }
}

TEST(TemperatureFunctions, TemperatureTextsOnBothPaths) {
    // The two paths differ on purpose in these checks: a reading that the listener reports close
    // to zero is shown as a plain 0.0, while a refresh keeps two decimals and the sign. Tests on
    // the pane must therefore compare with the function of the path they used.
    EXPECT_EQ(ListenerTemperatureText(0.004f), "0.0");
    EXPECT_EQ(RefreshTemperatureText(true, 0.004f), "0.00");
    EXPECT_EQ(ListenerTemperatureText(-0.05f), "0.0");
    EXPECT_EQ(RefreshTemperatureText(true, -0.05f), "-0.05");
    EXPECT_EQ(ListenerTemperatureText(25.126f), "25.13");
    EXPECT_EQ(RefreshTemperatureText(true, 200.0f), "200.00");
    // The ends -100 and 200 are still shown as numbers; the dashes start beyond them, or when the
    // reading itself failed.
    EXPECT_EQ(RefreshTemperatureText(true, 200.01f), "----");
    EXPECT_EQ(RefreshTemperatureText(true, -100.0f), "-100.00");
    EXPECT_EQ(RefreshTemperatureText(false, 20.0f), "----");
}

TEST_F(TemperatureTest, SmoothAndSteppedRampsBuildAndParseBack) {
    TemperatureMethodModel d(host, Linked());
    d.rampEnabled = 1;
    d.Init();
    ASSERT_TRUE(d.OnOK());
    EXPECT_EQ(d.temperatureDimension.GetName(), "Temperature -noovw -ramp 1.00 -set");
    // The smooth ramp carries its points too: the defaults 10 to 40 by 5 give 30 / 5 + 1 = 7.
    EXPECT_EQ(d.temperatureDimension.GetCount(), 7);

    d.stepped = 1;
    d.returnRamp = 1;
    d.atEndGoto = 1;
    d.atEndAction = 0;
    d.finalMeasurement = 1;
    ASSERT_TRUE(d.OnOK());
    EXPECT_EQ(d.temperatureDimension.GetName(), "Temperature -ret -end -noovw -iter -set");
    // Seven values up, six back without repeating the 40, and one more 10 for the final
    // measurement make 14.
    EXPECT_EQ(Values(d.temperatureDimension),
              (std::vector<float>{10, 15, 20, 25, 30, 35, 40, 35, 30, 25, 20, 15, 10, 10}));
    std::string v;
    ASSERT_TRUE(GetPropertyEntryByName(d.methodSettings, "ShuTemp_AtEndAction", v));
    EXPECT_EQ(v, "0");
    ASSERT_TRUE(GetPropertyEntryByName(d.methodSettings, "ShuTemp_SettlingTime", v));
    // Numbers are stored as text with six decimals, so a comparison has to use this exact form.
    EXPECT_EQ(v, "30.000000");

    // The second dialog gets nothing but the dimension and the settings, so its edits must come
    // from parsing them. The stop has to be found as the turning point 40, because the last value
    // of this ramp is 10 again.
    TemperatureMethodModel again(host, Linked());
    again.rampEnabled = 1;
    again.temperatureDimension = d.temperatureDimension;
    again.methodSettings = d.methodSettings;
    again.Init();
    EXPECT_EQ(again.edits.start, 10);
    EXPECT_EQ(again.edits.stop, 40);
    EXPECT_EQ(again.edits.step, 5);
    EXPECT_EQ(again.returnRamp, 1);
    EXPECT_EQ(again.finalMeasurement, 1);
    EXPECT_EQ(again.stepped, 1);
    EXPECT_EQ(again.atEndAction, 0);
}

TEST_F(TemperatureTest, ParsedValuesOutsideTheEditRangesKeepTheDefaults) {
    TemperatureMethodModel d(host, Linked());
    d.temperatureDimension = Dimension("Temperature -iter -set", 3);
    d.temperatureDimension[0] = 0;   // below the low limit 4
    d.temperatureDimension[1] = 30;
    d.temperatureDimension[2] = 60;
    d.Init();
    // Each parsed value is checked by itself. The start 0 is below the limit and leaves the
    // default 10, while the stop 60 and the step 30, the distance between neighbouring values, are
    // taken over.
    EXPECT_EQ(d.edits.start, 10.0);
    EXPECT_EQ(d.edits.stop, 60.0);
    EXPECT_EQ(d.edits.step, 30.0);
}

TEST_F(TemperatureTest, LimitAndOvershootMessages) {
    TemperatureMethodModel d(host, Linked());
    d.rampEnabled = 1;
    d.Init();
    circulator.SetLimits(4, 95);
    // The dialog holds a pointer to this link, so asking again is enough for it to see the new
    // limits; it needs no second Init.
    Linked();
    struct Case {
        double t;
        bool ok;
        std::string text;
    };
    const std::string tail =
        "\n\nThe temperature (alarm) limits can be set in the Circulator device configuration "
        "dialog.";
    // The plain limits are tested before the tolerance, so 3 and 96 get the "less than" and
    // "greater than" texts. The values 4.1 and 94.9 are within the limits, but by just 0.1, which
    // is less than the tolerance.
    const Case cases[] = {
        {3, false, "The ramp start temperature is less than the specified low temperature (alarm) "
                   "limit (4C)." + tail},
        {96, false, "The ramp start temperature is greater than the specified high temperature "
                    "(alarm) limit (95C)." + tail},
        {4.1, false, "The ramp start temperature minus tolerance value lies below the low "
                     "temperature (alarm) limit.(4C)." + tail},
        {94.9, false, "The ramp start temperature plus tolerance value lies above the high "
                      "temperature (alarm) limit.(95C)." + tail},
        {50, true, ""},
    };
    for (const Case& c : cases) {
        // The box of the case before has to go, or the accepted 50 would find the text of 94.9.
        presenter.Clear();
        EXPECT_EQ(d.CheckTemperatureLimits(c.t, "ramp start"), c.ok) << c.t;
        EXPECT_EQ(LastText(), c.text);
    }

    // From 10 by 7 the ramp reaches 38, and one more step would land on 45. A limit of 45 still
    // allows that, a limit of 42 does not, although the stop of 40 lies below both.
    d.edits.start = 10;
    d.edits.stop = 40;
    d.edits.step = 7;
    circulator.SetLimits(4, 45);
    Linked();
    presenter.Clear();
    EXPECT_TRUE(d.CheckStepOvershoot());
    circulator.SetLimits(4, 42);
    Linked();
    EXPECT_FALSE(d.CheckStepOvershoot());
    EXPECT_EQ(LastText(), "The step size 7 may cause the temperature to overshoot the high "
                          "temperature (alarm) limit (42) during ramping.\n");
    // Downwards the same rule applies to the low limit: 40, 33, 26, 19, 12 and then 5, which is
    // below 9.
    d.edits.start = 40;
    d.edits.stop = 10;
    circulator.SetLimits(9, 95);
    Linked();
    EXPECT_FALSE(d.CheckStepOvershoot());
    EXPECT_EQ(LastText(), "The step size 7 may cause the temperature to undershoot the low "
                          "temperature (alarm) limit (9) during ramping.\n");
}

TEST_F(TemperatureTest, SetPointReachesTheControllerAfterTheQuestion) {
    WriteRootDefault("Temperature -noovw -ramp 1.00 -set\n2\n10,20\n");
    // The limits are wide enough for 160, so what holds it back is the question and not a limit.
    circulator.SetLimits(-50, 190);
    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    // The empty action asks for nothing new; it collects what Initialise has already asked of the
    // controller.
    ASSERT_TRUE(AskAndTake(pane, [] {}));
    // The dialog shares the pane's link, so the result of a set point it sends comes back to the
    // pane, which keeps the value and shows the error.
    TemperatureMethodModel d(host, &pane.Controller());
    d.Init();
    EXPECT_TRUE(d.setPointKnown);
    EXPECT_EQ(d.edits.setPoint, 25.0); // as the controller told it
    d.edits.setPoint = 160;
    presenter.QueueAnswer(IDNO);
    d.OnSet();
    ASSERT_TRUE(AskAndTake(pane, [] {}));
    // After No nothing may have been sent. The wait before this makes sure that a send still under
    // way would be seen.
    EXPECT_TRUE(circulator.sent.empty());
    presenter.QueueAnswer(IDYES);
    d.OnSet();
    ASSERT_TRUE(AskAndTake(pane, [] {}));
    EXPECT_EQ(circulator.sent, std::vector<float>{160.0f});
    EXPECT_EQ(pane.setPoint, 160.0f);
    // The controller refuses: the pane says so once the send is back.
    presenter.Clear();
    d.edits.setPoint = 37.5;
    circulator.setCode = 5;
    d.OnSet();
    ASSERT_TRUE(AskAndTake(pane, [] {}));
    // The single box is the error. A set point of 37.5 goes out without the question that 160
    // brought up.
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_NE(LastText().find("There was an error sending the command"), std::string::npos);
    // A refused set point must not be shown as current, so the pane keeps the last accepted 160.
    EXPECT_EQ(pane.setPoint, 160.0f);
}

// The set point is asked twice; a controller that answers neither leaves it
// unknown: the dialog does not send it, on Set or on OK, nor holds it
// against the limits.
TEST_F(TemperatureTest, ASetPointNotToldIsUnknownAndNeverSent) {
    // One failure uses up the first try, and the second gets the 25. That makes two reads in all.
    circulator.setpointFailures = 1;
    TemperatureMethodModel once(host, Linked());
    once.Init();
    EXPECT_TRUE(once.setPointKnown);
    EXPECT_EQ(once.edits.setPoint, 25.0);
    EXPECT_EQ(circulator.setpointReads, 2);

    circulator.setpointFailures = 2;
    TemperatureMethodModel twice(host, Linked());
    twice.Init();
    // The link had been told 25 just before. Two failed tries must make the set point unknown
    // again and not leave the earlier answer in place.
    EXPECT_FALSE(twice.setPointKnown);
    circulator.SetLimits(30, 40); // the default 20 lies outside
    // The fake counts its failures down, so they have to be set again before the settings are
    // asked a second time.
    circulator.setpointFailures = 2;
    Linked();
    twice.Init();
    EXPECT_FALSE(twice.setPointKnown);
    twice.OnSet();
    EXPECT_TRUE(twice.OnOK(true));
    // An idle link shows that neither Set nor OK has even started a send. The empty list of sent
    // values alone could be a send that has not arrived yet.
    EXPECT_FALSE(link.Busy());
    EXPECT_TRUE(circulator.sent.empty());
    EXPECT_EQ(presenter.Count(), 0u);

    TemperatureMethodModel none(host, nullptr);
    none.Init();
    EXPECT_FALSE(none.setPointKnown);
    // Without a link the dialog falls back to 4..95. That is not the 4..96 which
    // ClampedTemperatureRange gives for a reversed pair.
    EXPECT_EQ(none.range.low, 4.0f);
    EXPECT_EQ(none.range.high, 95.0f);
}

TEST_F(TemperatureTest, SteppedOffClearsTheReturnRampAndEnables) {
    TemperatureMethodModel d(host, Linked());
    d.rampEnabled = 1;
    d.Init();
    d.stepped = 1;
    d.returnRamp = 1;
    d.atEndGoto = 1;
    auto e = d.GetEnables();
    // Stepping and the rate exclude each other: a stepped ramp offers the return ramp and the
    // final point, a smooth one the rate.
    EXPECT_TRUE(e.returnRamp && e.finalPoint && e.endActions && !e.rate);
    d.stepped = 0;
    // Changing the field alone is not enough. The click handler clears the return ramp, which a
    // smooth ramp cannot have; GetEnables merely reports what may be edited.
    d.OnSteppedClicked();
    EXPECT_EQ(d.returnRamp, 0);
    e = d.GetEnables();
    EXPECT_TRUE(e.rate && !e.returnRamp && !e.finalPoint);
    d.rampEnabled = 0;
    EXPECT_FALSE(d.GetEnables().ramp);
}

TEST_F(TemperatureTest, SaveAsDefaultIsReadByAFreshPane) {
    TemperatureMethodModel d(host, Linked());
    d.rampEnabled = 1;
    d.Init();
    d.edits.start = 20;
    d.edits.stop = 30;
    presenter.QueueAnswer(IDYES);
    d.SaveAsDefault();
    // A user who is no administrator saves into a folder of their own, and the shared default
    // below the root must stay as it is. As administrator the same call writes the root file, as
    // the end of this test shows.
    const fs::path user = folder / "user" / "Orvane" / "Quellmark" / "Dimensions" /
                          "Temperature.conf";
    ASSERT_TRUE(fs::exists(user));
    EXPECT_FALSE(fs::exists(folder / "root" / "Config" / "Dimensions" / "Temperature.conf"));

    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    EXPECT_EQ(pane.temperatureDimension.GetName(), "Temperature -noovw -ramp 1.00 -set");
    EXPECT_EQ(pane.temperatureDimension[0], 20.0f);
    // The default supplies the values of a ramp but does not switch ramping on, even though the
    // dialog that saved it had it enabled.
    EXPECT_EQ(pane.rampText, "T-Ramp: Disabled.\n");

    host.administrator = true;
    presenter.QueueAnswer(IDYES);
    d.SaveAsDefault();
    EXPECT_TRUE(fs::exists(folder / "root" / "Config" / "Dimensions" / "Temperature.conf"));
}

TEST_F(TemperatureTest, PaneInitialisesOrStaysInert) {
    WriteRootDefault("Temperature -noovw -ramp 1.00 -set\n2\n10,20\n");
    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    EXPECT_EQ(pane.caption, "Temperature Control Unit (EmuCirculator)");
    EXPECT_TRUE(pane.settingsEnabled);
    EXPECT_EQ(pane.temperatureDimension.GetCount(), 2);
    EXPECT_EQ(presenter.Count(), 0u);
    // The refresh asks and returns; the text changes once the answer has been taken.
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.RefreshTemperature(); }));
    EXPECT_EQ(pane.setPoint, 25.0f);
    EXPECT_EQ(pane.temperatureText, "21.50");
    // The controller's listener posts to the pane's window.
    float t = -12.25f;
    // The qualified call runs the base class's GetTemperature and passes by the override of the
    // fake. The base version reports the given -12.25 to the listeners, which makes the pane post
    // a message to itself.
    circulator.Circulator::GetTemperature(&t);
    ASSERT_FALSE(host.toSelf.empty());
    EXPECT_EQ(host.toSelf.back().message, WM_TCU_TEMPERATURE);
    ASSERT_FALSE(host.valuesToSelf.empty());
    const msg::Degrees* posted = host.valuesToSelf.back().Value<WM_TCU_TEMPERATURE>();
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->celsius, t);
    // The fake host records posted messages and does not deliver them, so the test hands the value
    // over itself.
    pane.OnTcuTemperature(*posted);
    EXPECT_EQ(pane.temperatureText, ListenerTemperatureText(t));
    // Event 0 locks the settings for the run and event 2 releases them.
    pane.OnAcquireEvent(0);
    EXPECT_FALSE(pane.settingsEnabled);
    pane.OnAcquireEvent(2);
    EXPECT_TRUE(pane.settingsEnabled);

    // A controller of this name counts as none: the caption loses its name and the settings stay
    // disabled, also through later acquisition events. Initialise looks the name up again, so the
    // same pane can be used.
    circulator.name = "NullCirculator";
    pane.Initialise();
    EXPECT_EQ(pane.caption, "Temperature Control Unit ");
    EXPECT_FALSE(pane.settingsEnabled);
    pane.RefreshTemperature();
    EXPECT_EQ(pane.temperatureText, "----");
    pane.OnAcquireEvent(1);
    EXPECT_FALSE(pane.settingsEnabled);
}

// During a run the pane shows what it hears of the controller; a
// temperature not heard lately is read by the pane itself and shown as "no
// answer" while the controller does not answer, never kept as if current.
TEST_F(TemperatureTest, DuringARunATemperatureNotHeardLatelyIsShownAsNotAnswering) {
    WriteRootDefault("Temperature -noovw -ramp 1.00 -set\n2\n10,20\n");
    support::FakeClock clock;
    // The fake clock is in place before the pane is built and stays until the pane is gone, so
    // that both ends of the quiet time are measured with the same clock.
    support::ScopedClock useClock(&clock);
    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.RefreshTemperature(); }));
    EXPECT_EQ(pane.temperatureText, "21.50");
    const auto later = [&](int ms) { clock.Advance(std::chrono::milliseconds(ms)); };
    const int64_t quiet = TemperaturePaneModel::kRunQuietMs;

    pane.OnAcquireEvent(0);
    pane.OnTcuTemperature({30.0f});
    EXPECT_EQ(pane.temperatureText, "30.00");
    // The controller falls silent: what was heard a moment ago stays.
    circulator.answers = [] { return false; };
    // One second short of the quiet time the last value still counts as heard, so the round must
    // not start a reading, although the controller no longer answers.
    later(static_cast<int>(quiet) - 1000);
    pane.RunRound();
    EXPECT_FALSE(pane.ReadingOut());
    EXPECT_EQ(pane.temperatureText, "30.00");
    // Not heard for longer: the pane reads it, and says that it does not answer.
    later(2000);
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.RunRound(); }));
    EXPECT_EQ(pane.temperatureText, kNoAnswerText);
    // It answers the run again.
    circulator.answers = nullptr;
    // A value that is heard replaces the no-answer text at once and starts the quiet time anew,
    // which is why the round 1 s later leaves it alone.
    pane.OnTcuTemperature({31.0f});
    EXPECT_EQ(pane.temperatureText, "31.00");
    later(1000);
    pane.RunRound();
    EXPECT_EQ(pane.temperatureText, "31.00");
    // A run that reads no temperature: the pane reads it, and shows it.
    later(static_cast<int>(quiet));
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.RunRound(); }));
    EXPECT_EQ(pane.temperatureText, "21.50");
    // Between runs the round does nothing (the display's poll reads).
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.OnAcquireEvent(2); })); // the set point asked again
    circulator.answers = [] { return false; };
    later(static_cast<int>(quiet) * 2);
    pane.RunRound();
    EXPECT_FALSE(pane.ReadingOut());
    EXPECT_EQ(pane.temperatureText, "21.50");
    circulator.answers = nullptr;
}

TEST_F(TemperatureTest, MissingOrCorruptDefaults) {
    TemperaturePaneModel missing(host, &circulator);
    missing.Initialise();
    // With no default file anywhere the pane tells so in one box and still finishes its
    // initialisation.
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text.substr(0, 40), "The Default Temperature settings could n");
    presenter.Clear();
    // A dimension with no values counts as corrupt. The box that names the file comes first,
    // followed by a second one.
    WriteRootDefault("Temperature\n0\n");
    TemperaturePaneModel corrupt(host, &circulator);
    corrupt.Initialise();
    ASSERT_EQ(presenter.Count(), 2u);
    EXPECT_EQ(presenter.Boxes()[0].text,
              "Error in configuration file " +
                  (folder / "root" / "Config" / "Dimensions" / "Temperature.conf").string() +
                  ".\n");
}

TEST_F(TemperatureTest, TemplateExchange) {
    WriteRootDefault("Temperature -noovw -ramp 1.00 -set\n2\n10,20\n");
    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    host.viewMode = 0;
    pane.recordTcuTemp = 1;
    SetPropertyEntry(pane.methodSettings, "ShuTemp_TempTolerance", "0.2");
    DataStore store;
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetPropertyIndex("TCUTemp"), 0);
    EXPECT_EQ(store.GetDimensionIndex("Temperature"), -1); // ramping off
    // The tolerance set above belongs to the ramp, so it must stay out of the template while
    // ramping is off.
    EXPECT_EQ(store.settings.GetCount(), 0);                // and no ramp's settings

    // The ticked box is recorded in every mode that asks the pane, the
    // kinetic ones too (one reading per trace).
    for (int mode : {1, 2, 4}) {
        host.viewMode = mode;
        DataStore run;
        pane.ExchangeDataStore(run, 0);
        EXPECT_EQ(run.GetPropertyIndex("TCUTemp"), 0) << "mode " << mode;
    }
    host.viewMode = 0;

    // Loading works back from the name: the dimension being there switches the ramp on, and -ext
    // and -ovw set their flags. The missing TCUTemp property clears the box that was ticked
    // before.
    DataStore loaded;
    loaded.AddDimension(Dimension("Temperature -ret -end -ovw -ext -iter -set", 3));
    pane.ExchangeDataStore(loaded, 1);
    EXPECT_EQ(pane.rampEnabled, 1);
    EXPECT_EQ(pane.probeExternal, 1);
    EXPECT_EQ(pane.overwrite, 1);
    EXPECT_EQ(pane.recordTcuTemp, 0);
    EXPECT_EQ(pane.pointCount, 3);
    DataStore plain;
    plain.AddDimension(Dimension("Temperature -noovw -ramp 1.00 -set", 2));
    plain.AddProperty("TCUTemp");
    // The second load goes into the same pane, so each flag missing from the new name has to be
    // cleared and must not remain from the first.
    pane.ExchangeDataStore(plain, 1);
    EXPECT_EQ(pane.probeExternal, 0);
    EXPECT_EQ(pane.returnRamp, 0);
    EXPECT_EQ(pane.finalMeasurement, 0);
    EXPECT_EQ(pane.overwrite, 0);
    EXPECT_EQ(pane.recordTcuTemp, 1);
    EXPECT_EQ(pane.rampText, "T-Ramp: Enabled.\n");
    host.viewMode = 0;
    DataStore again;
    pane.ExchangeDataStore(again, 0);
    EXPECT_EQ(again.GetDimensionName(again.GetDimensionIndex("Temperature")),
              "Temperature -noovw -ramp 1.00 -set");
    DataStore none;
    // A template with neither the dimension nor the property turns both off again, even though the
    // pane had them on.
    pane.ExchangeDataStore(none, 1);
    EXPECT_EQ(pane.rampEnabled, 0);
    EXPECT_EQ(pane.recordTcuTemp, 0);
}

TEST_F(TemperatureTest, MethodDialogRoundTripThroughThePane) {
    WriteRootDefault("Temperature -noovw -ramp 1.00 -set\n2\n10,20\n");
    TemperaturePaneModel pane(host, &circulator);
    pane.Initialise();
    TemperatureMethodModel d(host, &pane.Controller());
    // FillMethod hands over the pane's dimension and settings and must come before Init, which
    // parses the edits from them. TakeMethod brings the result back after OK has built it.
    pane.FillMethod(d);
    d.rampEnabled = 1;
    d.Init();
    ASSERT_TRUE(d.OnOK());
    pane.TakeMethod(d);
    EXPECT_TRUE(pane.dimensionValid);
    EXPECT_EQ(pane.rampText, "T-Ramp: Enabled.\n");
    EXPECT_EQ(pane.temperatureDimension.GetCount(), 2); // 10 and 20, the step parsed from them
}

TEST_F(TemperatureTest, EmulatedCirculatorReceivesTheSetPoint) {
    EmuCirculator emu;
    emu.Initialise();
    TemperatureMethodModel d(host, Linked(emu));
    d.Init();
    d.edits.setPoint = 37.0;
    d.OnSet();
    // OnSet merely starts the send. Reading the set point straight away could still find the old
    // one, so the link is waited for first.
    Linked(emu); // once the send is back
    float sp = 0;
    ASSERT_EQ(emu.GetSetpoint(&sp), 0);
    EXPECT_EQ(sp, 37.0f);
}

} // namespace
