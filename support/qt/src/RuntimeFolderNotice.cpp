/*
 * Filters Qt's messages: the notices about the runtime folder are dropped and the others go on to
 * the handler that was installed before.
 */
#include "support/qt/RuntimeFolderNotice.h"

#include <QtGlobal>

#include <atomic>

namespace support::qt {
namespace {

std::atomic<QtMessageHandler> g_next{nullptr};

void DropRuntimeFolderNotices(QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
    if (IsQtRuntimeFolderNotice(text))
        return;
    if (const QtMessageHandler next = g_next.load())
        next(type, context, text);
}

} // namespace

bool IsQtRuntimeFolderNotice(const QString& text) {
    return text.startsWith(QLatin1String("QStandardPaths: ")) &&
           (text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
            text.contains(QLatin1String("runtime directory")));
}

void KeepQtRuntimeFolderNoticesOff() {
    const QtMessageHandler previous = qInstallMessageHandler(DropRuntimeFolderNotices);
    // On a repeated call the previous handler is this filter itself; storing it would make it call
    // itself without end.
    if (previous != DropRuntimeFolderNotices)
        g_next.store(previous);
}

} // namespace support::qt
