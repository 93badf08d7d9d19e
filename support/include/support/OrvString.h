#pragma once
// A character string whose text lives in pooled blocks of six capacity
// classes (32 .. 1024 characters), or on the heap beyond that.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "support/Locks.h"

// Hands out blocks of one size from chunks it never gives back one by one.
class FixedBlockPool {
public:
    FixedBlockPool(uint32_t blockSize, uint32_t blocksPerChunk);
    ~FixedBlockPool();
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    void* Allocate();     // null when no chunk can be had
    void Free(void* block); // null is ignored
    void FreeAll();

    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t BlocksPerChunk() const { return m_blocksPerChunk; }
    size_t ChunkCount();

private:
    struct Link {
        Link* next;
    };
    uint32_t m_blockSize;
    uint32_t m_blocksPerChunk;
    Link* m_chunks = nullptr;
    Link* m_free = nullptr;
    EZCriticalSection m_lock;
};

// The pool of one capacity class (32, 64, 128, 256, 512 or 1024); null for
// any other capacity.
FixedBlockPool* StringPoolFor(uint32_t capacityClass);

class OrvString {
public:
    OrvString() = default;
    OrvString(const char* text); // NOLINT: converts like a text
    OrvString(const OrvString& other);
    OrvString& operator=(const OrvString& other);
    OrvString& operator=(const char* text);
    virtual ~OrvString();

    void Release();
    // New buffer for length characters; the old contents are not kept.
    void Allocate(uint32_t length);
    char* GetBuffer(uint32_t length, bool zeroFill);
    // -1 takes the text's strlen.
    void SetLength(int length);
    // maximum from 1 to strlen-1 cuts the text; any other maximum copies all.
    void Assign(const char* text, int maximum = 0);

    const char* c_str() const;
    uint32_t Length() const;
    // The capacity word of the buffer: the class for pooled text, the
    // allocation size for heap text, 0 without a buffer.
    uint32_t Capacity() const;
    bool HasBuffer() const { return m_text != nullptr; }

    // printf-style in the C locale; also takes the "I64" size prefix of stored
    // format texts.
    void Format(const char* format, ...);
    void FormatV(const char* format, va_list args);

    // Upper bound of the length printf-style formatting gives; -1 for a
    // precision that begins with a minus sign.
    static long EstimateFormattedLength(const char* format, va_list args);

private:
    struct Header {
        uint32_t length;
        uint32_t capacity;
    };
    Header* HeaderOf() const;
    char* m_text = nullptr;
};
