#pragma once
// Crc32: the checksum of the binary data store file.
//
// A plain MSB-first CRC-32 without reflection: the register starts at 0, each
// byte b updates it as
//     register = (register << 8) ^ table[(register >> 24) ^ b]
// and there is no final XOR. table[i] is i << 24 shifted left eight times,
// XOR-ing in the polynomial whenever a 1 bit falls out at the top.
// With the polynomial 0x04C11DB7 the checksum of "abc" is 0x2C17398C and of
// "123456789" is 0x89A1897F; of nothing it is 0.
//
// The tables for the standard polynomial are built once per process, before
// their first use, and are read-only afterwards; a Crc32 built for another
// polynomial keeps tables of its own. Any number of Crc32 objects may be used
// on different threads at the same time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "datamodel/Array.h"

class Crc32 {
public:
    static constexpr uint32_t kPolynomial = 0x04C11DB7u;

    explicit Crc32(uint32_t polynomial = kPolynomial);

    uint32_t GetPolynomial() const { return m_polynomial; }

    // One byte; returns the new register.
    uint32_t Update(uint8_t byte);
    // Every character of the text, in order (no terminator).
    uint32_t Update(std::string_view text);
    // count bytes from data, in order; nothing for a count of 0 or below.
    uint32_t Update(const void* data, int64_t count);
    // The four bytes of value, least significant first.
    uint32_t UpdateUInt32(uint32_t value);
    // The IEEE bits of each element, as UpdateUInt32, in element order.
    uint32_t Update(const QLIB::Array<float>& values);

    // As if count bytes had been fed whose own checksum (the register of a
    // Crc32 of this polynomial that started at 0 and was fed only them) is
    // partRegister: pieces of an input checksummed apart, perhaps on other
    // threads, are joined in their order. Returns the new register.
    uint32_t Append(uint32_t partRegister, int64_t count);

    // The register, without changing it.
    uint32_t Peek() const { return m_register; }
    // Returns the register and sets it back to 0.
    uint32_t Take();

    // What is built for a polynomial (in Crc32.cpp): 16 tables of 256
    // entries, table 0 the byte table described above and table k advancing a
    // byte by k further bytes (for 16 bytes per step); and the constants of
    // the carry-less-multiply path used for longer inputs on processors that
    // have it (Crc32Fold.cpp). Both give the same register.
    struct Tables;

private:
    uint32_t m_polynomial;
    uint32_t m_register = 0;
    const Tables* m_tables;
    std::shared_ptr<const Tables> m_ownTables; // only for a non-standard polynomial
};
