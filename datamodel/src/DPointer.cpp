#include "datamodel/DPointer.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kAllocateError = "Error allocating memory for DPointer";
constexpr const char* kReallocateError = "Error (re)allocating memory for DPointer";
constexpr const char* kIndexError = "Index out-of-range in DPointer::operator[]";

float* NewBlock(int n, const char* error) {
    if (n < 0) {
        throw std::runtime_error(error);
    }
    float* block = new (std::nothrow) float[static_cast<size_t>(n)]();
    if (!block) {
        throw std::runtime_error(error);
    }
    return block;
}

} // namespace

DPointer::DPointer(const DPointer& source) {
    *this = source;
}

DPointer::~DPointer() {
    Free();
}

DPointer& DPointer::operator=(const DPointer& source) {
    if (&source == this) {
        return *this;
    }
    Reallocate(source.m_count);
    std::copy_n(source.m_data, source.m_count, m_data);
    return *this;
}

float* DPointer::Allocate(int n) {
    if (n == 0) {
        return m_data;
    }
    float* block = NewBlock(n, kAllocateError);
    delete[] m_data; // callers use it on an empty block; never leak one
    m_data = block;
    m_count = n;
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
    float* block = NewBlock(n, kReallocateError);
    std::copy_n(m_data, std::min(m_count, n), block);
    delete[] m_data;
    m_data = block;
    m_count = n;
    return m_data;
}

float* DPointer::AllocateForOverwrite(int n) {
    if (n == m_count) {
        return m_data;
    }
    if (n == 0) {
        Free();
        return m_data;
    }
    if (n < 0) {
        throw std::runtime_error(kReallocateError);
    }
    float* block = new (std::nothrow) float[static_cast<size_t>(n)];
    if (!block) {
        throw std::runtime_error(kReallocateError);
    }
    delete[] m_data;
    m_data = block;
    m_count = n;
    return m_data;
}

void DPointer::Free() {
    delete[] m_data;
    m_data = nullptr;
    m_count = 0;
}

void DPointer::Swap(DPointer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_count, other.m_count);
}

void DPointer::Zero() {
    std::fill_n(m_data, m_count, 0.0f);
}

float& DPointer::operator[](int64_t i) {
    if (i < 0 || i >= m_count) {
        throw std::runtime_error(kIndexError);
    }
    return m_data[i];
}

const float& DPointer::operator[](int64_t i) const {
    if (i < 0 || i >= m_count) {
        throw std::runtime_error(kIndexError);
    }
    return m_data[i];
}
