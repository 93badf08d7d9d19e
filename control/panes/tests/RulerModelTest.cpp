/*
 * Checks the ruler's mapping from values to pixels, its value line, ticks and markers, and the
 * edit field that drives it. SetRange on the edit passes the range to the ruler, which widens it
 * by a margin; SetValue on the edit then moves the value line and, if needed, the range. The
 * expected pixels follow from the fixed geometry in the fixture.
 */
#include "panes/RulerModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct RulerTest : ::testing::Test {
    RulerModel ruler;
    RulerEditModel edit;
    void SetUp() override {
        ruler.SetGeometry(222, 40); // inner: 1..221, 220 pixels
        edit.SetRuler(&ruler);
    }
};

TEST_F(RulerTest, RangeGetsMarginAndValueLineNeedsARange) {
    // Before a range is set there is no scale to place a value on, so both calls refuse it.
    EXPECT_FALSE(ruler.SetMarkerValue(250));
    EXPECT_EQ(edit.SetValue(250), 0);
    edit.SetRange(200, 300, "%5.1f");
    EXPECT_EQ(edit.charClasses, kCharFloat);
    EXPECT_EQ(ruler.Edit(), &edit);
    // The margin is 5 percent of the width at each end, 5 for a width of 100.
    EXPECT_DOUBLE_EQ(ruler.Scale().GetMin(), 195);
    EXPECT_DOUBLE_EQ(ruler.Scale().GetMax(), 305);
    // 110 nm over 220 pixels.
    EXPECT_DOUBLE_EQ(ruler.XOf(195), 1);
    // Two pixels per nm from the left edge at 1: 1 + (250 - 195) * 2 = 111.
    EXPECT_DOUBLE_EQ(ruler.XOf(250), 111);
    EXPECT_EQ(edit.SetValue(250), 1);
    EXPECT_EQ(edit.Text(), "250.0");
    EXPECT_EQ(ruler.ValueLine(), (PixelRect{111, 1, 112, 39}));
    // Off the scale: the line sits at the nearer end.
    EXPECT_TRUE(ruler.SetMarkerValue(100));
    EXPECT_DOUBLE_EQ(ruler.Value(), 195);
    EXPECT_EQ(ruler.ValueLine().left, 1);
}

TEST_F(RulerTest, ValueOutsideSlidesTheRange) {
    edit.SetRange(200, 300, "%5.1f");
    struct Case {
        double v, low, high;
    };
    // The range keeps its width of 100 and slides just far enough for the value to lie on its
    // nearer end. The cases share one edit, so order matters: 150 lies inside the 100 to 200 left
    // by the case before and moves nothing.
    for (const Case& c : {Case{350, 250, 350}, Case{100, 100, 200}, Case{150, 100, 200}}) {
        edit.SetValue(c.v);
        EXPECT_DOUBLE_EQ(edit.Low(), c.low) << c.v;
        EXPECT_DOUBLE_EQ(edit.High(), c.high) << c.v;
        EXPECT_DOUBLE_EQ(edit.GetValue(), c.v);
    }
    edit.SetRange(200, 300, nullptr);
    edit.SetValue(350);
    // The ruler must follow the slide: the range is now 250 to 350, with the margin 245 to 355,
    // and the line lies at 1 + 105 * 2 = 211.
    EXPECT_DOUBLE_EQ(ruler.Scale().GetMax(), 355);
    EXPECT_EQ(ruler.ValueLine().left, ruler.PixelOf(350));
    EXPECT_GT(ruler.ValueLine().left, 200);
}

TEST_F(RulerTest, TicksCoverTheScale) {
    edit.SetRange(200, 300, nullptr);
    const auto major = ruler.MajorTicks();
    ASSERT_FALSE(major.empty());
    for (const RulerTick& t : major) {
        // The small allowance covers rounding when tick values are computed.
        EXPECT_LE(t.value, 305 + 1e-9);
        EXPECT_EQ(t.x, ruler.PixelOf(t.value));
    }
    EXPECT_GT(ruler.MinorTicks().size(), major.size());
    EXPECT_EQ(RulerModel::TickLabel(250), "250.0");
}

TEST_F(RulerTest, MarkersFollowRangeAndSelection) {
    edit.SetRange(200, 300, nullptr);
    ASSERT_TRUE(ruler.AddMarker(210));
    ASSERT_TRUE(ruler.AddMarker(290));
    EXPECT_FALSE(ruler.AddMarker(400));
    // Copied, not referenced, because this marker is dropped later and its old rect is compared at
    // the end.
    const PixelRect first = ruler.Markers()[0].rect;
    EXPECT_EQ(first.right - first.left, RulerModel::kMarkerSize);
    EXPECT_EQ(ruler.FindMarkerAt(first.left + 6, 5), &ruler.Markers()[0]);

    // Click (the point is moved by -1, -1), shift adds, plain click on nothing clears.
    ruler.Click(first.left + 7, 6, false);
    EXPECT_TRUE(ruler.Markers()[0].selected);
    const PixelRect second = ruler.Markers()[1].rect;
    ruler.Click(second.left + 7, 6, true);
    EXPECT_TRUE(ruler.Markers()[0].selected && ruler.Markers()[1].selected);
    ruler.Click(second.left + 7, 6, false);
    EXPECT_FALSE(ruler.Markers()[0].selected);
    ruler.Click(0, 30, false);
    EXPECT_FALSE(ruler.Markers()[1].selected);
    // The corners are given in reverse, right before left and bottom before top, as when dragging
    // up and to the left; the selection must cope with that.
    const PixelRect band{second.right, 20, first.left, 0};
    ruler.Click(0, 30, true, &band);
    EXPECT_TRUE(ruler.Markers()[0].selected && ruler.Markers()[1].selected);

    // A new range keeps the marker on it, drops the other.
    edit.SetRange(250, 350, nullptr);
    // The new scale is 245 to 355, so 210 falls off it and 290 moves to 1 + 45 * 2 = 91. The
    // dropped rect is the one the marker had under the old range.
    ASSERT_EQ(ruler.Markers().size(), 1u);
    EXPECT_DOUBLE_EQ(ruler.Markers()[0].value, 290);
    EXPECT_EQ(ruler.Markers()[0].rect.left, static_cast<int>(std::lround(ruler.XOf(290) - 6)));
    EXPECT_EQ(ruler.TakeDroppedRects(), std::vector<PixelRect>{first});
}

TEST(RulerEdit, TypedCharactersByClass) {
    struct Case {
        char32_t ch;
        bool floatEdit;
    };
    // Float entry takes e and E for the exponent but not a, although a is a hex digit as well;
    // backspace has to pass or typing could not be corrected.
    for (const Case& c : {Case{'5', true}, Case{'e', true}, Case{'E', true}, Case{'-', true},
                          Case{'.', true}, Case{'\b', true}, Case{'k', false}, Case{'a', false},
                          Case{'_', false}, Case{' ', false}})
        EXPECT_EQ(AcceptsChar(kCharFloat, c.ch), c.floatEdit) << static_cast<int>(c.ch);
    EXPECT_TRUE(AcceptsChar(kCharHex, 'f'));
    EXPECT_TRUE(AcceptsChar(kCharUnderscore, '_'));
    EXPECT_FALSE(AcceptsChar(kCharDigits, 'x'));
}

} // namespace
