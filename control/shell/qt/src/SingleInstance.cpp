/*
 * Lets one process per folder run and has later ones wake it. Acquire takes a lock file; the
 * holder listens on a local socket, and a process that finds the lock taken sends a short line
 * there and reports the outcome. OnConnection reads that line in the holder and calls the
 * activation handler.
 */
#include "shell/qt/SingleInstance.h"

#include "support/Diagnostics.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QWidget>

namespace {
constexpr char kActivate[] = "activate\n";
constexpr int kAnswerMs = 1000;
} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::LockPath() const {
    return m_folder + QStringLiteral("/Quellmark.lock");
}

QString SingleInstance::SocketPath() const {
    return m_folder + QStringLiteral("/Quellmark.instance");
}

bool SingleInstance::IsHeld() const {
    return m_lock && m_lock->isLocked();
}

SingleInstance::Outcome SingleInstance::Acquire() {
    m_lock = std::make_unique<QLockFile>(LockPath());
    m_lock->setStaleLockTime(0); // only a dead owner makes it stale
    if (m_lock->tryLock(0)) {
        // A process that crashed can leave its socket file behind, and listen would fail on it.
        // Holding the lock shows that no other instance is using it.
        QLocalServer::removeServer(SocketPath());
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(SocketPath()))
            support::DiagnosticLine() << "Quellmark: no activation socket: "
                                      << m_server->errorString().toStdString();
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
        return Outcome::First;
    }
    // LockFailedError means that another process holds the lock; other errors mean that the lock
    // file could not be made or read.
    if (m_lock->error() != QLockFile::LockFailedError)
        return Outcome::Failed;
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    // The holder exists but did not answer within 1000 ms, so the caller learns that it runs
    // without having woken it.
    if (!socket.waitForConnected(kAnswerMs))
        return Outcome::Running;
    socket.write(kActivate);
    // Activated means that the line was sent, not that the holder has acted on it.
    if (!socket.waitForBytesWritten(kAnswerMs))
        return Outcome::Running;
    socket.disconnectFromServer();
    return Outcome::Activated;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            const QByteArray line = guard->readLine(64);
            // The comparison includes the newline, so just the complete line counts. Without a
            // handler the request is dropped.
            if (line == kActivate && m_activate)
                m_activate();
            guard->disconnectFromServer();
        });
    }
}

void BringToFront(QWidget* window) {
    if (!window)
        return;
    // A minimised window has to be restored first; raising it alone would leave it minimised.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}
