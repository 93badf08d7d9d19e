#include "support/LargeBuffer.h"

#include "support/ParallelFor.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace support {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a buffer comes from the ordinary heap, which keeps what a
// closed window gave back for the next one; the heap returns larger blocks
// to the system at once, so they are taken in huge pages instead.
constexpr std::size_t kMappedFrom = std::size_t(16) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

} // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) {
    if (bytes == 0)
        return;
    if (bytes < kMappedFrom) {
        m_data = std::malloc(bytes);
        if (m_data == nullptr)
            throw std::bad_alloc();
        m_size = bytes;
        return;
    }
    // A mapping a huge page longer than needed, trimmed to start and end on
    // huge-page boundaries, so that every page of it can be a huge one.
    const std::size_t size = RoundUp(bytes, kHugePage);
    const std::size_t length = size + kHugePage;
    void* const raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + length, used = aligned + size;
    if (end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    // Only a wish: without huge pages the buffer is in ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    m_data = reinterpret_cast<void*>(aligned);
    m_size = size;
    m_mapped = true;
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

LargeBuffer::~LargeBuffer() { Release(); }

void LargeBuffer::Reserve(std::size_t bytes) {
    if (bytes <= m_size)
        return;
    LargeBuffer fresh(bytes);
    *this = std::move(fresh);
}

void LargeBuffer::Release() noexcept {
    if (m_data == nullptr)
        return;
    if (m_mapped)
        munmap(m_data, m_size);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
}

namespace {

// Runs row(r, from, to) over words from..to of every row in pieces of about
// 1 MiB (whole rows, or parts of one long row), on several threads for a
// large area: a fresh buffer's pages are then faulted in on every thread at
// once.
template <typename Row> void ForEachPiece(std::size_t width, std::size_t rows, Row row) {
    constexpr std::size_t kPiece = (std::size_t(1) << 20) / sizeof(std::uint32_t);
    const std::size_t area = width * rows;
    if (area == 0)
        return;
    if (area <= kPiece) {
        for (std::size_t r = 0; r < rows; ++r)
            row(r, 0, width);
        return;
    }
    const std::size_t rowsPerPiece = std::max<std::size_t>(kPiece / width, 1);
    const std::size_t partsPerRow = rowsPerPiece == 1 ? (width + kPiece - 1) / kPiece : 1;
    const std::size_t pieces = rowsPerPiece == 1 ? rows * partsPerRow : (rows + rowsPerPiece - 1) / rowsPerPiece;
    ParallelFor(pieces, ThreadsFor(area, 2 * kPiece), [&](std::size_t piece) {
        if (rowsPerPiece == 1) {
            const std::size_t part = piece % partsPerRow;
            row(piece / partsPerRow, part * kPiece, std::min(width, (part + 1) * kPiece));
            return;
        }
        const std::size_t to = std::min(rows, (piece + 1) * rowsPerPiece);
        for (std::size_t r = piece * rowsPerPiece; r < to; ++r)
            row(r, 0, width);
    });
}

} // namespace

void FillWords(std::uint32_t* first, std::size_t width, std::size_t rows, std::size_t stride, std::uint32_t value) {
    ForEachPiece(width, rows, [&](std::size_t r, std::size_t from, std::size_t to) {
        std::fill(first + r * stride + from, first + r * stride + to, value);
    });
}

void CopyWords(std::uint32_t* target, std::size_t targetStride, const std::uint32_t* source,
               std::size_t sourceStride, std::size_t width, std::size_t rows) {
    ForEachPiece(width, rows, [&](std::size_t r, std::size_t from, std::size_t to) {
        std::memcpy(target + r * targetStride + from, source + r * sourceStride + from,
                    (to - from) * sizeof(std::uint32_t));
    });
}

} // namespace support
