// The live-data server as a network service: waits for remote events, who
// it serves, and its life from start to shutdown.

#include "LiveServerFixture.h"

#include <grpcpp/support/status_code_enum.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <future>
#include <thread>

namespace {

// A shutdown that waited for an infinite wait would never end; this bound is
// generous for a machine shared with other tests under the sanitizers.
constexpr auto kShutdownBound = std::chrono::seconds(15);

using namespace std::chrono_literals;
using livelink::LiveDataClient;
using livelink::SessionId;

// Polls until count waits are in progress on the server, at most ten
// seconds.
bool WaitsInPlace(const LiveDataServer& server, int count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (server.WaitCount() != count) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

constexpr int kUnavailable = static_cast<int>(grpc::StatusCode::UNAVAILABLE);
constexpr int kPermissionDenied = static_cast<int>(grpc::StatusCode::PERMISSION_DENIED);

// An IPv4 address of this machine that is not a loopback one; empty without.
std::string NonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string found;
    for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            found = text;
        }
    }
    freeifaddrs(list);
    return found;
}

TEST_F(LiveServerTest, WaitForEventFollowsTheRemoteEvents) {
    EXPECT_FALSE(m_client->WaitForEvent(0, 0));
    EXPECT_FALSE(m_client->WaitForEvent(4, 0));
    EXPECT_FALSE(m_client->WaitForEvent(-1, livelink::kWaitInfinite));
    EXPECT_FALSE(m_client->WaitForEvent(0, -2));

    // A run is active: waiting for its start clears new data, stopped and
    // closing.
    for (int e = 0; e < 4; ++e) {
        m_events.Set(e);
    }
    EXPECT_TRUE(m_client->WaitForEvent(0, 100));
    EXPECT_TRUE(m_events.IsSet(0));
    EXPECT_FALSE(m_events.IsSet(1));
    EXPECT_FALSE(m_events.IsSet(2));
    EXPECT_FALSE(m_events.IsSet(3));

    auto later = std::async(std::launch::async, [&] { return m_client->WaitForEvent(2, 5000); });
    ASSERT_TRUE(WaitsInPlace(*m_server, 1));
    m_events.Set(2);
    EXPECT_TRUE(later.get());
    EXPECT_FALSE(m_events.IsSet(0));
}

// Ten viewers waiting without a bound leave every other call served; the
// event releases them all, and a shutdown ends the waits of the next ten at
// once.
TEST_F(LiveServerTest, TenInfiniteWaitsLeaveOtherCallsServed) {
    auto store = MakeStore({100}, 2);
    m_view.Show(store, "Spec00007.dsx");
    StartRun(*store);
    AppendRows(*store, 0, 40);

    std::vector<std::unique_ptr<LiveDataClient>> clients;
    std::vector<std::future<bool>> waits;
    for (int k = 0; k < 10; ++k) {
        clients.push_back(NewClient());
        LiveDataClient* client = clients.back().get();
        waits.push_back(std::async(std::launch::async,
                                   [client] { return client->WaitForEvent(1, livelink::kWaitInfinite); }));
    }
    if (!WaitsInPlace(*m_server, 10)) {
        m_server->ShutdownConnections(); // ends the waits that did arrive
        FAIL() << "the ten waits did not reach the server";
    }
    for (auto& wait : waits) {
        ASSERT_EQ(wait.wait_for(0ms), std::future_status::timeout);
    }

    // Other calls, with the client's bound of 5 s.
    const SessionId session = Open();
    EXPECT_EQ(m_client->GetFileName(session), "Spec00007.dsx");
    std::string bytes;
    int32_t count = 0;
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsMore);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(m_client->GetDataStoreText(session, bytes, true), livelink::LiveTextPrepared);
    EXPECT_FALSE(m_client->WaitForEvent(3, 10));

    m_events.Set(1);
    for (auto& wait : waits) {
        ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(wait.get());
    }

    // Ten more, ended by the server's shutdown.
    std::vector<std::future<int>> ended;
    for (auto& client : clients) {
        LiveDataClient* c = client.get();
        ended.push_back(std::async(std::launch::async, [c] {
            return CodeOf([c] { c->WaitForEvent(1, livelink::kWaitInfinite); });
        }));
    }
    EXPECT_TRUE(WaitsInPlace(*m_server, 10));
    const auto start = std::chrono::steady_clock::now();
    m_server->ShutdownConnections();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kShutdownBound) << "the waits held the shutdown";
    for (auto& wait : ended) {
        ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
        const int code = wait.get();
        EXPECT_TRUE(code == kUnavailable || code == static_cast<int>(grpc::StatusCode::CANCELLED)) << code;
    }
    EXPECT_EQ(m_server->SessionCount(), 0u);
}

// A viewer that cancels its infinite wait frees the server's thread.
TEST_F(LiveServerTest, ACancelledWaitEndsOnTheServerToo) {
    for (int round = 0; round < 3; ++round) {
        auto wait = std::async(std::launch::async, [&] {
            return CodeOf([&] { m_client->WaitForEvent(0, livelink::kWaitInfinite); });
        });
        while (wait.wait_for(20ms) != std::future_status::ready) {
            m_client->CancelCalls();
        }
        EXPECT_EQ(wait.get(), static_cast<int>(grpc::StatusCode::CANCELLED));
    }
    // The server's waits have ended: a shutdown does not wait for them.
    const auto start = std::chrono::steady_clock::now();
    m_server->ShutdownConnections();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kShutdownBound);
}

TEST_F(LiveServerTest, ShutdownNoticeFromThisMachineReachesTheView) {
    m_client->ShutdownNotice();
    EXPECT_EQ(m_view.shutdownNotices.load(), 1);
}

TEST(IsLoopbackPeer, KnowsTheLoopbackAddresses) {
    const struct {
        const char* peer;
        bool loopback;
    } cases[] = {
        {"ipv4:127.0.0.1:50151", true},
        {"ipv4:127.8.9.10:1", true},
        {"ipv6:[::1]:50151", true},
        {"ipv6:%5B::1%5D:50151", true},
        {"ipv6:[::ffff:127.0.0.1]:2", true},
        {"unix:/run/user/1000/socket", true},
        {"fd:12", true}, // taken from the server's own socket
        {"ipv4:192.0.2.2:50151", false},
        {"ipv4:128.0.0.1:50151", false},
        {"ipv4:127.0.0.1", false}, // no port: not a peer text
        {"ipv6:[::2]:50151", false},
        {"ipv6:[::ffff:10.0.0.1]:2", false},
        {"ipv6:%5B2001:db8::1%5D:50151", false},
        {"ipv6:::1:50151", false},
        {"127.0.0.1:50151", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackPeer(c.peer), c.loopback) << c.peer;
    }
}

// By default only this machine reaches the server: on its socket, or on a
// port of 127.0.0.1 by the explicit setting.
TEST_F(LiveServerTest, ListensOnLoopbackUnlessSet) {
    const std::string outside = NonLoopbackAddress();
    if (outside.empty()) {
        GTEST_SKIP() << "no address of this machine besides loopback";
    }
    EXPECT_EQ(LiveServerSettings{}.mode, LiveServerSettings::Mode::LocalSocket);
    EXPECT_EQ(m_server->Info().address, livelink::LinkSocketPath(m_links.Path()));
    EXPECT_EQ(m_server->Port(), 0);

    m_server.reset();
    Listen(LiveServerSettings::Tcp(LiveServerSettings{}.address, 0));
    EXPECT_EQ(LiveServerSettings{}.address, "127.0.0.1");
    EXPECT_EQ(m_server->Info().address, "127.0.0.1:" + std::to_string(0));
    auto client = NewClient(outside);
    EXPECT_EQ(CodeOf([&] { client->WaitForEvent(0, 0); }), kUnavailable);
}

// Listening on every interface by setting: a peer from the network is
// served, but it cannot shut the server down, and in the regulated mode it
// is not served at all; this machine still is.
TEST_F(LiveServerTest, PeersFromTheNetworkAreHeldToTheirRights) {
    const std::string outside = NonLoopbackAddress();
    if (outside.empty()) {
        GTEST_SKIP() << "no address of this machine besides loopback";
    }
    m_server.reset();
    Listen(LiveServerSettings::Tcp("0.0.0.0", 0));
    m_view.Show(MakeStore({10}, 1));
    auto remote = NewClient(outside);

    SessionId session = 0;
    EXPECT_TRUE(remote->OpenSession(session));
    {
        support::ScopedDiagnosticCapture diagnostics;
        EXPECT_EQ(CodeOf([&] { remote->ShutdownNotice(); }), kPermissionDenied);
        EXPECT_EQ(diagnostics.Lines().size(), 1u);
    }
    EXPECT_EQ(m_view.shutdownNotices.load(), 0);

    GetComplianceFlags()->cfrCompliant = 1;
    EXPECT_EQ(CodeOf([&] { remote->OpenSession(session); }), kPermissionDenied);
    EXPECT_EQ(CodeOf([&] { remote->WaitForEvent(0, 0); }), kPermissionDenied);
    std::string bytes;
    int32_t count = 0;
    EXPECT_EQ(CodeOf([&] { remote->ReadPoints(session, bytes, count); }), kPermissionDenied);
    EXPECT_EQ(CodeOf([&] { remote->ShutdownNotice(); }), kPermissionDenied);

    EXPECT_TRUE(m_client->OpenSession(session));
    m_client->ShutdownNotice();
    EXPECT_EQ(m_view.shutdownNotices.load(), 1);
}

TEST_F(LiveServerTest, StateBitsFollowTheServersLife) {
    EXPECT_EQ(m_server->State(), LiveDataServer::StateStarted | LiveDataServer::StateAccepting);
    EXPECT_TRUE(m_server->Info().configured);
    EXPECT_FALSE(m_server->AcceptConnections()) << "already listening";

    m_server->ShutdownConnections();
    EXPECT_EQ(m_server->State(), LiveDataServer::StateStopped);
    EXPECT_EQ(m_server->Port(), 0);
    EXPECT_FALSE(m_server->AcceptConnections()) << "not started";
    EXPECT_EQ(CodeOf([&] { m_client->WaitForEvent(0, 0); }), kUnavailable);

    // Set up again, as the notice box tells the user.
    m_server->StartServer(LiveServerSettings::Local(m_links.Path()));
    EXPECT_EQ(m_server->State(), LiveDataServer::StateStarted);
    ASSERT_TRUE(m_server->AcceptConnections());
    auto client = NewClient();
    m_view.Show(MakeStore({3}, 1));
    SessionId session = 0;
    EXPECT_TRUE(client->OpenSession(session));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// What the process writes to its standard error while the object lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(STDERR_FILENO);
        if (m_file != nullptr && m_saved >= 0) {
            dup2(fileno(m_file), STDERR_FILENO);
        }
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Stops capturing; the text written meanwhile.
    std::string Restore() {
        std::string text;
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
        if (m_file != nullptr) {
            std::rewind(m_file);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(m_file);
            m_file = nullptr;
        }
        return text;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// A link another program holds - the port of the explicit setting, or the
// user's socket that another control program of the user listens on: the
// message once (nothing of gRPC's own on the standard error) and a
// diagnostic line, the state says stopped, the program goes on, and the
// first server is untouched.
TEST_F(LiveServerTest, ABindFailureIsShownAndLogged) {
    const struct {
        const char* name;
        bool tcp;
        const char* why;
    } cases[] = {
        {"port", true, "another program may be using it"},
        {"socket", false, "another program of this user is listening on it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        m_server.reset();
        if (c.tcp) {
            Listen(LiveServerSettings::Tcp("127.0.0.1", 0, m_links.Path()));
        } else {
            Listen(LiveServerSettings::Local(m_links.Path()));
        }
        const std::string credential = m_server->Credential();
        const LiveServerSettings taken = c.tcp ? LiveServerSettings::Tcp("127.0.0.1", m_server->Port(), m_links.Path())
                                               : LiveServerSettings::Local(m_links.Path());
        const std::string address = c.tcp ? "127.0.0.1:" + std::to_string(m_server->Port())
                                          : livelink::LinkSocketPath(m_links.Path());
        {
            LiveDataServer second(m_view, m_events);
            second.StartServer(taken);
            support::ScopedDiagnosticCapture diagnostics;
            StderrCapture stderrText;
            EXPECT_FALSE(second.AcceptConnections());
            EXPECT_EQ(stderrText.Restore(), "");
            EXPECT_EQ(second.State(), LiveDataServer::StateStopped);
            EXPECT_EQ(second.Info().status, LiveDataServer::kSetupFailedCode);
            EXPECT_EQ(second.Credential(), "");
            const auto boxes = m_boxes.Boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      "Warning! The live link to the viewer is not available: " + address +
                          " cannot be listened on (" + c.why +
                          ").\nMeasurements are taken and stored as usual; the viewer cannot follow them "
                          "live.\n\n"
                          "failed to setup the server, try it again or report the error to ORV (code: "
                          "10500100)\n");
            EXPECT_FALSE(diagnostics.Lines().empty());
        }
        // The first server is untouched, its credential file too.
        EXPECT_FALSE(m_client->WaitForEvent(0, 0));
        const int port = c.tcp ? m_server->Port() : 0;
        EXPECT_EQ(livelink::ReadCredential(livelink::CredentialPath(m_links.Path(), port)), credential);
        livelink::LiveClientOptions options;
        options.credentialFile = livelink::CredentialPath(m_links.Path(), port);
        LiveDataClient fresh(Target(), options);
        EXPECT_FALSE(fresh.WaitForEvent(0, 0));
    }
}

TEST(ParseLiveServerSettings, DefaultsAndChecks) {
    using Mode = LiveServerSettings::Mode;
    const struct {
        std::optional<std::string> address;
        std::optional<std::string> port;
        const char* wantAddress;
        int wantPort;
        Mode wantMode;
        bool diagnostic;
    } cases[] = {
        {std::nullopt, std::nullopt, "127.0.0.1", 50151, Mode::LocalSocket, false},
        {"", "", "127.0.0.1", 50151, Mode::LocalSocket, true},
        {"  ", "50200", "127.0.0.1", 50200, Mode::Tcp, false},
        {" 0.0.0.0 ", " 1 ", "0.0.0.0", 1, Mode::Tcp, false},
        {"::1", "65535", "::1", 65535, Mode::Tcp, false},
        {"127.0.0.1", std::nullopt, "127.0.0.1", 50151, Mode::Tcp, false},
        {std::nullopt, "0", "127.0.0.1", 50151, Mode::Tcp, true},
        {std::nullopt, "65536", "127.0.0.1", 50151, Mode::Tcp, true},
        {std::nullopt, "-5", "127.0.0.1", 50151, Mode::Tcp, true},
        {std::nullopt, "50151x", "127.0.0.1", 50151, Mode::Tcp, true},
    };
    for (const auto& c : cases) {
        support::ScopedDiagnosticCapture diagnostics;
        const LiveServerSettings settings = ParseLiveServerSettings(c.address, c.port);
        EXPECT_EQ(settings.address, c.wantAddress);
        EXPECT_EQ(settings.port, c.wantPort);
        EXPECT_EQ(settings.mode, c.wantMode) << (c.port ? *c.port : "(none)");
        EXPECT_EQ(settings.linkFolder, "");
        EXPECT_TRUE(settings.allowedUsers.empty());
        EXPECT_EQ(!diagnostics.Lines().empty(), c.diagnostic) << (c.port ? *c.port : "(none)");
    }
}

TEST(ParseLiveServerSettings, AllowedUsersByNameOrNumber) {
    const struct {
        const char* users;
        std::vector<uid_t> want;
        size_t diagnostics;
    } cases[] = {
        {"", {}, 0},
        {"root", {0}, 0},
        {" root,65534 ,\t1234", {0, 65534, 1234}, 0},
        {"root no-such-account-here", {0}, 1},
    };
    for (const auto& c : cases) {
        support::ScopedDiagnosticCapture diagnostics;
        const LiveServerSettings settings = ParseLiveServerSettings(std::nullopt, std::nullopt, c.users);
        EXPECT_EQ(settings.allowedUsers, c.want) << c.users;
        EXPECT_EQ(settings.mode, LiveServerSettings::Mode::LocalSocket);
        EXPECT_EQ(diagnostics.Lines().size(), c.diagnostics) << c.users;
    }
}

} // namespace
