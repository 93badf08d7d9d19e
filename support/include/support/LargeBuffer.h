#pragma once
// Memory for large pictures. A fresh picture of a large window touches tens
// of megabytes of new memory, and in pages of 4 KiB that first touch costs
// more than drawing the picture. A buffer of 16 MiB or more is taken in huge
// pages where the system offers them (a few faults instead of thousands), a
// smaller one from the heap; neither is filled by the allocation, and the
// first fill of a large area is shared out between threads.

#include <cstddef>
#include <cstdint>

namespace support {

class LargeBuffer {
public:
    LargeBuffer() noexcept = default;
    // At least `bytes`, uninitialised. Throws std::bad_alloc.
    explicit LargeBuffer(std::size_t bytes);
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer();

    void* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    // At least `bytes`: the buffer is kept when it is large enough, else
    // replaced by a new one (its contents are not kept). Throws
    // std::bad_alloc, leaving the buffer as it was.
    void Reserve(std::size_t bytes);
    void Release() noexcept;

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false; // from mmap (else from malloc)
};

// Sets `rows` rows of `width` 32-bit words, each row `stride` words after
// the one before, to value; a large area on several threads.
void FillWords(std::uint32_t* first, std::size_t width, std::size_t rows, std::size_t stride, std::uint32_t value);

// Copies `rows` rows of `width` 32-bit words from source to target, each row
// `targetStride` (`sourceStride`) words after the one before; a large area
// on several threads.
void CopyWords(std::uint32_t* target, std::size_t targetStride, const std::uint32_t* source,
               std::size_t sourceStride, std::size_t width, std::size_t rows);

} // namespace support
