/*
 * Reads and writes numbers, float arrays and NUL-ended strings as bytes, low byte first whatever
 * the machine's own order. The single-value functions go through WriteLE and ReadLE, and floats
 * travel as their 32-bit pattern. A short numeric read does not throw by itself but leaves the
 * stream failed for the caller to test, while ReadCString and CheckCount report through
 * ThrowCorruptFile. RemainingBytes gives CountFits the bytes left, against which a count is
 * judged.
 */
#include "datamodel/BinaryIO.h"

#include <bit>
#include <stdexcept>

void ThrowCorruptFile() {
    throw std::runtime_error(kCorruptFileText);
}

namespace {

// The buffer limits bytes to 4. The value 0x01020304 with 4 bytes goes out as 04 03 02 01.
void WriteLE(std::ostream& out, uint32_t value, int bytes) {
    char buffer[4];
    for (int i = 0; i < bytes; ++i) {
        buffer[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
    out.write(buffer, bytes);
}

uint32_t ReadLE(std::istream& in, int bytes) {
    unsigned char buffer[4] = {};
    in.read(reinterpret_cast<char*>(buffer), bytes);
    // The 0 for a failed read looks like a stored 0; only the stream's state tells them apart.
    if (!in) {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(buffer[i]) << (8 * i);
    }
    return value;
}

} // namespace

void WriteInt32(std::ostream& out, int32_t value) {
    WriteLE(out, static_cast<uint32_t>(value), 4);
}

void WriteUInt32(std::ostream& out, uint32_t value) {
    WriteLE(out, value, 4);
}

void WriteUInt8(std::ostream& out, uint8_t value) {
    WriteLE(out, value, 1);
}

void WriteFloat(std::ostream& out, float value) {
    WriteLE(out, std::bit_cast<uint32_t>(value), 4);
}

namespace {
constexpr size_t kChunkFloats = 16384;
} // namespace

void WriteFloats(std::ostream& out, const float* data, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        // The values in memory are already the bytes of the file.
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * 4));
        return;
    }
    // The buffer keeps the stack use at 65536 bytes: 40000 floats go out in chunks of 16384, 16384
    // and 7232. A failed stream ends the loop early.
    char buffer[kChunkFloats * 4];
    for (size_t done = 0; done < n && out;) {
        const size_t chunk = n - done < kChunkFloats ? n - done : kChunkFloats;
        for (size_t i = 0; i < chunk; ++i) {
            const uint32_t bits = std::bit_cast<uint32_t>(data[done + i]);
            for (int b = 0; b < 4; ++b) {
                buffer[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFFu);
            }
        }
        out.write(buffer, static_cast<std::streamsize>(chunk * 4));
        done += chunk;
    }
}

// When this returns false, part of data may already be overwritten. With n of 0 nothing is read,
// and the result is the state the stream already had.
bool ReadFloats(std::istream& in, float* data, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n > 0) {
            in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(n * 4));
        }
        return static_cast<bool>(in);
    }
    unsigned char buffer[kChunkFloats * 4];
    for (size_t done = 0; done < n;) {
        const size_t chunk = n - done < kChunkFloats ? n - done : kChunkFloats;
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(chunk * 4));
        if (!in) {
            return false;
        }
        for (size_t i = 0; i < chunk; ++i) {
            const unsigned char* p = buffer + 4 * i;
            const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 |
                                  static_cast<uint32_t>(p[3]) << 24;
            data[done + i] = std::bit_cast<float>(bits);
        }
        done += chunk;
    }
    return static_cast<bool>(in);
}

void WriteCString(std::ostream& out, const std::string& text) {
    // ReadCString stops at the first NUL, so anything written after an inner one would be taken
    // for the next field.
    const auto nul = text.find('\0');
    const size_t length = nul == std::string::npos ? text.size() : nul;
    out.write(text.data(), static_cast<std::streamsize>(length));
    out.put('\0');
}

int32_t ReadInt32(std::istream& in) {
    return static_cast<int32_t>(ReadLE(in, 4));
}

uint32_t ReadUInt32(std::istream& in) {
    return ReadLE(in, 4);
}

uint8_t ReadUInt8(std::istream& in) {
    return static_cast<uint8_t>(ReadLE(in, 1));
}

float ReadFloat(std::istream& in) {
    return std::bit_cast<float>(ReadLE(in, 4));
}

std::string ReadCString(std::istream& in) {
    std::string text;
    std::istream::sentry guard(in, true); // sets failbit on a stream that is not good
    if (guard) {
        std::streambuf* buffer = in.rdbuf();
        for (;;) {
            // Taking bytes straight from the buffer does not look past the NUL, so a string that
            // ends the file leaves the stream good. An end before the NUL leads to the throw
            // below.
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit | std::ios::failbit);
                break;
            }
            if (c == 0) {
                break;
            }
            text.push_back(static_cast<char>(c));
        }
    }
    if (!in.good()) {
        ThrowCorruptFile();
    }
    return text;
}

// Returns -1 when the length cannot be known: a failed stream, no buffer, or one that cannot seek.
// Seeking on the buffer leaves the stream's own flags alone.
int64_t RemainingBytes(std::istream& in) {
    if (!in) {
        return -1;
    }
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) {
        return -1;
    }
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) {
        return -1;
    }
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    // The position is put back before end is tested, so the path with a failed seek restores it
    // too.
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1)) {
        return -1;
    }
    const int64_t remaining = static_cast<int64_t>(end - here);
    return remaining < 0 ? 0 : remaining;
}

bool CountFits(std::istream& in, int64_t count, int64_t bytesPerItem) {
    if (count < 0) {
        return false;
    }
    const int64_t remaining = RemainingBytes(in);
    if (remaining < 0) {
        return true;
    }
    if (bytesPerItem <= 0) {
        return true;
    }
    // Dividing avoids the overflow that count * bytesPerItem could have: with 100 bytes left and 8
    // per item, 100 / 8 is 12, so 12 fits and 13 does not.
    return count <= remaining / bytesPerItem;
}

// A stream of unknown length passes this check, so the reads that follow must still be tested.
void CheckCount(std::istream& in, int64_t count, int64_t bytesPerItem) {
    if (!CountFits(in, count, bytesPerItem)) {
        ThrowCorruptFile();
    }
}
