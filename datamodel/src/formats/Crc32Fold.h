#pragma once
// The carry-less-multiply path of Crc32 (see Crc32Fold.cpp for the method).

#include <cstdint>

namespace crc32_fold {

// Residues of powers of x modulo P = x^32 + polynomial (bit i is the
// coefficient of x^i), computed from the polynomial when its tables are built.
// Each pair is {x^k, x^(k+64)}: what the low and the high half of a 128-bit
// lane are multiplied by to move the lane k bits on.
struct Constants {
    uint64_t by2048[2];  // 16 lanes step over the next 256 bytes
    uint64_t by512[2];   // four lanes step over the next 64 bytes
    uint64_t by384[2];   // } four lanes joined into one
    uint64_t by256[2];   // }
    uint64_t by128[2];   // one lane steps over the next 16 bytes
    uint64_t last[2];    // x^64, x^96: a lane times x^32 brought down to 64 bits
    uint64_t barrett[2]; // floor(x^64 / P) (33 bits) and P itself (33 bits)
};

Constants MakeConstants(uint32_t polynomial);

// Whether this processor has the instructions (checked once; the 512-bit
// forms, where it has them too, are used for inputs of 256 bytes or more).
bool Available();

// The shortest input Update takes; shorter ones are left to the tables.
constexpr int64_t kMinimumBytes = 64;

// Advances the register crc over the whole 16-byte blocks of data (count /
// 16 of them; count >= kMinimumBytes) and returns it; the count % 16 bytes
// after them are left to the caller. Only when Available().
uint32_t Update(const Constants& constants, uint32_t crc, const uint8_t* data, int64_t count);

} // namespace crc32_fold
