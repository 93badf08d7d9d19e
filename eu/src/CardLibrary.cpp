/*
 * Loads one of two shared libraries at run time, resolves a fixed set of functions from it and
 * forwards the Card calls through those pointers. LoadCardLibrary has to bind the library first;
 * without a binding the forwarders answer rc::kKoralInit, and the two plain queries answer 0 or
 * false. Loading, freeing and the settings work under one recursive lock, while calls into the
 * library read the bound flag and the entries as atomics without it. CardCommand and CardStatus
 * add busy waiting, repeats and message boxes to the raw call, and CardPacket adds only a box.
 * Boxes pass through CardMessageBox, which lets one up at a time and none after an abort request.
 */
#include "eu/CardLibrary.h"

#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>

#ifndef QM_CARD_USB_FILE
// A build may define another name. It is appended to the program's folder, so it is a bare file
// name, not a path.
#define QM_CARD_USB_FILE "libKORALUSB.so"
#endif
#ifndef QM_CARD_SIM_FILE
#define QM_CARD_SIM_FILE "libKORALSIM.so"
#endif
#ifndef QM_SUPPORT_EMAIL
#define QM_SUPPORT_EMAIL "support@orvane.example"
#endif

namespace {

// The bound functions, in the order they are resolved.
enum Entry : int {
    // These values index kEntryNames, Binding::entries and the array in InjectedEntry alike, so a
    // new function goes in at the same position everywhere, before kEntryCount.
    kInitialise,
    kFinalise,
    kPacket,
    kCommand,
    kStatus,
    kGetDataBuffers,
    kConfigAcquisition,
    kPrepAcquisition,
    kCancelPrep,
    kStartAcquisition,
    kWaitForAcquisition,
    kStopAcquisition,
    kClearAcquisition,
    kAcqInProgress,
    kCurrentFrame,
    kCurrentCopiedFrame,
    kCurrentCount,
    kDriverVersionNumber,
    kDriveProfiles,
    kEmulator,
    kVersion,
    kEntryCount
};

// Each name must resolve or the load fails. A string left out would still compile, shifting the
// later names and leaving a null at the end.
constexpr const char* kEntryNames[kEntryCount] = {
    "Zirvan_initialise",
    "Zirvan_finalise",
    "Zirvan_packet",
    "Zirvan_command",
    "Zirvan_status",
    "Zirvan_get_data_buffers",
    "Zirvan_config_acquisition",
    "Zirvan_prep_acquisition",
    "Zirvan_cancel_prep",
    "Zirvan_start_acquisition",
    "Zirvan_wait_for_acquisition",
    "Zirvan_stop_acquisition",
    "Zirvan_clear_acquisition",
    "Zirvan_acq_in_progress",
    "Zirvan_current_frame",
    "Zirvan_current_copied_frame",
    "Zirvan_current_count",
    "Zirvan_driver_version_number",
    "Zirvan_drive_profiles",
    "Zirvan_emulator",
    "Zirvan_version",
};

constexpr const char* kCaption = "Qel-Data";
constexpr const char* kVirtualInstrumentFailed =
    "A fatal error occurred connecting to the virtual instrument.\n(Failed to load KORALSIM.dll)\n";
constexpr const char* kEmulationQuestion =
    "Communications failure with instrument.\n\nContinue in emulation mode?";
constexpr const char* kLibraryFault =
    "A fatal error occurred in the Fibre-optic communications library.\n\nTry replacing "
    "KORALEU.DLL, KORALUSB.DLL or KORALSIM.DLL.";
constexpr const char* kIllegalCommand =
    "An illegal command was sent to the electronics.\n\nContact "
    "ORV Technical Support at <" QM_SUPPORT_EMAIL ">.\n";
constexpr const char* kCommsError =
    "A communications error occurred.  Check cables and electronics.\n";
constexpr const char* kCommsRetry =
    "A communications error occurred.  Check cables and electronics.\n\nRetry?";

constexpr unsigned kCardBoxFlags = 0x43030; // warning icon, system- and task-modal, topmost

// With a 10 ms pause, 5 s allows at most about 500 repeats, fewer in practice because each call
// takes time too.
constexpr float kBusyWaitSeconds = 5.0f;
constexpr int kBusyPauseMs = 10;

// Process-wide state of the binding. Allocated once and never freed, so that
// it outlives every thread that may still call in at exit.
struct Binding {
    // Guarded by the binding lock.
    void* handle = nullptr;
    // Decides whether a reload calls the library's finalise before freeing it; UnloadCardLibrary
    // does not depend on it.
    bool initialised = false;
    std::string usbPath;
    std::string simPath;
    const CardFunctionTable* injected = nullptr; // tests: functions in place of a file
    bool handleIsInjected = false;
    CardAbortHandler abortHandler = nullptr;
    uintptr_t abortContext = 0;

    // Written under the binding lock, read without it.
    std::atomic<void*> entries[kEntryCount] = {};
    // Set after the last entry is stored and cleared before the first is wiped, so a reader that
    // sees it true after a load also sees the pointers.
    std::atomic<bool> bound{false};

    std::atomic<bool> boxShown{false};
    std::atomic<int> linkFailures{0};
    // Stays set until ResetCardBindingState. It lets the abort handler run once and refuses
    // further boxes.
    std::atomic<bool> abortRequested{false};
};

Binding& State() {
    static Binding* state = new Binding;
    return *state;
}

// Recursive because LoadCardLibrary holds it while calling CardLibraryUsbPath and
// CardLibrarySimPath, which take it again.
std::recursive_mutex& BindingLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Null while unbound. The entry can also read as null if an unload falls between the two loads, so
// callers test the pointer returned here, not the flag.
template <class Fn> Fn Bound(Entry e) {
    if (!State().bound.load(std::memory_order_acquire))
        return nullptr;
    return reinterpret_cast<Fn>(State().entries[e].load(std::memory_order_acquire));
}

// Calls a bound entry point and passes its answer on; rc::kKoralInit while
// the library is not bound.
template <class Fn, class... Args> ResultCode CallBound(Entry e, Args... args) {
    auto fn = Bound<Fn>(e);
    return fn ? static_cast<ResultCode>(fn(args...)) : rc::kKoralInit;
}

// The folder keeps its trailing slash so that a file name can be appended directly:
// "/opt/app/prog" gives "/opt/app/". Empty when the link cannot be read.
std::string ProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string s(path, static_cast<size_t>(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

std::string BesideProgram(const char* fileName) {
    std::string folder = ProgramFolder();
    // Without the program's folder nothing is loaded: a bare name would let
    // the loader's search path choose the library.
    return folder.empty() ? std::string() : folder + fileName;
}

// The entry points of an installed test table, in resolution order.
void* InjectedEntry(const CardFunctionTable& t, int e) {
    void* const entries[kEntryCount] = {
        reinterpret_cast<void*>(t.initialise),
        reinterpret_cast<void*>(t.finalise),
        reinterpret_cast<void*>(t.packet),
        reinterpret_cast<void*>(t.command),
        reinterpret_cast<void*>(t.status),
        reinterpret_cast<void*>(t.getDataBuffers),
        reinterpret_cast<void*>(t.configAcquisition),
        reinterpret_cast<void*>(t.prepAcquisition),
        reinterpret_cast<void*>(t.cancelPrep),
        reinterpret_cast<void*>(t.startAcquisition),
        reinterpret_cast<void*>(t.waitForAcquisition),
        reinterpret_cast<void*>(t.stopAcquisition),
        reinterpret_cast<void*>(t.clearAcquisition),
        reinterpret_cast<void*>(t.acqInProgress),
        reinterpret_cast<void*>(t.currentFrame),
        reinterpret_cast<void*>(t.currentCopiedFrame),
        reinterpret_cast<void*>(t.currentCount),
        reinterpret_cast<void*>(t.driverVersionNumber),
        reinterpret_cast<void*>(t.driveProfiles),
        reinterpret_cast<void*>(t.emulator),
        reinterpret_cast<void*>(t.version),
    };
    return entries[e];
}

// An installed test table wins over any path, and its own address serves as the handle.
// Binding::handleIsInjected later keeps that address away from dlclose.
void* OpenLibrary(const std::string& path) {
    if (State().injected)
        return const_cast<CardFunctionTable*>(State().injected);
    if (path.empty())
        return nullptr;
    try {
        // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call;
        // RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } catch (...) {
        return nullptr;
    }
}

// The flag falls first, so new callers are turned away before the pointers disappear.
void ClearEntries(Binding& s) {
    s.bound.store(false, std::memory_order_release);
    for (auto& e : s.entries)
        e.store(nullptr, std::memory_order_release);
}

// Finalises (when it was initialised) and frees the loaded library. Called
// with the binding lock held. Answers false when the library stays loaded.
bool FreeLibraryLocked(Binding& s, bool finaliseAlways) {
    // Nothing loaded counts as success, so an unload without a load answers rc::kOk.
    if (!s.handle)
        return true;
    // Null when a load stopped before resolving this entry. When it stopped at a later one, the
    // pointer is valid though initialise never ran; then only finaliseAlways causes the call.
    auto finalise = reinterpret_cast<Zirvan_finalise_t>(s.entries[kFinalise].load());
    if (finalise && (finaliseAlways || s.initialised))
        finalise();
    s.initialised = false;
    // The pointers lead into code that dlclose may unmap, so they go first. If dlclose fails, the
    // handle is kept for another attempt, but the binding already answers as unbound.
    ClearEntries(s);
    if (s.handleIsInjected) {
        s.handle = nullptr;
        s.handleIsInjected = false;
        return true;
    }
    if (dlclose(s.handle) != 0)
        return false;
    s.handle = nullptr;
    return true;
}

int ShowCardBox(const char* text, unsigned flags) {
    return CardMessageBox(nullptr, text, kCaption, flags);
}

void RequestAbort() {
    Binding& s = State();
    // The exchange lets only the first request through, so the handler runs once however many
    // threads ask.
    if (s.abortRequested.exchange(true))
        return;
    CardAbortHandler handler;
    uintptr_t context;
    {
        // Handler and context are copied as a pair under the lock, and the handler is then called
        // with the lock released.
        std::lock_guard<std::recursive_mutex> hold(BindingLock());
        handler = s.abortHandler;
        context = s.abortContext;
    }
    if (handler)
        handler(context, kCardAbortExitCode);
}

thread_local bool t_shortBusyWait = false;
// When a marked thread last met a unit that stayed busy through the short
// wait; none once the unit has answered anything else.
thread_local std::optional<std::chrono::steady_clock::time_point> t_lastStillBusy;

// Calls once and repeats every 10 ms while the answer is busy, for up to
// 5000 ms from the first answer (kShortBusyWaitMs on a marked thread, and
// no repeat there within kShortBusySpellMs of meeting a unit still busy).
template <class Call> int32_t CallWhileBusy(Call call) {
    // The call is made at least once, whatever the waiting rules say.
    int32_t result = call();
    const bool marked = t_shortBusyWait;
    if (marked && static_cast<ResultCode>(result) != rc::kEUBusy) {
        t_lastStillBusy.reset();
        return result;
    }
    const auto now = std::chrono::steady_clock::now();
    // In a spell the timeout is zero, so the first busy answer is returned at once.
    const bool inSpell = marked && t_lastStillBusy &&
                         now - *t_lastStillBusy < std::chrono::milliseconds(kShortBusySpellMs);
    const Timeout busy(inSpell  ? 0.0f
                       : marked ? static_cast<float>(kShortBusyWaitMs) / 1000.0f
                                : kBusyWaitSeconds);
    while (static_cast<ResultCode>(result) == rc::kEUBusy && busy.IsPending()) {
        SleepMs(kBusyPauseMs);
        result = call();
    }
    // The time is renewed at each busy answer, so a marked thread that keeps polling within
    // kShortBusySpellMs goes on skipping the wait until the unit answers something else.
    if (marked) {
        if (static_cast<ResultCode>(result) == rc::kEUBusy)
            t_lastStillBusy = std::chrono::steady_clock::now();
        else
            t_lastStillBusy.reset();
    }
    return result;
}

// Both ends belong to the range, which makes four codes. CardCommand and CardStatus repeat once on
// them without a box.
bool IsUnitCommsError(ResultCode r) {
    return r >= 0x10000005 && r <= 0x10000008;
}

} // namespace

// ---------------------------------------------------------------------------

void SetCardShortBusyWaitOnThisThread(bool on) {
    t_shortBusyWait = on;
    // Forgetting the spell gives a newly marked thread its full short wait at the first busy
    // answer.
    t_lastStillBusy.reset();
}

bool CardShortBusyWaitOnThisThread() {
    return t_shortBusyWait;
}

const char* CardLibraryUsbFileName() {
    return QM_CARD_USB_FILE;
}
const char* CardLibrarySimFileName() {
    return QM_CARD_SIM_FILE;
}

// An empty path selects the default file beside the program. The paths are read at the next load;
// a library already bound is not affected.
void SetCardLibraryPaths(const std::string& usbPath, const std::string& simPath) {
    std::lock_guard<std::recursive_mutex> hold(BindingLock());
    State().usbPath = usbPath;
    State().simPath = simPath;
}

std::string CardLibraryUsbPath() {
    std::lock_guard<std::recursive_mutex> hold(BindingLock());
    const std::string& p = State().usbPath;
    return p.empty() ? BesideProgram(CardLibraryUsbFileName()) : p;
}

std::string CardLibrarySimPath() {
    std::lock_guard<std::recursive_mutex> hold(BindingLock());
    const std::string& p = State().simPath;
    return p.empty() ? BesideProgram(CardLibrarySimFileName()) : p;
}

// Only the pointer is kept, so the table must live as long as it is installed. It takes effect at
// the next LoadCardLibrary, and null returns to loading files.
void SetCardFunctionsForTests(const CardFunctionTable* table) {
    std::lock_guard<std::recursive_mutex> hold(BindingLock());
    State().injected = table;
}

ResultCode InitCardLibraryLock() {
    // The call is made for its side effect: the lock is created here if nothing has used it yet.
    BindingLock();
    return rc::kOk;
}

ResultCode LoadCardLibrary(bool emulate) {
    Binding& s = State();
    // Locking is deferred so that a failure to lock is caught below and becomes a result code.
    std::unique_lock<std::recursive_mutex> hold(BindingLock(), std::defer_lock);
    try {
        hold.lock();
    } catch (const std::system_error&) {
        return rc::kKoralInit;
    }

    // A load replaces the earlier binding, finalising it only if it had been initialised.
    FreeLibraryLocked(s, false);

    void* handle = OpenLibrary(emulate ? CardLibrarySimPath() : CardLibraryUsbPath());
    if (!handle) {
        // Every box is shown with the binding lock released.
        hold.unlock();
        if (emulate) {
            ShowCardBox(kVirtualInstrumentFailed, MB_OK);
            return rc::kKoralInit;
        }
        // Any answer but Yes ends the load, including the -1 of a box that was refused.
        if (ShowCardBox(kEmulationQuestion, MB_YESNO) != IDYES)
            return rc::kKoralInit;
        hold.lock();
        FreeLibraryLocked(s, false); // loaded by another caller meanwhile
        handle = OpenLibrary(CardLibrarySimPath());
        if (!handle) {
            hold.unlock();
            ShowCardBox(kVirtualInstrumentFailed, MB_OK);
            return rc::kKoralInit;
        }
    }
    // Recorded before the entries are resolved, so that a library lacking a function can still be
    // freed.
    s.handle = handle;
    // Remembered for this load, because the installed table may be changed before the handle is
    // freed.
    s.handleIsInjected = s.injected != nullptr;

    for (int e = 0; e < kEntryCount; ++e) {
        void* fn =
            s.handleIsInjected ? InjectedEntry(*s.injected, e) : dlsym(handle, kEntryNames[e]);
        if (!fn) {
            // The library stays loaded until UnloadCardLibrary, unbound.
            hold.unlock();
            ShowCardBox(kLibraryFault, MB_OK);
            return rc::kKoralInit;
        }
        // Stored while the bound flag is still false, so no caller can use a half-filled table.
        s.entries[e].store(fn, std::memory_order_release);
    }
    s.bound.store(true, std::memory_order_release);

    auto initialise = reinterpret_cast<Zirvan_initialise_t>(s.entries[kInitialise].load());
    // Set before the call and whatever it answers. A failing initialise leaves the library bound,
    // its code goes to the caller, and a later free still finalises.
    s.initialised = true;
    return static_cast<ResultCode>(initialise());
}

ResultCode UnloadCardLibrary() {
    std::unique_lock<std::recursive_mutex> hold(BindingLock(), std::defer_lock);
    try {
        hold.lock();
    } catch (const std::system_error&) {
        return rc::kKoralShutdown;
    }
    // Passing true finalises whenever the entry was resolved, even if initialise was never
    // reached.
    return FreeLibraryLocked(State(), true) ? rc::kOk : rc::kKoralShutdown;
}

bool IsCardLibraryBound() {
    return State().bound.load(std::memory_order_acquire);
}

int CardMessageBox(void* /*owner*/, const char* text, const char* caption, unsigned flags) {
    Binding& s = State();
    {
        std::lock_guard<std::recursive_mutex> hold(BindingLock());
        // Refused boxes answer -1, which matches no button, so the callers in this binding take
        // their path without a repeat.
        if (s.abortRequested.load())
            return -1;
        bool expected = false;
        if (!s.boxShown.compare_exchange_strong(expected, true))
            return -1;
    }
    // The lock is not held while the box is up; the flag refuses other boxes.
    struct ClearFlag {
        Binding& s;
        // Runs on every way out, including an exception from the presenter; a flag left set would
        // refuse all later boxes.
        ~ClearFlag() { s.boxShown.store(false); }
    } clear{s};
    return support::CurrentMessagePresenter().Show(flags | kCardBoxFlags, caption ? caption : "",
                                                   text ? text : "");
}

// Nothing is repeated here: after the box the caller still gets rc::kLinkFailed and decides
// itself.
ResultCode CardPacket(uint32_t unit, uint16_t* buffer, int32_t* count) {
    const ResultCode result = CardPacketNoMessage(unit, buffer, count);
    if (result == rc::kLinkFailed)
        CardReportPacketFailure();
    return result;
}

ResultCode CardPacketNoMessage(uint32_t unit, uint16_t* buffer, int32_t* count) {
    return CallBound<Zirvan_packet_t>(kPacket, unit, buffer, count);
}

// Kept apart from the exchange, so a caller of CardPacketNoMessage can release its own lock before
// the box goes up.
int CardReportPacketFailure() {
    return ShowCardBox(kCommsError, MB_OK);
}

ResultCode CardCommand(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                       int32_t p5, int32_t p6) {
    auto command = Bound<Zirvan_command_t>(kCommand);
    if (!command)
        return rc::kKoralInit;
    auto call = [&] { return command(unit, code, p1, p2, p3, p4, p5, p6); };

    // The branches below judge this first answer. A repeat's answer is returned as it is, without
    // further boxes, and a unit still busy is simply reported as rc::kEUBusy.
    auto result = static_cast<ResultCode>(CallWhileBusy(call));
    if (result == rc::kFailed) {
        ShowCardBox(kLibraryFault, MB_OK);
    } else if (result == rc::kEUIllegalCommand) {
        ShowCardBox(kIllegalCommand, MB_OK);
    } else if (IsUnitCommsError(result)) {
        result = static_cast<ResultCode>(call());
    } else if (result == rc::kLinkFailed) {
        if (ShowCardBox(kCommsRetry, MB_YESNO) == IDYES)
            result = static_cast<ResultCode>(call());
    }
    return result;
}

ResultCode CardStatus(uint32_t unit, uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                      int32_t* count) {
    auto status = Bound<Zirvan_status_t>(kStatus);
    if (!status)
        return rc::kKoralInit;
    auto call = [&] {
        return static_cast<ResultCode>(status(unit, code, mode, slot, block, count));
    };
    Binding& s = State();

    ResultCode result = static_cast<ResultCode>(CallWhileBusy(call));
    if (result == rc::kFailed) {
        ShowCardBox(kLibraryFault, MB_OK);
    } else if (result == rc::kEUIllegalCommand) {
        ShowCardBox(kIllegalCommand, MB_OK);
    } else if (result == rc::kEUBusy && t_shortBusyWait) {
        // Answered as it stands: a marked thread never waits in a box.
    } else if (result == rc::kEUBusy) {
        // Only the low byte of the code appears in decimal: 0x30FD is shown as "30fd (253)".
        std::string text =
            support::Format("The electronics are busy performing a previous command.\n\n\n"
                            "This command: %x (%u).\nParameter 1: %d\nParameter 2: %d\n",
                            code, code & 0xFFu, mode, slot);
        if (ShowCardBox(text.c_str(), MB_RETRYCANCEL) == IDRETRY)
            result = call();
    } else if (IsUnitCommsError(result)) {
        result = call();
    } else if (result == rc::kLinkFailed) {
        // Counted up, never past INT_MAX.
        int previous = s.linkFailures.load();
        int failures;
        // A failed exchange reloads previous and the sum is redone, so threads failing together
        // each count and get their own number.
        do {
            failures = previous < INT_MAX ? previous + 1 : previous;
        } while (!s.linkFailures.compare_exchange_weak(previous, failures));
        // The count runs over successive requests of all callers: failures 1 and 2 are repeated
        // silently, the 3rd asks first, and from the 4th on the box also offers to abort. A
        // request whose repeat fails too still counts once.
        if (failures < 3) {
            result = call();
        } else if (failures == 3) {
            if (ShowCardBox(kCommsRetry, MB_YESNO) == IDYES)
                result = call();
        } else {
            // Ignore, Abort and a refused box all leave rc::kLinkFailed as the answer.
            int answer = ShowCardBox(kCommsError, MB_ABORTRETRYIGNORE);
            if (answer == IDRETRY)
                result = call();
            else if (answer == IDABORT)
                RequestAbort();
        }
    }
    // A successful request, first or repeated, ends a run of link failures.
    if (result == rc::kOk)
        s.linkFailures.store(0);
    return result;
}

int CardLinkFailureCount() {
    return State().linkFailures.load();
}

bool CardAbortRequested() {
    return State().abortRequested.load();
}

int CardAbortExitCode() {
    return CardAbortRequested() ? kCardAbortExitCode : 0;
}

// Both values change under the lock, so RequestAbort never pairs a new handler with an old
// context. With a null handler an abort only sets the flag.
void SetCardAbortHandler(CardAbortHandler handler, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(BindingLock());
    State().abortHandler = handler;
    State().abortContext = context;
}

// Clears only the flags and the failure count; the loaded library, the paths, the test table and
// the abort handler stay.
void ResetCardBindingState() {
    Binding& s = State();
    s.abortRequested.store(false);
    s.linkFailures.store(0);
    s.boxShown.store(false);
}

// ---------------------------------------------------------------------------

ResultCode CardCommandNoRetry(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3,
                              int32_t p4, int32_t p5, int32_t p6) {
    // Even a busy answer comes straight back, with no wait and no box.
    return CallBound<Zirvan_command_t>(kCommand, unit, code, p1, p2, p3, p4, p5, p6);
}

ResultCode CardGetDataBuffers(int32_t** buffer1, int32_t** buffer2) {
    return CallBound<Zirvan_get_data_buffers_t>(kGetDataBuffers, buffer1, buffer2);
}

ResultCode CardConfigAcquisition(const AcquisitionConfig* config) {
    return CallBound<Zirvan_config_acquisition_t>(kConfigAcquisition, config);
}

ResultCode CardPrepAcquisition(const AcquisitionProgram* program) {
    return CallBound<Zirvan_prep_acquisition_t>(kPrepAcquisition, program);
}

ResultCode CardCancelPrep() {
    return CallBound<Zirvan_cancel_prep_t>(kCancelPrep);
}

ResultCode CardStartAcquisition() {
    return CallBound<Zirvan_start_acquisition_t>(kStartAcquisition);
}

ResultCode CardWaitForAcquisition() {
    // The binding lock is not held during the call, so a thread waiting here does not keep others
    // out of the binding.
    return CallBound<Zirvan_wait_for_acquisition_t>(kWaitForAcquisition);
}

ResultCode CardStopAcquisition() {
    return CallBound<Zirvan_stop_acquisition_t>(kStopAcquisition);
}

ResultCode CardClearAcquisition() {
    return CallBound<Zirvan_clear_acquisition_t>(kClearAcquisition);
}

int32_t CardAcqInProgress() {
    auto fn = Bound<Zirvan_acq_in_progress_t>(kAcqInProgress);
    // Answers 0 instead of rc::kKoralInit, since a nonzero code would read as an acquisition in
    // progress.
    return fn ? fn() : 0;
}

ResultCode CardCurrentFrame(int32_t* frame) {
    // While unbound the output is not written, so the result must be checked before the frame is
    // used; the other calls with outputs behave alike.
    return CallBound<Zirvan_current_frame_t>(kCurrentFrame, frame);
}

ResultCode CardCurrentCopiedFrame(int32_t* frame) {
    return CallBound<Zirvan_current_copied_frame_t>(kCurrentCopiedFrame, frame);
}

ResultCode CardCurrentCount(int32_t* count) {
    return CallBound<Zirvan_current_count_t>(kCurrentCount, count);
}

ResultCode CardDriveProfiles(int32_t drive, int32_t* count, int32_t capacity, int32_t* points) {
    return CallBound<Zirvan_drive_profiles_t>(kDriveProfiles, drive, count, capacity, points);
}

bool CardEmulator() {
    auto fn = Bound<Zirvan_emulator_t>(kEmulator);
    // Only the low byte counts: 0x01 answers true, 0x100 false.
    return fn ? (static_cast<uint32_t>(fn()) & 0xFFu) != 0 : false;
}
