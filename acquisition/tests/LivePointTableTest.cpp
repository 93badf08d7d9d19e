// The live-point table: counted rows, the bound of a run, resets, and a
// writer appending against a reader of counted rows.

#include "acquisition/LivePointTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<int32_t> Row(const LivePointRows& rows, int r) {
    std::vector<int32_t> out;
    for (int c = 0; c < rows.columns; ++c) {
        out.push_back(rows.At(r, c));
    }
    return out;
}

bool Append(LivePointTable& table, std::vector<int32_t> positions) {
    return table.Append(positions);
}

} // namespace

TEST(LivePointTable, CountsCompleteRowsAndDropsAppendsPastTheLastRow) {
    LivePointTable table;
    table.Reset(3, 2);
    EXPECT_TRUE(Append(table, {0, 4}));
    EXPECT_TRUE(Append(table, {1}));          // a missing position reads as -1
    EXPECT_TRUE(Append(table, {2, 4, 9}));    // extra positions are ignored
    EXPECT_FALSE(Append(table, {3, 4}));      // past the last row: dropped
    EXPECT_FALSE(Append(table, {4, 4}));
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.Dropped(), 2);

    LivePointRows rows;
    ASSERT_TRUE(table.ReadRows(0, 10, rows));
    EXPECT_EQ(rows.rows, 3);
    EXPECT_EQ(rows.count, 3);
    EXPECT_EQ(Row(rows, 0), (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(Row(rows, 1), (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(Row(rows, 2), (std::vector<int32_t>{2, 4}));

    ASSERT_TRUE(table.ReadRows(2, 10, rows));
    EXPECT_EQ(rows.first, 2);
    EXPECT_EQ(rows.rows, 1);
    ASSERT_TRUE(table.ReadRows(1, 1, rows));
    EXPECT_EQ(Row(rows, 0), (std::vector<int32_t>{1, -1}));
    ASSERT_TRUE(table.ReadRows(7, 10, rows)); // beyond the count: none
    EXPECT_EQ(rows.rows, 0);
    EXPECT_TRUE(rows.cells.empty());
}

TEST(LivePointTable, ResetStartsANewRunOfAnotherShape) {
    LivePointTable table;
    EXPECT_EQ(table.Capacity(), 0);
    EXPECT_FALSE(Append(table, {0})); // no run yet
    table.Reset(2, 3);
    Append(table, {1, 2, 3});
    const uint64_t first = table.Generation();

    table.Reset(4, 1);
    EXPECT_GT(table.Generation(), first);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Dropped(), 0);
    EXPECT_EQ(table.Columns(), 1);
    Append(table, {7});
    LivePointRows rows;
    ASSERT_TRUE(table.ReadRows(0, 10, rows));
    EXPECT_EQ(rows.generation, table.Generation());
    EXPECT_EQ(rows.cells, (std::vector<int32_t>{7}));

    // A store without dimensions: rows without cells are still counted.
    table.Reset(2, 0);
    EXPECT_TRUE(Append(table, {}));
    EXPECT_EQ(table.Count(), 1);
}

TEST(LivePointTable, RunsAreBoundedByWhatTheTableCanHold) {
    LivePointTable table;
    table.Reset(-5, 2);
    EXPECT_EQ(table.Capacity(), 0);
    table.Reset(int64_t{1} << 40, 4);
    EXPECT_EQ(table.Capacity(), LivePointTable::kMaxCells / 4);
    table.Reset(int64_t{1} << 40, 0);
    EXPECT_EQ(table.Capacity(), INT32_MAX);

    // Rows that straddle two storage blocks read back whole.
    const int columns = 3;
    const int rowsNeeded = static_cast<int>(LivePointTable::kBlockCells / columns) + 2;
    table.Reset(rowsNeeded, columns);
    for (int k = 0; k < rowsNeeded; ++k) {
        ASSERT_TRUE(Append(table, {k, -k, 7}));
    }
    const int straddling = static_cast<int>(LivePointTable::kBlockCells / columns);
    LivePointRows rows;
    ASSERT_TRUE(table.ReadRows(straddling, 2, rows));
    EXPECT_EQ(Row(rows, 0), (std::vector<int32_t>{straddling, -straddling, 7}));
    EXPECT_EQ(Row(rows, 1), (std::vector<int32_t>{straddling + 1, -straddling - 1, 7}));
}

// The writer runs many short runs, each overfilling its rows; the reader
// follows from its own position as the live-data server does, starting
// again at row 0 whenever a new run begins. Every row it accepts must be a
// whole row of one run: (run, row index, run ^ row index).
TEST(LivePointTable, ReaderOfCountedRowsSeesOnlyWholeRowsAcrossResets) {
    LivePointTable table;
    constexpr int kRuns = 300;
    constexpr int kRows = 200;
    std::atomic<bool> writing{true};

    std::thread writer([&] {
        for (int run = 1; run <= kRuns; ++run) {
            table.Reset(kRows, 3);
            for (int k = 0; k < kRows + 20; ++k) {
                const int32_t row[] = {run, k, run ^ k};
                table.Append(row);
            }
        }
        writing = false;
    });

    int bad = 0;
    int accepted = 0;
    int runsSeen = 0;
    uint64_t generation = 0;
    int position = 0;
    int lastRun = 0;
    LivePointRows rows;
    while (writing || position < table.Count()) {
        if (!table.ReadRows(position, 32, rows)) {
            continue; // a reset came in between: read again
        }
        if (rows.generation != generation) {
            generation = rows.generation;
            position = 0; // a new run: from its first row
            ++runsSeen;
            continue;
        }
        if (rows.count > kRows) {
            ++bad;
        }
        for (int r = 0; r < rows.rows; ++r) {
            const int32_t run = rows.At(r, 0);
            const int32_t k = rows.At(r, 1);
            if (k != rows.first + r || rows.At(r, 2) != (run ^ k) || run < lastRun ||
                (r > 0 && run != rows.At(0, 0))) {
                ++bad;
            }
            lastRun = run;
        }
        accepted += rows.rows;
        position += rows.rows;
    }
    writer.join();

    EXPECT_EQ(bad, 0);
    EXPECT_GT(runsSeen, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(table.Count(), kRows);
    EXPECT_EQ(table.Dropped(), 20);
}

// A point measured again (a trace taken again after a pause) gets a row of
// its own, so that a reader past its first row reads it again; the points
// are still counted once each.
TEST(LivePointTable, APointMeasuredAgainGetsARowOfItsOwn) {
    LivePointTable table;
    const std::vector<int> shape{2, 3};
    table.Reset(6, 2, shape);
    EXPECT_TRUE(Append(table, {0, 0}));
    EXPECT_TRUE(Append(table, {1, 2}));
    LivePointRows rows;
    ASSERT_TRUE(table.ReadRows(0, 10, rows));
    const int read = rows.rows;
    EXPECT_TRUE(Append(table, {0, 0})); // measured again
    EXPECT_TRUE(Append(table, {1, 2}));
    EXPECT_TRUE(Append(table, {1, 0}));
    EXPECT_EQ(table.Count(), 5);
    EXPECT_EQ(table.Points(), 3);
    EXPECT_EQ(table.Repeated(), 2);
    EXPECT_EQ(table.Dropped(), 0);
    // A reader that had read the first rows reads the points again.
    ASSERT_TRUE(table.ReadRows(read, 10, rows));
    ASSERT_EQ(rows.rows, 3);
    EXPECT_EQ(Row(rows, 0), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Row(rows, 1), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Row(rows, 2), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(rows.points, 3);
    EXPECT_EQ(rows.capacity, 6);
    EXPECT_EQ(rows.epoch, 0u);
    // A position outside the shape is not numbered; it is stored as before.
    EXPECT_TRUE(Append(table, {5, 0}));
    EXPECT_TRUE(Append(table, {5, 0}));
    EXPECT_EQ(table.Points(), 5);

    // A new run starts with no point marked; without a shape (or one that
    // does not name every column) rows are not compared and each counts.
    table.Reset(6, 2, shape);
    EXPECT_TRUE(Append(table, {0, 0}));
    EXPECT_EQ(table.Repeated(), 0);
    EXPECT_EQ(table.Points(), 1);
    table.Reset(6, 2);
    EXPECT_TRUE(Append(table, {0, 0}));
    EXPECT_TRUE(Append(table, {0, 0}));
    EXPECT_EQ(table.Points(), 2);
    table.Reset(6, 2, std::vector<int>{6});
    EXPECT_TRUE(Append(table, {0, 0}));
    EXPECT_TRUE(Append(table, {0, 0}));
}

// A run that measures its points again and again holds at most twice its
// points in rows: when they are used up the rows become one per point
// measured so far, in point order, and the epoch tells readers.
TEST(LivePointTable, PointsMeasuredAgainAndAgainStayWithinTwiceTheRun) {
    LivePointTable table;
    const std::vector<int> shape{2, 3};
    table.Reset(6, 2, shape);
    const std::vector<std::vector<int32_t>> trace = {{1, 0}, {0, 2}, {1, 1}};
    int maxCount = 0;
    for (int again = 0; again < 100; ++again) {
        for (const auto& point : trace) {
            ASSERT_TRUE(Append(table, point)) << again;
            maxCount = std::max(maxCount, table.Count());
        }
    }
    EXPECT_LE(maxCount, 12);
    EXPECT_EQ(table.Points(), 3);
    EXPECT_EQ(table.Repeated(), 297);
    EXPECT_EQ(table.Dropped(), 0);
    EXPECT_GE(table.Epoch(), 30u);

    // Compacted: the measured points once each in point order, then what
    // came after.
    table.Reset(6, 2, shape);
    for (int again = 0; again < 4; ++again) { // 12 rows: full
        for (const auto& point : trace) {
            ASSERT_TRUE(Append(table, point));
        }
    }
    EXPECT_EQ(table.Epoch(), 0u);
    ASSERT_TRUE(Append(table, {0, 0})); // a new point: the rows are compacted
    EXPECT_EQ(table.Epoch(), 1u);
    LivePointRows rows;
    ASSERT_TRUE(table.ReadRows(0, 100, rows));
    EXPECT_EQ(rows.epoch, 1u);
    EXPECT_EQ(rows.compactedFrom, 12);
    EXPECT_EQ(rows.compactedTo, 3);
    ASSERT_EQ(rows.rows, 4);
    EXPECT_EQ(Row(rows, 0), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Row(rows, 1), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Row(rows, 2), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Row(rows, 3), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(table.Points(), 4);

    // A run without a shape cannot be compacted: its rows stop at its size.
    table.Reset(3, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(Append(table, {0, 0}));
    }
    EXPECT_FALSE(Append(table, {0, 0}));
    EXPECT_EQ(table.Dropped(), 1);
}

// A writer measuring the points of a run again and again (compacting the
// rows many times) against a reader that follows as the live-data server
// does: every row it accepts names a point of the run, it reads every point,
// and the rows stay within twice the run.
TEST(LivePointTable, ReaderFollowsPointsMeasuredAgainAcrossCompactions) {
    LivePointTable table;
    constexpr int kPoints = 64;
    const std::vector<int> shape{kPoints};
    table.Reset(kPoints, 1, shape);
    std::atomic<int> appended{0};
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int pass = 0; pass < 200; ++pass) {
            const int upTo = pass % kPoints + 1;
            for (int32_t p = 0; p < upTo; ++p) {
                const int32_t row[] = {p};
                table.Append(row);
                appended.fetch_add(1);
            }
        }
        writing = false;
    });

    int bad = 0;
    uint64_t epoch = 0;
    int position = 0;
    int64_t sent = 0;
    std::vector<int> seen(kPoints, 0);
    LivePointRows rows;
    while (true) {
        const bool done = !writing.load();
        if (!table.ReadRows(position, 16, rows)) {
            continue; // a compaction came in between: read again
        }
        if (rows.epoch != epoch) {
            const bool caughtUp = rows.epoch == epoch + 1 && position == rows.compactedFrom;
            position = caughtUp ? rows.compactedTo : 0;
            epoch = rows.epoch;
            continue;
        }
        for (int r = 0; r < rows.rows; ++r) {
            const int32_t p = rows.At(r, 0);
            if (p < 0 || p >= kPoints) {
                ++bad;
            } else {
                ++seen[static_cast<size_t>(p)];
            }
        }
        sent += rows.rows;
        position += rows.rows;
        if (done && rows.rows == 0) {
            break;
        }
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    for (int p = 0; p < kPoints; ++p) {
        EXPECT_GT(seen[static_cast<size_t>(p)], 0) << p;
    }
    EXPECT_LE(table.Count(), 2 * kPoints);
    EXPECT_EQ(table.Points(), kPoints);
    EXPECT_EQ(table.Dropped(), 0);
    EXPECT_GT(table.Epoch(), 0u);
    EXPECT_GT(sent, 0);
}
