/*
 * Passes named messages between running programs of the same user through sockets in one shared
 * folder. Listen puts a socket there for this process, and Broadcast sends to each socket it finds
 * there except its own, so sending works without listening. An incoming connection carries one
 * message, which ends when the sender disconnects; it is then decoded, announced by the received
 * signal and given to the handler registered for its name.
 */
#include "support/qt/ProgramMessenger.h"

#include "support/InterProgramMessages.h"
#include "support/LocalSockets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include <memory>

namespace support::qt {

namespace {
// Listen names its socket with this ending and Broadcast searches for it, so both must use the
// same one.
const QString kSuffix = QStringLiteral(".msg");
}

ProgramMessenger::ProgramMessenger(QObject* parent) : QObject(parent) {}

ProgramMessenger::~ProgramMessenger() {
    if (m_server)
        m_server->close();
}

// Replaces an earlier socket, which is gone even if this call fails. The process id keeps several
// instances of a program apart: "viewer" in process 4711 listens at "viewer.4711.msg".
bool ProgramMessenger::Listen(const QString& program) {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_path.clear();
    if (program.isEmpty() || program.contains(QLatin1Char('/')))
        return false;
    const std::string folder = LocalLinkFolder();
    if (folder.empty())
        return false;
    const QString path = QFile::decodeName(folder.c_str()) + QLatin1Char('/') + program +
                         QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) +
                         kSuffix;
    if (static_cast<size_t>(QFile::encodeName(path).size()) > kMaxLocalSocketPath)
        return false;
    QLocalServer::removeServer(path); // left by an earlier process of this id
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ProgramMessenger::OnNewConnection);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Set only once listening has succeeded. Broadcast compares paths with it to leave out this
    // process, and an empty value leaves out none.
    m_path = path;
    return true;
}

bool ProgramMessenger::IsListening() const {
    return m_server && m_server->isListening();
}

// A name has one handler: a later one replaces it and an empty one removes it.
void ProgramMessenger::SetHandler(const std::string& name, Handler handler) {
    if (handler)
        m_handlers[name] = std::move(handler);
    else
        m_handlers.erase(name);
}

// Returns how many sends succeeded. Zero can mean that nobody listens, but also that the message
// could not be encoded or that there is no folder.
int ProgramMessenger::Broadcast(const std::string& name, const std::string& text) const {
    std::string bytes;
    if (!EncodeProgramMessage(name, text, bytes))
        return 0;
    const std::string folder = LocalLinkFolder();
    if (folder.empty())
        return 0;
    const QDir dir(QFile::decodeName(folder.c_str()));
    int reached = 0;
    // QDir counts sockets as system entries, so without QDir::System they would be missing from
    // the list.
    for (const QString& entry :
         dir.entryList({QLatin1Char('*') + kSuffix}, QDir::System | QDir::Files)) {
        const QString path = dir.filePath(entry);
        if (path == m_path)
            continue;
        if (SendToLocalSocket(QFile::encodeName(path).toStdString(), bytes, kSendTimeout))
            ++reached;
    }
    return reached;
}

void ProgramMessenger::OnNewConnection() {
    // m_server is tested on each round because a slot of refused may call Listen, which can leave
    // it null.
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        PeerIdentity peer;
        if (!GetPeerIdentity(static_cast<int>(socket->socketDescriptor()), peer) ||
            peer.uid != geteuid()) {
            socket->abort();
            socket->deleteLater();
            emit refused();
            continue;
        }
        // One message per connection: collected up to its end, bounded in size and time.
        auto bytes = std::make_shared<QByteArray>();
        // Child of the socket, so it is deleted along with it.
        auto timer = new QTimer(socket);
        timer->setSingleShot(true);
        // The lambdas below are tied to the socket, not to the messenger, so they check through
        // this pointer whether the messenger still exists.
        QPointer<ProgramMessenger> self(this);
        auto drop = [self, socket] {
            // Cut off first, so that abort cannot trigger the disconnected lambda and have a
            // partial message decoded.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            if (self)
                emit self->refused();
        };
        connect(timer, &QTimer::timeout, socket, drop);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, bytes, drop] {
            *bytes += socket->read(static_cast<qint64>(kMaxMessageBytes) + 1 - bytes->size());
            // The read above allows one byte more than the limit, which is enough to notice an
            // overlong message: with a limit of 100 and 60 bytes held it takes at most 41, and 101
            // is too many.
            if (static_cast<size_t>(bytes->size()) > kMaxMessageBytes)
                drop();
        });
        // The sender's disconnecting marks the end of the message, so what is still unread is
        // collected here before decoding. A message that cannot be decoded is dropped without a
        // signal.
        connect(socket, &QLocalSocket::disconnected, socket, [self, socket, bytes] {
            *bytes += socket->readAll().left(static_cast<qsizetype>(kMaxMessageBytes) + 1 -
                                             bytes->size());
            socket->disconnect();
            socket->deleteLater();
            std::string name, text;
            if (!self || !DecodeProgramMessage(std::string_view(bytes->constData(), bytes->size()),
                                               name, text))
                return;
            // The signal carries only the name; the text goes to the handler alone, and a name
            // without a handler is still announced.
            emit self->received(QString::fromStdString(name));
            const auto found = self->m_handlers.find(name);
            if (found != self->m_handlers.end()) {
                Handler handler = found->second; // the handler may change the table
                handler(text);
            }
        });
        // Started once and not restarted by arriving data, so the limit covers the whole message
        // and a slow trickle of bytes cannot extend it.
        timer->start(kReceiveTimeout);
    }
}

} // namespace support::qt
