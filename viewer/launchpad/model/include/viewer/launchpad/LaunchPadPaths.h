#pragma once
// Path helpers of the launch pad and the questions it asks the file system
// about the paths chosen in its folder tree. Paths use "/"; a folder's path
// is kept without a trailing "/" except for the root "/".

#include <string>
#include <vector>

namespace launchpad {

// The text after the last "/"; without one, the whole text.
std::string FileNameFromPath(const std::string& path);
// As FileNameFromPath once trailing "/" are removed ("/a/b/" gives "b").
std::string FileNameOfPath(const std::string& path);
// The text up to and including the last "/"; without one, the text and "/".
std::string FolderOfPath(const std::string& path);
// path without its extension when the last "." of its last part is not that
// part's first character and is followed by at most 3 characters;
// otherwise unchanged ("/data/run.dsx" -> "/data/run", "/a.b/c" stays).
std::string StripShortExtension(const std::string& path);
// path without trailing "/" ("/" stays "/").
std::string TrimTrailingSlashes(const std::string& path);
// folder + "/" + name, without doubling a "/".
std::string JoinPath(const std::string& folder, const std::string& name);
// The path one level up ("/a/b" -> "/a", "/a" -> "/"); "" for "/" and "".
std::string ParentOfPath(const std::string& path);

// The file system's answer (symbolic links followed).
bool IsFolder(const std::string& path);
bool IsPlainFile(const std::string& path);
// Anything at path, a dangling symbolic link included.
bool PathExists(const std::string& path);

// The folder an entry of the tree stands for: the path itself for a folder,
// else the folder that holds it.
std::string FolderOfEntry(const std::string& path);
// True when every path lies in one folder (FolderOfEntry); true for none.
bool AreAllInOneFolder(const std::vector<std::string>& paths);
// Where New Folder creates its folder: empty for no selection or for several
// entries that do not share one folder; otherwise FolderOfEntry of the first.
std::string TargetFolder(const std::vector<std::string>& selectedPaths);

} // namespace launchpad
