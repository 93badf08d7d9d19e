// The launch pad's list of data-set windows: opening, raising, the windows
// bar, the Single Window rule for live windows and closing them together.

#include "viewer/launchpad/DataSetWindowList.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"
#include "viewer/dataset/qt/DSFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString WriteStore(const QTemporaryDir& dir, const QString& name) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 4);
    for (int k = 0; k < 4; ++k)
        x[k] = static_cast<float>(200 + 10 * k);
    store.AddDimension(x);
    for (int k = 0; k < 4; ++k)
        store.SetDataValue(0, 0, k, static_cast<float>(k));
    store.selection.Reset(store);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// Refuses every close, as a window whose user keeps unsaved data would.
struct RefuseClose : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }
};

class WindowListTest : public ::testing::Test {
protected:
    WindowListTest() : installed(&boxes) {}
    void TearDown() override {
        list->CloseAllDataSetWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    QTemporaryDir dir;
    CMainFrame pad{QStringLiteral("/data"), 1};
    CDataSetWindowList* list = new CDataSetWindowList(pad);
};

} // namespace

TEST_F(WindowListTest, AFileOpensOnceAndIsRaisedAfterwardsMatchedCaseSensitively) {
    const QString a = WriteStore(dir, "a.dsx");
    const QString upper = WriteStore(dir, "A.dsx");
    pad.OnOpenWindow(a);
    pad.OnOpenWindow(a);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->FindDataSetWindow(a), list->GetDataSetWindow(0));
    list->ShowDataFile(upper);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetDataSetWindow(2), nullptr);
    EXPECT_EQ(list->CountDataSetViews(), 2);

    QComboBox* bar = pad.WindowsList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->itemText(0), "a.dsx");
    EXPECT_EQ(bar->itemText(1), "A.dsx");
    EXPECT_EQ(bar->currentIndex(), 1);

    // File > New twice: two empty windows; a file that fails to load is not listed.
    list->OpenDataSetWindow({}, false);
    list->OpenDataSetWindow({}, false);
    EXPECT_EQ(list->Count(), 4);
    EXPECT_FALSE(list->OpenDataSetWindow(dir.filePath("missing.dsx"), false));
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(boxes.Count(), 1u);

    // A closed window leaves the list and the bar.
    list->GetDataSetWindow(0)->close();
    Settle();
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->itemText(0), "A.dsx");

    pad.WindowsList()->activated(1);
    list->CloseAllDataSetWindows();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(bar->count(), 0);
}

TEST_F(WindowListTest, SingleWindowClosesThePreviousLiveWindowNotTheLatestOneThroughItsNormalClose) {
    ASSERT_TRUE(pad.SingleWindow());
    const QString file = WriteStore(dir, "kept.dsx");
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run1.dsx"), true));
    QPointer<CDSFrame> firstLive = list->GetDataSetWindow(0);
    ASSERT_TRUE(list->OpenDataSetWindow(file, false));
    QPointer<CDSFrame> opened = list->GetDataSetWindow(1);

    // The earlier live window refuses to close (say, its data are unsaved): it stays.
    RefuseClose refuse;
    firstLive->installEventFilter(&refuse);
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run2.dsx"), true));
    Settle();
    EXPECT_FALSE(firstLive.isNull());
    EXPECT_FALSE(opened.isNull());
    EXPECT_EQ(list->Count(), 3);

    // Once it agrees, the next live window closes it; the file window stays.
    firstLive->removeEventFilter(&refuse);
    QPointer<CDSFrame> secondLive = list->GetDataSetWindow(2);
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run3.dsx"), true));
    Settle();
    EXPECT_FALSE(opened.isNull());
    EXPECT_TRUE(secondLive.isNull());
    EXPECT_FALSE(firstLive.isNull());
    EXPECT_EQ(list->Count(), 3);

    // Without Single Window nothing closes.
    pad.ToggleSingleWindow();
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run4.dsx"), true));
    Settle();
    EXPECT_EQ(list->Count(), 4);
    pad.ToggleSingleWindow();
}

TEST_F(WindowListTest, ResetOfAWindowRebuildsTheWindowsBar) {
    const QString a = WriteStore(dir, "a.dsx");
    const QString b = WriteStore(dir, "b.dsx");
    ASSERT_TRUE(list->OpenDataSetWindow(a, false));
    ASSERT_TRUE(list->OpenDataSetWindow(b, false));
    QComboBox* bar = pad.WindowsList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->currentIndex(), 1);
    bar->clear(); // stale until rebuilt
    list->GetDataSetWindow(1)->RefreshLaunchPadList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->itemText(1), "b.dsx");
}
