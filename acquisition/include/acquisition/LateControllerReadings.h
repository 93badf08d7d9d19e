#pragma once
// Temperature-controller readings that a run's end left behind: the
// controller had not answered when the run ended, and the end did not wait
// for it beyond the reading's own bound. A display's device reading whose
// window went meanwhile (acquisition/DisplayReader.h) is kept here as well. Each reader thread ends once its
// answer is back (the answer is used nowhere); until then it still reads
// the controller, so the devices stay until it has ended: the program's end
// waits here, with a bound, before it deletes them.

#include <chrono>

// How many readings are still out (the readers whose answer has come back
// are ended first).
int LateControllerReadings();
// Waits at most bound for the readings still out and ends their readers;
// true when none is left.
bool EndLateControllerReadings(std::chrono::milliseconds bound);
