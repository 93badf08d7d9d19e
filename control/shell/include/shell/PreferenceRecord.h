#pragma once
// The scientist's preferences: one fixed-size record, read from the per-user
// profile at start-up and written straight back (so that every key exists
// afterwards), copied whole between the application, the main frame and the
// main form view, and handed to the panes through their ApplyPreferences
// hook. The seven file-name seeds with their run indices form a sub-record
// that is also read and written on its own, after every run.
//
// The record is a plain value: no pointers, trivially copyable, all zero
// when value-initialised. The profile behind it is an interface, so the
// reading and writing rules are tested without Qt; the program's profile is
// the user's QSettings (shell/qt/PreferencesProfile.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// ---- Seed names ---------------------------------------------------------------
enum SeedKind : int {
    SeedSpectrum = 0,
    SeedKinetics = 1,
    SeedSpeckin = 2,
    SeedPda = 3,
    SeedPdabase = 4,
    SeedBaseline = 5,
    SeedCcd = 6,
};
inline constexpr int kSeedKindCount = 7;
// Bytes of one seed text, its terminator included.
inline constexpr size_t kSeedNameSize = 1024;

// "Spectrum", "Kinetics", "Speckin", "Pda", "Pdabase", "Baseline", "Ccd";
// empty for any other kind.
const char* SeedKindName(int kind);
// "Spec", "Run", "SK", "Pda", "Pdab", "Base", "Ccd"; empty for any other kind.
const char* DefaultSeedName(int kind);
// The profile section of a kind: "Preferences\Seednames\" + its name.
std::string SeedSection(int kind);

// False when the text holds any of * / \ ? ; : . , " | = < >.
bool IsValidSeedName(std::string_view text);

struct SeedNamesRecord {
    int32_t seedIndex[kSeedKindCount];
    char seedName[kSeedKindCount][kSeedNameSize];

    // The seed text of a kind (empty for a kind out of range).
    std::string_view Seed(int kind) const;
    // Stores at most kSeedNameSize - 1 bytes of the text, ending on a whole
    // UTF-8 character; a kind out of range changes nothing.
    void SetSeed(int kind, std::string_view text);
    // The run index of a kind, 0 for a kind out of range.
    int32_t Index(int kind) const;
};

// ---- The preference record ----------------------------------------------------
struct PreferenceRecord {
    int32_t autoScale;                     // "Preferences\App" "AutoScale", 1
    int32_t suppressBlank;                 // "Preferences\App" "SuppressBlank", 1
    int32_t cdMode;                        // "Preferences\CD" "Mode", 1
    uint8_t cdAutoPM;                      // "Preferences\CD" "AutoPM", 1
    uint8_t cdAutoAbsorbance;              // "Preferences\CD" "AutoAbsorbance", 1
    uint8_t cdAuxFlu;                      // "Preferences\CD" "AuxFlu", 0
    uint8_t cdAuxHT;                       // "Preferences\CD" "AuxHT", 1
    uint8_t cdAuxCount;                    // "Preferences\CD" "AuxCount", 1
    int32_t absMode;                       // "Preferences\Abs" "Mode", 0
    uint8_t absAutoPM;                     // "Preferences\Abs" "AutoPM", 1
    uint8_t absAuxHT;                      // "Preferences\Abs" "AuxHT", 1
    uint8_t absAuxCount;                   // "Preferences\Abs" "AuxCount", 1
    uint8_t fluAuxHV;                      // "Preferences\Flu" "AuxHV", 1
    uint8_t ordAutoPM;                     // "Preferences\ORD" "AutoPM", 1
    int32_t preAcquisitionDelay;           // ms, "Preferences\DAQ" "PreAcquisitionDelay", 5
    int32_t preScanAcquisitionDelay;       // ms, "Preferences\DAQ" "PreScanAcquisitionDelay", 50
    int32_t postEndAcquisitionDelay;       // ms, "Preferences\DAQ" "PostEndAcquisitionDelay", 50
    int32_t samplePeriod;                  // microseconds, "Preferences\DAQ" "SamplePeriod", 250
    uint8_t oversampled;                   // "Preferences\DAQ" "Oversampled", 1
    uint8_t pmuProtection;                 // "Preferences\DAQ" "PMUProtection", 1
    uint8_t zeroHTAtStart;                 // "Preferences\DAQ" "ZeroHTAtStart", 1
    uint8_t zeroHTOnFlyBack;               // "Preferences\DAQ" "ZeroHTOnFlyBack", 1
    uint8_t calibrateZeroOffsetsAtStartup; // "Preferences\DAQ" "CalibrateZeroOffsetsAtStartup", 0
    SeedNamesRecord seeds;
    uint8_t startInEmulator; // "Preferences" "StartInEmulator", 0
    int32_t startupMode;     // "Preferences" "StartupMode", 0
    int32_t defaultShu;      // "Preferences" "DefaultSHU", 0
    int32_t gratingType;     // "Preferences\Grating" "GratingType", 0
};

static_assert(std::is_trivially_copyable_v<PreferenceRecord>);
static_assert(std::is_trivially_copyable_v<SeedNamesRecord>);

// ---- The profile -------------------------------------------------------------
// Per-user keys in named sections; a section name uses "\" between its
// levels ("Preferences\Seednames\Ccd").
class PreferenceProfile {
public:
    virtual ~PreferenceProfile() = default;
    // The integer stored under the key; the default when the key is missing
    // or does not hold an integer.
    virtual int GetInt(const std::string& section, const std::string& key, int defaultValue) = 0;
    virtual void WriteInt(const std::string& section, const std::string& key, int value) = 0;
    // The text stored under the key (UTF-8); the default when it is missing.
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
};

// Every key of the record with its default where the profile has none.
// Flags are 1 when the stored value is not 0, except autoScale, suppressBlank
// and absMode, which are 1 only when it is above 0. The seeds too.
void ReadPreferences(PreferenceProfile& profile, PreferenceRecord& record);
// Every key of the record: flags as 0 or 1, integers as they are. The seeds too.
void WritePreferences(PreferenceProfile& profile, const PreferenceRecord& record);
// load: the seven indices ("Index", default 0) and seeds ("Seed", default as
// DefaultSeedName) into the record; otherwise the record into the profile.
void ExchangeSeedNames(PreferenceProfile& profile, SeedNamesRecord& seeds, bool load);

// A record holding every default, as an empty profile reads.
PreferenceRecord DefaultPreferences();

// The section and key of the default sample-handling unit.
inline constexpr char kDefaultShuSection[] = "Preferences";
inline constexpr char kDefaultShuKey[] = "DefaultSHU";
