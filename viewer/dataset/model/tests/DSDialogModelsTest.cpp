// The small dialogs' values: numbers in the edits, the plot limits on linear
// and logarithmic axes, the property list and the range edit's characters.

#include "viewer/dataset/DSDialogModels.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <string>

TEST(DSDialogModelsTest, EditNumbersReadOnlyWholeFiniteFloats) {
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"2.5", true, 2.5f}, {"  -0.125 ", true, -0.125f}, {"1e-3", true, 1e-3f},
        {"", false, 0}, {"2.5x", false, 0}, {"abc", false, 0}, {"1e40", false, 0}, {"- 1", false, 0},
    };
    for (const auto& c : cases) {
        const std::optional<float> value = DialogFloat(c.text);
        EXPECT_EQ(value.has_value(), c.ok) << c.text;
        if (c.ok && value) {
            EXPECT_EQ(*value, c.value) << c.text;
        }
    }
    EXPECT_EQ(DialogNumberText(0.01f), "0.01");
    EXPECT_EQ(DialogNumberText(1234567.0), "1.23457e+06");
}

TEST(DSDialogModelsTest, PlotLimitsShowValuesAndSendLogarithmsOnALogAxis) {
    // A logarithmic y axis at -2 .. 1 shows 0.01 and 10 and sends -2 and 1 back.
    const SetRangesModel model(200.0, 250.0, -2.0, 1.0, 0, 1);
    const auto shown = model.InitialTexts();
    EXPECT_EQ(shown[0], "200");
    EXPECT_EQ(shown[1], "250");
    EXPECT_EQ(shown[2], "0.01");
    EXPECT_EQ(shown[3], "10");
    const auto read = model.Read(shown);
    ASSERT_TRUE(read.valid);
    EXPECT_DOUBLE_EQ(read.limits[0], 200.0);
    EXPECT_DOUBLE_EQ(read.limits[1], 250.0);
    EXPECT_NEAR(read.limits[2], -2.0, 1e-6);
    EXPECT_NEAR(read.limits[3], 1.0, 1e-6);
    // A linear axis takes negative limits as they are.
    const auto linear = model.Read({"-5", "7.5", "0.1", "100"});
    ASSERT_TRUE(linear.valid);
    EXPECT_DOUBLE_EQ(linear.limits[0], -5.0);
    EXPECT_NEAR(linear.limits[3], 2.0, 1e-12);
}

TEST(DSDialogModelsTest, PlotLimitsRefuseTextAndLimitsNotAboveZeroOnALogAxis) {
    const SetRangesModel logX(0.0, 3.0, -1.0, 1.0, 1, 0);
    const struct {
        std::array<std::string, 4> texts;
        int field;
        const char* message;
    } cases[] = {
        {{"1", "1000", "abc", "1"}, 2, kEnterNumberText},
        {{"1", "", "-1", "1"}, 1, kEnterNumberText},
        {{"0", "1000", "-1", "1"}, 0, SetRangesModel::kLogLimitText},
        {{"1", "-10", "-1", "1"}, 1, SetRangesModel::kLogLimitText},
        // A minimum above (or at) its maximum would leave the plot as it is.
        {{"1000", "10", "-1", "1"}, 0, SetRangesModel::kMinAboveMaxText},
        {{"1", "1000", "2", "-1"}, 2, SetRangesModel::kMinAboveMaxText},
        {{"1", "1000", "2", "2"}, 2, SetRangesModel::kMinAboveMaxText},
    };
    for (const auto& c : cases) {
        const auto read = logX.Read(c.texts);
        EXPECT_FALSE(read.valid) << c.texts[0] << " " << c.texts[1];
        EXPECT_EQ(read.field, c.field);
        EXPECT_EQ(read.message, c.message);
    }
    // The y axis is linear: its negative limit is fine.
    EXPECT_TRUE(logX.Read({"1", "1000", "-1", "1"}).valid);
}

TEST(DSDialogModelsTest, PropertyNamesAreTheFirstWordsInOrder) {
    DataStore store(true);
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HT -volts");
    store.AddProperty("Absorbance");
    Dimension x("Wavelength", 2);
    store.AddDimension(x);
    const std::vector<std::string> expected{"CircularDichroism", "HT", "Absorbance"};
    EXPECT_EQ(SelectablePropertyNames(store), expected);
    EXPECT_TRUE(SelectablePropertyNames(DataStore(true)).empty());
}

TEST(DSDialogModelsTest, RangeEditTakesTheCharactersOfOneSignedDecimalNumber) {
    auto type = [](const std::string& keys) {
        std::string text;
        for (char c : keys)
            if (RangeEditAccepts(text, c) && c != 8 && c != 127)
                text += c;
        return text;
    };
    EXPECT_EQ(type("-1.5"), "-1.5");
    EXPECT_EQ(type("-1.5.-"), "-1.5"); // a second point, a minus after a digit
    EXPECT_EQ(type("1-2"), "12");
    EXPECT_EQ(type("2e+3 a,"), "23");
    EXPECT_TRUE(RangeEditAccepts("12", 8));
    EXPECT_TRUE(RangeEditAccepts("12", 127));
    EXPECT_FALSE(RangeEditAccepts("", '+'));
}
