#pragma once
// The Unix-domain sockets through which the control program and the viewer
// of the same user meet: the user's private folder that holds them, the
// identity of the process on the other end of a connection, and a bounded
// connect-and-send.
//
// The folder is $XDG_RUNTIME_DIR/quellmark, or, without a runtime folder of
// the user's own (none set, or one inherited from another account, as a
// plain su leaves it: said once on the diagnostics sink), $TMPDIR/quellmark-
// <uid> (TMPDIR defaulting to /tmp, and /tmp when TMPDIR is not the user's
// own either). It is created with mode 0700 and reached as every folder of
// the programs is (support/PrivateFolder.h): only through folders and links
// of the user or root, a real folder (no link) owned by the user and closed
// to everybody else, so that nobody else can place or reach a socket there.
// When that name is held otherwise (another account made it first, a link),
// the folder is the private one of the user beside it, named
// <that name>.XXXXXX (the first by name, or a fresh one), which both
// programs of the user find alike.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace support {

// The longest socket path the system takes (sun_path less its zero).
inline constexpr size_t kMaxLocalSocketPath = 107;

// True when path is a folder (not a link) owned by uid with no rights for
// group or others, reached only through folders and links of uid or root
// that nobody else may write in (sticky ones aside); otherwise why tells
// what is wrong.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string* why = nullptr);

// The user's socket folder, created when missing and checked; "" with why
// set when no private folder can be had.
std::string LocalLinkFolder(std::string* why = nullptr);

// Who is on the other end of a connected Unix-domain socket.
struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    // The program file the process runs (/proc/<pid>/exe); "" when unknown.
    std::string executable;
};

// The peer of a connected socket (SO_PEERCRED); false when it cannot be read.
bool GetPeerIdentity(int fd, PeerIdentity& peer);

// The canonical path of a program file; "" when it does not exist.
std::string CanonicalProgramPath(const std::string& path);

// True when the peer runs for uid and runs exactly the program file partner
// (compared as canonical paths). An empty partner accepts nobody.
bool IsPartnerPeer(const PeerIdentity& peer, uid_t uid, const std::string& partner);

// Connects to the listening socket at path without waiting: a connected
// descriptor (non-blocking, close-on-exec), or -1 when nobody listens there,
// the listener is too busy to take the connection at once, or the path is
// too long.
int ConnectLocalSocket(const std::string& path);

// Connects to path, checks that the listener runs for the same user, and
// writes all of bytes within timeout; then closes. False on any failure.
bool SendToLocalSocket(const std::string& path, std::string_view bytes,
                       std::chrono::milliseconds timeout);

} // namespace support
