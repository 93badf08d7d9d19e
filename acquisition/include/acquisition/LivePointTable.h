#pragma once
// The live-point table: one row per converted value of a run and one column
// per dimension of the result store, holding that value's position vector.
// The measurement client of the run appends rows as it converts values; the
// live-data server reads the counted rows from its own threads and sends
// them to the viewer.
//
// Publication: a row is written completely before the count that exposes it
// rises (release), and a reader loads the count (acquire) before it reads
// rows below it, so a counted row is always whole.
//
// Runs: Reset starts a run (count 0, a row limit and a column count) and
// bumps the generation. Rows are kept in blocks that are never freed while
// the table lives, so a reset never frees memory a reader is copying; a
// reader that copied across a reset sees the generation change and drops
// what it copied (ReadRows answers false), then starts again from row 0 of
// the new run.
//
// Bounds: a run holds at most the rows given to Reset (twice that for a run
// with a shape, below; also bounded by the table's cell limit). An append past the last row is dropped and counted;
// the run goes on.
//
// Points measured again: a run whose shape (the number of values of each
// dimension) is given to Reset numbers its points. A point measured again
// (a kinetic trace taken again after a pause) gets a new row, so that a
// reader that has passed the point's first row reads it once more and
// sends its new value; Points() counts each point once, Repeated() the rows
// of points measured again. Such a run has room for as many rows again as
// it has points; when that is used up the table is compacted: its rows
// become one row per point measured so far (in point order), Epoch() rises
// and ReadRows tells the reader where its place went (a reader that had
// read every row goes on after the compacted rows, any other starts again
// from row 0 and so reads every point once more). The memory of a run
// stays bounded however often it measures its points again.
//
// One writer at a time appends (the task worker); Reset and Append are
// serialised by a lock of the table's own, which readers never take.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Rows copied out of the table by ReadRows.
struct LivePointRows {
    uint64_t generation = 0; // the run they belong to
    int first = 0;           // index of the first row copied
    int rows = 0;            // rows copied
    int columns = 0;
    int count = 0;                // the table's count when they were read
    int points = 0;               // its points with a row (at most count)
    int capacity = 0;             // the run's points
    // Compactions of the run so far; the last one turned compactedFrom
    // rows into compactedTo.
    uint64_t epoch = 0;
    int compactedFrom = 0;
    int compactedTo = 0;
    std::vector<int32_t> cells;   // rows x columns, row after row
    int32_t At(int row, int column) const {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                     static_cast<size_t>(column)];
    }
};

class LivePointTable {
public:
    // Cells per storage block, and the most blocks the table ever holds.
    static constexpr int64_t kBlockCells = int64_t{1} << 16;
    static constexpr int64_t kMaxBlocks = int64_t{1} << 14;
    static constexpr int64_t kMaxCells = kBlockCells * kMaxBlocks;

    LivePointTable();
    ~LivePointTable();
    LivePointTable(const LivePointTable&) = delete;
    LivePointTable& operator=(const LivePointTable&) = delete;

    // Starts a new run: count 0, room for rows rows (clamped to what the
    // table can hold; negative counts read as 0) of columns cells each.
    // With a shape of columns entries (the values of each dimension), a
    // position vector is counted once per run.
    void Reset(int64_t rows, int columns, std::span<const int> shape = {});

    // Appends one row: the first Columns() positions (missing ones read as
    // -1). True when stored and counted; false when the run is full (nothing
    // changes but Dropped()). In a run with a shape a point that has a row
    // already gets another one (counted by Repeated()), after a compaction
    // when the rows are used up.
    bool Append(std::span<const int32_t> positions);

    // The number of complete rows of the current run (acquire).
    int Count() const { return m_count.load(std::memory_order_acquire); }
    // The points of the current run that have a row: each point once (in a
    // run without a shape, every row).
    int Points() const { return m_points.load(std::memory_order_acquire); }
    // The points of the current run.
    int Capacity() const { return m_capacity.load(std::memory_order_acquire); }
    int Columns() const { return m_columns.load(std::memory_order_acquire); }
    // Rises with every Reset.
    uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }
    // Compactions of the current run.
    uint64_t Epoch() const { return m_epoch.load(std::memory_order_acquire); }
    // Appends refused in the current run because it was full.
    int Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Rows of the current run for points that had a row already.
    int Repeated() const { return m_repeated.load(std::memory_order_relaxed); }

    // Copies up to maxRows counted rows from row first on into out. True with
    // the rows (possibly none) when they all belong to one run and one
    // epoch; false, with out emptied, when a reset or a compaction came in
    // between (read again).
    bool ReadRows(int first, int maxRows, LivePointRows& out) const;

private:
    using Cell = std::atomic<int32_t>;

    // The block for a cell index, allocated by the writer on first use.
    Cell* BlockFor(int64_t cell);
    const Cell* BlockAt(int64_t block) const {
        return m_blocks[static_cast<size_t>(block)].load(std::memory_order_acquire);
    }

    std::mutex m_writer;
    // Even while stable, odd while a reset or a compaction changes the
    // layout.
    std::atomic<uint64_t> m_sequence{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_epoch{0};
    std::atomic<int> m_compactedFrom{0};
    std::atomic<int> m_compactedTo{0};
    std::atomic<int> m_count{0};
    std::atomic<int> m_points{0};
    std::atomic<int> m_capacity{0};
    std::atomic<int> m_columns{0};
    // The rows the current run may hold (the writer's; under m_writer).
    int m_rowLimit = 0;
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_repeated{0};
    std::atomic<Cell*>* m_blocks; // kMaxBlocks entries

    // The writer's record of the points of this run that have a row (one
    // bit per point of the shape, in words allocated on first use); only
    // Reset and Append touch it, under m_writer.
    static constexpr int64_t kWordsPerChunk = 1024;
    // The index of a position vector within the shape; -1 when the run has
    // no shape or a position lies outside it.
    int64_t PointIndex(std::span<const int32_t> positions) const;
    // Whether the point has a row, and marking it.
    bool IsMarked(int64_t index) const;
    void MarkPoint(int64_t index);
    // Rewrites the rows as one row per marked point; false when that makes
    // no room.
    bool Compact();
    std::vector<int64_t> m_shape;
    int64_t m_shapePoints = 0;
    std::vector<std::unique_ptr<uint64_t[]>> m_marks;
};
