/*
 * The acquisition-card interface: the 22 functions a card library exports by
 * name with C linkage, its exchange blocks and its two acquisition records.
 *
 * The control program binds a card library (the instrument's own, or the
 * emulator KORALSIM) at run time with dlopen/dlsym and calls it through the
 * function-pointer types below; the emulator defines the functions.
 *
 * Every function answers a 32-bit result code unless its comment says
 * otherwise: 0 for success, 0x10000000 + N for a unit result N (1..15), the
 * library's own refusals ZIRVAN_ERR_*, ZIRVAN_BUSY while an acquisition runs.
 *
 * Exchange words are unsigned 16-bit, little-endian. A request is a run of
 * words whose last word is the command word, preceded by its parameters in
 * reverse order; the unit answers every request with a 256-word reply block
 * whose word 0 is 256 and whose word 255 is the command word with the unit's
 * result nibble in bits 8..11.
 *
 * Usable from C (C99 or later) and C++.
 */
#ifndef KORAL_CARD_INTERFACE_H
#define KORAL_CARD_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Symbols of the card interface are the only ones a card library exports. */
#if defined(KORAL_CARD_LIBRARY_BUILD)
#define ZIRVAN_API __attribute__((visibility("default")))
#else
#define ZIRVAN_API
#endif

/* ---- Sizes --------------------------------------------------------------- */

/* Words of a reply, packet and status block. */
#define ZIRVAN_BLOCK_WORDS 256
/* Words of a command request (p6..p1, command word). */
#define ZIRVAN_COMMAND_WORDS 7
/* Bytes and 32-bit words of each frame buffer. */
#define ZIRVAN_FRAME_BUFFER_BYTES 1048576
#define ZIRVAN_FRAME_BUFFER_WORDS 262144
/* Frame-count limits of a prepared program. */
#define ZIRVAN_MAX_POINT_FRAMES 16384
#define ZIRVAN_MAX_SPECTRUM_FRAMES 1024
/* Highest valid point-frame stride (configuration word 0). */
#define ZIRVAN_MAX_POINT_STRIDE 5
/* Values of a spectrum frame (one per photodiode element). */
#define ZIRVAN_SPECTRUM_VALUES 256

/* Program flags (AcquisitionProgram.flags). */
#define ZIRVAN_FLAG_TRIGGER_MODE 0x20u  /* trigger mode 1 (kinetic bands in the emulator) */
#define ZIRVAN_FLAG_SAMPLE_COUNTS 0x80u /* frames carry their own sample counts */
#define ZIRVAN_FLAG_SPECTRUM 0x200u     /* spectrum frames, else point frames */

/* Volts per count of a point-frame sample (5 / 2^22). */
#define ZIRVAN_VOLTS_PER_COUNT 1.1920928955078125e-6
/* Largest magnitude of a point-frame sample. */
#define ZIRVAN_SAMPLE_LIMIT 4194176

/* Default acquisition commands (configuration words 5..7). */
#define ZIRVAN_CMD_START_POINT 0x3010u
#define ZIRVAN_CMD_START_SPECTRUM 0x3066u
#define ZIRVAN_CMD_STOP 0x3011u
/* The status request's command code. */
#define ZIRVAN_CMD_STATUS 0x3002u

/* The flash key: the one 16-bit value that unlocks a module's flash memory
 * for writing (0x3018, 0x301A, 0x302B, 0x3037, 0x304B, 0x3064, 0x3070,
 * 0x308E carry it after the slot, channel or motor number). The control
 * program sends it and the unit tests it. */
#define ZIRVAN_FLASH_KEY 0x5A3Cu

/* ---- Result codes ---------------------------------------------------------- */

#define ZIRVAN_OK 0
/* Base of a unit result N: ZIRVAN_UNIT_RESULT_BASE + N. */
#define ZIRVAN_UNIT_RESULT_BASE 0x10000000
/* The library is acquiring (also the unit's own busy result 3). */
#define ZIRVAN_BUSY 0x10000003
/* Communications failure of the link. */
#define ZIRVAN_LINK_FAILURE 0x10000011
/* Start without a prepared program. */
#define ZIRVAN_ERR_NOT_PREPARED 0x10100100
/* Start while an acquisition is already running. */
#define ZIRVAN_ERR_ACQUIRING 0x10100200
/* Preparation, cancel or wait refused: not idle, not configured, count or
 * size beyond its limit, or the wait failed. */
#define ZIRVAN_ERR_PREPARATION 0x10100300
/* Packet request longer than 256 words. */
#define ZIRVAN_ERR_PACKET_LENGTH 0x10100700

/* ---- Acquisition records --------------------------------------------------- */

/* Acquisition configuration: eight 32-bit words (32 bytes), copied by the
 * library. */
typedef struct AcquisitionConfig {
    /* 0: detector channels counted for point acquisition = stride of a point
     *    frame in 32-bit words; valid 0..5 */
    int32_t detectorChannels;
    /* 1: K-SHU transducer channels counted */
    int32_t transducerChannels;
    /* 2: word 0 + word 1 */
    int32_t totalChannels;
    /* 3: slot of the photodiode-array module (0..9), -1 when none */
    int32_t pdaSlot;
    /* 4: spectrum frame size code: a spectrum frame takes 2^(code + 7) words
     *    (1 when a photodiode-array module is installed, else 0) */
    int32_t spectrumSizeCode;
    /* 5: command that starts point acquisition (0x3010) */
    int32_t startPointCommand;
    /* 6: command that starts spectrum acquisition (0x3066) */
    int32_t startSpectrumCommand;
    /* 7: command that stops an acquisition (0x3011) */
    int32_t stopCommand;
} AcquisitionConfig;

/* Acquisition program, copied by the library. On 64-bit Linux the record is
 * 16 bytes (8-byte pointer, two 32-bit words). */
typedef struct AcquisitionProgram {
    /* The step table: one word per frame (the sample count of the frame). */
    const uint32_t* steps;
    /* Number of frames (= step words): 0..16384 point frames or 0..1024
     * spectrum frames. */
    int32_t count;
    /* Mode word: ZIRVAN_FLAG_* bits. */
    uint32_t flags;
} AcquisitionProgram;

#ifdef __cplusplus
static_assert(sizeof(AcquisitionConfig) == 32, "AcquisitionConfig is eight 32-bit words");
static_assert(sizeof(uint16_t) * ZIRVAN_BLOCK_WORDS == 512, "a block is 512 bytes");
static_assert(sizeof(void*) != 8 || sizeof(AcquisitionProgram) == 16,
              "AcquisitionProgram is a pointer and two 32-bit words");
#else
_Static_assert(sizeof(AcquisitionConfig) == 32, "AcquisitionConfig is eight 32-bit words");
#endif

/* ---- The 22 functions ------------------------------------------------------ */

/* Reset the acquisition state and create the unit and frame generator afresh. */
ZIRVAN_API int32_t Zirvan_initialise(void);
/* Stop a running acquisition, wait for the worker, delete unit and generator. */
ZIRVAN_API int32_t Zirvan_finalise(void);
/* Exchange one packet: the last *count words of buffer (count null: 256) go to
 * the unit; the 256-word reply replaces the buffer. */
ZIRVAN_API int32_t Zirvan_packet(uint32_t unit, uint16_t* buffer, int32_t* count);
/* Send one command with six parameters (their low 16 bits). */
ZIRVAN_API int32_t Zirvan_command(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3,
                                  int32_t p4, int32_t p5, int32_t p6);
/* Status request (code 0x3002, mode, slot); the 256-word reply goes into
 * block; *count (when given) receives 256. */
ZIRVAN_API int32_t Zirvan_status(uint32_t unit, uint32_t code, int32_t mode, int32_t slot,
                                 uint16_t* block, int32_t* count);
/* Addresses of frame buffers 1 and 2 (each out pointer may be null); 1 when
 * the buffers do not exist. */
ZIRVAN_API int32_t Zirvan_get_data_buffers(int32_t** buffer1, int32_t** buffer2);
/* Keep a copy of the configuration; 1 when word 0 is outside 0..5. */
ZIRVAN_API int32_t Zirvan_config_acquisition(const AcquisitionConfig* config);
/* Prepare a program (frames and their step words). */
ZIRVAN_API int32_t Zirvan_prep_acquisition(const AcquisitionProgram* program);
/* Drop the prepared program. */
ZIRVAN_API int32_t Zirvan_cancel_prep(void);
/* Start the prepared acquisition. */
ZIRVAN_API int32_t Zirvan_start_acquisition(void);
/* Wait until the worker is idle; ZIRVAN_ERR_PREPARATION if still acquiring. */
ZIRVAN_API int32_t Zirvan_wait_for_acquisition(void);
/* Request a stop at the next frame boundary. */
ZIRVAN_API int32_t Zirvan_stop_acquisition(void);
/* Same as Zirvan_stop_acquisition. */
ZIRVAN_API int32_t Zirvan_clear_acquisition(void);
/* Flag: 1 while an acquisition runs, else 0. */
ZIRVAN_API int32_t Zirvan_acq_in_progress(void);
/* Frames produced since the start. */
ZIRVAN_API int32_t Zirvan_current_frame(int32_t* frame);
/* Index of the last frame copied into frame buffer 1, -1 before the first. */
ZIRVAN_API int32_t Zirvan_current_copied_frame(int32_t* frame);
/* Current count (the emulator: generator ticks before the next frame). */
ZIRVAN_API int32_t Zirvan_current_count(int32_t* count);
/* Driver version number (the emulator writes 0). */
ZIRVAN_API int32_t Zirvan_driver_version_number(int32_t* version);
/* Stopped-flow drive profile of drive 1 or 2: called with count only to learn
 * the number of points, then with points (pairs of values) and capacity. */
ZIRVAN_API int32_t Zirvan_drive_profiles(int32_t drive, int32_t* count, int32_t capacity,
                                         int32_t* points);
/* Flag: non-zero in an emulator (only the low byte counts). */
ZIRVAN_API int32_t Zirvan_emulator(void);
/* Address of the library's version text. */
ZIRVAN_API const char* Zirvan_version(void);
/* Last error code. */
ZIRVAN_API int32_t Zirvan_get_last_error(void);

/* ---- Function-pointer types for binding by name ---------------------------- */

typedef int32_t (*Zirvan_initialise_t)(void);
typedef int32_t (*Zirvan_finalise_t)(void);
typedef int32_t (*Zirvan_packet_t)(uint32_t, uint16_t*, int32_t*);
typedef int32_t (*Zirvan_command_t)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t);
typedef int32_t (*Zirvan_status_t)(uint32_t, uint32_t, int32_t, int32_t, uint16_t*, int32_t*);
typedef int32_t (*Zirvan_get_data_buffers_t)(int32_t**, int32_t**);
typedef int32_t (*Zirvan_config_acquisition_t)(const AcquisitionConfig*);
typedef int32_t (*Zirvan_prep_acquisition_t)(const AcquisitionProgram*);
typedef int32_t (*Zirvan_cancel_prep_t)(void);
typedef int32_t (*Zirvan_start_acquisition_t)(void);
typedef int32_t (*Zirvan_wait_for_acquisition_t)(void);
typedef int32_t (*Zirvan_stop_acquisition_t)(void);
typedef int32_t (*Zirvan_clear_acquisition_t)(void);
typedef int32_t (*Zirvan_acq_in_progress_t)(void);
typedef int32_t (*Zirvan_current_frame_t)(int32_t*);
typedef int32_t (*Zirvan_current_copied_frame_t)(int32_t*);
typedef int32_t (*Zirvan_current_count_t)(int32_t*);
typedef int32_t (*Zirvan_driver_version_number_t)(int32_t*);
typedef int32_t (*Zirvan_drive_profiles_t)(int32_t, int32_t*, int32_t, int32_t*);
typedef int32_t (*Zirvan_emulator_t)(void);
typedef const char* (*Zirvan_version_t)(void);
typedef int32_t (*Zirvan_get_last_error_t)(void);

#ifdef __cplusplus
}
#endif

#endif /* KORAL_CARD_INTERFACE_H */
