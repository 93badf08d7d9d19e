#pragma once
// What the pages of the preferences sheet hold: one value per control, page
// by page, loaded from a preference record and put back into one. The Qt
// pages (shell/qt/PreferencesSheet.h) show and edit these values.
//
// Check boxes hold 0 or 1 and become flags of the record (any value but 0
// is on); radio groups and edits keep their numbers. Two check boxes stand
// for no preference (the disabled "Temperature" boxes). The grating type has
// no page and is carried through as it was loaded, and ORD AutoPM is always
// switched on when the sheet's values are taken.

#include "shell/PreferenceRecord.h"
#include "shell/SeedNames.h"

// Range of the data-acquisition delays, in ms.
inline constexpr int kDelayMinimum = 0;
inline constexpr int kDelayMaximum = 65535;

// "Viewer"
struct AppPrefsValues {
    int autoScale = 0;
    int suppressBlank = 0;
};

// "CD"
struct CDPrefsValues {
    int mode = 0; // 0 delta A, 1 millidegrees, 2 molar ellipticity
    int auxHT = 0;
    int auxFlu = 0;
    int auxCount = 0;
    int autoPM = 0;
    int autoAbsorbance = 0;
};

// "Absorbance"
struct AbsPrefsValues {
    int mode = 0; // 0 absorbance, 1 transmission
    int auxTemperature = 0;
    int auxHT = 0;
    int auxCount = 0;
    int autoPM = 0;
};

// "Fluorescence"
struct FluPrefsValues {
    int auxTemperature = 0;
    int auxHV = 0;
};

// "Data Acquisition"
struct DAQPrefsValues {
    int preAcquisitionDelay = 0;
    int preScanAcquisitionDelay = 0;
    int postEndAcquisitionDelay = 0;
    int samplePeriod = 0;
    int oversampled = 0;
    int pmuProtection = 0;
    int zeroHTAtStart = 0;
    int zeroHTOnFlyBack = 0;
    int calibrateZeroOffsetsAtStartup = 0;
};

// "Startup Preferences"
struct MiscPrefsValues {
    int startInEmulator = 0;
    int startupMode = 0; // 0 spectrum, 1 kinetics, 2 spectra-kinetics
    int defaultShu = 0;
};

struct PreferenceSheetValues {
    AppPrefsValues app;
    CDPrefsValues cd;
    AbsPrefsValues abs;
    FluPrefsValues flu;
    DAQPrefsValues daq;
    SeedRows seeds;
    MiscPrefsValues misc;
    int gratingType = 0; // carried through, on no page

    // Every page value from the record, and the grating type (ORD AutoPM has
    // no page).
    static PreferenceSheetValues From(const PreferenceRecord& record);

    // `base` with every page value and the grating type put in, and ORD
    // AutoPM on. A seed that is not valid is not taken (see
    // TakeValidSeeds): its row keeps base's seed; seedRefused tells.
    PreferenceRecord Into(const PreferenceRecord& base, bool* seedRefused = nullptr) const;
};

// The record the sheet's OK or Apply leaves in force. `opened` is the record
// the pages showed, `edited` the one they hold now (Into over `opened`) and
// `current` the one the program holds now - runs go on under the open sheet
// and move the run indices on. Every value the user changed (where `edited`
// differs from `opened`; a seed's text and its index each on their own) is
// put into `current`; every other value stays as `current` has it. ORD
// AutoPM is on.
PreferenceRecord TakeChangedPreferences(const PreferenceRecord& opened,
                                        const PreferenceRecord& edited,
                                        const PreferenceRecord& current);
