#pragma once
// A live-data server on the socket of a link folder of the test's own (or,
// by a test's choice, on a free loopback port) over a fake view, with the
// client library to talk to it, and helpers to build stores, fill the
// live-point table and decode point blocks.

#include "shell/livedata/LiveDataServer.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "livelink/LiveDataClient.h"
#include "livelink/LiveLinkAccess.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"

#include <grpcpp/client_context.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// QM_TIMING_SLACK (script/test sets it where the tests share a busy
// machine), at least 1.
inline int TimingSlack() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    return slack ? std::max(1, std::atoi(slack)) : 1;
}

// Waits until condition answers true, at most bound; its last answer.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The status code a call throws with, or -100 when it returns.
template <class Call> int CodeOf(Call call) {
    try {
        call();
        return -100;
    } catch (const livelink::LiveLinkError& error) {
        return error.Code();
    }
}

// The main view as the server sees it.
class FakeView : public LiveDataSource {
public:
    std::optional<LiveDataView> CurrentView() override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_hasView) {
            return std::nullopt;
        }
        return LiveDataView{m_store, m_fileName};
    }
    std::shared_ptr<DataStore> CurrentStore() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_hasView ? m_store : nullptr;
    }
    void OnShutdownNotice() override { ++shutdownNotices; }

    void Show(std::shared_ptr<DataStore> store, std::string fileName = "Spec00000.dsx") {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hasView = true;
        m_store = std::move(store);
        m_fileName = std::move(fileName);
    }
    void Hide() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hasView = false;
        m_store.reset();
    }

    std::atomic<int> shutdownNotices{0};

private:
    std::mutex m_lock;
    bool m_hasView = true;
    std::shared_ptr<DataStore> m_store;
    std::string m_fileName;
};

// A store with one dimension per count (named "D0", "D1", ...) and the given
// number of properties; property p at flat index i holds p * 100000 + i.
inline std::shared_ptr<DataStore> MakeStore(const std::vector<int>& counts, int properties,
                                            const std::string& title = "Live") {
    auto store = std::make_shared<DataStore>(title, properties, static_cast<int>(counts.size()));
    for (int p = 0; p < properties; ++p) {
        std::string name = "P";
        name += std::to_string(p);
        store->properties[p] = p == 0 ? "CircularDichroism -mdeg" : name;
    }
    for (size_t d = 0; d < counts.size(); ++d) {
        std::string name = "D";
        name += std::to_string(d);
        Dimension dimension(name, counts[d]);
        for (int k = 0; k < counts[d]; ++k) {
            dimension[k] = static_cast<float>(k);
        }
        store->dimensions[static_cast<int64_t>(d)] = dimension;
    }
    store->InitialiseStorage();
    float* values = store->values.GetData();
    const int64_t n = store->GetPointCount();
    for (int p = 0; p < properties; ++p) {
        for (int64_t i = 0; i < n; ++i) {
            values[p * n + i] = static_cast<float>(p * 100000 + i);
        }
    }
    return store;
}

// The indices of the point at flat index i (first dimension fastest).
inline std::vector<int32_t> IndicesOf(const DataStore& store, int64_t i) {
    std::vector<int32_t> indices;
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        const int count = store.dimensions[d].GetCount();
        indices.push_back(static_cast<int32_t>(i % count));
        i /= count;
    }
    return indices;
}

// A new run of the store's points in the live-point table, its points
// numbered by the store's shape as a measurement client's are.
inline void StartRun(const DataStore& store) {
    std::vector<int> shape;
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        shape.push_back(store.dimensions[d].GetCount());
    }
    LivePointList().Reset(store.GetPointCount(), store.GetDimensionCount(), shape);
}
// Rows for the points at flat indices [from, to).
inline void AppendRows(const DataStore& store, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
        const std::vector<int32_t> row = IndicesOf(store, i);
        ASSERT_TRUE(LivePointList().Append(row));
    }
}

// The points at flat indices [from, to) measured again: each value of
// property p becomes p * 100000 + i + offset (written as an engine writes,
// under the engines' lock), then the points get their rows.
inline void MeasureAgain(DataStore& store, int64_t from, int64_t to, float offset) {
    {
        AcquireLock engines(AcquireCriticalSection());
        float* values = store.values.GetData();
        const int64_t n = store.GetPointCount();
        for (int p = 0; p < store.GetPropertyCount(); ++p) {
            for (int64_t i = from; i < to; ++i) {
                values[p * n + i] = static_cast<float>(p * 100000 + i) + offset;
            }
        }
    }
    AppendRows(store, from, to);
}

struct DecodedPoint {
    std::vector<int32_t> indices;
    std::vector<float> values;
};

inline uint32_t ReadLE32(const std::string& bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline std::vector<DecodedPoint> DecodePoints(const std::string& block, int dimensions, int properties) {
    std::vector<DecodedPoint> points;
    const size_t size = 4 * static_cast<size_t>(dimensions + properties);
    EXPECT_EQ(block.size() % size, 0u);
    for (size_t at = 0; at + size <= block.size(); at += size) {
        DecodedPoint point;
        for (int d = 0; d < dimensions; ++d) {
            point.indices.push_back(static_cast<int32_t>(ReadLE32(block, at + 4 * d)));
        }
        for (int p = 0; p < properties; ++p) {
            const uint32_t word = ReadLE32(block, at + 4 * (dimensions + p));
            float value;
            std::memcpy(&value, &word, 4);
            point.values.push_back(value);
        }
        points.push_back(point);
    }
    return points;
}

// A private folder (0700) of its own, short enough for a socket's path,
// removed with everything in it.
class PrivateFolder {
public:
    PrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qm-link-XXXXXX";
        if (pattern.size() + 20 > 107) {
            pattern = "/tmp/qm-link-XXXXXX";
        }
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~PrivateFolder() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

class LiveServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessValues();
        ResetComplianceFlags();
        m_events.ResetAll();
        ASSERT_FALSE(m_links.Path().empty());
        Listen(LiveServerSettings::Local(m_links.Path()));
    }
    void TearDown() override {
        m_client.reset();
        m_server.reset();
        ResetProcessValues();
        ResetComplianceFlags();
    }

    void Listen(const LiveServerSettings& settings) {
        m_client.reset();
        m_server = std::make_unique<LiveDataServer>(m_view, m_events);
        m_server->StartServer(settings);
        ASSERT_TRUE(m_server->AcceptConnections());
        if (settings.mode == LiveServerSettings::Mode::Tcp) {
            ASSERT_GT(m_server->Port(), 0);
        } else {
            ASSERT_FALSE(m_server->SocketPath().empty());
        }
        m_client = NewClient();
    }

    // A server on the same socket under other limits, and a new client.
    void Restart(const LiveServerLimits& limits) {
        m_client.reset();
        m_server.reset();
        m_server = std::make_unique<LiveDataServer>(m_view, m_events, limits);
        m_server->StartServer(LiveServerSettings::Local(m_links.Path()));
        ASSERT_TRUE(m_server->AcceptConnections());
        m_client = NewClient();
    }

    // Where a client of this machine reaches the server: its socket, or
    // host and its port.
    std::string Target(const std::string& host = "127.0.0.1") const {
        const std::string socket = m_server->SocketPath();
        if (!socket.empty() && host == "127.0.0.1") {
            return "unix:" + socket;
        }
        return livelink::ComposeAddress(host, m_server->Port());
    }

    // A client with the server's credential.
    std::unique_ptr<livelink::LiveDataClient> NewClient(const std::string& host = "127.0.0.1") {
        livelink::LiveClientOptions options;
        options.callBound = std::chrono::milliseconds(5000);
        options.credential = m_server->Credential();
        return std::make_unique<livelink::LiveDataClient>(Target(host), options);
    }

    // Gives a call made without the client library the server's credential.
    void Authorise(grpc::ClientContext& context) const {
        context.AddMetadata(livelink::kCredentialKey, m_server->Credential());
    }

    livelink::SessionId Open() {
        livelink::SessionId session = 0;
        EXPECT_TRUE(m_client->OpenSession(session));
        EXPECT_NE(session, 0u);
        return session;
    }

    // The whole text transfer of a session: the statuses and the text.
    std::vector<int32_t> ReadText(livelink::SessionId session, bool headerOnly, std::string& text) {
        std::vector<int32_t> statuses;
        text.clear();
        std::string piece;
        bool shortPiece = false; // only the last piece may be short
        for (int call = 0; call < 100000; ++call) {
            const int32_t status = m_client->GetDataStoreText(session, piece, headerOnly);
            statuses.push_back(status);
            if (status == livelink::LiveTextMore) {
                EXPECT_FALSE(shortPiece) << "a short piece before the last";
                EXPECT_LE(piece.size(), static_cast<size_t>(livelink::kTransferBufferSize));
                shortPiece = piece.size() < static_cast<size_t>(livelink::kTransferBufferSize);
                text += piece;
            } else if (status != livelink::LiveTextPrepared) {
                break;
            }
        }
        return statuses;
    }

    PrivateFolder m_links;
    support::RecordingPresenter m_boxes;
    support::ScopedMessagePresenter m_presenter{&m_boxes};
    FakeView m_view;
    RemoteEvents m_events;
    std::unique_ptr<LiveDataServer> m_server;
    std::unique_ptr<livelink::LiveDataClient> m_client;
};
