// Reading and writing the preference record against an in-memory profile.

#include "shell/PreferenceRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <variant>

namespace {

// A profile in memory; a value is an integer or a text, as a user may have
// edited it.
class PreferenceMemoryProfile : public PreferenceProfile {
public:
    using Value = std::variant<int, std::string>;
    // Keyed by section and key name together, since a name such as "Mode" occurs in several
    // sections. It is public so that tests can inspect what was stored and count it.
    std::map<std::pair<std::string, std::string>, Value> keys;

    // A text under an integer key is treated like a missing key: the default is returned, and the
    // stored text stays until something writes over it.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) override {
        auto it = keys.find({section, key});
        if (it == keys.end() || !std::holds_alternative<int>(it->second))
            return defaultValue;
        return std::get<int>(it->second);
    }
    // Assigning replaces the whole variant, so an integer written over a text also changes the
    // stored type.
    void WriteInt(const std::string& section, const std::string& key, int value) override {
        keys[{section, key}] = value;
    }
    // The mirror of GetInt: an integer stored under a text key yields the default.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) override {
        auto it = keys.find({section, key});
        if (it == keys.end() || !std::holds_alternative<std::string>(it->second))
            return defaultValue;
        return std::get<std::string>(it->second);
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        keys[{section, key}] = value;
    }

    // Strict on purpose of checking: it throws when the key is missing or holds a text, so a test
    // cannot mistake a default for a stored value.
    int Int(const std::string& section, const std::string& key) const {
        return std::get<int>(keys.at({section, key}));
    }
};

// Start-up: clear the record, read it, write it straight back.
PreferenceRecord StartUp(PreferenceMemoryProfile& profile) {
    PreferenceRecord record{};
    // Reading has to come first. It fills in defaults for missing keys and normalises flags, and
    // the write then stores them; the other order would overwrite the user's settings with the
    // cleared record.
    ReadPreferences(profile, record);
    WritePreferences(profile, record);
    return record;
}

TEST(PreferenceRecordTest, AnEmptyProfileGetsEveryKeyWithItsDefault) {
    PreferenceMemoryProfile profile;
    const PreferenceRecord r = StartUp(profile);

    struct Key {
        const char* section;
        const char* key;
        int value;
    };
    const Key expected[] = {
        {"Preferences\\App", "AutoScale", 1},
        {"Preferences\\App", "SuppressBlank", 1},
        {"Preferences\\CD", "Mode", 1},
        {"Preferences\\CD", "AutoPM", 1},
        {"Preferences\\CD", "AutoAbsorbance", 1},
        {"Preferences\\CD", "AuxFlu", 0},
        {"Preferences\\CD", "AuxHT", 1},
        {"Preferences\\CD", "AuxCount", 1},
        {"Preferences\\Abs", "Mode", 0},
        {"Preferences\\Abs", "AutoPM", 1},
        {"Preferences\\Abs", "AuxHT", 1},
        {"Preferences\\Abs", "AuxCount", 1},
        {"Preferences\\Flu", "AuxHV", 1},
        {"Preferences\\ORD", "AutoPM", 1},
        {"Preferences\\DAQ", "PreAcquisitionDelay", 5},
        {"Preferences\\DAQ", "PreScanAcquisitionDelay", 50},
        {"Preferences\\DAQ", "PostEndAcquisitionDelay", 50},
        {"Preferences\\DAQ", "SamplePeriod", 250},
        {"Preferences\\DAQ", "Oversampled", 1},
        {"Preferences\\DAQ", "PMUProtection", 1},
        {"Preferences\\DAQ", "ZeroHTAtStart", 1},
        {"Preferences\\DAQ", "ZeroHTOnFlyBack", 1},
        {"Preferences\\DAQ", "CalibrateZeroOffsetsAtStartup", 0},
        {"Preferences", "StartInEmulator", 0},
        {"Preferences", "StartupMode", 0},
        {"Preferences", "DefaultSHU", 0},
        {"Preferences\\Grating", "GratingType", 0},
    };
    for (const Key& k : expected) {
        SCOPED_TRACE(std::string(k.section) + " " + k.key);
        EXPECT_EQ(profile.Int(k.section, k.key), k.value);
    }
    // Listed in the order of the seed kinds, because the loop uses the kind as index. A new kind
    // needs a name here, or the loop would read past the array.
    const char* seeds[] = {"Spec", "Run", "SK", "Pda", "Pdab", "Base", "Ccd"};
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        EXPECT_EQ(r.seeds.Seed(kind), seeds[kind]);
        EXPECT_EQ(std::get<std::string>(profile.keys.at({SeedSection(kind), "Seed"})), seeds[kind]);
        EXPECT_EQ(profile.Int(SeedSection(kind), "Index"), 0);
    }
    EXPECT_EQ(SeedSection(SeedKinetics), "Preferences\\Seednames\\Kinetics");
    // Each kind adds two keys, Seed and Index. The exact count shows that start-up writes no key
    // beyond those checked above.
    EXPECT_EQ(profile.keys.size(), std::size(expected) + 2 * kSeedKindCount);

    // The record agrees with the profile, and with DefaultPreferences.
    EXPECT_EQ(r.samplePeriod, 250);
    EXPECT_EQ(r.cdAuxFlu, 0);
    const PreferenceRecord d = DefaultPreferences();
    // Compares the records byte by byte, so a field that is not named in this test must agree with
    // its default as well.
    EXPECT_EQ(std::memcmp(&r, &d, sizeof r), 0);
}

TEST(PreferenceRecordTest, FlagsAreNormalisedAndIntegersKeptAsTheyAre) {
    struct Case {
        const char* section;
        const char* key;
        int stored;
        int written;
    };
    // -1 tells the two flag rules apart: AutoScale turns it into 0 because it is not above 0,
    // AutoPM into 1 because it is not 0. The last group must come back unchanged, negative numbers
    // included.
    const Case cases[] = {
        // 1 only above 0
        {"Preferences\\App", "AutoScale", -1, 0},
        {"Preferences\\App", "SuppressBlank", 7, 1},
        {"Preferences\\Abs", "Mode", -3, 0},
        // 1 when not 0
        {"Preferences\\CD", "AutoPM", -1, 1},
        {"Preferences\\DAQ", "ZeroHTOnFlyBack", 2, 1},
        {"Preferences\\DAQ", "PMUProtection", 0, 0},
        {"Preferences", "StartInEmulator", 256, 1}, // not 0 even though its low byte is
        // integers as they are
        {"Preferences", "StartupMode", -1, -1},
        {"Preferences", "DefaultSHU", -1, -1},
        {"Preferences\\CD", "Mode", 3, 3},
        {"Preferences\\DAQ", "PreAcquisitionDelay", -20, -20},
    };
    PreferenceMemoryProfile profile;
    for (const Case& c : cases)
        profile.WriteInt(c.section, c.key, c.stored);
    const PreferenceRecord r = StartUp(profile);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        EXPECT_EQ(profile.Int(c.section, c.key), c.written);
    }
    // The profile was checked above; these lines check that the record handed to the program holds
    // the normalised values too, not the raw ones.
    EXPECT_EQ(r.autoScale, 0);
    EXPECT_EQ(r.cdAutoPM, 1);
    EXPECT_EQ(r.startupMode, -1);
}

TEST(PreferenceRecordTest, AValueThatIsNoIntegerReadsAsTheDefault) {
    PreferenceMemoryProfile profile;
    profile.WriteString("Preferences\\DAQ", "SamplePeriod", "fast");
    const PreferenceRecord r = StartUp(profile);
    EXPECT_EQ(r.samplePeriod, 250);
    // The write-back has replaced the text "fast" with the integer 250; had the text stayed, Int
    // would throw here.
    EXPECT_EQ(profile.Int("Preferences\\DAQ", "SamplePeriod"), 250);
}

TEST(PreferenceRecordTest, SeedsAreCutToTheRecordsSizeOnAWholeCharacter) {
    PreferenceMemoryProfile profile;
    const std::string longSeed(2000, 'k');
    profile.WriteString(SeedSection(SeedKinetics), "Seed", longSeed);
    // A two-byte character across the limit is left out whole.
    const std::string accented = std::string(1022, 'a') + "\xC3\xA9" + "tail";
    // The accented letter takes bytes 1023 and 1024 of this text. A cut made purely by byte count
    // would keep its first byte and leave invalid UTF-8, so the expected seed ends after the 1022
    // letters before it.
    profile.WriteString(SeedSection(SeedPda), "Seed", accented);
    profile.WriteInt(SeedSection(SeedPda), "Index", 17);

    SeedNamesRecord seeds{};
    // The last argument gives the direction: true reads the profile into the record, false writes
    // the record to the profile.
    ExchangeSeedNames(profile, seeds, true);
    EXPECT_EQ(seeds.Seed(SeedKinetics), longSeed.substr(0, kSeedNameSize - 1));
    EXPECT_EQ(seeds.Seed(SeedPda), std::string(1022, 'a'));
    EXPECT_EQ(seeds.Index(SeedPda), 17);
    // One byte of the fixed array is kept for the terminator, which is why at most kSeedNameSize -
    // 1 bytes of a seed survive.
    EXPECT_EQ(seeds.seedName[SeedKinetics][kSeedNameSize - 1], '\0');

    // Written back, the profile holds the cut seed; other kinds their defaults.
    ExchangeSeedNames(profile, seeds, false);
    EXPECT_EQ(std::get<std::string>(profile.keys.at({SeedSection(SeedKinetics), "Seed"})).size(),
              kSeedNameSize - 1);
    // No Ccd key was stored beforehand. The read put the default into the record, and the write
    // then created the key from it.
    EXPECT_EQ(std::get<std::string>(profile.keys.at({SeedSection(SeedCcd), "Seed"})), "Ccd");

    // A kind out of range changes nothing and reads as empty.
    seeds.SetSeed(kSeedKindCount, "x");
    EXPECT_EQ(seeds.Seed(-1), "");
    EXPECT_EQ(seeds.Index(kSeedKindCount), 0);
}

TEST(PreferenceRecordTest, TheRecordCopiesWhole) {
    PreferenceMemoryProfile profile;
    PreferenceRecord a = StartUp(profile);
    a.seeds.SetSeed(SeedCcd, "Camera_7");
    a.seeds.seedIndex[SeedCcd] = 42;
    a.gratingType = 2;
    PreferenceRecord b;
    // Copying by bytes works as long as the record holds its seeds in arrays of its own and stays
    // trivially copyable. A member that owns memory, such as a std::string, would make this copy
    // undefined.
    std::memcpy(&b, &a, sizeof a);
    const PreferenceRecord c = b;
    EXPECT_EQ(c.seeds.Seed(SeedCcd), "Camera_7");
    EXPECT_EQ(c.seeds.Index(SeedCcd), 42);
    EXPECT_EQ(c.gratingType, 2);
}

TEST(PreferenceRecordTest, SeedNamesRefuseCharactersThatCannotBeInAFileName) {
    EXPECT_TRUE(IsValidSeedName("Run_1"));
    EXPECT_TRUE(IsValidSeedName("Lysozyme 25C"));
    EXPECT_FALSE(IsValidSeedName("Run.1"));
    // The loop runs over a std::string, not the bare literal, whose terminating null would
    // otherwise be tried as one more character. Each character sits mid-name, so a check of the
    // ends alone would not be enough.
    for (char c : std::string("*/\\?;:.,\"|=<>")) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(IsValidSeedName(std::string("ab") + c + "cd"));
    }
}

} // namespace
