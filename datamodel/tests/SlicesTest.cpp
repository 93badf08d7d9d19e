/*
 * Checks how a data store is cut into slices. A CDSRangeDim tells which dimensions of a store stay
 * whole and which values are in range, CDSSubset levels on top of it tell which other dimensions
 * are stepped over or held, and a CDataStoreExtractor built on a level hands out one DataStore per
 * step. Extract builds the slice for the current step and Increment moves to the next. The grids
 * hold 0, 1, 2 and so on in storage order, first dimension fastest and property slowest, so an
 * expected value is also its index in the source store.
 */
#include <gtest/gtest.h>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/Slices.h"

using format_fixtures::MakeGrid;

namespace {

std::vector<float> ValuesOf(const DataStore& store) {
    std::vector<float> out;
    for (int64_t i = 0; i < store.values.GetCount(); ++i) {
        out.push_back(store.values[i]);
    }
    return out;
}

// Every slice of the extractor: (title, values).
std::vector<std::pair<std::string, std::vector<float>>> AllSlices(CDataStoreExtractor& extractor) {
    std::vector<std::pair<std::string, std::vector<float>>> slices;
    // A new extractor already stands on its first slice, so Extract comes before Increment.
    // Increment returns true when no step is left; the limit of 100 ends the loop should that
    // never happen.
    do {
        std::unique_ptr<DataStore> slice = extractor.Extract();
        if (!slice) {
            break;
        }
        slices.emplace_back(slice->title, ValuesOf(*slice));
    } while (!extractor.Increment() && slices.size() < 100);
    return slices;
}

// Hands back the address of its argument so that SteppedGrid can strip the dimensions inside a
// member initialiser, before root is built from the result.
CDSRangeDim* WithoutPrimary(CDSRangeDim& ranges, std::initializer_list<int> dimensions) {
    for (int d : dimensions) {
        ranges.RemovePrimaryDimension(d);
    }
    return &ranges;
}

// Wavelength x temperature x cell, the temperature and the cell stepped over.
struct SteppedGrid {
    // The order of the members matters: ranges takes the address of store and root is built from
    // ranges, and members are initialised in the order they are declared.
    DataStore store =
        MakeGrid({{"Wavelength", {1, 2, 3}}, {"Temperature", {20, 25}}, {"Cell", {1, 2}}}, {"CD"});
    CDSRangeDim ranges{&store};
    CDSSubset root{WithoutPrimary(ranges, {1, 2})};
};

} // namespace

TEST(SlicesTest, OneSlicePerTemperature) {
    DataStore store =
        MakeGrid({{"Wavelength -pda", {200, 210, 220}}, {"Temperature", {20, 25, 30}}},
                 {"CircularDichroism", "HV"});
    store.AddRemark("remark");
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(1);
    CDSSubset root(&ranges);
    // The count 1 takes the first dimension that is not whole, here the temperature, as the one to
    // step over.
    CDSSubset byTemperature(root, 1);
    CDataStoreExtractor extractor(byTemperature);

    std::unique_ptr<DataStore> first = extractor.Extract();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "Temperature=20 ");
    ASSERT_EQ(first->GetDimensionCount(), 1);
    EXPECT_EQ(first->dimensions[0].GetName(), "Wavelength -pda");
    EXPECT_EQ(first->GetPropertyCount(), 2);
    EXPECT_EQ(first->remarks.GetCount(), 1u);
    // Three wavelengths by three temperatures give 9 values per property, so the slice at 20 holds
    // 0 to 2 from the first property and the same places plus 9 from the second.
    EXPECT_EQ(ValuesOf(*first), (std::vector<float>{0, 1, 2, 9, 10, 11}));
    EXPECT_EQ(first->history, store.history);
    EXPECT_EQ(first->selection.count, 1);

    // Extract does not move the extractor, so a second call without a step gives an equal slice.
    std::unique_ptr<DataStore> again = extractor.Extract();
    EXPECT_EQ(again->title, first->title);
    EXPECT_EQ(ValuesOf(*again), ValuesOf(*first));

    // False means that the step landed on a further slice; the ++ operator below reports in the
    // same way.
    EXPECT_FALSE(extractor.Increment());
    EXPECT_EQ(extractor.Extract()->title, "Temperature=25 ");
    EXPECT_FALSE(extractor++);
    std::unique_ptr<DataStore> third = extractor.Extract();
    EXPECT_EQ(third->title, "Temperature=30 ");
    EXPECT_EQ(ValuesOf(*third), (std::vector<float>{6, 7, 8, 15, 16, 17}));
    // Temperature 30 was the last of the three, so this step reports the end.
    EXPECT_TRUE(extractor.Increment());
}

TEST(SlicesTest, WholeDimensionsKeepOnlyValuesInRange) {
    DataStore store = MakeGrid({{"Wavelength", format_fixtures::Range(190, 10, 8)},
                                {"Time", {0, 1}},
                                {"Temperature", {20, 30}}},
                               {"CircularDichroism"});
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(2);
    ranges.SetRange(0, {200, 250});
    CDSSubset byTemperature(CDSSubset(&ranges), 1);
    {
        CDataStoreExtractor extractor(byTemperature);
        // The wavelengths run from 190 to 260 in steps of 10. The range 200 to 250 includes both
        // limits and leaves the indexes 1 to 6.
        EXPECT_EQ(extractor.GetIndexLists()[0], (std::vector<int>{1, 2, 3, 4, 5, 6}));
        std::unique_ptr<DataStore> slice = extractor.Extract();
        ASSERT_EQ(slice->GetDimensionCount(), 2);
        EXPECT_EQ(slice->dimensions[0].GetCount(), 6);
        EXPECT_EQ(slice->dimensions[0][0], 200.0f);
        EXPECT_EQ(slice->values[0], 1.0f); // wavelength 200, time 0
        // In the store a time takes up 8 wavelengths, so this value is 8 * 1 + 1 = 9; in the slice
        // a time takes up 6.
        EXPECT_EQ(slice->values[6], 9.0f); // wavelength 200, time 1
    }
    // A whole dimension with nothing in range is left out; the values stay 0.
    ranges.SetRange(1, {5, 6});
    // The subset is older than the new range, yet an extractor built on it now follows that range,
    // which holds neither time 0 nor time 1.
    CDataStoreExtractor extractor(byTemperature);
    std::unique_ptr<DataStore> slice = extractor.Extract();
    ASSERT_EQ(slice->GetDimensionCount(), 1);
    EXPECT_EQ(slice->dimensions[0].GetName(), "Wavelength");
    EXPECT_EQ(ValuesOf(*slice), std::vector<float>(6, 0.0f));
}

TEST(SlicesTest, HeldAndSteppedDimensions) {
    SteppedGrid grid;
    DataStore& store = grid.store;
    CDSSubset& root = grid.root;

    // The first of two stepped dimensions changes fastest.
    CDSSubset both(root, 2);
    CDataStoreExtractor stepped(both);
    const auto slices = AllSlices(stepped);
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(slices[0].first, "Temperature=20 Cell=1 ");
    EXPECT_EQ(slices[1].first, "Temperature=25 Cell=1 ");
    EXPECT_EQ(slices[2].first, "Temperature=20 Cell=2 ");
    // Temperature index 1 and cell index 1 start at 3 * (1 + 2 * 1) = 9.
    EXPECT_EQ(slices[3].second, (std::vector<float>{9, 10, 11}));

    // A dimension chosen above keeps the position the outer level set.
    CDSSubset byTemperature(root, 1);
    CDSSubset byCell(byTemperature, 1);
    // Temperature is held at index 1, which is 25. The position is set after byCell is built and
    // still counts: cell 1 starts at 3 * 1 = 3 and cell 2 at 3 * (1 + 2) = 9.
    store.SetDimensionPosition(1, 1);
    CDataStoreExtractor inner(byCell);
    const auto held = AllSlices(inner);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, "Temperature=25 Cell=1 ");
    EXPECT_EQ(held[0].second, (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(held[1].first, "Temperature=25 Cell=2 ");
    EXPECT_EQ(held[1].second, (std::vector<float>{9, 10, 11}));
}

TEST(SlicesTest, FailuresHandOutNoPartlyBuiltSlice) {
    SteppedGrid grid;
    DataStore& store = grid.store;
    CDSRangeDim& ranges = grid.ranges;
    CDSSubset& root = grid.root;
    CDSSubset byTemperature(root, 1);
    CDSSubset byCell(byTemperature, 1);

    // A held position outside its dimension: the error reaches the caller.
    store.SetDimensionPosition(1, 7);
    CDataStoreExtractor extractor(byCell);
    // The constructor accepts the held position 7; the error comes when Extract has to use it on a
    // dimension with two entries.
    EXPECT_THROW(extractor.Extract(), std::exception);
    // Back to a valid position, so that the next checks do not fail for the old reason.
    store.SetDimensionPosition(1, 0);

    // A stepped dimension with nothing in range gives no slice at all.
    ranges.SetRange(2, {10, 11});
    CDataStoreExtractor empty(byCell);
    EXPECT_EQ(empty.Extract(), nullptr);
    EXPECT_TRUE(empty.Increment());

    // A whole dimension the store no longer has.
    store.dimensions.Resize(2);
    try {
        // Here the constructor itself throws, so no extractor exists on which Extract could be
        // called.
        CDataStoreExtractor stale(root);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "A primary dimension is out of range for the datastore ");
    }

    CDSRangeDim none(nullptr);
    // The braces are needed: with parentheses this line would declare a function that takes a
    // CDSSubset reference named none.
    CDataStoreExtractor noStore{CDSSubset(&none)};
    EXPECT_EQ(noStore.Extract(), nullptr);
}

TEST(SlicesTest, NoWholeDimensionGivesTheFixedPoint) {
    DataStore store = MakeGrid({{"Temperature", {20, 25}}}, {"CD", "HV"});
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(0);
    CDSSubset byTemperature(CDSSubset(&ranges), 1);
    CDataStoreExtractor extractor(byTemperature);
    const auto slices = AllSlices(extractor);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[1].first, "Temperature=25 ");
    // A slice without whole dimensions has one value per property. At temperature index 1 these
    // are 1 for CD and 2 + 1 = 3 for HV.
    EXPECT_EQ(slices[1].second, (std::vector<float>{1, 3}));
}
