#pragma once
// The local link's socket: takes the connections for the live-data server's
// gRPC server, each checked before gRPC sees a byte of it. A connection of
// a process of the server's own user, or of an account the settings allow
// (its uid by SO_PEERCRED), goes to the server; any other is closed at once,
// with a diagnostic line.

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace grpc {
class Server;
}

class LocalLinkAcceptor {
public:
    LocalLinkAcceptor() = default;
    // Stops.
    ~LocalLinkAcceptor();
    LocalLinkAcceptor(const LocalLinkAcceptor&) = delete;
    LocalLinkAcceptor& operator=(const LocalLinkAcceptor&) = delete;

    // Makes the socket at path (mode 0600) and listens on it; false with
    // why. A socket another server still listens on is not taken over; one
    // that nobody listens on any more is replaced; anything else at path
    // stays as it is and refuses.
    bool Listen(const std::string& path, std::string& why);
    // Takes connections for server on a thread of its own until Stop.
    // server must outlive that.
    bool Start(grpc::Server& server, uid_t own, std::vector<uid_t> allowed);
    // Takes no more connections (those taken stay the server's), closes the
    // socket and removes its file when it is still this one's.
    void Stop();

    const std::string& Path() const { return m_path; }

private:
    void Run();
    bool Allowed(uid_t uid) const;

    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    grpc::Server* m_server = nullptr;
    uid_t m_own = 0;
    std::vector<uid_t> m_allowed;
};
