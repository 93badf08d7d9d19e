/*
 * Holds a block of floats that several DPointers can share until one of them needs to write.
 * Assignment shares the block only when the source is marked shareable and copies it otherwise;
 * Own, called on the writing paths, makes a private copy of a shared block and clears the mark.
 * New blocks go in through Adopt, which keeps owner, data pointer and count in step.
 */
#include "datamodel/DPointer.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kAllocateError = "Error allocating memory for DPointer";
constexpr const char* kReallocateError = "Error (re)allocating memory for DPointer";
constexpr const char* kIndexError = "Index out-of-range in DPointer::operator[]";

// n floats, zeroed unless the caller overwrites them.
std::shared_ptr<float[]> NewBlock(int n, const char* error, bool zeroed = true) {
    // Checked before the cast to size_t, which would turn -1 into an enormous count.
    if (n < 0) {
        throw std::runtime_error(error);
    }
    float* block = zeroed ? new (std::nothrow) float[static_cast<size_t>(n)]()
                          : new (std::nothrow) float[static_cast<size_t>(n)];
    if (!block) {
        throw std::runtime_error(error);
    }
    return std::shared_ptr<float[]>(block);
}

} // namespace

DPointer::DPointer(const DPointer& source) {
    *this = source;
}

DPointer::~DPointer() = default;

void DPointer::Adopt(std::shared_ptr<float[]> block, int32_t count) {
    m_owner = std::move(block);
    m_data = m_owner.get();
    m_count = count;
    m_shareable = false;
}

void DPointer::Own() {
    if (IsShared()) {
        std::shared_ptr<float[]> block = NewBlock(m_count, kReallocateError, false);
        std::copy_n(m_data, m_count, block.get());
        Adopt(std::move(block), m_count);
    }
    // Cleared even when nothing was copied: the caller is about to write or gets a writable
    // pointer, and a later assignment sharing this block would see those writes.
    m_shareable = false;
}

DPointer& DPointer::operator=(const DPointer& source) {
    if (&source == this) {
        return *this;
    }
    if (source.m_shareable && source.m_count > 0) {
        m_owner = source.m_owner;
        m_data = source.m_data;
        m_count = source.m_count;
        m_shareable = true;
        return *this;
    }
    if (source.m_count == 0) {
        Free();
        return *this;
    }
    // The new block is filled before Adopt drops the old one, so a failed allocation leaves this
    // object unchanged.
    std::shared_ptr<float[]> block = NewBlock(source.m_count, kReallocateError, false);
    std::copy_n(source.m_data, source.m_count, block.get());
    Adopt(std::move(block), source.m_count);
    return *this;
}

float* DPointer::Allocate(int n) {
    if (n == 0) {
        Own();
        return m_data;
    }
    Adopt(NewBlock(n, kAllocateError), n); // callers use it on an empty block; never leak one
    return m_data;
}

float* DPointer::Reallocate(int n) {
    if (m_count == 0) {
        return Allocate(n);
    }
    if (n == 0) {
        Free();
        return m_data;
    }
    std::shared_ptr<float[]> block = NewBlock(n, kReallocateError);
    // Keeps the values that fit and leaves the rest zero: growing from 3 to 5 keeps three values
    // and adds two zeros.
    std::copy_n(m_data, std::min(m_count, n), block.get());
    Adopt(std::move(block), n);
    return m_data;
}

// At the same size the block and its values are kept; at another size the new values are
// uninitialised, so the caller must write each one before reading it.
float* DPointer::AllocateForOverwrite(int n) {
    if (n == m_count) {
        Own();
        return m_data;
    }
    if (n == 0) {
        Free();
        return m_data;
    }
    if (n < 0) {
        throw std::runtime_error(kReallocateError);
    }
    Adopt(NewBlock(n, kReallocateError, false), n);
    return m_data;
}

void DPointer::Free() {
    m_owner.reset();
    m_data = nullptr;
    m_count = 0;
    m_shareable = false;
}

void DPointer::Swap(DPointer& other) noexcept {
    std::swap(m_owner, other.m_owner);
    std::swap(m_data, other.m_data);
    std::swap(m_count, other.m_count);
    std::swap(m_shareable, other.m_shareable);
}

void DPointer::Zero() {
    Own();
    std::fill_n(m_data, m_count, 0.0f);
}

float& DPointer::operator[](int64_t i) {
    if (i < 0 || i >= m_count) {
        throw std::runtime_error(kIndexError);
    }
    Own();
    return m_data[i];
}

const float& DPointer::operator[](int64_t i) const {
    if (i < 0 || i >= m_count) {
        throw std::runtime_error(kIndexError);
    }
    return m_data[i];
}
