// The small dialogs offscreen: the plot limits reaching the view (and the
// refusals that keep the dialog open), the property choice, Simple Maths and
// the range edit's typed characters.

#include "viewer/dataset/qt/DSDialogs.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Writes a store with one Time dimension running from 1 to 20. Property p holds k * (p + 1) at
// point k, so point 5 of the third property is 15. There are three names, so properties may be at
// most 3.
QString WriteStore(const QTemporaryDir& dir, int properties) {
    DataStore store(true);
    const char* names[] = {"CircularDichroism", "HT", "Absorbance"};
    for (int p = 0; p < properties; ++p)
        store.AddProperty(names[p]);
    Dimension time("Time", 20);
    for (int k = 0; k < 20; ++k)
        time[k] = static_cast<float>(1 + k);
    store.AddDimension(time);
    for (int p = 0; p < properties; ++p)
        for (int k = 0; k < 20; ++k)
            store.SetDataValue(0, p, k, static_cast<float>(k * (p + 1)));
    store.selection.Reset(store);
    const QString path = dir.filePath("kinetics.dsx");
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

class DSDialogsTest : public ::testing::Test {
protected:
    DSDialogsTest() : installed(&boxes) {}
    void SetUp() override {
        ASSERT_TRUE(frame.Create(false, WriteStore(dir, 3)));
        frame.show();
        QApplication::processEvents();
        view = frame.GetActiveView();
        ASSERT_NE(view, nullptr);
    }
    std::pair<double, double> YRange() { return view->Model().MainGraph().GetYRange(); }

    // The order of the members matters: boxes exists before the presenter is installed and
    // outlives it, and frame is destroyed first, while the presenter and the temporary folder are
    // still there.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    QTemporaryDir dir;
    CDSFrame frame;
    CDSView* view = nullptr;
};

} // namespace

TEST_F(DSDialogsTest, PlotLimitsOnALogAxisShowValuesAndSendLogarithms) {
    // The y limits are passed as base-10 logarithms: -2 is shown as 0.01 and 1 as 10. The x limits
    // are plain values.
    CSetRangesDlg dialog(view, 0.0, 1.5, -2.0, 1.0, 0, 1);
    EXPECT_EQ(dialog.Edit(2)->text(), "0.01");
    EXPECT_EQ(dialog.Edit(3)->text(), "10");
    dialog.Edit(0)->setText("2");
    dialog.Edit(1)->setText("18");
    ASSERT_TRUE(dialog.Apply());
    EXPECT_EQ(view->Model().MainGraph().GetXRange(), std::make_pair(2.0, 18.0));
    // Compared with a tolerance because these limits went through text and a logarithm. After
    // Reset the comparison is exact.
    EXPECT_NEAR(YRange().first, -2.0, 1e-6);
    EXPECT_NEAR(YRange().second, 1.0, 1e-6);
    // The view repainted at once, and a double click returns to these x limits.
    EXPECT_EQ(view->Model().DrawMode(), 1);
    EXPECT_EQ(view->Model().FullXRange(), std::make_pair(2.0, 18.0));

    // Reset sends the limits of the opening as they were given.
    dialog.Reset();
    EXPECT_EQ(dialog.Edit(0)->text(), "0");
    EXPECT_EQ(view->Model().MainGraph().GetXRange(), std::make_pair(0.0, 1.5));
    EXPECT_EQ(YRange(), std::make_pair(-2.0, 1.0));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(DSDialogsTest, RefusedLimitsKeepTheDialogOpenAndSendNothing) {
    // Taken before any dialog exists; each refusal below has to leave the view at this range.
    const auto before = YRange();
    CSetRangesDlg dialog(view, 1.0, 20.0, -2.0, 1.0, 0, 1);
    dialog.show();
    const struct {
        // Index for Edit(): 0 and 1 are the lower and upper x limit, 2 and 3 those of y.
        int field;
        const char* text;
        const char* message;
    } cases[] = {
        {2, "0", SetRangesModel::kLogLimitText},
        {3, "-5", SetRangesModel::kLogLimitText},
        {1, "twenty", kEnterNumberText},
    };
    // Each case gets a fresh dialog with valid limits, so the one changed field is what gets
    // refused.
    for (const auto& c : cases) {
        CSetRangesDlg refused(view, 1.0, 20.0, -2.0, 1.0, 0, 1);
        refused.show();
        refused.Edit(c.field)->setText(c.text);
        boxes.Clear();
        refused.accept();
        // An accepted dialog closes only after a delay. Waiting twice that long makes the
        // visibility check meaningful; checked at once, it would pass for accepted limits too.
        QTest::qWait(2 * CSetRangesDlg::kCloseDelayMs);
        EXPECT_TRUE(refused.isVisible()) << c.text;
        EXPECT_FALSE(refused.IsValid());
        ASSERT_EQ(boxes.Count(), 1u) << c.text;
        EXPECT_EQ(boxes.Boxes()[0].text, c.message);
        EXPECT_EQ(YRange(), before) << c.text;
    }
    // Valid limits on OK: sent, and the dialog closes shortly after.
    dialog.Edit(2)->setText("0.5");
    dialog.accept();
    EXPECT_TRUE(dialog.IsValid());
    EXPECT_NEAR(YRange().first, std::log10(0.5), 1e-6);
    // Polls because of the same delay, for up to 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DSDialogsTest, PropertyChoiceListsThePropertiesAndInsistsOnOne) {
    CSelectDlg dialog;
    dialog.SetStore(frame.WorkingStore());
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->item(1)->text(), "HT");
    dialog.show();
    // No row has been chosen yet, so OK has to show its message and leave the dialog open with
    // Selection at -1.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kSelectPropertyText);
    EXPECT_EQ(dialog.Selection(), -1);
    dialog.List()->setCurrentRow(2);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Selection(), 2);

    // The frame's New Window opens the chosen property in a second window.
    QTimer::singleShot(0, [] {
        // Runs inside the modal loop that NewWindowCommand starts, which is why it is queued
        // before that call. A failing ASSERT leaves just this lambda, not the test.
        auto* select = qobject_cast<CSelectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(select, nullptr);
        select->List()->setCurrentRow(1);
        select->accept();
    });
    frame.NewWindowCommand();
    EXPECT_EQ(frame.WindowCount(), 2);
}

// Needs no frame or store, so it installs its own presenter instead of using the fixture.
TEST(DSDialogsWidgetTest, SimpleMathReadsOperationAndConstant) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CSimpleMathDlg dialog;
    EXPECT_EQ(dialog.ConstantEdit()->text(), "0");
    EXPECT_EQ(dialog.Operations()->checkedId(), SimpleMathModel::kAdd);
    dialog.show();
    dialog.Operations()->button(SimpleMathModel::kDivide)->setChecked(true);
    // Not a number: OK is refused with one message, and the same dialog then accepts 2.5.
    dialog.ConstantEdit()->setText("x2");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.Count(), 1u);
    dialog.ConstantEdit()->setText("2.5");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Operation(), SimpleMathModel::kDivide);
    // Exact comparison works because a float holds 2.5 without rounding.
    EXPECT_EQ(dialog.Constant(), 2.5f);
}

TEST(DSDialogsWidgetTest, RangeEditDropsCharactersOutsideOneSignedNumber) {
    CRangeEdit edit;
    QTest::keyClicks(&edit, "-1.5");
    EXPECT_EQ(edit.text(), "-1.5");
    // The second point, the minus sign away from the start and the letter are dropped and the 7 is
    // kept, so -1.5 becomes -1.57.
    QTest::keyClicks(&edit, ".-a7");
    EXPECT_EQ(edit.text(), "-1.57");
    // The filter must still let editing keys through.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "-1.5");
}
