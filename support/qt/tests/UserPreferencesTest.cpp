// The user's preferences file: one that cannot be written is said once,
// however many preferences are written after it.

#include "testmain/ScopedEnv.h"
#include "testmain/UserScopeIn.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include "../../tests/OtherAccount.h"
#include "../../tests/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::qt::UserSettings;

using qmtest::UserScopeIn;

// The checks work through recorders: boxes the preferences code shows land in m_presenter, and
// what remains on disk is read back afterwards. Each case builds its obstacle or its folders
// first, then points the user scope at them, and only then opens settings.
class UserPreferences : public ::testing::Test {
protected:
    // Whether the report was made is kept outside the fixture, so it would carry over from one
    // test to the next. Resetting on both sides leaves neither this test nor a later one with a
    // report already spent.
    void SetUp() override { support::qt::ResetUnsavedPreferencesReport(); }
    void TearDown() override { support::qt::ResetUnsavedPreferencesReport(); }

    support::RecordingPresenter m_presenter;
    // Holds a pointer to m_presenter, so it has to be declared after it: members go in reverse
    // order, and the presenter is uninstalled before it is destroyed.
    support::ScopedMessagePresenter m_installed{&m_presenter};
    // Used only by the test without cases; the tests that loop make a fresh folder for each pass.
    testsupport::TempFolder m_folder{"qmprefs"};
};

// Five write steps run against each obstacle (three short-lived handles, one value set on a named
// handle, one explicit save) and must add up to a single box.
TEST_F(UserPreferences, AFileThatCannotBeWrittenIsSaidOnce) {
    struct Case {
        const char* what;
        // Makes the obstacle in the folder; answers the user settings folder.
        std::string (*make)(const testsupport::TempFolder&);
    };
    // Both obstacles hold for root as well, which permission bits would not. In the first, the
    // settings folder is config/user while config is a regular file, so no folder can be made
    // beneath it.
    const Case cases[] = {
        {"a file where the settings folder would be",
         [](const testsupport::TempFolder& f) { return f.Put("config", "not a folder") + "/user"; }},
        {"a folder where the settings file would be",
         [](const testsupport::TempFolder& f) {
             // mkpath makes a folder of the last part too, so Quellmark.conf itself is a folder
             // and cannot be opened for writing, while the folders above it are in order.
             QDir().mkpath(QString::fromStdString(f.PathOf("config/Orvane Ltd/Quellmark.conf")));
             return f.PathOf("config");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the test, not once for each case. Without these two resets the
        // second case would start with the first one's box and with its report already made.
        m_presenter.Clear();
        support::qt::ResetUnsavedPreferencesReport();
        testsupport::TempFolder folder("qmprefs");
        UserScopeIn scope(c.make(folder));

        // Read before anything is written: an obstacle holds no stored value, so a valid one here
        // would have come from some other settings file.
        EXPECT_FALSE(UserSettings()->value(QStringLiteral("Preferences/DefaultDirectory")).isValid());
        // Every kind of write: a setting let go, one saved, one kept open.
        for (int i = 0; i < 3; ++i)
            UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), i);
        {
            // The named handle lives to the end of the block, so the explicit save is made while
            // it is open. The handles in the loop above are gone at the end of each statement.
            const auto settings = UserSettings();
            settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
            EXPECT_FALSE(support::qt::SavePreferences(*settings));
        }
        // No event loop runs in the test, so posted work is delivered by hand; a second box raised
        // from a queued event is then counted below.
        QCoreApplication::sendPostedEvents();

        // Has to be fatal: the next line takes the first box, which an empty list does not have.
        ASSERT_EQ(m_presenter.Count(), 1u);
        const std::string text = m_presenter.Boxes()[0].text;
        // rfind from position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(text.rfind("Warning!", 0), 0u) << text;
        EXPECT_NE(text.find("cannot be saved"), std::string::npos) << text;
        EXPECT_NE(text.find("Orvane Ltd/Quellmark.conf"), std::string::npos) << text;
        EXPECT_TRUE(support::qt::UnsavedPreferencesReported());
    }
}

// The machine-wide file beneath the user's preferences that cannot be read
// (a folder at its name stands in for one closed to the user: root reads
// any file) is named as the machine-wide file; the user's own file is
// written and not said to be unsaved.
TEST_F(UserPreferences, AnUnreadableMachineWideFileIsNamedAsSuch) {
    struct Case {
        const char* what;
        const char* machineFile; // below the system folder
        bool folder;             // a folder at the name, else a file of mode 0
    };
    // QSettings falls back from a program's file to its organisation's file, so either one in the
    // system scope can be the unreadable one.
    std::vector<Case> cases = {
        {"the program's file", "Orvane Ltd/Quellmark.conf", true},
        {"the organisation's file", "Orvane Ltd.conf", true},
    };
    // Root reads a file of mode 0, so for root this case would raise no complaint and the count of
    // one box would fail.
    if (geteuid() != 0)
        cases.push_back({"a file closed to the user", "Orvane Ltd/Quellmark.conf", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.Clear();
        support::qt::ResetUnsavedPreferencesReport();
        testsupport::TempFolder folder("qmprefs");
        const std::string machine = folder.PathOf("system/" + std::string(c.machineFile));
        if (c.folder) {
            QDir().mkpath(QString::fromStdString(machine));
        } else {
            // Written first and closed afterwards: with mode 0 already set, an ordinary user could
            // not fill the file.
            folder.Put("system/" + std::string(c.machineFile), "[General]\nConfigDir=/q\n");
            ::chmod(machine.c_str(), 0);
        }
        // The path is shared by the whole process and applies only to QSettings objects made
        // later, so it is set before the first UserSettings call of the pass.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QString::fromStdString(folder.PathOf("system")));
        // A destructor puts the system path back on every way out, including the return a failed
        // ASSERT makes. Otherwise later tests would look in a folder that has been removed.
        struct PutBack {
            ~PutBack() {
                QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                                   qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/system");
            }
        } putBack;
        UserScopeIn scope(folder.PathOf("config"));

        UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), QStringLiteral("/data"));
        {
            const auto settings = UserSettings();
            settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
            support::qt::SavePreferences(*settings);
        }
        QCoreApplication::sendPostedEvents();

        ASSERT_EQ(m_presenter.Count(), 1u);
        const std::string text = m_presenter.Boxes()[0].text;
        EXPECT_NE(text.find("machine-wide settings file " + machine + " cannot be read"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("cannot be saved"), std::string::npos) << text;
        // Opened by its path, with no scopes behind it, so the value has to come from the user's
        // own file and cannot be a fallback from the machine-wide one.
        QSettings written(QString::fromStdString(folder.PathOf("config/Orvane Ltd/Quellmark.conf")),
                          QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("Preferences/DefaultDirectory")).toString(),
                  QStringLiteral("/data"));
    }
}

// The counterpart of the failing cases: the same two ways of writing, through a short-lived handle
// and through an explicit save, with nothing in the way, must leave no box and no report.
TEST_F(UserPreferences, AWritableFileIsWrittenWithoutAWord) {
    UserScopeIn scope(m_folder.PathOf("config"));
    UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), QStringLiteral("/data"));
    {
        const auto settings = UserSettings();
        settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
        EXPECT_TRUE(support::qt::SavePreferences(*settings));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_presenter.Count(), 0u);
    EXPECT_FALSE(support::qt::UnsavedPreferencesReported());
    QSettings written(QString::fromStdString(m_folder.PathOf("config/Orvane Ltd/Quellmark.conf")),
                      QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Preferences/DefaultDirectory")).toString(),
              QStringLiteral("/data"));
    EXPECT_EQ(written.value(QStringLiteral("Preferences/SingleWindow")).toInt(), 0);
}

} // namespace

namespace {

// The user's own preferences folder in its usual forms is taken (one others
// may read is closed to them); one others may write in is not, and what it
// holds is neither read nor changed: the preferences go to the state folder.
TEST_F(UserPreferences, TheUsualFolderIsTakenOnlyWhereNobodyElseCanWriteInIt) {
    // The first three forms are to be taken, the last two refused. What decides is the mode of the
    // folder finally reached: 0755 and 0700 pass, 0777 does not, whether it is reached directly or
    // through a link.
    enum class Form { Fresh, OpenToRead, OwnLink, OpenToWrite, LinkToOpen };
    const struct {
        const char* what;
        Form form;
        bool taken;
    } cases[] = {
        {"none yet", Form::Fresh, true},
        {"the user's folder others may read", Form::OpenToRead, true},
        {"the user's link to a folder of the user's", Form::OwnLink, true},
        {"the user's folder others may write in", Form::OpenToWrite, false},
        {"the user's link to a folder others may write in", Form::LinkToOpen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder top("qmprefs");
        const std::string config = top.PathOf("config");
        const std::string usual = config + "/Orvane Ltd";
        const std::string target = top.PathOf("kept");
        ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
        if (c.form != Form::Fresh) {
            // For the link forms the real folder is "kept" and the usual name becomes a link to
            // it. LinkToOpen thus gives kept with mode 0777, kept/Quellmark.conf inside it, and
            // config/Orvane Ltd pointing there.
            const bool link = c.form == Form::OwnLink || c.form == Form::LinkToOpen;
            const std::string real = link ? target : usual;
            ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
            // The mode is set by chmod because mkdir's is cut by the umask: with 022, 0777 would
            // come out as 0755 and the folder would no longer be open to writing.
            ASSERT_EQ(::chmod(real.c_str(), c.form == Form::OpenToRead   ? 0755
                                            : c.form == Form::OwnLink    ? 0700
                                                                         : 0777),
                      0);
            // The planted value is the marker: seeing /planted later means this file was read, and
            // a changed text means it was written.
            top.Put((link ? "kept" : "config/Orvane Ltd") + std::string("/Quellmark.conf"),
                    "[General]\nDataFolder=/planted\n");
            if (link) {
                ASSERT_EQ(::symlink(target.c_str(), usual.c_str()), 0);
            }
        }
        const std::string state = top.PathOf("state");
        // Set before KeepPreferencesPrivate is called, since the refused cases expect their folder
        // beneath this one.
        qmtest::ScopedEnv stateHome("XDG_STATE_HOME", QByteArray::fromStdString(state));
        UserScopeIn scope(config);
        support::ScopedDiagnosticCapture said;
        const support::qt::PreferencesPlace place = support::qt::KeepPreferencesPrivate();
        // Made after KeepPreferencesPrivate, because a QSettings object settles its file paths
        // when it is constructed. It stands for any later code that opens the preferences by
        // organisation and program name.
        QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
        if (c.taken) {
            EXPECT_TRUE(place.usual);
            EXPECT_EQ(said.Lines().size(), 0u) << said.Text();
            struct stat st {};
            // stat follows a link, so OwnLink is judged by its target. For Fresh the call also
            // shows that the folder now exists; for OpenToRead, 0755 & 077 is 055, so those bits
            // must have been cleared.
            ASSERT_EQ(::stat(usual.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 077, 0u);
            if (c.form != Form::Fresh) {
                EXPECT_EQ(control.value(QStringLiteral("DataFolder")).toString(), QStringLiteral("/planted"));
            }
            continue;
        }
        EXPECT_FALSE(place.usual);
        EXPECT_EQ(place.folder.toStdString(), state + "/Quellmark/Orvane Ltd");
        EXPECT_FALSE(control.value(QStringLiteral("DataFolder")).isValid());
        control.setValue(QStringLiteral("Preferences/SingleWindow"), 0);
        // Forces the write now, so that the file can be looked for while control is still alive.
        control.sync();
        EXPECT_TRUE(QFileInfo::exists(place.folder + QStringLiteral("/Quellmark.conf")));
        ASSERT_EQ(said.Lines().size(), 1u) << said.Text();
        EXPECT_NE(said.Lines()[0].find(place.folder.toStdString()), std::string::npos) << said.Text();
        std::string text;
        // The whole text is compared below, so SingleWindow, just set through control, would show
        // up if it had gone to the refused folder.
        const std::string planted = (c.form == Form::LinkToOpen ? target : usual) + "/Quellmark.conf";
        QFile file(QString::fromStdString(planted));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), "[General]\nDataFolder=/planted\n");
    }
}

// A preferences file in the user's own folder that another account holds (a
// link it made, or a file of its own), or the user's link to a file of
// another account, is neither read nor written through: the preferences go
// to the state folder, as for a folder another account holds, and one line
// says which file. The user's own link to a file of the user's is taken.
TEST_F(UserPreferences, APreferencesFileOfAnotherAccountIsNeitherReadNorWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    // The forms differ in who owns the name and who owns the file it leads to. ForeignLink: both
    // are the other account's. ForeignFile: no link, the name is that account's file.
    // OwnLinkToForeignFile: only the target is foreign. OwnLinkToOwnFile: neither is, so it alone
    // is taken.
    enum class Form { ForeignLink, ForeignFile, OwnLinkToForeignFile, OwnLinkToOwnFile };
    const struct {
        const char* name; // below the user's configuration folder
        Form form;
        bool taken;
    } cases[] = {
        {"Orvane Ltd/Quellmark.conf", Form::ForeignLink, false},
        {"Orvane Ltd/Qel-Data Viewer.conf", Form::ForeignLink, false},
        {"Orvane Ltd.conf", Form::ForeignLink, false},
        {"Orvane Ltd/Quellmark.conf", Form::ForeignFile, false},
        {"Orvane Ltd.conf", Form::ForeignFile, false},
        {"Orvane Ltd/Quellmark.conf", Form::OwnLinkToForeignFile, false},
        {"Orvane Ltd/Quellmark.conf", Form::OwnLinkToOwnFile, true},
    };
    const std::string planted = "[General]\nDataFolder=/planted\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(static_cast<int>(c.form)));
        testsupport::TempFolder top("qmprefs");
        const std::string config = top.PathOf("config");
        const std::string usual = config + "/Orvane Ltd";
        // Both folders belong to the running user and are closed to writing by others, so a
        // refusal can come only from the file or link inside.
        ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(usual.c_str(), 0755), 0);
        const std::string name = config + "/" + c.name;
        // The file the name leads to, in a folder of its owner's.
        const bool foreignTarget = c.form != Form::OwnLinkToOwnFile;
        const std::string other = top.PathOf("other");
        ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
        // For ForeignFile the planted text goes straight to the name under test and the folder
        // "other" stays empty; the remaining forms plant it in other/prefs.conf and link to that.
        const std::string target = c.form == Form::ForeignFile ? name : other + "/prefs.conf";
        {
            // The stream is a temporary, closed at the end of the statement, so the text is on
            // disk before ownership changes.
            std::ofstream(target, std::ios::binary) << planted;
        }
        if (foreignTarget) {
            ASSERT_EQ(::chown(other.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
            ASSERT_EQ(::chown(target.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
        }
        if (c.form != Form::ForeignFile) {
            ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
            if (c.form == Form::ForeignLink) {
                // lchown changes the link itself; chown would follow it to the target and leave
                // the link with the running user.
                ASSERT_EQ(::lchown(name.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
            }
        }
        const std::string state = top.PathOf("state");
        qmtest::ScopedEnv stateHome("XDG_STATE_HOME", QByteArray::fromStdString(state));
        UserScopeIn scope(config);
        support::ScopedDiagnosticCapture said;
        const support::qt::PreferencesPlace place = support::qt::KeepPreferencesPrivate();
        // The program whose file the name is (the organisation's: any).
        const QString program =
            QString::fromStdString(c.name).section(QLatin1Char('/'), 1).section(QLatin1Char('.'), 0, 0);
        {
            QSettings settings(QSettings::UserScope, QStringLiteral("Orvane Ltd"),
                               program.isEmpty() ? QStringLiteral("Quellmark") : program);
            if (c.taken) {
                EXPECT_TRUE(place.usual);
                EXPECT_EQ(said.Lines().size(), 0u) << said.Text();
                EXPECT_EQ(settings.value(QStringLiteral("DataFolder")).toString(), QStringLiteral("/planted"));
                // Ends the pass for the taken form; everything after it holds only where the file
                // was refused.
                continue;
            }
            EXPECT_FALSE(place.usual);
            EXPECT_EQ(place.folder.toStdString(), state + "/Quellmark/Orvane Ltd");
            EXPECT_FALSE(settings.value(QStringLiteral("DataFolder")).isValid());
            EXPECT_NE(support::qt::SharedDataFolder(QStringLiteral("/documents")), QStringLiteral("/planted"));
            // A write that went through the link or into the foreign file would replace /planted
            // and be caught by the comparison at the end of the pass.
            settings.setValue(QStringLiteral("DataFolder"), QStringLiteral("/mine"));
            settings.sync();
            EXPECT_EQ(settings.status(), QSettings::NoError);
        }
        ASSERT_EQ(said.Lines().size(), 1u) << said.Text();
        // The line has to give the name inside the user's folder, not the file a link leads to.
        EXPECT_NE(said.Lines()[0].find(name), std::string::npos) << said.Text();
        EXPECT_NE(said.Lines()[0].find(place.folder.toStdString()), std::string::npos) << said.Text();
        // What the other account holds is as it was: the link a link, the
        // file unchanged.
        struct stat st {};
        // lstat looks at the name without following it, so a link that had been replaced by a
        // regular file would be noticed even with the target untouched.
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.form != Form::ForeignFile);
        std::ifstream in(target, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, planted);
    }
}

} // namespace
