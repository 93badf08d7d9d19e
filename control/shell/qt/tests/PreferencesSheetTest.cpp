// The preferences sheet driven through OK, Apply and Cancel against a
// stand-in main frame and the user's profile in the temporary settings
// folder that main() sets up.

#include "shell/qt/PreferencesSheet.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PreferencesProfile.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Each call opens its own QSettings and hands ownership to the caller. Destroying the object
// writes any pending changes, which is why callers keep it in a short scope.
std::unique_ptr<QSettings> UserProfile() {
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Orvane Ltd"),
                                       QStringLiteral("Quellmark"));
}

// The record the profile holds now.
PreferenceRecord Stored() {
    // Reading through a new QSettings shows what was really stored, as opposed to the record that
    // services holds in memory. The settings object is declared first so that it outlives the
    // profile built on it.
    auto settings = UserProfile();
    SettingsProfile profile(*settings);
    // Value-initialised, so a field that the read left alone would compare as zero and not as an
    // indeterminate value.
    PreferenceRecord record{};
    ReadPreferences(profile, record);
    return record;
}

// The main frame's part: WM_APPLY_PREFERENCES makes the record its own.
class FakeFrame : public MessageWindow<QWidget> {
public:
    PreferenceRecord prefs{};
    int applied = 0;

protected:
    // lParam carries the address of a PreferenceRecord. The record is copied during the call, so
    // the frame keeps no pointer into the sender's memory. Other messages are ignored, and the
    // answer is 0 in every case.
    intptr_t OnPrivateMessage(unsigned message, uintptr_t, intptr_t lParam) override {
        if (message == WM_APPLY_PREFERENCES) {
            prefs = *reinterpret_cast<const PreferenceRecord*>(lParam);
            ++applied;
        }
        return 0;
    }
};

// Selecting the old text first makes the typed keys replace it. Real key events also run the
// edit's user-input path, including textEdited, which setText would bypass.
void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Fixture that gives each test a known profile, a services object that has read it, and a frame
// holding the same record. Tests compare these three places, since Apply and OK reach different
// ones.
class PreferencesSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // This block ends before services reads the profile, so the values below have been
            // written out by then.
            auto settings = UserProfile();
            settings->clear();
            // Stored as 0 so that a later 1 can only come from applying the sheet. The oversample
            // flag and grating type below are values the tests expect to pass through the sheet
            // unchanged.
            settings->setValue("Preferences/ORD/AutoPM", 0);
            settings->setValue("Preferences/DAQ/Oversampled", 0);
            settings->setValue("Preferences/Grating/GratingType", 2);
            // Every kind starts at 7, which is distinct from the 0 of a reset and from the numbers
            // the tests type or put in the view's record.
            for (int kind = 0; kind < kSeedKindCount; ++kind)
                settings->setValue(
                    QString("Preferences/Seednames/%1/Index").arg(SeedKindName(kind)), 7);
        }
        // A fatal failure here keeps the test body from running against a half-prepared frame.
        ASSERT_TRUE(services.ReadAndNormalisePreferences());
        frame.prefs = services.Preferences();
        ASSERT_EQ(frame.prefs.ordAutoPM, 0);
    }

    // Runs the frame's Preferences command; drive acts on the open sheet,
    // which is cancelled afterwards if drive left it open.
    int Run(const std::function<void(CPreferencesSheet&)>& drive,
            const SeedNamesRecord* viewSeeds = nullptr) {
        // RunPreferencesSheet blocks until the sheet closes, so the driver is queued beforehand
        // and runs from the sheet's own event loop. Capturing by reference is sound because this
        // function is still on the stack while that loop runs.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<CPreferencesSheet*>(QApplication::activeModalWidget());
            if (!sheet) {
                ADD_FAILURE() << "no preferences sheet is open";
                return;
            }
            drive(*sheet);
            // A failed ASSERT inside drive returns from that lambda alone and leaves the sheet
            // open. Without this step the modal loop would go on and the test would hang.
            if (sheet->isVisible())
                sheet->done(IDCANCEL);
        });
        // The callback counts separately from frame.applied: Apply followed by Cancel leaves
        // frameApplies at 0, while OK brings it to 1.
        return RunPreferencesSheet(&frame, frame.prefs, viewSeeds, &services,
                                   [this](const PreferenceRecord& r) {
                                       ++frameApplies;
                                       lastApplied = r;
                                   });
    }

    // Order matters here: the recorder must exist before the presenter that takes its address, and
    // members are destroyed in reverse. Both precede services and frame, so recording is in place
    // before those are built.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    AppServices services;
    FakeFrame frame;
    int frameApplies = 0;
    PreferenceRecord lastApplied{};
};

TEST_F(PreferencesSheetTest, SevenPagesInTabOrderWithTheirHiddenAndGreyedControls) {
    CPreferencesSheet sheet(QStringLiteral("Preferences"), &frame);
    sheet.LoadFrom(frame.prefs);
    sheet.show();
    auto* tabs = sheet.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    EXPECT_EQ(captions.join("|"), "Viewer|CD|Absorbance|Fluorescence|Data Acquisition|File "
                                  "Names|Startup Preferences");
    EXPECT_EQ(sheet.windowTitle(), "Preferences");
    // Loading a record does not count as a change, so Apply starts greyed.
    EXPECT_FALSE(sheet.Button(ID_APPLY_NOW)->isEnabled());

    // The first page shows its values; the others are made when first shown.
    EXPECT_TRUE(sheet.appPage.IsCreated());
    EXPECT_TRUE(sheet.appPage.autoScale->isChecked());
    EXPECT_FALSE(sheet.daqPage.IsCreated());

    // Visiting each page creates its controls, which the checks below dereference; hence the fatal
    // assertion.
    for (int i = 1; i < 7; ++i)
        ASSERT_TRUE(sheet.SetActivePage(i));
    EXPECT_TRUE(sheet.cdPage.modeMillidegrees->isChecked());
    // By now the last page is the active one, so isVisible would be false for every control here.
    // isHidden tells whether this control was itself hidden, whichever page is in front.
    EXPECT_TRUE(sheet.cdPage.modeMolar->isHidden());
    EXPECT_FALSE(sheet.cdPage.modeMolar->isEnabled());
    EXPECT_FALSE(sheet.cdPage.auxHT->isEnabled());
    EXPECT_FALSE(sheet.cdPage.auxHT->isHidden());
    EXPECT_TRUE(sheet.cdPage.auxFlu->isHidden());
    EXPECT_TRUE(sheet.cdPage.optionsGroup->isHidden());
    EXPECT_FALSE(sheet.absPage.auxTemperature->isEnabled());
    EXPECT_TRUE(sheet.absPage.auxCount->isHidden());
    EXPECT_FALSE(sheet.fluPage.auxHV->isEnabled());
    EXPECT_TRUE(sheet.daqPage.samplePeriod->isHidden());
    EXPECT_TRUE(sheet.daqPage.oversampled->isHidden());
    EXPECT_EQ(sheet.daqPage.preScanAcquisitionDelay->text(), "50");
    EXPECT_TRUE(sheet.miscPage.defaultShu->isHidden());
    EXPECT_TRUE(sheet.miscPage.defaultShu->isReadOnly());
    EXPECT_TRUE(sheet.miscPage.modeSpectrum->isChecked());
    // SetUp wrote indices but no seed names, so "Run" is a default, while the 7 below comes from
    // the profile.
    EXPECT_EQ(sheet.seedPage.Controls().seedEdit[SeedKinetics]->text(), "Run");
    EXPECT_EQ(sheet.seedPage.Controls().indexEdit[SeedKinetics]->text(), "7");
    // Visiting pages changes nothing.
    EXPECT_FALSE(sheet.Button(ID_APPLY_NOW)->isEnabled());
}

// Where the installation starts the program on the emulator, the user's
// choice changes nothing: the box shows the emulator ticked and cannot be
// changed, says why, and the user's own preference is kept as it was.
TEST_F(PreferencesSheetTest, TheEmulatorBoxShowsWhatTheInstallationStarts) {
    // The installation's setting lives in a file of its own under the test root's system folder,
    // apart from the user's profile.
    const QString machine = qgetenv("QM_TEST_SETTINGS_ROOT") + "/system/Orvane Ltd/Quellmark.conf";
    // Both rounds share one user profile. The second therefore also shows that pressing OK with
    // the box forced on in the first did not store a 1 for the user.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        {
            // The inner scope writes the file out before the sheet is opened.
            QSettings settings(machine, QSettings::IniFormat);
            settings.setValue(QStringLiteral("StartInEmulator"), installed ? 1 : 0);
        }
        const int result = Run([&](CPreferencesSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(6));
            QCheckBox* box = sheet.miscPage.startInEmulator;
            EXPECT_EQ(box->isChecked(), installed);
            EXPECT_EQ(box->isEnabled(), !installed);
            EXPECT_EQ(box->toolTip().contains(QStringLiteral("StartInEmulator")), installed);
            sheet.PressButton(IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(Stored().startInEmulator, 0);
    }
    // SetUp clears the user's profile and not this file, so it has to be removed here or later
    // tests would read it.
    QFile::remove(machine);
}

TEST_F(PreferencesSheetTest, ApplyThenCancelKeepsTheAppliedValuesForTheSessionOnly) {
    const int result = Run([&](CPreferencesSheet& sheet) {
        // The box starts ticked, so one click gives autoScale 0 and wakes the Apply button.
        sheet.appPage.autoScale->click();
        EXPECT_TRUE(sheet.Button(ID_APPLY_NOW)->isEnabled());
        ASSERT_TRUE(sheet.SetActivePage(4));
        Type(sheet.daqPage.preAcquisitionDelay, "120");
        ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
        EXPECT_EQ(frame.applied, 1);
        EXPECT_EQ(frame.prefs.autoScale, 0);
        EXPECT_EQ(frame.prefs.preAcquisitionDelay, 120);
        // The profile held 0, so Apply itself turned this on. The grating type checked next has
        // kept its 2.
        EXPECT_EQ(frame.prefs.ordAutoPM, 1);
        EXPECT_EQ(frame.prefs.gratingType, 2);
        EXPECT_FALSE(sheet.Button(ID_APPLY_NOW)->isEnabled());
        // Further changes, then Cancel.
        Type(sheet.daqPage.preAcquisitionDelay, "300");
        sheet.PressButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(boxes.Boxes().empty());
    // In force for the session ...
    EXPECT_EQ(frame.prefs.autoScale, 0);
    EXPECT_EQ(frame.prefs.preAcquisitionDelay, 120);
    // ... but the profile and the application's record keep the last OK.
    EXPECT_EQ(Stored().autoScale, 1);
    // The delay starts at 5, becomes 120 on Apply, and the 300 typed afterwards is dropped by
    // Cancel. The frame ends at 120, while the profile and services still hold 5.
    EXPECT_EQ(Stored().preAcquisitionDelay, 5);
    EXPECT_EQ(services.Preferences().preAcquisitionDelay, 5);
    EXPECT_EQ(frameApplies, 0);
}

TEST_F(PreferencesSheetTest, OkStoresAndAppliesTheRecordWithOrdAutoPMOn) {
    SeedNamesRecord viewSeeds = frame.prefs.seeds;
    // The view's index differs from the stored 7, so the result shows which of the two OK writes.
    viewSeeds.seedIndex[SeedKinetics] = 42;
    const int result = Run(
        [&](CPreferencesSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(1));
            sheet.cdPage.autoAbsorbance->click();
            sheet.cdPage.modeDeltaA->click();
            ASSERT_TRUE(sheet.SetActivePage(6));
            sheet.miscPage.modeKinetics->click();
            sheet.miscPage.startInEmulator->click();
            sheet.PressButton(IDOK);
        },
        &viewSeeds);
    EXPECT_EQ(result, IDOK);
    const PreferenceRecord stored = Stored();
    EXPECT_EQ(stored.ordAutoPM, 1);
    EXPECT_EQ(stored.cdAutoAbsorbance, 0);
    EXPECT_EQ(stored.cdMode, 0);
    EXPECT_EQ(stored.startupMode, 1);
    EXPECT_EQ(stored.startInEmulator, 1);
    // The seed page was not opened in this test, yet the view's 42 replaces the profile's 7.
    EXPECT_EQ(stored.seeds.Index(SeedKinetics), 42);
    // The hidden oversample check and the grating type came through unchanged.
    EXPECT_EQ(stored.oversampled, 0);
    EXPECT_EQ(stored.gratingType, 2);
    EXPECT_EQ(frame.prefs.ordAutoPM, 1);
    EXPECT_EQ(services.Preferences().startupMode, 1);
    EXPECT_EQ(frameApplies, 1);
    EXPECT_EQ(lastApplied.cdMode, 0);
}

// Runs go on under the open sheet and move the view's run indices on: the
// sheet shows the numbers of the moment it opens, and Apply and OK put in
// only what the user changed, never the numbers the sheet opened with.
TEST_F(PreferencesSheetTest, TheSheetShowsTheViewsRunNumbersAndPutsInOnlyWhatTheUserChanged) {
    // This record stands for the live view. Run receives its address and the driver captures it by
    // reference, so changes made while the sheet is open are seen by the next Apply or OK.
    SeedNamesRecord viewSeeds = frame.prefs.seeds;
    viewSeeds.seedIndex[SeedSpectrum] = 62;
    viewSeeds.seedIndex[SeedKinetics] = 8;
    const int result = Run(
        [&](CPreferencesSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(5));
            const SeedNameRowControls& rows = sheet.seedPage.Controls();
            EXPECT_EQ(rows.indexEdit[SeedSpectrum]->text(), "62");
            EXPECT_EQ(rows.indexEdit[SeedKinetics]->text(), "8");
            // A spectrum run ends; the user sets the kinetics index and applies.
            viewSeeds.seedIndex[SeedSpectrum] = 63;
            Type(rows.indexEdit[SeedKinetics], "500");
            ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
            // The sheet opened with 62 and the user left that row alone, so the view's current 63
            // wins. The kinetics row was edited, so the typed 500 wins over the view's 8.
            EXPECT_EQ(frame.prefs.seeds.Index(SeedSpectrum), 63);
            EXPECT_EQ(frame.prefs.seeds.Index(SeedKinetics), 500);
            // The view takes the applied seeds; a kinetics run then takes 500.
            viewSeeds = frame.prefs.seeds;
            // After Apply, the typed 500 no longer counts as a pending edit. If it did, OK would
            // put the index back from 501 to 500 and a run number would be used twice.
            viewSeeds.seedIndex[SeedKinetics] = 501;
            viewSeeds.seedIndex[SeedSpectrum] = 64;
            ASSERT_TRUE(sheet.SetActivePage(0));
            // A change on another page gives OK something to store that has nothing to do with the
            // seeds.
            sheet.appPage.autoScale->click();
            sheet.PressButton(IDOK);
        },
        &viewSeeds);
    EXPECT_EQ(result, IDOK);
    const PreferenceRecord stored = Stored();
    EXPECT_EQ(stored.autoScale, 0);
    EXPECT_EQ(stored.seeds.Index(SeedSpectrum), 64);
    EXPECT_EQ(stored.seeds.Index(SeedKinetics), 501);
    // Neither the user nor the view moved this kind, so it keeps the 7 from SetUp.
    EXPECT_EQ(stored.seeds.Index(SeedCcd), 7);
    EXPECT_EQ(lastApplied.seeds.Index(SeedSpectrum), 64);
    EXPECT_EQ(lastApplied.seeds.Index(SeedKinetics), 501);
    EXPECT_EQ(frame.prefs.seeds.Index(SeedKinetics), 501);
}

TEST_F(PreferencesSheetTest, ADelayOutsideItsRangeIsRefusedOnLeavingOkAndApply) {
    // The last argument selects the page to open on. The sheet is shown without a modal loop, so
    // it can still be queried after it has closed.
    CPreferencesSheet sheet(QStringLiteral("Preferences"), &frame, 4);
    sheet.LoadFrom(frame.prefs);
    sheet.show();
    ASSERT_EQ(sheet.GetActiveIndex(), 4);
    auto* tabs = sheet.findChild<QTabWidget*>();
    const std::string range = "Please enter an integer between 0 and 65535.";

    Type(sheet.daqPage.postEndAcquisitionDelay, "70000");
    EXPECT_TRUE(sheet.Button(ID_APPLY_NOW)->isEnabled());
    // Switching the tab widget directly takes the route of a user's click. The page refuses to be
    // left because 70000 is above 65535, and the tab must go back to 4 to match the page still
    // showing.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(sheet.GetActiveIndex(), 4);
    EXPECT_EQ(tabs->currentIndex(), 4);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, range);

    sheet.PressButton(ID_APPLY_NOW);
    EXPECT_EQ(frame.applied, 0);
    sheet.PressButton(IDOK);
    EXPECT_TRUE(sheet.isVisible());
    // One box each for leaving the page, Apply and OK makes three. The frame has received nothing
    // so far.
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text, range);

    // Text that is not a number gets its own message, without the range.
    Type(sheet.daqPage.postEndAcquisitionDelay, "12x");
    sheet.PressButton(IDOK);
    EXPECT_EQ(boxes.Boxes().back().text, "Please enter an integer.");

    // 65535 is the top of the range and is itself accepted.
    Type(sheet.daqPage.postEndAcquisitionDelay, "65535");
    sheet.PressButton(IDOK);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), IDOK);
    EXPECT_EQ(sheet.Record(frame.prefs).postEndAcquisitionDelay, 65535);
}

TEST_F(PreferencesSheetTest, ASeedWithAForbiddenCharacterIsWarnedAboutAndNotTaken) {
    const int result = Run([&](CPreferencesSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(5));
        const SeedNameRowControls& rows = sheet.seedPage.Controls();
        // Apply: the short warning, and the row keeps its seed.
        Type(rows.seedEdit[SeedSpectrum], "../../etc");
        Type(rows.seedEdit[SeedKinetics], "Fold");
        // Apply succeeds although one row is refused: the frame gets a record with the old "Spec"
        // and the new "Fold", and the refused edit goes back to its former text.
        ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kInvalidSeedApplyWarning);
        EXPECT_EQ(frame.applied, 1);
        EXPECT_EQ(frame.prefs.seeds.Seed(SeedSpectrum), "Spec");
        EXPECT_EQ(frame.prefs.seeds.Seed(SeedKinetics), "Fold");
        EXPECT_EQ(rows.seedEdit[SeedSpectrum]->text(), "Spec");

        // OK: the page's long warning; the sheet is accepted, the seed is not.
        Type(rows.seedEdit[SeedKinetics], "a/b");
        sheet.PressButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // Apply and OK raised one box each. The spectrum row raised none on OK, since its text was
    // already back to "Spec".
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, kInvalidSeedWarning);
    const PreferenceRecord stored = Stored();
    EXPECT_EQ(stored.seeds.Seed(SeedSpectrum), "Spec");
    // The last valid seed of the row is the one applied.
    EXPECT_EQ(stored.seeds.Seed(SeedKinetics), "Fold");
    EXPECT_EQ(frame.prefs.seeds.Seed(SeedKinetics), "Fold");
}

TEST_F(PreferencesSheetTest, ResetAllThenCancelLeavesTheStoredIndicesUnchanged) {
    const int result = Run([&](CPreferencesSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(5));
        // The button zeroes the edits on the page and marks the sheet as changed; nothing reaches
        // the frame or the profile until Apply or OK.
        QTest::mouseClick(sheet.seedPage.ResetAllButton(), Qt::LeftButton);
        for (int kind = 0; kind < kSeedKindCount; ++kind)
            EXPECT_EQ(sheet.seedPage.Controls().indexEdit[kind]->text(), "0");
        EXPECT_TRUE(sheet.Button(ID_APPLY_NOW)->isEnabled());
        sheet.PressButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    const PreferenceRecord stored = Stored();
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        EXPECT_EQ(stored.seeds.Index(kind), 7);
        EXPECT_EQ(frame.prefs.seeds.Index(kind), 7);
    }
}

TEST_F(PreferencesSheetTest, ThePageKineticsIndexGoesTo99999) {
    CPreferencesSheet sheet(QStringLiteral("Preferences"), &frame, 5);
    sheet.LoadFrom(frame.prefs);
    sheet.show();
    const SeedNameRowControls& rows = sheet.seedPage.Controls();
    Type(rows.indexEdit[SeedKinetics], "99999");
    // One above the spectrum limit of 9999. The single box that follows also shows that 99999
    // passed in the kinetics row, whose limit is higher.
    Type(rows.indexEdit[SeedSpectrum], "10000");
    sheet.PressButton(IDOK);
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer between 0 and 9999.");
    Type(rows.indexEdit[SeedSpectrum], "9999");
    sheet.PressButton(IDOK);
    EXPECT_FALSE(sheet.isVisible());
    const PreferenceRecord r = sheet.Record(frame.prefs);
    EXPECT_EQ(r.seeds.Index(SeedKinetics), 99999);
    EXPECT_EQ(r.seeds.Index(SeedSpectrum), 9999);
}

} // namespace
