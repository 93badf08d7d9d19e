#pragma once
// DPointer: the owner of a data store's value block (float32 values).
// Failures throw std::runtime_error (a std::exception) with fixed texts.

#include <cstdint>
#include <memory>

class DPointer {
public:
    DPointer() = default;
    // A copy of the values. A copy of a shared block (Share) shares it until
    // one of the two changes its values; otherwise the values are copied.
    DPointer(const DPointer& source);
    ~DPointer();

    // Nothing for itself; otherwise this block becomes a copy of the source's
    // values (shared, as the copy constructor shares).
    DPointer& operator=(const DPointer& source);

    // Lets copies share this block (no values are copied) until one of them
    // writes: every access that may write (the non-const accessors,
    // Allocate and the others) first takes a block of its own and ends the
    // sharing for that block. Only for a block that no one holds a writable
    // pointer into, such as one a reader has just filled.
    void Share() { m_shareable = m_count > 0; }
    // Whether another DPointer holds this very block.
    bool IsShared() const { return m_owner && m_owner.use_count() > 1; }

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
    float* GetData() {
        Own();
        return m_data;
    }
    const float* GetData() const { return m_data; }

private:
    // A block of its own before a write; the block is no longer shareable.
    void Own();
    void Adopt(std::shared_ptr<float[]> block, int32_t count);

    std::shared_ptr<float[]> m_owner;
    float* m_data = nullptr;
    int32_t m_count = 0;
    bool m_shareable = false;
};
