#pragma once
// The "HV (<channel> channel)" remarks: the high voltage a detector channel
// ran at. A template names the channels whose voltage its run states (the
// signal pages write one remark per channel); the run states each as its
// channel measured the run's first point, after AutoPM or the user set it,
// so that the remark agrees with the "HV" property's first value. A remark
// whose channel the run does not measure, and every remark of a run that
// measured no point, is left out: nothing set a voltage for it. A template
// saved without a run holds none.

#include <string>
#include <vector>

class DataStore;

namespace hvremarks {

// The detector channels' names in remark names: 0 "Count", 1 "Absorbance",
// 2 "Reference", 3 "Fluorescence", 4 "CDDC", 5 "CDAC"; "invalid channel"
// for any other.
std::string ChannelName(int detector);

// A channel a remark named, and the remark's form.
struct Named {
    int detector = -1;
    bool volts = false; // the value is followed by " v"
};

// Removes the store's "HV (<channel> channel)" remarks and answers the
// channels they named, in their order, each once.
std::vector<Named> TakeOut(DataStore& store);

// Writes the remark of the channel with hv, in its form.
void Write(DataStore& store, const Named& named, float hv);

} // namespace hvremarks
