// The launch pad's model half: paths, the folder listing's order, new-folder
// names, renames, the copy/move/shortcut workers, the tree's selection
// rules, the export formats and the temperature-ramp checks.

#include "OrdinaryUser.h"
#include "TestFolder.h"

#include "viewer/launchpad/ExportFormats.h"
#include "viewer/launchpad/FileCommands.h"
#include "viewer/launchpad/FileJobs.h"
#include "viewer/launchpad/FolderListing.h"
#include "viewer/launchpad/LaunchPadPaths.h"
#include "viewer/launchpad/MultiSelection.h"
#include "viewer/launchpad/StoreChecks.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace launchpad;
namespace fs = std::filesystem;

namespace {

// Cuts full paths down to their last part and keeps their order, so a listing can be compared
// without the random name of the test's folder.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        names.push_back(FileNameFromPath(path));
    }
    return names;
}

} // namespace

// Each row gives one path and the result expected of four functions. The extension rule shows in
// the rows: ".dsx" and ".ab" are cut, ".backup" stays, and a dot in a folder's name or at the
// start of the file's name does not begin an extension.
TEST(LaunchPadPaths, SplitsNamesFoldersAndShortExtensions) {
    const struct {
        const char* path;
        const char* name;
        // Ends in a slash in each row. A bare name is taken as a folder here, so "run.ab" gives
        // "run.ab/".
        const char* folder;
        const char* stripped;
        // Empty where nothing lies above the path, as for "/" and for the bare name "run.ab".
        const char* parent;
    } cases[] = {
        {"/data/run.dsx", "run.dsx", "/data/", "/data/run", "/data"},
        {"/data/run.backup", "run.backup", "/data/", "/data/run.backup", "/data"},
        {"/data.set/run", "run", "/data.set/", "/data.set/run", "/data.set"},
        {"/data/.dsx", ".dsx", "/data/", "/data/.dsx", "/data"},
        {"/data/sub/", "sub", "/data/sub/", "/data/sub/", "/data"},
        {"run.ab", "run.ab", "run.ab/", "run", ""},
        {"/", "/", "/", "/", ""},
        {"/top", "top", "/", "/top", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(StripShortExtension(c.path), c.stripped) << c.path;
        EXPECT_EQ(ParentOfPath(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    // Trailing slashes of the folder shrink to one, so "/x//" and "a" join as "/x/a", while the
    // root keeps its single slash.
    EXPECT_EQ(JoinPath("/x//", "a"), "/x/a");
}

TEST(LaunchPadPaths, TheFileSystemDecidesFileOrFolder) {
    TestFolder dir;
    const std::string dotted = dir.Folder("runs.2024");   // a folder with a "."
    const std::string plain = dir.File("runs.2024/notes"); // a file without one
    const std::string other = dir.File("top.dsx");

    // A folder is its own folder and a file gives the one that holds it. The two names are chosen
    // so that a guess from the dot would get both wrong.
    EXPECT_EQ(FolderOfEntry(dotted), dotted);
    EXPECT_EQ(FolderOfEntry(plain), dotted);
    EXPECT_TRUE(AreAllInOneFolder({dotted, plain}));
    EXPECT_FALSE(AreAllInOneFolder({plain, other}));
    // A target comes out where the entries agree on one folder. Entries from two folders, or no
    // entries, give an empty string, which callers have to expect.
    EXPECT_EQ(TargetFolder({plain}), dotted);
    EXPECT_EQ(TargetFolder({other}), dir.Path());
    EXPECT_EQ(TargetFolder({plain, other}), "");
    EXPECT_EQ(TargetFolder({}), "");
}

TEST(FolderListing, FoldersFirstThenFilesEachWithoutRegardToCase) {
    TestFolder dir;
    dir.Folder("Beta");
    dir.Folder("alpha");
    dir.Folder("_work");
    dir.File("Aardvark.txt");
    dir.File("zebra.dsx");
    dir.File(".hidden");
    // A link to a folder has to be listed with the folders, under its own name.
    fs::create_directory_symlink(dir / "Beta", dir / "Link");

    const FolderContents withFiles = ReadFolder(dir.Path(), true);
    // "_work" comes before "alpha" because the names are compared in lower case: "_" is 95 and "a"
    // is 97. Against upper case, where "A" is 65, it would come after.
    EXPECT_EQ(Names(withFiles.folders), (std::vector<std::string>{"_work", "alpha", "Beta", "Link"}));
    EXPECT_EQ(Names(withFiles.files),
              (std::vector<std::string>{".hidden", "Aardvark.txt", "zebra.dsx"}));
    EXPECT_TRUE(ReadFolder(dir.Path(), false).files.empty());
    // A missing folder is reported through the readable flag, so an empty listing and a failed one
    // can be told apart.
    EXPECT_FALSE(ReadFolder(dir / "missing", true).readable);

    // Equal names keep their order; "_" sorts as against lower case.
    std::vector<std::string> names{"b", "Zed", "B", "_u", "a"};
    SortNoCase(names);
    EXPECT_EQ(names, (std::vector<std::string>{"_u", "a", "b", "B", "Zed"}));
}

TEST(FolderListing, HiddenFilesGiveNoExpandButton) {
    TestFolder dir;
    dir.File("onlyHidden/.secret");
    dir.Folder("onlyHidden");
    dir.File("onlyHidden/.secret");
    dir.Folder("withFolder/.sub");
    dir.Folder("empty");
    // The second argument says whether files count as sub-items. A hidden file does not count even
    // then, though ReadFolder does list it, as the next check shows.
    EXPECT_FALSE(HasSubItems(dir / "onlyHidden", true));
    EXPECT_EQ(ReadFolder(dir / "onlyHidden", true).files.size(), 1u);
    // A hidden folder does count, and it counts with files switched off.
    EXPECT_TRUE(HasSubItems(dir / "withFolder", false));
    EXPECT_FALSE(HasSubItems(dir / "empty", true));
    dir.File("empty/seen.dsx");
    EXPECT_TRUE(HasSubItems(dir / "empty", true));
    EXPECT_FALSE(HasSubItems(dir / "empty", false));
}

TEST(FolderListing, TheSafeWritersTemporaryFilesAreNotListed) {
    TestFolder dir;
    dir.File("Spec00001.dsx");
    dir.File(".Spec00002.dsx.4242-0.tmp");
    dir.File("Spec00003.dsx.4242-0.tmp");
    // The ending alone does not hide a file: the third one has the same ".4242-0.tmp" but no
    // leading dot, and stays in the list. A leading dot alone does not hide one either, as
    // ".hidden" shows in the test above.
    EXPECT_EQ(Names(ReadFolder(dir.Path(), true).files),
              (std::vector<std::string>{"Spec00001.dsx", "Spec00003.dsx.4242-0.tmp"}));
    dir.Folder("writing");
    dir.File("writing/.Spec00004.dsx.4242-1.tmp");
    EXPECT_FALSE(HasSubItems(dir / "writing", true));
}

// The next number is one above the largest in use, and gaps are not filled: "New Folder" with "New
// Folder (3)" gives 4, not 2. Numbers compare as numbers, so 12 beats 9 and the result is 13.
TEST(NewFolder, NumbersAfterTheLargestNewFolder) {
    const struct {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        const char* expected;
    } cases[] = {
        {{}, {}, "New Folder"},
        {{"Other"}, {}, "New Folder"},
        {{"New Folder"}, {}, "New Folder (2)"},
        {{"New Folder", "New Folder (3)"}, {}, "New Folder (4)"},
        {{"New Folder (12)", "New Folder (9)"}, {}, "New Folder (13)"},
        {{"New Folder (x)"}, {}, "New Folder (2)"},
        {{}, {"New Folder"}, "New Folder (2)"},        // a file takes the name too
        {{}, {"New Folder (7)"}, "New Folder (2)"},    // files do not count their number
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, as entries left from an earlier row would change the number
        // found.
        TestFolder dir;
        for (const std::string& f : c.folders) {
            dir.Folder(f);
        }
        for (const std::string& f : c.files) {
            dir.File(f);
        }
        EXPECT_EQ(MakeNewFolderName(dir.Path() + "/"), c.expected);
    }
}

TEST(Rename, NeverReplacesAndTakesLongNamesWhole) {
    TestFolder dir;
    dir.File("a.dsx", "first");
    dir.File("b.dsx", "second");

    // Both files are read back after the refusal, so neither an overwrite nor a swap could pass
    // unseen.
    RenameResult clash = RenameEntry(dir.Path(), "a.dsx", "b.dsx");
    EXPECT_EQ(clash.outcome, RenameOutcome::Exists);
    EXPECT_EQ(ReadText(dir / "a.dsx"), "first");
    EXPECT_EQ(ReadText(dir / "b.dsx"), "second");
    EXPECT_NE(RenameMessage(clash, "b.dsx").find("b.dsx"), std::string::npos);

    // None of these can name an entry of this folder: one is empty, "." and ".." are taken by the
    // file system, and a slash would lead into another folder.
    for (const char* bad : {"", ".", "..", "x/y"}) {
        EXPECT_EQ(RenameEntry(dir.Path(), "a.dsx", bad).outcome, RenameOutcome::Invalid) << bad;
    }
    EXPECT_EQ(RenameEntry(dir.Path(), "a.dsx", "a.dsx").outcome, RenameOutcome::Unchanged);
    // Renaming to the same name is no error and gives no text to show.
    EXPECT_TRUE(RenameMessage(RenameEntry(dir.Path(), "a.dsx", "a.dsx"), "a.dsx").empty());

    // 200 letters and ".dsx" make 204 characters, which fits the 255-byte limit usual for one
    // name. The checks below would show a name cut short on the way.
    const std::string longName = std::string(200, 'n') + ".dsx";
    const RenameResult renamed = RenameEntry(dir.Path(), "a.dsx", longName);
    EXPECT_EQ(renamed.outcome, RenameOutcome::Renamed);
    EXPECT_EQ(renamed.newPath, dir / longName);
    EXPECT_EQ(ReadText(dir / longName), "first");
    EXPECT_FALSE(PathExists(dir / "a.dsx"));

    const RenameResult missing = RenameEntry(dir.Path(), "gone", "other");
    EXPECT_EQ(missing.outcome, RenameOutcome::Failed);
    EXPECT_FALSE(missing.error.empty());
}

TEST(FileJobs, CopyMoveAndLinkNeverReplace) {
    TestFolder dir;
    const std::string target = dir.Folder("target");
    const std::string source = dir.File("run.dsx", std::string(10000, 'r'));
    const std::string other = dir.File("other.dsx", "other");
    dir.File("target/other.dsx", "kept");

    // Chunks smaller than the file make the copy loop run more than once: 10000 bytes go as 4096,
    // 4096 and a last part of 1808.
    FileJobOptions small;
    small.chunkBytes = 4096;
    EXPECT_EQ(CopyEntry({source, target}, nullptr, small).outcome, FileJobOutcome::Done);
    EXPECT_EQ(ReadText(target + "/run.dsx"), std::string(10000, 'r'));
    // Onto an existing file, and onto itself.
    EXPECT_EQ(CopyEntry({other, target}, nullptr).outcome, FileJobOutcome::Exists);
    EXPECT_EQ(ReadText(target + "/other.dsx"), "kept");
    // The target folder is the one the source lies in, so source and target are one file. This has
    // its own outcome, apart from Exists, and the source must come through whole.
    EXPECT_EQ(CopyEntry({source, dir.Path()}, nullptr).outcome, FileJobOutcome::SameFile);
    EXPECT_EQ(ReadText(source), std::string(10000, 'r'));
    // A folder as the source is refused: the copy job takes files.
    EXPECT_EQ(CopyEntry({dir.Folder("sub"), target}, nullptr).outcome, FileJobOutcome::Failed);

    EXPECT_EQ(MoveEntry({other, target}, nullptr).outcome, FileJobOutcome::Exists);
    // A refused move must leave the source in place as well as the target, or the data would be
    // lost.
    EXPECT_EQ(ReadText(other), "other");
    EXPECT_EQ(ReadText(target + "/other.dsx"), "kept");
    EXPECT_EQ(MoveEntry({other, dir.Path()}, nullptr).outcome, FileJobOutcome::SameFile);
    EXPECT_EQ(MoveEntry({other, dir.Folder("moved")}, nullptr).outcome, FileJobOutcome::Done);
    EXPECT_FALSE(PathExists(other));
    EXPECT_EQ(ReadText(dir / "moved/other.dsx"), "other");

    const FileJobResult link = LinkEntry({source, target});
    EXPECT_EQ(link.outcome, FileJobOutcome::Done);
    EXPECT_EQ(link.target, target + "/Shortcut to run.dsx");
    EXPECT_EQ(fs::read_symlink(link.target), source);
    // The first shortcut holds the name now, so asking for the same one again is a clash and not a
    // second link.
    EXPECT_EQ(LinkEntry({source, target}).outcome, FileJobOutcome::Exists);

    // The first source was moved away above. The second still exists and meets the kept
    // target/other.dsx, which gives the line looked for below.
    const std::string report = FileJobReportText(
        FileJobKind::Copy, {CopyEntry({other, target}, nullptr), CopyEntry({dir / "moved/other.dsx", target}, nullptr)});
    EXPECT_NE(report.find("not copied"), std::string::npos);
    EXPECT_NE(report.find(target + "/other.dsx: an entry of that name exists already"), std::string::npos);
    // A batch in which all went well gives an empty report, so there is nothing to show the user.
    EXPECT_EQ(FileJobReportText(FileJobKind::Copy, {CopyEntry({source, dir.Folder("t2")}, nullptr)}), "");
}

// A rename cannot cross from one file system to another, so such a move has to copy the data and
// then remove the source. The test needs two file systems to reach that path.
TEST(FileJobs, MoveAcrossFileSystemsCopiesThenRemoves) {
    TestFolder dir;
    struct stat here {}, shm {};
    // Different device numbers mean different file systems. Where the temporary folder lies on
    // /dev/shm itself, or that is missing or closed to writing, the test is skipped.
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/dev/shm/qm-launchpad-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string away = pattern;
    const std::string source = dir.File("far.dsx", "far");
    EXPECT_EQ(MoveEntry({source, away}, nullptr).outcome, FileJobOutcome::Done);
    EXPECT_FALSE(PathExists(source));
    EXPECT_EQ(ReadText(away + "/far.dsx"), "far");
    // The same name again, with the first copy still at the target: the clash must be seen on this
    // path too, before the source is removed.
    dir.File("far.dsx", "again");
    EXPECT_EQ(MoveEntry({source, away}, nullptr).outcome, FileJobOutcome::Exists);
    EXPECT_EQ(ReadText(source), "again");
    // This folder lies outside the TestFolder, whose destructor does not reach it.
    fs::remove_all(away);
}

TEST(FileJobWorker, ReportsEachBatchAndStopsMidCopy) {
    TestFolder dir;
    const std::string target = dir.Folder("target");
    const std::string big = dir.File("big.dsx", std::string(64 * 1024, 'b'));
    const std::string next = dir.File("next.dsx");
    dir.File("target/next.dsx", "kept");

    // Guards the results, which the reporter adds to while the test may be reading them.
    std::mutex lock;
    std::vector<FileJobResult> reported;
    auto reporter = [&](FileJobKind, const std::vector<FileJobResult>& results) {
        std::lock_guard<std::mutex> guard(lock);
        reported.insert(reported.end(), results.begin(), results.end());
    };
    {
        CFileJobWorker worker(FileJobKind::Copy, reporter);
        // Creating the worker starts nothing yet.
        EXPECT_FALSE(worker.IsStarted());
        ASSERT_TRUE(worker.Queue({{big, target}, {next, target}}));
        ASSERT_TRUE(worker.WaitIdle(10000));
        // Declared after the worker and so released before the worker is destroyed, should its end
        // still need the reporter.
        std::lock_guard<std::mutex> guard(lock);
        // An ASSERT, since the lines below index into the results.
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[0].outcome, FileJobOutcome::Done);
        EXPECT_EQ(reported[1].outcome, FileJobOutcome::Exists);
        EXPECT_EQ(ReadText(target + "/next.dsx"), "kept");
        reported.clear();
    }

    // A stop after the first chunk ends the copy at once: no partial file,
    // and the job after it is not started.
    const std::string second = dir.Folder("second");
    FileJobOptions options;
    options.chunkBytes = 4096;
    // The callback needs the worker, but the options must be complete before the worker is made.
    // The pointer bridges that and has to be set before the first job is queued.
    CFileJobWorker* self = nullptr;
    std::atomic<int> chunks{0};
    options.afterChunk = [&](size_t) {
        // The old value is compared, so the stop is asked for after the first chunk and not again.
        // The 64 KB file would take 16 chunks of 4096 bytes, so a count of 1 shows the copy ended
        // early.
        if (chunks++ == 0) {
            self->RequestStop();
        }
    };
    CFileJobWorker worker(FileJobKind::Copy, reporter, options);
    self = &worker;
    ASSERT_TRUE(worker.Queue({{big, second}, {next, second}}));
    ASSERT_TRUE(worker.WaitIdle(10000));
    worker.Stop();
    EXPECT_EQ(chunks.load(), 1);
    EXPECT_FALSE(PathExists(second + "/big.dsx"));
    EXPECT_FALSE(PathExists(second + "/next.dsx"));
    {
        std::lock_guard<std::mutex> guard(lock);
        // The stopped job is reported, the one behind it is not, as it was never begun.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].outcome, FileJobOutcome::Stopped);
    }
    // A stopped worker takes no more jobs and says so through the return value.
    EXPECT_FALSE(worker.Queue({{next, second}}));
}

TEST(MultiSelection, MouseKeysAndBand) {
    using Keys = MultiSelection::Keys;
    using B = MultiSelection::Button;
    MultiSelection s;
    // The order shown on the screen, which gives ranges their meaning: "from 1 to 4" is read off
    // this list.
    s.SetOrder({1, 2, 3, 4, 5});
    // Sends the press and the click as the mouse would. In the keys, the first flag is Shift and
    // the second is Ctrl.
    auto click = [&](MultiSelection::Item item, Keys keys, bool onLabel = true) {
        s.Press(item, B::Left, keys);
        return s.Click(item, B::Left, keys, onLabel);
    };
    using V = std::vector<MultiSelection::Item>;

    EXPECT_EQ(click(2, {}), MultiSelection::ClickAction::Click);
    EXPECT_EQ(s.Selected(), V({2}));
    // A second click on the label of the only selected item renames it.
    EXPECT_EQ(click(2, {}), MultiSelection::ClickAction::Rename);
    // The same item, but the click fell beside its label, so no rename begins.
    EXPECT_EQ(click(2, {}, false), MultiSelection::ClickAction::Click);
    EXPECT_EQ(click(3, {}), MultiSelection::ClickAction::Click);

    click(4, {false, true}); // Ctrl adds
    EXPECT_EQ(s.Selected(), V({3, 4}));
    click(3, {false, true}); // and toggles
    EXPECT_EQ(s.Selected(), V({4}));
    // The caret follows the click even where Ctrl has just taken the item out of the selection.
    EXPECT_EQ(s.Caret(), 3u);
    click(1, {}); // plain click
    click(4, {true, false}); // Shift: range from the caret
    EXPECT_EQ(s.Selected(), V({1, 2, 3, 4}));
    // The range is drawn anew from the anchor at 1, so 1 to 4 shrinks to 1 to 2.
    click(2, {true, false}); // the anchor stays
    EXPECT_EQ(s.Selected(), V({1, 2}));
    EXPECT_EQ(s.First(), 1u);

    // Right click on an unselected item selects only it; on a selected one
    // keeps the selection.
    s.Press(5, B::Right, {});
    s.Click(5, B::Right, {}, true);
    EXPECT_EQ(s.Selected(), V({5}));
    click(3, {false, true});
    // The press alone is tested here: 5 is already selected, so 3 stays selected with it.
    s.Press(5, B::Right, {});
    EXPECT_EQ(s.Selected(), V({3, 5}));

    // Keys: plain moves select one; Shift extends from the anchor; Ctrl
    // moves only the caret.
    click(2, {});
    s.KeyMove(3, {});
    EXPECT_EQ(s.Selected(), V({3}));
    // The plain move above put the anchor on 3, so two steps with Shift give 3 to 4 and then 3 to
    // 5.
    s.KeyMove(4, {true, false});
    s.KeyMove(5, {true, false});
    EXPECT_EQ(s.Selected(), V({3, 4, 5}));
    s.KeyMove(1, {false, true});
    EXPECT_EQ(s.Selected(), V({3, 4, 5}));
    EXPECT_EQ(s.Caret(), 1u);

    // Band: replaces; with Ctrl toggles what was selected; with Shift adds.
    s.BeginBand();
    s.UpdateBand({1, 2}, {});
    EXPECT_EQ(s.Selected(), V({1, 2}));
    // Each band starts from the selection as it stands. With Ctrl, {1, 2} under a band over {2, 3}
    // loses 2 and gains 3, which leaves {1, 3}.
    s.BeginBand();
    s.UpdateBand({2, 3}, {false, true});
    EXPECT_EQ(s.Selected(), V({1, 3}));
    s.BeginBand();
    s.UpdateBand({5}, {true, false});
    EXPECT_EQ(s.Selected(), V({1, 3, 5}));
    s.ClickOnNothing();
    EXPECT_EQ(s.Count(), 0);

    // Hidden items do not count; collapsing deselects.
    s.SelectAll(true);
    // Items 3 and 4 drop out of the order, as when their folder is collapsed, so of five selected
    // items three count.
    s.SetOrder({1, 2, 5});
    EXPECT_EQ(s.Count(), 3);
    s.Deselect({2});
    EXPECT_EQ(s.Selected(), V({1, 5}));
}

namespace {

// Builds a small store with the given dimensions and properties, all dimensions with the same
// range. The selection is reset last, when the store is complete, since it is set up from what the
// store then holds.
DataStore MakeStore(const std::vector<std::string>& dimensions, const std::vector<std::string>& properties) {
    DataStore store(true);
    store.title = "Export test";
    for (const std::string& p : properties) {
        store.AddProperty(p);
    }
    for (const std::string& d : dimensions) {
        Dimension dimension(d, 0.0, 2.0, 3);
        store.AddDimension(dimension);
    }
    store.selection.Reset(store);
    return store;
}

} // namespace

TEST(ExportFormats, OffersAllButTextAndSpectraKineticOnlyForSuchStores) {
    DataStore plain = MakeStore({"Wavelength"}, {"CircularDichroism -mdeg"});
    DataStore kinetic = MakeStore({"Wavelength", "Time"}, {"CircularDichroism -mdeg"});
    // The lists differ in format 3, which needs the Time dimension beside Wavelength. Formats 6
    // and 9 are held back from both stores.
    EXPECT_EQ(OfferedExportFormats(ExportExclusions(plain)), (std::vector<int>{0, 1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(OfferedExportFormats(ExportExclusions(kinetic)), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8}));
    EXPECT_EQ(OfferedExportFormats({}).size(), 10u);
    // Exclusions go by file extension, so one entry can remove several formats: ".csv" and ".txt"
    // together take out 6 to 9.
    EXPECT_EQ(OfferedExportFormats({".csv", ".txt"}), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    const std::vector<int> offered{0, 1, 2, 4};
    // The format used last is kept if it is on offer. Any other number, even a negative one, falls
    // back to the first offered, and an empty offer gives -1.
    EXPECT_EQ(PreselectedExportFormat(2, offered), 2);
    EXPECT_EQ(PreselectedExportFormat(9, offered), 0);
    EXPECT_EQ(PreselectedExportFormat(-5, offered), 0);
    EXPECT_EQ(PreselectedExportFormat(2, {}), -1);

    // Just the last extension is replaced, so ".v2" stays. The second path has its dot in the
    // folder's name, not in the file's, and gives no proposal.
    EXPECT_EQ(ProposedExportName("/data/run.v2.dsx", ".csv"), "run.v2.csv");
    EXPECT_EQ(ProposedExportName("/data.d/run", ".csv"), "");
    EXPECT_EQ(ExportFormatAt(6).hasWriter, false);
    EXPECT_STREQ(ExportFormatAt(3).filter, "ORV-ASCII-SPECTRAKINETIC (*.glb)|*.glb;|");
}

TEST(ExportFormats, WritesEveryFormatWholeOrNotAtAll) {
    TestFolder dir;
    DataStore kinetic = MakeStore({"Wavelength", "Time"}, {"CircularDichroism -mdeg"});
    // No exclusions, so all ten formats are tried, including the one without a writer, which must
    // leave no file behind.
    for (int format : OfferedExportFormats({})) {
        const std::string path = dir / ("out" + std::to_string(format) + ExportFormatAt(format).extension);
        const ExportResult result = WriteExport(kinetic, format, path);
        if (!ExportFormatAt(format).hasWriter) {
            EXPECT_EQ(result.outcome, ExportOutcome::NoWriter);
            EXPECT_FALSE(PathExists(path));
            continue;
        }
        EXPECT_EQ(result.outcome, ExportOutcome::Written) << format << " " << result.error;
        EXPECT_FALSE(ReadText(path).empty()) << format;
    }
    // The native file reads back.
    DataStore back;
    // An empty optional means the file was loaded. Otherwise it holds the text of the refusal.
    EXPECT_EQ(LoadStoreFile(back, dir / "out0.dsx", false), std::nullopt);
    EXPECT_EQ(back.GetDimensionCount(), 2);

    // A writer's exception: its text, no file, an old file left whole.
    DataStore empty;
    const std::string kept = dir.File("kept.dsx", "old");
    const ExportResult refused = WriteExport(empty, 0, kept);
    EXPECT_EQ(refused.outcome, ExportOutcome::Failed);
    EXPECT_EQ(refused.error, kDataStoreNotValidText);
    EXPECT_EQ(ReadText(kept), "old");
    EXPECT_EQ(WriteExport(empty, 0, dir / "new.dsx").outcome, ExportOutcome::Failed);
    EXPECT_FALSE(PathExists(dir / "new.dsx"));
    // Ten formats less number 6, which has no writer, make nine files, and kept.dsx is the tenth.
    // The iterator also counts hidden files, so a temporary file left by a failed export would
    // show here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 10);
    // A folder that does not exist.
    const ExportResult nowhere = WriteExport(kinetic, 7, dir / "missing/out.csv");
    // No writer's exception is behind this failure, so the error text is empty and the reason
    // names the folder instead.
    EXPECT_EQ(nowhere.outcome, ExportOutcome::Failed);
    EXPECT_EQ(nowhere.error, "");
    EXPECT_NE(nowhere.reason.find(dir / "missing"), std::string::npos) << nowhere.reason;
    // A file with a second name: refused with the writer's reason, and both
    // names keep the old content.
    const std::string linked = dir.File("linked.csv", "old");
    // Putting a new file in place of one name would leave the other name with the old content, and
    // the two would part without notice.
    ASSERT_EQ(::link(linked.c_str(), (dir / "other.csv").c_str()), 0);
    const ExportResult parted = WriteExport(kinetic, 7, linked);
    EXPECT_EQ(parted.outcome, ExportOutcome::Failed);
    EXPECT_NE(parted.reason.find("hard links"), std::string::npos) << parted.reason;
    EXPECT_EQ(ReadText(linked), "old");
    EXPECT_EQ(ReadText(dir / "other.csv"), "old");

    EXPECT_EQ(ExportAuditText("/a/run.dsx", "/b/run.csv", 7),
              "Data exported from /a/run.dsx to /b/run.csv as SimpleCSV.");
}

// A file that cannot be read is named with the real reason: not there, not
// the user's to read, a folder, no plain file, or no data the viewer reads.
TEST(StoreChecks, AFileThatCannotBeReadIsNamedWithItsReason) {
    TestFolder dir;
    const std::string unreadable = dir.File("unreadable.dsx", "x");
    // With no permission bits an ordinary user cannot read the file, but root still can.
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const std::string pipe = dir / "pipe.dsx";
    // Opening a pipe to read waits until someone writes to it, so the kind of file has to be found
    // out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
        // Set for the row that depends on a refused permission, which root would not meet.
        bool asOrdinaryUser;
    } cases[] = {
        {dir / "missing.dsx", "because it does not exist", false},
        {dir / "no folder/missing.dsx", "because it does not exist", false},
        {unreadable, "you have no permission to read it", true},
        {dir.Folder("a folder.dsx"), "is a folder, not a data file", false},
        {pipe, "is not a data file.", false},
        {dir.File("junk.dsx", "nothing we know\n"), "is not a data file the viewer can read:\nThe file is of an unrecognised format", false},
        {dir.File("cut.dsx", "QelBinaryX\nnot really"), "is not a data file the viewer can read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DataStore store;
        std::optional<std::string> refused;
        if (c.asOrdinaryUser && ::geteuid() == 0) {
            // mkdtemp makes the folder for its owner alone, so it is opened to others before the
            // user is switched.
            if (!OrdinaryUserReaches(dir.Path()) && ::chmod(dir.Path().c_str(), 0755) != 0) {
                continue;
            }
            // Lives to the end of this block, so the checks after it and the clean-up run as root
            // again.
            AsOrdinaryUser user(dir.Path());
            // AT_EACCESS asks for the effective user. Without it the check would go by the real
            // user, who is still root.
            if (!user.Ok() || ::faccessat(AT_FDCWD, dir.Path().c_str(), X_OK, AT_EACCESS) != 0) {
                continue; // a parent closed to the ordinary user: the seam below tells the text
            }
            refused = LoadStoreFile(store, c.path, true);
        } else {
            refused = LoadStoreFile(store, c.path, true);
        }
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find(c.path), std::string::npos) << *refused;
        EXPECT_NE(refused->find(c.reason), std::string::npos) << *refused;
    }
    // The text is made straight from the error number, so it is checked even where the row above
    // was skipped. EACCES has its own wording and a hint, while EIO falls back to the system's
    // text.
    EXPECT_EQ(CannotOpenText("/d/run.dsx", EACCES),
              "Sorry!\n\nCan't open the file\n\n/d/run.dsx\n\nfor reading: you have no permission to read it.  "
              "Please check file permissions.");
    EXPECT_EQ(CannotOpenText("/d/run.dsx", EIO), "Sorry!\n\nCan't open the file\n\n/d/run.dsx\n\nfor reading: " +
                                                     std::string(std::strerror(EIO)) + ".");
}

TEST(StoreChecks, ReadingAndTemperatureRampTexts) {
    TestFolder dir;

    const struct {
        std::vector<std::string> dimensions;
        std::vector<std::string> properties;
        const char* message; // null: fine
    } cases[] = {
        {{"Wavelength", "Temperature"}, {"CD", "Temperature -C"}, nullptr},
        {{"Wavelength", "Temperature"}, {"CD"}, "File /f.dsx does not contain the setpoint temperature property."},
        {{"Wavelength", "Temperature", "Time"}, {"Temperature"}, "File /f.dsx has too many/too few dimensions"},
        {{"Wavelength", "Time"}, {"Temperature"}, "File /f.dsx is missing the Temperature dimension"},
        {{"Temperature", "Time"}, {"Temperature"}, "File /f.dsx is missing the Wavelength dimension"},
    };
    // Three dimensions are refused for their number although the two needed are among them. The
    // first row shows that the property may carry a unit, as in "Temperature -C".
    for (const auto& c : cases) {
        const DataStore s = MakeStore(c.dimensions, c.properties);
        const std::optional<std::string> problem = TemperatureRampProblem(s, "/f.dsx");
        if (c.message) {
            EXPECT_EQ(problem, std::string(c.message));
        } else {
            EXPECT_EQ(problem, std::nullopt);
        }
    }
    // Looks at the dimensions alone: this store lacks the temperature property, for which
    // TemperatureRampProblem refuses it above, and still passes here.
    EXPECT_TRUE(HasTemperatureRampDimensions(MakeStore({"Wavelength", "Temperature"}, {"CD"})));
    EXPECT_FALSE(HasTemperatureRampDimensions(MakeStore({"Wavelength"}, {"CD"})));
}
