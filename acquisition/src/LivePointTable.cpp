#include "acquisition/LivePointTable.h"

#include <algorithm>
#include <climits>

LivePointTable::LivePointTable() : m_blocks(new std::atomic<Cell*>[kMaxBlocks]()) {}

LivePointTable::~LivePointTable() {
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
            m_marks.resize(static_cast<size_t>((points + bitsPerChunk - 1) / bitsPerChunk));
        }
    }

    // The sequence is odd while the layout changes. Every store of the
    // layout and of the cells is a release and every load of a reader an
    // acquire, so a reader that sees any of it sees the odd sequence too.
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_release);
    m_count.store(0, std::memory_order_release);
    m_capacity.store(static_cast<int>(capacity), std::memory_order_release);
    m_columns.store(cols, std::memory_order_release);
    m_dropped.store(0, std::memory_order_relaxed);
    m_repeated.store(0, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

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

bool LivePointTable::MarkPoint(int64_t index) {
    const int64_t bitsPerChunk = kWordsPerChunk * 64;
    std::unique_ptr<uint64_t[]>& chunk = m_marks[static_cast<size_t>(index / bitsPerChunk)];
    if (!chunk) {
        chunk = std::make_unique<uint64_t[]>(static_cast<size_t>(kWordsPerChunk));
    }
    const int64_t bit = index % bitsPerChunk;
    uint64_t& word = chunk[static_cast<size_t>(bit / 64)];
    const uint64_t mask = uint64_t{1} << (bit % 64);
    if (word & mask) {
        return false;
    }
    word |= mask;
    return true;
}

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
    const int row = m_count.load(std::memory_order_relaxed);
    if (row >= m_capacity.load(std::memory_order_relaxed)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const int64_t point = PointIndex(positions);
    if (point >= 0 && !MarkPoint(point)) {
        m_repeated.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const int columns = m_columns.load(std::memory_order_relaxed);
    const int64_t base = static_cast<int64_t>(row) * columns;
    for (int c = 0; c < columns; ++c) {
        const int64_t cell = base + c;
        const int32_t value = static_cast<size_t>(c) < positions.size() ? positions[c] : -1;
        // A release: a reader that sees this value also sees every reset
        // before it, and so notices that the run changed under it.
        BlockFor(cell)[cell % kBlockCells].store(value, std::memory_order_release);
    }
    m_count.fetch_add(1, std::memory_order_release);
    return true;
}

bool LivePointTable::ReadRows(int first, int maxRows, LivePointRows& out) const {
    out.cells.clear();
    out.rows = 0;
    const uint64_t before = m_sequence.load(std::memory_order_acquire);
    if (before & 1) {
        return false;
    }
    const int columns = m_columns.load(std::memory_order_acquire);
    const int count = m_count.load(std::memory_order_acquire);
    first = std::max(first, 0);
    const int rows = std::max(0, std::min(count - first, maxRows));

    bool whole = true;
    out.cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    const int64_t base = static_cast<int64_t>(first) * columns;
    for (size_t i = 0; i < out.cells.size(); ++i) {
        const int64_t cell = base + static_cast<int64_t>(i);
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
    if (!whole || after != before) {
        out.cells.clear();
        return false;
    }
    out.generation = before / 2;
    out.first = first;
    out.rows = rows;
    out.columns = columns;
    out.count = count;
    return true;
}
