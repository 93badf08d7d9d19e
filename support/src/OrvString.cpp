/*
 * Keeps a string as one pointer to its text, with a header holding capacity and length just before
 * it in the same block. Short texts take blocks from shared pools, one for each capacity class,
 * and longer ones come from malloc; the stored capacity tells Release which of the two must take
 * the block back. Assign, GetBuffer and FormatV change the content and get a new block from
 * Allocate when they need one. Assigning or formatting an empty text leaves the string with no
 * block. The pools lock themselves, while a string has no lock of its own.
 */
#include "support/OrvString.h"

#include "CLocale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

// ---- FixedBlockPool -------------------------------------------------------
//
// A chunk is one allocation: a link word to the previously allocated chunk,
// then the blocks. A free block's first word links to the next free block.
// Link words are read and written with memcpy since blocks need not be
// pointer-aligned.

namespace {

constexpr size_t kChunkHeader = sizeof(void*);

void* LoadLink(const void* at) {
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void StoreLink(void* at, void* value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

// A free block holds the link to the next one in its own bytes, so a block cannot be smaller than
// a pointer. A chunk has at least one block, since Allocate takes one from the free list right
// after adding a chunk.
FixedBlockPool::FixedBlockPool(uint32_t blockSize, uint32_t blocksPerChunk)
    : m_blockSize(blockSize < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : blockSize),
      m_blocksPerChunk(blocksPerChunk ? blocksPerChunk : 1) {}

FixedBlockPool::~FixedBlockPool() {
    FreeAll();
}

// Hands out the head of the free list and adds a chunk only when that list is empty. Returns null
// when malloc fails, with both lists as they were. The block is not cleared: its first bytes still
// hold the old link.
void* FixedBlockPool::Allocate() {
    OrvCriticalCodeLock hold(m_lock);
    if (m_free == nullptr) {
        // With 8-byte pointers, a chunk of 2048 blocks of 44 bytes takes 2048 * 44 + 8 = 90120
        // bytes.
        size_t bytes = static_cast<size_t>(m_blocksPerChunk) * m_blockSize + kChunkHeader;
        auto* chunk = static_cast<unsigned char*>(std::malloc(bytes));
        if (chunk == nullptr)
            return nullptr;
        StoreLink(chunk, m_chunks);
        m_chunks = reinterpret_cast<Link*>(chunk);
        // Pushed from the last block to the first, so they leave in address order.
        unsigned char* blocks = chunk + kChunkHeader;
        for (uint32_t i = m_blocksPerChunk; i-- > 0;) {
            unsigned char* block = blocks + static_cast<size_t>(i) * m_blockSize;
            StoreLink(block, m_free);
            m_free = reinterpret_cast<Link*>(block);
        }
    }
    void* block = m_free;
    m_free = static_cast<Link*>(LoadLink(block));
    return block;
}

// Puts the block at the head of the list, so it is the next one handed out. The block must come
// from this pool and be given back only once. Its chunk stays allocated until FreeAll.
void FixedBlockPool::Free(void* block) {
    if (block == nullptr)
        return;
    OrvCriticalCodeLock hold(m_lock);
    StoreLink(block, m_free);
    m_free = static_cast<Link*>(block);
}

// Gives back whole chunks, whether or not their blocks were freed, so every block handed out
// earlier is invalid afterwards. With both lists null the pool can be used again: the next
// Allocate adds a chunk.
void FixedBlockPool::FreeAll() {
    OrvCriticalCodeLock hold(m_lock);
    void* chunk = m_chunks;
    while (chunk) {
        // Read before the chunk is freed, since the link lies inside it.
        void* previous = LoadLink(chunk);
        std::free(chunk);
        chunk = previous;
    }
    m_chunks = nullptr;
    m_free = nullptr;
}

size_t FixedBlockPool::ChunkCount() {
    OrvCriticalCodeLock hold(m_lock);
    size_t n = 0;
    for (void* c = m_chunks; c; c = LoadLink(c))
        ++n;
    return n;
}

namespace {

// Each block is its class plus 12 bytes, which must cover the header and the terminator: 32 + 12 =
// 44, 1024 + 12 = 1036. A new class needs a pool here, a value in CapacityClassFor and a case in
// StringPoolFor.
struct StringPools {
    FixedBlockPool p32{44, 2048};
    FixedBlockPool p64{76, 64};
    FixedBlockPool p128{140, 64};
    FixedBlockPool p256{268, 64};
    FixedBlockPool p512{524, 64};
    FixedBlockPool p1024{1036, 64};
};

// Built on first use, so a string made while other static objects are being set up finds its pools
// ready.
StringPools& Pools() {
    static StringPools pools;
    return pools;
}

// Finds the smallest class that holds length characters, the terminator not counted: 32 gives 32,
// 33 gives 64, and 1025 gives 0, which sends OrvString::Allocate to malloc.
uint32_t CapacityClassFor(uint32_t length) {
    for (uint32_t c : {32u, 64u, 128u, 256u, 512u, 1024u})
        if (length <= c)
            return c;
    return 0;
}

const char kEmptyText[1] = {0};

} // namespace

// Also the test of where a block came from: null means malloc. The smallest text sent to malloc
// has 1025 characters and a stored capacity of 1034, so it is not mistaken for a class.
FixedBlockPool* StringPoolFor(uint32_t capacityClass) {
    StringPools& p = Pools();
    switch (capacityClass) {
    case 32:
        return &p.p32;
    case 64:
        return &p.p64;
    case 128:
        return &p.p128;
    case 256:
        return &p.p256;
    case 512:
        return &p.p512;
    case 1024:
        return &p.p1024;
    default:
        return nullptr;
    }
}

// ---- OrvString ------------------------------------------------------------

OrvString::OrvString(const char* text) {
    Assign(text);
}

// Copies by way of c_str(), so a text with a zero byte inside is cut at that byte.
OrvString::OrvString(const OrvString& other) {
    Assign(other.c_str());
}

OrvString& OrvString::operator=(const OrvString& other) {
    if (this != &other)
        Assign(other.c_str());
    return *this;
}

OrvString& OrvString::operator=(const char* text) {
    Assign(text);
    return *this;
}

OrvString::~OrvString() {
    Release();
}

// m_text points just past the header, so stepping back by its size finds it. Null means that the
// string has no block.
OrvString::Header* OrvString::HeaderOf() const {
    return m_text ? reinterpret_cast<Header*>(m_text - sizeof(Header)) : nullptr;
}

// Leaves the string empty, and may be called again since m_text is then null. The capacity in the
// header must still be the one Allocate stored, or the block goes back to the wrong place.
void OrvString::Release() {
    Header* h = HeaderOf();
    if (h == nullptr)
        return;
    if (FixedBlockPool* pool = StringPoolFor(h->capacity))
        pool->Free(h);
    else
        std::free(h);
    m_text = nullptr;
}

// Replaces the block with one for length characters. The old text is lost and the new one is not
// filled in; only the terminator is written.
void OrvString::Allocate(uint32_t length) {
    uint32_t cls = CapacityClassFor(length);
    Header* h = nullptr;
    if (cls) {
        h = static_cast<Header*>(StringPoolFor(cls)->Allocate());
        if (h)
            h->capacity = cls;
    } else {
        // The 9 covers header and terminator, and here capacity means the whole allocation: a
        // length of 2000 stores 2009. SetLength and Assign take the 9 off again to find the room
        // for text.
        size_t bytes = static_cast<size_t>(length) + 9;
        h = static_cast<Header*>(std::malloc(bytes));
        if (h)
            h->capacity = static_cast<uint32_t>(bytes);
    }
    if (h == nullptr)
        throw std::bad_alloc();
    // The old block goes only once the new one is there, so a failed allocation throws with the
    // old text still in place.
    Release();
    h->length = length;
    m_text = reinterpret_cast<char*>(h) + sizeof(Header);
    m_text[length] = '\0';
}

// Gives the caller room for length characters, without keeping the old text. A caller that writes
// a shorter text calls SetLength(-1) afterwards, as FormatV does, to make the stored length match.
char* OrvString::GetBuffer(uint32_t length, bool zeroFill) {
    Allocate(length);
    if (zeroFill)
        std::memset(m_text, 0, length);
    return m_text;
}

// A negative length measures the text up to its first zero byte; other values are cut to the room
// in the block. Without a block nothing happens, so this cannot make an empty string longer.
void OrvString::SetLength(int length) {
    Header* h = HeaderOf();
    if (h == nullptr)
        return;
    uint32_t limit = StringPoolFor(h->capacity) ? h->capacity : h->capacity - 9;
    uint32_t n =
        length < 0 ? static_cast<uint32_t>(std::strlen(m_text)) : static_cast<uint32_t>(length);
    if (n > limit)
        n = limit; // never past the buffer
    h->length = n;
    m_text[n] = '\0';
}

// Null or empty text drops the block. A maximum below 1 means no limit; otherwise at most that
// many characters are taken, so "hello" with 3 becomes "hel".
void OrvString::Assign(const char* text, int maximum) {
    if (text == nullptr || *text == '\0') {
        Release();
        return;
    }
    if (text == m_text)
        return;
    size_t n = std::strlen(text);
    if (maximum >= 1 && static_cast<size_t>(maximum) < n)
        n = static_cast<size_t>(maximum);
    Header* h = HeaderOf();
    bool fits = false;
    if (h) {
        // A pooled block of class 64 has room for 64 characters, a malloc block of capacity 2009
        // for 2000. A shorter text keeps the larger block.
        uint32_t room = StringPoolFor(h->capacity) ? h->capacity : h->capacity - 9;
        // The text may lie inside our own buffer: only reuse it when it does not.
        bool inside = text >= m_text && text <= m_text + h->length;
        fits = n <= room && !inside;
    }
    if (fits) {
        std::memmove(m_text, text, n);
        h->length = static_cast<uint32_t>(n);
        m_text[n] = '\0';
        return;
    }
    std::string copy(text, n); // the source may be released by Allocate
    Allocate(static_cast<uint32_t>(n));
    std::memcpy(m_text, copy.data(), n);
}

// Callers get a valid, terminated text even when there is no block. The pointer holds only until
// the string next changes its block.
const char* OrvString::c_str() const {
    return m_text ? m_text : kEmptyText;
}

uint32_t OrvString::Length() const {
    Header* h = HeaderOf();
    return h ? h->length : 0;
}

// Returns the stored number as it is: the class of a pooled block, but for a malloc block the
// whole allocation, 9 more than the characters it can hold.
uint32_t OrvString::Capacity() const {
    Header* h = HeaderOf();
    return h ? h->capacity : 0;
}

void OrvString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

namespace {

// The digits of a width or precision (none: 0), capped at 10^6 and copied to
// the translation.
long ReadDigits(const char*& p, std::string* translated) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Capping at each digit keeps the multiplication from overflowing, however many digits the
        // format has.
        if (value > 1000000)
            value = 1000000;
        translated->push_back(*p++);
    }
    return value;
}

// Walks one format the way printf reads it, so that the estimate consumes
// the same arguments as the formatting. Also writes a copy of the format
// without the size prefixes this platform's printf does not know ("I64",
// "F", "N").
long EstimateAndTranslate(const char* format, va_list args, std::string* translated) {
    long total = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            translated->push_back(*p++);
            ++total;
            continue;
        }
        translated->push_back(*p++);
        if (*p == '%') {
            translated->push_back(*p++);
            ++total;
            continue;
        }
        long width = 0, precision = -1;
        long extra = 0;
        for (;; ++p) {
            if (*p == '-' || *p == '+' || *p == '0' || *p == ' ') {
                translated->push_back(*p);
            } else if (*p == '#') {
                translated->push_back(*p);
                // Room for a prefix such as 0x, added on top of the item's own estimate.
                extra += 2;
            } else {
                break;
            }
        }
        if (*p == '*') {
            // A width given as an argument has to be taken here, before the value it belongs to,
            // or each later va_arg would read the wrong argument. A negative one asks for left
            // alignment, so only its size counts.
            width = va_arg(args, int);
            if (width < 0)
                width = -width;
            translated->push_back(*p++);
        } else {
            width = ReadDigits(p, translated);
        }
        if (*p == '.') {
            translated->push_back(*p++);
            // A minus sign written in the precision, as in "%.-3d", makes the whole format
            // invalid; FormatV turns the -1 into an error text.
            if (*p == '-')
                return -1;
            if (*p == '*') {
                precision = va_arg(args, int);
                if (precision < 0)
                    precision = -1;
                translated->push_back(*p++);
            } else {
                precision = ReadDigits(p, translated);
            }
        }
        int longs = 0; // 1: long, 2: 64-bit
        bool longDouble = false, shortInt = false;
        for (;;) {
            if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                // The three characters become "ll", so "%I64d" is passed on as "%lld" and the
                // argument is read as long long.
                longs = 2;
                p += 3;
                translated->append("ll");
            } else if (*p == 'l') {
                ++longs;
                translated->push_back(*p++);
            } else if (*p == 'h') {
                shortInt = true;
                translated->push_back(*p++);
            } else if (*p == 'L') {
                longDouble = true;
                translated->push_back(*p++);
            } else if (*p == 'z' || *p == 'j' || *p == 't') {
                longs = 2;
                translated->push_back(*p++);
            } else if (*p == 'F' || *p == 'N') {
                ++p;
            } else {
                break;
            }
        }
        (void)shortInt;
        char conv = *p;
        if (conv == '\0')
            break;
        translated->push_back(*p++);
        long item = 0;
        switch (conv) {
        case 's': {
            const char* s = va_arg(args, const char*);
            // For "%10.2s" with "hello" the length 5 is cut to 2 by the precision, then raised to
            // 10 by the width.
            item = s ? static_cast<long>(std::strlen(s)) : 6;
            if (item < 1)
                item = 1;
            if (precision >= 0 && item > precision)
                item = precision;
            if (item < width)
                item = width;
            break;
        }
        case 'S': {
            const wchar_t* s = va_arg(args, const wchar_t*);
            item = s ? static_cast<long>(std::wcslen(s)) * static_cast<long>(MB_LEN_MAX) : 6;
            if (item < 1)
                item = 1;
            if (item < width)
                item = width;
            break;
        }
        case 'c':
        case 'C':
            (void)va_arg(args, int);
            item = width > 2 ? width : 2;
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (longs >= 2)
                (void)va_arg(args, long long);
            else if (longs == 1)
                (void)va_arg(args, long);
            else
                (void)va_arg(args, int);
            // Adding width and precision can only make the estimate larger than taking the
            // greater: "%40.5d" gives 45, while "%8.3d" gives 11 and is raised to 32.
            item = width + (precision > 0 ? precision : 0);
            if (item < 32)
                item = 32;
            break;
        case 'p':
            (void)va_arg(args, void*);
            item = width + (precision > 0 ? precision : 0);
            if (item < 32)
                item = 32;
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (longDouble)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            item = width + (precision > 0 ? precision : 0);
            if (item < 128)
                item = 128;
            break;
        case 'f':
            if (longDouble)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            item = (precision > 0 ? precision : 0) + 312;
            if (item < 128)
                item = 128;
            if (item < width)
                item = width;
            break;
        case 'n':
            (void)va_arg(args, int*);
            break;
        default:
            break;
        }
        total += item + extra;
    }
    return total;
}

} // namespace

// Walks a copy of args, so the caller can still format with the same list afterwards. The result
// is -1 for an invalid format.
long OrvString::EstimateFormattedLength(const char* format, va_list args) {
    std::string translated;
    va_list copy;
    va_copy(copy, args);
    long n = EstimateAndTranslate(format, copy, &translated);
    va_end(copy);
    return n;
}

void OrvString::FormatV(const char* format, va_list args) {
    if (format == nullptr) {
        Release();
        return;
    }
    std::string translated;
    va_list walk;
    va_copy(walk, args);
    long estimate = EstimateAndTranslate(format, walk, &translated);
    va_end(walk);
    // The string then holds the error message itself, so the caller sees it as the formatted text.
    if (estimate < 0) {
        std::string error = std::string("Format Error: ") + format;
        Assign(error.c_str());
        return;
    }
    // The estimate is the design's upper bound; vsnprintf's own count makes
    // sure nothing can overflow whatever the arguments.
    support::ScopedCLocale classic;
    // Each pass over the arguments uses up its va_list, so estimating, measuring and writing each
    // get a copy of their own.
    va_list measure;
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, translated.c_str(), measure);
    va_end(measure);
    if (needed < 0) {
        Release();
        return;
    }
    // Takes the larger of the two counts: an estimate of 32 for "%d" wins over the 2 characters of
    // "42", so the block is often larger than the text.
    long size = estimate > needed ? estimate : needed;
    if (size > 0x7FFFFFF0L)
        size = needed;
    // Formatted into a new buffer first: an argument may be this string's own text.
    OrvString result;
    char* buffer = result.GetBuffer(static_cast<uint32_t>(size), false);
    va_list write;
    va_copy(write, args);
    std::vsnprintf(buffer, static_cast<size_t>(size) + 1, translated.c_str(), write);
    va_end(write);
    // The buffer was sized by the estimate, so the real length is measured from what was written.
    result.SetLength(-1);
    Release();
    // After Release this string has no block, so the swap hands it the new one and leaves result
    // nothing to free. An empty result is not taken over, and its block goes back with result.
    if (result.Length() > 0)
        std::swap(m_text, result.m_text);
}
