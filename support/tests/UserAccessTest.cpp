/*
 * Checks who is let in: membership of local and domain groups, the access list file, the check
 * that combines them, the administrator test and the flag set by a pipe message. The fixture
 * writes small group, account and domain files to a temporary folder and builds a directory over
 * them, so its made-up users need no real accounts. The current user's name and the compliance
 * flags outlive a single test, so tests that change them reset them before and after. The name
 * service test works on the computer's real accounts instead.
 */
#include "support/UserAccess.h"
#include "support/Compliance.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using support::GroupDirectory;
using support::GroupSources;
using Names = std::vector<std::string>;

// A computer with its own group and account files and a stand-in domain.
class AccessFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ResetComplianceFlags();
        GroupSources sources;
        sources.groupFile = folder.Put("group", "root:x:0:\r\n"
                                                "sudo:x:27:carol\n"
                                                "qeldata-users:x:1500:PC01\\Alice,bob\n"
                                                "empty-group:x:1600:\n"
                                                "primary:x:1700:\n");
        // Group ids tie these accounts to the group file: dora's 1500 is qeldata-users and erin's
        // 1700 is primary, though neither is in a member list. Alice's 1001 matches no group
        // there, so she belongs only by being listed.
        sources.passwdFile = folder.Put("passwd", "alice:x:1001:1001::/home/alice:/bin/sh\n"
                                                  "dora:x:1004:1500::/home/dora:/bin/sh\n"
                                                  "erin:x:1005:1700::/home/erin:/bin/sh\n");
        // The domain reuses two local group names with other ids and members, so an answer taken
        // from the wrong source shows up.
        sources.domainGroupFile =
            folder.Put("domain-group", "qeldata-users:x:5000:LAB\\Frank,gina\n"
                                       "sudo:x:5001:hank\n");
        directory = GroupDirectory(sources);
    }
    // CheckUserAccess leaves a current user name behind, which the next test must not inherit.
    void TearDown() override { ResetComplianceFlags(); }

    support::AccessSources Sources(const std::string& user) const {
        return {folder.PathOf("ACL.txt"), directory, user};
    }

    testsupport::TempFolder folder{"qmaccess"};
    GroupDirectory directory;
};

TEST_F(AccessFiles, LocalGroupListsMembersAndPrimaryAccounts) {
    // Listed members come first, spelled as in the file, then accounts whose primary group it is:
    // dora is added through id 1500.
    EXPECT_EQ(directory.LocalGroupMembers("qeldata-users"), (Names{"PC01\\Alice", "bob", "dora"}));
    EXPECT_EQ(directory.LocalGroupMembers("primary"), Names{"erin"});
    // A group without members gives an empty list, while an unknown group gives no value at all;
    // callers can tell the two apart.
    EXPECT_EQ(directory.LocalGroupMembers("empty-group"), Names{});
    EXPECT_FALSE(directory.LocalGroupMembers("no-such-group"));
    EXPECT_EQ(directory.DomainGroupMembers("qeldata-users"), (Names{"LAB\\Frank", "gina"}));
    EXPECT_FALSE(directory.DomainGroupMembers("empty-group"));

    struct Case {
        const char* name;
        bool local;
        bool domain;
    };
    // Only the member's side is normalised: "PC01\Alice" loses its prefix and capitals and so
    // matches "alice". The name asked for is taken as it is, so "Alice" and "pc01\alice" fail, and
    // callers must pass a plain lower-case name.
    for (const Case& c :
         {Case{"alice", true, false}, Case{"bob", true, false}, Case{"dora", true, false},
          Case{"frank", false, true}, Case{"gina", false, true}, Case{"Alice", false, false},
          Case{"pc01\\alice", false, false}, Case{"", false, false}, Case{"zed", false, false}}) {
        EXPECT_EQ(support::IsLocalGroupMember(c.name, "qeldata-users", directory), c.local)
            << c.name;
        EXPECT_EQ(support::IsDomainGroupMember(c.name, "qeldata-users", directory), c.domain)
            << c.name;
    }
}

TEST_F(AccessFiles, AccessListComparesWholeLinesInLowerCase) {
    // Covers CR LF and LF line ends, an empty first line and a line of 300 characters, at which
    // the search ends without a match.
    const std::string acl =
        folder.Put("ACL.txt", "\r\nIvan\r\njudy \nKARL\n" + std::string(300, 'x') + "\nlate\n");
    EXPECT_TRUE(support::IsUserInAccessList("ivan", acl));
    EXPECT_TRUE(support::IsUserInAccessList("karl", acl));
    EXPECT_FALSE(support::IsUserInAccessList("judy", acl)); // trailing blank
    EXPECT_FALSE(support::IsUserInAccessList("late", acl)); // behind a line too long
    EXPECT_FALSE(support::IsUserInAccessList("", acl));     // the empty line is nobody
    EXPECT_FALSE(support::IsUserInAccessList("ivan", folder.PathOf("missing.txt")));

    // A name of 254 characters still fits with its CR LF, and the line after it is still reached.
    const std::string edge = folder.Put("edge.txt", std::string(254, 'y') + "\r\nlast");
    EXPECT_TRUE(support::IsUserInAccessList(std::string(254, 'y'), edge));
    EXPECT_TRUE(support::IsUserInAccessList("last", edge)); // no line end after the last line
}

TEST_F(AccessFiles, CheckUserAccessAsksListThenLocalThenDomain) {
    folder.Put("ACL.txt", "Ivan\n\n");
    struct Case {
        const char* user;
        bool localOnly;
        bool allowed;
    };
    // Ivan is found only in the list, ALICE by her lower-cased name in the local group, dora by
    // her primary group. Frank is known only to the domain, so localOnly turns his answer from
    // true to false.
    for (const Case& c :
         {Case{"Ivan", true, true}, Case{"ALICE", true, true}, Case{"dora", true, true},
          Case{"frank", false, true}, Case{"frank", true, false}, Case{"zed", false, false}}) {
        EXPECT_EQ(CheckUserAccess("qeldata-users", c.localOnly, Sources(c.user)), c.allowed)
            << c.user;
        // The name is kept in lower case even when access is refused, as for zed.
        EXPECT_EQ(CurrentUserName(), support::LowerCaseAscii(c.user));
    }
    // Without a name of its own the check takes the process's account, never the environment.
    EXPECT_EQ(CheckUserAccess("qeldata-users", true, Sources("")), false);
    EXPECT_EQ(CurrentUserName(), support::CurrentAccountName());
}

TEST_F(AccessFiles, AdministratorIsRootOrAMemberOfTheGroup) {
    // User id 0 is enough by itself; "nobody" is in no sudo list.
    EXPECT_TRUE(support::IsAdministratorAccount(0, "nobody", "sudo", directory));
    EXPECT_TRUE(support::IsAdministratorAccount(1003, "carol", "sudo", directory));
    // Hank is in sudo only in the domain file, so domain membership counts here too.
    EXPECT_TRUE(support::IsAdministratorAccount(1008, "hank", "sudo", directory));
    EXPECT_FALSE(support::IsAdministratorAccount(1001, "alice", "sudo", directory));
    EXPECT_TRUE(support::IsAdministratorAccount(1001, "alice", "qeldata-users", directory));
    EXPECT_FALSE(support::IsAdministratorAccount(1003, "carol", "wheel", directory));
    EXPECT_FALSE(support::IsAdministratorAccount(1003, "", "sudo", directory));
}

TEST(UserAccessSystem, NameServiceAndDomainDetection) {
    // The process's own account is a member of its primary group through the name service.
    const std::string me = support::CurrentAccountName();
    ASSERT_FALSE(me.empty());
    const passwd* account = getpwnam(me.c_str());
    ASSERT_NE(account, nullptr);
    const group* primary = getgrgid(account->pw_gid);
    ASSERT_NE(primary, nullptr);
    GroupDirectory system;
    EXPECT_TRUE(system.IsMember(me, primary->gr_name));
    EXPECT_FALSE(system.IsMember(me, "no-such-group-here"));

    testsupport::TempFolder folder("qmnss");
    struct Case {
        const char* nsswitch;
        bool domain;
    };
    // Only the group line decides. The bracketed action is skipped and sss after it counts,
    // whereas ldap behind "#" is a comment and does not.
    for (const Case& c :
         {Case{"passwd: files\ngroup:          files systemd\n", false},
          Case{"group: files [SUCCESS=merge] sss\n", true}, Case{"group: compat # ldap\n", false},
          Case{"hosts: files dns\n", false}, Case{"group: files ldap\n", true}}) {
        GroupSources sources;
        sources.nsswitchFile = folder.Put("nsswitch.conf", c.nsswitch);
        EXPECT_EQ(GroupDirectory(sources).HasDomain(), c.domain) << c.nsswitch;
        if (!c.domain) {
            EXPECT_FALSE(GroupDirectory(sources).DomainGroupMembers("root")) << c.nsswitch;
        }
    }
}

TEST(Compliance, PipeMessageSetsTheFlagOnlyForTheCurrentUser) {
    ResetComplianceFlags();
    ComplianceFlags* flags = GetComplianceFlags();
    EXPECT_EQ(flags, GetComplianceFlags());

    OnAuthPipeMessage(""); // no current user and an empty text: never a match
    EXPECT_EQ(flags->authenticatedThroughPipe, 0);
    SetCurrentUserName("alice");
    // The text must equal the current name exactly: neither case nor a trailing blank is forgiven.
    OnAuthPipeMessage("Alice");
    OnAuthPipeMessage("alice ");
    OnAuthPipeMessage("");
    EXPECT_EQ(flags->authenticatedThroughPipe, 0);

    std::thread reader([] { OnAuthPipeMessage("alice"); });
    // Joining before the flag is read makes the other thread's write visible here.
    reader.join();
    EXPECT_EQ(flags->authenticatedThroughPipe, 1);
    OnAuthPipeMessage("bob"); // set, never cleared
    EXPECT_EQ(flags->authenticatedThroughPipe, 1);

    flags->cfrCompliant = 1;
    // The reset clears the flags in place, so the pointer fetched at the start still shows the
    // current values.
    ResetComplianceFlags();
    EXPECT_EQ(flags->cfrCompliant, 0);
    EXPECT_EQ(flags->authenticatedThroughPipe, 0);
    EXPECT_EQ(CurrentUserName(), "");
}

} // namespace
