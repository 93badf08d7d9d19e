#include "support/LocalSockets.h"

#include "support/ProgramTempFolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace support {

bool IsPrivateFolder(const std::string& path, uid_t uid, std::string* why) {
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return fail("cannot examine " + path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(path + " is not a folder");
    if (st.st_uid != uid)
        return fail(path + " belongs to another user");
    if ((st.st_mode & 077) != 0)
        return fail(path + " is open to other users");
    return true;
}

std::string LocalLinkFolder(std::string* why) {
    const uid_t uid = geteuid();
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/quellmark";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
        folder = base + "/quellmark-" + std::to_string(uid);
    }
    std::string first;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        first = "cannot create " + folder + ": " + std::strerror(errno);
    else if (IsPrivateFolder(folder, uid, &first))
        return folder;
    // Held by another account, a link or open to others: a private folder
    // of our own beside it, the same one for both programs of this account.
    std::string second;
    const std::string fallback = FallbackPrivateFolder(folder, uid, &second);
    if (fallback.empty() && why)
        *why = first + "; " + second;
    return fallback;
}

bool GetPeerIdentity(int fd, PeerIdentity& peer) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred ||
        cred.pid <= 0)
        return false;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.executable.clear();
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(cred.pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0)
        peer.executable.assign(target, static_cast<size_t>(n));
    return true;
}

std::string CanonicalProgramPath(const std::string& path) {
    if (path.empty())
        return {};
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

bool IsPartnerPeer(const PeerIdentity& peer, uid_t uid, const std::string& partner) {
    if (peer.uid != uid || peer.executable.empty())
        return false;
    const std::string expected = CanonicalProgramPath(partner);
    return !expected.empty() && expected == peer.executable;
}

int ConnectLocalSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() > kMaxLocalSocketPath)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendToLocalSocket(const std::string& path, std::string_view bytes,
                       std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    const int fd = ConnectLocalSocket(path);
    if (fd < 0)
        return false;
    PeerIdentity peer;
    bool ok = GetPeerIdentity(fd, peer) && peer.uid == geteuid();
    size_t sent = 0;
    while (ok && sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd waiting{fd, POLLOUT, 0};
            if (left.count() > 0 && poll(&waiting, 1, static_cast<int>(left.count())) > 0 &&
                (waiting.revents & POLLOUT))
                continue;
        }
        ok = false;
    }
    close(fd);
    return ok;
}

} // namespace support
