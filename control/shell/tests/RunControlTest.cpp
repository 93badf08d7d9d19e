// Naming runs, advancing seeds, repeats, and the files a run leaves: its
// data file (never replacing one) and its backup (unique per run).

#include "shell/RunControl.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

DataStore SmallRun(float first) {
    DataStore store;
    store.AddProperty("CircularDichroism -mdeg");
    store.AddDimension(Dimension("Wavelength -iter", 250.0, 230.0, 3));
    store.InitialiseStorage();
    for (int k = 0; k < 3; ++k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(0);
        store.CurrentValue() = first + k;
    }
    return store;
}

float ValueAt(DataStore& store, int k) {
    store.SetDimensionPosition(0, k);
    store.SetCurrentProperty(0);
    return store.CurrentValue();
}

class RunFiles : public ::testing::Test {
protected:
    RunFiles() {
        char name[] = "/tmp/qm-runfiles-XXXXXX";
        folder = ::mkdtemp(name);
    }
    ~RunFiles() override { fs::remove_all(folder); }
    std::string folder;
};

} // namespace

TEST(RunNames, DataFileNameHasAtLeastFiveDigits) {
    EXPECT_EQ(MakeDataFileName("Spec", 12), "Spec00012.dsx");
    EXPECT_EQ(MakeDataFileName("Spec", 0), "Spec00000.dsx");
    EXPECT_EQ(MakeDataFileName("Spec", 123456), "Spec123456.dsx");
    EXPECT_EQ(MakeDataFileName("", 7), "00007.dsx");
}

TEST(RunNames, SeedAndViewerByModes) {
    struct Case {
        int client, sequencing, kind;
        bool viewer;
        int advance;
    } cases[] = {
        {0, 0, SeedSpectrum, true, SeedSpectrum},   {0, 1, SeedKinetics, true, SeedKinetics},
        {0, 2, SeedSpeckin, true, SeedSpeckin},     {0, 3, SeedPda, true, SeedPda},
        {0, 4, SeedCcd, true, SeedCcd},             {0, -1, SeedSpectrum, true, -1},
        {1, 0, SeedBaseline, true, SeedBaseline},   {1, 2, SeedBaseline, true, SeedBaseline},
        {1, 3, SeedPdabase, true, SeedPdabase},     {1, 4, SeedCcd, true, SeedCcd},
        {1, -1, SeedBaseline, true, -1},            {3, 1, SeedBaseline, false, SeedBaseline},
        {3, 3, SeedPdabase, false, SeedPdabase},    {2, 0, kNameUnchanged, false, -1},
        {4, 1, kNameUnchanged, false, -1},          {7, 0, kNameEmpty, false, -1},
    };
    for (const Case& c : cases) {
        const RunNaming naming = NameRun(c.client, c.sequencing);
        EXPECT_EQ(naming.seedKind, c.kind) << c.client << "/" << c.sequencing;
        EXPECT_EQ(naming.startViewer, c.viewer) << c.client << "/" << c.sequencing;
        EXPECT_EQ(SeedKindToAdvance(c.client, c.sequencing), c.advance) << c.client << "/" << c.sequencing;
    }
    EXPECT_TRUE(StoresRunUnderName(0));
    EXPECT_TRUE(StoresRunUnderName(1));
    EXPECT_TRUE(StoresRunUnderName(3));
    EXPECT_FALSE(StoresRunUnderName(2));
    EXPECT_FALSE(StoresRunUnderName(4));
}

TEST(RunSequences, RepeatsEndAndAStopCancelsThePause) {
    RunSequence seq;
    seq.Begin(3);
    EXPECT_TRUE(seq.RunEnded());
    EXPECT_TRUE(seq.TakeRepeat());
    EXPECT_TRUE(seq.RunEnded());
    EXPECT_EQ(seq.runsRemaining, 1);
    EXPECT_FALSE(seq.RunEnded());
    EXPECT_FALSE(seq.TakeRepeat());

    // A stop while the next run waits: the repeat is no longer wanted.
    seq.Begin(3);
    ASSERT_TRUE(seq.RunEnded());
    seq.Stop();
    EXPECT_FALSE(seq.TakeRepeat());
    EXPECT_EQ(seq.runsRemaining, 0);
}

TEST_F(RunFiles, TakenNamesAreSkippedAndNeverReplaced) {
    std::ofstream(folder + "/Spec00003.dsx") << "theirs";
    std::ofstream(folder + "/Spec00004.dsx") << "theirs";
    EXPECT_EQ(FirstFreeIndex(folder, "Spec", 3), 5);
    EXPECT_EQ(FirstFreeIndex(folder, "Spec", 1), 1);

    DataStore run = SmallRun(1.0f);
    const std::string taken = folder + "/Spec00003.dsx";
    EXPECT_NE(WriteStoreNoReplace(run, taken), "");
    std::ifstream in(taken);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "theirs");

    const std::string path = folder + "/Spec00005.dsx";
    ASSERT_EQ(WriteStoreNoReplace(run, path), "");
    DataStore back;
    ASSERT_TRUE(back.Load(path));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ValueAt(back, k), 1.0f + k);
    // No temporary file stays behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);
    // A folder that is not there is an error with a reason, not a crash.
    EXPECT_NE(WriteStoreNoReplace(run, folder + "/none/Spec00000.dsx"), "");
}

TEST_F(RunFiles, BackupsInOneSecondKeepEachRun) {
    const auto now = std::chrono::system_clock::now();
    DataStore first = SmallRun(1.0f);
    DataStore second = SmallRun(10.0f);
    const std::string a = WriteRunBackup(first, folder, now);
    const std::string b = WriteRunBackup(second, folder, now);
    ASSERT_NE(a, "");
    ASSERT_NE(b, "");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, folder + "/tmp" + TimeStampName(now) + ".dsx");
    EXPECT_EQ(b, folder + "/tmp" + TimeStampName(now) + "_2.dsx");
    DataStore backA, backB;
    ASSERT_TRUE(backA.Load(a));
    ASSERT_TRUE(backB.Load(b));
    EXPECT_EQ(ValueAt(backA, 0), 1.0f);
    EXPECT_EQ(ValueAt(backB, 0), 10.0f);
    EXPECT_EQ(WriteRunBackup(first, folder + "/missing", now), "");
}

TEST_F(RunFiles, DataFolderIsMadeWithItsParents) {
    EXPECT_EQ(MakeFolder(folder + "/My Data/inner"), "");
    EXPECT_TRUE(fs::is_directory(folder + "/My Data/inner"));
    std::ofstream(folder + "/plain") << "x";
    EXPECT_NE(MakeFolder(folder + "/plain"), "");
}
