/*
 * Carries events from engines and clients to their subscribers, and holds the state names, the
 * lock shared by running acquisitions and the auto shutter flag. Each event number has its own
 * register; subscribing, unsubscribing and firing look it up under one lock. An unknown number
 * finds no register and is ignored without an error. ResetAcquireEvents puts the registers and the
 * flag back to their initial condition.
 */
#include "acquisition/AcquireEvents.h"

#include "datamodel/PropertyEntries.h"
#include "support/CText.h"

#include <memory>

std::atomic<int> AutoShutterFlag{0};

namespace {

// Indexed by state number, so the order here has to follow the state constants.
constexpr const char* kStateNames[] = {
    "Initialising",
    "Changing Concentration",
    "Changing Volume",
    "Stirring",
    "Stopping Stirring",
    "Smooth Temperature Ramp",
    "Going To Temperature",
    "Reached Temperature",
    "Changing Cell Position",
    "Waiting",
    "Moving to first Wavelength",
    "Going To Wavelength",
    "Reached Wavelength",
    "Opening Shutter",
    "Pre-scan delay",
    "AutoPM'ing",
    "Reached Target Signal",
    "PreAcquisition",
    "PreTrigger",
    "Discharging Waste",
    "Discharged Waste",
    "Adaptive",
    "Starting Acquisition",
    "Acquiring Data",
    "Acquired Data",
    "Drive Profiles",
    "Finalising",
    "End",
    "Paused",
};
constexpr int kStateCount = static_cast<int>(sizeof(kStateNames) / sizeof(kStateNames[0]));
// Catches a name that was added or left out, but not two names in the wrong order.
static_assert(kStateCount == StatePaused + 1);

// The three registries. Their own lock (re-entrant, so that a callback may
// subscribe or unsubscribe) is taken inside AcquireCriticalSection and never
// the other way round: subscribing from the window thread never waits for
// an engine step.
struct Registries {
    std::recursive_mutex lock;
    std::unique_ptr<CBRegister> client[kClientEventCount];
    std::unique_ptr<CBRegister> engine[kEngineEventCount];
    std::unique_ptr<CBRegister> error;

    // Filling the slots at once means that a valid number finds a register from the start.
    Registries() { Clear(); }
    void Clear() {
        for (auto& r : client) {
            r = std::make_unique<CBRegister>();
        }
        for (auto& r : engine) {
            r = std::make_unique<CBRegister>();
        }
        error = std::make_unique<CBRegister>();
    }
    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // ends: -1 becomes 4294967295 where int has 32 bits.
    CBRegister* Client(int id) {
        return static_cast<unsigned>(id) < static_cast<unsigned>(kClientEventCount)
                   ? client[id].get()
                   : nullptr;
    }
    CBRegister* Engine(int id) {
        // Errors have a register of their own outside the array, so their number is tested before
        // the range.
        if (id == EngineEventError) {
            return error.get();
        }
        return static_cast<unsigned>(id) < static_cast<unsigned>(kEngineEventCount)
                   ? engine[id].get()
                   : nullptr;
    }
};

// Built on first use, which makes it ready even for a caller that runs during static
// initialisation, and C++ guarantees that two threads cannot build it twice.
Registries& TheRegistries() {
    static Registries registries;
    return registries;
}

// A null register comes from an unknown event number; the request is then dropped.
void Subscribe(CBRegister* reg, AcquireEventCallback callback, uintptr_t context) {
    if (reg != nullptr) {
        reg->Register(callback, context);
    }
}

void Unsubscribe(CBRegister* reg, AcquireEventCallback callback, uintptr_t context) {
    if (reg != nullptr) {
        reg->Unregister(callback, context);
    }
}

void Fire(CBRegister* reg, uint32_t a, uint32_t b) {
    if (reg != nullptr) {
        reg->Fire(a, b);
    }
}

} // namespace

// Numbers outside the table get a fixed text, so the result can be used in a message without a
// null check.
const char* AcquireStateName(int state) {
    return state >= 0 && state < kStateCount ? kStateNames[state] : "Illegal state";
}

void RegisterClientEvent(int id, AcquireEventCallback callback, uintptr_t context) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Subscribe(r.Client(id), callback, context);
}

void UnregisterClientEvent(int id, AcquireEventCallback callback, uintptr_t context) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Unsubscribe(r.Client(id), callback, context);
}

void RegisterEngineEvent(int id, AcquireEventCallback callback, uintptr_t context) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Subscribe(r.Engine(id), callback, context);
}

void UnregisterEngineEvent(int id, AcquireEventCallback callback, uintptr_t context) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Unsubscribe(r.Engine(id), callback, context);
}

// What a and b mean depends on the event number; some events pack floats or the halves of a double
// into them. The lock stays held for the whole of the firing, so a slow callback holds up other
// threads that subscribe or fire.
void FireClientEvent(int id, uint32_t a, uint32_t b) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Fire(r.Client(id), a, b);
}

void FireEngineEvent(int id, uint32_t a, uint32_t b) {
    Registries& r = TheRegistries();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Fire(r.Engine(id), a, b);
}

// It has to be re-entrant: ReportEnd calls the client while holding it, and the client may call
// Abort on the same thread, which takes it again.
std::recursive_mutex& AcquireCriticalSection() {
    static std::recursive_mutex section;
    return section;
}

void ReadAutoShutterSetting(const QLIB::Array<std::string>& settings) {
    std::string value;
    // A missing entry leaves the flag at its present value.
    if (GetPropertyEntryByName(settings, "Misc_AutoShutter", value)) {
        // Read as atoi reads it, in the C locale.
        AutoShutterFlag = support::LeadingInteger<int>(value);
    }
}

void ResetAcquireEvents() {
    Registries& r = TheRegistries();
    {
        // Replacing the registers drops all subscriptions, so listeners have to register again.
        // The flag is atomic and needs no lock.
        std::lock_guard<std::recursive_mutex> hold(r.lock);
        r.Clear();
    }
    AutoShutterFlag = 0;
}
