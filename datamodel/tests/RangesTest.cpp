/*
 * Covers how a store's dimensions are divided for stepwise selection. CDSRangeDim keeps a value
 * range per dimension and splits the dimensions into primary and secondary; CDSSubset picks some
 * of the secondary ones at each level. A subset built on another chooses from what that one left
 * over, so levels are created from the root down, and ++ moves a level to its next choice.
 * Combination, tested by itself, enumerates the choices of k elements from a list.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FormatFixtures.h"
#include "TestSupport.h"
#include "datamodel/Combination.h"
#include "datamodel/DataStore.h"
#include "datamodel/Ranges.h"

using format_fixtures::MakeGrid;

namespace {

using test_support::ThrownText;

DataStore FourDimensions() {
    return MakeGrid({{"Wavelength", {200, 190, 180}},
                     {"Time", {0, 1}},
                     {"Temperature", {20, 25}},
                     {"Cell", {1, 2, 3}}},
                    {"CircularDichroism"});
}

} // namespace

// more turns false only on the call after the last choice, and that call returns the last choice
// again: 5 7, 5 9, 7 9, then 7 9 with false. A loop must test more before it uses the result, or
// it handles 7 9 twice.
TEST(CombinationTest, VisitsEveryChoiceInLexicographicOrder) {
    Combination<int> combination({5, 7, 9}, 2);
    std::vector<int> out;
    bool more = true;
    EXPECT_EQ(combination.Next(out, more), (std::vector<int>{5, 7}));
    EXPECT_TRUE(more);
    EXPECT_EQ(combination.Next(out, more), (std::vector<int>{5, 9}));
    EXPECT_TRUE(more);
    EXPECT_EQ(combination.Next(out, more), (std::vector<int>{7, 9}));
    EXPECT_TRUE(more);
    EXPECT_EQ(combination.Next(out, more), (std::vector<int>{7, 9}));
    EXPECT_FALSE(more);

    // Choosing nothing counts as one empty choice, so the end shows on the second call.
    Combination<int> none({1, 2}, 0);
    more = true;
    EXPECT_TRUE(none.Next(out, more).empty());
    EXPECT_TRUE(none.Next(out, more).empty());
    EXPECT_FALSE(more);
}

TEST(RangesTest, RangesHoldTheLargerValueFirst) {
    DataStore store = FourDimensions();
    CDSRangeDim ranges(&store);
    EXPECT_EQ(ranges.GetRange(0), std::make_pair(200.0f, 180.0f));
    ranges.SetRange(0, {180.0f, 195.0f});
    EXPECT_EQ(ranges.GetRange(0), std::make_pair(195.0f, 180.0f));
    // SetRange narrows the chosen range only; the extent of the dimension stays 200 to 180.
    EXPECT_EQ(ranges.GetDimensionRange(0), std::make_pair(200.0f, 180.0f));
    EXPECT_EQ(ThrownText([&] { ranges.GetRange(4); }), "Array out of bounds!");
}

TEST(RangesTest, DimensionsMoveBetweenPrimaryAndSecondary) {
    DataStore store = MakeGrid({{"A", {1}}, {"B", {1}}, {"C", {1}}}, {"P"});
    CDSRangeDim ranges(&store);
    EXPECT_EQ(ranges.GetPrimaryDimensions(), (std::vector<int>{0, 1, 2}));
    ranges.RemovePrimaryDimension(2);
    ranges.RemovePrimaryDimension(1);
    EXPECT_EQ(ranges.GetPrimaryDimensions(), (std::vector<int>{0}));
    // Secondary dimensions keep the order of their removal, 2 before 1, and not index order.
    EXPECT_EQ(ranges.GetSecondaryDimensions(), (std::vector<int>{2, 1}));
    ranges.AddPrimaryDimension(2);
    EXPECT_EQ(ranges.GetPrimaryDimensions(), (std::vector<int>{0, 2}));
    EXPECT_EQ(ranges.GetSecondaryDimensions(), (std::vector<int>{1}));

    const std::string oneCopy =
        "CDatastoreRanges::AddPrimaryDimensions - There should only be one copy of this index ";
    EXPECT_EQ(ThrownText([&] { ranges.AddPrimaryDimension(0); }), oneCopy);
    // With three dimensions, 3 is the first index past the end. A refused removal must leave both
    // lists as they were.
    for (int bad : {3, -1}) {
        CDSRangeDim fresh(&store);
        EXPECT_EQ(ThrownText([&] { fresh.RemovePrimaryDimension(bad); }), "Array out of bounds!");
        EXPECT_EQ(fresh.GetPrimaryDimensions(), (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(fresh.GetSecondaryDimensions().empty());
    }
    CDSRangeDim empty(nullptr);
    EXPECT_EQ(ThrownText([&] { empty.RemovePrimaryDimension(0); }),
              "CDatastoreRanges::AddPrimaryDimensions - DataStore uninitialised ");
}

TEST(RangesTest, SubsetLevelsStepThroughTheSecondaryDimensions) {
    DataStore store = FourDimensions();
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(2);
    ranges.RemovePrimaryDimension(3);

    CDSSubset root(&ranges);
    // The secondary dimensions 2 and 3 stand before the primary ones, 0 and 1.
    EXPECT_EQ(root.GetWholeDimensions(), (std::vector<int>{2, 3, 0, 1}));
    EXPECT_TRUE(root.GetFixedDimensions().empty());
    EXPECT_EQ(root.GetDimensionNames(),
              (std::vector<std::string>{"Temperature", "Cell", "Wavelength", "Time"}));

    CDSSubset child(root, 1);
    EXPECT_EQ(child.GetFixedDimensions(), (std::vector<int>{2}));
    EXPECT_EQ(child.GetWholeDimensions(), (std::vector<int>{3, 0, 1}));

    // child already holds 2, so only 3 is left to choose. That is a single choice: ++ has nowhere
    // to go, and a further level is refused.
    CDSSubset grandchild(child, 1);
    EXPECT_EQ(grandchild.GetChosenAbove(), (std::vector<int>{2}));
    EXPECT_EQ(grandchild.GetFixedDimensions(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(grandchild.IsEmpty());
    EXPECT_FALSE(++grandchild);
    EXPECT_EQ(ThrownText([&] { CDSSubset(grandchild, 1); }),
              "Error! No more dimensions to select from.");

    EXPECT_TRUE(++child);
    EXPECT_EQ(child.GetFixedDimensions(), (std::vector<int>{3}));
    EXPECT_EQ(child.GetWholeDimensions(), (std::vector<int>{2, 0, 1}));
    // With no choice left, the step returns false and the subset stays at its last choice.
    EXPECT_FALSE(child++);
    EXPECT_EQ(child.GetFixedDimensions(), (std::vector<int>{3}));
    EXPECT_EQ(child.GetWholeDimensions(), (std::vector<int>{2, 0, 1}));
}

TEST(RangesTest, SteppingAChoiceOfTwoSharingAnElementIsRefused) {
    DataStore store = FourDimensions();
    CDSRangeDim ranges(&store);
    for (int d : {1, 2, 3}) {
        ranges.RemovePrimaryDimension(d);
    }
    CDSSubset root(&ranges);
    CDSSubset pair(root, 2);
    EXPECT_EQ(pair.GetFixedDimensions(), (std::vector<int>{1, 2}));
    // The next pair in order would be 1 3, which shares 1 with the current 1 2, so the step throws
    // instead of returning false.
    EXPECT_EQ(ThrownText([&] { ++pair; }),
              "CDSSubSet::operator++ : None or duplicate elemnets found in list ");
}
