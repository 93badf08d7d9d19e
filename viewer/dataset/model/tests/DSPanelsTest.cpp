// The side panels' lists and the auxiliary-dimension slider, without windows.

#include "viewer/dataset/DSPanels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills an evenly spaced axis, value i being first + step * i: twelve values from 0 in steps of
// 0.5 end at 5.5.
Dimension Values(const std::string& name, int count, float first, float step) {
    Dimension d(name, count);
    for (int i = 0; i < count; ++i)
        d[i] = first + step * static_cast<float>(i);
    return d;
}

// Wavelength x 3 temperatures x 12 times; the value says where it lies.
DataStore CubeStore() {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    store.AddDimension(Values("Wavelength", 5, 200, 10));
    store.AddDimension(Values("Temperature", 3, 20, 5));
    store.AddDimension(Values("Time", 12, 0, 0.5f));
    for (int time = 0; time < 12; ++time) {
        // SetDataValue is given only the point index k along dimension 0, so the positions on
        // dimensions 2 and 1 must be set first; otherwise the rows would overwrite each other.
        store.SetDimensionPosition(2, time);
        for (int t = 0; t < 3; ++t) {
            store.SetDimensionPosition(1, t);
            for (int k = 0; k < 5; ++k)
                store.SetDataValue(0, 0, k, static_cast<float>(100 * time + 10 * t + k));
        }
    }
    store.selection.Reset(store);
    return store;
}

} // namespace

TEST(DSPanelsTest, DimensionPairsNeedTwoValuesAndPadTheNames) {
    DataStore one(true);
    one.AddProperty("Voltage");
    one.AddDimension(Values("Time", 4, 0, 1));
    one.selection.Reset(one);
    const auto single = BuildDimensionPairs(one);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single.at(0).text, "Time");
    // With no second dimension to run the traces over, the pair still exists and marks its trace
    // side with -1.
    EXPECT_EQ(single.at(0).trace, -1);

    DataStore store(true);
    store.AddProperty("CircularDichroism");
    store.AddDimension(Values("Wavelength", 5, 200, 10));
    store.AddDimension(Values("Temperature", 3, 20, 5));
    store.AddDimension(Values("Repeat", 1, 1, 1)); // one value: never x
    store.selection.Reset(store);
    const auto pairs = BuildDimensionPairs(store);
    ASSERT_EQ(pairs.size(), 2u);
    // The first name is padded after its semicolon to the longest name: "Wavelength" is one letter
    // shorter than "Temperature", so it gets two spaces where the other row has one.
    EXPECT_EQ(pairs.at(0).text, "Wavelength;  Temperature");
    EXPECT_EQ(pairs.at(0).x, 0);
    EXPECT_EQ(pairs.at(0).trace, 1);
    EXPECT_EQ(pairs.at(1).text, "Temperature; Wavelength");
    for (const auto& [k, pair] : pairs)
        EXPECT_NE(pair.x, 2) << k;
}

TEST(DSPanelsTest, PropertyItemsByKindAndUnit) {
    DataStore store(true);
    // Four properties give five rows below, so a row's index is not its property's index; the code
    // packed in item.data has to be decoded to find the property.
    for (const char* p : {"Absorbance -base", "Absorbance", "HT", "CircularDichroism -mdeg"})
        store.AddProperty(p);
    store.AddDimension(Values("Wavelength", 3, 200, 1));
    const std::vector<DSPropertyItem> items = BuildPropertyItems(store);
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Reference", "Transmission", "Absorbance", "HV", "CircularDichroism"}));
    // Reference has no place among the numbered types and carries -1.
    EXPECT_EQ(TypeOfItem(items[0].data), -1);
    EXPECT_EQ(PropertyOfItem(items[2].data), 1);
    EXPECT_EQ(TypeOfItem(items[1].data), 1); // the row within the Absorbance group
    EXPECT_EQ(TypeOfItem(items[2].data), 2);
    EXPECT_EQ(PropertyOfItem(items[4].data), 3);
}

TEST(DSPanelsTest, SliderPicksTheLargestOtherDimensionAndKeepsAPositionPerWindow) {
    // Both windows share one store, while each DSWindowAxes keeps its own slider position, passed
    // in and updated by the calls.
    DataStore store = CubeStore();
    DSWindowAxes first{0, 1, 0, -1, 0};
    DSWindowAxes second{0, 1, 0, -1, 0};
    // Wavelength and Temperature are taken as x and trace, which leaves Time with its 12 values.
    const DSAuxSlider slider = SetupAuxSlider(store, first);
    EXPECT_EQ(slider.auxDim, 2);
    EXPECT_EQ(slider.count, 12);
    EXPECT_EQ(slider.name, "Time");
    EXPECT_EQ(slider.valueText, "0.000000");

    CDataSet current;
    ASSERT_TRUE(current.ExtractTraces(store, 0, 1, 0, -1));
    current.SetTitle("cube.dsx");
    std::string value;
    const CDataSet slice = SelectAuxSlice(store, current, first, 11, &value);
    // Position 11 on the Time axis is 11 * 0.5 = 5.5, printed with six decimals.
    EXPECT_EQ(value, "5.500000");
    EXPECT_EQ(slice.GetTitle(), "cube.dsx");
    // Trace 2, point 4 at time 11 is 100 * 11 + 10 * 2 + 4 = 1124, which proves the slice came
    // from the chosen time.
    EXPECT_EQ(slice.GetValues()[2][4], 1124.0);
    EXPECT_EQ(first.auxPosition, 11);

    SetupAuxSlider(store, second);
    SelectAuxSlice(store, current, second, 3);
    // The second window has just moved to 3, yet the first still reports 11.
    EXPECT_EQ(SetupAuxSlider(store, first).position, 11);
    EXPECT_EQ(SetupAuxSlider(store, second).position, 3);
    // Outside the dimension: the data set stays.
    EXPECT_EQ(SelectAuxSlice(store, current, first, 12).GetValues()[0][0], current.GetValues()[0][0]);

    // Another auxiliary dimension starts again at 0.
    DSWindowAxes other{0, 2, 0, 2, 7};
    // With x on 0 and traces on 2, only Temperature is left; the old position 7 would lie outside
    // its three values.
    EXPECT_EQ(SetupAuxSlider(store, other).auxDim, 1);
    EXPECT_EQ(other.auxPosition, 0);
    DSWindowAxes none{0, 1, 0, -1, 0};
    DataStore flat(true);
    flat.AddProperty("Voltage");
    flat.AddDimension(Values("Time", 4, 0, 1));
    // The only dimension serves as x, so nothing remains for a slider.
    EXPECT_EQ(SetupAuxSlider(flat, none).auxDim, -1);
}
