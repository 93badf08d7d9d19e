#pragma once
// DPointer: the owner of a data store's value block (float32 values).
// Failures throw std::runtime_error (a std::exception) with fixed texts.

#include <cstdint>

class DPointer {
public:
    DPointer() = default;
    DPointer(const DPointer& source); // a deep copy
    ~DPointer();

    // Nothing for itself; otherwise Reallocate(source count) and copy every value.
    DPointer& operator=(const DPointer& source);

    // n == 0: returns the current data unchanged. Otherwise allocates n floats
    // (0.0) and returns them; "Error allocating memory for DPointer" when that
    // is not possible (also for a negative n). Meant for an empty block.
    float* Allocate(int n);
    // On an empty block the same as Allocate. Otherwise n > 0: a new block of
    // n floats holding the first min(count, n) old values (new ones 0.0),
    // "Error (re)allocating memory for DPointer" when it cannot be had (also
    // for a negative n); n == 0: frees the block. Returns the data.
    float* Reallocate(int n);
    // A block of n floats whose contents the caller overwrites at once: the
    // current block is kept when it has that size, else replaced by one that
    // is not filled. "Error (re)allocating memory for DPointer" as Reallocate.
    float* AllocateForOverwrite(int n);
    void Free();
    void Zero();
    // Exchanges the blocks of the two (nothing is copied or allocated).
    void Swap(DPointer& other) noexcept;

    // "Index out-of-range in DPointer::operator[]" for i < 0 or i >= count.
    float& operator[](int64_t i);
    const float& operator[](int64_t i) const;

    int32_t GetCount() const { return m_count; }
    float* GetData() { return m_data; }
    const float* GetData() const { return m_data; }

private:
    float* m_data = nullptr;
    int32_t m_count = 0;
};
