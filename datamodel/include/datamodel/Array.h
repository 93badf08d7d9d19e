#pragma once
// QLIB::Array<T>: a counted array that either owns compact storage or is a
// strided view into memory somebody else owns (a data store's value block).
// Element i lives at data[i * stride]. Element access is checked and throws
// std::runtime_error("Array out of bounds!") (a std::exception) for an index
// outside 0 .. count - 1.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "datamodel/BinaryIO.h"

namespace QLIB {

inline constexpr const char* kArrayOutOfBoundsText = "Array out of bounds!";

// Copies n elements from source to destination, stepping through each by its
// own stride. The single copy loop behind resize, copy and assignment.
template <class T>
void CopyStrided(T* destination, const T* source, uint32_t n, uint32_t destinationStride,
                 uint32_t sourceStride) {
    for (uint32_t i = 0; i < n; ++i) {
        destination[static_cast<size_t>(i) * destinationStride] =
            source[static_cast<size_t>(i) * sourceStride];
    }
}

template <class T> class Array {
public:
    Array() = default;

    // With external null and count > 0: allocates count value-initialised
    // elements and owns them. With external given: a view of count elements
    // over it, stride apart, that never frees it.
    explicit Array(uint32_t count, T* external = nullptr, uint32_t stride = 1)
        : m_count(count), m_stride(external ? stride : 1), m_owned(external == nullptr),
          m_data(external) {
        if (!external && count > 0) {
            m_data = new T[count]();
        }
    }

    // An owned, compact copy of the source's elements (also of a view).
    Array(const Array& source) : m_count(source.m_count), m_stride(1), m_owned(true) {
        if (m_count > 0) {
            m_data = new T[m_count]();
            CopyStrided(m_data, source.m_data, m_count, 1u, source.m_stride);
        }
    }

    // Takes the source over as it is: an owned array stays owned, a view stays
    // a view of the same memory. The source is left empty.
    Array(Array&& source) noexcept
        : m_count(std::exchange(source.m_count, 0u)), m_stride(std::exchange(source.m_stride, 1u)),
          m_owned(std::exchange(source.m_owned, true)),
          m_data(std::exchange(source.m_data, nullptr)) {}

    virtual ~Array() { Release(); }

    // Owned array: becomes an owned compact copy of the source. View: keeps its
    // count, stride and memory and writes the source's elements into it; a
    // source shorter than the view is refused with "Array out of bounds!"
    // before anything is written; a longer one gives its first count elements.
    Array& operator=(const Array& source) {
        if (&source == this) {
            return *this;
        }
        if (m_owned) {
            T* fresh = source.m_count > 0 ? new T[source.m_count]() : nullptr;
            CopyStrided(fresh, source.m_data, source.m_count, 1u, source.m_stride);
            Release();
            m_data = fresh;
            m_count = source.m_count;
            m_stride = 1;
            m_owned = true;
            return *this;
        }
        if (source.m_count < m_count) {
            throw std::runtime_error(kArrayOutOfBoundsText);
        }
        CopyStrided(m_data, source.m_data, m_count, m_stride, source.m_stride);
        return *this;
    }

    // Same result as copy assignment; an owned source's storage is taken over
    // instead of copied when this array is owned too.
    Array& operator=(Array&& source) {
        if (&source == this) {
            return *this;
        }
        if (!m_owned || !source.m_owned) {
            return *this = static_cast<const Array&>(source);
        }
        Release();
        m_count = std::exchange(source.m_count, 0u);
        m_stride = std::exchange(source.m_stride, 1u);
        m_data = std::exchange(source.m_data, nullptr);
        return *this;
    }

    T& operator[](int64_t i) {
        if (i < 0 || i >= static_cast<int64_t>(m_count)) {
            throw std::runtime_error(kArrayOutOfBoundsText);
        }
        return m_data[static_cast<size_t>(i) * m_stride];
    }
    const T& operator[](int64_t i) const {
        if (i < 0 || i >= static_cast<int64_t>(m_count)) {
            throw std::runtime_error(kArrayOutOfBoundsText);
        }
        return m_data[static_cast<size_t>(i) * m_stride];
    }

    uint32_t GetCount() const { return m_count; }
    uint32_t GetStride() const { return m_stride; }
    bool IsOwned() const { return m_owned; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

    // n new elements holding the first min(count, n) old ones in order;
    // afterwards the array owns compact storage (null when n is 0).
    void Resize(uint32_t n) {
        T* fresh = n > 0 ? new T[n]() : nullptr;
        CopyStrided(fresh, m_data, n < m_count ? n : m_count, 1u, m_stride);
        Release();
        m_data = fresh;
        m_count = n;
        m_stride = 1;
        m_owned = true;
    }

    // Sets every element to 0 through the stride.
    void Zero() requires std::is_arithmetic_v<T> {
        for (uint32_t i = 0; i < m_count; ++i) {
            m_data[static_cast<size_t>(i) * m_stride] = T(0);
        }
    }

    // The elements in order, as a compact vector.
    std::vector<T> ToVector() const {
        std::vector<T> out;
        out.reserve(m_count);
        for (uint32_t i = 0; i < m_count; ++i) {
            out.push_back(m_data[static_cast<size_t>(i) * m_stride]);
        }
        return out;
    }

    // Binary forms (little-endian):
    // floats: int32 count, then count IEEE single values;
    // texts: int32 count, then each text up to its first NUL and one NUL byte.
    void WriteBinary(std::ostream& out) const
        requires(std::is_same_v<T, float> || std::is_same_v<T, std::string>) {
        WriteInt32(out, static_cast<int32_t>(m_count));
        if constexpr (std::is_same_v<T, float>) {
            if (m_stride == 1) {
                WriteFloats(out, m_data, m_count);
                return;
            }
        }
        for (uint32_t i = 0; i < m_count; ++i) {
            if (!out) {
                return;
            }
            const T& e = m_data[static_cast<size_t>(i) * m_stride];
            if constexpr (std::is_same_v<T, float>) {
                WriteFloat(out, e);
            } else {
                WriteCString(out, e);
            }
        }
    }

    // Reads the form WriteBinary writes; afterwards the array owns compact
    // storage. A count that is negative, unreadable, or more than the input
    // still holds throws "The file is corrupt.\n" before anything is
    // allocated, and the array is left as it was; so does an input that ends
    // before the last element.
    void ReadBinary(std::istream& in) requires(std::is_same_v<T, float> ||
                                               std::is_same_v<T, std::string>) {
        const int32_t count = ReadInt32(in);
        if (!in) {
            ThrowCorruptFile();
        }
        // A float takes 4 bytes, a text at least its NUL.
        const int64_t itemBytes = std::is_same_v<T, float> ? 4 : 1;
        CheckCount(in, count, itemBytes);
        const size_t n = static_cast<size_t>(count);
        T* fresh = nullptr;
        if constexpr (std::is_same_v<T, float>) {
            if (RemainingBytes(in) >= 0) {
                // The count is known to fit the input: read straight into place.
                fresh = n > 0 ? new T[n]() : nullptr;
                if (!ReadFloats(in, fresh, n)) {
                    delete[] fresh;
                    ThrowCorruptFile();
                }
            } else {
                // Grown as the input delivers, so that an input that cannot
                // tell its size never makes us allocate for what it lacks.
                std::vector<float> items;
                for (size_t done = 0; done < n;) {
                    const size_t chunk = n - done < 65536 ? n - done : 65536;
                    items.resize(done + chunk);
                    if (!ReadFloats(in, items.data() + done, chunk)) {
                        ThrowCorruptFile();
                    }
                    done += chunk;
                }
                fresh = n > 0 ? new T[n]() : nullptr;
                CopyStrided(fresh, items.data(), static_cast<uint32_t>(n), 1u, 1u);
            }
        } else {
            std::vector<T> items;
            for (size_t i = 0; i < n; ++i) {
                items.push_back(ReadCString(in));
            }
            fresh = n > 0 ? new T[n]() : nullptr;
            for (size_t i = 0; i < n; ++i) {
                fresh[i] = std::move(items[i]);
            }
        }
        Release();
        m_data = fresh;
        m_count = static_cast<uint32_t>(n);
        m_stride = 1;
        m_owned = true;
    }

private:
    void Release() {
        if (m_owned) {
            delete[] m_data;
        }
        m_data = nullptr;
    }

    uint32_t m_count = 0;
    uint32_t m_stride = 1;
    bool m_owned = true;
    T* m_data = nullptr;
};

} // namespace QLIB
