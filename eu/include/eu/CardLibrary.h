#pragma once
// The binding to the acquisition-card library: the instrument's USB card
// library, or the emulator KORALSIM, opened by file name at run time and
// bound by the names of the card interface. Process-wide functions; the link
// object OCDevice is their only client.
//
// Loading, unloading and the binding's message boxes are serialised by the
// binding lock, which lives for the whole process. No box is ever shown while
// this thread holds the binding lock: a box shown for a worker waits for the
// GUI thread, which may itself need the binding meanwhile. While one binding
// box is up, a second one (from any thread) is not shown and answers -1.
//
// The bound functions themselves are called without the binding lock; the
// library serialises them, and the link objects serialise packets.

#include "devices/ResultCodes.h"
#include "koral/CardInterface.h"

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Library files

// File names of the two libraries that can be loaded. By default both are
// looked for in the folder of the running program.
const char* CardLibraryUsbFileName(); // the instrument's USB card library
const char* CardLibrarySimFileName(); // the emulator

// Full paths of the libraries LoadCardLibrary opens. An empty path puts back
// the default (the file name beside the program).
void SetCardLibraryPaths(const std::string& usbPath, const std::string& simPath);
std::string CardLibraryUsbPath();
std::string CardLibrarySimPath();

// In-process card functions for tests of the code above the binding: while a
// table is installed, LoadCardLibrary binds its functions instead of opening
// a file (both for the USB library and the emulator; Zirvan_emulator tells
// them apart). A null member counts as a missing entry point. The table is
// not copied; null removes it.
struct CardFunctionTable {
    Zirvan_initialise_t initialise;
    Zirvan_finalise_t finalise;
    Zirvan_packet_t packet;
    Zirvan_command_t command;
    Zirvan_status_t status;
    Zirvan_get_data_buffers_t getDataBuffers;
    Zirvan_config_acquisition_t configAcquisition;
    Zirvan_prep_acquisition_t prepAcquisition;
    Zirvan_cancel_prep_t cancelPrep;
    Zirvan_start_acquisition_t startAcquisition;
    Zirvan_wait_for_acquisition_t waitForAcquisition;
    Zirvan_stop_acquisition_t stopAcquisition;
    Zirvan_clear_acquisition_t clearAcquisition;
    Zirvan_acq_in_progress_t acqInProgress;
    Zirvan_current_frame_t currentFrame;
    Zirvan_current_copied_frame_t currentCopiedFrame;
    Zirvan_current_count_t currentCount;
    Zirvan_driver_version_number_t driverVersionNumber;
    Zirvan_drive_profiles_t driveProfiles;
    Zirvan_emulator_t emulator;
    Zirvan_version_t version;
};
void SetCardFunctionsForTests(const CardFunctionTable* table);

// ---------------------------------------------------------------------------
// Life cycle

// The binding lock exists for the whole process; answers 0.
ResultCode InitCardLibraryLock();
// Loads the emulator (emulate) or the USB library, falling back to the
// emulator when the user agrees, resolves every entry point and initialises
// the library: the result of Zirvan_initialise, or 0x10f00100.
ResultCode LoadCardLibrary(bool emulate);
// Finalises and frees the library: 0, or 0x10f00200 when it cannot be freed.
ResultCode UnloadCardLibrary();
// A library is loaded and every entry point is bound.
bool IsCardLibraryBound();

// ---------------------------------------------------------------------------
// Messages and requests with retry

// Shows a box titled caption with the warning icon, topmost and modal flags
// (0x43030) added to flags, unless a binding box is already up or the end of
// the program has been requested: then -1 at once. owner is not used.
int CardMessageBox(void* owner, const char* text, const char* caption, unsigned flags);

// Zirvan_packet; a link failure is reported in a box. The card result.
ResultCode CardPacket(uint32_t unit, uint16_t* buffer, int32_t* count);
// The two halves of CardPacket, for a caller that holds a lock across the
// exchange but must not hold it while the box is up: the exchange alone (no
// message), and the link-failure box (its answer, or -1 as CardMessageBox).
ResultCode CardPacketNoMessage(uint32_t unit, uint16_t* buffer, int32_t* count);
int CardReportPacketFailure();

// Zirvan_command, repeated while busy for up to 5000 ms, with the binding's
// messages and one-shot retries. The final result.
ResultCode CardCommand(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                       int32_t p5, int32_t p6);
// Zirvan_status with the busy wait, one-shot retries, link-failure counting and
// messages. The final result.
ResultCode CardStatus(uint32_t unit, uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                      int32_t* count);

// Consecutive link failures of status requests.
int CardLinkFailureCount();

// ---------------------------------------------------------------------------
// Ending the program on the user's request
//
// When the user answers Abort to a repeated link failure, the binding does not
// end the program from inside the device call: it records the request, calls
// the handler (if one is installed) and answers the failure. The program then
// shuts down in order (instrument shutdown unloads the card library) and exits
// with CardAbortExitCode(). Once requested, the binding shows no more boxes.

inline constexpr int kCardAbortExitCode = 3;

bool CardAbortRequested();
int CardAbortExitCode(); // kCardAbortExitCode once requested, else 0
// Called once, on the thread of the device call, when the end is requested;
// it should only post a request to the GUI thread.
using CardAbortHandler = void (*)(uintptr_t context, int exitCode);
void SetCardAbortHandler(CardAbortHandler handler, uintptr_t context);

// A thread that must never wait for the unit (the GUI thread) marks itself:
// a command or status request the unit answers "busy" is repeated there for
// at most kShortBusyWaitMs, then answers rc::kEUBusy without a box, where
// other threads repeat it for 5 s and then ask the user. Once the unit has
// stayed busy through that wait, the thread's requests of the next
// kShortBusySpellMs are asked once, without a repeat, until the unit answers
// anything else: a handler that asks several times waits once at most.
inline constexpr int kShortBusyWaitMs = 20;
inline constexpr int kShortBusySpellMs = 500;
void SetCardShortBusyWaitOnThisThread(bool on);
bool CardShortBusyWaitOnThisThread();

// Clears the abort request, the link-failure count and the box flag (tests).
void ResetCardBindingState();

// ---------------------------------------------------------------------------
// Direct calls: thin forwarders to the bound functions, no retry and no
// message. Without a bound library they answer 0x10f00100 (flags: 0).

ResultCode CardCommandNoRetry(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3,
                              int32_t p4, int32_t p5, int32_t p6);
ResultCode CardGetDataBuffers(int32_t** buffer1, int32_t** buffer2);
ResultCode CardConfigAcquisition(const AcquisitionConfig* config);
ResultCode CardPrepAcquisition(const AcquisitionProgram* program);
ResultCode CardCancelPrep();
ResultCode CardStartAcquisition();
ResultCode CardWaitForAcquisition();
ResultCode CardStopAcquisition();
ResultCode CardClearAcquisition();
int32_t CardAcqInProgress();
ResultCode CardCurrentFrame(int32_t* frame);
ResultCode CardCurrentCopiedFrame(int32_t* frame);
ResultCode CardCurrentCount(int32_t* count);
ResultCode CardDriveProfiles(int32_t drive, int32_t* count, int32_t capacity, int32_t* points);
// The low byte of Zirvan_emulator as a flag.
bool CardEmulator();
