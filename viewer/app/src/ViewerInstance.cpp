/*
 * Lets one process per folder act as the running viewer and hands later starts over to it. Acquire
 * tries the lock file: the winner listens on a local socket, and a process that finds the lock
 * held writes its link and paths there, one connection per message. OnConnection gathers the bytes
 * until the sender disconnects, then decodes them and calls the matching handler.
 */
#include "viewer/app/ViewerInstance.h"

#include "support/Diagnostics.h"
#include "support/InterProgramMessages.h"
#include "support/LocalSockets.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace {

QString DefaultFolder(std::string* why) {
    const QByteArray forced = qgetenv("QM_VIEWER_INSTANCE_DIR");
    if (!forced.isEmpty()) {
        return QString::fromLocal8Bit(forced);
    }
    const std::string folder = support::LocalLinkFolder(why);
    if (folder.empty()) {
        support::DiagnosticLine() << "Qel-Data: no private link folder: " << *why;
    }
    return QString::fromStdString(folder);
}

} // namespace

// DefaultFolder writes m_folderProblem while m_folder is being initialised, so m_folderProblem
// must be declared before m_folder.
ViewerInstance::ViewerInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? DefaultFolder(&m_folderProblem) : folder) {}

ViewerInstance::~ViewerInstance() {
    // This body runs before the members are destroyed, so the socket closes while the lock is
    // still held; a successor's new socket cannot be removed by this close.
    if (m_server) {
        m_server->close();
    }
}

bool ViewerInstance::IsHeld() const { return m_lock && m_lock->isLocked(); }

bool ViewerInstance::Send(const QString& socketPath, const std::string& path) {
    return SendMessage(socketPath, path.empty() ? kActivate : WM_OPEN_WINDOW, path);
}

// True means the bytes were written, not that the receiver accepted them: no reply is read.
bool ViewerInstance::SendMessage(const QString& socketPath, const char* name, const std::string& text) {
    std::string bytes;
    if (!support::EncodeProgramMessage(name, text, bytes)) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kAnswerMs)) {
        return false;
    }
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (!socket.waitForBytesWritten(kAnswerMs)) {
        return false;
    }
    // The disconnect marks the end of the message; the receiver decodes nothing before it.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kAnswerMs);
    }
    return true;
}

ViewerInstance::Outcome ViewerInstance::Acquire(const std::vector<std::string>& paths,
                                                const std::optional<std::string>& link) {
    if (m_folder.isEmpty()) {
        return Outcome::Failed;
    }
    m_lock = std::make_unique<QLockFile>(LockPath());
    m_lock->setStaleLockTime(0); // only a dead owner makes it stale
    if (m_lock->tryLock(0)) {
        // Holding the lock shows that no other viewer serves this socket. A file left by a crashed
        // one would make listen fail.
        QLocalServer::removeServer(SocketPath());
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(SocketPath())) {
            support::DiagnosticLine() << "Qel-Data: no instance socket: "
                                      << m_server->errorString().toStdString();
        }
        connect(m_server, &QLocalServer::newConnection, this, &ViewerInstance::OnConnection);
        return Outcome::First;
    }
    // LockFailedError means another process holds the lock; with other errors, such as a missing
    // folder, there is no known viewer to hand over to.
    if (m_lock->error() != QLockFile::LockFailedError) {
        return Outcome::Failed;
    }
    if (link && !SendMessage(SocketPath(), kFollowLink, *link)) {
        return Outcome::Running;
    }
    if (paths.empty()) {
        // Started by a control program to follow its runs: the running viewer
        // takes the link and stays where it is, minimized or behind; brought
        // forward it would take the keyboard from the control program, whose
        // run button answers Space. Any other start brings it forward.
        if (link) {
            return Outcome::HandedOver;
        }
        return Send(SocketPath(), std::string()) ? Outcome::HandedOver : Outcome::Running;
    }
    // If the second of three paths fails, the first has already been sent, the third is not tried
    // and the result is Running.
    for (const std::string& path : paths) {
        if (!Send(SocketPath(), path)) {
            return Outcome::Running;
        }
    }
    return Outcome::HandedOver;
}

void ViewerInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        support::PeerIdentity peer;
        if (!support::GetPeerIdentity(static_cast<int>(socket->socketDescriptor()), peer) ||
            peer.uid != getuid()) {
            support::DiagnosticLine() << "Qel-Data: a message from another user is refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guard(socket);
        auto bytes = std::make_shared<QByteArray>();
        // A message cut short (too long, too slow) is not taken.
        auto refused = std::make_shared<bool>(false);
        auto finish = [this, guard, bytes, refused] {
            if (!guard) {
                return;
            }
            // Keeps finish from running again for this socket, should a handler run an event loop.
            guard->disconnect(this);
            if (!*refused) {
                // One byte above the limit is enough to detect excess: were the limit 10 with 7
                // bytes held, at most 4 are read, and 11 is refused.
                bytes->append(guard->read(static_cast<qint64>(support::kMaxMessageBytes) -
                                          bytes->size() + 1));
            }
            if (*refused || bytes->size() > static_cast<qsizetype>(support::kMaxMessageBytes)) {
                guard->deleteLater();
                return;
            }
            std::string name;
            std::string text;
            if (support::DecodeProgramMessage(std::string_view(bytes->constData(),
                                                               static_cast<size_t>(bytes->size())),
                                              name, text)) {
                if ((name == kActivate || name == WM_OPEN_WINDOW) && m_handler) {
                    m_handler(name == kActivate ? QString() : QString::fromLocal8Bit(text.c_str()));
                } else if (name == kFollowLink && m_linkHandler) {
                    m_linkHandler(text);
                }
            }
            guard->deleteLater();
        };
        connect(socket, &QLocalSocket::readyRead, this, [guard, bytes, refused] {
            if (!guard) {
                return;
            }
            bytes->append(guard->read(static_cast<qint64>(support::kMaxMessageBytes) -
                                      bytes->size() + 1));
            // The flag is set before abort because abort can emit disconnected and so run finish
            // at once, which would decode the cut message.
            if (bytes->size() > static_cast<qsizetype>(support::kMaxMessageBytes)) {
                *refused = true;
                guard->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        // A sender still connected after kAnswerMs loses its message, even if all its bytes have
        // arrived.
        QTimer::singleShot(kAnswerMs, socket, [guard, refused] {
            if (guard && guard->state() != QLocalSocket::UnconnectedState) {
                *refused = true;
                guard->abort();
            }
        });
        // A quick sender may have closed before the signals were connected; disconnected would not
        // come again, so finish reads the buffered bytes now.
        if (socket->state() != QLocalSocket::ConnectedState) {
            finish();
        }
    }
}
