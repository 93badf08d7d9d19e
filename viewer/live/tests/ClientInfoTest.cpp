// The receiver of live data: rebuilding stores from text, taking point
// blocks only when they fit the store, and the name a run may give a file.

#include "LiveTestSupport.h"

#include "livelink/LiveDataWire.h"
#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using livetest::DsxText;
using livetest::MakeStore;
using livetest::Point;

class ClientInfoTest : public ::testing::Test {
protected:
    // Builds the live store from a header sent in two pieces.
    void BuildHeader(bool ramp) {
        info.SetFileName("Spec00001.dsx");
        const std::string text = DsxText(MakeStore(ramp), true);
        EXPECT_FALSE(info.AppendText(std::string_view(text).substr(0, 10), true, false));
        EXPECT_FALSE(info.AppendText(std::string_view(text).substr(10), true, false));
        ASSERT_TRUE(info.AppendText({}, true, true));
        ASSERT_TRUE(info.Store());
        info.SetDataReady(false);
    }
    float Value(int wavelength, int temperature = 0) {
        std::lock_guard<std::mutex> hold(info.StoreLock());
        DataStore& store = *info.Store();
        QLIB::Array<int> indices(static_cast<uint32_t>(store.GetDimensionCount()));
        indices[0] = wavelength;
        if (store.GetDimensionCount() > 1) {
            indices[1] = temperature;
        }
        return store.GetPoint(indices)[0];
    }

    CClientInfo info;
};

TEST_F(ClientInfoTest, BuildsTheStoreFromTheHeaderAndTakesFittingBlocks) {
    BuildHeader(false);
    EXPECT_EQ(info.Store()->GetDimensionCount(), 1);
    EXPECT_EQ(info.Store()->GetPropertyCount(), 1);
    EXPECT_FALSE(info.HasTemperatureDimension());

    const std::string block = Point({0}, {1.5f}) + Point({2}, {-3.25f});
    EXPECT_EQ(info.UnpackPoints(block, 2), 2);
    EXPECT_TRUE(info.IsDataReady());
    EXPECT_EQ(Value(0), 1.5f);
    EXPECT_TRUE(std::isnan(Value(1))); // not measured yet: missing, never a 0 drawn as data
    EXPECT_EQ(Value(2), -3.25f);
}

TEST_F(ClientInfoTest, DropsBlocksThatDoNotFitTheStore) {
    BuildHeader(true); // 2 dimensions (3 x 2), 1 property: 12 bytes a point
    const std::string good = Point({1, 1}, {7.0f});
    struct Case {
        const char* what;
        std::string block;
        int32_t count;
    } cases[] = {
        {"one byte short", good.substr(0, 11), 1},
        {"one byte over", good + "x", 1},
        {"count above the bytes", good, 2},
        {"count below the bytes", good + good, 1},
        {"negative count", good, -1},
        {"index past its dimension", Point({3, 0}, {1.0f}), 1},
        {"index past the second dimension", Point({0, 2}, {1.0f}), 1},
        {"negative index", Point({-1, 0}, {1.0f}), 1},
        {"a bad point after a good one", good + Point({0, 9}, {1.0f}), 2},
        {"more than the link carries", std::string(livelink::kTransferBufferSize + 12, '\0'),
         livelink::kTransferBufferSize / 12 + 1},
    };
    for (const Case& c : cases) {
        support::ScopedDiagnosticCapture log;
        EXPECT_EQ(info.UnpackPoints(c.block, c.count), 0) << c.what;
        EXPECT_FALSE(info.IsDataReady()) << c.what;
        EXPECT_TRUE(std::isnan(Value(1, 1))) << c.what; // nothing of the block was written
        EXPECT_EQ(log.Lines().size(), 1u) << c.what;
    }
    EXPECT_EQ(info.UnpackPoints(good, 1), 1);
    EXPECT_EQ(Value(1, 1), 7.0f);
    EXPECT_TRUE(info.HasTemperatureDimension());
}

TEST_F(ClientInfoTest, PointsWithoutAStoreAreDroppedAndLogged) {
    support::ScopedDiagnosticCapture log;
    EXPECT_EQ(info.UnpackPoints(Point({0}, {1.0f}), 1), 0);
    EXPECT_FALSE(info.IsDataReady());
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(info.HasTemperatureDimension());
}

TEST_F(ClientInfoTest, EachTextStartsAfresh) {
    // A long complete text, then a shorter header: the second is read alone.
    info.SetFileName("a.dsx");
    const std::string complete = DsxText(MakeStore(true, 2.0f), false);
    ASSERT_TRUE(info.AppendText(complete, false, false) == false);
    ASSERT_TRUE(info.AppendText({}, false, true));
    EXPECT_EQ(Value(2, 1), 2.0f + 5.0f);
    const std::string header = DsxText(MakeStore(false), true);
    info.AppendText(header, true, false);
    ASSERT_TRUE(info.AppendText({}, true, true));
    EXPECT_EQ(info.Store()->GetDimensionCount(), 1);

    // Half a text left by a session the server closed does not lead the
    // next session's text.
    info.AppendText(std::string_view(complete).substr(0, complete.size() / 2), false, false);
    info.SetFileName("b.dsx");
    info.AppendText(header, true, false);
    EXPECT_TRUE(info.AppendText({}, true, true));
}

// The live store holds the history the text gives it and no more: a header
// (which holds none) gives an empty one, never an initialisation of its own
// that a save during the run would write as if the viewer had acquired the
// data; a complete text keeps the run's own.
TEST_F(ClientInfoTest, TheLiveStoreRecordsNoAcquisitionOfItsOwn) {
    HistoryEntry measured;
    measured.SetAction("Measured :");
    measured.SetDetail("By the instrument.\r\n");
    DataStore run = MakeStore(true);
    run.history.Clear();
    run.history.Add(measured);
    for (const bool headerOnly : {true, false}) {
        SCOPED_TRACE(headerOnly ? "header" : "complete text");
        info.SetFileName("Spec00001.dsx");
        info.AppendText(DsxText(run, headerOnly), headerOnly, false);
        ASSERT_TRUE(info.AppendText({}, headerOnly, true));
        const HistoryList& history = info.Store()->history;
        if (headerOnly) {
            EXPECT_EQ(history.GetCount(), 0);
        } else {
            ASSERT_EQ(history.GetCount(), 1);
            EXPECT_EQ(history[0], measured);
        }
    }
}

TEST_F(ClientInfoTest, UnreadableOrOverlongTextLeavesNoStore) {
    BuildHeader(false);
    const std::shared_ptr<DataStore> earlier = info.Store();
    {
        support::ScopedDiagnosticCapture log;
        info.AppendText("not a data store", true, false);
        EXPECT_FALSE(info.AppendText({}, true, true));
        EXPECT_FALSE(info.Store());
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    EXPECT_EQ(earlier->GetDimensionCount(), 1); // a reader's reference stays whole

    const std::string header = DsxText(MakeStore(false), true);
    info.SetTextLimit(header.size() - 1);
    {
        support::ScopedDiagnosticCapture log;
        info.AppendText(std::string_view(header).substr(0, 8), true, false);
        info.AppendText(std::string_view(header).substr(8), true, false);
        EXPECT_FALSE(info.AppendText({}, true, true));
        EXPECT_FALSE(info.Store());
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    info.SetTextLimit(header.size());
    info.AppendText(header, true, false);
    EXPECT_TRUE(info.AppendText({}, true, true)); // the limit itself is taken
}

TEST(LiveFileLeafName, KeepsTheLastComponentOnly) {
    const struct {
        std::string name;
        std::string leaf;
    } cases[] = {
        {"Spec00001.dsx", "Spec00001.dsx"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Data\\Runs\\Spec2.dsx", "Spec2.dsx"},
        {"runs/", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a/..", ""},
        {std::string("ok.dsx\0/../x", 12), "ok.dsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveFileLeafName(c.name), c.leaf) << c.name;
    }
}

} // namespace
