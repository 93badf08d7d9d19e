#include "datamodel/Crc32.h"

#include <bit>
#include <cstring>

#include "Crc32Fold.h"

struct Crc32::Tables {
    uint32_t t[16][256];
    crc32_fold::Constants fold;
};

namespace {

constexpr uint32_t ByteSwap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Table 0 is the byte table; table k (k >= 1) gives the contribution of a byte
// that still has k bytes after it in a 16-byte step:
//     t[k][i] = (t[k-1][i] << 8) ^ t[0][t[k-1][i] >> 24].
void BuildTables(uint32_t polynomial, Crc32::Tables& tables) {
    for (uint32_t i = 0; i < 256; ++i) {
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
    tables.fold = crc32_fold::MakeConstants(polynomial);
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

namespace {

// Advances crc over the 16 bytes at p.
inline uint32_t Step16(const uint32_t (*t)[256], uint32_t crc, const uint8_t* p) {
    uint32_t w[4];
    std::memcpy(w, p, 16);
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t c = crc ^ ByteSwap(w[0]);
        return t[15][c >> 24] ^ t[14][(c >> 16) & 0xFF] ^ t[13][(c >> 8) & 0xFF] ^ t[12][c & 0xFF] ^
               t[11][w[1] & 0xFF] ^ t[10][(w[1] >> 8) & 0xFF] ^ t[9][(w[1] >> 16) & 0xFF] ^
               t[8][w[1] >> 24] ^ t[7][w[2] & 0xFF] ^ t[6][(w[2] >> 8) & 0xFF] ^
               t[5][(w[2] >> 16) & 0xFF] ^ t[4][w[2] >> 24] ^ t[3][w[3] & 0xFF] ^
               t[2][(w[3] >> 8) & 0xFF] ^ t[1][(w[3] >> 16) & 0xFF] ^ t[0][w[3] >> 24];
    } else {
        const uint32_t c = crc ^ w[0];
        return t[15][c >> 24] ^ t[14][(c >> 16) & 0xFF] ^ t[13][(c >> 8) & 0xFF] ^ t[12][c & 0xFF] ^
               t[11][w[1] >> 24] ^ t[10][(w[1] >> 16) & 0xFF] ^ t[9][(w[1] >> 8) & 0xFF] ^
               t[8][w[1] & 0xFF] ^ t[7][w[2] >> 24] ^ t[6][(w[2] >> 16) & 0xFF] ^
               t[5][(w[2] >> 8) & 0xFF] ^ t[4][w[2] & 0xFF] ^ t[3][w[3] >> 24] ^
               t[2][(w[3] >> 16) & 0xFF] ^ t[1][(w[3] >> 8) & 0xFF] ^ t[0][w[3] & 0xFF];
    }
}

// a * b modulo the CRC polynomial (bit i is the coefficient of x^i).
uint32_t MultiplyModulo(uint32_t a, uint32_t b, uint32_t polynomial) {
    uint32_t product = 0;
    for (int i = 31; i >= 0; --i) {
        product = (product & 0x80000000u) ? (product << 1) ^ polynomial : (product << 1);
        if ((b >> i) & 1u) {
            product ^= a;
        }
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: what a register is multiplied by when
// that many bytes pass through it.
uint32_t ByteShiftFactor(uint64_t bytes, uint32_t polynomial) {
    uint32_t result = 1;      // x^0
    uint32_t power = 1u << 8; // x^8
    while (bytes > 0) {
        if (bytes & 1u) {
            result = MultiplyModulo(result, power, polynomial);
        }
        power = MultiplyModulo(power, power, polynomial);
        bytes >>= 1;
    }
    return result;
}

// Blocks at least this long are cut into lanes.
constexpr int64_t kLaneThreshold = 1 << 14;
constexpr int kLanes = 4;

} // namespace

uint32_t Crc32::Update(const void* data, int64_t count) {
    if (count <= 0 || data == nullptr) {
        return m_register;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t(*t)[256] = m_tables->t;
    uint32_t crc = m_register;
    if (count >= crc32_fold::kMinimumBytes && crc32_fold::Available()) {
        crc = crc32_fold::Update(m_tables->fold, crc, p, count);
        p += count & ~int64_t{15};
        count &= 15;
    } else if (count >= kLaneThreshold) {
        // Four independent registers over four consecutive pieces keep the
        // processor busy; the pieces' checksums are then joined: running a
        // register over n more bytes multiplies it by x^(8n) and adds the
        // pieces' own checksum (the register is linear).
        const int64_t lane = (count / kLanes) & ~int64_t{15};
        uint32_t r[kLanes] = {crc, 0, 0, 0};
        const uint8_t* q[kLanes] = {p, p + lane, p + 2 * lane, p + 3 * lane};
        for (int64_t done = 0; done < lane; done += 16) {
            r[0] = Step16(t, r[0], q[0] + done);
            r[1] = Step16(t, r[1], q[1] + done);
            r[2] = Step16(t, r[2], q[2] + done);
            r[3] = Step16(t, r[3], q[3] + done);
        }
        const uint32_t factor = ByteShiftFactor(static_cast<uint64_t>(lane), m_polynomial);
        crc = r[0];
        for (int i = 1; i < kLanes; ++i) {
            crc = MultiplyModulo(crc, factor, m_polynomial) ^ r[i];
        }
        p += kLanes * lane;
        count -= kLanes * lane;
    }
    while (count >= 16) {
        crc = Step16(t, crc, p);
        p += 16;
        count -= 16;
    }
    while (count-- > 0) {
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
    }
    m_register = crc;
    return m_register;
}

uint32_t Crc32::Append(uint32_t partRegister, int64_t count) {
    // Feeding bytes is linear in the register: from register r they give
    // r * x^(8 count) plus what they give from 0.
    if (count > 0) {
        m_register = MultiplyModulo(
            m_register, ByteShiftFactor(static_cast<uint64_t>(count), m_polynomial), m_polynomial);
    }
    m_register ^= partRegister;
    return m_register;
}

uint32_t Crc32::UpdateUInt32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Update(bytes, 4);
}

uint32_t Crc32::Update(const QLIB::Array<float>& values) {
    const uint32_t n = values.GetCount();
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
