// The remarks dialog: the view's lines in, the edited lines out.

#include "shell/qt/RemarksDlg.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(CRemarksDlg, LinesGivenInComeBackUnchangedOnOK) {
    CRemarksDlg dialog;
    dialog.Lines() = {"Lysozyme 0.2 mg/ml", "10 mm cell", "buffer: 10 mM phosphate"};
    // Copied before the dialog is shown, because Lines() is the dialog's own list and accepting
    // may rewrite it.
    const Lines given = dialog.Lines();
    dialog.show();
    EXPECT_EQ(dialog.Edit()->toPlainText().toStdString(),
              "Lysozyme 0.2 mg/ml\n10 mm cell\nbuffer: 10 mM phosphate\n");
    EXPECT_EQ(dialog.Edit()->textCursor().position(), dialog.Edit()->toPlainText().size());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The text ends in a newline, yet the empty piece after it must not come back as a fourth
    // line.
    EXPECT_EQ(dialog.Lines(), given);
}

TEST(CRemarksDlg, TypedBlankLinesAreDroppedAndLongLinesCut) {
    CRemarksDlg dialog;
    dialog.Lines() = {"first"};
    dialog.show();
    // Typed at the end: Enter makes new lines inside the edit.
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    // The caret began on the empty line after "first\n", so the Return before this leaves a blank
    // line between "first" and "second".
    QTest::keyClicks(dialog.Edit(), "second");
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    // Return must stay a key of the edit and not close the dialog as OK would.
    EXPECT_TRUE(dialog.isVisible());
    dialog.Edit()->insertPlainText(QString(1500, QLatin1Char('z')));
    dialog.accept();
    // Both blank lines are gone, and of the 1500 z's the first 1024 stay, with no second line for
    // the other 476.
    const Lines expected = {"first", "second", std::string(1024, 'z')};
    EXPECT_EQ(dialog.Lines(), expected);
}

TEST(CRemarksDlg, CancelKeepsTheLinesAsGiven) {
    CRemarksDlg dialog;
    dialog.Lines() = {"kept"};
    dialog.show();
    dialog.Edit()->clear();
    QTest::keyClicks(dialog.Edit(), "typed");
    dialog.reject();
    EXPECT_EQ(dialog.Lines(), Lines{"kept"});
}

} // namespace
