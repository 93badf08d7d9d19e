#pragma once
// Access to the stand-in card libraries built for these tests.

#include "StubCard.h"

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace eutest {

inline const char* kStubUsb = QM_STUB_CARD_USB;
inline const char* kStubSim = QM_STUB_CARD_SIM;
inline const char* kStubNoVersion = QM_STUB_CARD_NO_VERSION;
inline const char* kStubNoFinalise = QM_STUB_CARD_NO_FINALISE;
inline const char* kMissingLibrary = "/nonexistent/folder/KORALUSB.so";

// The state of one stub variant. The tests keep their own reference to the
// library, so its state survives the binding's unloading and is reset here.
inline StubCardState& Stub(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("stub not found: ") + path);
    auto state = reinterpret_cast<StubCard_state_t>(dlsym(handle, "StubCard_state"));
    if (!state)
        throw std::runtime_error("stub without state");
    return *state();
}

inline void ResetStub(const char* path) {
    std::memset(&Stub(path), 0, sizeof(StubCardState));
}

inline void Script(StubScript& s, std::initializer_list<int32_t> results, int32_t fallback) {
    s.length = 0;
    s.next = 0;
    for (int32_t r : results)
        s.results[s.length++] = r;
    s.fallback = fallback;
}

} // namespace eutest
