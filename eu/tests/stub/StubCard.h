/* State of the stand-in card library: scripted answers and a record of the
 * calls. The tests reach it through the exported StubCard_state(). */
#ifndef EU_STUB_CARD_H
#define EU_STUB_CARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_SCRIPT_MAX 64

/* Answers given in turn, then `fallback` for every further call. */
typedef struct StubScript {
    int32_t results[STUB_SCRIPT_MAX];
    int32_t length;
    int32_t next;
    int32_t fallback;
    int32_t calls;
} StubScript;

typedef struct StubCardState {
    StubScript initialise;
    StubScript command;
    StubScript status;
    StubScript packet;
    StubScript start;
    StubScript stop;
    StubScript currentFrame;
    int32_t finaliseCalls;
    int32_t cancelPrepCalls;
    int32_t acquiring; /* answer of Zirvan_acq_in_progress */
    int32_t frame;     /* value written by Zirvan_current_frame */
    uint32_t lastUnit;
    uint32_t lastCode;
    int32_t lastParams[6]; /* p1..p6 of the last command; mode, slot of a status */
} StubCardState;

typedef StubCardState* (*StubCard_state_t)(void);

#ifdef __cplusplus
}
#endif

#endif
