#pragma once
// The program's own temporary folder, shared by the control program's shell
// (stale data files, the calibration-temperature log), the monochromator's
// temperature log and the acquisition engines (stopped-flow drive profiles),
// and the program's state folder, which keeps what must outlive a restart
// (the backups of runs).
//
// Several accounts share one computer and one /tmp: a name there may be
// taken by another account, or be a link set by one. Such a name is never
// used, and never keeps the program from starting: it gets a private folder
// of its own instead. Every folder here is reached as support/PrivateFolder.h
// says: never through a folder or link that another account holds or may
// change, at any level.

#include "support/PrivateFolder.h"

#include <sys/types.h>

#include <string>

namespace support {

// The folder temporary folders are made in: $TMPDIR, "/tmp" when it is not
// set or empty, without trailing slashes.
std::string TempFolderBase();

// The program's temporary folder below base ("/tmp" when empty or null):
// base + "/Quellmark" when that is a private folder of uid (a real folder,
// not a link, owned by uid, closed to everybody else), made with mode 0700
// when missing; else base + "/Quellmark-<uid>" on the same terms; else a
// private folder base + "/Quellmark-<uid>.XXXXXX" - the first by name of
// those made before, or a fresh one (mkdtemp). A base that another account
// holds or may change is not used: the same below "/tmp" instead, said once
// on the diagnostics sink. "" when none can be had; why then says what was
// wrong.
std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why = nullptr);

// The same below TempFolderBase() for the user running the process.
std::string ProgramTempFolder(std::string* why = nullptr);

// A private folder of uid named prefix + "." + six characters in prefix's
// folder: the first by name of those there, else a fresh one (mkdtemp).
// Only in a folder that nobody but uid and root can change. "" when none
// can be had; why then says what was wrong.
std::string FallbackPrivateFolder(const std::string& prefix, uid_t uid, std::string* why = nullptr);

// The program's state folder: stateHome + "/Quellmark" when stateHome
// ($XDG_STATE_HOME) is an absolute path, else home + "/.local/state/Quellmark".
// Made with its missing parents (mode 0700) when missing, and accepted only
// when it is a real folder (a link is never followed) owned by uid; one
// open to other users is closed (0700). When that name is held (a link,
// another user's folder, a file), a private folder of uid beside it:
// FallbackPrivateFolder(<the name> + "-<uid>"). "" when none can be had, or
// when a folder or link on the way is another account's or open for it to
// write in; why then says what was wrong.
std::string ProgramStateFolder(const char* stateHome, const char* home, uid_t uid,
                               std::string* why = nullptr);

// The same from $XDG_STATE_HOME and $HOME (the account's home folder when
// HOME is not set) for the user running the process.
std::string ProgramStateFolder(std::string* why = nullptr);

// The program's state folder as ProgramStateFolder finds it, held open as
// it was checked (support/PrivateFolder.h): the backups written through it
// land there even when its path names another folder later.
HeldFolder HoldProgramStateFolder(const char* stateHome, const char* home, uid_t uid,
                                  std::string* why = nullptr);
HeldFolder HoldProgramStateFolder(std::string* why = nullptr);

} // namespace support
