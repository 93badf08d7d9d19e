#include "support/LocalSockets.h"
#include "support/Diagnostics.h"
#include "support/InterProgramMessages.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// QM_TIMING_SLACK, at least 1: script/test sets it where the tests share a
// busy machine.
int TimingSlack() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    return slack ? std::max(1, std::atoi(slack)) : 1;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// A listening socket at path, closed (and the file left behind) on request.
int Listen(const std::string& path, int backlog = 4) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

TEST(LocalLinkFolder, PrivateFolderInTheRuntimeFolderOrUnderTmp) {
    testsupport::TempFolder root("qmlink");
    const std::string uid = std::to_string(geteuid());
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", root.Path().c_str());
        std::string why;
        EXPECT_EQ(support::LocalLinkFolder(&why), root.PathOf("quellmark")) << why;
        struct stat st {};
        ASSERT_EQ(stat(root.PathOf("quellmark").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(support::LocalLinkFolder(), root.PathOf("quellmark")); // found again
    }
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv tmp("TMPDIR", root.Path().c_str());
        EXPECT_EQ(support::LocalLinkFolder(), root.PathOf("quellmark-" + uid));

        // A folder of that name open to others, one of another account or a
        // link in its place is not used: the user's own private folder beside
        // it is, the same one at every call, and nothing goes where a link
        // points.
        const std::string usual = root.PathOf("quellmark-" + uid);
        const std::string beside = usual + ".";
        ASSERT_EQ(chmod(usual.c_str(), 0777), 0);
        std::string why;
        const std::string open = support::LocalLinkFolder(&why);
        EXPECT_EQ(open.rfind(beside, 0), 0u) << open << ": " << why;
        EXPECT_TRUE(support::IsPrivateFolder(open, geteuid()));
        EXPECT_EQ(support::LocalLinkFolder(), open);
        ASSERT_EQ(chmod(usual.c_str(), 0700), 0);
        if (geteuid() == 0) { // only root can give a folder away
            ASSERT_EQ(chown(usual.c_str(), 65534, 65534), 0);
            EXPECT_EQ(support::LocalLinkFolder(&why), open) << why;
        }
        ASSERT_EQ(rmdir(usual.c_str()), 0);
        ASSERT_EQ(rmdir(open.c_str()), 0);
        mkdir(root.PathOf("elsewhere").c_str(), 0700);
        ASSERT_EQ(symlink(root.PathOf("elsewhere").c_str(), usual.c_str()), 0);
        const std::string linked = support::LocalLinkFolder(&why);
        EXPECT_EQ(linked.rfind(beside, 0), 0u) << linked << ": " << why;
        EXPECT_TRUE(support::IsPrivateFolder(linked, geteuid()));
        EXPECT_TRUE(std::filesystem::is_empty(root.PathOf("elsewhere")));
    }
    std::string why;
    EXPECT_FALSE(support::IsPrivateFolder(root.Path(), geteuid() + 1, &why));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

// A runtime folder that is not the user's own (inherited from another
// account, as a plain su leaves it): the link lives in the user's private
// folder under the temporary folder instead, said once, and both programs
// find the same one. A private folder reached through such a folder is not
// taken for one.
TEST(LocalLinkFolder, ARuntimeFolderNotTheUsersOwnGivesTheTemporaryFallbackSaidOnce) {
    const struct {
        const char* what;
        bool others; // else open for everybody to write in
    } cases[] = {{"another account's runtime folder", true}, {"one open to all", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && geteuid() != 0)
            continue; // only root can give a folder away
        testsupport::TempFolder root("qmlink");
        const std::string runtime = root.PathOf("run-user");
        const std::string tmp = root.PathOf("tmp");
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        if (c.others) {
            ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
        }
        ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
        ScopedEnv tmpDir("TMPDIR", tmp.c_str());
        support::ScopedDiagnosticCapture said;
        std::string why;
        const std::string folder = support::LocalLinkFolder(&why);
        EXPECT_EQ(folder, tmp + "/quellmark-" + std::to_string(geteuid())) << why;
        EXPECT_EQ(support::LocalLinkFolder(), folder); // the viewer's call finds the same
        EXPECT_TRUE(support::IsPrivateFolder(folder, geteuid()));
        EXPECT_TRUE(std::filesystem::is_empty(runtime));
        const std::vector<std::string> lines = said.Lines();
        ASSERT_EQ(lines.size(), 1u) << said.Text();
        EXPECT_NE(lines[0].find(runtime), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(folder), std::string::npos) << lines[0];

        // A private folder of the user inside the runtime folder is still
        // not one: whoever holds the folder around it can swap it.
        const std::string inside = runtime + "/planted";
        ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
        EXPECT_FALSE(support::IsPrivateFolder(inside, geteuid(), &why));
        EXPECT_NE(why.find(runtime), std::string::npos) << why;
    }
}

TEST(PeerIdentity, SameUserAndThePartnersProgramFileOnly) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    support::PeerIdentity peer;
    ASSERT_TRUE(support::GetPeerIdentity(pair[0], peer));
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(peer.pid, getpid());
    EXPECT_EQ(peer.uid, geteuid());
    const std::string self = support::CanonicalProgramPath("/proc/self/exe");
    EXPECT_EQ(peer.executable, self);

    testsupport::TempFolder folder("qmpeer");
    const std::string link = folder.PathOf("self-link");
    ASSERT_EQ(symlink(self.c_str(), link.c_str()), 0);
    struct Case {
        uid_t uid;
        std::string partner;
        bool accepted;
    };
    for (const Case& c :
         {Case{geteuid(), self, true}, Case{geteuid(), link, true}, // the same file by a link
          Case{geteuid() + 1, self, false}, Case{geteuid(), "/bin/sh", false},
          Case{geteuid(), "", false}, Case{geteuid(), folder.PathOf("gone"), false}})
        EXPECT_EQ(support::IsPartnerPeer(peer, c.uid, c.partner), c.accepted) << c.partner;
    support::PeerIdentity unknown = peer;
    unknown.executable.clear();
    EXPECT_FALSE(support::IsPartnerPeer(unknown, geteuid(), self));
}

TEST(LocalSockets, SendReachesAListenerAndSkipsTheDead) {
    testsupport::TempFolder folder("qmsock");
    const std::string live = folder.PathOf("live.msg");
    const int listener = Listen(live);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(support::SendToLocalSocket(live, std::string("hello\0world", 11), 50ms));
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(ReadAll(accepted), std::string("hello\0world", 11));
    close(accepted);

    // A listener that went away leaves its file: nobody answers there.
    const std::string dead = folder.PathOf("dead.msg");
    close(Listen(dead));
    // Refused at once: no waiting for the time allowed. The bound is far
    // below that time, times QM_TIMING_SLACK on a busy machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(support::SendToLocalSocket(dead, "x", 5s));
    EXPECT_FALSE(support::SendToLocalSocket(folder.PathOf("none.msg"), "x", 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms * TimingSlack());
    EXPECT_EQ(support::ConnectLocalSocket(std::string(200, 'p')), -1);

    // A listener that takes no more and reads nothing does not hold the sender past its time.
    const std::string full = folder.PathOf("full.msg");
    const int stuck = Listen(full, 0);
    ASSERT_GE(stuck, 0);
    const std::string big(1 << 22, 'b');
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(support::SendToLocalSocket(full, big, 50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s * TimingSlack());
    close(stuck);
    close(listener);
}

TEST(ProgramMessages, EncodeAndDecode) {
    std::string bytes;
    ASSERT_TRUE(support::EncodeProgramMessage(WM_OPEN_WINDOW, "/data/run 1.dsx", bytes));
    std::string name, text;
    ASSERT_TRUE(support::DecodeProgramMessage(bytes, name, text));
    EXPECT_EQ(name, WM_OPEN_WINDOW);
    EXPECT_EQ(text, "/data/run 1.dsx");
    ASSERT_TRUE(support::EncodeProgramMessage(WM_CONTROL_REQUEST_AUTH, "", bytes));
    ASSERT_TRUE(support::DecodeProgramMessage(bytes, name, text));
    EXPECT_EQ(text, "");

    const std::string longest(support::kMaxMessageText, 'p');
    EXPECT_TRUE(support::EncodeProgramMessage(WM_OPEN_WINDOW, longest, bytes));
    EXPECT_TRUE(support::DecodeProgramMessage(bytes, name, text));
    EXPECT_EQ(text, longest);
    EXPECT_FALSE(support::EncodeProgramMessage(WM_OPEN_WINDOW, longest + "p", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(support::EncodeProgramMessage("", "x", bytes));
    EXPECT_FALSE(support::EncodeProgramMessage(WM_OPEN_WINDOW, std::string("a\0b", 3), bytes));

    for (const std::string& bad :
         {std::string("no zero"), std::string("\0text", 5), std::string("a\0b\0c", 5),
          std::string(WM_OPEN_WINDOW) + '\0' + longest + "p"})
        EXPECT_FALSE(support::DecodeProgramMessage(bad, name, text)) << bad.size();
}

} // namespace
