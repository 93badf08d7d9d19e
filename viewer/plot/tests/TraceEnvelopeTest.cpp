// Column spans of lines: the column walk must set exactly the pixels of
// Bresenham's walk one step at a time, and the collector must keep exactly
// the pixels of a polyline inside its clip.

#include "viewer/plot/TraceEnvelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Bresenham's walk a pixel at a time, as the canvas draws a thin line.
void StepWalk(int x0, int y0, int x1, int y1, Pixels& out) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        out.insert({x0, y0});
        if (x0 == x1 && y0 == y1)
            break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

Pixels ColumnWalk(int x0, int y0, int x1, int y1) {
    Pixels out;
    int lastColumn = x0 - (x0 < x1 ? 1 : -1);
    WalkLineColumns(x0, y0, x1, y1, [&](int x, int a, int b) {
        // Columns come once each, in order, next to each other.
        EXPECT_EQ(x, lastColumn + (x0 < x1 ? 1 : -1));
        lastColumn = x;
        for (int y = std::min(a, b); y <= std::max(a, b); ++y)
            out.insert({x, y});
    });
    EXPECT_EQ(lastColumn, x1);
    return out;
}

TEST(WalkLineColumns, SetsTheStepWalksPixelsInEveryDirection) {
    // Every segment between two points of a 15 x 15 grid, and long steep and
    // flat ones.
    for (int x0 = -7; x0 <= 7; ++x0)
        for (int y0 = -7; y0 <= 7; ++y0)
            for (int x1 = -7; x1 <= 7; ++x1)
                for (int y1 = -7; y1 <= 7; ++y1) {
                    Pixels expected;
                    StepWalk(x0, y0, x1, y1, expected);
                    ASSERT_EQ(ColumnWalk(x0, y0, x1, y1), expected)
                        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
                }
    std::uint32_t state = 99u;
    const auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
    };
    for (int i = 0; i < 300; ++i) {
        const int x0 = next(2000), y0 = next(2000);
        const int x1 = i % 2 ? x0 + next(3) : next(2000), y1 = i % 3 ? next(2000) : y0 + next(5);
        Pixels expected;
        StepWalk(x0, y0, x1, y1, expected);
        ASSERT_EQ(ColumnWalk(x0, y0, x1, y1), expected)
            << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    }
}

TEST(ColumnSpanCollector, KeepsThePolylinesPixelsInsideTheClip) {
    // Clip columns 0..39, rows 5..34; lines run in and out of it, break,
    // and come back over columns they have left.
    const std::vector<std::vector<std::pair<int, int>>> lines = {
        {{-20, 10}, {3, 40}, {3, -8}, {4, 20}, {30, 21}, {31, 100}, {60, 6}},
        {{12, 12}},
        {{25, 30}, {10, 6}, {10, 6}, {38, 33}},
        {{-5, -5}, {-1, 50}},
    };
    std::vector<ColumnSpan> spans;
    ColumnSpanCollector collect(0, 5, 39, 34, spans);
    Pixels expected;
    for (const auto& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            collect.Point(PixelPoint{line[i].first, line[i].second});
            if (i == 0)
                expected.insert(line[0]);
            else
                StepWalk(line[i - 1].first, line[i - 1].second, line[i].first, line[i].second, expected);
        }
        collect.Break();
    }
    collect.Finish();
    Pixels inside;
    for (const auto& p : expected)
        if (p.first >= 0 && p.first <= 39 && p.second >= 5 && p.second <= 34)
            inside.insert(p);
    Pixels got;
    for (const ColumnSpan& s : spans) {
        ASSERT_LE(s.top, s.bottom);
        for (int y = s.top; y <= s.bottom; ++y)
            got.insert({s.x, y});
    }
    EXPECT_EQ(got, inside);
    // Joined where they meet: no two neighbouring spans of one column touch.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].x == spans[i - 1].x) {
            EXPECT_TRUE(spans[i].top > spans[i - 1].bottom + 1 || spans[i].bottom < spans[i - 1].top - 1);
        }
    }
}

Pixels PixelsOf(const std::vector<ColumnSpan>& spans) {
    Pixels got;
    for (const ColumnSpan& s : spans) {
        EXPECT_LE(s.top, s.bottom);
        for (int y = s.top; y <= s.bottom; ++y)
            got.insert({s.x, y});
    }
    return got;
}

TEST(ColumnRunsOf, TakesColumnsThatNeverTurnBack) {
    const struct {
        std::vector<int> columns;
        std::vector<std::pair<int, int>> runs; // column, first point
    } cases[] = {
        {{3, 3, 4, 6, 6, 6}, {{3, 0}, {4, 2}, {6, 3}}},
        {{9, 8, 8, 2}, {{9, 0}, {8, 1}, {2, 3}}},
        {{5, 5, 5}, {{5, 0}}},
        {{}, {}},
        {{1, 2, 1}, {}},       // turns back
        {{4, 4, 3, 5}, {}},    // turns back
        {{1, -99, 2}, {}},     // a column missing
    };
    for (const auto& c : cases) {
        std::vector<ColumnRun> runs;
        const bool expected = !(c.runs.empty() && !c.columns.empty());
        EXPECT_EQ(ColumnRunsOf(c.columns.data(), c.columns.size(), -99, runs), expected);
        std::vector<std::pair<int, int>> got;
        for (const ColumnRun& r : runs)
            got.push_back({r.column, r.first});
        EXPECT_EQ(got, c.runs);
    }
}

TEST(MonotoneColumnSpans, KeepsTheCollectorsPixels) {
    // Lines in column order and in reverse, with several points per column,
    // with steps over many columns, steep noise, and parts outside the clip
    // (columns 0..59, rows 10..49).
    std::uint32_t state = 7u;
    const auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    const struct {
        int points, firstColumn, maxStep, direction, rowLow, rowRange;
    } cases[] = {
        {150, 0, 1, 1, 10, 40},    // about 2.5 points a column, inside the clip
        {150, 59, 1, -1, 10, 40},  // the same, right to left
        {40, -10, 4, 1, 0, 60},    // steps over columns, in and out of the clip
        {40, 70, 5, -1, -30, 120}, // from right of the clip, far above and below
        {300, 20, 1, 1, 29, 3},    // nearly flat
        {1, 5, 1, 1, 10, 40},      // one point
        {12, 30, 0, 1, -5, 70},    // one column
        {30, -40, 1, 1, 10, 40},   // wholly left of the clip
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int> columns, rows;
            int x = c.firstColumn;
            for (int j = 0; j < c.points; ++j) {
                if (j > 0)
                    x += c.direction * next(c.maxStep + 1);
                columns.push_back(x);
                rows.push_back(c.rowLow + next(c.rowRange));
            }
            std::vector<ColumnSpan> expected;
            ColumnSpanCollector collect(0, 10, 59, 49, expected);
            for (size_t j = 0; j < columns.size(); ++j)
                collect.Point(PixelPoint{columns[j], rows[j]});
            collect.Finish();
            std::vector<ColumnRun> runs;
            ASSERT_TRUE(ColumnRunsOf(columns.data(), columns.size(), -99999, runs));
            std::vector<ColumnSpan> got;
            MonotoneColumnSpans(runs.data(), runs.size(), rows.size(), rows.data(), 0, 10, 59, 49, got);
            ASSERT_EQ(PixelsOf(got), PixelsOf(expected)) << "case from column " << c.firstColumn << ", round " << round;
            // One span per column, in the line's order of columns: a list
            // in order lets a band of columns find its part by halving.
            for (size_t i = 1; i < got.size(); ++i)
                ASSERT_GT(c.direction * (got[i].x - got[i - 1].x), 0)
                    << "case from column " << c.firstColumn << ", round " << round << ", span " << i;
        }
    }
}

} // namespace

