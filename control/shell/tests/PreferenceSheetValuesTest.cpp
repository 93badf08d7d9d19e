// The preferences sheet's page values against the record, and the checks
// of the dialogs' data exchange.

#include "shell/PreferenceSheetValues.h"
#include "shell/DataExchangeRules.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
    values.daq.postEndAcquisitionDelay = 65535;
    values.misc.startupMode = 2;
    values.misc.startInEmulator = -1;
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
    values.seeds.index[SeedBaseline] = 4;
    bool refused = false;
    const PreferenceRecord r = values.Into(DefaultPreferences(), &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(r.seeds.Seed(SeedBaseline), "Base");
    EXPECT_EQ(r.seeds.Index(SeedBaseline), 4);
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
        int value = 0;
        EXPECT_EQ(ParseDialogInt(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(DialogIntegerRangeMessage(0, 65535), "Please enter an integer between 0 and 65535.");
    EXPECT_EQ(DialogMaxCharsMessage(31), "Please enter no more than 31 characters.");
}

} // namespace
