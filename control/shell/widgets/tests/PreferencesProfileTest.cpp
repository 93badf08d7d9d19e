// The preference record through the user's QSettings profile, in the
// temporary settings folder that main() sets up.

#include "shell/qt/PreferencesProfile.h"
#include "shell/qt/AppServices.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Opens the profile anew on each call. Destroying the returned object writes its pending changes
// out, which the tests use to hand values over to the services.
std::unique_ptr<QSettings> UserProfile() {
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Orvane Ltd"),
                                       QStringLiteral("Quellmark"));
}

// Starts each test from an empty profile, since the stored settings outlive a single test. sync
// writes the clearing out before the services read anything.
class PreferencesProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = UserProfile();
        settings->clear();
        settings->sync();
    }
    AppServices services;
};

TEST_F(PreferencesProfileTest, StartUpWithAnEmptyProfileWritesEveryKeyWithItsDefault) {
    ASSERT_TRUE(services.ReadAndNormalisePreferences());

    auto settings = UserProfile();
    EXPECT_EQ(settings->value("Preferences/App/AutoScale").toInt(), 1);
    EXPECT_EQ(settings->value("Preferences/CD/AuxFlu").toInt(), 0);
    EXPECT_EQ(settings->value("Preferences/DAQ/SamplePeriod").toInt(), 250);
    EXPECT_EQ(settings->value("Preferences/DefaultSHU").toInt(), 0);
    EXPECT_EQ(settings->value("Preferences/Grating/GratingType").toInt(), 0);
    EXPECT_EQ(settings->value("Preferences/Seednames/Kinetics/Seed").toString(), "Run");
    EXPECT_EQ(settings->value("Preferences/Seednames/Spectrum/Seed").toString(), "Spec");
    EXPECT_EQ(settings->value("Preferences/Seednames/Ccd/Index").toInt(), 0);
    // Each seed kind has two keys, Seed and Index, and the other preferences make up the remaining
    // 27. A new preference key changes this count.
    EXPECT_EQ(settings->allKeys().size(), 27 + 2 * kSeedKindCount);

    // Where the user's profile lives: the organisation's folder, the
    // program's file.
    const QString root = qEnvironmentVariable("QM_TEST_SETTINGS_ROOT");
    EXPECT_TRUE(settings->fileName().startsWith(root)) << settings->fileName().toStdString();
    EXPECT_TRUE(settings->fileName().contains("Orvane Ltd"));
    EXPECT_TRUE(QFileInfo::exists(settings->fileName()));

    EXPECT_EQ(services.Preferences().seeds.Seed(SeedKinetics), "Run");
    EXPECT_EQ(services.GetStartupMode(), 0);
}

TEST_F(PreferencesProfileTest, MinusOneValuesAndAnOverLongSeedAreNormalised) {
    {
        // The inner scope destroys this object, and so saves its values, before the services read
        // the profile.
        auto settings = UserProfile();
        settings->setValue("Preferences/App/AutoScale", -1);
        settings->setValue("Preferences/CD/AutoPM", -1);
        settings->setValue("Preferences/StartupMode", -1);
        settings->setValue("Preferences/DefaultSHU", 2);
        settings->setValue("Preferences/DAQ/SamplePeriod", "fast");
        settings->setValue("Preferences/Seednames/Kinetics/Seed", QString(2000, QLatin1Char('k')));
        settings->setValue("Preferences/Seednames/Kinetics/Index", 12);
    }
    ASSERT_TRUE(services.ReadAndNormalisePreferences());

    const PreferenceRecord& r = services.Preferences();
    // A stored -1 is not treated alike everywhere: AutoScale turns it into 0 and AutoPM into 1,
    // while StartupMode keeps it as a value of its own.
    EXPECT_EQ(r.autoScale, 0);
    EXPECT_EQ(r.cdAutoPM, 1);
    EXPECT_EQ(r.startupMode, -1);
    EXPECT_EQ(services.GetStartupMode(), -1);
    EXPECT_EQ(services.GetDefaultShu(), 2);
    // The text "fast" is no number, so the period falls back to its default of 250.
    EXPECT_EQ(r.samplePeriod, 250);
    // The seed of 2000 characters is cut to kSeedNameSize - 1, while the index stored beside it is
    // kept.
    EXPECT_EQ(r.seeds.Seed(SeedKinetics), std::string(kSeedNameSize - 1, 'k'));
    EXPECT_EQ(r.seeds.Index(SeedKinetics), 12);

    // The corrected values are also written back to the profile, so a later start reads them
    // already normalised.
    auto settings = UserProfile();
    EXPECT_EQ(settings->value("Preferences/App/AutoScale").toInt(), 0);
    EXPECT_EQ(settings->value("Preferences/CD/AutoPM").toInt(), 1);
    EXPECT_EQ(settings->value("Preferences/StartupMode").toInt(), -1);
    EXPECT_EQ(settings->value("Preferences/DAQ/SamplePeriod").toInt(), 250);
    EXPECT_EQ(settings->value("Preferences/Seednames/Kinetics/Seed").toString().size(),
              qsizetype(kSeedNameSize - 1));
}

TEST_F(PreferencesProfileTest, SavedRecordsSeedsAndTheDefaultUnitRoundTrip) {
    ASSERT_TRUE(services.ReadAndNormalisePreferences());
    // Works on a copy; the services take over the edits through SavePreferences.
    PreferenceRecord edited = services.Preferences();
    edited.preAcquisitionDelay = 20;
    edited.zeroHTAtStart = 0;
    edited.seeds.SetSeed(SeedSpectrum, "Lysozyme_25C");
    ASSERT_TRUE(services.SavePreferences(edited));

    // Needs no SavePreferences: the later instance below reads the 3 back from the profile.
    services.SetDefaultShu(3);
    EXPECT_EQ(services.Preferences().defaultShu, 3);

    // Copied after the save above, so the record carries the new spectrum name along with index
    // 41. An older copy would write the previous name back.
    SeedNamesRecord seeds = services.Preferences().seeds;
    seeds.seedIndex[SeedSpectrum] = 41;
    // The flag gives the direction: false stores the given record, true fills it from the profile.
    ASSERT_TRUE(services.ExchangeSeedNames(seeds, false));

    // A second instance has none of the edits in its own memory, so what it returns has to come
    // from the stored profile.
    AppServices later;
    ASSERT_TRUE(later.ReadPreferences());
    const PreferenceRecord& r = later.Preferences();
    EXPECT_EQ(r.preAcquisitionDelay, 20);
    EXPECT_EQ(r.zeroHTAtStart, 0);
    EXPECT_EQ(r.defaultShu, 3);
    EXPECT_EQ(later.GetDefaultShu(), 3);
    EXPECT_EQ(r.seeds.Seed(SeedSpectrum), "Lysozyme_25C");
    EXPECT_EQ(r.seeds.Index(SeedSpectrum), 41);

    // Starts out zeroed, so the 41 can only have been put there by the load.
    SeedNamesRecord loaded{};
    ASSERT_TRUE(later.ExchangeSeedNames(loaded, true));
    EXPECT_EQ(loaded.Index(SeedSpectrum), 41);
}

TEST(SettingsProfileTest, ASectionBecomesAGroupPath) {
    // Backslashes in the section become the slashes that QSettings uses to separate groups, and
    // the key follows after one more slash. Nested sections and a section without a backslash work
    // the same way.
    EXPECT_EQ(SettingsProfile::SettingsKey("Preferences\\App", "AutoScale"),
              "Preferences/App/AutoScale");
    EXPECT_EQ(SettingsProfile::SettingsKey("Preferences\\Seednames\\Ccd", "Seed"),
              "Preferences/Seednames/Ccd/Seed");
    EXPECT_EQ(SettingsProfile::SettingsKey("Preferences", "DefaultSHU"), "Preferences/DefaultSHU");
}

} // namespace
