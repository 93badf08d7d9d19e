// Crc32 by folding with carry-less multiplication (PCLMULQDQ).
//
// Polynomials over GF(2), bit i of a word the coefficient of x^i. With the
// register starting at r, the register after the n bytes of a message M
// (first byte highest, its bit 7 highest) is
//     (r * x^(8n) + M * x^32) mod P,   P = x^32 + polynomial,
// which is (M' * x^32) mod P for M' = M with r added to its first four bytes.
//
// Folding: 16 bytes loaded and byte-reversed are a 128-bit polynomial in
// that bit order. Four lanes L0..L3 hold the first 64 bytes; while 64 more
// bytes B0..B3 follow, each lane becomes Lj * x^512 + Bj. Only Lj's residue
// matters, and with Lj = H * x^64 + L (64-bit halves)
//     Lj * x^512 = H * x^576 + L * x^512
//               == H * (x^576 mod P) + L * (x^512 mod P)   (mod P),
// two 64 x 32-bit carry-less products of under 96 bits. The lanes are then
// joined one into the next with x^192 and x^128 (L * x^128 + next lane), and
// the remaining 16-byte blocks folded in the same way. At the end a lane A of
// 128 bits gives the register (A * x^32) mod P:
//   A * x^32 = H * x^96 + L * x^32 == H * (x^96 mod P) + L * x^32 = T (96 bits),
//   T = T1 * x^64 + T0 == T1 * (x^64 mod P) + T0 = U (64 bits),
// and U is reduced by Barrett's method: with U = Uh * x^32 + Ul and
// mu = floor(x^64 / P), the quotient floor(U / P) is exactly
// floor(Uh * mu / x^32) (no carries over GF(2)), so
//     U mod P = low 32 bits of (U + floor(Uh * mu / x^32) * P).
//
// Where the processor has the 512-bit forms (VPCLMULQDQ with AVX-512), inputs
// of 256 bytes or more are folded 16 lanes at a time (four registers of four
// lanes, stepping by x^2048); the registers are joined into one with x^512,
// its four lanes into one with x^384, x^256 and x^128, and the rest goes as
// above.
//
// Every constant is computed here from the polynomial.

#include "Crc32Fold.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QM_CRC32_FOLD 1
#endif

namespace crc32_fold {

namespace {

// x^power mod P.
uint64_t PowerOfX(int power, uint32_t polynomial) {
    uint32_t residue = 1; // x^0
    for (int i = 0; i < power; ++i) {
        residue = (residue & 0x80000000u) ? (residue << 1) ^ polynomial : (residue << 1);
    }
    return residue;
}

// floor(x^64 / P) by long division.
uint64_t QuotientOfX64(uint32_t polynomial) {
    const uint64_t full = (uint64_t{1} << 32) | polynomial; // P
    // The leading step (x^32 * P) leaves polynomial * x^32 as remainder.
    uint64_t quotient = uint64_t{1} << 32;
    uint64_t remainder = uint64_t{polynomial} << 32;
    for (int bit = 63; bit >= 32; --bit) {
        if ((remainder >> bit) & 1u) {
            quotient |= uint64_t{1} << (bit - 32);
            remainder ^= full << (bit - 32);
        }
    }
    return quotient;
}

} // namespace

Constants MakeConstants(uint32_t polynomial) {
    Constants c{};
    const auto pair = [polynomial](uint64_t(&k)[2], int bits) {
        k[0] = PowerOfX(bits, polynomial);
        k[1] = PowerOfX(bits + 64, polynomial);
    };
    pair(c.by2048, 2048);
    pair(c.by512, 512);
    pair(c.by384, 384);
    pair(c.by256, 256);
    pair(c.by128, 128);
    c.last[0] = PowerOfX(64, polynomial);
    c.last[1] = PowerOfX(96, polynomial);
    c.barrett[0] = QuotientOfX64(polynomial);
    c.barrett[1] = (uint64_t{1} << 32) | polynomial;
    return c;
}

#if QM_CRC32_FOLD

namespace {

bool Supports(bool wide) {
    __builtin_cpu_init();
    const bool narrow = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return narrow &&
           (!wide || (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("vpclmulqdq")));
}

bool WideAvailable() {
    static const bool available = Supports(true);
    return available;
}

constexpr int64_t kWideMinimumBytes = 256;

#define QM_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))
#define QM_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx512f,avx512bw,vpclmulqdq")))

// Both halves of the constant pair k (low half for the lane's low 64 bits).
QM_FOLD_TARGET inline __m128i Pair(const uint64_t k[2]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
}

// The byte order of each 16 bytes turned round (for pshufb).
QM_FOLD_TARGET inline __m128i Reverse() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// 16 bytes as a 128-bit polynomial, the first byte highest.
QM_FOLD_TARGET inline __m128i Load(const uint8_t* p, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// A lane times x^k, brought below 96 bits with k's constant pair.
QM_FOLD_TARGET inline __m128i Fold(__m128i lane, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

// Folds the whole 16-byte blocks of data into lane, then returns the register:
// (lane * x^32) mod P, as in the comment at the top.
QM_FOLD_TARGET uint32_t Finish(const Constants& constants, __m128i lane, const uint8_t* data,
                               int64_t count) {
    const __m128i reverse = Reverse();
    const __m128i by128 = Pair(constants.by128);
    for (; count >= 16; data += 16, count -= 16) {
        lane = _mm_xor_si128(Fold(lane, by128), Load(data, reverse));
    }
    const __m128i last = Pair(constants.last);       // low: x^64, high: x^96
    const __m128i barrett = Pair(constants.barrett); // low: mu, high: P
    const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(lane, last, 0x11),
                                    _mm_slli_si128(_mm_move_epi64(lane), 4));
    const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(t, last, 0x01), _mm_move_epi64(t));
    const __m128i quotient =
        _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), barrett, 0x00), 32);
    const __m128i reduced = _mm_xor_si128(u, _mm_clmulepi64_si128(quotient, barrett, 0x10));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(reduced));
}

// Four lanes of 16 bytes; count >= 64.
QM_FOLD_TARGET uint32_t Narrow(const Constants& constants, uint32_t crc, const uint8_t* data,
                               int64_t count) {
    const __m128i reverse = Reverse();
    const __m128i by512 = Pair(constants.by512);
    const __m128i by128 = Pair(constants.by128);

    __m128i l0 = Load(data, reverse);
    __m128i l1 = Load(data + 16, reverse);
    __m128i l2 = Load(data + 32, reverse);
    __m128i l3 = Load(data + 48, reverse);
    l0 = _mm_xor_si128(l0, _mm_set_epi32(static_cast<int>(crc), 0, 0, 0)); // the first 4 bytes
    data += 64;
    count -= 64;
    for (; count >= 64; data += 64, count -= 64) {
        l0 = _mm_xor_si128(Fold(l0, by512), Load(data, reverse));
        l1 = _mm_xor_si128(Fold(l1, by512), Load(data + 16, reverse));
        l2 = _mm_xor_si128(Fold(l2, by512), Load(data + 32, reverse));
        l3 = _mm_xor_si128(Fold(l3, by512), Load(data + 48, reverse));
    }
    __m128i lane = _mm_xor_si128(Fold(l0, by128), l1);
    lane = _mm_xor_si128(Fold(lane, by128), l2);
    lane = _mm_xor_si128(Fold(lane, by128), l3);
    return Finish(constants, lane, data, count);
}

// The 128-bit pair {low, high} in each of the four lanes.
QM_WIDE_TARGET inline __m512i Repeat(uint64_t low, uint64_t high) {
    const auto l = static_cast<long long>(low);
    const auto h = static_cast<long long>(high);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

// 64 bytes as four 128-bit polynomials (lane 0 the first 16 bytes).
QM_WIDE_TARGET inline __m512i Load4(const uint8_t* p, __m512i reverse) {
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

// Each lane times x^k (k's pair in every lane of k), plus next.
QM_WIDE_TARGET inline __m512i Fold4(__m512i lanes, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, k, 0x11), next, 0x96);
}

// Four registers of four lanes; count >= 256.
QM_WIDE_TARGET uint32_t Wide(const Constants& constants, uint32_t crc, const uint8_t* data,
                             int64_t count) {
    const __m512i reverse = Repeat(0x08090A0B0C0D0E0Full, 0x0001020304050607ull); // as Reverse()
    const __m512i by2048 = Repeat(constants.by2048[0], constants.by2048[1]);
    const __m512i by512 = Repeat(constants.by512[0], constants.by512[1]);

    __m512i z0 = Load4(data, reverse);
    __m512i z1 = Load4(data + 64, reverse);
    __m512i z2 = Load4(data + 128, reverse);
    __m512i z3 = Load4(data + 192, reverse);
    const __m512i first = // the register, on the first 4 bytes
        _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0);
    z0 = _mm512_xor_si512(z0, first);
    data += 256;
    count -= 256;
    for (; count >= 256; data += 256, count -= 256) {
        z0 = Fold4(z0, by2048, Load4(data, reverse));
        z1 = Fold4(z1, by2048, Load4(data + 64, reverse));
        z2 = Fold4(z2, by2048, Load4(data + 128, reverse));
        z3 = Fold4(z3, by2048, Load4(data + 192, reverse));
    }
    __m512i z = Fold4(z0, by512, z1);
    z = Fold4(z, by512, z2);
    z = Fold4(z, by512, z3);
    for (; count >= 64; data += 64, count -= 64) {
        z = Fold4(z, by512, Load4(data, reverse));
    }
    // Lanes 0..3 of z (lane 0 the earliest bytes) are worth
    // lane0 * x^384 + lane1 * x^256 + lane2 * x^128 + lane3.
    const uint64_t joinPairs[8] = {constants.by384[0],
                                   constants.by384[1],
                                   constants.by256[0],
                                   constants.by256[1],
                                   constants.by128[0],
                                   constants.by128[1],
                                   0,
                                   0};
    const __m512i join = _mm512_loadu_si512(joinPairs);
    __m512i parts = Fold4(z, join, _mm512_setzero_si512()); // lanes 0..2 moved on
    parts = _mm512_mask_mov_epi64(parts, 0xC0, z);          // lane 3 as it is
    // The four lanes added up, into lane 0. (The all-ones masked forms, as
    // the plain ones draw a false "uninitialized" warning from g++ 12.)
    parts = _mm512_xor_si512(parts, _mm512_maskz_shuffle_i64x2(0xFF, parts, parts, 0x4E)); // 2301
    parts = _mm512_xor_si512(parts, _mm512_maskz_shuffle_i64x2(0xFF, parts, parts, 0xB1)); // 1032
    const __m128i lane = _mm512_maskz_extracti32x4_epi32(0xF, parts, 0);
    return Finish(constants, lane, data, count);
}

#undef QM_FOLD_TARGET
#undef QM_WIDE_TARGET

} // namespace

bool Available() {
    static const bool available = Supports(false);
    return available;
}

uint32_t Update(const Constants& constants, uint32_t crc, const uint8_t* data, int64_t count) {
    if (count >= kWideMinimumBytes && WideAvailable()) {
        return Wide(constants, crc, data, count);
    }
    return Narrow(constants, crc, data, count);
}

#else

bool Available() {
    return false;
}

uint32_t Update(const Constants&, uint32_t crc, const uint8_t*, int64_t) {
    return crc;
}

#endif

} // namespace crc32_fold
