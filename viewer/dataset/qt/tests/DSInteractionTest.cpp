// The data-set window at work, offscreen: the trace-name bar, the status
// bar, the window list, selection by mouse and keys, the wheel, the context
// menu, saving through the safe writer, the close questions and the end of
// live mode.

#include "viewer/dataset/qt/DSFrame.h"

#include "datamodel/DataSet.h"
#include "datamodel/FitModels.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSBars.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/DSViewSave.h"
#include "viewer/live/ClientInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QAction>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Builds a store of 41 wavelengths, 200 to 240, by a few temperatures, 20, 30, 40 and so on. Each
// trace is flat at -20 + 20 * t, so the default three lie at -20, 0 and 20. Flat, well separated
// traces let a hit test down one column find each of them, and make a readout independent of where
// along the trace the click lands.
DataStore SpectraStore(int traces = 3) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    const int points = 41;
    Dimension wavelength("Wavelength", points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(200 + k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", traces);
    for (int t = 0; t < traces; ++t)
        temperature[t] = static_cast<float>(20 + 10 * t);
    store.AddDimension(temperature);
    for (int t = 0; t < traces; ++t) {
        // The position along the temperature dimension decides which trace the SetDataValue calls
        // below write to, so it has to be set before the inner loop runs.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < points; ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(-20 + 20 * t));
    }
    // The selection is reset from the store itself, so this comes after both dimensions and the
    // values are in place.
    store.selection.Reset(store);
    return store;
}

// Writes a test store into the temporary folder and returns its path. A failed write is recorded
// as a non-fatal failure and the path is still returned, so later checks may fail as a
// consequence. The folder goes when dir is destroyed, so dir has to outlive every use of the path.
QString WriteInteractionStore(const QTemporaryDir& dir, const char* name, int traces = 3) {
    DataStore store = SpectraStore(traces);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// Gives an empty array both for a file that cannot be opened and for an empty one. Tests that
// compare two reads therefore check first that the bytes are there, or rely on "no file" comparing
// equal to a default array.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A frame on a file, shown and laid out.
struct ShownFrame {
    // A failed Create is only recorded, and view can stay null, so most tests check f.view before
    // using it. The frame is shown and its events processed before the view is fetched and
    // painted, because PointOn needs a view with its final size and a laid-out graph.
    explicit ShownFrame(const QString& path) {
        EXPECT_TRUE(frame.Create(false, path));
        frame.resize(800, 600);
        frame.show();
        QApplication::processEvents();
        view = frame.GetActiveView();
        if (view != nullptr)
            view->repaint();
    }
    // A client point on trace t, found by the graph's own hit test down the
    // middle column.
    QPoint PointOn(int t) {
        // Scans from the top down and returns the first pixel whose hit is t. Where traces lie on
        // top of each other only the one the hit test reports can be found. When nothing matches,
        // the failure is recorded and the point (0, 0) is returned, so the test carries on with a
        // meaningless click position.
        const int x = view->width() / 2;
        for (int y = 0; y < view->height(); ++y)
            if (view->Model().MainGraph().HitTestTrace(x, y) == t)
                return {x, y};
        ADD_FAILURE() << "trace " << t << " not found";
        return {};
    }
    CDSFrame frame;
    // Borrowed from the frame, not owned. It dangles once its plot window is deleted, so tests
    // that close windows watch the view through a QPointer instead.
    CDSView* view = nullptr;
};

} // namespace

TEST(DSBarsTest, TraceNameBarMapsShownTracesAndFormatsTheReadout) {
    CSpecNameDialog bar;
    // The second list holds shown flags, so "second" gets no row. Combo rows and trace numbers
    // then differ: row 1 stands for trace 2, which is why Select takes a trace and the checks look
    // at both numbers.
    bar.SetNames({"first", "second", "third"}, {1, 0, 1});
    ASSERT_EQ(bar.Combo()->count(), 2);
    EXPECT_EQ(bar.Combo()->itemText(1), "third");
    EXPECT_TRUE(bar.Select(2));
    EXPECT_EQ(bar.Combo()->currentIndex(), 1);
    EXPECT_EQ(bar.CurrentTrace(), 2);
    // A trace of -1 means no choice: the combo is emptied and the call returns false, the same
    // result as for the out-of-range trace 3 below.
    EXPECT_FALSE(bar.Select(-1));
    EXPECT_EQ(bar.Combo()->currentIndex(), -1);
    EXPECT_FALSE(bar.Select(3));
    // The two boxes format differently: x is written in short form, y always with six decimals.
    EXPECT_TRUE(bar.ShowCoordinatesText(1.5, 2));
    EXPECT_EQ(bar.XBox()->text(), " X : 1.5 ");
    EXPECT_EQ(bar.YBox()->text(), " Y : 2.000000 ");
    // A point never measured reads as missing, not as a number.
    EXPECT_TRUE(bar.ShowCoordinatesText(3, std::nan("")));
    EXPECT_EQ(bar.YBox()->text(), " Y : missing ");
    // Real numbers are put back first, so that the clearing below has something to remove.
    EXPECT_TRUE(bar.ShowCoordinatesText(1.5, 2));
    EXPECT_TRUE(bar.XBox()->isReadOnly());
    bar.ClearCoordinates();
    EXPECT_TRUE(bar.YBox()->text().isEmpty());

    CStatusBarEx status;
    EXPECT_EQ(status.IndicatorText(), "");
    status.SetOnline(true);
    EXPECT_EQ(status.IndicatorText(), "ACTIVE");

    CDSFrame live;
    // A live frame may be created with an empty path; the online state comes from the live flag
    // alone.
    ASSERT_TRUE(live.Create(true, QString()));
    EXPECT_TRUE(live.StatusBarEx()->IsOnline());
    QMainWindow host;
    CDSRebar rebar(host);
    auto* names = new CSpecNameDialog(&host);
    auto* slider = new QWidget(&host);
    EXPECT_TRUE(rebar.AddBar(names));
    // A widget can hold only one band, so adding the same bar again is refused.
    EXPECT_FALSE(rebar.AddBar(names));
    EXPECT_FALSE(rebar.HideBand(slider)); // never added
    EXPECT_TRUE(rebar.AddBar(slider));
    // Band captions are cut at 100 characters: 150 go in and 100 are kept.
    EXPECT_TRUE(rebar.SetBandText(slider, QString(150, 'w')));
    EXPECT_EQ(rebar.Band(slider)->windowTitle().size(), 100);
}

TEST(DSBarsTest, WindowListButtonsFollowTheSelectionAndClosingAllEndsIt) {
    QTemporaryDir dir;
    ShownFrame f(WriteInteractionStore(dir, "list.dsx"));
    CWindowDlg one(f.frame);
    ASSERT_EQ(one.List()->count(), 1);
    // One selected window can be activated, closed or saved, but tiling needs more than one. With
    // two selected, further down, it is the other way round: activating is off and tiling is on.
    one.List()->item(0)->setSelected(true);
    EXPECT_TRUE(one.ActivateButton()->isEnabled());
    EXPECT_TRUE(one.CloseButton()->isEnabled());
    EXPECT_TRUE(one.SaveButton()->isEnabled());
    EXPECT_FALSE(one.TileHorizontalButton()->isEnabled());

    ASSERT_TRUE(f.frame.OpenPlotWindow(0, 1, 0));
    CWindowDlg two(f.frame);
    ASSERT_EQ(two.List()->count(), 2);
    two.List()->selectAll();
    EXPECT_FALSE(two.ActivateButton()->isEnabled());
    EXPECT_TRUE(two.TileVerticalButton()->isEnabled());
    two.show();
    // Closing everything in the list leaves the dialog with nothing to manage, so it accepts and
    // hides itself. The events are processed before the counts are read, since windows may finish
    // closing in the event loop.
    two.CloseButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(f.frame.WindowCount(), 0);
    EXPECT_EQ(two.result(), QDialog::Accepted);
    EXPECT_FALSE(two.isVisible());
}

TEST(DSInteractionTest, ClicksAndKeysSelectTracesAndFillTheTraceNameBar) {
    QTemporaryDir dir;
    ShownFrame f(WriteInteractionStore(dir, "click.dsx"));
    ASSERT_NE(f.view, nullptr);
    // The trace-name bar belongs to the frame and serves whichever plot window is active, so the
    // window is made active explicitly before the bar is examined.
    f.frame.MdiArea()->setActiveSubWindow(f.frame.MdiArea()->subWindowList().front());
    QApplication::processEvents();
    const DSViewModel& model = f.view->Model();
    CSpecNameDialog* bar = f.frame.TraceNameBar();
    EXPECT_EQ(bar->Combo()->count(), 3);

    const QPoint on1 = f.PointOn(1);
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, on1);
    EXPECT_EQ(model.SelectionFlags(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(bar->CurrentTrace(), 1);
    // Trace 1 is flat at -20 + 20 * 1 = 0, so the readout is zero wherever along the trace the
    // click fell.
    EXPECT_EQ(bar->YBox()->text(), " Y : 0.000000 ");
    // Ctrl adds to the selection. With two traces selected there is no single point to report, so
    // the readout is emptied.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, f.PointOn(2));
    EXPECT_EQ(model.SelectedCount(), 2);
    EXPECT_TRUE(bar->YBox()->text().isEmpty());
    // Shift on a trace that is already selected takes it out, which leaves only trace 2.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::ShiftModifier, f.PointOn(1));
    EXPECT_EQ(model.SelectionFlags(), (std::vector<int>{0, 0, 1}));

    // Trace 2 is the last one, so Down moves the selection on to trace 0.
    QTest::keyClick(f.view, Qt::Key_Down); // wraps
    EXPECT_EQ(model.SelectionFlags(), (std::vector<int>{1, 0, 0}));
    // Shift with Down extends the selection to the next trace instead of moving it.
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(model.SelectionFlags(), (std::vector<int>{1, 1, 0}));
    // Delete hides the selected traces rather than removing them: the data set still has three
    // state entries, with only trace 2 set, and the combo lists just that one.
    QTest::keyClick(f.view, Qt::Key_Delete);
    EXPECT_EQ(model.DataSet()->GetTraceStates(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(bar->Combo()->count(), 1);

    // Empty plot space clears the selection.
    QTest::keyClick(f.view, Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+Space selects what is still shown, here one trace, so the click on empty space below
    // has a selection to clear.
    EXPECT_EQ(model.SelectedCount(), 1);
    f.view->repaint();
    // The point lies 60 pixels under trace 2, the only trace still shown, so no other trace can be
    // hit there. The repaint before it brings the graph up to date with the hidden traces.
    const QPoint empty(f.view->width() / 2, f.PointOn(2).y() + 60);
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(model.SelectedCount(), 0);
}

TEST(DSInteractionTest, WheelZoomsAndTheContextMenuFollowsPlaceAndSelection) {
    QTemporaryDir dir;
    ShownFrame f(WriteInteractionStore(dir, "wheel.dsx"));
    ASSERT_NE(f.view, nullptr);
    const auto x0 = f.view->Model().MainGraph().GetXRange();
    const auto y0 = f.view->Model().MainGraph().GetYRange();
    const QPointF centre(f.view->width() / 2.0, f.view->height() / 2.0);
    // An angle delta of 120 is one notch of an ordinary wheel. The event goes out through
    // sendEvent, which delivers it before returning, so the ranges can be compared straight away.
    QWheelEvent wheel(centre, f.view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &wheel);
    EXPECT_EQ(f.view->Model().MainGraph().GetXRange(), x0); // Shift: y only
    const auto y1 = f.view->Model().MainGraph().GetYRange();
    // Zooming in makes the visible y span smaller; only the width is compared, not where the range
    // ends up.
    EXPECT_LT(y1.second - y1.first, y0.second - y0.first);

    QStringList shown;
    QString pick; // the item chosen, none when empty
    // Takes the place of the menu's own blocking loop, which would wait for a user. It records the
    // item texts in order, triggers the item whose text equals pick, and returns it; a null return
    // tells the view that nothing was chosen.
    f.view->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        shown.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu.actions()) {
            shown << a->text();
            if (a->text() == pick)
                chosen = a;
        }
        if (chosen != nullptr)
            chosen->trigger(); // as the menu does on a choice
        return chosen;
    });
    f.view->repaint();
    // An item's text includes the tab and any shortcut hint after it, so the tab belongs to the
    // match even with nothing behind it.
    pick = QStringLiteral("Select Trace\t");
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.PointOn(1));
    // The size is asserted before the list is indexed, as shown[0] on an empty list would be out
    // of range. This is the menu for a trace that is under the pointer but not selected.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], "Set as Baseline\tB");
    EXPECT_EQ(f.view->Model().SelectionFlags(), (std::vector<int>{0, 1, 0}));
    // The model reports a click to swallow after an item was chosen, and none when the menu was
    // left without a choice, as the second right click shows.
    EXPECT_TRUE(f.view->Model().SwallowClick());
    pick.clear();
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.PointOn(1));
    // The same place now gives another menu, because the item chosen before has selected trace 1.
    EXPECT_EQ(shown.value(0), "Save Selected");
    EXPECT_FALSE(f.view->Model().SwallowClick()); // nothing chosen
    // Three pixels in from the top right corner the place alone decides: the menu holds only the
    // legend item, although a trace is still selected.
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, QPoint(f.view->width() - 3, 3));
    EXPECT_EQ(shown, QStringList{"Hide &Legend\tL"}); // the legend is shown
}

TEST(DSInteractionTest, ContextMenuItemsRunTheViewCommandsAsTheirRulesAllow) {
    QTemporaryDir dir;
    ShownFrame f(WriteInteractionStore(dir, "menu.dsx"));
    ASSERT_NE(f.view, nullptr);
    // The view's actions are found by object name among its children. They are checked for null
    // before the counters are connected to them.
    auto* averageAll = f.view->findChild<QAction*>(QStringLiteral("averageAll"));
    auto* average = f.view->findChild<QAction*>(QStringLiteral("average"));
    ASSERT_NE(averageAll, nullptr);
    ASSERT_NE(average, nullptr);
    int averageAllRuns = 0;
    int averageRuns = 0;
    // Counting the triggered signals shows that a menu choice ran its action exactly once,
    // separately from the check on the traces it added.
    QObject::connect(averageAll, &QAction::triggered, [&] { ++averageAllRuns; });
    QObject::connect(average, &QAction::triggered, [&] { ++averageRuns; });

    // The items by text (submenus included) with their enabled state; the
    // item named by pick is chosen.
    QMap<QString, bool> enabled;
    QString pick;
    f.view->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        enabled.clear();
        QAction* chosen = nullptr;
        // The lambda calls itself for submenus, which a plain auto lambda could not do by name,
        // hence the std::function. It captures by reference and lives only for this one menu run.
        // A submenu's own entry is skipped and only the items inside it are recorded.
        std::function<void(QMenu&)> scan = [&](QMenu& m) {
            for (QAction* a : m.actions()) {
                if (a->menu() != nullptr) {
                    scan(*a->menu());
                    continue;
                }
                // The map is keyed by text alone, so if two items share a text the later one
                // replaces the earlier.
                enabled.insert(a->text(), a->isEnabled());
                // A disabled item is not picked even when its text matches, just as a user could
                // not choose it.
                if (a->text() == pick && a->isEnabled())
                    chosen = a;
            }
        };
        scan(menu);
        if (chosen != nullptr)
            chosen->trigger();
        return chosen;
    });
    f.view->repaint();

    // Worked out while the traces lie at -20, 0 and 20. The averages appended later are (20 - 20)
    // / 2 = 0 and again 0, which fall on trace 1 and not in the gap under trace 2, so the point
    // stays empty for the whole test.
    const QPoint empty(f.view->width() / 2, f.PointOn(2).y() + 60);

    // Message boxes are recorded instead of shown while scoped is alive. The zero count at the end
    // proves that neither averaging command had anything to complain about.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);

    // Two selected traces: the selection menu with the Math submenu.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.PointOn(2));
    f.view->repaint();
    // Ctrl keeps trace 2 selected while trace 0 joins it, which makes the pair to be averaged.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, f.PointOn(0));
    ASSERT_EQ(f.view->Model().SelectedCount(), 2);
    f.view->repaint();
    pick = QStringLiteral("Average");
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.PointOn(2));
    EXPECT_TRUE(enabled.value(QStringLiteral("Save Selected")));
    EXPECT_TRUE(enabled.value(QStringLiteral("Save Current Plot")));
    // The second argument is the value for a text that is not in the map. With true there, a
    // missing item fails this check as surely as an enabled one; the EXPECT_TRUE lines get the
    // same effect from the map's default of false.
    EXPECT_FALSE(enabled.value(QStringLiteral("Set Selected as Baseline"), true)); // needs exactly one
    EXPECT_FALSE(enabled.value(QStringLiteral("Subtract Baseline"), true)); // no baseline
    EXPECT_TRUE(enabled.value(QStringLiteral("Convert CD units"))); // a CD store with a selection
    EXPECT_TRUE(enabled.value(QStringLiteral("Fitting")));
    EXPECT_EQ(averageRuns, 1);
    EXPECT_EQ(f.view->Model().DataSet()->GetTraceCount(), 4); // the average appended
    EXPECT_TRUE(f.view->Model().SwallowClick());

    // Nothing selected, empty plot space: the general menu.
    ASSERT_EQ(f.view->Model().SelectedCount(), 0);
    // Averaging left nothing selected and added a trace, so the view is painted again before the
    // next menu is opened on empty space.
    f.view->repaint();
    pick = QStringLiteral("Average All Traces");
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, empty);
    EXPECT_TRUE(enabled.value(QStringLiteral("Select Specific Traces")));
    EXPECT_TRUE(enabled.value(QStringLiteral("Select Range")));
    EXPECT_FALSE(enabled.value(QStringLiteral("Unset Baseline"), true));
    EXPECT_TRUE(enabled.value(QStringLiteral("Reset View")));
    EXPECT_EQ(averageAllRuns, 1);
    // The three original traces, the average of two and now the average of all make five.
    EXPECT_EQ(f.view->Model().DataSet()->GetTraceCount(), 5);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(DSSaveCloseTest, SaveGoesThroughTheSafeWriterAndFailuresKeepTheWindow) {
    QTemporaryDir dir;
    const QString path = WriteInteractionStore(dir, "save.dsx");
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    // File dialogs are answered from a queue and their requests recorded. The dialogs and the
    // presenter are declared before the frame, so they are still in place when the frame is
    // destroyed.
    support::qt::ScriptedFileDialogs dialogs;

    ShownFrame f(path);
    // A file frame that was only read closes without a question.
    EXPECT_TRUE(f.frame.QueryClose());
    EXPECT_EQ(boxes.Count(), 0u);

    // The store is marked unsaved by hand, which is enough to make the close ask without changing
    // any value.
    f.frame.WorkingStore()->SetSaved(false);
    // "Yes", then Cancel in the save dialog: the window stays with its data.
    boxes.QueueAnswer(IDYES);
    dialogs.QueueCancel();
    EXPECT_FALSE(f.frame.close());
    EXPECT_TRUE(f.frame.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Data is not saved.  Would you like to save it now?\n");
    // The recorded request shows that this was a save dialog, not an open one, and that it
    // supplies the dsx suffix.
    EXPECT_EQ(dialogs.Requests().back().defaultSuffix, "dsx");
    EXPECT_FALSE(dialogs.Requests().back().open);

    // A save that fails: a message, the window stays, nothing is written.
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    // The folder in this path does not exist, so the file cannot be created.
    dialogs.QueueAccept({dir.filePath("missing-folder/out.dsx")});
    EXPECT_FALSE(f.frame.close());
    // The first box is the question, the second the error, which names the file that could not be
    // written.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_NE(boxes.Boxes()[1].text.find("missing-folder/out.dsx"), std::string::npos);
    // A failed save leaves the frame on its old path; only a successful one moves it.
    EXPECT_EQ(f.frame.Path(), path.toStdString());

    // A good save replaces the file whole and takes its path.
    const QString other = dir.filePath("other.dsx");
    // The command is called directly here, so only a dialog answer is queued and no answer to a
    // question.
    dialogs.QueueAccept({other});
    ASSERT_TRUE(f.frame.SaveCommand());
    EXPECT_EQ(f.frame.Path(), other.toStdString());
    EXPECT_TRUE(f.frame.WorkingStore()->IsSaved());
    DataStore back(true);
    // Loading the file back shows that it is complete and readable, not merely present.
    ASSERT_TRUE(back.Load(other.toStdString()));
    EXPECT_EQ(back.GetDimensionCount(), 2);
    EXPECT_FALSE(QFileInfo::exists(other + ".tmp"));
    QDir folder(dir.path());
    // The two files are save.dsx, which the window was opened on, and other.dsx, which it was
    // saved to.
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 2); // no temporary file left

    // "No" closes without saving.
    f.frame.WorkingStore()->SetSaved(false);
    boxes.Clear();
    boxes.QueueAnswer(IDNO);
    EXPECT_TRUE(f.frame.close());
}

TEST(DSSaveCloseTest, LiveFramesRefuseToCloseAndTakeTheControlProgramsFile) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;

    // The control program stores the run under its name.
    DataStore run = SpectraStore();
    // The fixed file ID gives the stored run an identity that the window can be compared against
    // later.
    run.attributes.SetFileID("{6F1C2A4E-0000-4000-8000-00000000A001}");
    DataStore sent(run); // the server sends a copy stamped anew
    // The copy names the run as its parent. This is the link between what the window receives and
    // the file stored under the run's name.
    sent.SetParentAttributes(run, "Spec00000.dsx", false, false);
    // Binary mode keeps the bytes as written, with no line-end translation on platforms that do
    // one.
    std::ostringstream text(std::ios::binary);
    sent.WriteQelBinaryX(text);
    const QString runPath = dir.filePath("Spec00000.dsx");
    ASSERT_TRUE(run.WriteQelBinaryXFile(runPath.toStdString()));
    // The bytes are taken before the frame exists, so any later write to the run's file would show
    // up as a difference.
    const QByteArray stored = FileBytes(runPath);

    CClientInfo client;
    client.SetFileName("Spec00000.dsx");
    ASSERT_TRUE(client.AppendText(text.str(), false, true));
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(true, runPath));
    frame.OnLiveHeader(client);
    // The header alone opens the plot window, before any point has arrived.
    EXPECT_EQ(frame.WindowCount(), 1);
    EXPECT_TRUE(frame.FirstDataPending());

    // The first data wait on a timer; the window answers meanwhile.
    const auto start = std::chrono::steady_clock::now();
    // The client has no data ready yet. The call has to return at once all the same, because a
    // wait inside it would freeze the window; the 100 ms limit checks exactly that.
    frame.OnLiveNewData(CDSDoc::kHintLivePoints);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(frame.FirstDataPending());
    client.SetDataReady(true);
    // This runs the event loop for up to two seconds until the ready flag has been taken back,
    // which shows that the deferred step really consumed the data.
    QTRY_VERIFY_WITH_TIMEOUT(!client.IsDataReady(), 2000);

    // Unsaved data would normally bring up the save question. During a run the close is refused
    // before that with a plain notice, so no answer is queued.
    frame.WorkingStore()->SetSaved(false);
    EXPECT_FALSE(frame.close());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Acquistion in progress.  Please wait for the data acquisition to finish.\n");

    int savedCalls = 0;
    frame.SetSavedHandler([&](CDSFrame&) { ++savedCalls; });
    // The stored file is already in place, so the end of live mode completes within this call: the
    // checks below follow without running the event loop.
    frame.EndLive(true);
    EXPECT_FALSE(frame.IsLive());
    EXPECT_FALSE(frame.StatusBarEx()->IsOnline());
    EXPECT_TRUE(dialogs.Requests().empty()); // the same store: no dialog
    EXPECT_EQ(FileBytes(runPath), stored);   // and never written over
    EXPECT_TRUE(frame.WorkingStore()->IsSaved());
    EXPECT_EQ(frame.windowTitle(), runPath);
    // The handler is called once for the run, even though the window wrote no file itself.
    EXPECT_EQ(savedCalls, 1);
    EXPECT_TRUE(frame.close());
}

// Save All of a live window during its run: the file holds the run's
// values and the save, and no entry claiming that the viewer acquired them.
TEST(DSSaveCloseTest, ALiveWindowSavedDuringItsRunClaimsNoAcquisition) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;
    DataStore run = SpectraStore();
    std::ostringstream text(std::ios::binary);
    run.WriteQelBinaryX(text, true); // the header the control program sends
    CClientInfo client;
    client.SetFileName("Spec00004.dsx");
    ASSERT_TRUE(client.AppendText(text.str(), true, true));
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(true, dir.filePath(QStringLiteral("Spec00004.dsx"))));
    frame.OnLiveHeader(client);
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    // The save commands are a child object of the view and are found by type, so Save All can be
    // run without going through a menu.
    auto* commands = view->findChild<CDSViewSaveCommands*>();
    ASSERT_NE(commands, nullptr);
    const QString saved = dir.filePath(QStringLiteral("during.dsx"));
    dialogs.QueueAccept({saved});
    commands->OnSaveAll();
    DataStore back;
    ASSERT_TRUE(back.Load(saved.toStdString()));
    // The history must not be empty, as the loop below would otherwise pass without checking
    // anything and the last entry would be read at index -1.
    ASSERT_GT(back.history.GetCount(), 0);
    for (int i = 0; i < back.history.GetCount(); ++i)
        EXPECT_NE(back.history[i].GetAction(), "DataStore initialized :") << back.history[i].GetDetail();
    // The newest entry comes last, and it is the save itself.
    EXPECT_EQ(back.history[back.history.GetCount() - 1].GetAction(), "Saved data :");
    // Live mode is ended before the frame goes out of scope.
    frame.EndLive(false);
}

TEST(DSSaveCloseTest, AFinishedRunWaitsForTheControlProgramsFileAndNeverTakesItsName) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;
    DataStore run = SpectraStore();
    run.attributes.SetFileID("{6F1C2A4E-0000-4000-8000-00000000A002}");
    DataStore sent(run);
    sent.SetParentAttributes(run, "Spec00002.dsx", false, false);
    std::ostringstream text(std::ios::binary);
    sent.WriteQelBinaryX(text);
    CClientInfo client;
    client.SetFileName("Spec00002.dsx");
    // The window's data come only from this text, since nothing has been written to the run's path
    // yet.
    ASSERT_TRUE(client.AppendText(text.str(), false, true));
    const QString runPath = dir.filePath("Spec00002.dsx");
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(true, runPath));
    frame.OnLiveHeader(client);

    // The session closes before the control program has stored the run.
    frame.EndLive(true);
    // Nothing is stored under the run's name yet, so the frame keeps looking for the file instead
    // of finishing at once.
    EXPECT_TRUE(frame.AwaitingStoredRun());
    EXPECT_FALSE(QFileInfo::exists(runPath)); // the name stays free for the run
    // The file appears only after three polling intervals, so the frame has to go on through polls
    // that find nothing. The lambda holds run and runPath by reference, which is valid because the
    // wait below runs within the same scope. An ASSERT in it leaves the lambda only, not the test.
    QTimer::singleShot(3 * CDSFrame::kStoredPollMs, [&] {
        ASSERT_TRUE(run.WriteQelBinaryXFile(runPath.toStdString()));
    });
    QTRY_VERIFY_WITH_TIMEOUT(!frame.AwaitingStoredRun(), 5000);
    const QByteArray stored = FileBytes(runPath);
    // FileBytes gives an empty array for a missing file, so without this check the later
    // comparison could pass on two empty reads.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(frame.WorkingStore()->IsSaved());
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(frame.Title(), runPath);
    // Three more intervals give a poll that was still running the chance to touch the file before
    // it is compared.
    QTest::qWait(3 * CDSFrame::kStoredPollMs);
    EXPECT_EQ(FileBytes(runPath), stored); // never written over
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Work made in a window lives in its data set (smoothing, fitting, averages,
// trace arithmetic) or, for smoothing that replaces the originals, in its
// store: closing never drops it without the question, and "Yes" keeps it.
TEST(DSSaveCloseTest, EveryProcessingCommandMakesTheCloseAsk) {
    // Lives for the whole test, since the fit case below takes its model from the first entry of
    // the catalogue.
    FitFunx_Init init;
    ASSERT_FALSE(FitModelCatalogue.empty());
    // Each entry does one kind of work on a freshly opened window in which trace 0 is already
    // selected. The name is only used in failure messages.
    const struct {
        const char* name;
        std::function<void(CDSFrame&, CDSView&, DSViewCommands&)> run;
    } commands[] = {
        {"smooth", [](CDSFrame&, CDSView& view, DSViewCommands& cmds) {
             // The flags pick traces, so {1, 0, 0} gives a data set holding trace 0 alone. It
             // serves as the smoothing result; no smoothing is computed.
             const CDataSet smoothed = view.GetDocument().GetDataSet()->Subset({1, 0, 0});
             // In a lambda ASSERT returns from the lambda only, so the close checks in the loop
             // still run after a failure here.
             ASSERT_TRUE(cmds.AppendSmoothed(smoothed, nullptr));
         }},
        {"smooth, replacing", [](CDSFrame& frame, CDSView& view, DSViewCommands& cmds) {
             const CDataSet smoothed = view.GetDocument().GetDataSet()->Subset({1, 0, 0});
             // This case changes the store rather than the data set: the values of trace 0 are
             // replaced where they are and no trace is added.
             cmds.ReplaceSmoothed(*frame.WorkingStore(), smoothed, {0});
         }},
        {"fit", [](CDSFrame&, CDSView&, DSViewCommands& cmds) {
             const FitModel& model = FitModelCatalogue[0];
             // A fit result is filled in by hand instead of being computed. The three vectors need
             // one entry for each parameter of the model, and the range 200 to 240 covers all the
             // wavelengths of the test store.
             dscmd::FitOutcome outcome;
             outcome.model = &model;
             outcome.values.assign(std::size_t(model.GetParameterCount()), 1.0);
             outcome.errors.assign(std::size_t(model.GetParameterCount()), 0.0);
             outcome.locks.assign(std::size_t(model.GetParameterCount()), 0);
             outcome.rangeStart = 200;
             outcome.rangeEnd = 240;
             ASSERT_TRUE(cmds.ApplyFit(outcome));
         }},
        {"average", [](CDSFrame&, CDSView& view, DSViewCommands& cmds) {
             // The loop has already selected trace 0. Adding trace 1 gives the two traces to
             // average, and the number passed to UpdateSelection matches that count.
             view.Model().SelectTrace(1, true);
             view.Model().UpdateSelection(2);
             cmds.OnAverage();
         }},
        {"simple math", [](CDSFrame&, CDSView&, DSViewCommands& cmds) { cmds.ApplySimpleMath('x', 2.0f); }},
    };
    // Folder, presenter, dialogs and frame are made anew for each command, so unsaved work from
    // one case cannot make the close of the next one ask.
    for (const auto& command : commands) {
        QTemporaryDir dir;
        const QString path = WriteInteractionStore(dir, "work.dsx");
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        support::qt::ScriptedFileDialogs dialogs;
        ShownFrame f(path);
        ASSERT_NE(f.view, nullptr);
        f.view->Model().SelectTrace(0, true);
        f.view->Model().UpdateSelection(1);
        // The commands object is built on the window's own document and model, so what it does
        // reaches the data that the frame checks on closing.
        DSViewCommands cmds(f.view->GetDocument(), f.view->Model());
        command.run(f.frame, *f.view, cmds);
        // No box may have appeared before the close, or the count below would prove nothing. The
        // streamed text is evaluated only when the check fails, so Boxes()[0] is not read on an
        // empty list.
        ASSERT_TRUE(boxes.Boxes().empty()) << command.name << ": " << boxes.Boxes()[0].text;
        boxes.QueueAnswer(IDNO);
        EXPECT_TRUE(f.frame.close()) << command.name;
        ASSERT_EQ(boxes.Count(), 1u) << command.name << ": closed without a word";
        EXPECT_EQ(boxes.Boxes()[0].text, "Data is not saved.  Would you like to save it now?\n");
    }

    // "Yes" writes the window's traces, smoothed ones included, and only then closes.
    QTemporaryDir dir;
    const QString path = WriteInteractionStore(dir, "work.dsx");
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;
    ShownFrame f(path);
    DSViewCommands cmds(f.view->GetDocument(), f.view->Model());
    ASSERT_TRUE(cmds.AppendSmoothed(f.view->GetDocument().GetDataSet()->Subset({1, 0, 0}), nullptr));
    // Read after the smoothed trace was appended: three from the file and one more make four.
    const int traces = f.view->GetDocument().GetDataSet()->GetTraceCount();
    boxes.QueueAnswer(IDYES);
    dialogs.QueueCancel();
    EXPECT_FALSE(f.frame.close()); // the save was cancelled: the window stays
    const QString kept = dir.filePath("smoothed.dsx");
    // The cancelled save used up the first answer, so the second close asks again and needs its
    // own.
    boxes.QueueAnswer(IDYES);
    dialogs.QueueAccept({kept}, 0);
    EXPECT_TRUE(f.frame.close());
    DataStore back(true);
    ASSERT_TRUE(back.Load(kept.toStdString()));
    // Dimension 1 holds the traces, so its count shows that the appended trace went into the file
    // and not only the three that were read.
    EXPECT_EQ(back.dimensions[1].GetCount(), traces);
}

// A plot window closed by any way a window closes - its system menu's Close
// (Ctrl+W), its close button - asks as File > Close does when it holds work
// no file holds: Cancel keeps it with its traces, No closes it, Yes saves
// its plot first. Its last window stands for the whole data-set window.
TEST(DSSaveCloseTest, EveryWayAPlotWindowClosesAsksAsFileCloseDoes) {
    enum class Way { SystemMenu, CloseButton };
    // The number of windows separates closing the last plot window, which ends the whole data-set
    // window, from closing one of two. IDYES also needs a file name, queued below.
    const struct {
        Way way;
        int windows;
        int answer;
    } cases[] = {
        {Way::SystemMenu, 1, IDCANCEL}, {Way::SystemMenu, 1, IDNO},  {Way::SystemMenu, 2, IDCANCEL},
        {Way::SystemMenu, 2, IDNO},     {Way::CloseButton, 1, IDCANCEL}, {Way::CloseButton, 2, IDNO},
        {Way::CloseButton, 2, IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.way == Way::SystemMenu ? "system menu" : "close button") << ", "
                                        << c.windows << " window(s), answer " << c.answer);
        QTemporaryDir dir;
        const QString path = WriteInteractionStore(dir, "work.dsx");
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        support::qt::ScriptedFileDialogs dialogs;
        ShownFrame f(path);
        ASSERT_NE(f.view, nullptr);
        // Becomes null when the view is deleted, so the test can tell a closed window from a kept
        // one without touching a dangling pointer.
        QPointer<CDSView> view = f.view;
        QMdiSubWindow* sub = nullptr;
        // The sub-window is found by the view it holds, so the test does not depend on which
        // window is active.
        for (QMdiSubWindow* window : f.frame.MdiArea()->subWindowList())
            if (window->widget() == f.view)
                sub = window;
        ASSERT_NE(sub, nullptr);
        if (c.windows == 2) {
            // The second window is opened before the smoothed trace is added, so that work belongs
            // to the first window, the one being closed.
            ASSERT_TRUE(f.frame.OpenPlotWindow(0, 1, 0));
        }
        DSViewCommands cmds(view->GetDocument(), view->Model());
        ASSERT_TRUE(cmds.AppendSmoothed(view->GetDocument().GetDataSet()->Subset({1, 0, 0}), nullptr));
        const int traces = view->GetDocument().GetDataSet()->GetTraceCount();
        boxes.QueueAnswer(c.answer);
        const QString kept = dir.filePath("kept.dsx");
        if (c.answer == IDYES)
            dialogs.QueueAccept({kept}, 0);
        if (c.way == Way::SystemMenu) {
            QAction* close = nullptr;
            // The entry is recognised by the standard Close shortcut instead of its text, which
            // depends on the language.
            for (QAction* action : sub->systemMenu()->actions())
                if (action->shortcut() == QKeySequence(QKeySequence::Close))
                    close = action;
            ASSERT_NE(close, nullptr);
            close->trigger();
        } else {
            sub->close();
        }
        QApplication::processEvents();
        // Qt holds back deferred deletes until control returns to the right event loop level, and
        // processEvents alone need not deliver them. Sending them explicitly makes the null check
        // on the view reliable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Asserted before the first box is read, since a window that closed silently would leave
        // the list empty.
        ASSERT_GE(boxes.Count(), 1u) << "closed without a word";
        EXPECT_EQ(boxes.Boxes()[0].text, "Data is not saved.  Would you like to save it now?\n");
        if (c.answer == IDCANCEL) {
            ASSERT_FALSE(view.isNull());
            EXPECT_EQ(view->GetDocument().GetDataSet()->GetTraceCount(), traces);
            EXPECT_EQ(f.frame.WindowCount(), c.windows);
        } else {
            EXPECT_TRUE(view.isNull());
            // Only the one window goes: two become one, and a single window leaves none.
            EXPECT_EQ(f.frame.WindowCount(), c.windows - 1);
        }
        if (c.answer == IDYES) {
            DataStore back(true);
            ASSERT_TRUE(back.Load(kept.toStdString()));
            EXPECT_EQ(back.dimensions[1].GetCount(), traces);
        }
    }
}

// The close's save of values smoothed in place, chosen over the file the
// window was read from, asks before the measured run is replaced (No by
// default): No keeps the run and the window, Yes writes the changed copy.
TEST(DSSaveCloseTest, TheCloseSaveOverTheRunOfValuesChangedInPlaceAsksFirst) {
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        QTemporaryDir dir;
        const QString path = WriteInteractionStore(dir, "run.dsx");
        // Read before the window opens, as the reference for the case in which the run must stay
        // untouched.
        const QByteArray run = FileBytes(path);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        support::qt::ScriptedFileDialogs dialogs;
        ShownFrame f(path);
        ASSERT_NE(f.view, nullptr);
        DSViewCommands cmds(f.view->GetDocument(), f.view->Model());
        // The values of trace 0 are replaced in the working store itself, so the store no longer
        // matches the measured run in the file.
        cmds.ReplaceSmoothed(*f.frame.WorkingStore(), f.view->GetDocument().GetDataSet()->Subset({1, 0, 0}), {0});
        boxes.QueueAnswer(IDYES); // save it now
        dialogs.QueueAccept({path}, 0);
        // Answers are used in the order they were queued: the first Yes goes to the question about
        // saving, this one to the question about replacing the run.
        boxes.QueueAnswer(answer);
        const bool closed = f.frame.close();
        if (answer == IDNO) {
            EXPECT_FALSE(closed); // nothing saved: the window stays
        }
        // The second box is read by index below, so at least two must be there.
        ASSERT_GE(boxes.Count(), 2u);
        const auto asked = boxes.Boxes()[1];
        // Masking with both flags and comparing with both requires each to be set: Yes and No
        // buttons, with the second one, No, as the default.
        EXPECT_EQ(asked.style & (MB_YESNO | MB_DEFBUTTON2), unsigned(MB_YESNO | MB_DEFBUTTON2));
        EXPECT_NE(asked.text.find("changed copy"), std::string::npos) << asked.text;
        if (answer == IDNO) {
            EXPECT_EQ(FileBytes(path), run);
        } else {
            DataStore back;
            ASSERT_TRUE(back.Load(path.toStdString()));
            // The file under the run's name now declares itself modified and gives run.dsx as its
            // parent, so a reader can tell it from the measured run.
            EXPECT_FALSE(back.attributes.IsNotModified());
            EXPECT_EQ(back.parentAttributes.GetParentFileName(), "run.dsx");
        }
    }
}

namespace {

// A live frame on a run that the control program will store at runPath:
// the server's copy of the run (stamped anew, the run as its parent) went
// to the client as a header, and every point came as the row value.
struct FollowedRun {
    // The row value should differ from the run's own -20, 0 and 20, so that a test can tell
    // received points from stored ones. Nothing is written at runPath here; each test decides
    // whether and when a file appears there.
    FollowedRun(const QTemporaryDir& dir, const char* id, float row) {
        run.attributes.SetFileID(id);
        DataStore sent(run);
        sent.SetParentAttributes(run, "Spec00003.dsx", false, false);
        std::ostringstream text(std::ios::binary);
        sent.WriteQelBinaryX(text);
        client.SetFileName("Spec00003.dsx");
        EXPECT_TRUE(client.AppendText(text.str(), true, true));
        runPath = dir.filePath("Spec00003.dsx");
        EXPECT_TRUE(frame.Create(true, runPath));
        frame.OnLiveHeader(client);
        // One row per point: index (wavelength, temperature), then the value.
        std::string block;
        // Appends four raw bytes in the machine's own byte order. It fits only because the int32_t
        // indices and the float value are each four bytes long.
        const auto put = [&block](const void* p) { block.append(static_cast<const char*>(p), 4); };
        // Counts the rows as they are built: 3 temperatures times 41 wavelengths give 123 rows of
        // 12 bytes, 1476 bytes in all.
        int32_t points = 0;
        for (int32_t t = 0; t < run.dimensions[1].GetCount(); ++t)
            for (int32_t k = 0; k < run.dimensions[0].GetCount(); ++k, ++points) {
                put(&k);
                put(&t);
                put(&row);
            }
        // The return value is the number of points taken, so equality means that no row was
        // rejected.
        EXPECT_EQ(client.UnpackPoints(block, points), points);
    }
    // Members are built in this order before the constructor's body runs, so run is already filled
    // when it is copied there. They are destroyed in reverse, so the frame goes before the client
    // it was fed from.
    DataStore run = SpectraStore();
    CClientInfo client;
    CDSFrame frame;
    QString runPath;
};

} // namespace

// A pause that measured a trace again leaves rows the viewer read that the
// file does not hold: at the end the window holds the stored file, values
// and all, keeps its trace selection, and writes nothing.
TEST(DSSaveCloseTest, AFinishedRunEndsHoldingTheStoredFileNotTheRowsItReceived) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;
    FollowedRun live(dir, "{6F1C2A4E-0000-4000-8000-00000000A004}", 99.0f);
    CDSView* view = live.frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    live.frame.EndLive(true);
    // With no stored file yet the window still shows its own rows, 99 instead of the run's -20.
    ASSERT_EQ(view->Model().DataSet()->GetValues()[0][0], 99.0); // what was received
    // Selected while the frame is still waiting, to show that taking over the stored file does not
    // lose the selection.
    view->Model().SelectTrace(0, true);

    ASSERT_TRUE(live.run.WriteQelBinaryXFile(live.runPath.toStdString()));
    const QByteArray stored = FileBytes(live.runPath);
    QTRY_VERIFY_WITH_TIMEOUT(!live.frame.AwaitingStoredRun(), 5000);
    const DSWindowAxes* axes = live.frame.WindowAxes(view);
    ASSERT_NE(axes, nullptr);
    CDataSet expected;
    // Named as a window opened on the file names its traces.
    expected.SetTitle(QFileInfo(live.runPath).fileName().toStdString());
    // The expected traces are extracted from the run along the window's own axes, so labels and
    // values can be compared directly with what the window shows.
    ASSERT_TRUE(expected.ExtractTraces(live.run, axes->x, axes->trace, axes->property, -1));
    const CDataSet* shown = view->Model().DataSet();
    // The counts must agree before the loop indexes both data sets by the same trace number.
    ASSERT_EQ(shown->GetTraceCount(), expected.GetTraceCount());
    EXPECT_EQ(shown->GetTraceLabels(), expected.GetTraceLabels());
    for (int t = 0; t < shown->GetTraceCount(); ++t)
        EXPECT_EQ(shown->GetValues()[t], expected.GetValues()[t]) << "trace " << t;
    ASSERT_FALSE(view->Model().SelectionFlags().empty());
    EXPECT_EQ(view->Model().SelectionFlags()[0], 1);
    // The store now carries the ID of the run itself rather than that of the copy the server sent.
    EXPECT_EQ(live.frame.WorkingStore()->attributes.GetFileID(), live.run.attributes.GetFileID());
    EXPECT_TRUE(live.frame.WorkingStore()->IsSaved());
    EXPECT_EQ(live.frame.Title(), live.runPath);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(FileBytes(live.runPath), stored);
    EXPECT_TRUE(live.frame.close());
}

// The control program stores nothing under the run's name (another file is
// there, or none): the window writes no copy of its own and opens no save
// dialog; it keeps what it received, unsaved, and closing asks.
TEST(DSSaveCloseTest, ARunThatIsNotStoredIsNeverWrittenByTheWindowAndClosingAsks) {
    for (const bool otherFileThere : {false, true}) {
        QTemporaryDir dir;
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        support::qt::ScriptedFileDialogs dialogs;
        FollowedRun live(dir, "{6F1C2A4E-0000-4000-8000-00000000A005}", 7.0f);
        // Shortens the time the frame waits for the file to three polling intervals, so the test
        // sees it give up quickly.
        live.frame.SetStoredWaitMs(3 * CDSFrame::kStoredPollMs);
        QByteArray other;
        if (otherFileThere) {
            // A different measurement under the same name: one trace and its own file ID. The
            // window must neither take it for the run nor overwrite it.
            DataStore older = SpectraStore(1);
            older.attributes.SetFileID("{6F1C2A4E-0000-4000-8000-00000000A006}");
            ASSERT_TRUE(older.WriteQelBinaryXFile(live.runPath.toStdString()));
            other = FileBytes(live.runPath);
        }
        live.frame.EndLive(true);
        QTRY_VERIFY_WITH_TIMEOUT(!live.frame.AwaitingStoredRun(), 5000);
        // Two more intervals leave time for a late write to show itself before the folder is
        // examined.
        QTest::qWait(2 * CDSFrame::kStoredPollMs);
        EXPECT_TRUE(dialogs.Requests().empty()) << otherFileThere;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), otherFileThere ? 1 : 0) << otherFileThere;
        // When no file was there both sides are empty arrays, so the same check covers "still
        // absent" and "unchanged".
        EXPECT_EQ(FileBytes(live.runPath), other) << otherFileThere;
        EXPECT_FALSE(live.frame.WorkingStore()->IsSaved());
        // The received value 7 is still shown, not the -20 that the older file would have given.
        EXPECT_EQ(live.frame.GetActiveView()->Model().DataSet()->GetValues()[0][0], 7.0);
        boxes.QueueAnswer(IDNO);
        EXPECT_TRUE(live.frame.close());
        ASSERT_EQ(boxes.Count(), 1u) << otherFileThere;
        EXPECT_EQ(boxes.Boxes()[0].text, "Data is not saved.  Would you like to save it now?\n");
    }
}

TEST(DSSaveCloseTest, LinkLossLeavesTheDataUnsavedAndClosingAsks) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    support::qt::ScriptedFileDialogs dialogs;
    DataStore run = SpectraStore();
    std::ostringstream text(std::ios::binary);
    run.WriteQelBinaryX(text);
    CClientInfo client;
    ASSERT_TRUE(client.AppendText(text.str(), false, true));
    // Marks the received data as held by no file, which is what the close has to notice later.
    client.Store()->SetSaved(false);
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(true, dir.filePath("Spec00001.dsx")));
    frame.OnLiveHeader(client);
    // Ending without success writes nothing and opens no dialog; the data stay in the window for
    // the close to deal with.
    frame.EndLive(false);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Spec00001.dsx")));
    // Closing asks; "Yes" saves to the run's name (not there yet) without a dialog.
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Spec00001.dsx")));
}

namespace {

// 20 wavelengths x 13 temperatures x 12 times.
QString WriteCube(const QTemporaryDir& dir) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    store.AddProperty("HT");
    // Builds an evenly spaced axis, first + step * i. The temperatures run from 20 to 80 and the
    // times from 0 to 5.5.
    const auto values = [](const char* name, int count, float first, float step) {
        Dimension d(name, count);
        for (int i = 0; i < count; ++i)
            d[i] = first + step * static_cast<float>(i);
        return d;
    };
    store.AddDimension(values("Wavelength", 20, 200, 1));
    store.AddDimension(values("Temperature", 13, 20, 5));
    store.AddDimension(values("Time", 12, 0, 0.5f));
    for (int time = 0; time < 12; ++time) {
        // The positions along time and temperature are set from the outside in, and both must be
        // right before the inner loop writes a row of wavelengths.
        store.SetDimensionPosition(2, time);
        for (int t = 0; t < 13; ++t) {
            store.SetDimensionPosition(1, t);
            for (int k = 0; k < 20; ++k) {
                // The value is made from its indices, so a test can predict what a slice shows:
                // time 5, temperature 1, wavelength 0 gives 500 + 10 + 0 = 510.
                store.SetDataValue(0, 0, k, static_cast<float>(100 * time + 10 * t + k));
                // The second property is 500 everywhere, so a window switched to it is recognised
                // by a single value.
                store.SetDataValue(0, 1, k, 500.0f);
            }
        }
    }
    store.selection.Reset(store);
    const QString path = dir.filePath("cube.dsx");
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

} // namespace

TEST(DSPanelsQtTest, PopupsStayOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 140);
    EXPECT_EQ(PopupPosition({100, 100}, size, screen, true), QPoint(100, 100));
    // The popup would end at 700 + 140 = 840, past the bottom edge at 800, so its lower edge goes
    // to the requested point: 700 - 140 = 560.
    EXPECT_EQ(PopupPosition({100, 700}, size, screen, true), QPoint(100, 560)); // near the bottom: above
    // Here the right edge would be 900 + 200 = 1100, so x is pulled back to 1000 - 200 = 700. With
    // the last argument false, as in the next check, x is left where it was asked for.
    EXPECT_EQ(PopupPosition({900, 100}, size, screen, true), QPoint(700, 100));
    EXPECT_EQ(PopupPosition({900, 100}, size, screen, false), QPoint(900, 100));
}

TEST(DSPanelsQtTest, SliderPositionsPerWindowAndPanelChoicesRebuildTheWindow) {
    QTemporaryDir dir;
    ShownFrame f(WriteCube(dir));
    ASSERT_NE(f.view, nullptr);
    CAuxDimSlider* slider = f.frame.AuxSlider();
    // Wavelength and temperature are plotted, so the slider gets the remaining dimension, time.
    // Its positions count from 0, which makes the maximum 12 - 1 = 11.
    EXPECT_EQ(slider->State().auxDim, 2);
    EXPECT_EQ(slider->maximum(), 11);
    EXPECT_EQ(f.frame.AuxValueBox()->text(), "0.000000");
    EXPECT_EQ(f.frame.Rebar().Band(slider)->windowTitle(), "Time");
    slider->setValue(5);
    // The box shows the value on the axis, not the position: 5 * 0.5 = 2.5.
    EXPECT_EQ(f.frame.AuxValueBox()->text(), "2.500000");
    // The first point of trace 1 at time 5 is 100 * 5 + 10 * 1 + 0 = 510.
    EXPECT_EQ(f.view->Model().DataSet()->GetValues()[1][0], 510.0);

    QMdiSubWindow* first = f.frame.MdiArea()->activeSubWindow();
    ASSERT_TRUE(f.frame.OpenPlotWindow(0, 1, 0));
    QMdiSubWindow* second = f.frame.MdiArea()->subWindowList().back();
    f.frame.MdiArea()->setActiveSubWindow(second);
    // There is one slider for all plot windows, but each window keeps its own position. The new
    // window starts at 0, and switching back and forth brings up 5 and 3 again.
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(3);
    f.frame.MdiArea()->setActiveSubWindow(first);
    EXPECT_EQ(slider->value(), 5);
    f.frame.MdiArea()->setActiveSubWindow(second);
    EXPECT_EQ(slider->value(), 3);

    // The property panel: "HV" for the HT property.
    auto* view = qobject_cast<CDSView*>(second->widget());
    view->OpenPropertyPopup(QPoint(10, 10));
    CPropListDlg* properties = view->PropertyPopup();
    ASSERT_NE(properties, nullptr);
    ASSERT_EQ(properties->List()->count(), 2);
    EXPECT_EQ(properties->List()->item(1)->text(), "HV");
    // Emits the signal an activated list entry would send, so no key or double click has to be
    // simulated. The events are processed before the window's axes and values are read.
    emit properties->List()->itemActivated(properties->List()->item(1));
    QApplication::processEvents();
    EXPECT_EQ(f.frame.WindowAxes(view)->property, 1);
    EXPECT_EQ(view->Model().DataSet()->GetValues()[0][0], 500.0);

    // The dimension panel: time across the traces, temperature on the slider.
    view->OpenDimensionPopup(QPoint(10, 10));
    CDimListDlg* dims = view->DimensionPopup();
    ASSERT_NE(dims, nullptr);
    EXPECT_EQ(dims->List()->item(1)->text(), "Wavelength;  Time");
    emit dims->List()->itemActivated(dims->List()->item(1));
    QApplication::processEvents();
    // Time now runs across the traces, 12 of them, which frees temperature for the slider: 13
    // values, positions 0 to 12.
    EXPECT_EQ(f.frame.WindowAxes(view)->trace, 2);
    EXPECT_EQ(view->Model().DataSet()->GetTraceCount(), 12);
    EXPECT_EQ(slider->State().auxDim, 1);
    EXPECT_EQ(slider->maximum(), 12);

    // Losing the focus closes a popup.
    view->OpenDimensionPopup(QPoint(10, 10));
    QPointer<CDimListDlg> open = view->DimensionPopup();
    // The event is sent directly to the popup, because offscreen there is no real window
    // activation to rely on. The popup deletes itself later, so the deferred deletes are delivered
    // before the pointer is checked.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(open, &deactivate);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
}

TEST(DSDropTest, DropsTakeLocalFilesAndOverlayOrFillThePlaceholder) {
    QMimeData mixed;
    // 1 + 270 + 4 = 275 characters, a path too long to be accepted.
    const QString longName = QStringLiteral("/") + QString(270, 'a') + QStringLiteral(".dsx");
    // Five entries go in and two come out: the web address is not a local file, one.DSX repeats
    // One.dsx when case is ignored, and the long name is dropped.
    mixed.setUrls({QUrl::fromLocalFile("/data/One.dsx"), QUrl("http://example.org/x.dsx"),
                   QUrl::fromLocalFile("/data/one.DSX"), QUrl::fromLocalFile(longName),
                   QUrl::fromLocalFile("/data/two.dsx")});
    EXPECT_EQ(CDSView::DroppedFileNames(mixed), (QStringList{"/data/One.dsx", "/data/two.dsx"}));
    QMimeData text;
    // A path given as plain text is not a file drop, so it yields no names.
    text.setText("/data/One.dsx");
    EXPECT_TRUE(CDSView::DroppedFileNames(text).isEmpty());

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    QTemporaryDir dir;
    const QString more = WriteInteractionStore(dir, "more.dsx", 2);
    DataStore shiftedStore = SpectraStore(1);
    // Moves the wavelengths to 300 to 340, clear of the base file's 200 to 240. This file
    // therefore becomes an overlay, while more.dsx, on the same axis, joins the main traces.
    for (int k = 0; k < shiftedStore.dimensions[0].GetCount(); ++k)
        shiftedStore.dimensions[0][k] += 100.0f;
    const QString shifted = dir.filePath("shifted.dsx");
    ASSERT_TRUE(shiftedStore.WriteQelBinaryXFile(shifted.toStdString()));

    ShownFrame f(WriteInteractionStore(dir, "base.dsx"));
    ASSERT_NE(f.view, nullptr);
    boxes.QueueAnswer(IDYES);
    f.view->DropFiles({more, shifted});
    // Three traces from the base file and two from more.dsx; the shifted file's trace is not among
    // them but counts as the one overlay.
    EXPECT_EQ(f.view->Model().DataSet()->GetTraceCount(), 5);
    EXPECT_EQ(f.view->Model().OverlayCount(), 1u);
    EXPECT_EQ(f.frame.CountDataSets(), 2);
    EXPECT_EQ(f.frame.TraceNameBar()->Combo()->count(), 5);
    const QImage picture = f.view->Picture(); // the overlay is drawn over the main graph
    EXPECT_FALSE(picture.isNull());
    QAction* remove = f.view->findChild<QAction*>("removeOverlays");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_R));
    remove->trigger();
    EXPECT_EQ(f.view->Model().OverlayCount(), 0u);
    // Removing the overlays leaves the traces that joined the main data set alone.
    EXPECT_EQ(f.view->Model().DataSet()->GetTraceCount(), 5);

    // The drag data hold a copy, never an address.
    f.view->Model().ResetZoom();
    f.view->repaint();
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.PointOn(2)); // 0 and 1 lie under 3 and 4
    // The caller owns the returned drag data, so it is released at the end of the test without a
    // drag having been started.
    const std::unique_ptr<CDataSetMimeData> drag = f.view->PrepareDragData();
    ASSERT_NE(drag, nullptr);
    // The format is announced but carries no bytes. A receiver in the same program takes the data
    // set from the object itself, and here that holds only the one selected trace.
    EXPECT_EQ(drag->formats(), QStringList{"_DATASET_FORMAT_"});
    EXPECT_TRUE(drag->data("_DATASET_FORMAT_").isEmpty());
    ASSERT_NE(drag->DataSet(), nullptr);
    EXPECT_EQ(drag->DataSet()->GetTraceCount(), 1);

    // An empty window takes the dropped file as its own.
    ShownFrame empty{QString()};
    ASSERT_NE(empty.view, nullptr);
    // On a window without data the overlay call loads the file instead: the frame takes its path
    // and title, and its placeholder store is replaced.
    EXPECT_TRUE(empty.view->OverlayFile(more));
    EXPECT_EQ(empty.frame.Path(), more.toStdString());
    EXPECT_EQ(empty.frame.Title(), more);
    EXPECT_TRUE(empty.frame.windowTitle().startsWith(more)) << empty.frame.windowTitle().toStdString();
    EXPECT_EQ(empty.view->Model().DataSet()->GetTraceCount(), 2);
    EXPECT_FALSE(empty.frame.WorkingStore()->IsPlaceholder());
    EXPECT_TRUE(empty.frame.QueryClose()); // nothing new to save
}
