#pragma once
// Helpers of the link tests: a private runtime folder for the sockets, and a
// listening socket of the test's own that sends whatever a test wants.

#include "support/Compliance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace linktest {

// Points $XDG_RUNTIME_DIR at a temporary folder for the life of the object,
// so that the sockets of a test meet nobody else's; clears the sign-on state.
class RuntimeFolder {
public:
    RuntimeFolder()
        : m_old(qgetenv("XDG_RUNTIME_DIR")), m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        ResetComplianceFlags();
    }
    ~RuntimeFolder() {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        ResetComplianceFlags();
    }
    QString Path() const { return m_dir.path(); }
    QString LinkFolder() const { return m_dir.path() + QStringLiteral("/quellmark"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};

// A plain listening socket at path (what a stranger or a broken partner
// could put there).
class RawServer {
public:
    explicit RawServer(const QString& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, 4) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawServer() {
        CloseClient();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    bool Accept() {
        m_client = accept(m_fd, nullptr, nullptr);
        return m_client >= 0;
    }
    void Send(const std::string& bytes) {
        if (m_client >= 0)
            (void)!::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void CloseClient() {
        if (m_client >= 0)
            close(m_client);
        m_client = -1;
    }

private:
    int m_fd = -1;
    int m_client = -1;
};

inline QString SelfProgram() {
    return QCoreApplication::applicationFilePath();
}

} // namespace linktest
