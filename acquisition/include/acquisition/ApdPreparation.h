#pragma once
// What the circular-dichroism family of clients shares besides the CD
// client itself: the avalanche-photodiode preparation the engine runs
// before acquiring, and the photomultiplier's relative gain against its
// high voltage, from which absorbance is estimated out of a change of the
// detector HV.

#include "devices/ResultCodes.h"

// The APD safety and zero sequence, through the process-wide device
// pointers (g_APD, g_vSHU, g_Attenuator):
//  1. no APD, or one that is not connected: 0, nothing sent;
//  2. a sample-handling unit whose lid switch reads 1 (open): rc::kShuLidOpen;
//  3. bias on at its configured value (one retry after 100 ms when the
//     electronics answer busy); a failure is answered;
//  4. 100 ms, then an overloaded sensor has its bias switched off again and
//     answers rc::kApdOverload;
//  5. with the attenuator closed (no light), the dark current is zeroed (one
//     retry after 100 ms when busy), then 100 ms;
//  6. the sensor temperature is read; its code is the answer.
// Runs on the task worker inside the engine's step.
ResultCode PrepareApdBeforeAcquiring();

class APD;
// The APD's bias switched off (kind 0, 0 V), once more after 100 ms when the
// electronics answer busy; the code of the last call.
ResultCode SwitchApdBiasOff(APD& apd);

// Relative gain of a photomultiplier at hv volts. With k = trunc(hv x 65536 /
// 1000 + 0.5), the 16-bit HV code: k / 24576 below code 12288 (187.5 V,
// gain 0.5); above, e = trunc(k / 4096) and the gain is
// (k - 4096 e + 4096) x 2^-13 x 2^(e - 3), doubling every 4096 codes (62.5 V).
double DetectorGainAtHV(double hv);
