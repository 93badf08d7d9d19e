#pragma once
// Writing a file so that a failed write never damages the file already there.
//
// The content goes to a new temporary file, created exclusively in the folder
// of the file it replaces; it is flushed to the disk, renamed over that file
// in one step, and the folder is flushed so that the rename itself lasts.
//  * A file that is replaced keeps its permission bits, and its owner and
//    group as far as the process may set them; a new file is created with
//    0666 less the umask, as any new file.
//  * When path is a symbolic link (or a chain of them) the file it finally
//    names is replaced, and the link stays a link. A link to a file that does
//    not exist yet creates that file.
//  * A file that the caller may not write (its mode, owner or access list
//    deny it, or it lies on a read-only mount) is not replaced, although the
//    folder would allow the rename: the write is refused before anything is
//    created, and the file stays as it is.
//  * On every failure the temporary file is removed.

#include <functional>
#include <ostream>
#include <string>

namespace support {

// Calls write with a binary stream on the temporary file; when write returns
// normally and every byte reached the disk, renames the temporary file over
// the target and answers true. Answers false, and leaves any file at the
// target as it was, when the caller may not write the file there, or the
// temporary file cannot be created, written, synchronised or renamed (a
// folder that does not exist is not created). Where the caller may not
// write the file or the temporary file cannot be created, write is not
// called. An exception from write removes the temporary file and propagates.
bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write);

} // namespace support
