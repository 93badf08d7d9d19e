#pragma once
// The installation's machine-wide values of the control program, read at
// start-up from the system-scope settings ("Orvane Ltd", "Quellmark"):
// "ConfigDir" (the configuration folder, named "Config"), "DevicesDir" and
// "QelDataApp", and "StartInEmulator" (on when above 0: the installation's
// instrument is the card emulator, whatever the user's preference says);
// and from the maker's settings the three regulated-mode
// flags "GXPCompliant", "CFRCompliant" and "CFRLocalAuthOnly" (each on when
// above 0, off when missing).
//
// The program's settings folder can be placed elsewhere with the
// environment variable QM_MACHINE_SETTINGS (a folder that holds
// "Orvane Ltd/Quellmark.conf"); script/run uses it for its run folder.

#include <QString>

#include <string>

struct InstallationValues {
    QString configFolder;  // "ConfigDir"
    QString devicesFolder; // "DevicesDir"
    QString viewerPath;    // "QelDataApp"
    bool startInEmulator = false; // "StartInEmulator"
    bool gxpCompliant = false;
    bool cfrCompliant = false;
    bool cfrLocalAuthOnly = false;
};

// Reads the values. On failure answers false with the user's message in
// message: a missing value, or a folder value that names no folder. On
// success the configuration root ($QuellDir) becomes the folder above
// ConfigDir, so that every configuration file is read from ConfigDir.
bool ReadInstallationValues(InstallationValues& values, std::string& message);

// Whether the machine-wide settings start the program on the emulated
// instrument (StartInEmulator) whatever the user's preference says.
bool InstallationStartsInEmulator();

// The text that ends every installation message.
std::string InstallationAdvice();

// QM_MACHINE_SETTINGS, when set, becomes the folder of the system-scope
// settings, unless the installation's own settings run the programs in the
// regulated mode (support::qt::UseMachineSettingsFolder). Called once before
// any settings are opened.
void ApplyMachineSettingsOverride();
