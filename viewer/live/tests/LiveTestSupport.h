#pragma once
// Pieces the live-client tests share: .dsx texts of small stores, point
// blocks in the link's layout, and a recorder of the live events.

#include "viewer/live/LiveClient.h"

#include "datamodel/DataStore.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace livetest {

// A store of one property over "Wavelength" (3 values) and, for a ramp,
// "Temperature -ramp" (2 values); its values are 0 unless filled.
inline DataStore MakeStore(bool ramp, float fill = 0.0f) {
    DataStore store;
    store.title = ramp ? "ramp" : "scan";
    store.AddProperty("CircularDichroism -mdeg");
    Dimension wavelength("Wavelength -iter", 3);
    wavelength[0] = 260.0f;
    wavelength[1] = 250.0f;
    wavelength[2] = 240.0f;
    store.AddDimension(wavelength);
    if (ramp) {
        Dimension temperature("Temperature -ramp", 2);
        temperature[0] = 20.0f;
        temperature[1] = 25.0f;
        store.AddDimension(temperature);
    }
    for (int i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = fill == 0.0f ? 0.0f : fill + static_cast<float>(i);
    }
    return store;
}

inline std::string DsxText(DataStore store, bool headerOnly) {
    std::ostringstream out(std::ios::binary);
    store.WriteQelBinaryX(out, headerOnly);
    return out.str();
}

inline void PutWord(std::string& out, const void* word) {
    unsigned char bytes[4];
    std::memcpy(bytes, word, 4);
    out.append(reinterpret_cast<const char*>(bytes), 4); // the tests run little-endian
}

// One point: the indices, then the values.
inline std::string Point(std::vector<int32_t> indices, std::vector<float> values) {
    std::string out;
    for (int32_t i : indices) {
        PutWord(out, &i);
    }
    for (float v : values) {
        PutWord(out, &v);
    }
    return out;
}

class EventRecorder {
public:
    EventRecorder() { RegisterLiveCallback(&EventRecorder::Callback, Context()); }
    ~EventRecorder() { UnregisterLiveCallback(&EventRecorder::Callback, Context()); }

    std::vector<int> Events() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    int Count(int code) const {
        int n = 0;
        for (int e : Events()) {
            n += e == code;
        }
        return n;
    }
    // Waits (at most timeout) until code has been fired count times.
    bool WaitFor(int code, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (Count(code) < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    uintptr_t Context() { return reinterpret_cast<uintptr_t>(this); }
    static void Callback(uintptr_t context, uintptr_t code, uintptr_t) {
        auto* self = reinterpret_cast<EventRecorder*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_events.push_back(static_cast<int>(code));
    }

    mutable std::mutex m_lock;
    std::vector<int> m_events;
};

} // namespace livetest
