/*
 * Computes a running 32-bit CRC, most significant bit first, sixteen bytes per step while enough
 * data is left and one byte at a time for the rest. The constructor picks shared or own lookup
 * tables for the polynomial, the Update calls carry the register from one to the next, and Take
 * hands out the result and clears it. Because the register is the only state that changes between
 * calls, data split over several calls gives the same value as one call.
 */
#include "datamodel/Crc32.h"

#include <bit>
#include <cstring>

namespace {

// Table 0 is the byte table; table k (k >= 1) gives the contribution of a byte
// that still has k bytes after it in a 16-byte step:
//     t[k][i] = (t[k-1][i] << 8) ^ t[0][t[k-1][i] >> 24].
void BuildTables(uint32_t polynomial, Crc32::Tables& tables) {
    for (uint32_t i = 0; i < 256; ++i) {
        // The byte index starts in the top bits, so for i = 1 seven shifts bring it to bit 31 and
        // the eighth leaves the polynomial itself in t[0][1].
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ polynomial : (c << 1);
        }
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 16; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables.t[k - 1][i];
            tables.t[k][i] = (previous << 8) ^ tables.t[0][previous >> 24];
        }
    }
}

const Crc32::Tables& StandardTables() {
    // Built completely on first use (thread-safe initialisation), never changed.
    static const Crc32::Tables* const tables = [] {
        auto* built = new Crc32::Tables;
        BuildTables(Crc32::kPolynomial, *built);
        return built;
    }();
    return *tables;
}

} // namespace

Crc32::Crc32(uint32_t polynomial) : m_polynomial(polynomial) {
    if (polynomial == kPolynomial) {
        m_tables = &StandardTables();
    } else {
        auto own = std::make_shared<Tables>();
        BuildTables(polynomial, *own);
        // m_tables is a plain pointer, so m_ownTables must hold these tables for as long as it is
        // used.
        m_ownTables = own;
        m_tables = own.get();
    }
}

uint32_t Crc32::Update(uint8_t byte) {
    m_register = (m_register << 8) ^ m_tables->t[0][(m_register >> 24) ^ byte];
    return m_register;
}

uint32_t Crc32::Update(std::string_view text) {
    return Update(text.data(), static_cast<int64_t>(text.size()));
}

uint32_t Crc32::Update(const void* data, int64_t count) {
    if (count <= 0 || data == nullptr) {
        return m_register;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t(*t)[256] = m_tables->t;
    uint32_t crc = m_register;
    while (count >= 16) {
        // The first four bytes meet the register; the other twelve are
        // looked up on their own.
        const uint32_t c = crc ^ ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                  (uint32_t(p[2]) << 8) | uint32_t(p[3]));
        crc = t[15][c >> 24] ^ t[14][(c >> 16) & 0xFF] ^ t[13][(c >> 8) & 0xFF] ^
              t[12][c & 0xFF] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
              t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
              t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += 16;
        count -= 16;
    }
    while (count-- > 0) {
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
    }
    m_register = crc;
    return m_register;
}

// Feeds the low byte first whatever the host's byte order: 0x01020304 goes in as 04 03 02 01.
uint32_t Crc32::UpdateUInt32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 24)};
    return Update(bytes, 4);
}

uint32_t Crc32::Update(const QLIB::Array<float>& values) {
    const uint32_t n = values.GetCount();
    // On a little-endian host contiguous floats already lie in the byte order UpdateUInt32 makes,
    // so the block goes in whole with the same result as the loop below.
    if constexpr (std::endian::native == std::endian::little) {
        if (values.GetStride() == 1 && n > 0) {
            return Update(values.GetData(), static_cast<int64_t>(n) * 4);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        UpdateUInt32(std::bit_cast<uint32_t>(values[i]));
    }
    return m_register;
}

uint32_t Crc32::Take() {
    const uint32_t value = m_register;
    m_register = 0;
    return value;
}
