/*
 * Checks the order in which the iterator walks a grid, how it reads and writes the properties at
 * one point, and which selectors its constructor refuses. The tests share a grid of 3 wavelengths,
 * 2 times and 3 properties, 18 values in all. Selectors name dimensions from the outermost loop
 * inwards, and "=n" pins one to index n.
 */
#include <gtest/gtest.h>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/DataStoreIterator.h"

using format_fixtures::MakeGrid;

namespace {

DataStore ThreeByTwo() {
    return MakeGrid({{"Wavelength -pda", {200, 210, 220}}, {"Time", {0, 1}}},
                    {"CircularDichroism", "HV", "Count"});
}

std::vector<std::pair<int, int>> Visit(datastoreIterator& it) {
    std::vector<std::pair<int, int>> seen;
    // The cap of 50 ends a walk that never reports finished, so the comparison fails instead of
    // hanging.
    while (!it.finished && seen.size() < 50) {
        seen.emplace_back(it.GetIndices()[0], it.GetIndices()[1]);
        ++it;
    }
    return seen;
}

std::string ConstructionError(DataStore& store, const std::vector<std::string>& specs) {
    try {
        datastoreIterator it(&store, specs);
    } catch (const datastoreIterator::badDimensionException& e) {
        return e.what();
    }
    // Matches no expected message, so a selector that is wrongly accepted shows up as a mismatch.
    return "(no error)";
}

} // namespace

TEST(DataStoreIteratorTest, StepsLikeAnOdometer) {
    DataStore store = ThreeByTwo();
    datastoreIterator all(&store, nullptr);
    EXPECT_EQ(Visit(all),
              (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    EXPECT_TRUE(all.finished);
    ++all; // a finished walk starts over
    EXPECT_FALSE(all.finished);

    // Naming Time makes it the slowest to change, yet the index pairs stay in store order,
    // wavelength first.
    datastoreIterator byTime(&store, "Time", nullptr);
    EXPECT_EQ(Visit(byTime),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));

    // "Wave" is enough to select "Wavelength -pda".
    datastoreIterator fixed(&store, "Wave=1", nullptr);
    EXPECT_EQ(Visit(fixed), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));

    DataStore empty(true);
    empty.AddProperty("CD");
    datastoreIterator none(&empty, nullptr);
    // Without dimensions there is still one point to visit, and one step finishes the walk.
    EXPECT_EQ(none.GetPoint().GetCount(), 1u);
    ++none;
    EXPECT_TRUE(none.finished);
}

TEST(DataStoreIteratorTest, ReadsAndWritesEveryProperty) {
    DataStore store = ThreeByTwo();
    datastoreIterator it(&store, "Time=1", "Wavelength", nullptr);
    ++it; // wavelength 210, time 1
    QLIB::Array<float> point = it.GetPoint();
    ASSERT_EQ(point.GetCount(), 3u);
    EXPECT_EQ(point[0], 4.0f);
    EXPECT_EQ(point[2], 16.0f);
    point[1] = -1.0f;
    it.SetPoint(point);
    // Wavelength varies fastest within a property's block of 6, so the point is 1 + 1 * 3 = 4, and
    // property 1 lies at 6 + 4 = 10.
    EXPECT_EQ(store.values[10], -1.0f);

    QLIB::Array<float> two(2);
    try {
        it.SetPoint(two);
        ADD_FAILURE() << "no error";
    } catch (const datastoreIterator::genericException& e) {
        EXPECT_STREQ(e.what(), "Wrong number of properties assigned: Expected 3, got 2 instead.");
    }
}

TEST(DataStoreIteratorTest, RefusesBadSelectors) {
    DataStore store = ThreeByTwo();
    // Time has indices 0 and 1, so 2 is just past the end. Text that is no number, or a number too
    // large, is reported as -1. Duplicates are found by the dimension matched, not by the
    // spelling.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"Pressure"}, "Bad dimension 'Pressure'"},
        {{"Time=x"}, "Value -1 out of range for dimension 'Time=x'"},
        {{"Time=2"}, "Value 2 out of range for dimension 'Time=2'"},
        {{"Time=4294967295"}, "Value -1 out of range for dimension 'Time=4294967295'"},
        {{"Time=99999999999"}, "Value -1 out of range for dimension 'Time=99999999999'"},
        {{"Time", "Time"}, "Duplicated dimension 'Time'"},
        {{"Wavelength=0", "Wave"}, "Duplicated dimension 'Wavelength -pda'"},
    };
    for (const auto& [specs, message] : cases) {
        EXPECT_EQ(ConstructionError(store, specs), message);
    }
}
