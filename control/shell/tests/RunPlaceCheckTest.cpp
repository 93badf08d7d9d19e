// Before a run starts, its file must have a place: the data folder takes a
// file of the run's size and the template reaches the temporary folder.
// A run that could not be stored at its end does not start, and says why.

#include "shell/RunControl.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"
#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include "../testing/RunFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A client that is never stepped here: the runs below end at their start
// or are let go by the test.
class IdleClient : public AcquireClient {
public:
    IdleClient() : AcquireClient(0) {}
    void Abort() override {}
    void Pause() override {}
    void Resume() override {}
    // One is the answer that ends a task, so a worker that did step this client would be done with
    // it at once.
    int Step() override { return 1; }
    int GetState() override { return StateEnd; }
    ResultCode PrepareApd() override { return 0; }
};

// Answers what a start asks of its window; timers are never run.
class StartHost : public RunHost {
public:
    void After(std::chrono::milliseconds, std::function<void()>) override {}
    void PostToSelf(unsigned, uintptr_t, intptr_t) override {}
    // Kept in the order sent, because the test looks at the last message.
    void RelayToPanes(unsigned message, intptr_t) override { relayed.push_back(message); }
    void RestoreTitle() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void UnlockControls() override {}
    void FreeControls() override { ++frees; }
    // Two properties over 100 points, 250 down to 151 in steps of 1, make 200 values. That is more
    // than the 100 bytes of the "no room" row could hold.
    bool BuildRunTemplate(DataStore& store) override {
        store.AddProperty("CircularDichroism -mdeg");
        store.AddProperty("HT");
        store.AddDimension(Dimension("Wavelength -iter", 250.0, 151.0, 100));
        return true;
    }
    void SetDocumentPathName(const std::string&) override {}
    void LiveRunBegins(std::shared_ptr<DataStore>, const std::string&) override {}
    void LiveRunEnds() override {}
    void RemoteEvent(int, bool) override {}
    void ProgressRunBegins(int, int) override {}
    void ProgressPointsStored(int, int) override {}
    void ProgressSeriesEnds() override {}
    void LaunchViewer() override {}
    std::vector<unsigned> relayed;
    int frees = 0;
};

// Gives each test a root folder of its own with a temporary folder in it. The data folder is only
// named, not made, so a test may put a file in its place or leave it absent.
class RunPlaceCheck : public ::testing::Test {
public:
    RunPlaceCheck() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/qm-runplace-XXXXXX";
        root = ::mkdtemp(name);
        dataFolder = root + "/My Data";
        tempFolder = root + "/temp";
        fs::create_directories(tempFolder);
    }
    ~RunPlaceCheck() override {
        std::error_code ec;
        // A test may leave a folder read-only, and what such a folder holds cannot be deleted, so
        // the rights come back before remove_all. The error_code overloads keep the destructor
        // from throwing.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        if (fs::exists(dataFolder, ec))
            fs::permissions(dataFolder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    // Starts one run of client mode mode; true when its client was made.
    bool Start(int mode, FreeSpaceProbe probe = {}) {
        RunSettings settings;
        settings.document = &document;
        settings.profile = &profile;
        settings.dataFolder = dataFolder;
        settings.tempFolder = tempFolder;
        settings.startViewerOnRun = false;
        settings.freeSpace = std::move(probe);
        run.SetSettings(settings);
        run.SetSequencingMode(0);
        // Reset for each call, so that the result speaks of this start and not of an earlier one.
        made = 0;
        run.SetClientFactory([this](DataStore*, int) -> AcquireClient* {
            ++made;
            return new IdleClient;
        });
        run.Start(mode, 1);
        // A refused start ends before it asks the factory for a client, which leaves the count at
        // 0.
        return made > 0;
    }
    // Counts the entries whose name begins with "templ"; rfind with position 0 matches nowhere
    // else. If the folder is missing or is a plain file, ec takes the error and the count is 0,
    // which the row with the blocked temporary folder relies on.
    int TemplatesIn(const std::string& folder) {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            n += entry.path().filename().string().rfind("templ", 0) == 0;
        return n;
    }

    std::string root, dataFolder, tempFolder;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    StartHost host;
    DocumentData document;
    runfakes::MemoryProfile profile;
    // Declared after the host, document and profile it works with, so it is destroyed before them.
    RunControl run{host};
    int made = 0;
};

} // namespace

TEST_F(RunPlaceCheck, ARunWhoseFileHasNoPlaceDoesNotStartAndSaysWhy) {
    const bool asRoot = ::geteuid() == 0; // root writes into read-only folders
    struct Case {
        // More than a label: the skip for root and the "Free some space" check compare against it,
        // so a renamed row must be renamed there as well.
        const char* name;
        // nullptr makes an empty function, which the loop tests for before calling.
        std::function<void(RunPlaceCheck&)> arrange;
        // nullopt stands for a folder whose free space cannot be told, and that does not stop a
        // run. The shift by 40 in the rows is 1 TiB, ample for any of them.
        std::optional<uint64_t> free;
        const char* says; // "" when the run starts
    } cases[] = {
        {"room and a folder", nullptr, uint64_t{1} << 40, ""},
        {"free space not known", nullptr, std::nullopt, ""},
        {"no room for the run", nullptr, uint64_t{100}, "100 bytes free, the run needs about"},
        {"a file where the data folder would be",
         [](RunPlaceCheck& t) { std::ofstream(t.dataFolder) << "in the way"; }, uint64_t{1} << 40,
         "cannot take its file"},
        {"a read-only data folder",
         [](RunPlaceCheck& t) {
             fs::create_directories(t.dataFolder);
             // Replaces the whole mode, giving 0500: the folder can be entered and listed, but
             // nothing can be created in it.
             fs::permissions(t.dataFolder, fs::perms::owner_read | fs::perms::owner_exec);
         },
         uint64_t{1} << 40, "no file can be made there"},
        {"a temporary folder that takes no template",
         [](RunPlaceCheck& t) {
             // With a plain file under the folder's name no path below it can be made, not even by
             // root, so this row needs no skip.
             fs::remove_all(t.tempFolder);
             std::ofstream(t.tempFolder) << "in the way";
         },
         uint64_t{1} << 40, "settings could not be written to the temporary folder"},
    };
    for (const Case& c : cases) {
        if (asRoot && std::string(c.name) == "a read-only data folder")
            continue; // the mode bits do not stop root; the other rows still hold
        SCOPED_TRACE(c.name);
        RunPlaceCheck& t = *this;
        // Each case on a fresh root of its own.
        std::error_code ec;
        fs::permissions(dataFolder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
        // The root was removed as well, so this makes both levels again. The data folder stays
        // absent unless the row arranges it.
        fs::create_directories(tempFolder);
        // A row that started leaves its run active; it is let go here so that the next row begins
        // without one.
        run.ReleaseForShutdown();
        boxes.Clear();
        host.relayed.clear();
        if (c.arrange)
            c.arrange(t);
        // Read before the start, to show below that a refusal does not use up a number.
        const int seedIndex = run.Seeds().Index(SeedSpectrum);
        std::string asked;
        // The probe notes the folder it was asked about and answers with the row's figure instead
        // of the real disk's.
        const bool started = Start(0, [&](const std::string& folder) {
            asked = folder;
            return c.free;
        });
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(started);
            EXPECT_TRUE(run.IsRunActive());
            EXPECT_EQ(boxes.Count(), 0u);
            EXPECT_EQ(asked, dataFolder);
            // An accepted run has written exactly one template; the refused rows below must leave
            // none.
            EXPECT_EQ(TemplatesIn(tempFolder), 1);
            continue;
        }
        EXPECT_FALSE(started);
        EXPECT_FALSE(run.IsRunActive());
        // An assertion, since the next line reads the first box. It also ends the whole test, so
        // later rows are then not tried.
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string text = boxes.Boxes()[0].text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find("The run cannot start"), std::string::npos) << text;
        // Space is asked for only where space is what is missing.
        EXPECT_EQ(text.find("Free some space") != std::string::npos,
                  std::string(c.name) == "no room for the run" ||
                      std::string(c.name) == "a temporary folder that takes no template")
            << text;
        // Nothing of the refused run is left: no template, the panes reset,
        // the seed index unchanged.
        EXPECT_EQ(TemplatesIn(tempFolder), 0);
        // The reset has to be the last message, or the panes would be left showing a run that
        // never began.
        EXPECT_EQ(host.relayed.back(), WM_SEQUENCER_RESET);
        EXPECT_EQ(run.Seeds().Index(SeedSpectrum), seedIndex);
    }
}

// Both obstacles are in place at once, a file under the data folder's name and a known free space
// of zero, yet a run of mode 2 starts without a box.
TEST_F(RunPlaceCheck, RunsThatAreNotStoredUnderANameNeedNoDataFolder) {
    std::ofstream(dataFolder) << "in the way";
    EXPECT_TRUE(Start(2, [](const std::string&) { return std::optional<uint64_t>(0); }));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RunPlaceCheck, TheEstimateHoldsTheWrittenFile) {
    // An estimate below the file's size would admit a run that cannot be stored, and one far above
    // would refuse runs that fit. At 5000 points the two properties hold 10,000 values, so one
    // byte too many for each would already break the 8192 bound.
    for (int points : {2, 100, 5000}) {
        DataStore store;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddProperty("HT");
        store.AddDimension(Dimension("Wavelength -iter", 250.0, 200.0, points));
        store.AddRemark("a remark of the run");
        const std::string path = root + "/run" + std::to_string(points) + ".dsx";
        // An empty string means the file was written. Without it file_size would throw, hence the
        // assertion.
        ASSERT_EQ(WriteStoreNoReplace(store, path), "");
        const uint64_t written = fs::file_size(path);
        const uint64_t estimate = EstimatedFileSize(store);
        EXPECT_GE(estimate, written) << points;
        EXPECT_LE(estimate, written + 8192) << points;
    }
}

// Units go by thousands, not by 1024: 11264 / 1000 is 11.264, shown as 11.3, where division by
// 1024 would give 11.0.
TEST(RunSizes, AreSaidInUnitsThatShowThem) {
    EXPECT_EQ(SizeText(0), "0 bytes");
    EXPECT_EQ(SizeText(999), "999 bytes");
    EXPECT_EQ(SizeText(11264), "11.3 kB");
    EXPECT_EQ(SizeText(4200000), "4.2 MB");
    EXPECT_EQ(SizeText(uint64_t{1500000000}), "1.5 GB");
}
