// The preferences sheet's page values against the record, and the checks
// of the dialogs' data exchange.

#include "shell/PreferenceSheetValues.h"
#include "shell/DataExchangeRules.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes preference records through the sheet's page values and back, and checks which fields
// survive, change or are refused. From fills the pages out of a record, the tests then set page
// fields as a user would, and Into lays them over a base record. TakeChangedPreferences finishes
// the path by merging the edited record with the one the program holds now. Whole records are
// compared by their bytes, so a field nobody mentions is covered too. The last test stands apart
// and checks how dialog texts are read as integers.
TEST(PreferenceSheetValues, ARecordComesBackWithOrdAutoPMOnAndTheGratingCarried) {
    PreferenceRecord record = DefaultPreferences();
    record.ordAutoPM = 0;
    record.gratingType = 3;
    record.cdMode = 2;       // the hidden molar ellipticity choice
    record.oversampled = 0;  // hidden on its page
    record.startupMode = -1; // no radio button stands for it
    record.preAcquisitionDelay = 17;

    const PreferenceSheetValues values = PreferenceSheetValues::From(record);
    EXPECT_EQ(values.cd.mode, 2);
    EXPECT_EQ(values.daq.preAcquisitionDelay, 17);

    PreferenceRecord base = record;
    base.gratingType = 5; // the grating comes through as it was loaded
    const PreferenceRecord back = values.Into(base);
    // The expected grating is 3, from the record the pages were filled with, so the pages must
    // carry it and Into must put it over the base's 5.
    PreferenceRecord expected = record;
    expected.ordAutoPM = 1;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

TEST(PreferenceSheetValues, CheckBoxesBecomeFlagsAndNumbersStayNumbers) {
    PreferenceSheetValues values = PreferenceSheetValues::From(DefaultPreferences());
    values.app.autoScale = 0;
    values.cd.autoPM = 7;
    values.abs.mode = 1;
    values.abs.auxTemperature = 1; // stands for no preference
    // 65535 does not fit a signed 16-bit number; a narrower field on the way would bring it back
    // as -1.
    values.daq.postEndAcquisitionDelay = 65535;
    values.misc.startupMode = 2;
    values.misc.startInEmulator = -1;
    // Starts as the opposite of the expected answer, so the check also shows that Into sets the
    // flag when nothing is refused.
    bool refused = true;
    const PreferenceRecord r = values.Into(DefaultPreferences(), &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(r.autoScale, 0);
    EXPECT_EQ(r.cdAutoPM, 1);
    EXPECT_EQ(r.absMode, 1);
    EXPECT_EQ(r.postEndAcquisitionDelay, 65535);
    EXPECT_EQ(r.startupMode, 2);
    EXPECT_EQ(r.startInEmulator, 1);
}

TEST(PreferenceSheetValues, AnInvalidSeedIsReportedAndNotTaken) {
    PreferenceSheetValues values = PreferenceSheetValues::From(DefaultPreferences());
    values.seeds.seed[SeedBaseline] = "..";
    // Name and index are taken separately: the refused name leaves the base's "Base" in place,
    // while the new index 4 still goes in.
    values.seeds.index[SeedBaseline] = 4;
    bool refused = false;
    const PreferenceRecord r = values.Into(DefaultPreferences(), &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(r.seeds.Seed(SeedBaseline), "Base");
    EXPECT_EQ(r.seeds.Index(SeedBaseline), 4);
}

// What the user changed on the sheet goes in; what changed under it (runs
// moving the indices on) stays as the program has it now.
TEST(PreferenceSheetValues, OnlyTheValuesTheUserChangedAreTakenOverTheCurrentRecord) {
    PreferenceRecord opened = DefaultPreferences();
    opened.ordAutoPM = 0;
    opened.seeds.seedIndex[SeedSpectrum] = 59;
    opened.seeds.seedIndex[SeedKinetics] = 3;

    // Three records are in play: the one the sheet opened with, the one edited on it, and this
    // one, which moved on while the sheet was open.
    PreferenceRecord current = opened;
    current.seeds.seedIndex[SeedSpectrum] = 62; // runs ended meanwhile
    current.seeds.seedIndex[SeedKinetics] = 5;
    current.seeds.SetSeed(SeedCcd, "Cam");
    current.defaultShu = 4;

    PreferenceSheetValues values = PreferenceSheetValues::From(opened);
    // Both sides changed this index, from 3 to 5 in the program and to 100 on the sheet; the
    // user's value wins.
    values.seeds.index[SeedKinetics] = 100;
    // Only the name of this kind is edited. Its index was 59 on opening and 59 on the sheet, so
    // the program's 62 must stay; merging name and index as one would set it back.
    values.seeds.seed[SeedSpectrum] = "Scan";
    values.daq.preScanAcquisitionDelay = 80;
    values.app.autoScale = 0;
    const PreferenceRecord r = TakeChangedPreferences(opened, values.Into(opened), current);

    PreferenceRecord expected = current;
    expected.seeds.seedIndex[SeedKinetics] = 100;
    expected.seeds.SetSeed(SeedSpectrum, "Scan");
    expected.preScanAcquisitionDelay = 80;
    expected.autoScale = 0;
    expected.ordAutoPM = 1;
    EXPECT_EQ(r.seeds.Index(SeedSpectrum), 62);
    EXPECT_EQ(r.seeds.Seed(SeedCcd), "Cam");
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);

    // Nothing changed: the current record, ORD AutoPM on.
    const PreferenceRecord same =
        TakeChangedPreferences(opened, PreferenceSheetValues::From(opened).Into(opened), current);
    // ORD AutoPM was 0 on opening and Into turns it on, so it counts as a change and is taken even
    // though the user touched nothing.
    PreferenceRecord unchanged = current;
    unchanged.ordAutoPM = 1;
    EXPECT_EQ(std::memcmp(&same, &unchanged, sizeof same), 0);
}

TEST(DataExchangeRules, IntegerFieldsReadWholeOrNotAtAll) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"50", true, 50},         {"  -12 ", true, -12},
        {"+7", true, 7},          {"", false, 0},
        {"  ", false, 0},         {"12a", false, 0},
        {"1 2", false, 0},        {"0x10", false, 0},
        {"- 3", false, 0},        {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"2.5", false, 0},
    };
    for (const Case& c : cases) {
        // Reset for each row, because refused rows expect 0 and must not see the number read from
        // the row before.
        int value = 0;
        EXPECT_EQ(ParseDialogInt(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    // The limits and the character count appear in these messages as plain digits, without
    // grouping, so 65535 has no separator.
    EXPECT_EQ(DialogIntegerRangeMessage(0, 65535), "Please enter an integer between 0 and 65535.");
    EXPECT_EQ(DialogMaxCharsMessage(31), "Please enter no more than 31 characters.");
}

} // namespace
