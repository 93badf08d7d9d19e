// One computer, several accounts: what another account holds in the shared
// temporary folder does not keep the program from starting, and the backup
// of a run that a program left behind is named from the state folder, which
// outlives a restart, not from the temporary folder, which does not; one
// whose run the data folder holds whole is not named.

#include "EmulatedProgram.h"

#include "datamodel/DataStore.h"
#include "shell/qt/MainFrame.h"
#include "support/Diagnostics.h"
#include "support/LocalSockets.h"
#include "testmain/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using programtest::WaitFor;

TEST(StartUpFolders, NamesHeldByOthersAndABackupOfAnEndedProgram) {
    programtest::EmulatedInstallation installation;
    const QString data = installation.Path(QStringLiteral("My Data"));
    installation.Write(QStringLiteral("/usr/bin/true"), {}, {{"DataFolder", data}});
    programtest::EmulatedProgram program;
    const QString temp = program.TempPath();

    // Both usual names of the temporary folder are taken: a link, and
    // another account's folder (only root can make one; else a link too).
    QTemporaryDir elsewhere;
    const QString shared = temp + QStringLiteral("/Quellmark");
    const QString own = shared + QStringLiteral("-") + QString::number(getuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), shared));
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(own));
        ASSERT_EQ(chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    } else {
        ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    }

    // A program that ended during a run left its backup in the state folder.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const QString state = temp + QStringLiteral("/state/Quellmark");
    ASSERT_TRUE(QDir().mkpath(state));
    const QString backup =
        state + QStringLiteral("/tmp20240101_120000-p") + QString::number(ended) + ".dsx";
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not stored elsewhere");
    file.close();
    // One that ended after it had stored a run, before the run's backup said
    // so: the data folder holds that run whole, and the copy goes unnamed.
    const QString stored = state + QStringLiteral("/tmp20240101_120500.dsx");
    ASSERT_TRUE(QDir().mkpath(data));
    for (const QString& path : {stored, data + QStringLiteral("/Spec00003.dsx")}) {
        QFile run(path);
        ASSERT_TRUE(run.open(QIODevice::WriteOnly));
        run.write("a stored run, byte for byte");
    }

    ASSERT_TRUE(program.Start()) << program.Boxes();
    const QString folder = program.App().TempFolder();
    EXPECT_TRUE(folder.startsWith(own + QStringLiteral("."))) << folder.toStdString();
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(program.App().BackupFolder(), state);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // Said once the window is up: where the copy is, by its name.
    ASSERT_TRUE(WaitFor([&] { return program.Presenter().Count() > 0; }, 10000));
    const std::string text = program.Presenter().Boxes()[0].text;
    EXPECT_NE(text.find("from an earlier session"), std::string::npos) << text;
    EXPECT_NE(text.find(state.toStdString() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(QFileInfo(backup).fileName().toStdString()), std::string::npos) << text;
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_NE(text.find("A copy of a run"), std::string::npos) << text;
    EXPECT_EQ(text.find("tmp20240101_120500"), std::string::npos) << text;
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Spec00003.dsx")));

    ConfirmExit() = false;
    EXPECT_TRUE(program.Frame()->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

} // namespace

namespace {

using qmtest::ScopedEnv;

// Without a runtime folder of the user's own (none set, a relative one, or
// another account's as a plain su leaves it) the program starts, and one
// line names the folder its link really uses; no other names a runtime
// folder.
TEST(StartUpFolders, OneLineNamesTheLinkFolderWithoutARuntimeFolderOfTheUsersOwn) {
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));
    enum class Runtime { NotSet, Relative, Others };
    for (const Runtime runtime : {Runtime::NotSet, Runtime::Relative, Runtime::Others}) {
        SCOPED_TRACE(static_cast<int>(runtime));
        if (runtime == Runtime::Others && geteuid() != 0)
            continue; // only root can give a folder away
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString others = tmp.filePath(QStringLiteral("run-user"));
        ASSERT_TRUE(QDir().mkdir(others));
        if (runtime == Runtime::Others) {
            ASSERT_EQ(chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
        }
        ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime == Runtime::NotSet     ? QByteArray()
                                                : runtime == Runtime::Relative ? QByteArray("run/user")
                                                                               : QFile::encodeName(others));
        support::ScopedDiagnosticCapture said;
        programtest::EmulatedProgram program;
        ASSERT_TRUE(program.Start()) << program.Boxes();
        const std::string link = support::LocalLinkFolder();
        EXPECT_EQ(link, QFile::encodeName(tmp.path()).toStdString() + "/quellmark-" +
                            std::to_string(geteuid()));
        std::vector<std::string> where;
        for (const std::string& line : said.Lines()) {
            if (line.find("runtime") != std::string::npos || line.find("RUNTIME") != std::string::npos)
                where.push_back(line);
        }
        ASSERT_EQ(where.size(), 1u) << said.Text();
        EXPECT_NE(where[0].find(link), std::string::npos) << where[0];
        EXPECT_EQ(where[0].rfind("Quellmark: ", 0), 0u) << "no program name: " << where[0];
        EXPECT_TRUE(QDir(others).isEmpty());

        ConfirmExit() = false;
        EXPECT_TRUE(program.Frame()->close());
        EXPECT_EQ(program.App().Shutdown(), 0);
        ConfirmExit() = true;
    }
}

} // namespace

namespace {

// Started outside a terminal (from a desktop's menu), where nobody reads
// standard error: a state folder that cannot be had, so that the backups
// of runs go to the temporary folder, which the system empties at a
// restart, is said in one box that names that folder.
TEST(StartUpFolders, BackupsKeptInTheTemporaryFolderAreToldInABoxOutsideATerminal) {
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));
    support::ScopedDiagnosticCapture said;
    programtest::EmulatedProgram program;
    // The state folder's way is open for others to write in.
    const QString state = program.TempPath() + QStringLiteral("/state");
    ASSERT_TRUE(QDir().mkpath(state));
    ASSERT_EQ(chmod(QFile::encodeName(state).constData(), 0777), 0);
    // Standard error is no terminal while the program starts.
    const int kept = dup(STDERR_FILENO);
    ASSERT_GE(kept, 0);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nowhere, 0);
    ASSERT_EQ(dup2(nowhere, STDERR_FILENO), STDERR_FILENO);
    close(nowhere);
    const bool started = program.Start();
    dup2(kept, STDERR_FILENO);
    close(kept);
    ASSERT_TRUE(started) << program.Boxes();
    const QString temp = program.App().TempFolder();
    EXPECT_EQ(program.App().BackupFolder(), temp);
    ASSERT_TRUE(WaitFor([&] { return program.Presenter().Count() > 0; }, 10000));
    QTest::qWait(200); // a second box, were there one, would come with the first
    std::vector<std::string> told;
    for (const auto& box : program.Presenter().Boxes()) {
        if (box.text.find(temp.toStdString()) != std::string::npos)
            told.push_back(box.text);
    }
    ASSERT_EQ(told.size(), 1u) << program.Boxes();
    EXPECT_NE(told[0].find("restart"), std::string::npos) << told[0];
    EXPECT_TRUE(QDir(state).isEmpty());

    ConfirmExit() = false;
    EXPECT_TRUE(program.Frame()->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

} // namespace

namespace {

// A run cut short by a kill left its copy in the state folder. The next
// start offers to store it in the data folder; answered Yes, the run is
// there under a free run name with the copy's values, and the copy is gone
// from the state folder at the start after.
TEST(StartUpFolders, TheCopyOfARunCutShortIsStoredInTheDataFolderWhenTheUserSaysSo) {
    programtest::EmulatedInstallation installation;
    const QString data = installation.Path(QStringLiteral("My Data"));
    installation.Write(QStringLiteral("/usr/bin/true"), {}, {{"DataFolder", data}});
    programtest::EmulatedProgram program;
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const QString state = program.TempPath() + QStringLiteral("/state/Quellmark");
    ASSERT_TRUE(QDir().mkpath(state));
    const QString backup =
        state + QStringLiteral("/tmp20240101_120000-p") + QString::number(ended) + ".dsx";
    DataStore run(true);
    run.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 3);
    for (int k = 0; k < 3; ++k)
        x[k] = static_cast<float>(250 - 10 * k);
    run.AddDimension(x);
    const float values[3] = {1.25f, -3.5f, 7.0f};
    for (int k = 0; k < 3; ++k)
        run.SetDataValue(0, 0, k, values[k]);
    ASSERT_TRUE(run.WriteQelBinaryXFile(QFile::encodeName(backup).toStdString()));

    program.Presenter().QueueAnswer(IDYES);
    ASSERT_TRUE(program.Start()) << program.Boxes();
    ASSERT_TRUE(WaitFor([&] { return program.Presenter().Count() >= 2; }, 10000)) << program.Boxes();
    const auto boxes = program.Presenter().Boxes();
    EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO)) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(data.toStdString()), std::string::npos) << boxes[0].text;
    const QStringList stored = QDir(data).entryList({QStringLiteral("*.dsx")}, QDir::Files);
    ASSERT_EQ(stored.size(), 1) << program.Boxes();
    EXPECT_TRUE(stored[0].startsWith(QStringLiteral("Spec"))) << stored[0].toStdString();
    EXPECT_NE(boxes[1].text.find(stored[0].toStdString()), std::string::npos) << boxes[1].text;
    DataStore read(true);
    ASSERT_TRUE(read.Load(QFile::encodeName(data + "/" + stored[0]).toStdString()));
    float readBack[3] = {};
    read.ReadDataSlice(0, 0, readBack);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(readBack[k], values[k]) << k;
    EXPECT_FALSE(QFileInfo::exists(backup));

    ConfirmExit() = false;
    EXPECT_TRUE(program.Frame()->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

} // namespace
