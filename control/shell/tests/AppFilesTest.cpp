// The temporary folder, the stale-file rule and the temperature log rotation.

#include "shell/AppFiles.h"

#include "datamodel/DataStore.h"
#include "shell/PreferenceRecord.h"

#include "SystemTmpFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

class AppFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-appfiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // The pid of a program that has ended (a child that exited and was
    // reaped), or -1.
    static pid_t EndedProgram() {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child ? child : -1;
    }
    // A file last written age before now.
    void MakeFile(const std::string& path, seconds age) {
        std::ofstream(path) << "x";
        const auto when = system_clock::to_time_t(m_now - age);
        utimbuf times{when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    std::string m_root;
    system_clock::time_point m_now = system_clock::now();
};

TEST_F(AppFilesTest, TempFolderIsTheUsersOwnOrFallsBackToOneNamedByUid) {
    // Another uid's folder is looked for below /tmp too.
    const testsupport::SystemTmpFolders made({"Quellmark"});
    const uid_t uid = getuid();
    EXPECT_EQ(ProgramTempFolder(m_root.c_str(), uid), m_root + "/Quellmark");
    struct stat st{};
    ASSERT_EQ(stat((m_root + "/Quellmark").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Taken already (here: by a file; by another user it is the same case).
    fs::remove(m_root + "/Quellmark");
    std::ofstream(m_root + "/Quellmark") << "";
    EXPECT_EQ(ProgramTempFolder(m_root.c_str(), uid),
              m_root + "/Quellmark-" + std::to_string(uid));
    // A folder that belongs to someone else is not used either.
    std::string why;
    EXPECT_EQ(ProgramTempFolder(m_root.c_str(), uid + 1, &why), "");
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

TEST_F(AppFilesTest, TempFolderDefaultsToSlashTmp) {
    const testsupport::SystemTmpFolders made({"Quellmark"});
    const std::string folder = ProgramTempFolder(nullptr, getuid());
    EXPECT_EQ(folder.rfind("/tmp/Quellmark", 0), 0u) << folder;
}

TEST_F(AppFilesTest, StaleFilesGoAfterFifteenWholeDaysWithFullPathsAndNoFolderChange) {
    const std::string folder = m_root + "/tmpfolder";
    const std::string before = fs::current_path();
    struct Case {
        const char* name;
        seconds age;
        bool stays;
    } cases[] = {
        {"tmp1.dsa", hours(24 * 14 + 5), true},      // 14 days and some hours
        {"tmp2.dsa", hours(24 * 15), false},         // 15 days
        {"tmp3.dsa", hours(24 * 40), false},
        {"Tmp4.dsa", hours(24 * 40), true},          // not the pattern (case)
        {"data.dsa", hours(24 * 40), true},
    };
    ASSERT_EQ(DeleteStaleFiles(folder, "tmp*.dsa", m_now), 0); // made, empty
    for (const Case& c : cases)
        MakeFile(folder + "/" + c.name, c.age);
    fs::create_directory(folder + "/tmpdir.dsa");
    EXPECT_EQ(DeleteStaleFiles(folder, "tmp*.dsa", m_now), 2);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder + "/" + c.name), c.stays) << c.name;
    EXPECT_TRUE(fs::is_directory(folder + "/tmpdir.dsa"));
    EXPECT_EQ(fs::current_path().string(), before);
    EXPECT_EQ(DeleteStaleFiles("", "tmp*.dsa", m_now), -1);
}

TEST_F(AppFilesTest, TemperatureLogIsRenamedWithItsDateAndOldOnesGo) {
    const std::string folder = m_root;
    MakeFile(folder + "/CalTempr.LOG", seconds(10));
    MakeFile(folder + "/CalTempr20000101_000000.LOG", hours(24 * 20));
    MakeFile(folder + "/CalTempr20990101_000000.LOG", hours(24 * 2));
    const auto now = m_now;
    ASSERT_TRUE(RotateTemperatureLog(folder, now));
    EXPECT_FALSE(fs::exists(folder + "/CalTempr.LOG"));
    EXPECT_FALSE(fs::exists(folder + "/CalTempr20000101_000000.LOG"));
    EXPECT_TRUE(fs::exists(folder + "/CalTempr20990101_000000.LOG"));
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    EXPECT_TRUE(fs::exists(folder + "/CalTempr" + std::string(stamp) + ".LOG"));
    EXPECT_FALSE(RotateTemperatureLog(folder, now)); // nothing left to rename
}

// What a crashed program leaves: its templates go at the next start unless
// their instance still runs; backups of runs stay, and are reported once.
TEST_F(AppFilesTest, StartUpRemovesTemplatesOfEndedInstancesAndReportsBackupsOnce) {
    const std::string folder = m_root;
    const pid_t own = getpid();

    // An instance that ended without tidying: a child that took its mark
    // and died. Another that still runs holds its mark (here in this
    // process, under a pid number of its own).
    pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        InstanceMark mark;
        _exit(mark.Take(folder, getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const pid_t running = crashed + 100000; // a number no process of the test has
    InstanceMark runningMark;
    ASSERT_TRUE(runningMark.Take(folder, running));
    InstanceMark ownMark;
    ASSERT_TRUE(ownMark.Take(folder, own));
    EXPECT_TRUE(InstanceRuns(folder, running));
    EXPECT_TRUE(InstanceRuns(folder, own));
    EXPECT_FALSE(InstanceRuns(folder, crashed));
    EXPECT_FALSE(InstanceRuns(folder, running + 1)); // no mark at all

    struct Case {
        std::string name;
        bool stays;
    } cases[] = {
        {TemplateFileName("20240101_120000", crashed), false},
        {TemplateFileName("20240101_120001", crashed + 1), false}, // never had a mark
        {TemplateFileName("20240101_120002", running), true},
        {TemplateFileName("20240101_120003", own), true},
        {"templ20240101_120004.dsa", true}, // no owner named, and another instance runs
        {"tmp20240101_120005.dsx", true},   // backups are never removed
        {"tmp20240101_120006_2.dsx", true},
        {"data.dsa", true},
    };
    for (const Case& c : cases)
        MakeFile(folder + "/" + c.name, seconds(10));
    const Leftovers left = TidyLeftovers(folder, own);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder + "/" + c.name), c.stays) << c.name;
    EXPECT_EQ(left.templatesRemoved, 2);
    const std::vector<std::string> backups = {folder + "/tmp20240101_120005.dsx",
                                              folder + "/tmp20240101_120006_2.dsx"};
    // While another instance runs, backups that name no owner may be its own:
    // they are not from an earlier session.
    EXPECT_TRUE(left.backups.empty());
    EXPECT_EQ(left.backupsInUse, backups);
    EXPECT_TRUE(BackupsToReport(folder, left.backups, left.backupsInUse).empty());
    // The ended instance's mark goes with its templates; running ones stay.
    EXPECT_FALSE(fs::exists(folder + "/instance-" + std::to_string(crashed) + ".lock"));
    EXPECT_TRUE(InstanceRuns(folder, running));

    // Once no other instance runs, a template that names no owner goes too,
    // and the backups are reported.
    runningMark.Release();
    EXPECT_FALSE(InstanceRuns(folder, running));
    const Leftovers ended = TidyLeftovers(folder, own);
    EXPECT_EQ(ended.backups, backups);
    EXPECT_TRUE(ended.backupsInUse.empty());

    // Said once: the next start reports only a backup that is new.
    EXPECT_EQ(BackupsToReport(folder, ended.backups), backups);
    EXPECT_TRUE(BackupsToReport(folder, ended.backups).empty());
    MakeFile(folder + "/tmp20240102_080000.dsx", seconds(5));
    const Leftovers again = TidyLeftovers(folder, own);
    EXPECT_EQ(BackupsToReport(folder, again.backups),
              std::vector<std::string>{folder + "/tmp20240102_080000.dsx"});
    EXPECT_FALSE(fs::exists(folder + "/templ20240101_120004.dsa"));
    EXPECT_FALSE(fs::exists(folder + "/" + TemplateFileName("20240101_120002", running)));
    EXPECT_TRUE(fs::exists(folder + "/" + TemplateFileName("20240101_120003", own)));
}

// The backup of a run that was stored whole is no one's only copy: a start
// after a crash removes it (unless its program still runs) and names only
// the copies of runs that were not stored.
TEST_F(AppFilesTest, BackupsOfStoredRunsOfEndedProgramsGoAndAreNotReported) {
    const std::string folder = m_root;
    const pid_t own = getpid();
    const pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    const pid_t running = crashed + 100000;
    InstanceMark runningMark;
    ASSERT_TRUE(runningMark.Take(folder, running));
    InstanceMark ownMark;
    ASSERT_TRUE(ownMark.Take(folder, own));

    // A stored run's backup as the run's end names it.
    MakeFile(folder + "/tmp20240101_120000.dsx", seconds(30));
    const std::string marked = MarkBackupStored(folder + "/tmp20240101_120000.dsx", crashed);
    EXPECT_EQ(marked, folder + "/tmp20240101_120000-p" + std::to_string(crashed) + kStoredBackupEnd);
    EXPECT_FALSE(fs::exists(folder + "/tmp20240101_120000.dsx"));
    const std::string p = std::to_string(crashed);
    const struct {
        std::string name;
        bool stays, reported;
    } cases[] = {
        {"tmp20240101_120000-p" + p + "-stored.dsx", false, false},
        {"tmp20240101_120001_2-p" + p + "-stored.dsx", false, false},
        {"tmp20240101_120002-p" + std::to_string(own) + "-stored.dsx", false, false}, // an earlier session's
        {"tmp20240101_120003-p" + std::to_string(running) + "-stored.dsx", true, false},
        {"tmp20240101_120004-p" + p + ".dsx", true, true}, // the run the program did not end
        {"tmp20240101_120005.dsx", true, false},           // may be the running instance's
        {"tmp20240101_120006-stored.dsx", true, false},    // names no program
    };
    for (const auto& c : cases)
        if (!fs::exists(folder + "/" + c.name))
            MakeFile(folder + "/" + c.name, seconds(10));
    const Leftovers left = TidyLeftovers(folder, own);
    std::vector<std::string> reported;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(folder + "/" + c.name), c.stays) << c.name;
        if (c.reported)
            reported.push_back(folder + "/" + c.name);
    }
    EXPECT_EQ(left.storedBackupsRemoved, 3);
    EXPECT_EQ(left.backups, reported);
    for (const std::string& path : left.backupsInUse)
        EXPECT_EQ(path.find("-p" + std::to_string(running)), std::string::npos) << path;
}

// A program killed after its run was stored but before it renamed the run's
// backup to say so leaves a backup that does not say it: the next start
// finds the run whole in the data folder and removes the copy instead of
// calling it the only one. Any copy whose run is not found whole there -
// same name but other bytes, a shorter file, the writer's unfinished file,
// a link, the backup itself, another backup - stays and is reported.
TEST_F(AppFilesTest, ABackupWhoseRunIsStoredWholeGoesAtStartUpAndNoOtherDoes) {
    const std::string temp = m_root + "/temp";
    const std::string kept = m_root + "/state";
    const std::string data = m_root + "/My Data";
    for (const std::string& f : {temp, kept, data})
        fs::create_directory(f);
    const pid_t own = getpid();
    const pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    InstanceMark ownMark, ownTempMark;
    ASSERT_TRUE(ownMark.Take(kept, own));
    ASSERT_TRUE(ownTempMark.Take(temp, own));
    auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    auto run = [](char c) { return std::string("QELX\n") + std::string(5000, c) + std::string(1, '\0'); };
    const std::string p = std::to_string(crashed);

    struct Case {
        std::string backup;
        std::string content;
        std::string dataName;    // "" none
        std::string dataContent; // as the data folder holds it
        bool removed;
    };
    std::string damaged = run('b');
    damaged[2500] = 'x';
    const Case cases[] = {
        // The kill between the stored file's rename and the backup's mark.
        {"tmp20240101_120000.dsx", run('a'), "Spec00000.dsx", run('a'), true},
        {"tmp20240101_120001_2.dsx", run('c'), "Kin00007.dsx", run('c'), true},
        {"tmp20240101_120002-p" + p + ".dsx", run('d'), "Spec00002.dsx", run('d'), true},
        // Not stored whole: the backup stays.
        {"tmp20240101_120003.dsx", run('b'), "Spec00003.dsx", damaged, false},
        {"tmp20240101_120004.dsx", run('e'), "Spec00004.dsx", run('e').substr(0, 3000), false},
        {"tmp20240101_120005.dsx", run('f'), ".Spec00005.dsx." + p + "-1.tmp", run('f'), false},
        {"tmp20240101_120006.dsx", run('g'), "", "", false},
        {"tmp20240101_120007-p" + p + ".dsx", run('h'), "", "", false},
    };
    for (const Case& c : cases) {
        write(kept + "/" + c.backup, c.content);
        if (!c.dataName.empty())
            write(data + "/" + c.dataName, c.dataContent);
    }
    // A link to a backup, and a second name of one, are no stored copies.
    fs::create_symlink(kept + "/tmp20240101_120006.dsx", data + "/Spec00006.dsx");
    fs::create_hard_link(kept + "/tmp20240101_120007-p" + p + ".dsx", data + "/Spec00007.dsx");
    // Two backups of one run hold each other's bytes, and an earlier
    // version's backup in the temporary folder is stored whole.
    write(kept + "/tmp20240101_120008.dsx", run('i'));
    write(kept + "/tmp20240101_120009.dsx", run('i'));
    write(temp + "/tmp20230101_000000.dsx", run('c'));
    const std::vector<std::string> dataFolders = {m_root + "/missing", kept, data};

    EXPECT_EQ(StoredCopyOf(kept + "/tmp20240101_120000.dsx", dataFolders), data + "/Spec00000.dsx");
    EXPECT_EQ(StoredCopyOf(kept + "/tmp20240101_120003.dsx", dataFolders), "");
    EXPECT_EQ(StoredCopyOf(kept + "/tmp20240101_120008.dsx", dataFolders), "");

    // While another instance runs, a backup that names no program may be
    // its own: nothing of it is touched.
    const pid_t running = crashed + 100000;
    InstanceMark runningMark;
    ASSERT_TRUE(runningMark.Take(kept, running));
    const Leftovers busy = TidyLeftovers(kept, own, dataFolders);
    EXPECT_TRUE(fs::exists(kept + "/tmp20240101_120000.dsx"));
    EXPECT_EQ(std::count(busy.backupsInUse.begin(), busy.backupsInUse.end(),
                         kept + "/tmp20240101_120000.dsx"),
              1);
    runningMark.Release();

    const std::vector<FoundBackups> found = BackupsAtStartUp(temp, kept, own, dataFolders);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(kept + "/" + c.backup), !c.removed) << c.backup;
        if (!c.removed)
            expected.push_back(kept + "/" + c.backup);
        if (!c.dataName.empty()) {
            EXPECT_TRUE(fs::exists(data + "/" + c.dataName)) << c.dataName;
        }
    }
    expected.push_back(kept + "/tmp20240101_120008.dsx");
    expected.push_back(kept + "/tmp20240101_120009.dsx");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(found.size(), 1u) << BackupsFoundText(found);
    EXPECT_EQ(found[0].folder, kept);
    EXPECT_EQ(found[0].backups, expected);
    EXPECT_FALSE(fs::exists(temp + "/tmp20230101_000000.dsx"));
    const std::string text = BackupsFoundText(found);
    EXPECT_EQ(text.find("tmp20240101_120000.dsx"), std::string::npos) << text;

    // A data folder that cannot be read finds nothing.
    if (geteuid() != 0) {
        fs::permissions(data, fs::perms::none);
        EXPECT_EQ(StoredCopyOf(kept + "/tmp20240101_120006.dsx", {data}), "");
        write(kept + "/tmp20240102_000000.dsx", run('a'));
        EXPECT_EQ(StoredCopyOf(kept + "/tmp20240102_000000.dsx", {data}), "");
        fs::permissions(data, fs::perms::owner_all);
    }
}

// Backups of runs live in the backup folder (one that outlives a restart);
// the start-up box names those of programs that no longer run, each once,
// and, once, those an earlier version left in the temporary folder. A
// backup of a program that still runs - by the pid in its name, or, without
// one, while another instance runs at all - is not "from an earlier
// session".
TEST_F(AppFilesTest, StartUpReportsBackupsOfEndedProgramsInTheBackupFolderOnce) {
    const std::string temp = m_root + "/temp";
    const std::string kept = m_root + "/state";
    fs::create_directory(temp);
    fs::create_directory(kept);
    const pid_t own = getpid();
    pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    const pid_t running = crashed + 100000;
    InstanceMark runningMark, ownMark, ownTempMark;
    ASSERT_TRUE(runningMark.Take(kept, running));
    ASSERT_TRUE(ownMark.Take(kept, own));
    ASSERT_TRUE(ownTempMark.Take(temp, own));

    const std::string p = std::to_string(running);
    struct Case {
        std::string name;
        bool reported; // at this start, while the other instance runs
    } cases[] = {
        {"tmp20240101_120000-p" + std::to_string(crashed) + ".dsx", true},
        {"tmp20240101_120001-p" + p + ".dsx", false},   // its program runs
        {"tmp20240101_120002-p" + p + "_2.dsx", false}, // two in one second
        {"tmp20240101_120003-p" + p + "-run.dsx", false},
        {"tmp20240101_120004.dsx", false}, // no owner named, another runs
        // This start has written no backup yet: one under its pid is older.
        {"tmp20240101_120005-p" + std::to_string(own) + ".dsx", true},
        {"tmp20240101_120006-pX.dsx", false}, // no pid: no owner named
    };
    for (const Case& c : cases)
        MakeFile(kept + "/" + c.name, seconds(10));
    MakeFile(temp + "/tmp20230101_000000.dsx", hours(24)); // left by an earlier version
    MakeFile(temp + "/" + TemplateFileName("20230101_000000", crashed), hours(24));

    std::vector<FoundBackups> found = BackupsAtStartUp(temp, kept, own);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].folder, kept);
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.reported)
            expected.push_back(kept + "/" + c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found[0].backups, expected);
    EXPECT_EQ(found[1].folder, temp);
    EXPECT_EQ(found[1].backups, std::vector<std::string>{temp + "/tmp20230101_000000.dsx"});
    EXPECT_FALSE(fs::exists(temp + "/" + TemplateFileName("20230101_000000", crashed)));
    for (const Case& c : cases) // nothing is removed
        EXPECT_TRUE(fs::exists(kept + "/" + c.name)) << c.name;

    // The box names both folders, the backup folder first, and each file.
    const std::string text = BackupsFoundText(found);
    EXPECT_LT(text.find(kept + "\n"), text.find(temp + "\n")) << text;
    for (const std::string& path : expected)
        EXPECT_NE(text.find(path.substr(kept.size() + 1)), std::string::npos) << text;
    EXPECT_NE(text.find("tmp20230101_000000.dsx"), std::string::npos) << text;
    EXPECT_NE(text.find("Copies of 3 runs"), std::string::npos) << text;
    EXPECT_NE(text.find("emptied when the computer restarts"), std::string::npos) << text;

    // The box was shown.
    MarkBackupsReported(found);
    // The next start: nothing again, while the other instance still runs.
    EXPECT_TRUE(BackupsAtStartUp(temp, kept, own).empty());
    // Once it has ended, its backups are from an earlier session, and only
    // they are reported.
    runningMark.Release();
    found = BackupsAtStartUp(temp, kept, own);
    ASSERT_EQ(found.size(), 1u);
    expected.clear();
    for (const Case& c : cases)
        if (!c.reported)
            expected.push_back(kept + "/" + c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found[0].backups, expected);
    MarkBackupsReported(found);
    EXPECT_TRUE(BackupsAtStartUp(temp, kept, own).empty());

    // Without a folder of its own for backups, the temporary folder is it.
    MakeFile(temp + "/tmp20230102_000000.dsx", hours(1));
    found = BackupsAtStartUp(temp, temp, own);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].backups, std::vector<std::string>{temp + "/tmp20230102_000000.dsx"});
}

// A backup counts as reported only once the box that names it was shown: a
// start that ends before (killed while the box waits its turn, or while it
// is up) leaves it to be named at the next start. A backup removed since
// leaves the list; one reported before is not named again.
TEST_F(AppFilesTest, ABackupIsReportedOnlyOnceItsBoxWasShown) {
    const std::string temp = m_root + "/temp";
    const std::string kept = m_root + "/state";
    fs::create_directory(temp);
    fs::create_directory(kept);
    const pid_t own = getpid();
    const pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    const std::string cut = kept + "/tmp20240101_120000-p" + std::to_string(crashed) + ".dsx";
    const std::string older = kept + "/tmp20231231_090000.dsx";
    MakeFile(cut, seconds(10));
    MakeFile(older, seconds(20));
    const std::vector<std::string> both = {older, cut};

    // Two starts that never got their box up: each finds both.
    for (int start = 0; start < 2; ++start) {
        const std::vector<FoundBackups> found = BackupsAtStartUp(temp, kept, own);
        ASSERT_EQ(found.size(), 1u) << "start " << start;
        EXPECT_EQ(found[0].backups, both) << "start " << start;
    }
    // The third shows its box: the next start finds nothing.
    MarkBackupsReported(BackupsAtStartUp(temp, kept, own));
    EXPECT_TRUE(BackupsAtStartUp(temp, kept, own).empty());

    // A new backup is named alone, and again until its box was shown; the
    // list forgets a backup the user removed.
    const std::string next = kept + "/tmp20240102_080000.dsx";
    MakeFile(next, seconds(5));
    fs::remove(older);
    for (int start = 0; start < 2; ++start) {
        const std::vector<FoundBackups> found = BackupsAtStartUp(temp, kept, own);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].backups, std::vector<std::string>{next});
    }
    MarkBackupsReported(kept, {next});
    EXPECT_TRUE(BackupsAtStartUp(temp, kept, own).empty());
    std::ifstream list(kept + "/" + kReportedBackupsName);
    const std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(listed, "tmp20240101_120000-p" + std::to_string(crashed) + ".dsx\r\ntmp20240102_080000.dsx\r\n");
}

// The shutdown's stale-file rule removes old templates but never a backup:
// a backup left in the folder is the copy of a run that was not stored.
TEST_F(AppFilesTest, StaleFileRuleNeverRemovesBackupsOfRuns) {
    const std::string folder = m_root;
    MakeFile(folder + "/tmp20000101_000000.dsx", hours(24 * 40));
    MakeFile(folder + "/templ20000101_000000.dsa", hours(24 * 40));
    for (const char* pattern : kStaleTempPatterns)
        DeleteStaleFiles(folder, pattern, m_now);
    EXPECT_TRUE(fs::exists(folder + "/tmp20000101_000000.dsx"));
    EXPECT_FALSE(fs::exists(folder + "/templ20000101_000000.dsa"));
}

// The instance mark lives in the folder that was taken: when another folder
// is put under that name while the program runs, the program's end removes
// its own mark and leaves the other folder as it was.
TEST_F(AppFilesTest, TheInstanceMarkIsRemovedFromTheFolderItWasTakenIn) {
    const std::string folder = m_root + "/temp";
    const std::string moved = m_root + "/temp-moved";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string markName = "/instance-" + std::to_string(getpid()) + ".lock";
    InstanceMark mark;
    ASSERT_TRUE(mark.Take(folder, getpid()));
    ASSERT_TRUE(fs::exists(folder + markName));
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    MakeFile(folder + markName, hours(0)); // the other folder's file of that name
    mark.Release();
    EXPECT_FALSE(mark.Held());
    EXPECT_FALSE(fs::exists(moved + markName)) << "the program's own mark stays behind";
    EXPECT_TRUE(fs::exists(folder + markName)) << "the other folder's file was removed";
}

// The copies of runs found at start-up are stored in the data folder when
// the user says so: each under the first free run name, as a run is (names
// taken are passed over, the folder is made when missing), byte for byte.
// A stored copy is marked stored, and the next start removes it and offers
// nothing; one that cannot be stored stays where it was, to be offered
// again. The box's question names the data folder and what each answer does.
TEST_F(AppFilesTest, FoundCopiesAreStoredInTheDataFolderUnderFreeRunNames) {
    const std::string kept = m_root + "/state";
    const std::string temp = m_root + "/temp";
    const std::string data = m_root + "/My Data";
    ASSERT_TRUE(fs::create_directory(kept));
    ASSERT_TRUE(fs::create_directory(temp));
    const pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    const pid_t own = getpid();
    const std::string cut = "tmp20240101_120000-p" + std::to_string(crashed) + ".dsx";
    const std::string older = "tmp20240101_110000.dsx";
    std::ofstream(kept + "/" + cut, std::ios::binary) << std::string("cut short\0\r\n", 12);
    std::ofstream(temp + "/" + older, std::ios::binary) << "an older run";
    std::vector<FoundBackups> found = BackupsAtStartUp(temp, kept, own, {data});
    ASSERT_EQ(found.size(), 2u);
    const std::string question = BackupsFoundText(found, data);
    EXPECT_NE(question.find("Store them in the data folder now?\n    " + data + "\n"), std::string::npos) << question;
    EXPECT_EQ(question.find("File > Open"), std::string::npos) << question;

    // Spec00000 and Spec00002 are taken: the copies become Spec00001 and Spec00003.
    ASSERT_TRUE(fs::create_directory(data));
    std::ofstream(data + "/Spec00000.dsx") << "taken";
    std::ofstream(data + "/Spec00002.dsx") << "taken";
    const std::vector<StoredBackup> stored = StoreBackupsInDataFolder(found, data, "Spec", 0, own);
    ASSERT_EQ(stored.size(), 2u);
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(stored[0].backup, kept + "/" + cut);
    EXPECT_EQ(stored[0].stored, data + "/Spec00001.dsx") << stored[0].why;
    EXPECT_EQ(bytesOf(data + "/Spec00001.dsx"), std::string("cut short\0\r\n", 12));
    EXPECT_EQ(stored[1].stored, data + "/Spec00003.dsx") << stored[1].why;
    EXPECT_EQ(bytesOf(data + "/Spec00003.dsx"), "an older run");
    EXPECT_EQ(bytesOf(data + "/Spec00002.dsx"), "taken");
    EXPECT_TRUE(BackupsNotStored(found, stored).empty());
    const std::string told = StoredBackupsText(stored, data);
    EXPECT_NE(told.find(cut + "  ->  Spec00001.dsx"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(kept + "/" + cut));

    // The next start, this program no longer running: nothing to offer, the
    // stored copies gone, the runs in the data folder.
    const pid_t next = EndedProgram();
    EXPECT_TRUE(BackupsAtStartUp(temp, kept, next, {data}).empty());
    EXPECT_TRUE(fs::is_empty(kept));

    // A data folder that cannot be made: nothing stored, the copy stays, offered again.
    std::ofstream(kept + "/" + cut, std::ios::binary) << "cut short";
    found = BackupsAtStartUp(temp, kept, own, {data});
    ASSERT_EQ(found.size(), 1u);
    std::ofstream(m_root + "/a file") << "x";
    const std::vector<StoredBackup> refused = StoreBackupsInDataFolder(found, m_root + "/a file/My Data", "Spec", 0, own);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].stored.empty());
    EXPECT_FALSE(refused[0].why.empty());
    EXPECT_TRUE(fs::exists(kept + "/" + cut));
    EXPECT_EQ(BackupsNotStored(found, refused).size(), 1u);
    EXPECT_NE(StoredBackupsText(refused, data).find("offers them again"), std::string::npos);
    EXPECT_EQ(BackupsAtStartUp(temp, kept, own, {data}).size(), 1u);
}

// A rescued copy is stored under the seed of its run's mode, from that
// seed's run index on (the run was never stored, so its own name is usually
// still free), and once stored it is removed from the state folder: its run
// is whole in the data folder. A copy whose run cannot be read is stored
// under the spectrum seed.
TEST_F(AppFilesTest, RescuedCopiesTakeTheSeedOfTheirRunsModeAndGoOnceStored) {
    const std::string kept = m_root + "/state";
    const std::string data = m_root + "/My Data";
    ASSERT_TRUE(fs::create_directory(kept));
    ASSERT_TRUE(fs::create_directory(data));
    const pid_t crashed = EndedProgram();
    ASSERT_GT(crashed, 0);
    const auto dimension = [](const char* name, int count) {
        Dimension d(name, count);
        for (int k = 0; k < count; ++k)
            d[k] = 200.0f + k;
        return d;
    };
    const struct {
        const char* what;
        const char* property;
        std::vector<Dimension> dimensions;
        const char* stored; // with Run00007 taken and the kinetics index at 7
    } cases[] = {
        {"spectrum", "CircularDichroism -mdeg", {dimension("Wavelength -iter", 3)}, "Spec00003.dsx"},
        {"kinetics", "CircularDichroism -mdeg", {dimension("Wavelength", 1), dimension("Time", 4)}, "Run00008.dsx"},
        {"spectra kinetics", "CircularDichroism -mdeg", {dimension("Wavelength", 3), dimension("Time", 4)},
         "SK00000.dsx"},
        {"photodiode array", "PhotodiodeArray", {dimension("Wavelength", 3)}, "Pda00000.dsx"},
        {"CCD", "Voltage", {dimension("Ccdwlrange", 3)}, "Ccd00000.dsx"},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        DataStore run;
        run.AddProperty(cases[i].property);
        for (const Dimension& d : cases[i].dimensions)
            run.AddDimension(d);
        run.InitialiseStorage();
        names.push_back("tmp20240101_12000" + std::to_string(i) + "-p" + std::to_string(crashed) + ".dsx");
        std::ofstream out(kept + "/" + names.back(), std::ios::binary);
        run.WriteQelBinaryX(out);
    }
    std::ofstream(kept + "/tmp20240101_130000.dsx", std::ios::binary) << "not a run the program can read";
    std::ofstream(data + "/Run00007.dsx") << "taken";

    SeedNamesRecord seeds = DefaultPreferences().seeds;
    seeds.seedIndex[SeedSpectrum] = 3;
    seeds.seedIndex[SeedKinetics] = 7;
    const std::vector<FoundBackups> found = BackupsAtStartUp(kept, kept, getpid(), {data});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].backups.size(), std::size(cases) + 1);
    const std::vector<StoredBackup> stored = StoreBackupsInDataFolder(found, data, seeds, getpid());
    ASSERT_EQ(stored.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto one = std::find_if(stored.begin(), stored.end(),
                                      [&](const StoredBackup& s) { return s.backup == kept + "/" + names[i]; });
        ASSERT_NE(one, stored.end());
        EXPECT_EQ(one->stored, data + "/" + cases[i].stored) << one->why;
        EXPECT_TRUE(fs::exists(data + "/" + cases[i].stored));
    }
    // The unreadable one: the spectrum seed, after the spectrum just stored.
    EXPECT_TRUE(fs::exists(data + "/Spec00004.dsx"));
    // Nothing of them is left in the state folder, under any name.
    for (const auto& entry : fs::directory_iterator(kept))
        EXPECT_EQ(entry.path().filename().string().rfind("tmp", 0), std::string::npos) << entry.path();
}

} // namespace

// Among many backups, the copy of a run the program did not live to end is
// named first and said to be one; the rest newest first.
TEST(BackupsText, ARunCutShortIsNamedFirstAndSaidToBeOne) {
    std::vector<std::string> backups;
    for (int i = 10; i < 25; ++i)
        backups.push_back("/s/tmp20261216_0100" + std::to_string(i) + ".dsx");
    backups.push_back("/s/tmp20261216_005959-p4242.dsx");
    const std::string text = BackupsFoundText("/s", backups);
    const size_t cut = text.find("tmp20261216_005959-p4242.dsx   (a run the program did not end)");
    ASSERT_NE(cut, std::string::npos) << text;
    EXPECT_LT(cut, text.find("tmp20261216_010024.dsx")) << text;
    EXPECT_LT(text.find("tmp20261216_010024.dsx"), text.find("tmp20261216_010023.dsx")) << text;
    EXPECT_NE(text.find("and 6 more"), std::string::npos) << text;
}
