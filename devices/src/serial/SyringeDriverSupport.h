#pragma once
// What the pumps with a configuration file and a unit to wait for share:
// the bounded wait for idle before a move, and the file of the full-stroke
// volume and the four drive parameters (FileConfiguredSyringe sends and
// writes it).

#include "devices/Syringe.h"

#include <chrono>
#include <string>

namespace syringe {

// The longest a move waits for the pump to finish what it is doing: more
// than a whole stroke at the slowest drive speed.
inline constexpr std::chrono::milliseconds kIdleWaitLimit{120000};

// Polls GetStatus until none of the busy bits in mask is set, sleeping
// pauseMs after each poll. kRs232Timeout when the pump is still busy after
// kIdleWaitLimit, or at once when a poll is not answered (an unread status
// is not an idle one).
ResultCode WaitForIdle(Syringe& syringe, uint32_t mask, int pauseMs);

// Sends the settings of "Devices/<name>.conf" to the pump: maxVolume with
// SetMaxVolume, then driveSpeed (S), returnSteps (N), backoffSteps (B) and
// halfStep (M), each of which must answer 0. A missing key reads as 0.
// False when the file does not exist or a setter fails.
bool SendSettings(Syringe& syringe, const std::string& name);

// Replaces "Devices/<name>.conf" with the full-stroke volume and the four
// parameters read back from the pump. When a getter fails nothing is
// written and the answer is 1 (the old file stays whole); 1 also when the
// file cannot be written; else 0.
ResultCode WriteSettings(Syringe& syringe, const std::string& name);

} // namespace syringe
