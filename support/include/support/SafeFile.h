#pragma once
// Writing a file so that a failed write never damages the file already there.
//
// The content goes to a new temporary file, created exclusively in the folder
// of the file it replaces; it is flushed to the disk, renamed over that file
// in one step, and the folder is flushed so that the rename itself lasts.
//  * A file that is replaced keeps its permission bits, its extended
//    attributes (its access list among them; the new file gets no access
//    list the old one did not have), and its owner and group as far as the
//    process may set them; an attribute that cannot be kept refuses the
//    write. A new file is created with 0666 less the umask, as any new file.
//  * A file with several names (hard links) is not replaced: a new file
//    would take only one of its names, and the others would keep the old
//    content. The write is refused, with a reason that says so.
//  * When path is a symbolic link (or a chain of them) the file it finally
//    names is replaced, and the link stays a link. A link to a file that does
//    not exist yet creates that file.
//  * A file that the caller may not write (its mode, owner or access list
//    deny it, or it lies on a read-only mount) is not replaced, although the
//    folder would allow the rename: the write is refused before anything is
//    created, and the file stays as it is.
//  * On every failure the temporary file is removed.
//
// In the no-replace mode (IfExists::Refuse) the file is only ever created:
// when anything (a file, a folder, a link) has the name, or takes it while
// the content is written, the write is refused with the reason "<path>: a
// file of this name exists" and what is there stays as it is. The new file
// gets 0666 less the umask; the umask is never changed.

#include <functional>
#include <ostream>
#include <string>

namespace support {

// What becomes of a file that is already at the path.
enum class IfExists {
    Replace, // the new content replaces it (the old file stays until then)
    Refuse,  // the write is refused; nothing is replaced
};

// Whether the written file must outlast a crash of the system.
enum class Sync {
    Durable, // the file, and then its folder, are synchronised: once the
             // write answers true the file is on the disk under its name
    Scratch, // neither is: a file of no use after a crash (one the program
             // removes when done, and clears at its next start after a
             // crash), whose write need not wait for a busy disk
};

// Calls write with a binary stream on the temporary file; when write returns
// normally and every byte reached the disk, renames the temporary file to
// the target and answers true. Answers false, and leaves any file at the
// target as it was, when the caller may not write the file there, the mode
// refuses an existing file, or the temporary file cannot be created,
// written, synchronised or renamed (a folder that does not exist is not
// created); why (when given) then receives the reason, naming the file or
// folder. Where the write is refused before the temporary file exists,
// write is not called. An exception from write removes the temporary file
// and propagates. A Scratch write is all of that but the synchronising.
bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write,
                     IfExists ifExists = IfExists::Replace, std::string* why = nullptr,
                     Sync sync = Sync::Durable);

// The same for the file name (no slash) in the folder held open as folderFd
// (a descriptor of a folder, O_PATH will do): the file, its temporary file
// and the rename are all in that folder, whatever its path names now - a
// folder renamed away and another put in its place gets nothing. The
// reasons name the file as folderPath + "/" + name.
bool WriteFileSafelyIn(int folderFd, const std::string& folderPath, const std::string& name,
                       const std::function<void(std::ostream&)>& write,
                       IfExists ifExists = IfExists::Replace, std::string* why = nullptr);

// The temporary files of the writer are named "." + the target's name + "."
// + the writing process's id + "-" + a number + ".tmp", beside the target.
// A process that dies while it writes leaves its temporary file behind.

// Whether name (a file name without its folder) is such a temporary name;
// pid (when given) then receives the id of the process that wrote it.
bool IsTemporaryFileName(const std::string& name, long* pid = nullptr);

// Removes from folder (not below it) the temporary files that processes of
// this account left when they ended while writing: regular files with a
// temporary name, owned by this account, whose process no longer runs. A
// file whose process still runs is kept (it may be writing it now, or its
// id was taken again: nothing says which), and so is any other account's
// file; links are not followed. Answers how many were removed.
int RemoveLeftoverTemporaryFiles(const std::string& folder);

// The text of a box that follows a refused write: the box's own text, then
// the writer's reason on a line of its own, in parentheses; the text alone
// when there is no reason.
inline std::string WithWriteReason(std::string text, const std::string& why) {
    if (why.empty()) return text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "(" + why + ")\n";
}

} // namespace support
