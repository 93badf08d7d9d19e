/*
 * Stores the positions of measured points in rows that one writer at a time appends and readers
 * copy without a lock. Reset sets the layout, Append adds rows under the mutex, and ReadRows
 * compares a sequence number before and after its copy to notice a reset or compaction. Cells lie
 * in blocks allocated on first use and kept until destruction, so a block pointer stays valid for
 * readers. If the shape of the run is known, one bit per point tells repeats from new points, and
 * a full table is compacted to one row per point.
 */
#include "acquisition/LivePointTable.h"

#include <algorithm>
#include <bit>
#include <climits>

// The trailing parentheses start every block pointer at null, which stands for a block not yet
// allocated.
LivePointTable::LivePointTable() : m_blocks(new std::atomic<Cell*>[kMaxBlocks]()) {}

LivePointTable::~LivePointTable() {
    // No reader or writer may still be using the table here, as nothing holds them off while the
    // blocks are deleted.
    for (int64_t b = 0; b < kMaxBlocks; ++b) {
        delete[] m_blocks[b].load(std::memory_order_relaxed);
    }
    delete[] m_blocks;
}

void LivePointTable::Reset(int64_t rows, int columns, std::span<const int> shape) {
    std::lock_guard<std::mutex> hold(m_writer);
    const int cols = std::max(columns, 0);
    int64_t capacity = std::max<int64_t>(rows, 0);
    if (cols > 0) {
        // The division rounds down, so rows times columns cannot exceed kMaxCells.
        capacity = std::min(capacity, kMaxCells / cols);
    }
    capacity = std::min<int64_t>(capacity, INT_MAX);

    // The shape is kept when it names every column and its points can be
    // numbered (each dimension holds values, the product stays small enough
    // to mark one bit per point).
    m_shape.clear();
    m_shapePoints = 0;
    m_marks.clear();
    if (cols > 0 && shape.size() == static_cast<size_t>(cols)) {
        int64_t points = 1;
        for (const int n : shape) {
            // Tested before multiplying, so the product can neither overflow nor pass kMaxCells. A
            // shape of {3, 4} goes from 1 to 3 to 12 points.
            if (n <= 0 || points > kMaxCells / n) {
                points = 0;
                break;
            }
            points *= n;
        }
        if (points > 0) {
            m_shape.assign(shape.begin(), shape.end());
            m_shapePoints = points;
            const int64_t bitsPerChunk = kWordsPerChunk * 64;
            // Rounded up, so one point more than a full chunk takes a second chunk. The chunks
            // themselves stay null until a point in them is marked.
            m_marks.resize(static_cast<size_t>((points + bitsPerChunk - 1) / bitsPerChunk));
        }
    }

    // The sequence is odd while the layout changes. Every store of the
    // layout and of the cells is a release and every load of a reader an
    // acquire, so a reader that sees any of it sees the odd sequence too.
    // A run of numbered points has room for its points measured again: as
    // many rows again as it has points, within what the table can hold.
    int64_t rowLimit = capacity;
    if (m_shapePoints > 0) {
        // A capacity of 100 rows becomes a limit of 200 if the table can hold that many; the outer
        // maximum keeps the limit from falling below the capacity.
        rowLimit = std::min<int64_t>(2 * capacity, cols > 0 ? kMaxCells / cols : 0);
        rowLimit = std::max(std::min<int64_t>(rowLimit, INT_MAX), capacity);
    }
    m_rowLimit = static_cast<int>(rowLimit);

    // An even sequence of 4 becomes 5 during the change and 6 after it. The blocks are not
    // cleared; setting the count to zero is what hides the old rows.
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_release);
    m_generation.store(m_generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_epoch.store(0, std::memory_order_release);
    m_compactedFrom.store(0, std::memory_order_release);
    m_compactedTo.store(0, std::memory_order_release);
    m_count.store(0, std::memory_order_release);
    m_points.store(0, std::memory_order_release);
    m_capacity.store(static_cast<int>(capacity), std::memory_order_release);
    m_columns.store(cols, std::memory_order_release);
    m_dropped.store(0, std::memory_order_relaxed);
    m_repeated.store(0, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

// Numbers a point with the last dimension running fastest: in shape {3, 4}, positions {2, 1} give
// 2 * 4 + 1 = 9. Returns -1 without a shape, with too few positions or with one out of range;
// positions beyond the shape are ignored.
int64_t LivePointTable::PointIndex(std::span<const int32_t> positions) const {
    if (m_shape.empty() || positions.size() < m_shape.size()) {
        return -1;
    }
    int64_t index = 0;
    for (size_t c = 0; c < m_shape.size(); ++c) {
        const int32_t p = positions[c];
        if (p < 0 || p >= m_shape[c]) {
            return -1;
        }
        index = index * m_shape[c] + p;
    }
    return index;
}

// The index must come from PointIndex and not be -1. A null chunk means that no point in its range
// has been marked; within a chunk, bit 70 is bit 6 of word 1.
bool LivePointTable::IsMarked(int64_t index) const {
    const int64_t bitsPerChunk = kWordsPerChunk * 64;
    const std::unique_ptr<uint64_t[]>& chunk = m_marks[static_cast<size_t>(index / bitsPerChunk)];
    if (!chunk) {
        return false;
    }
    const int64_t bit = index % bitsPerChunk;
    return (chunk[static_cast<size_t>(bit / 64)] >> (bit % 64)) & 1u;
}

void LivePointTable::MarkPoint(int64_t index) {
    const int64_t bitsPerChunk = kWordsPerChunk * 64;
    std::unique_ptr<uint64_t[]>& chunk = m_marks[static_cast<size_t>(index / bitsPerChunk)];
    if (!chunk) {
        chunk = std::make_unique<uint64_t[]>(static_cast<size_t>(kWordsPerChunk));
    }
    const int64_t bit = index % bitsPerChunk;
    chunk[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
}

// Rebuilds the rows from the marks alone, so they end up in index order and not in the order
// measured. The caller must hold m_writer.
bool LivePointTable::Compact() {
    if (m_shapePoints <= 0) {
        return false;
    }
    const int columns = m_columns.load(std::memory_order_relaxed);
    const int from = m_count.load(std::memory_order_relaxed);
    // Odd while the rows are rewritten: a reader copying them drops what it
    // copied (every store below is a release, as in Reset).
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_release);
    int row = 0;
    std::vector<int32_t> positions(m_shape.size());
    const int64_t bitsPerChunk = kWordsPerChunk * 64;
    for (size_t c = 0; c < m_marks.size(); ++c) {
        if (!m_marks[c]) {
            continue;
        }
        for (int64_t w = 0; w < kWordsPerChunk; ++w) {
            uint64_t word = m_marks[c][static_cast<size_t>(w)];
            while (word != 0) {
                // Takes the lowest set bit and then clears it: binary 1010 gives bit 1, then bit
                // 3, then ends.
                const int bit = std::countr_zero(word);
                word &= word - 1;
                int64_t index = static_cast<int64_t>(c) * bitsPerChunk + w * 64 + bit;
                // Undoes PointIndex from the last dimension back: in shape {3, 4}, 9 gives 9 % 4 =
                // 1 and then 2 % 3 = 2, so {2, 1}.
                for (size_t d = m_shape.size(); d-- > 0;) {
                    positions[d] = static_cast<int32_t>(index % m_shape[d]);
                    index /= m_shape[d];
                }
                const int64_t base = static_cast<int64_t>(row) * columns;
                // A shape is kept only if it has as many entries as there are columns, so the
                // positions cover every column here.
                for (int k = 0; k < columns; ++k) {
                    const int64_t cell = base + k;
                    BlockFor(cell)[cell % kBlockCells].store(positions[static_cast<size_t>(k)],
                                                              std::memory_order_release);
                }
                ++row;
            }
        }
    }
    // The new epoch tells a reader that row numbers it knew may now hold other points; the two
    // counts give the table's length before and after.
    m_epoch.store(m_epoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_compactedFrom.store(from, std::memory_order_release);
    m_compactedTo.store(row, std::memory_order_release);
    m_count.store(row, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
    // False when the distinct points alone fill the table, so that not even one more row fits.
    return row < m_rowLimit;
}

// Only for the writer: the mutex keeps two callers from both finding null and allocating. The
// release store lets a reader that sees the pointer also see the zeroed cells.
LivePointTable::Cell* LivePointTable::BlockFor(int64_t cell) {
    std::atomic<Cell*>& slot = m_blocks[cell / kBlockCells];
    Cell* block = slot.load(std::memory_order_relaxed);
    if (block == nullptr) {
        block = new Cell[kBlockCells]();
        slot.store(block, std::memory_order_release);
    }
    return block;
}

bool LivePointTable::Append(std::span<const int32_t> positions) {
    std::lock_guard<std::mutex> hold(m_writer);
    const int64_t point = PointIndex(positions);
    const bool again = point >= 0 && IsMarked(point);
    int row = m_count.load(std::memory_order_relaxed);
    // Compaction is tried only when the table is full, and not when it has no rows at all, as with
    // a limit of zero.
    if (row >= m_rowLimit && !(row > 0 && Compact())) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Read again because Compact may have lowered the count.
    row = m_count.load(std::memory_order_relaxed);
    // Marked only after room is found. Marking earlier would make Compact write a row for this
    // point and the code below append a second one, and a dropped point would later pass for a
    // repeat.
    if (point >= 0 && !again) {
        MarkPoint(point);
    }
    const int columns = m_columns.load(std::memory_order_relaxed);
    const int64_t base = static_cast<int64_t>(row) * columns;
    for (int c = 0; c < columns; ++c) {
        const int64_t cell = base + c;
        // Columns for which no position was given hold -1.
        const int32_t value = static_cast<size_t>(c) < positions.size() ? positions[c] : -1;
        // A release: a reader that sees this value also sees every reset
        // before it, and so notices that the run changed under it.
        BlockFor(cell)[cell % kBlockCells].store(value, std::memory_order_release);
    }
    // The row is counted before the point: a reader that sees the point
    // counted (it loads the points first) sees its row too.
    m_count.fetch_add(1, std::memory_order_release);
    // A point that cannot be numbered is not recognised as a repeat, so it counts as new.
    if (again) {
        m_repeated.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_points.fetch_add(1, std::memory_order_release);
    }
    return true;
}

// False means the copy clashed with a change of the table and can be tried again; the output then
// has no cells and zero rows. A start at or beyond the count is no failure and yields zero rows.
bool LivePointTable::ReadRows(int first, int maxRows, LivePointRows& out) const {
    out.cells.clear();
    out.rows = 0;
    const uint64_t before = m_sequence.load(std::memory_order_acquire);
    if (before & 1) {
        return false;
    }
    const uint64_t generation = m_generation.load(std::memory_order_acquire);
    const uint64_t epoch = m_epoch.load(std::memory_order_acquire);
    const int compactedFrom = m_compactedFrom.load(std::memory_order_acquire);
    const int compactedTo = m_compactedTo.load(std::memory_order_acquire);
    const int capacity = m_capacity.load(std::memory_order_acquire);
    const int columns = m_columns.load(std::memory_order_acquire);
    const int points = m_points.load(std::memory_order_acquire);
    const int count = m_count.load(std::memory_order_acquire);
    first = std::max(first, 0);
    // With 10 rows counted, first 8 and maxRows 5, two rows are copied.
    const int rows = std::max(0, std::min(count - first, maxRows));

    bool whole = true;
    out.cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    const int64_t base = static_cast<int64_t>(first) * columns;
    for (size_t i = 0; i < out.cells.size(); ++i) {
        const int64_t cell = base + static_cast<int64_t>(i);
        // Values mixed from two layouts could point past the table, so the range is checked before
        // the sequence gets the chance to reject the copy.
        if (cell >= kMaxCells) {
            whole = false;
            break;
        }
        const Cell* block = BlockAt(cell / kBlockCells);
        if (block == nullptr) {
            whole = false; // a layout of another run
            break;
        }
        out.cells[i] = block[cell % kBlockCells].load(std::memory_order_acquire);
    }
    const uint64_t after = m_sequence.load(std::memory_order_acquire);
    // Append leaves the sequence alone, so rows added during the copy do not spoil it; they are
    // simply not in the count taken above.
    if (!whole || after != before) {
        out.cells.clear();
        return false;
    }
    out.generation = generation;
    out.first = first;
    out.rows = rows;
    out.columns = columns;
    out.count = count;
    out.points = std::min(points, count);
    out.capacity = capacity;
    out.epoch = epoch;
    out.compactedFrom = compactedFrom;
    out.compactedTo = compactedTo;
    return true;
}
