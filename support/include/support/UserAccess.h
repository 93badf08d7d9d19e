#pragma once
// Who may operate the programs: the administrator test, the access list and
// the user group on this computer and in the domain.
//
// Groups on this computer are those of the group file (/etc/group) and the
// primary groups of the account file (/etc/passwd). The domain is the name
// service's other sources (those besides the files that nsswitch.conf names
// for groups, such as LDAP or SSSD); a computer whose name service has no
// such source has no domain. Tests give files of the same form instead.
//
// Every test answers false when what it rests on cannot be read, and an
// empty user name is never anybody.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace support {

// The longest line of the access list.
inline constexpr size_t kMaxAccessListLine = 254;

// ASCII letters in lower case, other bytes unchanged.
std::string LowerCaseAscii(std::string text);

// A member name as the checks compare it: anything up to and including its
// last backslash (a domain or computer prefix) dropped.
std::string MemberAccountName(const std::string& member);

// The name of the account the process runs for (effective user); "" when
// the account has none. Never taken from the environment.
std::string CurrentAccountName();

struct GroupSources {
    std::string groupFile = "/etc/group";
    std::string passwdFile = "/etc/passwd";
    std::string nsswitchFile = "/etc/nsswitch.conf";
    // A file of the group file's form that stands for the domain's groups;
    // empty: the name service itself.
    std::string domainGroupFile;
};

class GroupDirectory {
public:
    GroupDirectory() = default;
    explicit GroupDirectory(GroupSources sources) : m_sources(std::move(sources)) {}

    const GroupSources& Sources() const { return m_sources; }

    // The computer's own members of group, names as stored: the group file's
    // member list, then the accounts whose primary group it is. nullopt when
    // the group file cannot be read or has no such group.
    std::optional<std::vector<std::string>> LocalGroupMembers(const std::string& group) const;

    // Whether the group file can be read, so that a group LocalGroupMembers
    // does not find is not there.
    bool CanReadLocalGroups() const;

    // Whether the name service has sources besides the files (a domain).
    bool HasDomain() const;

    // The members the domain lists for group; nullopt without a domain or
    // when the domain has no such group.
    std::optional<std::vector<std::string>> DomainGroupMembers(const std::string& group) const;

    // Whether the domain counts user (lower case) among the members of
    // group, its primary group included.
    bool IsDomainMember(const std::string& user, const std::string& group) const;

    // Whether user belongs to group through any source, its primary group
    // included.
    bool IsMember(const std::string& user, const std::string& group) const;

private:
    GroupSources m_sources;
};

// Whether the account (uid, name) is an administrator: root, or a member of
// adminGroup.
bool IsAdministratorAccount(uid_t uid, const std::string& name, const std::string& adminGroup,
                            const GroupDirectory& directory);

// IsAdministratorAccount for the account the process runs for.
bool IsUserAdministrator(const std::string& adminGroup,
                         const GroupDirectory& directory = GroupDirectory());

// Whether the access list at path names name (lower case): the lines, each
// in lower case, are compared with it exactly (no trimming). Reading stops at
// a line longer than kMaxAccessListLine. A missing file, or an empty name,
// gives false; an empty line matches nobody.
bool IsUserInAccessList(const std::string& name, const std::string& path);

// Whether the computer's own group counts name (lower case) among its
// members; member names are compared as MemberAccountName, in lower case.
bool IsLocalGroupMember(const std::string& name, const std::string& group,
                        const GroupDirectory& directory);

// Whether the domain's group counts name (lower case) among its members.
bool IsDomainGroupMember(const std::string& name, const std::string& group,
                         const GroupDirectory& directory);

struct AccessSources {
    // The access list ("ACL.txt" in the machine-wide settings folder); empty: none.
    std::string accessList;
    GroupDirectory groups;
    // The user to check; empty: the account the process runs for.
    std::string userName;
};

} // namespace support

// Whether the user may operate the program: the user name, in lower case,
// becomes CurrentUserName; then the access list, the computer's group and,
// unless localOnly, the domain's group are asked in turn. A user without a
// name is refused.
bool CheckUserAccess(const std::string& group, bool localOnly,
                     const support::AccessSources& sources);
