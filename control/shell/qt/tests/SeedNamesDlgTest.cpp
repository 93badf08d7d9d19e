// The seed names dialog: forbidden characters, over-long seeds and index
// ranges keep it open; valid rows close it and reach the record.

#include "shell/qt/SeedNamesDlg.h"

#include "support/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the dialog with default rows plus two known changes, an index of 12 and the seed "Helix",
// then edits its fields as a user would. Closing through accept runs the checks: a refused value
// leaves the dialog visible and one message box in the recorder, while valid rows hide it and can
// be stored in a record. Closing through reject leaves the loaded rows alone. The tests reach the
// edits by row kind, so they do not depend on the order on the screen.
class CSeedNamesDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults go in first, so the two changes below are what the dialog gets to see.
        SeedNamesRecord record{};
        SeedRows::Defaults().Into(record);
        record.seedIndex[SeedKinetics] = 12;
        record.SetSeed(SeedSpectrum, "Helix");
        dialog.Load(record);
        dialog.show();
    }
    QLineEdit* Seed(int kind) { return dialog.Controls().seedEdit[kind]; }
    CSmartEdit* Index(int kind) { return dialog.Controls().indexEdit[kind]; }

    // Members are destroyed in reverse order: the dialog goes first, then the installed presenter,
    // and last the recorder it points to.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    CSeedNamesDlg dialog;
};

TEST_F(CSeedNamesDlgTest, ShowsTheRowsWithTheirIndicesInScreenOrder) {
    EXPECT_EQ(dialog.windowTitle(), "File Names");
    EXPECT_EQ(Seed(SeedSpectrum)->text(), "Helix");
    EXPECT_EQ(Seed(SeedPdabase)->text(), "Pdab");
    EXPECT_EQ(Index(SeedKinetics)->text(), "12");
    EXPECT_EQ(Index(SeedCcd)->text(), "0");
    EXPECT_EQ(dialog.Controls().label[SeedPdabase]->text(), "PDA (Baseline)");
    // Background is listed before the photodiode-array rows.
    EXPECT_LT(dialog.Controls().label[SeedBaseline]->y(), dialog.Controls().label[SeedPda]->y());

    // Each index edit steps with its spin within 0..9999.
    dialog.Controls().spin[SeedKinetics]->Click(+1);
    EXPECT_EQ(Index(SeedKinetics)->text(), "13");
    // At the upper limit a step up stays at 9999; it neither wraps to 0 nor goes on to 10000.
    Index(SeedCcd)->SetIntValue(9999);
    dialog.Controls().spin[SeedCcd]->Click(+1);
    EXPECT_EQ(Index(SeedCcd)->text(), "9999");
}

TEST_F(CSeedNamesDlgTest, ABackslashKeepsTheDialogOpenWithTheWarning) {
    // The doubled backslash is C++ escaping; the field holds run\1.
    Seed(SeedKinetics)->setText("run\\1");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, kInvalidSeedWarning);
    // The mask drops the button and modality bits, leaving the icon alone to compare.
    EXPECT_EQ(box.style & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
    EXPECT_NE(box.style & MB_SYSTEMMODAL, 0u);
    // The warning's list leaves the backslash out, but it is refused.
    EXPECT_EQ(std::string(kInvalidSeedWarning).find('\\'), std::string::npos);

    Seed(SeedKinetics)->setText("run_1");
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Starts empty, so the seed and the index 12 checked below can only have come from the dialog.
    SeedNamesRecord out{};
    dialog.Store(out);
    EXPECT_EQ(out.Seed(SeedKinetics), "run_1");
    EXPECT_EQ(out.Index(SeedKinetics), 12);
}

TEST_F(CSeedNamesDlgTest, ASeedOf32CharactersIsRefusedByTheDataExchange) {
    // One character over the limit. Text set by code gets past the limit on typing, which leaves
    // the refusal to the check made on accept.
    Seed(SeedCcd)->setText(QString(32, QLatin1Char('c')));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter no more than 31 characters.");

    // Typing cannot make a seed longer than 31 characters.
    Seed(SeedCcd)->setText(QString(30, QLatin1Char('c')));
    // From 30 characters only the x still fits; y and z are dropped, and the 31 that remain are
    // accepted.
    QTest::keyClicks(Seed(SeedCcd), "xyz");
    EXPECT_EQ(Seed(SeedCcd)->text().size(), 31);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CSeedNamesDlgTest, AnIndexBeyond9999IsRefused) {
    Index(SeedKinetics)->setText("10000");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    // Asserted rather than expected, because the next line reads the first box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer between 0 and 9999.");
}

TEST_F(CSeedNamesDlgTest, CancelLeavesTheRowsAsLoaded) {
    Seed(SeedSpectrum)->setText("Changed");
    dialog.reject();
    // The rows are separate from the edits: the edit's new text never reached them.
    EXPECT_EQ(dialog.Rows().seed[SeedSpectrum], "Helix");
}

} // namespace
