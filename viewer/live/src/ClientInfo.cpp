/*
 * Builds the viewer's copy of a live run from what the client thread hands over. Pieces of text
 * are collected until the last one, parsed into a new DataStore and put in place of the old;
 * blocks of binary points are then written into that store. m_storeLock guards the store's
 * contents and m_pointerLock the pointer to it, and code that needs both takes m_storeLock first.
 * The text being collected is under neither lock, so its pieces must come in order from one
 * thread.
 */
#include "viewer/live/ClientInfo.h"

#include "livelink/LiveDataWire.h"
#include "support/Diagnostics.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>
#include <cstdint>

namespace {

// Puts the bytes together lowest first, whatever the host's byte order: 01 02 00 00 gives 513.
// Going through unsigned char keeps bytes above 127 from being sign-extended into the higher ones.
int32_t ReadInt32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(word);
}

float ReadFloat(const char* bytes) {
    const int32_t word = ReadInt32(bytes);
    float value;
    // Copies the bit pattern rather than converting the number: the word 0x3F800000 becomes 1.0.
    std::memcpy(&value, &word, sizeof value);
    return value;
}

int64_t MultiplySaturatedCount(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) {
        return 0;
    }
    // Dividing first means the product is never formed when it would overflow; the result then
    // stays at INT64_MAX.
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

} // namespace

CClientInfo& LiveClientInfo() {
    static CClientInfo info;
    return info;
}

// Cuts at the first zero byte before looking for a separator, so nothing behind the zero can
// influence the result. Both kinds of slash count on every platform: "runs/a\b.dat" gives "b.dat",
// while "runs/" and ".." give an empty string.
std::string LiveFileLeafName(std::string_view name) {
    const size_t zero = name.find('\0');
    if (zero != std::string_view::npos) {
        name = name.substr(0, zero);
    }
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    return std::string(name);
}

// Also discards text collected so far, so the next piece starts a new text; the current store
// stays.
void CClientInfo::SetFileName(std::string name) {
    {
        std::lock_guard<std::mutex> hold(m_nameLock);
        m_fileName = std::move(name);
    }
    m_text.clear();
    m_textTooLong = false;
}

std::string CClientInfo::FileName() const {
    std::lock_guard<std::mutex> hold(m_nameLock);
    return m_fileName;
}

// Returns true only for a last piece whose whole text was parsed; headerOnly matters only in that
// call.
bool CClientInfo::AppendText(std::string_view piece, bool headerOnly, bool last) {
    if (!m_textTooLong) {
        // The first test keeps the subtraction from wrapping. With a limit of 100 and 90 bytes
        // held, a piece of 10 still fits and one of 11 does not.
        if (m_text.size() > m_textLimit || piece.size() > m_textLimit - m_text.size()) {
            support::DiagnosticLine() << "Qel-Data: live data: the data-store text grew beyond " << m_textLimit
                                      << " bytes; it is dropped";
            // Stays set until the last piece, so the remaining pieces are skipped instead of being
            // parsed as a text without its beginning.
            m_textTooLong = true;
            m_text.clear();
            m_text.shrink_to_fit();
        } else {
            m_text.append(piece);
        }
    }
    if (!last) {
        return false;
    }
    std::shared_ptr<DataStore> store;
    if (!m_textTooLong) {
        store = std::make_shared<DataStore>();
        try {
            std::istringstream in(m_text);
            store->ReadQelBinaryX(in, headerOnly);
            // Reaching the end of the text while reading is accepted; a stream that failed before
            // it is treated like an exception from the parser.
            if (!in && !in.eof()) {
                throw std::runtime_error("the text ended early");
            }
            if (headerOnly) {
                // A header holds no history: the entry the store made for
                // itself as it was set up would have a save during the run
                // claim that the viewer acquired the data.
                store->history.Clear();
                // Points the run has not measured yet are missing, not 0.
                const int64_t count = store->values.GetCount();
                float* values = count > 0 ? store->values.GetData() : nullptr;
                std::fill(values, values + (count > 0 ? count : 0), std::numeric_limits<float>::quiet_NaN());
            }
        } catch (const std::exception& e) {
            support::DiagnosticLine() << "Qel-Data: live data: the data-store text of " << m_text.size()
                                      << " bytes cannot be read: " << e.what();
            store.reset();
        }
    }
    m_text.clear();
    m_text.shrink_to_fit();
    m_textTooLong = false;
    {
        std::lock_guard<std::mutex> hold(m_storeLock);
        // m_storeLock waits for an UnpackPoints in progress; m_pointerLock is for Store(), which
        // takes only that one and so is not held up by a long unpack.
        std::lock_guard<std::mutex> pointer(m_pointerLock);
        // After a failed text this is null, and later points are dropped until a new text
        // succeeds.
        m_store = store;
    }
    return store != nullptr;
}

// Returns the number of points written, or 0 when the block is dropped. A point is n int32 indices
// followed by m floats: with 2 dimensions and 3 properties it takes 20 bytes, so 10 points need
// exactly 200.
int CClientInfo::UnpackPoints(std::string_view block, int32_t pointCount) {
    std::lock_guard<std::mutex> hold(m_storeLock);
    if (pointCount <= 0) {
        if (pointCount < 0 || !block.empty()) {
            support::DiagnosticLine() << "Qel-Data: live data: a block of " << block.size() << " bytes for "
                                      << pointCount << " points is dropped";
        }
        return 0;
    }
    if (!m_store) {
        support::DiagnosticLine() << "Qel-Data: live data: " << pointCount
                                  << " points without a live store are dropped";
        return 0;
    }
    DataStore& store = *m_store;
    const int n = store.GetDimensionCount();
    const int m = store.GetPropertyCount();
    const uint64_t pointBytes = 4u * static_cast<uint64_t>(n + m);
    const uint64_t expected = pointBytes * static_cast<uint64_t>(pointCount);
    // Without the zero test, an empty block would match any point count in a store with neither
    // dimensions nor properties. The exact size match keeps the reads below inside the block.
    if (pointBytes == 0 || expected != block.size() ||
        expected > static_cast<uint64_t>(livelink::kTransferBufferSize)) {
        support::DiagnosticLine() << "Qel-Data: live data: a block of " << block.size() << " bytes for "
                                  << pointCount << " points of " << n << " dimensions and " << m
                                  << " properties is dropped";
        return 0;
    }
    // Every index is checked before anything is written: a block is taken
    // whole or not at all.
    for (int32_t p = 0; p < pointCount; ++p) {
        const char* point = block.data() + static_cast<size_t>(p) * pointBytes;
        for (int d = 0; d < n; ++d) {
            const int32_t index = ReadInt32(point + 4 * d);
            if (index < 0 || index >= store.dimensions[d].GetCount()) {
                support::DiagnosticLine() << "Qel-Data: live data: a block with index " << index
                                          << " along dimension " << d << " of "
                                          << store.dimensions[d].GetCount()
                                          << " values is dropped";
                return 0;
            }
        }
    }
    // Each grid point needs m values, so 3 properties on 1000 grid points need 3000. A saturated
    // product makes this check fail rather than pass.
    if (static_cast<int64_t>(store.values.GetCount()) <
        MultiplySaturatedCount(m, store.GetPointCount())) {
        support::DiagnosticLine() << "Qel-Data: live data: the live store has no room for its values; "
                                  << pointCount << " points are dropped";
        return 0;
    }
    QLIB::Array<int> indices(static_cast<uint32_t>(n));
    QLIB::Array<float> values(static_cast<uint32_t>(m));
    for (int32_t p = 0; p < pointCount; ++p) {
        const char* point = block.data() + static_cast<size_t>(p) * pointBytes;
        for (int d = 0; d < n; ++d) {
            indices[d] = ReadInt32(point + 4 * d);
        }
        for (int k = 0; k < m; ++k) {
            values[k] = ReadFloat(point + 4 * (n + k));
        }
        store.SetPoint(indices, values);
    }
    // Set only after the whole block is in the store.
    m_dataReady.store(true);
    return pointCount;
}

bool CClientInfo::HasTemperatureDimension() const {
    std::lock_guard<std::mutex> hold(m_storeLock);
    return m_store && m_store->FindDimension("Temperature", true) >= 0;
}

// The caller's shared_ptr keeps its store alive even after AppendText or Reset has replaced it
// here.
std::shared_ptr<DataStore> CClientInfo::Store() const {
    std::lock_guard<std::mutex> hold(m_pointerLock);
    return m_store;
}

void CClientInfo::TakenSessionClosed(uint64_t value) {
    // Only ever raises the number: with 5 held, 3 changes nothing and 7 is stored. A failed
    // exchange reloads taken, so the loop also ends when another thread has stored a higher value.
    uint64_t taken = m_closedTaken.load();
    while (taken < value && !m_closedTaken.compare_exchange_weak(taken, value)) {
    }
}

// Leaves m_closedTaken alone, so the numbering of closed sessions carries on across a reset.
void CClientInfo::Reset() {
    {
        std::lock_guard<std::mutex> hold(m_storeLock);
        std::lock_guard<std::mutex> pointer(m_pointerLock);
        m_store.reset();
    }
    SetFileName({});
    m_dataReady.store(false);
}
