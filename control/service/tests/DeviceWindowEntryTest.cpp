/*
 * Pins the device window table and the helpers built on it. Ids and descriptions must be unique
 * because rows are looked up by either one, and the channel, password and message helpers are
 * tried with ids that have a row and ids that do not. The tests share no state.
 */
#include "service/DeviceWindowEntry.h"

#include <gtest/gtest.h>

#include <set>

TEST(DeviceWindowEntry, TwentyFiveRowsWithUniqueIdsAndDescriptions) {
    std::set<int> ids;
    std::set<std::string> descriptions;
    for (const DeviceWindowEntry& e : kDeviceWindowEntries) {
        ids.insert(e.typeId);
        // The set holds std::string, so rows are compared by content and two equal texts count
        // once.
        descriptions.insert(e.description);
    }
    EXPECT_EQ(ids.size(), 25u);
    EXPECT_EQ(descriptions.size(), 25u);
    EXPECT_STREQ(kDeviceWindowEntries[0].shortName, "Mono");
    EXPECT_STREQ(kDeviceWindowEntries[24].description, "Ocean Optics CCD Mini-spectrometer");
    EXPECT_EQ(RowForTypeId(38), 24);
}

TEST(DeviceWindowEntry, LookupsAndChannelPages) {
    EXPECT_STREQ(DescriptionForTypeId(9), "Fluorescence / FP DC Photometric Channel (Channel #3)");
    EXPECT_EQ(DescriptionForTypeId(2), nullptr); // a page without a row
    EXPECT_EQ(TypeIdForDescription("Motor6"), 24);
    EXPECT_EQ(TypeIdForDescription("motor6"), -1); // exact, letter case counts
    // Channels count from 1; a number outside the range gives -1, not a neighbouring page's id.
    EXPECT_EQ(ChannelPageTypeId(3), 9);
    EXPECT_EQ(ChannelPageTypeId(0), -1);
    EXPECT_EQ(ChannelPageTypeId(6), -1);
}

TEST(DeviceWindowEntry, PasswordGuardedPages) {
    for (int id : {0, 6, 12, 16, 17, 19, 22, 25, 33, 36, 38})
        EXPECT_TRUE(PageNeedsServicePassword(id)) << id;
    for (int id : {1, 5, 7, 11, 13, 15, 18, 32, 35, 37})
        EXPECT_FALSE(PageNeedsServicePassword(id)) << id;
}

TEST(DeviceWindowEntry, FormTexts) {
    EXPECT_EQ(NoPageText(2), "No appropriate device window dialog exists.\n");
    EXPECT_EQ(NoPageText(5), "The device window dialog \"Attenuator\" does not exist.\n");
    EXPECT_EQ(CreateFailedText("PEM", "no password"), "Could not create the PEM dialogue.\n\nno password");
    // An empty reason also drops the blank line that would precede it.
    EXPECT_EQ(CreateFailedText("PEM", ""), "Could not create the PEM dialogue.\n");
    EXPECT_EQ(UnknownDescriptionText("X"), "Unknown device dialog \"X\".\n");
}
