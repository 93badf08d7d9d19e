// The small controls: the multi-line edit's line reader, the wizard sheet's
// buttons, the list's cell writer and the stretched picture.

#include "shell/WizardButtons.h"
#include "shell/qt/BitmapPicture.h"
#include "shell/qt/EzEdit.h"
#include "shell/qt/ListCtrlEx.h"
#include "shell/qt/WizardPropertySheet.h"
#include "support/MessageBox.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises four independent controls, each test building its own, so no state passes between
// them. The text edit and the list are checked through their return values as well as their
// contents, since those tell a refused call from one that worked. The wizard is driven by button
// ids, and its page index and button set are compared after each step. The picture is judged by
// the pixels it paints into a grabbed image.
TEST(CEzEdit, LinesComeBackOneByOneCutTo1024Characters) {
    CEzEdit edit;
    edit.SetText("first\r\n" + std::string(2000, 'w') + "\r\nlast");
    ASSERT_EQ(edit.GetLineCount(), 3);
    std::string line;
    EXPECT_EQ(edit.GetLineText(0, line), 5);
    EXPECT_EQ(line, "first");
    // The return value is the length after the cut. The other 976 characters are dropped, not
    // carried over, so the next index still gives "last".
    EXPECT_EQ(edit.GetLineText(1, line), 1024);
    EXPECT_EQ(line, std::string(1024, 'w'));
    EXPECT_EQ(edit.GetLineText(2, line), 4);
    // An index past the end gives 0 and also empties the string, which still held "last" from the
    // call before.
    EXPECT_EQ(edit.GetLineText(3, line), 0);
    EXPECT_EQ(line, "");
    // Without wrapping, a line on the screen is a line of the text, whatever the width of the
    // control.
    EXPECT_EQ(edit.lineWrapMode(), QPlainTextEdit::NoWrap);

    // Characters, not bytes.
    std::string accents;
    // Each accented letter takes two bytes in UTF-8, so 1024 characters come back as 2048 bytes. A
    // cut by bytes would keep only 512 letters.
    for (int i = 0; i < 1500; ++i)
        accents += "\xc3\xa9";
    edit.SetText(accents);
    EXPECT_EQ(edit.GetLineText(0, line), 1024);
    EXPECT_EQ(line.size(), 2048u);
}

// A wizard page that can refuse to be left once.
class StepPage : public CPropertyPage {
public:
    explicit StepPage(const QString& caption) : CPropertyPage(caption) {}
    // Works once: the refusal clears it, so the next press of Next goes through without the test
    // resetting it.
    bool refuseNext = false;
    int activations = 0;
    bool OnSetActive() override {
        ++activations;
        return true;
    }
    bool OnWizardNext() override {
        if (!refuseNext)
            return true;
        refuseNext = false;
        return false;
    }

protected:
    void BuildControls() override {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(Caption(), this));
    }
};

TEST(CWizardPropertySheet, ThreePagesForwardAndBack) {
    StepPage one("One"), two("Two"), three("Three");
    CWizardPropertySheet wizard("Set-up");
    wizard.AddPage(&one);
    wizard.AddPage(&two);
    wizard.AddPage(&three);
    wizard.show();

    // Asks isHidden and not isVisible, so the answer depends on the button's own state and not on
    // whether its parents are on the screen. A missing button counts as not shown.
    auto shown = [&](int id) {
        QPushButton* b = wizard.Button(id);
        return b && !b->isHidden() && b->isEnabled();
    };
    EXPECT_EQ(wizard.GetActiveIndex(), 0);
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_NEXT));
    EXPECT_FALSE(shown(ID_WIZBACK));
    EXPECT_TRUE(shown(ID_WIZNEXT));
    EXPECT_FALSE(shown(ID_WIZFINISH));
    EXPECT_EQ(wizard.Button(IDOK)->isHidden(), true);
    EXPECT_EQ(wizard.Button(ID_APPLY_NOW)->isHidden(), true);

    // A page that refuses to be left keeps the wizard (and its buttons) where it is.
    one.refuseNext = true;
    // True although the page stays: the result says that the press was handled, not that the page
    // changed. Back on the first page, further down, gives false.
    EXPECT_TRUE(wizard.PressButton(ID_WIZNEXT));
    EXPECT_EQ(wizard.GetActiveIndex(), 0);
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_NEXT));

    ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
    EXPECT_EQ(wizard.GetActiveIndex(), 1);
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));

    ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
    EXPECT_EQ(wizard.GetActiveIndex(), 2);
    // On the last page Finish takes the place of Next; the two are not offered together.
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_FINISH));
    EXPECT_TRUE(shown(ID_WIZFINISH));
    EXPECT_FALSE(shown(ID_WIZNEXT));

    ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
    EXPECT_EQ(wizard.GetActiveIndex(), 1);
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
    EXPECT_EQ(wizard.GetActiveIndex(), 0);
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_NEXT));
    EXPECT_FALSE(wizard.PressButton(ID_WIZBACK));

    // Two presses lead from page 0 to page 2, where Finish is offered.
    wizard.PressButton(ID_WIZNEXT);
    wizard.PressButton(ID_WIZNEXT);
    ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
    // The sheet closes with the id of the button as its result, not with QDialog::Accepted.
    EXPECT_EQ(wizard.result(), ID_WIZFINISH);
    EXPECT_FALSE(wizard.isVisible());
}

TEST(CWizardPropertySheet, OnePageOpensWithFinish) {
    StepPage only("Only");
    CWizardPropertySheet wizard("Set-up");
    wizard.AddPage(&only);
    wizard.show();
    // A single page is first and last at once, so there is neither Back nor Next, and pressing
    // Next is turned down.
    EXPECT_EQ(wizard.WizardButtons(), unsigned(PSWIZB_FINISH));
    EXPECT_FALSE(wizard.PressButton(ID_WIZNEXT));
}

TEST(CListCtrlEx, CellsOfRowsThatDoNotExistAreNotWritten) {
    CListCtrlEx list;
    list.InsertColumn(0, "Device", 120);
    list.InsertColumn(1, "State", 80);
    // Only sub-item 0 can create a row. Writing another column of a row that does not exist gives
    // -1 and leaves the list empty.
    EXPECT_EQ(list.SetCellText(0, 1, "ready"), -1);
    EXPECT_EQ(list.rowCount(), 0);

    EXPECT_EQ(list.SetCellText(0, 0, "Lamp"), 0);
    EXPECT_EQ(list.SetCellText(0, 1, "on"), 0);
    // Beyond the end a new row goes to the end; sub-item 0 inserts before.
    EXPECT_EQ(list.SetCellText(9, 0, "Shutter"), 1);
    // Writing sub-item 0 again does not overwrite "Lamp": the new row goes in at 0, "Lamp" moves
    // to 1 together with its "on", and "Shutter" moves from 1 to 2.
    EXPECT_EQ(list.SetCellText(0, 0, "Monochromator"), 0);
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.item(0, 0)->text(), "Monochromator");
    EXPECT_EQ(list.item(1, 0)->text(), "Lamp");
    EXPECT_EQ(list.item(1, 1)->text(), "on");
    EXPECT_EQ(list.item(2, 0)->text(), "Shutter");
    // The row exists, but the list has only columns 0 and 1.
    EXPECT_EQ(list.SetCellText(0, 2, "no column"), -1);

    QPixmap red(8, 8);
    red.fill(Qt::red);
    EXPECT_TRUE(list.SetImageList({QIcon(red)}, CListCtrlEx::LVSIL_SMALL).isEmpty());
    // The last argument is an index into the image list. A cell written without it, like the "on"
    // of row 1, has no icon.
    list.SetCellText(2, 1, "closed", 0);
    EXPECT_FALSE(list.item(2, 1)->icon().isNull());
    EXPECT_TRUE(list.item(1, 1)->icon().isNull());
}

TEST(CBitmapPicture, APictureIsStretchedOverTheControlAndAFailedLoadKeepsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("blue.png");
    // At 4:3 the picture does not match the 2:1 control. Scaled with its proportions kept it would
    // cover only 80 by 60 of the 120 by 60 pixels, and the checks near opposite corners could not
    // both find blue.
    QImage blue(4, 3, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 200));
    ASSERT_TRUE(blue.save(path));

    CBitmapPicture picture;
    picture.resize(120, 60);
    const QColor face = picture.palette().color(QPalette::Button);
    // With no picture loaded, the middle shows the palette's button colour.
    EXPECT_EQ(picture.grab().toImage().pixelColor(60, 30), face);

    ASSERT_TRUE(picture.SetBitmapName(path));
    QImage shot = picture.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 200));
    EXPECT_EQ(shot.pixelColor(118, 58), QColor(0, 0, 200));

    EXPECT_FALSE(picture.SetBitmapName(dir.filePath("missing.png")));
    EXPECT_FALSE(picture.SetBitmapId(4711));
    EXPECT_TRUE(picture.HasBitmap());
    // The id is remembered even though its load failed, while the picture on show is still the one
    // from the file.
    EXPECT_EQ(picture.BitmapId(), 4711);
    EXPECT_EQ(picture.grab().toImage().pixelColor(60, 30), QColor(0, 0, 200));

    // Text over the picture changes some of its pixels.
    picture.SetText("Sample cell");
    picture.SetTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    shot = picture.grab().toImage();
    int changed = 0;
    // Each pixel that is no longer the picture's blue adds one.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            changed += shot.pixelColor(x, y) != QColor(0, 0, 200);
    // A low bound, since the exact number depends on the font and its smoothing.
    EXPECT_GT(changed, 20);
    // The centred text leaves the corner alone, so the picture is still drawn beneath it.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 200));
}

} // namespace
