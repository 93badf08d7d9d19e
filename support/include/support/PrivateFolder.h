#pragma once
// The one way the programs reach a folder of their own: the state folder
// that keeps the backups of runs, the temporary folder, and the folder of
// the local links and the viewer's lock.
//
// Several accounts share one computer. A folder of ours is only as safe as
// the way to it: when any folder on the way belongs to another account, or
// is open for others to write in, or a link on the way was set by another
// account, that account can later swap what lies there and send what we
// write into its own folders. So the way is walked from "/" one level at a
// time, never following a link blindly:
// - a level on the way is taken when it is a folder of the user or of root,
//   closed to writers other than its owner, or sticky (as /tmp is: nobody
//   can rename or remove what another made there); a group that may write
//   in it counts as the owner's when it is the user's alone
//   (IsGroupPrivateTo), as a home made with umask 002 and a group per user
//   has it;
// - a link on the way is taken only when the user or root made it (it lies
//   in a folder taken by the rule above, so nobody else can swap it), and
//   what it names is walked by the same rules;
// - the folder itself is a real folder (never a link, whoever made it) of
//   the user, closed to everybody else.
// The path answered is the way as walked, each link taken replaced by what
// it names. Every level on it can be changed by the user and root only, so
// the path keeps naming the folder that was checked.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace support {

// What the folder itself may be made or mended.
enum class PrivateFolderMaking {
    CheckOnly,        // nothing is made or changed
    MakeFolder,       // the folder is made (0700) when missing
    MakeFolderAndWay, // missing levels on the way too (each 0700)
};

class UniqueFd;

// A folder as the walk reached it, held open: what is made in it through
// Fd() (the *at calls, WriteFileSafelyIn) lands in that folder, whatever
// its path names later - a folder renamed away, and another account's
// folder or link put in its place, gets nothing. Copies share the one
// descriptor, which closes with the last of them.
struct HeldFolder {
    std::string path; // as reached, for what is shown and said
    std::shared_ptr<const UniqueFd> fd;

    int Fd() const;
    bool IsOpen() const { return Fd() >= 0; }
};

struct ReachedFolder {
    enum class Outcome {
        Private,    // path is the user's private folder
        NameHeld,   // the way is safe, but the name holds something else
                    // (a link, a file, another's folder, one open to others)
        UnsafeWay,  // a level on the way is another account's or open to it
        Unreachable // the way cannot be walked (a level missing, not a folder)
    };
    Outcome outcome = Outcome::Unreachable;
    // Private: the folder as reached. NameHeld: the folder that holds the
    // name, as reached (a safe place for a folder beside it).
    std::string path;
    std::string why; // what was wrong, naming the path and the level
    // Private: the folder held open as it was checked.
    std::shared_ptr<const UniqueFd> fd;

    HeldFolder Held() const { return {path, fd}; }
};

// Reaches the folder at path (relative paths from the current folder) for
// uid by the rules above. closeOpen: a folder of uid open to others is
// closed (0700) rather than refused.
ReachedFolder ReachPrivateFolder(const std::string& path, uid_t uid, PrivateFolderMaking making,
                                 bool closeOpen = false);

// The private folder at path (made by ReachPrivateFolder before, or a
// fallback folder), held open as checked; not open when it is not one.
HeldFolder HoldPrivateFolder(const std::string& path, uid_t uid, std::string* why = nullptr);

// The folder at path reached as a level on the way (a folder of uid or
// root that nobody else may write in, its group aside when it is uid's
// alone), held open; missing levels, the folder too, are made (0700) when
// make. Not open when it cannot be had; why then says what was wrong. For
// the user's own folders that need not be private, such as the folder of
// the defaults a user saves.
HeldFolder HoldOwnFolder(const std::string& path, uid_t uid, bool make, std::string* why = nullptr);

// Reaches the folder at path as a level on the way (a folder of uid or
// root, closed to other writers or sticky, such as /tmp): true with the
// folder as reached in *reached; else why says what was wrong.
bool ReachFolderOnTheWay(const std::string& path, uid_t uid, std::string* reached,
                         std::string* why = nullptr);

// Whether the way to path, walked as far as it goes, passes a level that
// another account holds or may change (as ReachFolderOnTheWay refuses it);
// why then says which. A way that ends at a missing level, or at one the
// user cannot enter, is not such a way.
bool WayOthersCanChange(const std::string& path, uid_t uid, std::string* why = nullptr);

// Why the file named name in the folder folderFd (AT_FDCWD: name is a path)
// may not be taken as the user's: a link that another account made, a file
// of another account, or a link of the user's (or root's) that names a file
// of another account - what it holds would be read as the user's, and a
// write would go through the link. The reason begins with shown (the
// file's path as said). "" when nothing is there or it is the user's own;
// root counts as the user, as on the way to a folder.
std::string ForeignFileReason(int folderFd, const std::string& name, const std::string& shown, uid_t uid);

// Who holds the rights of a group: the accounts it lists, and those whose
// primary group it is.
struct GroupMembers {
    bool found = false; // the group is known
    std::vector<std::string> listed;
    std::vector<uid_t> primaryOf;
};
using GroupLookup = std::function<GroupMembers(gid_t)>;

// Whether gid is uid's alone: known, with at least one member, and every
// account it lists (by name) and every account whose primary group it is,
// is uid. A group without any member is not: programs may run with it.
bool IsGroupPrivateTo(gid_t gid, uid_t uid);

// Replaces the account database that IsGroupPrivateTo asks (tests); an
// empty lookup gives the system's back.
void SetGroupLookupForTests(GroupLookup lookup);

// Reports line once in the life of the process (diagnostics sink), after
// the program's name (SetNoticeProgramName) as every line of the programs
// begins; the same notice asked for again is not repeated.
void ReportFolderNoticeOnce(const std::string& line);

// The name the folder notices begin with ("Quellmark"); none when empty.
void SetNoticeProgramName(const std::string& name);

} // namespace support
