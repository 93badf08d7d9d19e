/*
 * Checks the titration dialog's model from its list arithmetic up to its exchanges with the
 * titrator. Lists of volumes or concentrations are generated, converted, checked against the cell
 * and the syringe, and turned into the dimension a run uses. Mode 0 works on target volumes in the
 * cell, mode 1 on target concentrations, and mode 2 on exchange volumes. What the titrator knows,
 * such as its step mode and syringe volume, arrives later from a worker, so those tests wait for
 * the answer before they read the model. The last test runs two links over one titrator and checks
 * that their exchanges take turns.
 */
#include "panes/TitrationModel.h"

#include "FakePaneHost.h"
#include "FakeShuDevices.h"
#include "ReadBack.h"
#include "acquisition/LateControllerReadings.h"
#include "panes/TitratorLink.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

namespace fs = std::filesystem;

namespace {

// The size check guards the indexing below it. A failed ASSERT leaves this helper but not the test
// that called it, which goes on with its next line.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(TitrationFunctions, ListGeneration) {
    struct Case {
        double from, to, step;
        std::vector<double> want;
    };
    // The step is given as a positive size and the ends decide the direction. A step of 0 gives
    // the two ends alone, and equal ends give one value.
    const Case cases[] = {
        {1.0, 2.0, 0.25, {1.0, 1.25, 1.5, 1.75, 2.0}},
        {2.0, 1.0, 0.5, {2.0, 1.5, 1.0}},
        {1.0, 2.0, 0.0, {1.0, 2.0}},
        {3.0, 3.0, 0.5, {3.0}},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        ASSERT_TRUE(GenerateTitrationList(c.from, c.to, c.step, out));
        ExpectNear(out, c.want);
    }
    // The 9 shows that a refused step leaves the caller's list as it was.
    std::vector<double> out{9};
    EXPECT_FALSE(GenerateTitrationList(1, 2, -0.1, out));
    EXPECT_EQ(out, std::vector<double>{9});
}

TEST(TitrationFunctions, ConversionsBothWays) {
    // Each exchange replaces cell solution by syringe solution: in a 2 ml cell that starts at 0,
    // reaching 5 from a syringe of 10 takes 2 x 5 / 10 = 1 ml. The way back puts the starting
    // concentration in front, so one volume gives two concentrations.
    ExpectNear(VolumesFromConcentrations({0, 5}, 10, 2), {0.0, 1.0});
    ExpectNear(ConcentrationsFromVolumes({1.0}, 0, 10, 2), {0.0, 5.0});
    // A cell volume of 0 would be the divisor here, and the answer is an empty list.
    EXPECT_TRUE(ConcentrationsFromVolumes({1.0}, 0, 10, 0).empty());
    ExpectNear(VolumesFromConcentrations({10, 12}, 10, 2), {0.0, 0.0}); // no difference to use
}

TEST(TitrationFunctions, ListTextsAndTotals) {
    EXPECT_EQ(ListText({1.0, 2.5}), " 1.000000\r\n 2.500000\r\n");
    // Lines that hold no number are skipped and a bare line feed ends a line too, so text edited
    // by hand still parses.
    EXPECT_EQ(ParseListText(" 1.000000\r\nabc\r\n\r\n 2.5\n"), (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(TotalVolumeText("", 0), "-----");
    // In mode 0 the total is the last volume less the first, 3 - 1 = 2, and not the sum of the
    // lines.
    EXPECT_EQ(TotalVolumeText("1\n3\n", 0), "2.000000");
    // A list that goes down says why it has no total.
    for (const char* falling : {"3\n1\n", " 0.03\r\n 0.02\r\n 0.01\r\n"})
        EXPECT_EQ(TotalVolumeText(falling, 0), kFallingVolumesText) << falling;
    // This list falls too, but with a negative volume in it the answer is the dashes and not the
    // text about falling volumes.
    EXPECT_EQ(TotalVolumeText("0\n-1\n", 0), "-----");
    // In mode 2 the lines are separate exchanges and add up, so a falling list is in order here.
    EXPECT_EQ(TotalVolumeText("0.5\n0.25\n", 2), "0.750000");
    EXPECT_EQ(CountListLines("1\n\n2\r\n"), 2);
}

// "Total volume of titrant required:" for lists that start at 0 ml, as the
// list edits write them. A line of 0 is a volume like any other: in single
// syringe mode the cell grows from the first target to the last, so from 0
// to 0.03 ml it takes 0.03 ml; the exchange volumes of the dual syringe
// modes add up, where 0 adds nothing.
TEST(TitrationFunctions, TotalsOfListsThatStartAtZero) {
    struct Case {
        std::vector<double> volumes;
        int mode;
        const char* total;
    } cases[] = {
        {{0, 0.01, 0.02, 0.03}, 0, "0.030000"},
        {{0, 1.5}, 0, "1.500000"},
        {{0.01, 0.02, 0.03}, 0, "0.020000"},
        {{0, 0.01, 0.02, 0.03}, 1, "0.060000"},
        {{0, 0.01, 0.02, 0.03}, 2, "0.060000"},
        {{0, 0}, 0, "-----"}, // nothing added
    };
    for (const Case& c : cases) {
        // The volumes go through ListText first, so the total is worked out from text as the edits
        // hold it.
        EXPECT_EQ(TotalVolumeText(ListText(c.volumes), c.mode), c.total)
            << ListText(c.volumes) << " mode " << c.mode;
    }
}

struct TitrationTest : ::testing::Test {
    FakePaneHost host;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    // Gives an empty text when no box was shown, so a check on the message fails plainly instead
    // of reading the back of an empty list.
    std::string Last() { return presenter.Boxes().empty() ? "" : presenter.Boxes().back().text; }
};

// A pump that tells a full stroke of nothing.
class EmptySyringe : public EmuSyringe {
public:
    using EmuSyringe::EmuSyringe;
    float GetMaxVolume() override { return 0.0f; }
};

class TitratorOf : public FakeTitrator {
public:
    // Starts with no syringes of its own, so the titrator has just the one handed in, or none for
    // null. It keeps the bare pointer, and the tests declare the syringe first so that it outlives
    // the titrator.
    explicit TitratorOf(Syringe* syringe) : FakeTitrator(0) {
        if (syringe) m_syringes.push_back(syringe);
    }
};

TEST_F(TitrationTest, OneSyringeIsEnoughForTheVolume) {
    FakeTitrator one(1);
    TitrationModel d(host, &one);
    d.enabled = 1;
    // Setting up asks the syringe's step mode and volume on the titrator's
    // worker; the volume shown is the one told.
    d.syringeVolume = 2.5;
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.SetUp(); }));
    EXPECT_EQ(d.syringeVolume, 1.0);
    // No list has been made yet. These seven dashes differ from the five that TotalVolumeText
    // gives for an empty text.
    EXPECT_EQ(d.totalText, "-------");
    EXPECT_EQ(presenter.Count(), 0u);

    // No syringe: nothing told, the volume handed in stays.
    TitratorOf none(nullptr);
    TitrationModel n(host, &none);
    n.enabled = 1;
    n.syringeVolume = 2.5;
    ASSERT_TRUE(ExchangeAndTake(n, [&] { n.SetUp(); }));
    EXPECT_EQ(n.syringeVolume, 2.5);
    EXPECT_EQ(presenter.Count(), 0u);

    // A syringe of no volume is reported when its answer comes.
    EmptySyringe empty("a0");
    TitratorOf told(&empty);
    TitrationModel z(host, &told);
    z.enabled = 1;
    z.syringeVolume = 2.5;
    ASSERT_TRUE(ExchangeAndTake(z, [&] { z.SetUp(); }));
    // The 0 the syringe told replaces the 2.5 handed in, unlike the case without a syringe, and
    // the user is told of it.
    EXPECT_EQ(z.syringeVolume, 0.0);
    EXPECT_NE(Last().find("reported that the syringe volume is zero"), std::string::npos);
}

TEST_F(TitrationTest, ChecksAndTheirMessages) {
    FakeTitrator titrator(2);
    TitrationModel d(host, &titrator);
    d.enabled = 1;
    d.mode = 0;
    d.cuvetteCapacity = 0;
    EXPECT_EQ(d.Validate(), 0);
    EXPECT_EQ(Last(), "Warning!\n\nThe entered volume of the Cuvette volume is zero!\n\nPlease "
                      "check the entered values and retry.\n\nIf in doubt, contact ORV Technical "
                      "Support at <support@example.org>.\n");
    // One field is put right at a time, so each refusal belongs to the next check.
    d.cuvetteCapacity = 5;
    d.initialVolume = 0;
    EXPECT_EQ(d.Validate(), 0);
    EXPECT_NE(Last().find("initial volume of solution in the cuvette is zero"), std::string::npos);

    d.initialVolume = 1.0;
    struct Case {
        std::vector<double> volumes;
        const char* fragment; // null: passes
    };
    // The cell holds 1.0 ml of at most 5 ml. Equal neighbours such as 1.0, 1.0 pass, as the list
    // may stand still but not fall; 0.5 lies below what is already in the cell, and 6.0 above what
    // it can take.
    const Case cases[] = {
        {{1.0, 1.5, 1.2}, "not monotonically increasing"},
        {{1.0, 1.0, 2.0}, nullptr},
        {{0.5, 1.0}, "less then the current volume"},
        {{1.0, 6.0}, "greater than the volume capacity"},
    };
    for (const Case& c : cases) {
        // Without this, Last() could still find the box of the case before.
        presenter.Clear();
        d.volumeList = c.volumes;
        EXPECT_EQ(d.Validate(), c.fragment ? 0 : 1);
        if (c.fragment) EXPECT_NE(Last().find(c.fragment), std::string::npos) << c.fragment;
        else EXPECT_EQ(presenter.Count(), 0u);
    }
    EXPECT_EQ(d.dimension.GetName(), "Volume -set");
    // The three values are those of the passing list 1.0, 1.0, 2.0. The refused lists after it
    // have two values each and did not replace the dimension.
    EXPECT_EQ(d.dimension.GetCount(), 3);

    d.mode = 1;
    d.initialConcentration = 0;
    d.syringeConcentration = 10;
    d.initialVolume = 2;
    struct Range {
        std::vector<double> list;
        bool ok;
    };
    // The cell starts at 0 and the syringe holds 10, so adding from it can raise the concentration
    // towards 10. Going from 5 back to 0 or up to 12 is out of reach.
    for (const Range& r : {Range{{0, 5}, true}, Range{{5, 0}, false}, Range{{0, 12}, false}}) {
        presenter.Clear();
        // Text and list are set alike, so the check sees the same concentrations whichever of the
        // two it reads.
        d.concentrationsText = ListText(r.list);
        d.concentrationList = r.list;
        EXPECT_EQ(d.Validate(), r.ok ? 1 : 0);
        const std::string head =
            "Warning!\n\nThe chosen range of concentrations is incompatible with the "
            "initial\ncuvette and/or the syringe concentations.\n";
        if (!r.ok) {
            EXPECT_EQ(Last().substr(0, head.size()), head);
        }
    }
}

TEST_F(TitrationTest, ModeOneBuildsConcentrationsAndVolumes) {
    FakeTitrator titrator(2);
    TitrationModel d(host, &titrator);
    d.enabled = 1;
    d.mode = 1;
    d.initialVolume = 2;
    d.initialConcentration = 0;
    d.syringeConcentration = 10;
    d.from = 0;
    d.to = 5;
    d.step = 5;
    d.GenerateList();
    EXPECT_EQ(d.concentrationsText, " 0.000000\r\n 5.000000\r\n");
    // Converts and checks in one go: with 2 ml in the cell and a syringe of 10, the target 5 takes
    // 1.0 ml, and valid and the dimension are set as well.
    d.OnToVolumes();
    ExpectNear(d.volumeList, {0.0, 1.0});
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.dimension.GetName(), "Concentration -set");
    // The same numbers the other way: the typed volume of 1.0 ml gives 5.0, with the starting
    // concentration 0 in front.
    d.mode = 2;
    d.volumesText = ListText({1.0});
    d.ComputeConcentrations(true);
    ExpectNear(d.concentrationList, {0.0, 5.0});
}

TEST_F(TitrationTest, CorrectionToWholeStepsAndTheDimensionFromCorrectedValues) {
    FakeTitrator titrator(2);
    TitrationModel d(host, &titrator);
    d.enabled = 1;
    // Not corrected before the titrator has told its syringe's step mode.
    d.mode = 2;
    d.syringeVolume = 1.0;
    d.autoCorrect = 1;
    d.volumeList = {0.12345};
    // How far one step moves is not known yet, so the call answers 0, says why, and leaves the
    // list untouched.
    EXPECT_EQ(d.CorrectVolumes(), 0);
    EXPECT_NE(Last().find("step mode"), std::string::npos);
    ExpectNear(d.volumeList, {0.12345});
    // Setting up asks it.
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.SetUp(); }));
    ASSERT_EQ(d.Steps(), 1000);
    // The fields are set again so that this case does not depend on what setting up left in them.
    d.mode = 2;
    d.syringeVolume = 1.0;
    d.initialVolume = 2.0;
    d.initialConcentration = 0;
    d.syringeConcentration = 10;
    d.autoCorrect = 1;
    d.volumeList = {0.12345};
    ASSERT_EQ(d.CorrectVolumes(), 1);
    // 1000 steps over 1.0 ml make 0.001 ml a step, so 0.12345 ml is 123.45 steps and becomes 123
    // steps.
    ExpectNear(d.volumeList, {0.123});

    FakeTitrator half(2, true);
    TitrationModel h(host, &half);
    h.enabled = 1;
    ASSERT_TRUE(ExchangeAndTake(h, [&] { h.SetUp(); }));
    ASSERT_EQ(h.Steps(), 2000);
    h.mode = 2;
    h.syringeVolume = 1.0;
    h.initialVolume = 2.0;
    h.autoCorrect = 1;
    h.volumeList = {0.12345};
    ASSERT_EQ(h.CorrectVolumes(), 1);
    // 2000 steps make 0.0005 ml a step, and 0.12345 ml is 246.9 steps. The result of 247 steps
    // shows rounding to the nearest step, as cutting off would give 0.123.
    ExpectNear(h.volumeList, {0.1235});

    // Correction works on exchange volumes, so in mode 0 it is refused while autoCorrect is on.
    // With autoCorrect off there is nothing to do and the call succeeds.
    d.mode = 0;
    EXPECT_EQ(d.CorrectVolumes(), 0);
    d.autoCorrect = 0;
    EXPECT_EQ(d.CorrectVolumes(), 1);

    // Exchange volumes of 0.12345 ml: the dimension holds the concentration
    // the corrected volume reaches.
    d.mode = 2;
    d.autoCorrect = 1;
    d.volumesText = ListText({0.12345});
    ASSERT_EQ(d.Validate(), 1);
    ASSERT_EQ(d.dimension.GetCount(), 2);
    // The corrected 0.123 ml gives 0.615, where the typed 0.12345 ml would give 0.61725. The first
    // entry is the starting concentration, which makes the count 2.
    EXPECT_FLOAT_EQ(d.dimension[1], static_cast<float>(10 * 0.123 / 2.0));
}

// "Generate Dimension" makes the dimension from checked lists, and a
// refusal says what is wrong, not only that it failed: an initial volume of
// 0 ml cannot be one, as the beam must pass through solution.
TEST_F(TitrationTest, GenerateDimensionSaysWhyItMadeNone) {
    FakeTitrator titrator(2);
    struct Case {
        const char* what;
        std::function<void(TitrationModel&)> set;
        const char* reason; // null: the dimension is made, no box
    } cases[] = {
        {"initial volume 0", [](TitrationModel& d) { d.initialVolume = 0; },
         "The entered initial volume of solution in the cuvette is zero!\n\nThe initial volume "
         "of the solution in the cuvette should be\nsufficient to be completely be illuminated "
         "by the light beam.\n"},
        {"cuvette capacity 0", [](TitrationModel& d) { d.cuvetteCapacity = 0; },
         "The entered volume of the Cuvette volume is zero!"},
        {"no target volumes", [](TitrationModel& d) { d.volumeList.clear(); },
         "There are no target volumes"},
        {"a target below the cell's volume",
         [](TitrationModel& d) { d.volumeList = {0, 0.01, 0.02, 0.03}; },
         "less then the current volume in the cell"},
        {"no target concentrations",
         [](TitrationModel& d) {
             d.mode = 1;
             d.concentrationsText.clear();
             d.concentrationList.clear();
         },
         "There are no target concentrations"},
        {"exchange volumes not converted",
         [](TitrationModel& d) {
             // The volumes are there in text and list, but no concentrations were made from them,
             // so the message has to point to the conversion button.
             d.mode = 2;
             d.volumesText = ListText({0.1});
             d.volumeList = {0.1};
             d.concentrationList.clear();
         },
         "\"-->\""},
        {"checked volumes", [](TitrationModel&) {}, nullptr},
    };
    for (const Case& c : cases) {
        presenter.Clear();
        // A new model for each case starts from values that pass every check, so the one thing
        // set() spoils is what the refusal is about.
        TitrationModel d(host, &titrator);
        d.enabled = 1;
        d.mode = 0;
        d.cuvetteCapacity = 5;
        d.initialVolume = 1.0;
        d.syringeConcentration = 10;
        d.volumeList = {1.0, 1.5, 2.0};
        c.set(d);
        d.OnGenerateDimension();
        if (!c.reason) {
            EXPECT_EQ(presenter.Count(), 0u) << c.what << ": " << Last();
            EXPECT_EQ(d.dimension.GetName(), "Volume -set") << c.what;
            EXPECT_EQ(d.dimension.GetCount(), 3) << c.what;
            continue;
        }
        // The general failure and its reason come in one box, not in two that follow each other.
        ASSERT_EQ(presenter.Count(), 1u) << c.what;
        const std::string head = "Warning!\n\nThe dialog failed to create a sensible Dimension.\n";
        EXPECT_EQ(Last().substr(0, head.size()), head) << c.what;
        EXPECT_NE(Last().find(c.reason), std::string::npos) << c.what << ":\n" << Last();
        // A refusal leaves no dimension behind, not even a part of one.
        EXPECT_EQ(d.dimension.GetCount(), 0) << c.what;
    }
}

TEST_F(TitrationTest, StepAndEnableFailures) {
    TitrationModel d(host, nullptr);
    d.enabled = 1;
    d.mode = 1;
    d.concentrationList = {1, 2};
    d.step = -1;
    d.GenerateList();
    EXPECT_EQ(Last(), "Step must me positive.");
    // The refused step keeps the list the user already had.
    EXPECT_EQ(d.concentrationList, (std::vector<double>{1, 2}));
    // With no titrator there is nothing to wait for, so enabled is back at 0 as soon as the call
    // returns.
    d.EnableTitration();
    EXPECT_EQ(d.enabled, 0);
    FakeTitrator broken(2);
    broken.initialiseOk = false;
    TitrationModel b(host, &broken);
    b.enabled = 1;
    // Here the failure is known when the titrator's answer is taken, so the test has to wait
    // before it looks at enabled and the message.
    ASSERT_TRUE(ExchangeAndTake(b, [&] { b.EnableTitration(); }));
    EXPECT_EQ(b.enabled, 0);
    EXPECT_EQ(Last(), "An error occurred.\n\nThe titrator system failed initialisation.\n");
}

TEST_F(TitrationTest, EnabledStatesByMode) {
    TitrationModel d(host, nullptr);
    d.enabled = 1;
    d.mode = 0;
    auto e = d.GetEnables();
    EXPECT_TRUE(e.all && e.generate && !e.concentrations && !e.toVolumes && !e.toConcentrations);
    d.mode = 1;
    e = d.GetEnables();
    EXPECT_TRUE(e.concentrations && e.generate && e.toVolumes && !e.toConcentrations);
    d.mode = 2;
    e = d.GetEnables();
    // In mode 2 the user types exchange volumes, so generating a list and its from edit are off,
    // and the conversion runs from volumes to concentrations.
    EXPECT_TRUE(e.concentrations && !e.generate && e.toConcentrations && !e.fromEdit);
    // A mode outside 0 to 2 turns the controls off as a whole.
    d.mode = 7;
    EXPECT_FALSE(d.GetEnables().all);
    d.unitIndex = 3;
    EXPECT_EQ(d.UnitText(), "(uM)");
}

TEST_F(TitrationTest, SaveAsDefaultOnlyWhenValid) {
    // The process number keeps test runs side by side out of each other's folder, and the removal
    // below clears what a broken run left.
    const fs::path folder = fs::temp_directory_path() / ("qm_titr_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    host.userFolder = folder.string();
    TitrationModel d(host, nullptr);
    d.SaveAsDefault();
    EXPECT_EQ(Last(), "The current titration settings are not valid.\n");
    d.valid = 1;
    d.dimension = Dimension("Volume -set", 2.0f);
    // Saving asks first, so the answer has to be queued before the call.
    presenter.QueueAnswer(IDYES);
    d.SaveAsDefault();
    EXPECT_TRUE(fs::exists(folder / "Orvane/Quellmark/Dimensions/Titration.conf"));
    fs::remove_all(folder);
}

} // namespace

namespace {

// A titrator whose exchanges take their time, and that sees a second
// thread come in while one is inside.
class WatchedTitrator : public FakeTitrator {
public:
    WatchedTitrator() : FakeTitrator(2) {}
    bool IsConnected() override { return Timed([] { return true; }); }
    bool Initialise() override { return Timed([] { return true; }); }
    // Calls the base class by name inside Timed, so the count goes up once for this exchange and
    // is not mistaken for a second thread.
    int GetSyringeCount() override { return Timed([this] { return FakeTitrator::GetSyringeCount(); }); }
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> exchanges{0};

private:
    // Each exchange takes its time; a second thread inside meanwhile is seen.
    template <class F> std::invoke_result_t<F> Timed(F f) {
        // The thread counts as inside from here until after f() has run, so another thread that
        // enters during the sleep gets 2.
        const int now = ++inside;
        int seen = most.load();
        // Raises most to now unless another thread has already stored as much. A failed exchange
        // loads the current value into seen, and the test is made again with it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++exchanges;
        auto answer = f();
        --inside;
        return answer;
    }
};

} // namespace

// One exchange with a titrator at a time, whoever asks: two links over one
// titrator (the page's link, and the one that replaces it while the first
// one's question is still out) never drive it at once.
TEST(TitratorLinks, TwoLinksOverOneTitratorTakeTurns) {
    // Declared before the links, so it is still there when they are destroyed.
    WatchedTitrator titrator;
    using Q = TitratorLink::Question;
    const auto waitFor = [](TitratorLink& link) {
        // The time limit turns a link that never finishes into a failed check instead of a test
        // that hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (link.Busy() && std::chrono::steady_clock::now() < until) {
            link.Take();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !link.Busy();
    };
    auto first = std::make_unique<TitratorLink>(&titrator);
    TitratorLink second(&titrator);
    for (int round = 0; round < 10; ++round) {
        // Both links get their questions before either is waited for, so their exchanges compete
        // for the titrator.
        for (TitratorLink* link : {first.get(), &second}) {
            link->Ask(Q::Connected);
            link->Ask(Q::Initialise);
            link->Ask(Q::Volume);
        }
        ASSERT_TRUE(waitFor(*first));
        ASSERT_TRUE(waitFor(second));
    }
    // The page goes with its question out; the next link asks at once.
    first->Ask(Q::Initialise);
    first.reset();
    second.Ask(Q::Initialise);
    ASSERT_TRUE(waitFor(second));
    // The question of the link that went may still be running. It has to end before the counts are
    // read and before the titrator is destroyed.
    EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
    // Shows that exchanges really took place, as a titrator nobody drove would pass the next check
    // too.
    EXPECT_GT(titrator.exchanges.load(), 40);
    EXPECT_EQ(titrator.most.load(), 1);
}
