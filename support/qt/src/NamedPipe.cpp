/*
 * Carries zero-terminated text one way over a local socket: a server side that writes to a single
 * partner, and a reader side that takes in one message and hands it to a callback. SetName must
 * come before Open, because Open fails while m_path is empty. On the server, OnNewConnection
 * admits the partner and Write sends to it. On the reader, OnReaderReady collects bytes until the
 * message is complete, and EndReader then tears the connection down. Peers on both sides are
 * checked against m_partner and the effective user.
 */
#include "support/qt/NamedPipe.h"

#include "support/Diagnostics.h"
#include "support/LocalSockets.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

// Whether the socket's peer is the partner program of the same user.
bool IsPartner(QLocalSocket* socket, const QString& partner) {
    support::PeerIdentity peer;
    return socket && support::GetPeerIdentity(static_cast<int>(socket->socketDescriptor()), peer) &&
           support::IsPartnerPeer(peer, geteuid(), QFile::encodeName(partner).toStdString());
}

} // namespace

CNamedPipe::CNamedPipe(QObject* parent) : QObject(parent) {}

CNamedPipe::~CNamedPipe() {
    StopReader();
    Close();
}

// An unusable name is not reported by a return value: m_path stays empty and the next Open returns
// false. Only the server name "." is taken. A pipe name with a slash is turned away because it
// would point outside the link folder. The name "data" becomes "data_OUT" in that folder.
void CNamedPipe::SetName(const QString& pipeName, const QString& serverName) {
    m_pipeName = pipeName;
    m_serverName = serverName;
    m_path.clear();
    if (serverName != QLatin1String(".") || pipeName.isEmpty() ||
        pipeName.contains(QLatin1Char('/')))
        return;
    std::string why;
    const std::string folder = support::LocalLinkFolder(&why);
    if (folder.empty()) {
        support::ReportDiagnostic("pipe " + pipeName.toStdString() + ": " + why);
        return;
    }
    const QString path =
        QFile::decodeName(folder.c_str()) + QLatin1Char('/') + pipeName + QLatin1String("_OUT");
    // The limit applies to the encoded bytes, not to the characters of the QString: in UTF-8 an
    // "é" counts as two.
    if (static_cast<size_t>(QFile::encodeName(path).size()) <= support::kMaxLocalSocketPath)
        m_path = path;
}

// Whatever was open before is ended first, even if this call then fails. The stop word and the
// callback are used by the reader alone, yet an empty callback makes the server side fail too.
bool CNamedPipe::Open(bool isServer, const std::string& stopWord, Callback callback) {
    Close();
    StopReader();
    m_isServer = isServer;
    if (!callback || m_path.isEmpty())
        return false;
    const std::string path = QFile::encodeName(m_path).toStdString();

    if (isServer) {
        // A socket file outlives a process that died without closing it, and listen would fail on
        // it. A trial connection tells the two cases apart: an answer means a running server,
        // which keeps its place, and no answer means a leftover to remove.
        if (QFile::exists(m_path)) {
            const int live = support::ConnectLocalSocket(path);
            if (live >= 0) { // another server answers there
                ::close(live);
                return false;
            }
            QLocalServer::removeServer(m_path);
        }
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(1);
        connect(m_server, &QLocalServer::newConnection, this, &CNamedPipe::OnNewConnection);
        if (!m_server->listen(m_path)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
        return true;
    }

    const int fd = support::ConnectLocalSocket(path);
    if (fd < 0)
        return false;
    support::PeerIdentity peer;
    // Until setSocketDescriptor succeeds no Qt object owns fd, so each failing path from here on
    // closes it by hand.
    if (!support::GetPeerIdentity(fd, peer) ||
        !support::IsPartnerPeer(peer, geteuid(), QFile::encodeName(m_partner).toStdString())) {
        ::close(fd);
        emit peerRefused();
        return false;
    }
    m_reader = new QLocalSocket(this);
    if (!m_reader->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadOnly)) {
        ::close(fd);
        delete m_reader;
        m_reader = nullptr;
        return false;
    }
    m_received.clear();
    m_stopWord = stopWord;
    m_callback = std::move(callback);
    connect(m_reader, &QLocalSocket::readyRead, this, &CNamedPipe::OnReaderReady);
    connect(m_reader, &QLocalSocket::disconnected, this, &CNamedPipe::EndReader);
    connect(m_reader, &QLocalSocket::errorOccurred, this, &CNamedPipe::EndReader);
    // Bytes taken in before the connections above were made may raise no further readyRead. The
    // call is queued so that the callback cannot run before Open has returned; OnReaderReady does
    // nothing if the reader has ended by then.
    if (m_reader->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CNamedPipe::OnReaderReady, Qt::QueuedConnection);
    return true;
}

void CNamedPipe::OnNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        // One partner at a time: while m_partnerSocket is set, a further connection is refused
        // whoever it comes from, and peerRefused is emitted for it as well.
        if (!m_partnerSocket && IsPartner(socket, m_partner)) {
            m_partnerSocket = socket;
            // The partner only reads; anything it sends is dropped unread.
            connect(socket, &QLocalSocket::readyRead, socket,
                    [socket] { socket->skip(socket->bytesAvailable()); });
            connect(socket, &QLocalSocket::disconnected, this, &CNamedPipe::DropPartner);
            emit partnerConnected();
            continue;
        }
        socket->abort();
        socket->deleteLater();
        emit peerRefused();
    }
}

// True means that the whole message has left Qt's buffer. False after the write may still leave
// part of it queued or sent, so it does not prove that the partner got nothing.
bool CNamedPipe::Write(const std::string& text) {
    if (!m_isServer)
        return false;
    if (!HasPartner() && m_server && m_server->waitForNewConnection(0))
        OnNewConnection(); // a partner that connected a moment ago, not yet taken in
    if (!HasPartner())
        return false;
    // The extra byte is the zero that c_str() guarantees and that the reader looks for: "abc" goes
    // out as 4 bytes. A zero inside the text would end the message early at the other side.
    const QByteArray bytes(text.c_str(), static_cast<qsizetype>(text.size() + 1));
    if (m_partnerSocket->write(bytes) != bytes.size())
        return false;
    m_partnerSocket->flush();
    return m_partnerSocket->bytesToWrite() == 0;
}

void CNamedPipe::DropPartner() {
    if (QLocalSocket* socket = m_partnerSocket) {
        // Cleared before abort, and the signals are cut as well, so that the disconnected signal
        // cannot lead back in here. The object is deleted later because this may run from one of
        // its own signals.
        m_partnerSocket = nullptr;
        socket->disconnect(this);
        // What Write handed over is in the partner's queue already.
        socket->abort();
        socket->deleteLater();
    }
}

void CNamedPipe::Close() {
    DropPartner();
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    EndReader();
}

void CNamedPipe::StopReader() {
    EndReader();
}

bool CNamedPipe::IsListening() const {
    return m_server && m_server->isListening();
}

bool CNamedPipe::HasPartner() const {
    return m_partnerSocket && m_partnerSocket->state() == QLocalSocket::ConnectedState;
}

void CNamedPipe::OnReaderReady() {
    if (!m_reader)
        return;
    // Never reads past kMaxText in total. The pieces "ab" and "c\0" give "abc"; bytes after the
    // first zero are dropped, and a full buffer without a zero counts as a complete message.
    const qsizetype room = kMaxText - m_received.size();
    m_received += m_reader->read(room);
    const qsizetype zero = m_received.indexOf('\0');
    if (zero < 0 && m_received.size() < kMaxText)
        return; // the rest of the message is still on its way
    const std::string text(m_received.constData(),
                           static_cast<size_t>(zero < 0 ? m_received.size() : zero));
    // The callback is copied and the stop word compared before EndReader, which clears m_callback.
    // Ending the reader first lets the callback call Open again without its new reader being torn
    // down here.
    Callback callback = m_callback;
    const bool stop = text == m_stopWord;
    EndReader();
    if (!stop && callback)
        callback(text);
}

// Ends the reader at most once per Open, so readerEnded is emitted once however many of the
// signals arrive. A message cut off before its end is discarded without a callback. The signal
// comes last, when the fields are already reset, so a slot may open the pipe again.
void CNamedPipe::EndReader() {
    if (!m_reader)
        return;
    QLocalSocket* reader = m_reader;
    m_reader = nullptr;
    reader->disconnect(this);
    reader->abort();
    reader->deleteLater();
    m_received.clear();
    m_callback = nullptr;
    emit readerEnded();
}
