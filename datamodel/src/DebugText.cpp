/*
 * Holds one process-wide switch for debug text. QM_DEBUG_TEXT sets its first value, read once on
 * first use; SetDebugText replaces it from then on.
 */
#include "datamodel/DebugText.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace datamodel {

namespace {

bool FromEnvironment() {
    const char* value = std::getenv("QM_DEBUG_TEXT");
    // Unset, empty and exactly "0" mean off; "00" or "no" mean on.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& Switch() {
    static std::atomic<bool> on{FromEnvironment()};
    return on;
}

} // namespace

bool DebugTextOn() {
    return Switch().load(std::memory_order_relaxed);
}

void SetDebugText(bool on) {
    Switch().store(on, std::memory_order_relaxed);
}

} // namespace datamodel
