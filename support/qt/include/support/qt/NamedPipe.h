#pragma once
// One end of the one-way text link between the control program and the
// viewer of the same user. In the regulated mode each program answers the
// other's sign-on request by writing its signed-on user name (lower case and
// a terminating zero) on the pipe of which it is the server, while the
// asking program reads it through the client end.
//
// A pipe is a Unix-domain socket named after it with the suffix "_OUT" in
// the user's private link folder (support/LocalSockets.h): the two pipes are
// "ControlPanelPipe_OUT" (served by the control program) and "ViewerPipe_OUT"
// (served by the viewer). Both ends check who is on the other side: the same
// user, running the partner program's file (SetPartnerProgram); anybody else
// is dropped at once and never reads or writes a byte.
//
// Everything runs on the owner's thread, event-driven: the reader is the
// client socket's readyRead, and its callback runs on that thread too.
//  - The server end takes one checked partner at a time. Write sends only to
//    it, and fails while there is none; the text is not kept for later.
//  - The client end connects at once or fails (the server must exist). Its
//    reader takes one message - the bytes up to the first zero, cut at
//    kMaxText bytes - hands it to the callback unless it is the stop word,
//    and ends. It also ends, handing nothing on, when the server closes
//    before a whole message came. Each opening delivers at most one message.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

class CNamedPipe : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const std::string& text)>;
    // The most bytes one message takes.
    static constexpr qsizetype kMaxText = 1024;

    explicit CNamedPipe(QObject* parent = nullptr);
    ~CNamedPipe() override;

    // Names the pipe; the server name must be "." (this computer). The
    // socket path is made here, in the link folder of that moment.
    void SetName(const QString& pipeName, const QString& serverName);
    const QString& PipeName() const { return m_pipeName; }
    // The socket's path; "" when the folder cannot be had safely or the
    // server is another computer.
    const QString& Path() const { return m_path; }

    // The program file that must be on the other end.
    void SetPartnerProgram(const QString& path) { m_partner = path; }
    const QString& PartnerProgram() const { return m_partner; }

    // Closes what was open, then opens the server end (listens) or the
    // client end (connects and starts the reader). A null callback fails
    // either. The server fails when another live server holds the name; a
    // socket file nobody answers on is replaced.
    bool Open(bool isServer, const std::string& stopWord, Callback callback);

    // Server end: sends text and its zero to the checked partner; true only
    // when all of it went.
    bool Write(const std::string& text);

    // Lets go of the partner, stops listening and ends the reader.
    void Close();
    void StopReader();

    bool IsServer() const { return m_isServer; }
    bool IsListening() const;
    bool HasPartner() const;
    bool IsReading() const { return m_reader != nullptr; }

signals:
    // A checked partner connected to the server end.
    void partnerConnected();
    // A connection was refused: another user or another program.
    void peerRefused();
    // The reader ended (after its message, at the end of the stream, or on close).
    void readerEnded();

private:
    void OnNewConnection();
    void OnReaderReady();
    void EndReader();
    void DropPartner();

    QString m_pipeName;
    QString m_serverName;
    QString m_path;
    QString m_partner;
    bool m_isServer = false;

    QLocalServer* m_server = nullptr;
    QPointer<QLocalSocket> m_partnerSocket;

    QLocalSocket* m_reader = nullptr;
    QByteArray m_received;
    std::string m_stopWord;
    Callback m_callback;
};
