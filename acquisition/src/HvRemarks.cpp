/*
 * Takes the high-voltage remarks out of a store's remark list and writes them back with new
 * readings. TakeOut returns one entry per detector found, with a flag for whether its remark ended
 * in a volt unit, and Write uses that flag to choose the form. Both sides build the key with
 * RemarkName, so a change to its text alters what is recognised as well as what is written.
 */
#include "acquisition/HvRemarks.h"

#include "datamodel/DataStore.h"

#include <algorithm>

namespace hvremarks {

namespace {

constexpr int kDetectors = 6;
constexpr const char* kBefore = "HV (";
constexpr const char* kAfter = " channel)";

std::string RemarkName(int detector) { return kBefore + ChannelName(detector) + kAfter; }

// The detector an "HV (...)" remark names; -1 for any other remark.
int DetectorOf(const std::string& remark) {
    // The key ends at the first colon and a leading '#' is skipped: "#HV (CDAC channel): 512 v"
    // yields "HV (CDAC channel)", detector 5.
    const size_t colon = remark.find(':');
    if (colon == std::string::npos) {
        return -1;
    }
    const size_t from = remark.starts_with('#') ? 1 : 0;
    const std::string key = remark.substr(from, colon - from);
    for (int d = 0; d < kDetectors; ++d) {
        if (key == RemarkName(d)) {
            return d;
        }
    }
    return -1;
}

} // namespace

std::string ChannelName(int detector) {
    switch (detector) {
    case 0: return "Count";
    case 1: return "Absorbance";
    case 2: return "Reference";
    case 3: return "Fluorescence";
    case 4: return "CDDC";
    case 5: return "CDAC";
    default: return "invalid channel";
    }
}

std::vector<Named> TakeOut(DataStore& store) {
    std::vector<Named> named;
    std::vector<std::string> kept;
    const uint32_t count = store.remarks.GetCount();
    for (uint32_t r = 0; r < count; ++r) {
        const std::string& remark = store.remarks[r];
        const int detector = DetectorOf(remark);
        if (detector < 0) {
            kept.push_back(remark);
            continue;
        }
        // The first remark of a detector decides the unit; later ones for it are removed without a
        // second entry.
        const bool seen = std::any_of(named.begin(), named.end(),
                                      [detector](const Named& n) { return n.detector == detector; });
        if (!seen) {
            named.push_back({detector, remark.ends_with(" v")});
        }
    }
    // With nothing to take out, the store's remarks are not reassigned.
    if (named.empty()) {
        return named;
    }
    QLIB::Array<std::string> remarks(static_cast<uint32_t>(kept.size()));
    for (size_t r = 0; r < kept.size(); ++r) {
        remarks[static_cast<uint32_t>(r)] = kept[r];
    }
    store.remarks = remarks;
    return named;
}

void Write(DataStore& store, const Named& named, float hv) {
    if (named.volts) {
        store.SetRemarkFloatWithText(RemarkName(named.detector), hv, "v");
    } else {
        store.SetRemarkFloat(RemarkName(named.detector), hv);
    }
}

} // namespace hvremarks
