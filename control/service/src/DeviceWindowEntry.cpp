/*
 * Links numeric device type ids to a label and a description, and looks them up in both
 * directions. A row is a position in the table and is not the id: the ids are neither sorted nor
 * without gaps. A failed lookup gives -1 or null, and the text functions at the end turn failures
 * into messages.
 */
#include "service/DeviceWindowEntry.h"

#include "support/Format.h"

// The order of the lines is the row number that RowForTypeId returns, so inserting or moving one
// shifts the rows after it.
const std::array<DeviceWindowEntry, kDeviceWindowEntryCount> kDeviceWindowEntries = {{
    {1, "Mono", "Monochromator (Mono 1)"},
    {18, "EmMono", "Emission Monochromator"},
    {5, "Attenuator", "Attenuator"},
    {6, "PEM", "Photoelastic Modulator (PEM)"},
    {7, "Aux 1", "Aux 1 Photometric Channel (Channel #1)"},
    {8, "Aux 2 / FP AC", "Aux 2 / FP AC Photometric Channel (Channel #2)"},
    {9, "Fluorescence", "Fluorescence / FP DC Photometric Channel (Channel #3)"},
    {10, "CD DC", "CD DC Photometric Channel (Channel #4)"},
    {11, "CD AC", "CD AC Photometric Channel (Channel #5)"},
    {12, "LAAPD", "Large Area Avalanche Photodiode Detector (LAAPD)"},
    {13, "PDA", "Photodiode Array"},
    {36, "DAQ", "Data Acquisition Settings"},
    {16, "KSHU", "Kinetics Sample Handling Unit (KSHU)"},
    {19, "Motor1", "Motor1 - Prism drive 1"},
    {20, "Motor2", "Motor2 - Prism drive 2 / Slits drive"},
    {21, "Motor3", "Motor3 - Attenuator drive"},
    {22, "Motor4", "Motor4 - Emission Mono drive"},
    {24, "Motor6", "Motor6"},
    {25, "Motor7", "Motor7 - Slits drive"},
    {33, "Electronics", "Electronics and Communications"},
    {15, "Titration", "Titration - Syringe Configuration"},
    {32, "Circulator", "Temperature Control Unit - Peltier Control or Circulator"},
    {35, "QNW", "Quantum Northwest Peltier/Auto Cell Changer"},
    {37, "Orion", "Thermo Orion A-series pH meter"},
    {38, "CCD", "Ocean Optics CCD Mini-spectrometer"},
}};

// Type id 18 gives row 1, while 23, which has no line in the table, gives -1.
int RowForTypeId(int typeId) {
    for (int i = 0; i < kDeviceWindowEntryCount; ++i)
        if (kDeviceWindowEntries[i].typeId == typeId)
            return i;
    return -1;
}

const char* DescriptionForTypeId(int typeId) {
    const int row = RowForTypeId(typeId);
    return row < 0 ? nullptr : kDeviceWindowEntries[row].description;
}

// The whole description must match, including case: "Monochromator (Mono 1)" gives 1, but the
// short label "Mono" gives -1.
int TypeIdForDescription(const std::string& text) {
    for (const DeviceWindowEntry& entry : kDeviceWindowEntries)
        if (text == entry.description)
            return entry.typeId;
    return -1;
}

// Does not consult the table, so ids without a row, such as 0, 17 and 23, get an answer too. An
// unknown id such as -1 needs no password.
bool PageNeedsServicePassword(int typeId) {
    switch (typeId) {
    case 0: case 6: case 12: case 16: case 17: case 33: case 36: case 38:
        return true;
    default:
        return typeId >= 19 && typeId <= 25;
    }
}

int ChannelPageTypeId(int channel) {
    // Channels 1 to 5 map to ids 7 to 11, so channel 3 gives 9, the Fluorescence row.
    return channel >= 1 && channel <= 5 ? 6 + channel : -1;
}

std::string NoPageText(int typeId) {
    // An id without a row gives null, which must not reach the "%s" below.
    const char* description = DescriptionForTypeId(typeId);
    if (!description)
        return "No appropriate device window dialog exists.\n";
    return support::Format("The device window dialog \"%s\" does not exist.\n", description);
}

std::string CreateFailedText(const std::string& description, const std::string& error) {
    if (error.empty())
        return support::Format("Could not create the %s dialogue.\n", description.c_str());
    return support::Format("Could not create the %s dialogue.\n\n%s", description.c_str(),
                           error.c_str());
}

std::string UnknownDescriptionText(const std::string& text) {
    return support::Format("Unknown device dialog \"%s\".\n", text.c_str());
}
