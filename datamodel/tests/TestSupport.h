#pragma once
// Small helpers shared by the datamodel tests.

#include <cstdint>
#include <exception>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "datamodel/BinaryIO.h"

namespace test_support {

// What f throws, as text; "(nothing thrown)" when it returns normally.
template <class F> std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// An input that cannot tell how much it still holds.
class UnseekableBuffer : public std::streambuf {
public:
    explicit UnseekableBuffer(std::string bytes) : m_bytes(std::move(bytes)) {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

private:
    std::string m_bytes;
};

// A 32-bit integer as the binary formats store it.
inline std::string Int32Bytes(int32_t v) {
    std::ostringstream out;
    WriteInt32(out, v);
    return out.str();
}

} // namespace test_support
