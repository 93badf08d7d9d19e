/*
 * Moves the shell's preferences between a PreferenceRecord and a profile of sections and keys.
 * ForEachKey walks the plain keys, and ReadPreferences and WritePreferences each hand it a visitor
 * that converts a value by its Field; the seed names and their numbers go separately through
 * ExchangeSeedNames. DefaultPreferences runs the same read against a profile that holds nothing,
 * so the defaults need no second list. Seed names sit in fixed-size byte arrays, which SetSeed
 * fills and Seed reads back.
 */
#include "shell/PreferenceRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// The kind is the position in both tables, so their order must agree. These names become part of
// the profile section in SeedSection: changing one leaves a seed stored under the old section
// unread.
constexpr const char* kSeedKindNames[kSeedKindCount] = {"Spectrum", "Kinetics", "Speckin", "Pda",
                                                        "Pdabase",  "Baseline", "Ccd"};
constexpr const char* kDefaultSeeds[kSeedKindCount] = {"Spec", "Run",  "SK", "Pda",
                                                       "Pdab", "Base", "Ccd"};

bool ValidKind(int kind) {
    return kind >= 0 && kind < kSeedKindCount;
}

// How a stored integer becomes the field's value.
enum class Field {
    Integer,      // as it is
    Flag,         // 1 when not 0
    // A stored -1 tells the two flags apart: it reads as 1 under Flag and as 0 here.
    PositiveFlag, // 1 when above 0
};

// Calls visit(section, key, default, kind, field) for every key of the
// record but the seeds, in the record's order. One list serves reading and
// writing, so the two cannot drift apart.
template <class Record, class Visit> void ForEachKey(Record& r, Visit&& visit) {
    visit("Preferences\\App", "AutoScale", 1, Field::PositiveFlag, r.autoScale);
    visit("Preferences\\App", "SuppressBlank", 1, Field::PositiveFlag, r.suppressBlank);
    visit("Preferences\\CD", "Mode", 1, Field::Integer, r.cdMode);
    visit("Preferences\\CD", "AutoPM", 1, Field::Flag, r.cdAutoPM);
    visit("Preferences\\CD", "AutoAbsorbance", 1, Field::Flag, r.cdAutoAbsorbance);
    visit("Preferences\\CD", "AuxFlu", 0, Field::Flag, r.cdAuxFlu);
    visit("Preferences\\CD", "AuxHT", 1, Field::Flag, r.cdAuxHT);
    visit("Preferences\\CD", "AuxCount", 1, Field::Flag, r.cdAuxCount);
    // Unlike the CD mode, this one is cut to 0 or 1 when read and when written, so a stored 2
    // reads as 1.
    visit("Preferences\\Abs", "Mode", 0, Field::PositiveFlag, r.absMode);
    visit("Preferences\\Abs", "AutoPM", 1, Field::Flag, r.absAutoPM);
    visit("Preferences\\Abs", "AuxHT", 1, Field::Flag, r.absAuxHT);
    visit("Preferences\\Abs", "AuxCount", 1, Field::Flag, r.absAuxCount);
    visit("Preferences\\Flu", "AuxHV", 1, Field::Flag, r.fluAuxHV);
    visit("Preferences\\ORD", "AutoPM", 1, Field::Flag, r.ordAutoPM);
    visit("Preferences\\DAQ", "PreAcquisitionDelay", 5, Field::Integer, r.preAcquisitionDelay);
    visit("Preferences\\DAQ", "PreScanAcquisitionDelay", 50, Field::Integer,
          r.preScanAcquisitionDelay);
    visit("Preferences\\DAQ", "PostEndAcquisitionDelay", 50, Field::Integer,
          r.postEndAcquisitionDelay);
    visit("Preferences\\DAQ", "SamplePeriod", 250, Field::Integer, r.samplePeriod);
    visit("Preferences\\DAQ", "Oversampled", 1, Field::Flag, r.oversampled);
    visit("Preferences\\DAQ", "PMUProtection", 1, Field::Flag, r.pmuProtection);
    visit("Preferences\\DAQ", "ZeroHTAtStart", 1, Field::Flag, r.zeroHTAtStart);
    visit("Preferences\\DAQ", "ZeroHTOnFlyBack", 1, Field::Flag, r.zeroHTOnFlyBack);
    visit("Preferences\\DAQ", "CalibrateZeroOffsetsAtStartup", 0, Field::Flag,
          r.calibrateZeroOffsetsAtStartup);
    visit("Preferences", "StartInEmulator", 0, Field::Flag, r.startInEmulator);
    visit("Preferences", "StartupMode", 0, Field::Integer, r.startupMode);
    visit(kDefaultShuSection, kDefaultShuKey, 0, Field::Integer, r.defaultShu);
    visit("Preferences\\Grating", "GratingType", 0, Field::Integer, r.gratingType);
}

// The length of the longest prefix of text, at most limit bytes, that does
// not end inside a UTF-8 sequence.
size_t WholeCharacterPrefix(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    size_t n = limit;
    // Step back over continuation bytes to the lead byte of the last character.
    size_t lead = n;
    // Three steps are enough, since a UTF-8 character has at most three continuation bytes; a
    // longer row of them is malformed and is cut at the limit.
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && n - lead < 3)
        --lead;
    // With limit 3, the bytes 61 E2 82 AC give lead 2 and the lead byte E2. Its three bytes would
    // end at 4, past the limit, so n falls to 1 and only the 61 is kept.
    if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
        size_t length = 1;
        if ((c & 0xE0) == 0xC0)
            length = 2;
        else if ((c & 0xF0) == 0xE0)
            length = 3;
        else if ((c & 0xF8) == 0xF0)
            length = 4;
        // A lead byte whose character does not fit is left out with its tail.
        if (length > 1 && (lead - 1) + length > n)
            n = lead - 1;
    }
    return n;
}

// A profile without any key: every read answers its default.
class EmptyProfile : public PreferenceProfile {
public:
    int GetInt(const std::string&, const std::string&, int defaultValue) override {
        return defaultValue;
    }
    void WriteInt(const std::string&, const std::string&, int) override {}
    std::string GetString(const std::string&, const std::string&,
                          const std::string& defaultValue) override {
        return defaultValue;
    }
    void WriteString(const std::string&, const std::string&, const std::string&) override {}
};

} // namespace

const char* SeedKindName(int kind) {
    return ValidKind(kind) ? kSeedKindNames[kind] : "";
}

const char* DefaultSeedName(int kind) {
    return ValidKind(kind) ? kDefaultSeeds[kind] : "";
}

// Kind 0 gives "Preferences\Seednames\Spectrum"; an invalid kind leaves the prefix with nothing
// behind it.
std::string SeedSection(int kind) {
    return std::string("Preferences\\Seednames\\") + SeedKindName(kind);
}

// The seed becomes the front of a file name in MakeDataFileName, where a slash, for one, would
// point into another folder. Empty text passes, since nothing is found in it.
bool IsValidSeedName(std::string_view text) {
    return text.find_first_of("*/\\?;:.,\"|=<>") == std::string_view::npos;
}

// The view points into the record, so it must not outlive it and changes with the next SetSeed.
// The scan stops after kSeedNameSize - 1 bytes even if no zero byte came before.
std::string_view SeedNamesRecord::Seed(int kind) const {
    if (!ValidKind(kind))
        return {};
    const char* text = seedName[kind];
    return std::string_view(text, strnlen(text, kSeedNameSize - 1));
}

void SeedNamesRecord::SetSeed(int kind, std::string_view text) {
    if (!ValidKind(kind))
        return;
    const size_t n = WholeCharacterPrefix(text, kSeedNameSize - 1);
    std::memcpy(seedName[kind], text.data(), n);
    // Clearing the whole rest ends the name and removes what a longer one left: "Base" over
    // "Spectra" would otherwise keep "tra" in the array.
    std::memset(seedName[kind] + n, 0, kSeedNameSize - n);
}

int32_t SeedNamesRecord::Index(int kind) const {
    return ValidKind(kind) ? seedIndex[kind] : 0;
}

void ReadPreferences(PreferenceProfile& profile, PreferenceRecord& record) {
    ForEachKey(record, [&](const char* section, const char* key, int defaultValue, Field kind,
                           auto& field) {
        const int value = profile.GetInt(section, key, defaultValue);
        using T = std::remove_reference_t<decltype(field)>;
        switch (kind) {
        case Field::Integer:
            field = static_cast<T>(value);
            break;
        case Field::Flag:
            field = value != 0 ? 1 : 0;
            break;
        case Field::PositiveFlag:
            field = value > 0 ? 1 : 0;
            break;
        }
    });
    ExchangeSeedNames(profile, record.seeds, true);
}

void WritePreferences(PreferenceProfile& profile, const PreferenceRecord& record) {
    ForEachKey(record, [&](const char* section, const char* key, int, Field kind,
                           const auto& field) {
        // Flags go out as 0 or 1 whatever the record holds. The default is ignored, so a key is
        // written even when its value equals it.
        const int value = kind == Field::Integer ? static_cast<int>(field) : (field != 0 ? 1 : 0);
        profile.WriteInt(section, key, value);
    });
    // ExchangeSeedNames takes a changeable record for both directions; the copy lets a const
    // record be written.
    SeedNamesRecord seeds = record.seeds;
    ExchangeSeedNames(profile, seeds, false);
}

// Also serves on its own: RunControl calls it with load false to save an advanced index without
// rewriting the other preferences. When loading, the defaults are the kind's own seed name and
// index 0.
void ExchangeSeedNames(PreferenceProfile& profile, SeedNamesRecord& seeds, bool load) {
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        const std::string section = SeedSection(kind);
        if (load) {
            seeds.seedIndex[kind] = profile.GetInt(section, "Index", 0);
            seeds.SetSeed(kind, profile.GetString(section, "Seed", DefaultSeedName(kind)));
        } else {
            profile.WriteInt(section, "Index", seeds.seedIndex[kind]);
            profile.WriteString(section, "Seed", std::string(seeds.Seed(kind)));
        }
    }
}

PreferenceRecord DefaultPreferences() {
    PreferenceRecord record{};
    EmptyProfile none;
    ReadPreferences(none, record);
    return record;
}
