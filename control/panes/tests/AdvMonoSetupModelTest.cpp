/*
 * Checks how a wavelength list is generated, edited and turned into the axis of a scan. Limits and
 * a step, or a single wavelength, become a list of values, and Validate turns that list into a
 * labelled axis, which can be read back to find the scan mode it stands for. Invalid input has to
 * leave the earlier list or axis as it was and explain itself in a recorded box. The model is a
 * plain object here, so its fields are set directly and the order of calls is up to each test.
 */
#include "panes/AdvMonoSetupModel.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

struct AdvMonoTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AdvMonoSetupModel model;
    // Sets what the three edit fields would hold; nothing is generated until GenerateList or Open
    // is called.
    void Range(double start, double end, double step) {
        model.start = start;
        model.end = end;
        model.step = step;
    }
};

// Lists run from high to low whatever the order of the limits, and both ends are included, so 300
// to 200 in steps of 1 is 101 values.
TEST_F(AdvMonoTest, GenerateOrdersLimitsAndSteps) {
    struct Case {
        double start, end, step;
        size_t count;
        double first, last, shownStep;
    };
    // Step 0 becomes 0.1, giving 1001 values. 100 to 50 has its upper limit raised to 160, giving
    // 111. For 1750 to 0 a step of 0.1 would mean 17501 values, so it is widened to 0.2, giving
    // 8751. The adjusted step is written back for the user to see.
    for (const Case& c : {Case{300, 200, 0, 1001, 300, 200, 0.1}, Case{200, 300, 1, 101, 300, 200, 1},
                          Case{100, 50, 1, 111, 160, 50, 1},
                          Case{1750, 0, 0.1, 8751, 1750, 0, 0.2}}) {
        Range(c.start, c.end, c.step);
        ASSERT_TRUE(model.GenerateList());
        ASSERT_EQ(model.values.size(), c.count) << c.start;
        EXPECT_NEAR(model.values.front(), c.first, 1e-9);
        EXPECT_NEAR(model.values.back(), c.last, 1e-6);
        EXPECT_DOUBLE_EQ(model.step, c.shownStep);
    }
    EXPECT_EQ(presenter.Count(), 0u);

    Range(300, 200, -1);
    // Kept to show that a refused step does not clear the list already there.
    const auto before = model.values;
    EXPECT_FALSE(model.GenerateList());
    EXPECT_EQ(model.values, before);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, "Step must be positive.");

    // In mode 0 the range is not looked at, so the step of -1 still in place does no harm.
    model.scanMode = 0;
    model.singleWavelength = 280;
    ASSERT_TRUE(model.GenerateList());
    EXPECT_EQ(model.values, std::vector<double>{280});
    EXPECT_EQ(model.CountText(), "1");
    EXPECT_EQ(AdvMonoSetupModel::ValueText(280), " 280.0");
}

TEST_F(AdvMonoTest, AppendedGenerationsValidateAsAList) {
    model.appendToList = true;
    Range(300, 290, 5);
    ASSERT_TRUE(model.GenerateList());
    Range(300, 290, 5);
    ASSERT_TRUE(model.GenerateList());
    // Appending neither sorts nor drops duplicates; the second pass starts again at 300.
    EXPECT_EQ(model.values, (std::vector<double>{300, 295, 290, 300, 295, 290}));
    model.scanMode = 1;
    model.entranceEdit = 2.0;
    model.noFlyback = true;
    ASSERT_TRUE(model.Validate());
    // The joined list is no longer one even range, so Validate moves from mode 1 to list mode 2.
    EXPECT_EQ(model.scanMode, 2);
    EXPECT_EQ(model.axis.GetCount(), 6);
    EXPECT_EQ(model.axis.GetName(), "Wavelength -en 2.000000 -ex 2.000000 -iter -noflyback");
    EXPECT_FALSE(model.separateExit);
}

TEST_F(AdvMonoTest, ValidateLabelsByBandwidths) {
    struct Case {
        bool showExit;
        double en, ex;
        const char* label;
        bool separate;
    };
    // With the exit field hidden, the 3 in it is ignored and the entrance width serves for both
    // slits. Validate takes the single wavelength itself, without GenerateList being called first.
    for (const Case& c : {Case{true, 1.5, 3, "Wavelength -en 1.500000 -ex 3.000000 -iter", true},
                          Case{false, 1.5, 3, "Wavelength -en 1.500000 -ex 1.500000 -iter", false}}) {
        model.showExitBandwidth = c.showExit;
        model.entranceEdit = c.en;
        model.exitEdit = c.ex;
        model.scanMode = 0;
        model.singleWavelength = 250;
        ASSERT_TRUE(model.Validate());
        EXPECT_EQ(model.axis.GetName(), c.label);
        EXPECT_EQ(model.separateExit, c.separate);
        EXPECT_FLOAT_EQ(model.axis[0], 250);
    }
    AdvMonoSetupModel fresh;
    // A negative entrance bandwidth means there is none, and the label then carries no -en or -ex.
    fresh.entranceBandwidth = -1;
    fresh.entranceEdit = -1;
    fresh.values = {300};
    fresh.scanMode = 2;
    ASSERT_TRUE(fresh.Validate());
    EXPECT_EQ(fresh.axis.GetName(), "Wavelength -iter");
}

// An empty list is refused before the axis is touched, so the earlier axis stays in use.
TEST_F(AdvMonoTest, EmptyListDoesNotValidate) {
    model.scanMode = 2;
    const Dimension before = model.axis;
    EXPECT_FALSE(model.Validate());
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, AdvMonoSetupModel::kCannotValidateText);
    EXPECT_EQ(model.axis.GetName(), before.GetName());
}

TEST_F(AdvMonoTest, ReadAxisAndOpenAndDelete) {
    struct Case {
        std::vector<float> values;
        int mode;
    };
    // One value reads as mode 0, even spacing as mode 1, uneven spacing as mode 2. Two values are
    // always evenly spaced.
    for (const Case& c : {Case{{300}, 0}, Case{{300, 250}, 1}, Case{{300, 299, 298}, 1},
                          Case{{300, 299, 290}, 2}}) {
        Dimension d("Wavelength", static_cast<int>(c.values.size()));
        for (size_t k = 0; k < c.values.size(); ++k) d[static_cast<int>(k)] = c.values[k];
        ASSERT_TRUE(model.ReadAxis(d));
        EXPECT_EQ(model.scanMode, c.mode) << c.values.size();
    }
    EXPECT_FALSE(model.ReadAxis(Dimension()));

    Dimension list("Wavelength", 4);
    // Gives 300, 297, 288 and 273, which no single step could produce.
    for (int k = 0; k < 4; ++k) list[k] = 300.0f - 3.0f * static_cast<float>(k * k);
    model.SetAxis(list, 2);
    model.Open();
    ASSERT_EQ(model.values.size(), 4u);
    EXPECT_FALSE(model.GenerateEnabled());
    // Row numbers refer to the list before deletion. The repeated 2 removes one row only, and 9
    // lies past the end and is ignored, so rows 0 and 2 go.
    model.DeleteRows({2, 0, 2, 9});
    EXPECT_EQ(model.values, (std::vector<double>{297, 273}));
    // Two values would read as an even range, but deleting rows does not change the mode.
    EXPECT_EQ(model.scanMode, 2);
    EXPECT_EQ(model.CountText(), "2");
    ASSERT_TRUE(model.Validate());
    EXPECT_EQ(model.axis.GetCount(), 2);

    // In mode 1 Open builds the list from the limits and ignores the axis values: 320 to 200 in
    // steps of 1 is 121.
    model.SetAxis(list, 1);
    Range(320, 200, 1);
    model.Open();
    EXPECT_EQ(model.values.size(), 121u);
}

} // namespace
