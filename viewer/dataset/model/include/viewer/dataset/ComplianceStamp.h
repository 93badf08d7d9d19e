#pragma once
// The one rule for the file attributes of every store the viewer makes from
// another and writes (a plot or a selection saved, a conversion, values
// changed in place, a decomposition's slices, a temperature ramp's series).
//
// Compliant: the store was made under the regulated mode's controls - the
// regulated mode is on while it is made, and the data it comes from were
// compliant (a file read from a foreign format never is). A change of the
// data does not take the mark away: "modified" and the parent (its file
// name and file ID) tell that the data are no longer the data measured.

#include <string>

class DataStore;

namespace dsstamp {

// Whether stores made now are made under the regulated mode's controls.
bool MadeUnderControls();

// Gives store its own new attributes as a store made from parent (read from
// parentName): a new file ID and time stamp, parent's attributes as its
// parent's, "modified" as given and the compliance mark by the rule above.
void StampDerivedStore(DataStore& store, const DataStore& parent, const std::string& parentName,
                       bool modified);

} // namespace dsstamp
