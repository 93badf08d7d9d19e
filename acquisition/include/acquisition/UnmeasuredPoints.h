#pragma once
// The points of a run's result store that the run never measured.
//
// When a run begins, every value of its result store is set to a marker: a
// not-a-number of a bit pattern of its own, which no measurement writes. A
// value the run writes replaces it. When the run ends, a value that still
// holds the marker was never measured, and is stored missing (not-a-number),
// never as a number:
// - a point (one position of every dimension) whose values all still hold
//   the marker was never measured: every value missing;
// - at a point that was measured, a value of a property the run wrote
//   elsewhere was lost: missing too;
// - at a point that was measured, a property the run wrote at no point is
//   one its client does not fill: 0, as a store never written holds it;
//   but the controller's temperature ("TCUTemp") is a reading, and where
//   none was taken it is missing.
// A run that finished yet lost values says so in a remark
// ("#Warning: " kNotMeasuredRemark); a stopped run says "Not completed."
// already (its client writes that).

#include <cstdint>
#include <string>

class DataStore;

namespace unmeasured {

// The remark of a finished run that lost values.
inline constexpr const char* kNotMeasuredRemark =
    "Some values were not measured; they are stored as missing values.";

// The marker's bit pattern (a quiet not-a-number).
inline constexpr uint32_t kMarkerBits = 0x7FC0'5155u;
bool IsMarker(float value);

// Every value of the store becomes the marker.
void MarkAll(DataStore& store);

// How the run ended.
enum class RunEnd { Finished, Stopped };
// Settles the markers as described above; nothing where none is left.
void Settle(DataStore& store, RunEnd end);

// Adds the remark "#Warning: " text unless the store holds it already.
// Warnings of different causes stand side by side: none replaces another.
void AddWarning(DataStore& store, const std::string& text);

} // namespace unmeasured
