/*
 * Drives the sign-on, service password and group list dialogs through their own widgets, then
 * checks the compliance flags, the access list and the choice of the machine settings folder.
 * Logons go to a PAM test service, group data comes from files written for each test, and message
 * boxes go to a recorder whose count shows what the user would have been told. Checks of a
 * password may still be running when the click on OK returns, so results are read only after
 * IsChecking() turns false. Settings, flags and the help shower are shared by the whole process,
 * so a test that changes them puts them back before the next one.
 */
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"
#include "support/SignOn.h"
#include "support/qt/AdminAuthDlg.h"
#include "support/qt/QelDataAclDlg.h"
#include "support/qt/Regulated.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserAuthentDlg.h"

#include "../../tests/PamTestFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Takes the rows in display order, so comparing the result with an expected list checks the
// sorting as well as the names.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Holds a shown dialog with alice as the expected user and a credential check that counts its
// calls. The count lets a test tell a refusal by PAM from one the dialog makes by itself.
class SignOnDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp() also keeps the test body from running, so no test goes on with a
        // dialog that has no credential check set.
        if (!pam.Usable())
            GTEST_SKIP() << "pam_matrix (package libpam-wrapper) is not installed";
        dialog.SetUserName(QStringLiteral("alice"), true);
        // PAM through the test service; every call counted.
        dialog.SetCredentialCheck([this](const std::string& user, std::string& password) {
            ++pamCalls;
            return support::VerifyLogon(user, password, {"quellmark", pam.ServiceFolder()}) ==
                   support::SignOnResult::Accepted;
        });
        dialog.show();
    }

    // Types the password (and the user name when given) and presses OK; waits for PAM when it is
    // asked.
    void Attempt(const char* password, const char* user = nullptr) {
        // Without a user name the box keeps what the attempt before left in it: alice after a
        // wrong password, nothing after a wrong name.
        if (user)
            dialog.UserNameEdit()->setText(QString::fromLatin1(user));
        dialog.PasswordEdit()->setText(QString::fromLatin1(password));
        // Read before the click, because the check may already have counted itself by the time the
        // click returns.
        const int calls = pamCalls;
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // An attempt refused without PAM is over when the click returns and skips this block, so
        // the tests compare pamCalls themselves in that case. While a check runs, both buttons
        // must be off, so that neither a second attempt nor a cancel can cut in. The ASSERT leaves
        // only this helper on a timeout; the calling test goes on.
        if (dialog.IsChecking()) {
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            EXPECT_FALSE(dialog.CancelButton()->isEnabled());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsChecking(); }, 5000));
            EXPECT_EQ(pamCalls, calls + 1);
        }
    }

    // Each line is user, password and service. Bob has a valid password of his own, so when he is
    // refused it is for his name and not for his password.
    testsupport::PamTestFolder pam{"alice:Secret-1:quellmark\nbob:pw:quellmark\n"};
    support::RecordingPresenter presenter;
    // Declared after the recorder and before the dialog: the recorder is in place before the
    // dialog is built and is taken out only after the dialog is destroyed.
    support::ScopedMessagePresenter installed{&presenter};
    CUserAuthentDlg dialog;
    // Atomic so that the credential check may count on another thread while the test reads the
    // value.
    std::atomic<int> pamCalls{0};
};

// Ticking turns OK on and unticking turns it off again, so the button follows the box and does not
// stay on after the first tick.
TEST_F(SignOnDialog, OkWaitsForIAgree) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("User Authentication"));
    EXPECT_EQ(dialog.UserNameEdit()->text(), QStringLiteral("alice"));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.AgreeBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.AgreeBox(), Qt::LeftButton);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // A click on a disabled button never reaches the slot, so the slot is called directly to show
    // that it checks the tick itself. An ignored call must not use up one of the three attempts.
    dialog.OnLogOn(); // OK without the tick does nothing
    EXPECT_EQ(dialog.AttemptsLeft(), 3);
    EXPECT_EQ(pamCalls, 0);

    // The picture for the record (looked at by hand).
    dialog.AgreeBox()->setChecked(true);
    // setChecked() does not emit clicked() as a mouse click does, so the slot is called by hand to
    // bring the dialog into its agreed state.
    dialog.OnAgree();
    dialog.PasswordEdit()->setText(QStringLiteral("xxxxxxxx"));
    const QString shot = QDir::current().filePath(QStringLiteral("sign-on-dialog.png"));
    EXPECT_TRUE(dialog.grab().save(shot));
}

// The attempts left go from 3 to 2 for the wrong password and to 1 for the wrong name. The third
// refusal closes the dialog as rejected. Only the first attempt reaches PAM, so the count stays at
// 1 throughout.
TEST_F(SignOnDialog, ThreeWrongAttemptsCloseTheDialog) {
    QTest::mouseClick(dialog.AgreeBox(), Qt::LeftButton);
    Attempt("wrong");
    EXPECT_EQ(dialog.PasswordEdit()->text(), QString()); // wiped after the attempt
    EXPECT_EQ(dialog.UserNameEdit()->text(), QStringLiteral("alice"));
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, CUserAuthentDlg::kRetryText);
    EXPECT_TRUE(dialog.isVisible());

    // Another user than the one signed on to the computer, even by letter case: refused without
    // PAM.
    Attempt("Secret-1", "Alice");
    // Still 1 from the first attempt. Here the name is cleared along with the password, whereas a
    // wrong password leaves the name standing.
    EXPECT_EQ(pamCalls, 1);
    EXPECT_EQ(dialog.UserNameEdit()->text(), QString());
    EXPECT_EQ(dialog.PasswordEdit()->text(), QString());
    EXPECT_EQ(presenter.Count(), 2u);
    EXPECT_EQ(dialog.AttemptsLeft(), 1);

    Attempt("Secret-1", "bob"); // bob's right password, but not the expected user
    EXPECT_EQ(pamCalls, 1);
    EXPECT_EQ(presenter.Count(), 2u); // no message after the third
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.IsAuthenticated());
}

// Two refusals leave one attempt, and that one must still count in full. checkFinished comes once
// for each of the three attempts, the empty password included, and the two messages belong to the
// two refusals.
TEST_F(SignOnDialog, TheRightPasswordOnTheLastAttemptSignsOn) {
    QSignalSpy finished(&dialog, &CUserAuthentDlg::checkFinished);
    QTest::mouseClick(dialog.AgreeBox(), Qt::LeftButton);
    Attempt("secret-1"); // letter case counts
    Attempt("");         // the empty password: refused
    EXPECT_EQ(dialog.AttemptsLeft(), 1);
    Attempt("Secret-1", "alice");
    EXPECT_EQ(finished.count(), 3);
    EXPECT_TRUE(dialog.IsAuthenticated());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(presenter.Count(), 2u);
}

// F1 in the sign-on dialog, which comes before any window of the program,
// opens the manual's section on signing on (one the manual holds).
TEST(UserAuthentDlg, HelpKeyOpensTheSectionOnSigningOn) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    {
        CUserAuthentDlg dialog;
        dialog.show();
        // The key goes to the password box, where the focus would be while typing, so help has to
        // work from a child widget and not just from the dialog itself.
        QTest::keyClick(dialog.PasswordEdit(), Qt::Key_F1);
    }
    // Reset before the first ASSERT: a failing one returns from the test, and the shower would
    // then keep a reference to the destroyed pages vector.
    support::qt::SetHelpShower({});
    ASSERT_EQ(pages.size(), 1u);
    const QString page = pages[0];
    EXPECT_TRUE(support::qt::ManualPageUrl(page, QStringLiteral(QM_MANUAL_DIR)).isValid()) << page.toStdString();
    // The page has the form file#anchor: for "a.html#b" section 0 is the file a.html and section 1
    // the anchor b, and the file must then contain id="b". A valid URL alone would not show that
    // the section exists.
    QFile source(QDir(QStringLiteral(QM_MANUAL_DIR)).filePath(page.section(QLatin1Char('#'), 0, 0)));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString anchor = page.section(QLatin1Char('#'), 1);
    ASSERT_FALSE(anchor.isEmpty());
    EXPECT_TRUE(source.readAll().contains(QStringLiteral("id=\"%1\"").arg(anchor).toUtf8())) << page.toStdString();
}

TEST(AdminAuthDlg, OnlyTheHashedServicePasswordPasses) {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    auto settings = support::qt::MachineSettings(QStringLiteral("Quellmark"));
    // Both values are written every time, so nothing of the case before remains. sync() puts them
    // in storage at once, for readers that use another settings object.
    auto store = [&](const std::string& password, const std::string& fallback) {
        settings->setValue(QStringLiteral("Service/Password"), QString::fromStdString(password));
        settings->setValue(QStringLiteral("Service/DefaultPassword"),
                           QString::fromStdString(fallback));
        settings->sync();
    };
    const std::string hash = support::HashServicePassword("Svc-Pass");
    const std::string factory = support::HashServicePassword("factory");

    struct Case {
        std::string password;
        std::string fallback;
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {hash, factory, "Svc-Pass", true},
        {hash, factory, "svc-pass", false}, // letter case counts
        {hash, factory, "factory", false},
        {"", factory, "factory", true},           // the installation's default while none is set
        {"Svc-Pass", factory, "Svc-Pass", false}, // plain text is no password
        {"", "", "", false},                      // nothing set: not even the empty password passes
        {"", "", "anything", false},
    };
    // The default counts only while no password is set: "factory" is refused in the third case,
    // where a hash is stored, and accepted in the fourth, where the password is empty.
    for (const Case& c : cases) {
        store(c.password, c.fallback);
        presenter.Clear();
        CAdminAuthDlg dialog;
        dialog.show();
        EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
        dialog.PasswordEdit()->setText(QString::fromLatin1(c.typed));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // Read before the wait, so the box must be empty whatever the check goes on to decide.
        EXPECT_EQ(dialog.PasswordEdit()->text(), QString()); // taken out at once
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsChecking(); }, 5000));
        EXPECT_EQ(dialog.IsAccepted(), c.accepted) << c.typed;
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.typed; // a wrong one keeps it open
        if (!c.accepted) {
            ASSERT_EQ(presenter.Count(), 1u);
            EXPECT_EQ(presenter.Boxes()[0].title, "Qel-Data");
            EXPECT_EQ(presenter.Boxes()[0].text, "Qel-Data service password is not valid");
        }
    }
    // The last case left both values empty, so a password is stored again. The cancelled dialog
    // below is therefore refused because of Cancel and not for want of a password.
    store(hash, "");
    EXPECT_TRUE(
        support::qt::ServicePasswordMatches("Svc-Pass")); // the device service window's check
    CAdminAuthDlg cancelled;
    cancelled.show();
    QTest::mouseClick(cancelled.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(cancelled.IsAccepted());
    EXPECT_FALSE(cancelled.isVisible());
    settings->remove(QStringLiteral("Service"));
}

TEST(QelDataAclDlg, ListsTheGroupOnThisComputerAndInTheDomain) {
    testsupport::TempFolder folder("qmacl");
    support::GroupSources sources;
    // Zoe is listed with a computer prefix that the dialog drops. Alice is not listed at all: she
    // belongs through her primary group, 1500, in the passwd file. The expected order alice, bob,
    // Zoe ignores letter case; by byte value Zoe would come first.
    sources.groupFile = folder.Put("group", "qeldata-users:x:1500:PC01\\Zoe,bob\nempty:x:1600:\n");
    sources.passwdFile = folder.Put("passwd", "alice:x:1001:1500::/home/alice:/bin/sh\n");
    sources.domainGroupFile = folder.Put("domain", "qeldata-users:x:5000:LAB\\Frank\n");

    struct Case {
        const char* group;
        bool localOnly;
        bool withDomain;
        QStringList local;
        QStringList domain;
    };
    const Case cases[] = {
        {"qeldata-users", false, true, {"alice", "bob", "Zoe"}, {"Frank"}},
        {"qeldata-users", true, true, {"alice", "bob", "Zoe"}, {CQelDataAclDlg::kLocalOnly}},
        {"qeldata-users",
         false,
         false,
         {"alice", "bob", "Zoe"},
         {CQelDataAclDlg::kAccessDenied}}, // no domain
        {"empty",
         false,
         true,
         {CQelDataAclDlg::kNoEntries},
         {"<The group \"empty\" does not exist in the domain>",
          "The domain's administrator makes empty there (or an administrator names the users in ACL.txt)"}},
        // A group that is not there is said so, with how it is made; one
        // that cannot be read is denied.
        {"missing",
         false,
         true,
         {"<The group \"missing\" does not exist on this computer>",
          "An administrator makes it with: groupadd missing",
          "and adds each user with: usermod -a -G missing <user>"},
         {"<The group \"missing\" does not exist in the domain>",
          "The domain's administrator makes missing there (or an administrator names the users in ACL.txt)"}},
        {"unreadable", false, true, {CQelDataAclDlg::kAccessDenied}, {CQelDataAclDlg::kAccessDenied}},
    };
    for (const Case& c : cases) {
        support::GroupSources s = sources;
        // Paths to files that do not exist stand for sources that cannot be read. The dialog must
        // then say access denied, and not that the group does not exist, which it may say only
        // after reading the file.
        if (std::string(c.group) == "unreadable") {
            s.groupFile = folder.Path() + "/no-such-group-file";
            s.domainGroupFile = folder.Path() + "/no-such-domain-file";
        }
        // Clearing the path is not enough to describe a computer without a domain: the nsswitch
        // file also names local files as the only source of groups.
        if (!c.withDomain) {
            s.domainGroupFile.clear();
            s.nsswitchFile = folder.Put("nsswitch.conf", "group: files\n");
        }
        CQelDataAclDlg dialog;
        dialog.SetGroupDirectory(support::GroupDirectory(s));
        dialog.SetGroupName(QString::fromLatin1(c.group));
        dialog.SetLocalOnly(c.localOnly);
        dialog.show();
        EXPECT_EQ(Items(dialog.LocalList()), c.local) << c.group;
        EXPECT_EQ(Items(dialog.DomainList()), c.domain) << c.group;
        EXPECT_EQ(dialog.LocalList()->selectionMode(), QAbstractItemView::NoSelection);
    }

    // By default the group is the installation's.
    EXPECT_EQ(support::qt::UserGroupName(), QStringLiteral("qeldata-users"));
    support::qt::MakerSettings()->setValue(QStringLiteral("UserGroup"),
                                           QStringLiteral("lab-staff"));
    EXPECT_EQ(support::qt::UserGroupName(), QStringLiteral("lab-staff"));
    // Removed so that later readers get the default group name again.
    support::qt::MakerSettings()->remove(QStringLiteral("UserGroup"));
}

TEST(Regulated, FlagsAndAccessFromTheInstallation) {
    ResetComplianceFlags();
    testsupport::TempFolder folder("qmreg");
    support::GroupSources sources;
    // Neither group has members and the passwd file is empty, so no membership can raise the
    // administrator flag; it is expected to be 1 only when the tests run as root.
    sources.groupFile = folder.Put("group", "qeldata-users:x:1500:\nsudo:x:27:\n");
    sources.passwdFile = folder.Put("passwd", "");
    sources.domainGroupFile = folder.Put("domain", "");
    const support::GroupDirectory directory(sources);

    auto maker = support::qt::MakerSettings();
    maker->setValue(QStringLiteral("GXPCompliant"), 0);
    maker->setValue(QStringLiteral("CFRCompliant"), 1);
    maker->setValue(QStringLiteral("CFRLocalAuthOnly"), -1);
    maker->sync();
    support::qt::LoadComplianceFlags(directory);
    ComplianceFlags* flags = GetComplianceFlags();
    EXPECT_EQ(flags->gxpCompliant, 0);
    EXPECT_EQ(flags->cfrCompliant, 1);
    // The stored -1 comes out as 0: a negative value leaves the flag off.
    EXPECT_EQ(flags->cfrLocalAuthOnly, 0);
    EXPECT_EQ(flags->administrator, geteuid() == 0 ? 1 : 0);

    // The access list lives in the machine-wide settings folder.
    const QString acl = support::qt::AccessListPath();
    EXPECT_EQ(QFileInfo(acl).fileName(), QStringLiteral("ACL.txt"));
    QDir().mkpath(QFileInfo(acl).absolutePath());
    const std::string me = support::CurrentAccountName();
    // Without an access list nobody gets in, not even the account running the test.
    EXPECT_FALSE(support::qt::CheckInstallationUserAccess(directory));
    {
        // The block ends the life of the QFile, which closes and flushes it before the access
        // check reads the list. The line ends in CR LF, and the CR must not become part of the
        // name.
        QFile file(acl);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(support::LowerCaseAscii(me) + "\r\n"));
    }
    EXPECT_TRUE(support::qt::CheckInstallationUserAccess(directory));
    EXPECT_EQ(CurrentUserName(), support::LowerCaseAscii(me));
    QFile::remove(acl);
    maker->remove(QStringLiteral("GXPCompliant"));
    maker->remove(QStringLiteral("CFRCompliant"));
    maker->remove(QStringLiteral("CFRLocalAuthOnly"));
    ResetComplianceFlags();
}

// The environment of a program is its user's: a settings folder named there
// neither switches off the regulated mode of the installation nor brings an
// access list of its own; a trial installation's folder is taken.
TEST(Regulated, AnInstallationInTheRegulatedModeKeepsItsSettingsFolder) {
    // The system path is static in QSettings and outlives the test. A destructor puts it back on
    // every way out, a failed ASSERT included.
    struct PutBack {
        ~PutBack() {
            QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                               qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/system");
        }
    } putBack;
    testsupport::TempFolder named("qmnamed");
    // If this folder were taken, its file would switch the regulated mode off, which is what the
    // refusal has to prevent.
    named.Put("Orvane Ltd.conf", "[General]\r\nCFRCompliant=0\r\n");
    const QString namedFolder = QString::fromStdString(named.Path());
    struct Case {
        const char* what;
        const char* makerFile; // nullptr: the installation has none
        bool taken;
    };
    // Values of 1 and 2 in the installation's file refuse the named folder; 0, -1 and a file that
    // is not there let it be taken.
    const Case cases[] = {
        {"no maker's file", nullptr, true},
        {"the regulated mode off", "[General]\r\nCFRCompliant=0\r\nGXPCompliant=-1\r\n", true},
        {"the regulated mode on", "[General]\r\nCFRCompliant=1\r\n", false},
        {"the control program's sign-on on", "[General]\nGXPCompliant=2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder installation("qminst");
        if (c.makerFile)
            installation.Put("Orvane Ltd.conf", c.makerFile);
        const QString installationFolder = QString::fromStdString(installation.Path());
        // Must come before the call under test, so that the installation's own file is the one
        // found in the system scope when the decision is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, installationFolder);
        support::ScopedDiagnosticCapture said;
        EXPECT_EQ(support::qt::UseMachineSettingsFolder(namedFolder), c.taken);
        // A refusal names both folders.
        EXPECT_EQ(said.Lines().size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_NE(said.Text().find(named.Path()), std::string::npos);
            EXPECT_NE(said.Text().find(installation.Path()), std::string::npos);
        }
        EXPECT_EQ(support::qt::MachineSettingsFolder().toStdString(),
                  ((c.taken ? namedFolder : installationFolder) + QStringLiteral("/Orvane Ltd")).toStdString());
        // The access list has to follow the same choice, or a refused folder could still supply
        // its own list of users.
        EXPECT_EQ(QFileInfo(support::qt::AccessListPath()).absolutePath().toStdString(),
                  support::qt::MachineSettingsFolder().toStdString());
    }
}

} // namespace
