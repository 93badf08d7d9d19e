#include "support/LocalSockets.h"

#include "support/PrivateFolder.h"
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
    const ReachedFolder reached = ReachPrivateFolder(path, uid, PrivateFolderMaking::CheckOnly);
    if (reached.outcome == ReachedFolder::Outcome::Private)
        return true;
    if (why)
        *why = reached.why;
    return false;
}

namespace {

// The link folder named name below base: that folder when it is private,
// else a private folder of the user beside it. unsafe tells whether the way
// to base is one that another account holds or may change.
std::string LinkFolderBelow(const std::string& base, const std::string& name, uid_t uid,
                            std::string* why, bool* unsafe) {
    const ReachedFolder usual =
        ReachPrivateFolder(base + "/" + name, uid, PrivateFolderMaking::MakeFolder);
    *unsafe = usual.outcome == ReachedFolder::Outcome::UnsafeWay;
    if (usual.outcome == ReachedFolder::Outcome::Private)
        return usual.path;
    if (usual.outcome != ReachedFolder::Outcome::NameHeld) {
        if (why)
            *why = usual.why;
        return {};
    }
    // Held by another account, a link or open to others: a private folder
    // of our own beside it, the same one for both programs of this account.
    std::string second;
    const std::string fallback = FallbackPrivateFolder(usual.path + "/" + name, uid, &second);
    if (fallback.empty() && why)
        *why = usual.why + "; " + second;
    return fallback;
}

} // namespace

std::string LocalLinkFolder(std::string* why) {
    const uid_t uid = geteuid();
    const std::string own = "quellmark-" + std::to_string(uid);
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpBase = tmp && tmp[0] == '/' ? tmp : "/tmp";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    bool unsafe = false;
    std::string notTaken; // a folder set for the link that was not taken, and why
    // Without a runtime folder the link's place is said too: what the
    // user's session would have given is not there.
    if (!runtime || !*runtime)
        notTaken = "XDG_RUNTIME_DIR is not set";
    else if (runtime[0] != '/')
        notTaken = std::string("XDG_RUNTIME_DIR (") + runtime + ") is not an absolute path";
    if (runtime && runtime[0] == '/') {
        std::string first;
        const std::string folder = LinkFolderBelow(runtime, "quellmark", uid, &first, &unsafe);
        if (!folder.empty())
            return folder;
        // A runtime folder that is not the user's own (one inherited from
        // another account) or not there: the folder the link has without a
        // runtime folder.
        notTaken = std::string("the runtime folder ") + runtime +
                   (unsafe ? " is not the user's own (" : " cannot be used (") + first + ")";
    }
    std::string second;
    std::string folder = LinkFolderBelow(tmpBase, own, uid, &second, &unsafe);
    if (folder.empty() && tmpBase != "/tmp") {
        // One another account holds or may change, or one the user cannot
        // enter or write in: the system's own.
        notTaken += (notTaken.empty() ? "" : "; ") + std::string("the temporary folder ") +
                    tmpBase + (unsafe ? " is not the user's own (" : " cannot be used (") + second +
                    ")";
        folder = LinkFolderBelow("/tmp", own, uid, &second, &unsafe);
    }
    if (folder.empty()) {
        if (why)
            *why = notTaken.empty() ? second : notTaken + "; " + second;
        return {};
    }
    if (!notTaken.empty())
        ReportFolderNoticeOnce(notTaken + ": the live link and the viewer's lock are kept in " +
                               folder);
    return folder;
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
