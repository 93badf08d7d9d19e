#pragma once
// The points of a run's result store that the run never measured.
//
// When a run begins, every value of its result store is set to a marker: a
// not-a-number of a bit pattern of its own, which no measurement writes. A
// value the run writes replaces it. When the run ends, a point (one
// position of every dimension) whose values all still hold the marker was
// never measured:
// - a run that finished leaves such values 0, as a store that was never
//   written holds them, so the file of a complete run is as it always was;
// - a run that stopped (by the user, at the program's end or by a failure)
//   leaves every value of an unmeasured point not-a-number: missing, never
//   a number.
// At a point that was measured, a value the run did not write (a property
// the client does not fill) becomes 0 either way.

#include <cstdint>

class DataStore;

namespace unmeasured {

// The marker's bit pattern (a quiet not-a-number).
inline constexpr uint32_t kMarkerBits = 0x7FC0'5155u;
bool IsMarker(float value);

// Every value of the store becomes the marker.
void MarkAll(DataStore& store);

// How the run ended.
enum class RunEnd { Finished, Stopped };
// Settles the markers as described above; nothing where none is left.
void Settle(DataStore& store, RunEnd end);

} // namespace unmeasured
