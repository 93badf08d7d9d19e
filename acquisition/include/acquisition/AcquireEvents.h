#pragma once
// What every measurement client and engine shares: the client modes, the
// engine states and their names, the process-wide event registries through
// which the user interface learns what a run does, the one lock that
// serialises every engine step against pause, resume, stop and abort, and
// the automatic-shutter setting.
//
// Events. A registry calls its subscribers in the order of subscription as
// callback(context, a, b) with two 32-bit values, on the thread that fires
// the event. Events fired from an engine step fire while
// AcquireCriticalSection() is held, so a subscriber only records or posts
// (a queued call) what it hears and returns at once; it never blocks, never
// waits for another thread and never takes AcquireCriticalSection(). A
// subscriber may subscribe or unsubscribe from inside its callback. Once
// Unregister...Event has returned, that pair is not called again.

#include "datamodel/Array.h"
#include "support/CBRegister.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// ---- Client modes ----------------------------------------------------------
enum AcquireMode : int {
    AcquireModeMeasurement = 0,
    AcquireModeBaseline = 1, // baseline or reference run
    AcquireModeCalibration = 2,
    // Passed by no caller; most clients store AcquireModeBaseline instead.
    AcquireModeUnused = 3,
    // Idle live-signal monitor: the client fires no client event at all.
    AcquireModeIdle = 4,
};

// ---- Engine states (the texts are AcquireStateName's) ----------------------
enum AcquireState : int {
    StateInitialising = 0,
    StateChangingConcentration = 1,
    StateChangingVolume = 2,
    StateStirring = 3,
    StateStoppingStirring = 4,
    StateSmoothTemperatureRamp = 5,
    StateGoingToTemperature = 6,
    StateReachedTemperature = 7,
    StateChangingCellPosition = 8,
    StateWaiting = 9,
    StateMovingToFirstWavelength = 10,
    StateGoingToWavelength = 11,
    StateReachedWavelength = 12,
    StateOpeningShutter = 13,
    StatePreScanDelay = 14,
    StateAutoPMing = 15,
    StateReachedTargetSignal = 16,
    StatePreAcquisition = 17,
    StatePreTrigger = 18,
    StateDischargingWaste = 19,
    StateDischargedWaste = 20,
    StateAdaptive = 21,
    StateStartingAcquisition = 22,
    StateAcquiringData = 23,
    StateAcquiredData = 24,
    StateDriveProfiles = 25,
    StateFinalising = 26,
    StateEnd = 27,
    StatePaused = 28,
};

// "Initialising" .. "Paused" for 0 .. 28, "Illegal state" for any other value.
const char* AcquireStateName(int state);

// ---- Event ids -------------------------------------------------------------
// Client events (id 2 is never fired). In mode 4 none is fired.
enum ClientEventId : int {
    ClientEventNewPoint = 0,   // (dimension index just stored along, 0)
    ClientEventWavelength = 1, // (low, high 32 bits of the wavelength in nm as a double)
    ClientEventLiveSignal = 3, // (bit patterns of the two live-signal floats)
    ClientEventNotice = 4,     // (AcquireNotice, seconds it has lasted)
    ClientEventProgress = 5,   // (overall percent, inner percent)
    ClientEventFinished = 6,   // (0, 0)
};
inline constexpr int kClientEventCount = 7;

// What a run waits on that the user should know of while it waits
// (ClientEventNotice); NoticeNone: nothing any more.
enum AcquireNotice : int {
    NoticeNone = 0,
    NoticeControllerSilent = 1, // the temperature controller does not answer
};

// Engine events 0..6 carry their own id as a; the error event is id 8.
enum EngineEventId : int {
    EngineEventReady = 0,        // (0, 0)
    EngineEventAborted = 1,      // (1, 0)
    EngineEventFinished = 2,     // (2, 0)
    EngineEventIdleFinished = 3, // (3, 0)
    EngineEventPaused = 4,       // (4, 0)
    EngineEventResumed = 5,      // (5, 0)
    EngineEventStateChanged = 6, // (6, new state)
    EngineEventError = 8,        // (result code, extra argument)
};
inline constexpr int kEngineEventCount = 7; // ids 0..6; 8 is the error registry

using AcquireEventCallback = CBRegister::Callback;

// Subscribes (callback, context) to client event id 0..6 unless the pair is
// there already. Any other id (a negative one too) is ignored.
void RegisterClientEvent(int id, AcquireEventCallback callback, uintptr_t context);
// Removes the pair from client event id 0..6; anything else changes nothing.
void UnregisterClientEvent(int id, AcquireEventCallback callback, uintptr_t context);
// The same for engine events 0..6 and the error registry, id 8.
void RegisterEngineEvent(int id, AcquireEventCallback callback, uintptr_t context);
void UnregisterEngineEvent(int id, AcquireEventCallback callback, uintptr_t context);

// Fire an event to its subscribers; ids out of range fire nothing. Clients
// and engines fire through their base classes; these are for the rare
// caller that has no client or engine at hand.
void FireClientEvent(int id, uint32_t a, uint32_t b);
void FireEngineEvent(int id, uint32_t a, uint32_t b);

// ---- The engines' lock -----------------------------------------------------
// One re-entrant lock for every engine of the process. It is held for the
// whole of every engine step and around the state changes of abort, pause,
// resume and stop, so none of these interleaves with a step. It comes before
// the electronics' link locks in the lock order. It exists for the whole
// life of the process, engines or not, so the window thread may take it at
// any time.
std::recursive_mutex& AcquireCriticalSection();
using AcquireLock = std::lock_guard<std::recursive_mutex>;

// The number of engines alive (raised by each engine's construction, lowered
// by its destruction).
int AcquireEngineCount();

// ---- Automatic shutter -----------------------------------------------------
// 1: engines close the shutter when a run is aborted or finished and open it
// again before acquiring. 0 at program start.
extern std::atomic<int> AutoShutterFlag;

// When settings (name:value entries) holds "Misc_AutoShutter", the flag
// becomes the integer value of its text (C locale); otherwise it keeps its
// value. Every engine constructor calls it with its template's settings.
void ReadAutoShutterSetting(const QLIB::Array<std::string>& settings);

// For tests: every registry emptied and AutoShutterFlag back to 0.
void ResetAcquireEvents();
