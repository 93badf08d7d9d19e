// Values shared between copies: a data store read from a file and its copy
// hold one value block, and data sets share their working values, until one
// of them writes; a write never shows in the other.

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

DataStore TwoByThree(float firstX = 200.0f) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 3);
    for (int k = 0; k < 3; ++k)
        x[k] = firstX + static_cast<float>(k);
    store.AddDimension(x);
    Dimension z("Time", 2);
    z[0] = 0.0f;
    z[1] = 1.0f;
    store.AddDimension(z);
    for (int t = 0; t < 2; ++t) {
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < 3; ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(10 * t + k));
    }
    return store;
}

TEST(SharedValuesTest, StoreCopiesShareOnlyAShareableBlockAndPartOnWrite) {
    DataStore store = TwoByThree();
    // A block someone wrote through stays private to each copy.
    DataStore deep(store);
    EXPECT_FALSE(store.values.IsShared());
    EXPECT_NE(deep.values.GetCount(), 0);

    store.values.Share();
    DataStore copy(store);
    DataStore assigned(true);
    assigned = store;
    EXPECT_TRUE(store.values.IsShared());
    EXPECT_EQ(static_cast<const DPointer&>(copy.values).GetData(),
              static_cast<const DPointer&>(store.values).GetData());

    // Reading a slice without a writable view keeps the sharing.
    float slice[3] = {};
    copy.SetDimensionPosition(1, 1);
    copy.ReadDataSlice(0, 0, slice);
    EXPECT_EQ(slice[2], 12.0f);
    EXPECT_TRUE(copy.values.IsShared());

    // Each way of writing gives the writer a block of its own.
    copy.SetDataValue(0, 0, 2, -1.0f);
    store.SetDimensionPosition(1, 1);
    EXPECT_EQ(store.GetDataSlice(0, 0)[2], 12.0f);
    EXPECT_EQ(assigned.values[5], 12.0f);
    assigned.values.Zero();
    EXPECT_EQ(store.values[5], 12.0f);
    EXPECT_EQ(static_cast<const DPointer&>(copy.values)[5], -1.0f);
    // After a write the block is no longer handed on shared.
    DataStore later(copy);
    EXPECT_FALSE(copy.values.IsShared());
    later.values[0] = 99.0f;
    EXPECT_EQ(static_cast<const DPointer&>(copy.values)[0], 0.0f);
}

TEST(SharedValuesTest, DataSetCopiesShareValuesUntilOneChanges) {
    DataStore store = TwoByThree();
    store.values.Share();
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, 1, 0, -1));
    EXPECT_TRUE(store.values.GetCount() == 6);
    const CDataSet copy(ds);
    EXPECT_EQ(ds.ShareValues().get(), copy.ShareValues().get());
    const std::shared_ptr<const Matrix> kept = ds.ShareValues();
    ASSERT_TRUE(ds.SetTrace(1, {7.0, 8.0, 9.0}, 0, 0));
    EXPECT_EQ(ds.GetValues()[1][0], 7.0);
    EXPECT_EQ(copy.GetValues()[1][0], 10.0);
    EXPECT_EQ((*kept)[1][0], 10.0);
    EXPECT_NE(ds.ShareValues().get(), copy.ShareValues().get());
    // An empty data set shares an empty matrix.
    EXPECT_EQ(CDataSet().ShareValues()->GetRowCount(), 0);
}

TEST(SharedValuesTest, DataSetCopiesShareXValuesAndANewAxisNeverShowsInThem) {
    DataStore store = TwoByThree();
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, 1, 0, -1));
    const std::shared_ptr<const std::vector<double>> kept = ds.ShareXValues();
    const CDataSet copy(ds);
    CDataSet assigned;
    assigned = ds;
    const CDataSet subset = ds.ExtractTrace(1);
    for (const CDataSet* other : std::initializer_list<const CDataSet*>{&copy, &assigned, &subset})
        EXPECT_EQ(other->ShareXValues().get(), kept.get());
    EXPECT_EQ(&ds.GetXValues(), kept.get());

    // Extracting again builds a new axis: what was handed out keeps the old.
    DataStore other = TwoByThree(300.0f);
    ASSERT_TRUE(ds.ExtractTraces(other, 0, 1, 0, -1));
    EXPECT_EQ(ds.GetXValues(), (std::vector<double>{300.0, 301.0, 302.0}));
    EXPECT_EQ(*kept, (std::vector<double>{200.0, 201.0, 202.0}));
    EXPECT_EQ(copy.GetXValues(), *kept);
    EXPECT_EQ(subset.GetXValues(), *kept);

    // A moved-from data set and an empty one have no x values.
    CDataSet moved(std::move(assigned));
    EXPECT_EQ(moved.GetXValues(), *kept);
    EXPECT_TRUE(assigned.GetXValues().empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(assigned.ShareXValues()->empty());
    EXPECT_TRUE(CDataSet().ShareXValues()->empty());
}

} // namespace
