// Who may use the live link: only calls with the credential of this start,
// only processes of the program's own user (or of an account the settings
// allow) on its socket, and each user's program with a link of its own.

#include "LiveServerFixture.h"

#include <grpcpp/support/status_code_enum.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using livelink::LiveDataClient;
using livelink::SessionId;

constexpr int kUnauthenticated = static_cast<int>(grpc::StatusCode::UNAUTHENTICATED);
constexpr uid_t kNobody = 65534;

// Calls with a wrong credential, or none, are refused, whichever the
// listener: no session opens, no event is looked at, no shutdown notice
// reaches the view. The right one is served.
TEST_F(LiveServerTest, CallsWithoutTheCredentialAreRefused) {
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "socket");
        m_server.reset();
        Listen(tcp ? LiveServerSettings::Tcp("127.0.0.1", 0, m_links.Path())
                   : LiveServerSettings::Local(m_links.Path()));
        m_view.Show(MakeStore({10}, 1));
        const std::string right = m_server->Credential();
        ASSERT_EQ(right.size(), livelink::kCredentialLength);
        std::string flipped = right;
        flipped[17] = flipped[17] == 'a' ? 'b' : 'a';
        const struct {
            const char* name;
            std::string credential;
        } wrong[] = {
            {"none", ""},
            {"another", flipped},
            {"a prefix", right.substr(0, 32)},
            {"longer", right + "0"},
            {"upper case", [&] {
                 std::string upper = right;
                 std::transform(upper.begin(), upper.end(), upper.begin(),
                                [](char c) { return static_cast<char>(std::toupper(c)); });
                 return upper == right ? right + "x" : upper;
             }()},
        };
        for (const auto& w : wrong) {
            SCOPED_TRACE(w.name);
            livelink::LiveClientOptions options;
            options.credential = w.credential;
            LiveDataClient client(Target(), options);
            SessionId session = 0;
            EXPECT_EQ(CodeOf([&] { client.OpenSession(session); }), kUnauthenticated);
            EXPECT_EQ(CodeOf([&] { client.WaitForEvent(0, 0); }), kUnauthenticated);
            EXPECT_EQ(CodeOf([&] { client.GetFileName(1); }), kUnauthenticated);
            EXPECT_EQ(CodeOf([&] { client.ShutdownNotice(); }), kUnauthenticated);
        }
        EXPECT_EQ(m_server->SessionCount(), 0u);
        EXPECT_EQ(m_view.shutdownNotices.load(), 0);

        SessionId session = 0;
        EXPECT_TRUE(m_client->OpenSession(session));
        EXPECT_EQ(m_client->GetFileName(session), "Spec00000.dsx");
    }
}

// Each start makes a new credential and keeps it where the user's viewer
// finds it (0600, the socket's folder; per port in the TCP mode); the
// shutdown takes the files away. A client that reads the file follows the
// program across a new start.
TEST_F(LiveServerTest, TheCredentialIsNewForEachStartAndOnlyTheUsers) {
    const std::string file = livelink::CredentialPath(m_links.Path());
    const std::string first = m_server->Credential();
    EXPECT_EQ(livelink::ReadCredential(file), first);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_server->SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    livelink::LiveClientOptions options;
    options.credentialFile = file;
    LiveDataClient viewer(livelink::LocalLinkTarget(m_links.Path()), options);
    EXPECT_FALSE(viewer.WaitForEvent(0, 0));

    m_server->ShutdownConnections();
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the credential file stays after the shutdown";
    EXPECT_NE(access(livelink::LinkSocketPath(m_links.Path()).c_str(), F_OK), 0);

    m_server->StartServer(LiveServerSettings::Local(m_links.Path()));
    ASSERT_TRUE(m_server->AcceptConnections());
    const std::string second = m_server->Credential();
    EXPECT_NE(second, first);
    EXPECT_EQ(livelink::ReadCredential(file), second);
    // The old credential is refused; the file's new one is taken at once.
    EXPECT_EQ(CodeOf([&] {
                  livelink::LiveClientOptions stale;
                  stale.credential = first;
                  LiveDataClient(livelink::LocalLinkTarget(m_links.Path()), stale).WaitForEvent(0, 0);
              }),
              kUnauthenticated);
    EXPECT_FALSE(viewer.WaitForEvent(0, 0));

    // The TCP mode's file is named after its port.
    m_server.reset();
    Listen(LiveServerSettings::Tcp("127.0.0.1", 0, m_links.Path()));
    const std::string tcpFile = livelink::CredentialPath(m_links.Path(), m_server->Port());
    EXPECT_EQ(livelink::ReadCredential(tcpFile), m_server->Credential());
    m_server.reset();
    EXPECT_NE(access(tcpFile.c_str(), F_OK), 0);
}

// A socket left by a program that has ended is taken over.
TEST_F(LiveServerTest, ASocketLeftBehindIsTakenOver) {
    m_server.reset();
    const std::string path = livelink::LinkSocketPath(m_links.Path());
    const int left = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(left, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(left);
    Listen(LiveServerSettings::Local(m_links.Path()));
    EXPECT_FALSE(m_client->WaitForEvent(0, 0));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// In a child process as uid (and its group), connects to the socket from its
// folder and writes a client's first bytes; the exit code says what came
// back: 0 the server's answer, 1 the connection closed unanswered, 2 no
// connection, 3 the uid could not be taken, 4 nothing within the bound.
int ConnectAs(uid_t uid, const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here: the parent runs threads.
        if (chdir(folder.c_str()) != 0) {
            _exit(2);
        }
        if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
            _exit(3);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        static const char kName[] = "live-data.sock";
        std::memcpy(address.sun_path, kName, sizeof kName);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            _exit(2);
        }
        // The HTTP/2 client preface and an empty SETTINGS frame.
        static const char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\4\0\0\0\0\0";
        (void)!send(fd, kPreface, sizeof kPreface - 1, MSG_NOSIGNAL);
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 20000) <= 0) {
            _exit(4);
        }
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, 0);
        _exit(n > 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A process of another account is refused on the socket even where it can
// reach it (here the folder and the socket are opened to everybody): the
// server closes its connection unanswered, unless the settings allow that
// account. The program's own user is answered.
TEST_F(LiveServerTest, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "taking another uid needs root";
    }
    const struct {
        const char* name;
        std::vector<uid_t> allowed;
        uid_t peer;
        int want;
    } cases[] = {
        {"another user", {}, kNobody, 1},
        {"another user, others allowed", {kNobody - 1}, kNobody, 1},
        {"an allowed user", {kNobody}, kNobody, 0},
        {"the program's own user", {}, 0, 0},
    };
    ASSERT_EQ(chmod(m_links.Path().c_str(), 0711), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.reset();
        LiveServerSettings settings = LiveServerSettings::Local(m_links.Path());
        settings.allowedUsers = c.allowed;
        Listen(settings);
        ASSERT_EQ(chmod(m_server->SocketPath().c_str(), 0666), 0);
        support::ScopedDiagnosticCapture diagnostics;
        EXPECT_EQ(ConnectAs(c.peer, m_links.Path()), c.want);
        const std::vector<std::string> lines = diagnostics.Lines();
        if (c.want == 1) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("user " + std::to_string(c.peer) + " refused"), std::string::npos)
                << lines[0];
        }
        EXPECT_EQ(m_server->SessionCount(), 0u);
        // The server goes on serving its own user.
        EXPECT_FALSE(m_client->WaitForEvent(0, 0));
    }
}

// Two users' programs on one machine, each with its own link folder: both
// listen at once, each serves its own viewer, and neither takes the other's
// credential.
TEST_F(LiveServerTest, TwoUsersProgramsServeTheirOwnViewersAtOnce) {
    m_server.reset();
    PrivateFolder otherLinks;
    ASSERT_FALSE(otherLinks.Path().empty());
    FakeView otherView;
    RemoteEvents otherEvents;
    LiveDataServer other(otherView, otherEvents);

    Listen(LiveServerSettings::Local(m_links.Path()));
    other.StartServer(LiveServerSettings::Local(otherLinks.Path()));
    ASSERT_TRUE(other.AcceptConnections());
    EXPECT_TRUE(m_boxes.Boxes().empty());
    m_view.Show(MakeStore({4}, 1, "Alice"), "Alice00000.dsx");
    otherView.Show(MakeStore({6}, 2, "Bob"), "Bob00000.dsx");

    // Each viewer as the viewer finds its program: the link folder only.
    const auto viewerOf = [](const std::string& folder, const std::string& credentialFolder) {
        livelink::LiveClientOptions options;
        options.credentialFile = livelink::CredentialPath(credentialFolder);
        return std::make_unique<LiveDataClient>(livelink::LocalLinkTarget(folder), options);
    };
    auto alice = viewerOf(m_links.Path(), m_links.Path());
    auto bob = viewerOf(otherLinks.Path(), otherLinks.Path());
    SessionId aliceSession = 0;
    SessionId bobSession = 0;
    ASSERT_TRUE(alice->OpenSession(aliceSession));
    ASSERT_TRUE(bob->OpenSession(bobSession));
    EXPECT_EQ(alice->GetFileName(aliceSession), "Alice00000.dsx");
    EXPECT_EQ(bob->GetFileName(bobSession), "Bob00000.dsx");
    std::string text;
    ASSERT_EQ(alice->GetDataStoreText(aliceSession, text, true), livelink::LiveTextPrepared);
    ASSERT_EQ(bob->GetDataStoreText(bobSession, text, true), livelink::LiveTextPrepared);
    EXPECT_EQ(m_server->SessionCount(), 1u);
    EXPECT_EQ(other.SessionCount(), 1u);

    // One user's credential on the other's link.
    auto crossed = viewerOf(otherLinks.Path(), m_links.Path());
    SessionId session = 0;
    EXPECT_EQ(CodeOf([&] { crossed->OpenSession(session); }), kUnauthenticated);
    EXPECT_EQ(other.SessionCount(), 1u);
}

} // namespace
