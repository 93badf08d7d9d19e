// Every box that follows a refused write keeps its own text and adds the
// safe writer's reason. The file is given a second name (a hard link),
// which the writer refuses for any user, root included.

#include "FakePaneHost.h"
#include "ScratchRoot.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "panes/AdvMonoSetupModel.h"
#include "panes/PdaPageModel.h"
#include "panes/SigABSModel.h"
#include "panes/SigCDModel.h"
#include "panes/SigFPModel.h"
#include "panes/WavelengthFiles.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fixture for the refused-write test: scratch folders for the pages, a presenter that records
// message boxes, and a fake pane host. The order of the members matters: boxes is declared before
// scoped, which takes its address, so the recorder exists before it is installed and outlives the
// installation on the way down.
struct WriteRefusalReasonTest : ::testing::Test, ScratchRoot {
    WriteRefusalReasonTest() : ScratchRoot("writereason", {"temp", "user"}) {}
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;

    // Stores the writer would take, so that only the file is in the way.
    void SetUp() override {
        // One small store is built in full, storage initialised after both dimensions are added,
        // and then copied into the four stores. An unfilled store could stop a page before it
        // reached the writer, and its box would then carry some other text.
        DataStore filled;
        filled.AddProperty("Voltage");
        filled.AddDimension(Dimension("Wavelength", 200.0, 190.0, 3));
        filled.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
        filled.InitialiseStorage();
        // The lock is held to the end of SetUp, so the four assignments happen as one step for
        // anyone else who takes it.
        AcquireLock hold(AcquireCriticalSection());
        for (auto store : {&CDBaselineStore, &AbsReferenceStore, &FPBackgroundStore,
                           &PDAReferenceStore})
            store() = filled;
    }
    void TearDown() override {
        {
            // The inner block releases the lock before the two resets below run.
            AcquireLock hold(AcquireCriticalSection());
            for (auto store : {&CDBaselineStore, &AbsReferenceStore, &FPBackgroundStore,
                               &PDAReferenceStore})
                store() = DataStore();
        }
        ResetProcessValues();
        ResetAcquireEvents();
    }

    std::string Temp() const { return (folder / "temp").string(); }
    std::string User() const { return (folder / "user").string(); }

    BackgroundPageModel::Environment Env() const {
        BackgroundPageModel::Environment env;
        env.tempFolder = Temp();
        env.userDataFolder = User();
        env.runActive = [] { return false; };
        env.localTime = [] {
            std::tm t{};
            // std::tm counts years from 1900 and months from 0, so this is 14 December 2026,
            // 23:05. A fixed time keeps the pages independent of the real clock.
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 23, t.tm_min = 5;
            return t;
        };
        return env;
    }
};

// Puts a file at path with a second name beside it.
void HardLink(const std::string& path) {
    // The target's folder need not exist yet; one that already exists is no error.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the second name is made.
    std::ofstream(path) << "old\n";
    // This throws when the second name already exists, so each case has to remove its own.
    fs::create_hard_link(path, path + ".other");
}

TEST_F(WriteRefusalReasonTest, BoxesOfRefusedWritesNameTheWritersReason) {
    using Fixture = WriteRefusalReasonTest;
    // One refused write: target names the file the page will write, and act triggers that write.
    // Both must arrive at the same path, or the linked file would not be in the way.
    struct Case {
        const char* name;
        std::function<std::string(Fixture&)> target;
        // Acts; answers the box's own text (before the reason).
        std::function<std::string(Fixture&, const std::string&)> act;
    };
    const Case cases[] = {
        {"CD calibration factor", [](Fixture&) { return ConfigPath(SigCDModel::kCalibrationFile); },
         [](Fixture& f, const std::string& path) {
             SigCDModel page(f.host, f.Env(), SigCDModel::Devices{});
             page.StoreCalibration(500.0);
             return support::Format(SigCDModel::kCalibrationNotStoredFormat, path.c_str());
         }},
        {"CD background",
         [](Fixture& f) { return f.Temp() + "/" + SigCDModel::kBackgroundFile; },
         [](Fixture& f, const std::string& path) {
             SigCDModel page(f.host, f.Env(), SigCDModel::Devices{});
             page.SaveBackground();
             return support::Format(SigCDModel::kBackgroundNotSavedFormat, path.c_str());
         }},
        {"absorbance reference",
         [](Fixture& f) { return f.Temp() + "/" + SigABSModel::kReferenceFile; },
         [](Fixture& f, const std::string& path) {
             SigABSModel page(f.host, f.Env(), SigABSModel::Devices{});
             page.SaveReference();
             return support::Format(SigABSModel::kReferenceNotSavedFormat, path.c_str());
         }},
        {"FP constants", [](Fixture&) { return ConfigPath(SigFPModel::kConfigName); },
         [](Fixture& f, const std::string&) {
             // This box has a fixed text without a path, so the path argument stays unnamed.
             SigFPModel page(f.host, SigFPModel::Variant::Standard(), {}, f.Temp());
             page.SaveConstants();
             return std::string(SigFPModel::Variant::Standard().unsavedText);
         }},
        {"FP store", [](Fixture& f) { return f.Temp() + "/FPStore.dsx"; },
         [](Fixture& f, const std::string& path) {
             SigFPModel page(f.host, SigFPModel::Variant::Standard(), {}, f.Temp());
             // The store is passed as its accessor function, and the name must match the one in
             // target.
             page.SaveStore(&FPBackgroundStore, "FPStore.dsx");
             return support::Format(SigFPModel::kFileErrorFormat, path.c_str());
         }},
        {"PDA reference",
         [](Fixture& f) { return SigPDAWinModel(f.host, {}, f.Temp()).ReferencePath(); },
         [](Fixture& f, const std::string& path) {
             SigPDAWinModel page(f.host, {}, f.Temp());
             page.SaveReference();
             return support::Format(SigPDAWinModel::kSaveFailedFormat, path.c_str());
         }},
        {"wavelength file", [](Fixture& f) { return (f.folder / "axis.conf").string(); },
         [](Fixture&, const std::string& path) {
             AdvMonoSetupModel dialog;
             dialog.axis = Dimension("Wavelength", 300.0, 290.0, 2);
             dialog.SaveAxisAs(path);
             return support::Format(AdvMonoSetupModel::kCannotWriteFormat, path.c_str());
         }},
        {"default wavelengths", [](Fixture& f) { return UserWavelengthDefaultsPath(f.User()); },
         [](Fixture& f, const std::string& path) {
             AdvMonoSetupModel dialog;
             dialog.scanMode = 0;
             dialog.singleWavelength = 222;
             // Queued before the call, so that a question asked during the save finds its answer
             // waiting.
             f.boxes.QueueAnswer(IDYES);
             dialog.SaveDefault(f.User());
             return support::Format(AdvMonoSetupModel::kCannotSaveDefaultFormat, path.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.target(*this);
        HardLink(path);
        // Drops the boxes of earlier cases, so the last box checked below belongs to this one.
        boxes.Clear();
        const std::string text = c.act(*this, path);
        // What the writer says of this file, asked again.
        std::string why;
        // Replace rules out the file's mere existence as the reason. The body writes nothing,
        // since only the refusal matters.
        ASSERT_FALSE(support::WriteFileSafely(path, [](std::ostream&) {}, support::IfExists::Replace,
                                              &why));
        // Without this check, a refusal for another reason could still match the box and pass.
        ASSERT_NE(why.find("hard links"), std::string::npos) << why;
        // Stops the test before back() is called on an empty list. More than one box is allowed;
        // the last one counts.
        ASSERT_GE(boxes.Count(), 1u);
        // The reason starts on a line of its own: "Failed." becomes "Failed.\n(why)\n", while
        // "Failed.\n" gets no second line break.
        EXPECT_EQ(boxes.Boxes().back().text, text + (text.back() == '\n' ? "" : "\n") + "(" + why +
                                                   ")\n");
        // Both names go, so a later case could use the same path again.
        fs::remove(path + ".other");
        fs::remove(path);
    }
}

} // namespace
