#pragma once
// Where the programs' link lives without a runtime folder of the user's own
// (XDG_RUNTIME_DIR not set, relative, or another account's) is said once,
// by the programs themselves, naming the folder they really use
// (support::LocalLinkFolder). Qt says something of its own then, as soon as
// the application object is made: the runtime folder it would fall back to
// (a folder the programs never use) or what is wrong with the one set. That
// would contradict the programs' own line, so it is kept off standard error.

#include <QString>

namespace support::qt {

// Whether text is such a notice of Qt's about its runtime folder.
bool IsQtRuntimeFolderNotice(const QString& text);

// Installs a message handler that drops Qt's notices about its runtime
// folder and hands every other message to the handler installed before
// (Qt's own when none was). Called before the application object is made;
// a second call changes nothing.
void KeepQtRuntimeFolderNoticesOff();

} // namespace support::qt
