#pragma once
// Helpers shared by the DataStore source files.

#include <cstdint>
#include <string>

namespace datastore_detail {

// Products of counts are computed in 64 bits and stop growing here, far above
// any block a store can hold, so they never overflow.
inline constexpr int64_t kSaturated = int64_t{1} << 50;

// a * b for counts; 0 when either is 0 or negative; kSaturated at most.
int64_t MultiplySaturated(int64_t a, int64_t b);

[[noreturn]] void ThrowOutOfBounds(); // "Array out of bounds!"
[[noreturn]] void ThrowValueIndex();  // "Index out-of-range in DPointer::operator[]"
[[noreturn]] void ThrowNotValid();    // "Datastore not valid"

// Widens [low, high] to take in the n values at data; a value that compares
// false (equal, or not a number) leaves an extreme as it is.
void ExtendRange(const float* data, int64_t n, float& low, float& high);

// The text up to its first NUL (what a NUL-ended string in a file holds).
inline std::string UpToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

} // namespace datastore_detail
