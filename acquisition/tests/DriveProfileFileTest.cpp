// The drive-profile file that the K-SHU pane and the voltage engine share.

#include "acquisition/DriveProfileFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Returns the remark names in stored order, without the leading '#': "#DeadTime: 2.5 ms" has its
// colon at 9, so eight characters from position 1 give "DeadTime". Each remark must have at least
// one character, or substr throws.
std::vector<std::string> RemarkKeys(const DataStore& store) {
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
        const std::string& line = store.remarks[i];
        keys.push_back(line.substr(1, line.find(':') - 1));
    }
    return keys;
}

// The times are given in seconds and reach the remarks multiplied by 1000, which the DeadTime and
// AgingTime checks below rely on. The two drive volumes add up to the total.
KshuTransducerRecord Figures() {
    KshuTransducerRecord info;
    info.deadTime = 0.0025f;
    info.agingTime = 0.25f;
    info.drive1Volume = 60.0f;
    info.drive2Volume = 40.0f;
    info.totalVolume = 100.0f;
    info.flowRate = 8.0f;
    return info;
}

TEST(DriveProfileFile, RemarksFollowTheDriveAndTheMixing) {
    using Keys = std::vector<std::string>;
    const Keys volumes = {"Drive1Volume", "Drive2Volume", "TotalDriveVolume", "FinalVelocity"};
    // Takes the head by value, so appending the four shared keys changes only the copy that it
    // returns.
    auto with = [&](Keys head) {
        head.insert(head.end(), volumes.begin(), volumes.end());
        return head;
    };
    // Drive 1 ignores both the sequential flag and the delay. For drive 2 the flag decides whether
    // "AgingTime" appears, and a delay is written only when the flag is set too, so 700 without it
    // leaves no remark.
    struct Case {
        int drive;
        bool sequential;
        std::optional<int32_t> delay;
        Keys keys;
    } cases[] = {
        {1, false, std::nullopt, with({"DeadTime", "AgingTime"})},
        {1, true, 700, with({"DeadTime", "AgingTime"})},
        {2, false, 700, with({"SequentialMixing", "DeadTime"})},
        {2, true, 700, with({"SequentialMixing", "SequentialDelay", "DeadTime", "AgingTime"})},
        // The engine gives no delay: no "SequentialDelay" remark.
        {2, true, std::nullopt, with({"SequentialMixing", "DeadTime", "AgingTime"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " sequential " << c.sequential);
        DriveProfile profile{c.drive, {0.0, 0.001}, {0.0, 30.0}};
        const DataStore store = BuildDriveProfileStore(profile, Figures(), c.sequential, c.delay);
        // Whole vectors are compared, so the order of the remarks counts as well as their
        // presence.
        EXPECT_EQ(RemarkKeys(store), c.keys);
        EXPECT_EQ(store.title, "Ram Profiles");
        EXPECT_EQ(store.GetPropertyName(0, true), "RamTX" + std::to_string(c.drive));
        if (c.drive == 2) {
            // The space belongs to the text read back, because the remark is stored with '#' in
            // front and a space after the colon.
            EXPECT_EQ(store.GetRemarkValue("SequentialMixing"), c.sequential ? " true" : " false");
        }
    }
    DriveProfile two{2, {0.0}, {0.0}};
    const DataStore store = BuildDriveProfileStore(two, Figures(), true, 1234);
    // These look for a part of the text only, leaving the exact number format free. The dead time
    // 0.0025 must show as 2.5 and the aging time 0.25 as 250.
    EXPECT_NE(store.GetRemarkValue("SequentialDelay").find("1234"), std::string::npos);
    EXPECT_NE(store.GetRemarkValue("SequentialDelay").find("ms"), std::string::npos);
    EXPECT_NE(store.GetRemarkValue("DeadTime").find("2.5"), std::string::npos);
    EXPECT_NE(store.GetRemarkValue("AgingTime").find("250"), std::string::npos);
}

TEST(DriveProfileFile, ProfileReadOutsAreTrimmed) {
    DriveProfile none{1, {0.1, 0.2}, {1.0, 2.0}};
    // This code means that the drive has no profile, so the samples passed in are discarded and a
    // single zero point takes their place.
    TrimDriveProfile(rc::kShuNoDriveProfile, none);
    EXPECT_EQ(none.times, std::vector<double>{0.0});
    EXPECT_EQ(none.volumes, std::vector<double>{0.0});
    DriveProfile empty{1, {}, {}};
    // Even a successful read without samples ends with one time, so later code has a first point
    // to use.
    TrimDriveProfile(rc::kOk, empty);
    EXPECT_EQ(empty.times.size(), 1u);
    DriveProfile uneven{1, {0.1, 0.2, 0.3}, {1.0, 2.0}};
    // Times and volumes are used in pairs, so the longer list is cut to the shorter: three times
    // and two volumes leave two times.
    TrimDriveProfile(rc::kOk, uneven);
    EXPECT_EQ(uneven.times, (std::vector<double>{0.1, 0.2}));
}

TEST(DriveProfileFile, WritesAndReadsBackOrFailsWithoutFolder) {
    // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds
    // the name of the folder created.
    char tmpl[] = "/tmp/qm-drive-profile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/RamTX1.dsx";
    DriveProfile profile{1, {0.0, 0.001, 0.002}, {0.0, 30.0, 60.0}};
    ASSERT_TRUE(WriteDriveProfileFile(profile, Figures(), false, std::nullopt, path));
    DataStore back;
    std::ifstream in(path, std::ios::binary);
    back.ReadQelBinaryX(in);
    ASSERT_EQ(back.GetDimensionCount(), 1);
    EXPECT_EQ(back.dimensions[0].GetCount(), 3);
    // The profile's times are doubles but a dimension holds floats, so the value read back is
    // compared within float tolerance.
    EXPECT_FLOAT_EQ(back.dimensions[0][2], 0.002f);
    EXPECT_NE(back.GetRemarkValue("FinalVelocity").find("ul/ms"), std::string::npos);
    // The writer does not create a missing folder; it reports the failure by returning false.
    EXPECT_FALSE(WriteDriveProfileFile(profile, Figures(), false, std::nullopt,
                                       std::string(tmpl) + "/missing/RamTX1.dsx"));
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(tmpl);
}

} // namespace
