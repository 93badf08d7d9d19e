#pragma once
// The registered messages between the running programs of one user
// (support/InterProgramMessages.h): each program listens on a socket of its
// own, "<program>.<pid>.msg" in the user's private link folder, and a
// broadcast hands the message to every other such socket there, at most
// kSendTimeout per socket; sockets nobody answers on are skipped. A receiver
// takes a message only from a process of the same user, and only as much as
// a message may hold, within kReceiveTimeout; then it runs the handler
// registered for the message's name on its own thread. Unknown names are
// ignored, as windows ignore messages they do not know.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>

class QLocalServer;

namespace support::qt {

class ProgramMessenger : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const std::string& text)>;
    static constexpr std::chrono::milliseconds kSendTimeout{50};
    static constexpr std::chrono::milliseconds kReceiveTimeout{1000};

    explicit ProgramMessenger(QObject* parent = nullptr);
    ~ProgramMessenger() override;

    // Listens as program; false when the link folder cannot be had safely or
    // the socket cannot be made.
    bool Listen(const QString& program);
    bool IsListening() const;
    // The socket this program listens on ("" before Listen).
    const QString& SocketPath() const { return m_path; }

    // The handler of messages called name; an empty handler removes it.
    void SetHandler(const std::string& name, Handler handler);

    // Sends name and text to every other program's socket; answers how many
    // took it. False-free: a text too long, or no folder, reaches nobody.
    int Broadcast(const std::string& name, const std::string& text = {}) const;

signals:
    // A message of the same user arrived (before its handler runs).
    void received(const QString& name);
    // A connection was dropped: another user, too much, or too slow.
    void refused();

private:
    void OnNewConnection();

    QLocalServer* m_server = nullptr;
    QString m_path;
    std::map<std::string, Handler> m_handlers;
};

} // namespace support::qt
