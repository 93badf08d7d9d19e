/*
 * Decides whether a user may use the program. CheckUserAccess takes the name in lower case through
 * the access list, the local group and, unless told to stay local, the domain group; the first
 * match grants access. GroupDirectory answers the group questions from the files named in its
 * sources or from the system's name service, and a configured domain group file replaces the name
 * service. Sources that cannot be read grant nothing.
 */
#include "support/UserAccess.h"

#include "support/CText.h"
#include "support/Compliance.h"
#include "support/StringUtil.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace support {

namespace {

// One entry of a group file: name, id and member list.
struct GroupEntry {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;
};

bool ParseId(const std::string& text, unsigned long& id) {
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be the number: "100x" stops early and is refused, and a value too large
    // is reported in ec.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The entry named group in a file of the group file's form.
std::optional<GroupEntry> FindGroupInFile(const std::string& path, const std::string& group) {
    std::ifstream in(path, std::ios::binary);
    if (!in || group.empty())
        return std::nullopt;
    std::string line;
    while (GetLineNoCR(in, line)) {
        const std::vector<std::string> fields = SplitFields(line, ':');
        unsigned long id = 0;
        // Name, password field and id must be there. A line with a bad id is passed over, so a
        // later valid line of the same name can still match. The group name is compared with case.
        if (fields.size() < 3 || fields[0] != group || !ParseId(fields[2], id))
            continue;
        GroupEntry entry;
        entry.name = fields[0];
        entry.gid = static_cast<gid_t>(id);
        // "staff:x:50:ann,bob" gives ann and bob. A missing or empty list still gives an entry, so
        // a group without members differs from an unknown group.
        if (fields.size() > 3)
            for (std::string& member : SplitFields(fields[3], ','))
                if (!member.empty())
                    entry.members.push_back(std::move(member));
        return entry;
    }
    return std::nullopt;
}

// The accounts of an account file whose primary group is gid.
std::vector<std::string> AccountsWithPrimaryGroup(const std::string& path, gid_t gid) {
    std::vector<std::string> accounts;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && GetLineNoCR(in, line)) {
        const std::vector<std::string> fields = SplitFields(line, ':');
        unsigned long id = 0;
        // The fourth field of an account line holds the primary group's id.
        if (fields.size() >= 4 && !fields[0].empty() && ParseId(fields[3], id) &&
            static_cast<gid_t>(id) == gid)
            accounts.push_back(fields[0]);
    }
    return accounts;
}

bool ListHasMember(const std::vector<std::string>& members, const std::string& name) {
    // name must already be in lower case, since only the member side is folded here: "DOM\Ann" in
    // the list matches "ann".
    if (name.empty())
        return false;
    return std::any_of(members.begin(), members.end(), [&](const std::string& member) {
        return LowerCaseAscii(MemberAccountName(member)) == name;
    });
}

std::vector<char> NssBuffer() {
    // sysconf gives -1 when it knows no limit, and its value is only a hint for the first size.
    // NssGroup enlarges the buffer when it proves too small.
    const long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// The name service's entry of group, growing the buffer while it is too small.
bool NssGroup(const std::string& group, struct group& entry, std::vector<char>& buffer) {
    // On success the pointers in entry lead into buffer, so the caller must keep buffer alive and
    // unchanged while reading entry.
    if (group.empty())
        return false;
    for (int tries = 0; tries < 8; ++tries) {
        struct group* found = nullptr;
        const int rc = getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            // Fourfold growth reaches large groups in few rounds, and the limit of eight tries
            // keeps a lookup that keeps reporting ERANGE from looping forever.
            buffer.resize(buffer.size() * 4);
            continue;
        }
        return rc == 0 && found;
    }
    return false;
}

bool NssPrimaryGroup(const std::string& user, gid_t& gid) {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (user.empty() ||
        getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // The id is copied out, so nothing refers to buffer once the function returns.
    gid = found->pw_gid;
    return true;
}

// Whether the name service puts user into group (all sources, primary group included).
bool NssIsMember(const std::string& user, const std::string& group) {
    struct group entry {};
    std::vector<char> buffer = NssBuffer();
    gid_t primary = 0;
    if (!NssGroup(group, entry, buffer) || !NssPrimaryGroup(user, primary))
        return false;
    const gid_t wanted = entry.gr_gid;
    std::vector<gid_t> groups(64);
    for (int tries = 0; tries < 8; ++tries) {
        int count = static_cast<int>(groups.size());
        // getgrouplist adds the primary group it is given to its result, so membership through the
        // primary group counts too. When the array is too small it returns -1 and puts the needed
        // size in count.
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) >= 0) {
            groups.resize(static_cast<size_t>(count));
            return std::find(groups.begin(), groups.end(), wanted) != groups.end();
        }
        // Taking at least double the size makes sure the array grows even if count was not raised.
        groups.resize(static_cast<size_t>(std::max(count, static_cast<int>(groups.size()) * 2)));
    }
    return false;
}

} // namespace

std::string LowerCaseAscii(std::string text) {
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 letters outside ASCII stay as
    // they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string MemberAccountName(const std::string& member) {
    // Cuts off a domain prefix at the last backslash: "DOM\ann" gives "ann", and a name without
    // one is returned whole.
    const size_t slash = member.rfind('\\');
    return slash == std::string::npos ? member : member.substr(slash + 1);
}

std::string CurrentAccountName() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The effective user id decides, so a program running under another account's rights reports
    // that account. The name is copied before buffer goes away.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    return {};
}

std::optional<std::vector<std::string>>
GroupDirectory::LocalGroupMembers(const std::string& group) const {
    std::optional<GroupEntry> entry = FindGroupInFile(m_sources.groupFile, group);
    // No value means that the group was not found or the file could not be read; an empty list
    // means a known group without members.
    if (!entry)
        return std::nullopt;
    std::vector<std::string> members = std::move(entry->members);
    // Accounts that have this as their primary group are usually not named in the group's own
    // list, so they are added from the account file, without duplicates.
    for (std::string& account : AccountsWithPrimaryGroup(m_sources.passwdFile, entry->gid))
        if (std::find(members.begin(), members.end(), account) == members.end())
            members.push_back(std::move(account));
    return members;
}

bool GroupDirectory::CanReadLocalGroups() const {
    return std::ifstream(m_sources.groupFile, std::ios::binary).good();
}

bool GroupDirectory::HasDomain() const {
    // With a domain group file configured, being able to open it is the whole test, and the name
    // service configuration is not looked at.
    if (!m_sources.domainGroupFile.empty())
        return std::ifstream(m_sources.domainGroupFile).good();
    std::ifstream in(m_sources.nsswitchFile, std::ios::binary);
    std::string line;
    while (in && GetLineNoCR(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "group:")
            continue;
        while (words >> word) {
            // Bracketed words are actions between sources, not sources, and '#' starts a remark
            // that runs to the end of the line.
            if (word.front() == '[' || word.front() == '#') {
                if (word.front() == '#')
                    break;
                continue;
            }
            // A source beyond the machine's own ones counts as a domain: "group: files sss" gives
            // true, "group: files systemd" gives false.
            if (word != "files" && word != "compat" && word != "systemd")
                return true;
        }
        // The first "group:" line settles the answer; later ones are not read.
        return false;
    }
    return false;
}

std::optional<std::vector<std::string>>
GroupDirectory::DomainGroupMembers(const std::string& group) const {
    if (!m_sources.domainGroupFile.empty()) {
        std::optional<GroupEntry> entry = FindGroupInFile(m_sources.domainGroupFile, group);
        if (!entry)
            return std::nullopt;
        // Primary group accounts are not added here, unlike in LocalGroupMembers, because the
        // domain file has no account file beside it.
        return std::move(entry->members);
    }
    if (!HasDomain())
        return std::nullopt;
    struct group entry {};
    std::vector<char> buffer = NssBuffer();
    if (!NssGroup(group, entry, buffer))
        return std::nullopt;
    std::vector<std::string> members;
    // gr_mem ends with a null pointer. The names are copied because they live in buffer.
    for (char** member = entry.gr_mem; member && *member; ++member)
        members.emplace_back(*member);
    return members;
}

bool GroupDirectory::IsDomainMember(const std::string& user, const std::string& group) const {
    if (user.empty())
        return false;
    if (!m_sources.domainGroupFile.empty()) {
        // The file branch compares through ListHasMember, so user has to arrive in lower case.
        const std::optional<std::vector<std::string>> members = DomainGroupMembers(group);
        return members && ListHasMember(*members, user);
    }
    // NssIsMember asks all sources, local ones included. Without the HasDomain test, membership of
    // a purely local group would pass as domain membership.
    return HasDomain() && NssIsMember(user, group);
}

bool GroupDirectory::IsMember(const std::string& user, const std::string& group) const {
    if (user.empty() || group.empty())
        return false;
    // Without a domain file the name service covers local and domain groups in one question, and
    // it gets the name unchanged. The file comparisons below need it in lower case.
    if (m_sources.domainGroupFile.empty())
        return NssIsMember(user, group);
    const std::optional<std::vector<std::string>> local = LocalGroupMembers(group);
    return (local && ListHasMember(*local, LowerCaseAscii(user))) ||
           IsDomainMember(LowerCaseAscii(user), group);
}

bool IsAdministratorAccount(uid_t uid, const std::string& name, const std::string& adminGroup,
                            const GroupDirectory& directory) {
    // User id 0 passes before the directory is asked, so root remains an administrator even when
    // the group does not exist or cannot be looked up.
    return uid == 0 || directory.IsMember(name, adminGroup);
}

bool IsUserAdministrator(const std::string& adminGroup, const GroupDirectory& directory) {
    return IsAdministratorAccount(geteuid(), CurrentAccountName(), adminGroup, directory);
}

bool IsUserInAccessList(const std::string& name, const std::string& path) {
    if (name.empty() || path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    // A line, a carriage return before its line feed, and one byte to tell a
    // longer line.
    char buffer[kMaxAccessListLine + 3];
    while (in) {
        in.getline(buffer, sizeof buffer);
        // A last line without a line feed sets only the end-of-file flag, not the fail flag, so it
        // is still compared.
        if (in.fail())
            return false; // the end, or a line too long to be read whole
        std::string line(buffer);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Without a carriage return, a line up to two bytes over the limit still fits the buffer
        // and is caught here. An overlong line ends the search, so names below it are not reached.
        if (line.size() > kMaxAccessListLine)
            return false;
        // The entire line is compared, spaces included, and name must already be in lower case.
        if (!line.empty() && LowerCaseAscii(line) == name)
            return true;
    }
    return false;
}

bool IsLocalGroupMember(const std::string& name, const std::string& group,
                        const GroupDirectory& directory) {
    const std::optional<std::vector<std::string>> members = directory.LocalGroupMembers(group);
    // A group that is not found counts as no membership rather than as an error.
    return members && ListHasMember(*members, name);
}

bool IsDomainGroupMember(const std::string& name, const std::string& group,
                         const GroupDirectory& directory) {
    return directory.IsDomainMember(name, group);
}

} // namespace support

bool CheckUserAccess(const std::string& group, bool localOnly,
                     const support::AccessSources& sources) {
    using namespace support;
    // A name set in sources takes the place of the account the program runs under. Folding it here
    // provides the lower case that the checks below rely on.
    const std::string name =
        LowerCaseAscii(sources.userName.empty() ? CurrentAccountName() : sources.userName);
    // Recorded before any check, so the name is set even when access is then refused.
    SetCurrentUserName(name);
    if (name.empty())
        return false;
    // The access list is enough by itself: a name found there needs no group, also when localOnly
    // is set.
    if (IsUserInAccessList(name, sources.accessList))
        return true;
    if (IsLocalGroupMember(name, group, sources.groups))
        return true;
    // Stops here so that no domain file or name service is consulted for a local-only check.
    if (localOnly)
        return false;
    return IsDomainGroupMember(name, group, sources.groups);
}
