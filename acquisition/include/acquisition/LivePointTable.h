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
// Bounds: a run holds at most the rows given to Reset (also bounded by the
// table's cell limit). An append past the last row is dropped and counted;
// the run goes on.
//
// Once per point: a run whose shape (the number of values of each
// dimension) is given to Reset holds each position vector at most once. A
// point measured again (a kinetic trace taken again after a pause) keeps
// its one row; the repeated append is refused and counted (Repeated()), so
// the rows always name the points stored, each once.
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
    // changes but Dropped()) or, in a run with a shape, when the position
    // vector has a row already (nothing changes but Repeated()).
    bool Append(std::span<const int32_t> positions);

    // The number of complete rows of the current run (acquire).
    int Count() const { return m_count.load(std::memory_order_acquire); }
    int Capacity() const { return m_capacity.load(std::memory_order_acquire); }
    int Columns() const { return m_columns.load(std::memory_order_acquire); }
    // Rises with every Reset.
    uint64_t Generation() const { return m_sequence.load(std::memory_order_acquire) / 2; }
    // Appends refused in the current run because it was full.
    int Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Appends refused in the current run because the point had a row.
    int Repeated() const { return m_repeated.load(std::memory_order_relaxed); }

    // Copies up to maxRows counted rows from row first on into out. True with
    // the rows (possibly none) when they all belong to one run; false, with
    // out emptied, when a reset came in between (read again).
    bool ReadRows(int first, int maxRows, LivePointRows& out) const;

private:
    using Cell = std::atomic<int32_t>;

    // The block for a cell index, allocated by the writer on first use.
    Cell* BlockFor(int64_t cell);
    const Cell* BlockAt(int64_t block) const {
        return m_blocks[static_cast<size_t>(block)].load(std::memory_order_acquire);
    }

    std::mutex m_writer;
    // Even while stable, odd while a reset changes the layout.
    std::atomic<uint64_t> m_sequence{0};
    std::atomic<int> m_count{0};
    std::atomic<int> m_capacity{0};
    std::atomic<int> m_columns{0};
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
    // Marks the point; false when it was marked already.
    bool MarkPoint(int64_t index);
    std::vector<int64_t> m_shape;
    int64_t m_shapePoints = 0;
    std::vector<std::unique_ptr<uint64_t[]>> m_marks;
};
