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

void LivePointTable::Reset(int64_t rows, int columns) {
    std::lock_guard<std::mutex> hold(m_writer);
    const int cols = std::max(columns, 0);
    int64_t capacity = std::max<int64_t>(rows, 0);
    if (cols > 0) {
        capacity = std::min(capacity, kMaxCells / cols);
    }
    capacity = std::min<int64_t>(capacity, INT_MAX);

    // The sequence is odd while the layout changes. Every store of the
    // layout and of the cells is a release and every load of a reader an
    // acquire, so a reader that sees any of it sees the odd sequence too.
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_release);
    m_count.store(0, std::memory_order_release);
    m_capacity.store(static_cast<int>(capacity), std::memory_order_release);
    m_columns.store(cols, std::memory_order_release);
    m_dropped.store(0, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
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
