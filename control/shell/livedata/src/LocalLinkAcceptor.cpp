/*
 * Takes connections on a Unix-domain socket and passes to a gRPC server those whose uid is the
 * server's own or on the list given to Start. Listen makes the socket and a wake pipe and must
 * succeed before Start, which runs the accept loop on a thread of its own. Stop writes to the pipe
 * to end that loop, joins the thread and only then closes the descriptors the loop was polling.
 */
#include "LocalLinkAcceptor.h"

#include "support/Diagnostics.h"
#include "support/LocalSockets.h"

#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

LocalLinkAcceptor::~LocalLinkAcceptor() { Stop(); }

bool LocalLinkAcceptor::Listen(const std::string& path, std::string& why) {
    Stop();
    if (path.size() > support::kMaxLocalSocketPath) {
        why = "the path is longer than a socket's path may be";
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at path counts as something else than a
    // socket and refuses, even when it points to one.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = "something else than a socket has its name";
            return false;
        }
        const int probe = support::ConnectLocalSocket(path);
        if (probe >= 0) {
            close(probe);
            why = "another program of this user is listening on it";
            return false;
        }
        // Left by a program that has ended.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            why = SystemError("the old socket cannot be removed");
            return false;
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = SystemError("no socket");
        return false;
    }
    // Closed to everybody else before it listens (the folder is anyway).
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The steps stop at the first that fails, with its errno kept for the message. The closing
    // lstat notes which file bind made, so that Stop can tell it from a later one under the same
    // name.
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0 || lstat(path.c_str(), &st) != 0) {
        why = SystemError(bound != 0 ? "the socket cannot be made" : "the socket cannot listen");
        // Only a bind that worked made the file; after a failed one the name may belong to
        // somebody else, and it stays.
        if (bound == 0) {
            unlink(path.c_str());
        }
        close(fd);
        return false;
    }
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = SystemError("no pipe");
        m_wake[0] = m_wake[1] = -1;
        unlink(path.c_str());
        close(fd);
        return false;
    }
    // Set only when everything has worked: after a failure m_socket is still -1 from the Stop
    // above, and Start refuses.
    m_socket = fd;
    m_path = path;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

bool LocalLinkAcceptor::Start(grpc::Server& server, uid_t own, std::vector<uid_t> allowed) {
    // The thread stays joinable even after Run has returned on an error, so a new Start needs a
    // Stop and a Listen first.
    if (m_socket < 0 || m_thread.joinable()) {
        return false;
    }
    m_server = &server;
    m_own = own;
    m_allowed = std::move(allowed);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void LocalLinkAcceptor::Stop() {
    if (m_thread.joinable()) {
        const char wake = 1;
        // Nobody reads the byte, so the pipe stays readable and ends Run from either of its polls,
        // however late it gets there.
        while (write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
        // Only this listening's own socket: a later server may have made
        // another one by now.
        struct stat st {};
        if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) {
            unlink(m_path.c_str());
        }
    }
    for (int& end : m_wake) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
    m_server = nullptr;
}

bool LocalLinkAcceptor::Allowed(uid_t uid) const {
    return uid == m_own || std::find(m_allowed.begin(), m_allowed.end(), uid) != m_allowed.end();
}

void LocalLinkAcceptor::Run() {
    for (;;) {
        pollfd watched[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            support::DiagnosticLine() << "live-data server: " << SystemError("the socket cannot be watched")
                                      << "; no further viewer can connect";
            return;
        }
        // Looked at before the socket, so a stop wins over connections still waiting in the
        // backlog.
        if (watched[1].revents != 0) {
            return;
        }
        if (watched[0].revents == 0) {
            continue;
        }
        const int connection = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            // Without the pause the waiting connection would make poll return at once, and the
            // loop would spin. Other errors, such as a peer that has already gone, lead straight
            // back to poll.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: the connection waits in the
                // backlog; look again in a while, or stop when told to.
                pollfd wake{m_wake[0], POLLIN, 0};
                if (poll(&wake, 1, 100) > 0) {
                    return;
                }
            }
            continue;
        }
        support::PeerIdentity peer;
        if (!support::GetPeerIdentity(connection, peer) || !Allowed(peer.uid)) {
            support::DiagnosticLine() << "live-data server: a connection of user "
                                      << (peer.uid == static_cast<uid_t>(-1) ? std::string("(unknown)")
                                                                              : std::to_string(peer.uid))
                                      << " refused: the live link is only for user " << m_own
                                      << " and those the settings allow";
            close(connection);
            continue;
        }
        // gRPC owns the connection from here.
        grpc::AddInsecureChannelFromFd(m_server, connection);
    }
}
