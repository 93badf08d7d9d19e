// The live-data server's procedures over loopback: point blocks and single
// points against the live-point table, the text transfer of a store, file
// names and the session table.

#include "LiveServerFixture.h"

#include <algorithm>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace {

using livelink::LiveDataClient;
using livelink::SessionId;

struct Block {
    int32_t status;
    int32_t count;
};

// Reads blocks until a status other than 4; the statuses and counts of the
// calls, with the points decoded into points.
std::vector<Block> ReadBlocks(LiveDataClient& client, SessionId session, const DataStore& store,
                              std::vector<DecodedPoint>& points) {
    std::vector<Block> blocks;
    std::string bytes;
    for (int call = 0; call < 10000; ++call) {
        int32_t count = -1;
        const int32_t status = client.ReadPoints(session, bytes, count);
        blocks.push_back({status, count});
        auto decoded = DecodePoints(bytes, store.GetDimensionCount(), store.GetPropertyCount());
        EXPECT_EQ(decoded.size(), static_cast<size_t>(count));
        points.insert(points.end(), decoded.begin(), decoded.end());
        if (status != livelink::LivePointsMore) {
            break;
        }
    }
    return blocks;
}

// Every point in order, with the store's values at its indices.
void ExpectPointsOfStore(const std::vector<DecodedPoint>& points, const DataStore& store, int64_t first = 0) {
    for (size_t k = 0; k < points.size(); ++k) {
        const int64_t flat = first + static_cast<int64_t>(k);
        ASSERT_EQ(points[k].indices, IndicesOf(store, flat)) << "point " << k;
        for (int p = 0; p < store.GetPropertyCount(); ++p) {
            ASSERT_EQ(points[k].values[p], static_cast<float>(p * 100000 + flat)) << "point " << k;
        }
    }
}

TEST_F(LiveServerTest, ReadPointsSendsTheRunInBlocksOfAtMost1024) {
    auto store = MakeStore({100, 50}, 1);
    m_view.Show(store);
    StartRun(*store);
    const SessionId session = Open();

    std::string bytes;
    int32_t count = -1;
    EXPECT_EQ(m_client->ReadPoint(session, bytes), livelink::LiveNothingNew);
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LiveNothingNew);
    EXPECT_EQ(count, 0);

    AppendRows(*store, 0, 5000);
    std::vector<DecodedPoint> points;
    const std::vector<Block> blocks = ReadBlocks(*m_client, session, *store, points);
    ASSERT_EQ(blocks.size(), 5u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(blocks[k].status, livelink::LivePointsMore);
        EXPECT_EQ(blocks[k].count, 1024);
    }
    EXPECT_EQ(blocks[4].status, livelink::LivePointsLast);
    EXPECT_EQ(blocks[4].count, 5000 - 4 * 1024);
    ASSERT_EQ(points.size(), 5000u);
    ExpectPointsOfStore(points, *store);
}

TEST_F(LiveServerTest, PointsFollowTheCountedRowsOnly) {
    auto store = MakeStore({10, 3}, 3);
    m_view.Show(store);
    StartRun(*store);
    const SessionId session = Open();
    std::vector<DecodedPoint> points;
    std::string bytes;
    int32_t count = 0;

    AppendRows(*store, 0, 7);
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsMore);
    EXPECT_EQ(count, 7);
    points = DecodePoints(bytes, 2, 3);
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LiveNothingNew);

    // Single points from where the block ended.
    AppendRows(*store, 7, 30);
    for (int k = 7; k < 29; ++k) {
        ASSERT_EQ(m_client->ReadPoint(session, bytes), livelink::LivePointsMore) << k;
        auto one = DecodePoints(bytes, 2, 3);
        ASSERT_EQ(one.size(), 1u);
        points.push_back(one[0]);
    }
    ASSERT_EQ(m_client->ReadPoint(session, bytes), livelink::LivePointsLast);
    points.push_back(DecodePoints(bytes, 2, 3).at(0));
    ASSERT_EQ(points.size(), 30u);
    ExpectPointsOfStore(points, *store);
}

// What a follower holds: the last value of every property at each point.
using Followed = std::map<std::vector<int32_t>, std::vector<float>>;

void Follow(Followed& held, const std::vector<DecodedPoint>& points) {
    for (const DecodedPoint& point : points) {
        held[point.indices] = point.values;
    }
}

// Every point of the store held with the store's values.
void ExpectHoldsTheStore(const Followed& held, const DataStore& store) {
    const float* values = store.values.GetData();
    const int64_t n = store.GetPointCount();
    ASSERT_EQ(static_cast<int64_t>(held.size()), n);
    for (int64_t i = 0; i < n; ++i) {
        const auto at = held.find(IndicesOf(store, i));
        ASSERT_NE(at, held.end()) << "point " << i;
        for (int p = 0; p < store.GetPropertyCount(); ++p) {
            EXPECT_EQ(at->second[static_cast<size_t>(p)], values[p * n + i]) << "point " << i << ", property " << p;
        }
    }
}

// A point measured again (a trace taken again after a pause) is sent again
// with its new value, once to a session that had read it; the run's last
// points come once every point has been measured.
TEST_F(LiveServerTest, APointMeasuredAgainIsSentAgainWithItsNewValue) {
    auto store = MakeStore({10, 2}, 2);
    m_view.Show(store);
    StartRun(*store);
    const SessionId session = Open();
    Followed held;
    std::vector<DecodedPoint> points;

    AppendRows(*store, 0, 8);
    std::vector<Block> blocks = ReadBlocks(*m_client, session, *store, points);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(blocks.back().status, livelink::LiveNothingNew);
    Follow(held, points);

    MeasureAgain(*store, 0, 8, 0.5f);
    points.clear();
    blocks = ReadBlocks(*m_client, session, *store, points);
    ASSERT_EQ(points.size(), 8u) << "each point measured again, once";
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_EQ(points[k].indices, IndicesOf(*store, static_cast<int64_t>(k)));
        EXPECT_EQ(points[k].values[1], 100000.5f + static_cast<float>(k));
    }
    EXPECT_EQ(blocks.back().status, livelink::LiveNothingNew);
    Follow(held, points);

    AppendRows(*store, 8, 20);
    points.clear();
    blocks = ReadBlocks(*m_client, session, *store, points);
    EXPECT_EQ(blocks.back().status, livelink::LivePointsLast);
    EXPECT_EQ(points.size(), 12u);
    Follow(held, points);
    ExpectHoldsTheStore(held, *store);
    std::string bytes;
    int32_t count = -1;
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LiveNothingNew);
}

// A run that measures its points again and again keeps its rows within
// twice its points by compacting them. A session that follows every
// measurement gets each new value once; one that reads only at the end
// reads each point once more; both end holding the stored values.
TEST_F(LiveServerTest, FollowersOfPointsMeasuredAgainAndAgainEndWithTheStoredValues) {
    auto store = MakeStore({6}, 1);
    m_view.Show(store);
    StartRun(*store);
    const SessionId following = Open();
    const SessionId late = Open();
    Followed heldFollowing;
    Followed heldLate;
    size_t sentFollowing = 0;
    std::vector<DecodedPoint> points;

    AppendRows(*store, 0, 3);
    for (int again = 1; again <= 20; ++again) {
        points.clear();
        ReadBlocks(*m_client, following, *store, points);
        sentFollowing += points.size();
        Follow(heldFollowing, points);
        MeasureAgain(*store, 0, 3, static_cast<float>(again));
        EXPECT_LE(LivePointList().Count(), 12);
    }
    EXPECT_GT(LivePointList().Epoch(), 0u);
    AppendRows(*store, 3, 6);
    points.clear();
    std::vector<Block> blocks = ReadBlocks(*m_client, following, *store, points);
    EXPECT_EQ(blocks.back().status, livelink::LivePointsLast);
    sentFollowing += points.size();
    Follow(heldFollowing, points);
    EXPECT_EQ(sentFollowing, 3u + 20u * 3u + 3u) << "every measurement sent once";
    ExpectHoldsTheStore(heldFollowing, *store);

    points.clear();
    blocks = ReadBlocks(*m_client, late, *store, points);
    EXPECT_EQ(blocks.back().status, livelink::LivePointsLast);
    EXPECT_LE(points.size(), 12u);
    Follow(heldLate, points);
    ExpectHoldsTheStore(heldLate, *store);
}

// The block limit comes from the point's size; a point no buffer can hold,
// or one of size zero, fails (status 3) instead of overflowing, dividing by
// zero or answering "nothing new" for ever.
TEST_F(LiveServerTest, PointSizeSetsTheBlockAndRefusesWhatCannotBeSent) {
    struct Case {
        std::vector<int> counts;
        int properties;
        int32_t pointStatus; // ReadPoint first
        int32_t pointsStatus; // then ReadPoints
        int32_t blockPoints;
    };
    const Case cases[] = {
        {{2000}, 2, livelink::LivePointsMore, livelink::LivePointsMore, 1024}, // 12 bytes
        {{3000}, 11, livelink::LivePointsMore, livelink::LivePointsMore, 512}, // 48 bytes
        {{600}, 255, livelink::LivePointsMore, livelink::LivePointsMore, 24},  // 1024 bytes
        {{10}, 300, livelink::LiveFailed, livelink::LivePointsLast, 10},      // 1204 bytes
        {{10}, 6200, livelink::LiveFailed, livelink::LiveFailed, 0},          // 24804 bytes
        {{}, 0, livelink::LiveFailed, livelink::LiveFailed, 0},               // 0 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.counts.size()) + " dimensions, " + std::to_string(c.properties) +
                     " properties");
        auto store = MakeStore(c.counts, c.properties);
        m_view.Show(store);
        StartRun(*store);
        AppendRows(*store, 0, store->GetPointCount());
        const SessionId session = Open();
        std::string bytes = "old";
        int32_t count = -1;
        EXPECT_EQ(m_client->ReadPoint(session, bytes), c.pointStatus);
        if (c.pointStatus == livelink::LiveFailed) {
            EXPECT_TRUE(bytes.empty());
        }
        EXPECT_EQ(m_client->ReadPoints(session, bytes, count), c.pointsStatus);
        EXPECT_EQ(count, c.blockPoints);
        EXPECT_LE(bytes.size(), static_cast<size_t>(livelink::kTransferBufferSize));
        if (c.pointsStatus == livelink::LiveFailed) {
            EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LiveFailed) << "the same again";
        }
    }
}

// The rows' columns are matched to the store's dimensions: extra columns are
// left out, a missing one stands for the only position of a one-value
// dimension, and a row naming no point of the store is not sent.
TEST_F(LiveServerTest, TableColumnsAreSettledAgainstTheStoreDimensions) {
    auto store = MakeStore({4, 1}, 2);
    m_view.Show(store);

    // One column short: the second dimension has a single value.
    LivePointList().Reset(4, 1);
    for (int32_t k = 0; k < 4; ++k) {
        LivePointList().Append(std::vector<int32_t>{k});
    }
    SessionId session = Open();
    std::string bytes;
    int32_t count = 0;
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsLast);
    ASSERT_EQ(count, 4);
    ExpectPointsOfStore(DecodePoints(bytes, 2, 2), *store);

    // One column too many, and rows outside the store among the others.
    LivePointList().Reset(6, 3);
    const std::vector<std::vector<int32_t>> rows = {
        {0, 0, 7}, {1, 0, 7}, {4, 0, 0}, {2, -1, 0}, {2, 0, 9}, {3, 0, 9}};
    for (const auto& row : rows) {
        LivePointList().Append(row);
    }
    session = Open();
    {
        support::ScopedDiagnosticCapture diagnostics;
        EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsLast);
        EXPECT_EQ(diagnostics.Lines().size(), 1u) << diagnostics.Text();
    }
    ASSERT_EQ(count, 4);
    const auto points = DecodePoints(bytes, 2, 2);
    const int expected[] = {0, 1, 2, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(points[k].indices, (std::vector<int32_t>{expected[k], 0}));
        EXPECT_EQ(points[k].values[1], 100000.0f + static_cast<float>(expected[k]));
    }

    // A dimension of several values without a column: no row names a point.
    auto wide = MakeStore({4, 3}, 1);
    m_view.Show(wide);
    LivePointList().Reset(4, 1);
    for (int32_t k = 0; k < 4; ++k) {
        LivePointList().Append(std::vector<int32_t>{k});
    }
    session = Open();
    support::ScopedDiagnosticCapture quiet;
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(bytes.empty());
}

// A session keeps the store it was opened on. Once the view shows the next
// run's store its point reads are over (6, no points) and its text is still
// that of its own store, which lives as long as the session does.
TEST_F(LiveServerTest, SessionAcrossANewRunKeepsItsOwnStore) {
    auto first = MakeStore({20, 2}, 2, "First run");
    m_view.Show(first, "Spec00000.dsx");
    StartRun(*first);
    AppendRows(*first, 0, 15);
    const SessionId session = Open();
    std::string bytes;
    int32_t count = 0;
    ASSERT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsMore);
    ASSERT_EQ(count, 15);

    // The next run: a new store and a new table; the view drops the old one.
    auto second = MakeStore({5}, 1, "Second run");
    m_view.Show(second, "Spec00001.dsx");
    std::weak_ptr<DataStore> firstAlive = first;
    first.reset();
    StartRun(*second);
    AppendRows(*second, 0, 5);
    ASSERT_FALSE(firstAlive.expired()) << "the session holds its store";

    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(m_client->ReadPoint(session, bytes), livelink::LivePointsLast);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(m_client->GetFileName(session), "Spec00000.dsx");

    std::string text;
    const auto statuses = ReadText(session, true, text);
    ASSERT_EQ(statuses.back(), livelink::LiveTextEnd);
    DataStore received;
    std::istringstream in(text);
    received.ReadQelBinaryX(in, true);
    EXPECT_EQ(received.title, "First run");
    EXPECT_EQ(received.GetDimensionCount(), 2);

    // A session on the new store follows the new run.
    const SessionId next = Open();
    EXPECT_EQ(m_client->ReadPoints(next, bytes, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 5);

    SessionId closing = session;
    EXPECT_TRUE(m_client->CloseSession(closing));
    EXPECT_TRUE(firstAlive.expired()) << "the store goes with its last session";
}

// A run reset under a session that never saw the store change (the same
// store, a new table) is over for that session as well.
TEST_F(LiveServerTest, ANewRunInTheTableEndsTheSessionsPoints) {
    auto store = MakeStore({50}, 1);
    m_view.Show(store);
    StartRun(*store);
    AppendRows(*store, 0, 10);
    const SessionId session = Open();
    StartRun(*store);
    AppendRows(*store, 0, 50);
    std::string bytes;
    int32_t count = 0;
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 0);
}

// An engine step that holds the engines' lock for long (the monochromator
// flying back between the repeats of a scan) holds no read behind it: a
// point read answers that points are still to come, with none, and a text
// read that nothing is prepared yet, each well within a viewer's call
// bound; once the step is over every point comes, once, and the text.
TEST_F(LiveServerTest, ALongEngineStepHoldsNoReadBehindIt) {
    auto store = MakeStore({121, 5}, 2);
    m_view.Show(store);
    StartRun(*store);
    livelink::LiveClientOptions options;
    options.callBound = std::chrono::milliseconds(1000);
    options.credential = m_server->Credential();
    LiveDataClient client(Target(), options);
    SessionId session = 0;
    ASSERT_TRUE(client.OpenSession(session));

    std::promise<void> stepOver;
    std::promise<void> stepHolds;
    std::thread step([&, over = stepOver.get_future()] {
        AcquireLock engines(AcquireCriticalSection());
        AppendRows(*store, 0, 121);
        stepHolds.set_value();
        over.wait();
    });
    stepHolds.get_future().wait();
    std::string bytes;
    int32_t count = -1;
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(CodeOf([&] { EXPECT_EQ(client.ReadPoints(session, bytes, count), livelink::LivePointsMore); }),
                  -100);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(CodeOf([&] { EXPECT_EQ(client.ReadPoint(session, bytes), livelink::LivePointsMore); }), -100);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(CodeOf([&] {
                      EXPECT_EQ(client.GetDataStoreText(session, bytes, true), livelink::LiveTextPrepared);
                  }),
                  -100);
        EXPECT_TRUE(bytes.empty());
    }
    stepOver.set_value();
    step.join();

    AppendRows(*store, 121, 5 * 121);
    std::vector<DecodedPoint> points;
    const std::vector<Block> blocks = ReadBlocks(client, session, *store, points);
    EXPECT_EQ(blocks.back().status, livelink::LivePointsLast);
    ASSERT_EQ(points.size(), 5u * 121u);
    ExpectPointsOfStore(points, *store);
    std::string text;
    int32_t status = livelink::LiveTextPrepared;
    for (int call = 0; call < 1000 && status != livelink::LiveTextEnd && status != livelink::LiveFailed; ++call) {
        std::string piece;
        status = client.GetDataStoreText(session, piece, true);
        text += piece;
    }
    EXPECT_EQ(status, livelink::LiveTextEnd);
    DataStore received;
    std::istringstream in(text);
    received.ReadQelBinaryX(in, true);
    EXPECT_EQ(received.GetDimensionCount(), 2);
}

// Text comes prepared (0), in pieces of 24576 bytes (2) and ends with 1; the
// pieces make the store's QelBinaryX text, with renewed file attributes.
TEST_F(LiveServerTest, TextTransferInPiecesRebuildsTheStore) {
    auto store = MakeStore({3000, 2}, 2, "Text");
    store->AddRemark("a remark");
    m_view.Show(store, "Spec00042.dsx");
    const SessionId session = Open();

    std::string text;
    const std::vector<int32_t> statuses = ReadText(session, false, text);
    const size_t size = text.size();
    ASSERT_GT(size, 2u * livelink::kTransferBufferSize);
    ASSERT_NE(size % livelink::kTransferBufferSize, 0u);
    const size_t pieces = (size + livelink::kTransferBufferSize - 1) / livelink::kTransferBufferSize;

    ASSERT_EQ(statuses.size(), pieces + 2);
    EXPECT_EQ(statuses.front(), livelink::LiveTextPrepared);
    for (size_t k = 1; k <= pieces; ++k) {
        EXPECT_EQ(statuses[k], livelink::LiveTextMore);
    }
    EXPECT_EQ(statuses.back(), livelink::LiveTextEnd);

    DataStore received;
    std::istringstream in(text);
    received.ReadQelBinaryX(in, false);
    ASSERT_TRUE(in || in.eof());
    EXPECT_EQ(received.title, "Text");
    ASSERT_EQ(received.values.GetCount(), store->values.GetCount());
    for (int i = 0; i < store->values.GetCount(); i += 997) {
        EXPECT_EQ(received.values[i], store->values[i]) << i;
    }
    EXPECT_NE(received.attributes.GetFileID(), store->attributes.GetFileID());
    EXPECT_EQ(received.parentAttributes.GetParentFileName(), "Spec00042.dsx");

    // Header only: the same layout without values, and a new transfer.
    const std::vector<int32_t> again = ReadText(session, true, text);
    EXPECT_EQ(again.front(), livelink::LiveTextPrepared);
    EXPECT_EQ(again.back(), livelink::LiveTextEnd);
    EXPECT_LT(text.size(), size / 2);
}

// Each session transfers its own text: two viewers reading at the same time
// both get their whole store.
TEST_F(LiveServerTest, TwoSessionsTransferTheirTextsSideBySide) {
    auto first = MakeStore({4000}, 2, "One");
    m_view.Show(first);
    const SessionId one = Open();
    auto second = MakeStore({6000}, 1, "Two");
    m_view.Show(second);
    const SessionId two = Open();

    std::string piece;
    std::string texts[2];
    bool done[2] = {false, false};
    const SessionId sessions[2] = {one, two};
    for (int call = 0; call < 100 && !(done[0] && done[1]); ++call) {
        for (int s = 0; s < 2; ++s) {
            if (done[s]) {
                continue;
            }
            const int32_t status = m_client->GetDataStoreText(sessions[s], piece, false);
            if (status == livelink::LiveTextMore) {
                texts[s] += piece;
            } else if (status != livelink::LiveTextPrepared) {
                EXPECT_EQ(status, livelink::LiveTextEnd);
                done[s] = true;
            }
        }
    }
    const char* titles[2] = {"One", "Two"};
    const int sizes[2] = {4000 * 2, 6000};
    for (int s = 0; s < 2; ++s) {
        DataStore received;
        std::istringstream in(texts[s]);
        received.ReadQelBinaryX(in, false);
        EXPECT_EQ(received.title, titles[s]);
        EXPECT_EQ(received.values.GetCount(), sizes[s]);
    }
}

TEST_F(LiveServerTest, FileNameIsCutTo1023Bytes) {
    const struct {
        size_t length;
        size_t sent;
    } cases[] = {{0, 0}, {12, 12}, {1023, 1023}, {1024, 1023}, {1500, 1023}};
    for (const auto& c : cases) {
        std::string name(c.length, 'x');
        for (size_t k = 0; k < c.length; ++k) {
            name[k] = static_cast<char>('a' + k % 26);
        }
        m_view.Show(MakeStore({2}, 1), name);
        const SessionId session = Open();
        EXPECT_EQ(m_client->GetFileName(session), name.substr(0, c.sent)) << c.length;
    }
}

TEST_F(LiveServerTest, UnknownSessionsAnswerFailure) {
    m_view.Show(MakeStore({10}, 1));
    std::string bytes;
    int32_t count = 0;
    const SessionId unknown = 0x5eed;
    EXPECT_EQ(m_client->ReadPoints(unknown, bytes, count), livelink::LiveFailed);
    EXPECT_EQ(m_client->ReadPoint(unknown, bytes), livelink::LiveFailed);
    EXPECT_EQ(m_client->GetDataStoreText(unknown, bytes, true), livelink::LiveFailed);
    EXPECT_EQ(m_client->GetFileName(unknown), "");
    SessionId closing = unknown;
    EXPECT_FALSE(m_client->CloseSession(closing));

    // A closed session is unknown too.
    SessionId session = Open();
    const SessionId closed = session;
    EXPECT_TRUE(m_client->CloseSession(session));
    EXPECT_EQ(m_client->ReadPoints(closed, bytes, count), livelink::LiveFailed);
}

TEST_F(LiveServerTest, TheOldestSessionGoesWhenTheTableIsFull) {
    m_view.Show(MakeStore({10}, 1));
    std::vector<SessionId> sessions;
    for (size_t k = 0; k < LiveDataServer::kMaxSessions + 1; ++k) {
        sessions.push_back(Open());
    }
    EXPECT_EQ(m_server->SessionCount(), LiveDataServer::kMaxSessions);
    // The one pushed out was opened all the same.
    EXPECT_EQ(m_server->SessionsOpened(), LiveDataServer::kMaxSessions + 1);
    std::string bytes;
    EXPECT_EQ(m_client->GetDataStoreText(sessions.front(), bytes, true), livelink::LiveFailed);
    EXPECT_EQ(m_client->GetDataStoreText(sessions[1], bytes, true), livelink::LiveTextPrepared);
    EXPECT_EQ(m_client->GetDataStoreText(sessions.back(), bytes, true), livelink::LiveTextPrepared);
    // Every id differs.
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(std::adjacent_find(sessions.begin(), sessions.end()), sessions.end());
}

TEST_F(LiveServerTest, NoViewNoSessionAndNoStoreNoText) {
    m_view.Hide();
    SessionId session = 7;
    EXPECT_FALSE(m_client->OpenSession(session));
    EXPECT_EQ(session, 0u);

    m_view.Show(nullptr);
    session = Open();
    std::string bytes;
    int32_t count = 0;
    EXPECT_EQ(m_client->GetDataStoreText(session, bytes, true), livelink::LiveFailed);
    EXPECT_EQ(m_client->ReadPoints(session, bytes, count), livelink::LiveFailed);
}

} // namespace
