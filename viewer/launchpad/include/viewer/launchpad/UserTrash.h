#pragma once

// The user's own trash as the desktop rules lay it out: $XDG_DATA_HOME/Trash
// (or ~/.local/share/Trash when XDG_DATA_HOME is not an absolute path), with
// files/ holding what was deleted and info/ one "<name>.trashinfo" per item
// giving its old place and the time. A fresh account that never ran a
// desktop has no such folder: it is made, private to the user (0700), with
// the missing folders above it.

#include <QString>

namespace launchpad {

// The trash folder the rules name for the environment as it is now.
QString UserTrashFolder();

// Moves path (a file or a folder) into the user's trash. Returns false and
// leaves path where it was when the trash cannot be made or the item cannot
// be moved there (another file system, no rights); why then says what
// failed.
bool MoveToUserTrash(const QString& path, QString* why = nullptr);

} // namespace launchpad
