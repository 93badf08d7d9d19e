#pragma once
// Little-endian field readers and writers shared by the binary data store
// files. Integers and floats are written byte by byte, least significant byte
// first; texts are 8-bit characters ended by one NUL byte.
//
// The Read* helpers leave the stream failed (and return 0) when the bytes are
// not there; the caller checks the stream. ReadCString throws instead.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// The text a reader throws (as std::runtime_error) for a damaged file.
inline constexpr const char* kCorruptFileText = "The file is corrupt.\n";

// Throws std::runtime_error(kCorruptFileText).
[[noreturn]] void ThrowCorruptFile();

void WriteInt32(std::ostream& out, int32_t value);
void WriteUInt32(std::ostream& out, uint32_t value);
void WriteUInt8(std::ostream& out, uint8_t value);
void WriteFloat(std::ostream& out, float value);
// The text's characters up to its first NUL, then one NUL byte.
void WriteCString(std::ostream& out, const std::string& text);

// n floats from data, in order.
void WriteFloats(std::ostream& out, const float* data, size_t n);

int32_t ReadInt32(std::istream& in);
uint32_t ReadUInt32(std::istream& in);
uint8_t ReadUInt8(std::istream& in);
float ReadFloat(std::istream& in);
// Reads n floats into data; false (stream failed) when the input ends first.
bool ReadFloats(std::istream& in, float* data, size_t n);

// Reads bytes up to a NUL byte (consumed, not kept). Throws
// std::runtime_error("The file is corrupt.\n") when the stream is not good
// afterwards (the text ran into the end of the input).
std::string ReadCString(std::istream& in);

// How many bytes the stream still holds from its read position, or -1 when it
// cannot tell (not seekable, or already failed). The read position and the
// stream state are left as they were.
int64_t RemainingBytes(std::istream& in);

// False when count is negative, or when the stream can tell its remaining
// bytes and count * bytesPerItem of them are not there. True otherwise (also
// when the stream cannot tell). Sizes are computed in 64 bits.
bool CountFits(std::istream& in, int64_t count, int64_t bytesPerItem);

// Throws the corrupt-file error unless CountFits(in, count, bytesPerItem).
void CheckCount(std::istream& in, int64_t count, int64_t bytesPerItem);
