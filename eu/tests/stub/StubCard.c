/* A stand-in card library for the binding tests. Built in variants:
 * STUB_EMULATOR (the answer of Zirvan_emulator), STUB_WITHOUT_VERSION and
 * STUB_WITHOUT_FINALISE (an entry point left out). */
#include "StubCard.h"

#include "koral/CardInterface.h"

#include <string.h>

/* Answers the card library's entry points without a card. Calls whose outcome a test may want to
   choose take their result from a script through Next, while the others give fixed answers.
   Scripts, call counts and last arguments all live in one static state, which a test reaches
   through StubCard_state, so each loaded variant has its own. */
#define STUB_API __attribute__((visibility("default")))

/* Starts out zeroed: an empty script with fallback 0 makes every scripted call succeed until a
   test says otherwise. */
static StubCardState g_state;

STUB_API StubCardState* StubCard_state(void) {
    return &g_state;
}

/* Counts the call even when the script has run out. With results {5, 7} and fallback 0, four calls
   answer 5, 7, 0, 0 and leave calls at 4. */
static int32_t Next(StubScript* s) {
    s->calls++;
    if (s->next < s->length && s->next < STUB_SCRIPT_MAX)
        return s->results[s->next++];
    return s->fallback;
}

int32_t Zirvan_initialise(void) {
    return Next(&g_state.initialise);
}

#ifndef STUB_WITHOUT_FINALISE
int32_t Zirvan_finalise(void) {
    g_state.finaliseCalls++;
    return 0;
}
#endif

/* The code is taken from word 255, so a buffer must hold at least 256 words. Word 0 is overwritten
   even when the scripted answer is a failure. */
int32_t Zirvan_packet(uint32_t unit, uint16_t* buffer, int32_t* count) {
    (void)count;
    g_state.lastUnit = unit;
    g_state.lastCode = buffer ? buffer[255] : 0;
    int32_t r = Next(&g_state.packet);
    if (buffer)
        buffer[0] = 256;
    return r;
}

int32_t Zirvan_command(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                       int32_t p5, int32_t p6) {
    g_state.lastUnit = unit;
    g_state.lastCode = code;
    int32_t p[6] = {p1, p2, p3, p4, p5, p6};
    memcpy(g_state.lastParams, p, sizeof(p));
    return Next(&g_state.command);
}

/* Shares lastUnit, lastCode and the first two lastParams with Zirvan_command, so a test must look
   at them before the next call. The block is filled on a scripted failure too. */
int32_t Zirvan_status(uint32_t unit, uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                      int32_t* count) {
    g_state.lastUnit = unit;
    g_state.lastCode = code;
    g_state.lastParams[0] = mode;
    g_state.lastParams[1] = slot;
    int32_t r = Next(&g_state.status);
    if (block) {
        block[0] = 256;
        block[255] = (uint16_t)code;
    }
    if (count)
        *count = 256;
    return r;
}

static int32_t g_buffer1[16];
static int32_t g_buffer2[16];

int32_t Zirvan_get_data_buffers(int32_t** buffer1, int32_t** buffer2) {
    if (buffer1)
        *buffer1 = g_buffer1;
    if (buffer2)
        *buffer2 = g_buffer2;
    return 0;
}

int32_t Zirvan_config_acquisition(const AcquisitionConfig* config) {
    return config && config->detectorChannels >= 0 && config->detectorChannels <= 5 ? 0 : 1;
}

int32_t Zirvan_prep_acquisition(const AcquisitionProgram* program) {
    return program ? 0 : ZIRVAN_ERR_PREPARATION;
}

int32_t Zirvan_cancel_prep(void) {
    g_state.cancelPrepCalls++;
    return 0;
}

int32_t Zirvan_start_acquisition(void) {
    int32_t r = Next(&g_state.start);
    if (r == 0)
        g_state.acquiring = 1;
    return r;
}

int32_t Zirvan_wait_for_acquisition(void) {
    return 0;
}

int32_t Zirvan_stop_acquisition(void) {
    int32_t r = Next(&g_state.stop);
    /* A scripted failure leaves the acquisition running, just as a failed start leaves it stopped. */
    if (r == 0)
        g_state.acquiring = 0;
    return r;
}

/* Uses up an answer of the stop script and counts as a stop call. */
int32_t Zirvan_clear_acquisition(void) {
    return Zirvan_stop_acquisition();
}

int32_t Zirvan_acq_in_progress(void) {
    return g_state.acquiring;
}

int32_t Zirvan_current_frame(int32_t* frame) {
    int32_t r = Next(&g_state.currentFrame);
    if (frame)
        *frame = g_state.frame;
    return r;
}

int32_t Zirvan_current_copied_frame(int32_t* frame) {
    if (frame)
        *frame = -1;
    return 0;
}

int32_t Zirvan_current_count(int32_t* count) {
    if (count)
        *count = 0;
    return 0;
}

int32_t Zirvan_driver_version_number(int32_t* version) {
    if (version)
        *version = 0;
    return 0;
}

int32_t Zirvan_drive_profiles(int32_t drive, int32_t* count, int32_t capacity, int32_t* points) {
    (void)drive;
    (void)capacity;
    /* Succeeds when exactly one of the two pointers is given. */
    return (count == 0) != (points == 0) ? 0 : 1;
}

/* Answers more than the low byte, as a real driver may. */
int32_t Zirvan_emulator(void) {
    /* Both answers are non-zero and differ in the low byte alone, so a caller that tests the whole
       value takes every variant for the emulator. */
    return STUB_EMULATOR ? 0x7F01 : 0x7F00;
}

#ifndef STUB_WITHOUT_VERSION
const char* Zirvan_version(void) {
    return "stub";
}
#endif

int32_t Zirvan_get_last_error(void) {
    return 0;
}
