#include "panes/SigCDLowGainModel.h"

#include "datamodel/DataStore.h"

namespace {

constexpr char kKeyword[] = "CircularDichroism";

// The property after the keyword gets the token: "CircularDichroism" +
// separator + "-lowgain" + the rest.
void InsertToken(DataStore& templ, const char* separator) {
    if (templ.GetPropertyCount() < 1) return;
    std::string p = templ.GetPropertyName(0);
    p.insert(sizeof kKeyword - 1, std::string(separator) + "-lowgain");
    templ.properties[0] = p;
}

} // namespace

SigCDLowGainModel::SigCDLowGainModel(PaneHost& host, Environment env, Devices devices)
    : SigCDModel(host, std::move(env), devices, kPageId) {}

int SigCDLowGainModel::AddToTemplate(DataStore& templ) {
    autoSubtract = false;
    SigCDModel::AddToTemplate(templ);
    InsertToken(templ, " ");
    return 1;
}

int SigCDLowGainModel::BuildDisplaySpec(DataStore& templ, int flag) {
    // None of the CD page's extra options exist here.
    autoSubtract = false;
    auxNco = false;
    noScan = false;
    calibrating = false;
    const int r = SigCDModel::BuildDisplaySpec(templ, flag);
    if (r == 1) InsertToken(templ, "  ");
    return r;
}

int SigCDLowGainModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.find(kKeyword) == std::string::npos) return 1;
    autoPM = s.find("-noautopm") == std::string::npos;
    units = s.find("-deltaa") != std::string::npos ? 0 : 1;
    // A template made without a background holds the token but not the
    // property: the tick follows the token as well.
    auxAbsorbance = templ.GetPropertyIndex("Absorbance") >= 0 ||
                    s.find("-autoabs") != std::string::npos;
    auxFluorescence = templ.GetPropertyIndex("Fluorescence") >= 0;
    return 1;
}

int SigCDLowGainModel::AddDimensions(DataStore&, int flag) { return flag == 0 ? 1 : 0; }
