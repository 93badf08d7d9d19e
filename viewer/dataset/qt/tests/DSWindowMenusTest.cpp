// A data-set window's keys, menus and Reset offscreen: the command keys go
// through the commands (with their rules and messages), Recompute Colours,
// Reset back to the file as it was read, and the frame's menu bar acting on
// the active plot window.

#include "viewer/dataset/qt/DSFrame.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSView.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Writes a small store to a file in dir and returns its path. Each trace has 21 points on a rising
// line, and each next trace lies 20 higher: trace 0 runs from -20 to 0, trace 1 from 0 to 20,
// trace 2 from 20 to 40. The x values run from 200 to 220 plus shift, so a shift of 100 gives 300
// to 320, clear of the default range.
QString WriteMenusStore(const QTemporaryDir& dir, const char* name, int traces = 3, float shift = 0.0f,
                        const char* axis = "Wavelength") {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    const int points = 21;
    Dimension wavelength(axis, points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(200 + k) + shift;
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", traces);
    for (int t = 0; t < traces; ++t)
        temperature[t] = static_cast<float>(20 + 10 * t);
    store.AddDimension(temperature);
    for (int t = 0; t < traces; ++t) {
        // SetDataValue names only the property and the point, so the position along dimension 1
        // must be set first; it decides which trace the value goes to.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < points; ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(-20 + 20 * t + k));
    }
    // The selection is reset only once both dimensions are in the store, so that it is made for
    // their final number and sizes.
    store.selection.Reset(store);
    const QString path = dir.filePath(QString::fromLatin1(name));
    // A failed write is reported here, but the path is still returned, because ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// A shown window on a file, its plot window active and focused, with the
// message boxes recorded.
struct ShownWindow {
    // A constructor cannot use ASSERT macros, so failures here are only recorded and view may stay
    // null. Tests therefore assert view before they touch it or call Model, Set or LastAction,
    // which dereference it.
    explicit ShownWindow(const char* name = "keys.dsx", int traces = 3, const char* axis = "Wavelength") {
        path = WriteMenusStore(dir, name, traces, 0.0f, axis);
        EXPECT_TRUE(frame.Create(false, path));
        frame.resize(800, 600);
        frame.show();
        frame.activateWindow();
        // Qt gives keyboard focus only inside the active window, so activation has to be waited
        // for before setFocus can take effect.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
        view = frame.GetActiveView();
        if (view != nullptr) {
            view->setFocus();
            // Paints at once rather than on a later event, so the window has been drawn before a
            // test sends keys or asks what lies at a point.
            view->repaint();
        }
        QApplication::processEvents();
    }
    const DSViewModel& Model() const { return view->Model(); }
    CDataSet& Set() const { return *view->GetDocument().GetDataSet(); }
    // The text of the newest recorded box, or an empty string if none was shown.
    std::string LastBox() const { return boxes.Count() ? boxes.Boxes().back().text : std::string(); }
    // The action text of the newest history entry, or an empty string for an empty history. The
    // last entry sits at index GetCount() - 1.
    std::string LastAction() const {
        const HistoryList history = Set().GetHistory();
        return history.GetCount() ? history[history.GetCount() - 1].GetAction() : std::string();
    }

    // The order of these members matters, as they are destroyed in reverse. The recorder and its
    // scope come first, so they are in place before the frame exists and outlast it; dir comes
    // before frame, so the directory is deleted only after the frame is gone.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    QTemporaryDir dir;
    QString path;
    CDSFrame frame;
    CDSView* view = nullptr;
};

} // namespace

// The legend that View > Legend shows ticked is drawn in the first picture,
// and the first L takes it away.
TEST(DSWindowKeysTest, TheLegendIsDrawnFromTheFirstPictureAndTheFirstLHidesIt) {
    // Eight traces give the legend eight entries, and so clearly more ink than the margin the
    // comparison below allows.
    ShownWindow w("melt.dsx", 8);
    ASSERT_NE(w.view, nullptr);
    ASSERT_TRUE(w.Model().Legend());
    // Ink right of the plot frame (its right side: the rightmost column
    // that is dark over half the height), where the legend stands.
    const auto legendInk = [&w] {
        // The picture is fetched anew on each call, so the count reflects the legend state at that
        // moment.
        const QImage image = w.view->Picture();
        int frame = image.width() - 1;
        // Walks left from the right edge and stops at the first column with more than half its
        // pixels dark. Legend text is too sparse to reach that, so the scan passes through it to
        // the frame line.
        for (; frame > 0; --frame) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                dark += QColor(image.pixel(frame, y)).lightness() < 60 ? 1 : 0;
            if (dark > image.height() / 2)
                break;
        }
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = frame + 3; x < image.width(); ++x)
                ink += QColor(image.pixel(x, y)).lightness() < 230 ? 1 : 0;
        return ink;
    };
    const int shown = legendInk();
    QTest::keyClick(w.view, Qt::Key_L);
    EXPECT_FALSE(w.Model().Legend());
    const int hidden = legendInk();
    EXPECT_GT(shown, hidden + 150) << shown << " against " << hidden; // a tick label may reach out
    QTest::keyClick(w.view, Qt::Key_L);
    // The same picture must come back exactly, so no tolerance is needed here.
    EXPECT_EQ(legendInk(), shown);
}

TEST(DSWindowKeysTest, SelectionKeysRunTheCommandsWithTheirRulesAndMessages) {
    ShownWindow w;
    ASSERT_NE(w.view, nullptr);
    ASSERT_TRUE(w.view->hasFocus());

    QTest::keyClick(w.view, Qt::Key_Space, Qt::ControlModifier); // Select All
    EXPECT_EQ(w.Model().SelectionFlags(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(w.Model().SelectedCount(), 3);
    QTest::keyClick(w.view, Qt::Key_Space, Qt::AltModifier); // Deselect All
    EXPECT_EQ(w.Model().SelectedCount(), 0);

    // Shift+Delete without a selection: the command says so, nothing changes.
    const int entries = w.Set().GetHistory().GetCount();
    QTest::keyClick(w.view, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(w.LastBox(), "Please select traces first.\n");
    EXPECT_EQ(w.Set().GetHistory().GetCount(), entries);
    EXPECT_EQ(w.Set().GetTraceStates(), (std::vector<int>{1, 1, 1}));

    // With a selection it removes the others.
    w.view->ChooseTrace(1);
    QTest::keyClick(w.view, Qt::Key_Delete, Qt::ShiftModifier);
    // A removed trace keeps its slot and only its state goes to 0, so the list still has three
    // entries and trace 1 keeps its index.
    EXPECT_EQ(w.Set().GetTraceStates(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(w.LastAction(), "Traces Removed :");
    EXPECT_EQ(w.boxes.Count(), 1u);

    // A plain Delete is the view's own key: it removes what is selected and
    // records it, also when nothing is, without a message.
    QTest::keyClick(w.view, Qt::Key_Delete);
    // One entry came from Shift+Delete and one from this plain Delete, although the second left
    // the trace states as they were. The box count stays at 1, from the refused command above.
    EXPECT_EQ(w.Set().GetHistory().GetCount(), entries + 2);
    EXPECT_EQ(w.Set().GetTraceStates(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(w.boxes.Count(), 1u);
}

TEST(DSWindowKeysTest, RecomputeColoursHasItsKeysAndTheGeneralMenuRunsIt) {
    ShownWindow w;
    ASSERT_NE(w.view, nullptr);
    auto* recolour = w.view->findChild<QAction*>(QStringLiteral("recomputeColours"));
    ASSERT_NE(recolour, nullptr);
    // The list comparison also checks the order: F10 comes first and is thus the action's primary
    // shortcut, the one the Trace menu prints beside its item.
    EXPECT_EQ(recolour->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F10), QKeySequence(Qt::Key_R)}));
    int runs = 0;
    QObject::connect(recolour, &QAction::triggered, [&] { ++runs; });
    QTest::keyClick(w.view, Qt::Key_R);
    QTest::keyClick(w.view, Qt::Key_F10);
    EXPECT_EQ(runs, 2);

    // The general menu (empty plot space, nothing selected) links its item.
    QString shown;
    // The runner takes the place of showing the menu and waiting for a user, which would block the
    // test. It triggers the item itself and also returns it; runs must then go from 2 to 3 and not
    // to 4, so the view must not trigger the returned action again.
    w.view->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text() == QLatin1String("Recompute Colours")) {
                shown = a->isEnabled() ? "enabled" : "disabled";
                a->trigger();
                return a;
            }
        return nullptr;
    });
    DSPlotGraph& graph = w.view->Model().MainGraph();
    QPoint empty;
    // Searches down the middle column from a quarter of the height for a point inside the plot
    // that hits no trace. The loop ends at the first find, since a point with a nonzero x is no
    // longer null.
    for (int y = w.view->height() / 4; y < w.view->height() && empty.isNull(); ++y)
        if (graph.RegionAt(w.view->width() / 2, y) == DSPlotGraph::kRegionPlot &&
            graph.HitTestTrace(w.view->width() / 2, y) < 0)
            empty = QPoint(w.view->width() / 2, y);
    ASSERT_FALSE(empty.isNull());
    QTest::mouseClick(w.view, Qt::RightButton, Qt::NoModifier, empty);
    EXPECT_EQ(shown, "enabled");
    EXPECT_EQ(runs, 3);
}

TEST(DSWindowResetTest, ResetRebuildsFromTheFileAsReadDropsOverlaysAndRefreshesTheList) {
    ShownWindow w("reset.dsx");
    ASSERT_NE(w.view, nullptr);
    const QString other = WriteMenusStore(w.dir, "other.dsx", 2, 100.0f); // on other x values
    int listRefreshes = 0;
    w.frame.SetWindowListHandler([&](CDSFrame& frame) {
        EXPECT_EQ(&frame, &w.frame);
        ++listRefreshes;
    });
    const float first = w.frame.WorkingStore()->values[0];

    // Changes: a trace removed, an average appended, the store itself
    // written into, a file overlaid.
    w.view->ChooseTrace(0);
    QTest::keyClick(w.view, Qt::Key_Delete);
    QTest::keyClick(w.view, Qt::Key_A, Qt::ShiftModifier); // Average All Traces
    EXPECT_EQ(w.Set().GetTraceCount(), 4);
    // Writes past the data set straight into the store, so Reset passes only if it restores the
    // stored values and does not merely rebuild the traces from them.
    w.frame.WorkingStore()->values[0] = first + 100.0f;
    // The answer must be queued before OverlayFile runs, because the question comes up during that
    // call.
    w.boxes.QueueAnswer(IDYES); // shown as an overlay of its own
    ASSERT_TRUE(w.view->OverlayFile(other));
    EXPECT_EQ(w.view->Model().OverlayCount(), 1u);
    // Leaves something selected, so that the count of 0 after Reset shows that the selection was
    // cleared.
    w.view->ChooseTrace(1);

    QTest::keyClick(w.view, Qt::Key_Return, Qt::ShiftModifier); // Reset
    EXPECT_EQ(w.view->Model().OverlayCount(), 0u);
    // The count was 4, three traces plus the appended average; Reset drops the average and brings
    // back the removed trace 0.
    EXPECT_EQ(w.Set().GetTraceCount(), 3);
    EXPECT_EQ(w.Set().GetTraceStates(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(w.frame.WorkingStore()->values[0], first);
    EXPECT_EQ(w.view->Model().SelectedCount(), 0);
    EXPECT_EQ(w.LastAction(), "Plot reset :");
    EXPECT_EQ(w.Set().GetHistory()[w.Set().GetHistory().GetCount() - 1].GetDetail(),
              "The plot view was reset. All previous modifications undone.\r\n");
    // The handler was set before all the changes, so a count of 1 means that Reset called it once
    // and that the removal, average and overlay did not.
    EXPECT_EQ(listRefreshes, 1);
    EXPECT_EQ(w.frame.Path(), w.path.toStdString());
}

TEST(DSWindowResetTest, EveryWindowShowsTheResetDataAlongTheAxesItIsGiven) {
    ShownWindow w("two.dsx");
    ASSERT_NE(w.view, nullptr);
    ASSERT_TRUE(w.frame.OpenPlotWindow(0, -1, 0));
    ASSERT_EQ(w.frame.WindowCount(), 2);
    CDSView* second = w.frame.GetActiveView();
    ASSERT_NE(second, nullptr);
    // The second window shows the store along its other axes.
    ASSERT_TRUE(w.frame.SetWindowAxes(second, 1, 0));
    // With the axes swapped, each of the 21 wavelength points becomes a trace, running along the
    // three temperatures.
    EXPECT_EQ(second->Model().DataSet()->GetTraceCount(), 21);

    ASSERT_TRUE(w.frame.ResetStore());
    // The second window had x on dimension 1 and traces on dimension 0. After the reset both
    // windows are back to x on 0 and traces on 1, so its trace count goes from 21 to 3.
    for (CDSView* view : {w.view, second}) {
        EXPECT_EQ(view->Model().DataSet()->GetTraceCount(), 3);
        const DSWindowAxes* axes = w.frame.WindowAxes(view);
        ASSERT_NE(axes, nullptr);
        EXPECT_EQ(axes->x, 0);
        EXPECT_EQ(axes->trace, 1);
        EXPECT_EQ(axes->property, 0);
    }
}

TEST(DSWindowResetTest, ALiveWindowIsNotReset) {
    CDSFrame frame;
    // The first argument makes the window live, and creation succeeds although this test writes no
    // file at that path.
    ASSERT_TRUE(frame.Create(true, QStringLiteral("/tmp/run.dsx")));
    EXPECT_FALSE(frame.ResetStore());
}

namespace {

// Finds a top-level menu by its exact title, ampersand included; null if there is no menu bar or
// no such title.
QMenu* MenuOf(CDSFrame& frame, const QString& title) {
    QMenuBar* bar = frame.findChild<QMenuBar*>();
    if (bar == nullptr)
        return nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// The item texts in menu order without separators, mnemonics and key texts included. The menu must
// not be null.
QStringList Items(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The menu as the user opens it: its items enabled and checked for now.
QMenu* Opened(CDSFrame& frame, const char* title) {
    QMenu* menu = MenuOf(frame, QString::fromLatin1(title));
    // Emitting the signal runs the update without showing the menu. The states hold for that
    // moment only, so a test emits it again after each change before reading them.
    if (menu != nullptr)
        emit menu->aboutToShow();
    return menu;
}

} // namespace

TEST(DSWindowMenusTest, TheMenusListTheCommandsWithTheirKeys) {
    ShownWindow w;
    QMenuBar* bar = w.frame.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Scale", "&Trace", "&Math", "&Window"}));
    // Qt shows the part after a tab in the key column but registers no shortcut for it. The
    // comparison is exact, down to the trailing space in some key texts.
    EXPECT_EQ(Items(MenuOf(w.frame, "&File")),
              (QStringList{"Save &All...\tCtrl+S", "Save &Current Plot...\tShift+S",
                           "Save Selected &Traces...\tCtrl+Shift+S", "&Copy to Clipboard\tCtrl+C",
                           "Save Data As Separate Graphs", "&Print...\tCtrl+P", "Print Pre&view", "&Close"}));
    EXPECT_EQ(Items(MenuOf(w.frame, "&Scale")),
              (QStringList{"&Reset Zoom\tShift+Ctrl+Z", "Set &Plot Limits...\tShift+P", "&X Logarithmic\tShift+X",
                           "On-line Auto-scale"}));
    EXPECT_EQ(Items(MenuOf(w.frame, "&Trace")),
              (QStringList{"Select &All\tCtrl+Spc", "&Deselect All\tAlt+Spc", "&Selection Dialog...\tD",
                           "&Remove Selected\tDel ", "Remove Unselected Traces\tShift+Del",
                           "Toggle Selected as &Baseline\tB", "Add Base&line\t+", "S&ubtract Baseline\t-",
                           "Remove Overlaid Traces\tShift+R", "Recompute Trace Colours\tF10", "Rese&t\tShift+Enter"}));
    EXPECT_EQ(Items(MenuOf(w.frame, "&Math")),
              (QStringList{"&Average.\tA ", "Average All Traces.\tShift+A", "S&mooth...\tS", "Simple &Math...\tM",
                           "Convert...\tShift+C", "&Fitting...\tF"}));
    EXPECT_EQ(Items(MenuOf(w.frame, "&View")),
              (QStringList{"&Legend\tL", "&Grid\tG", "Aux Dimension Ctrl", "Remarks...", "History...",
                           "DataStore Info..."}));
    EXPECT_EQ(Items(MenuOf(w.frame, "&Window")), (QStringList{"&New Window...", "&Windows..."}));
    // The keys stay with the plot window's actions: the items carry none,
    // so no key is claimed twice.
    for (QAction* top : bar->actions()) {
        for (QAction* a : top->menu()->actions()) {
            if (a->objectName() != QLatin1String("saveSeparateGraphs")) {
                // If two enabled actions in the same window claim one key, Qt calls it ambiguous
                // and triggers neither, so a shortcut set here could silence the plot window's own
                // key.
                EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
            }
        }
    }
}

TEST(DSWindowMenusTest, ItemsFollowTheActiveWindowsRulesAndRunItsCommands) {
    ShownWindow w;
    ASSERT_NE(w.view, nullptr);
    QMenu* trace = Opened(w.frame, "&Trace");
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(Item(trace, "Select &All\tCtrl+Spc")->isEnabled());
    EXPECT_FALSE(Item(trace, "&Deselect All\tAlt+Spc")->isEnabled());
    EXPECT_FALSE(Item(trace, "Remove Overlaid Traces\tShift+R")->isEnabled());
    EXPECT_TRUE(Item(trace, "Rese&t\tShift+Enter")->isEnabled());
    Item(trace, "Select &All\tCtrl+Spc")->trigger();
    EXPECT_EQ(w.view->Model().SelectedCount(), 3);
    emit trace->aboutToShow();
    EXPECT_TRUE(Item(trace, "&Deselect All\tAlt+Spc")->isEnabled());

    QMenu* math = Opened(w.frame, "&Math");
    EXPECT_TRUE(Item(math, "Convert...\tShift+C")->isEnabled());
    Item(math, "Average All Traces.\tShift+A")->trigger();
    // The average replaces its sources in the plot: the three originals go to state 0 and the
    // result is appended as the fourth trace with state 1.
    EXPECT_EQ(w.view->Model().DataSet()->GetTraceStates(), (std::vector<int>{0, 0, 0, 1}));

    // The average stands alone, unselected: the remove items are disabled.
    emit trace->aboutToShow();
    EXPECT_FALSE(Item(trace, "&Remove Selected\tDel ")->isEnabled());
    EXPECT_FALSE(Item(trace, "Remove Unselected Traces\tShift+Del")->isEnabled());

    QMenu* view = Opened(w.frame, "&View");
    QAction* legend = Item(view, "&Legend\tL");
    ASSERT_TRUE(legend->isCheckable());
    // The test compares with the state found here rather than a fixed one, so it holds whichever
    // way the legend starts.
    const bool shown = w.view->Model().Legend();
    EXPECT_EQ(legend->isChecked(), shown);
    legend->trigger();
    EXPECT_NE(w.view->Model().Legend(), shown);

    QMenu* scale = Opened(w.frame, "&Scale");
    EXPECT_FALSE(Item(scale, "On-line Auto-scale")->isEnabled()); // not live
    QMenu* window = Opened(w.frame, "&Window");
    EXPECT_TRUE(Item(window, "&Windows...")->isEnabled());
}

// X Logarithmic is offered for a time axis only: Shift+X and the Scale menu
// turn it on and off there, and the item shows it ticked while it is on.
TEST(DSWindowMenusTest, XLogarithmicTogglesOnATimeAxisOnly) {
    // Each axis name gets its own file and window, so nothing carries over from one round to the
    // next. The x values are the same 200 to 220 in both; only the dimension's name differs.
    for (const char* axis : {"Time", "Wavelength"}) {
        SCOPED_TRACE(axis);
        ShownWindow w("log.dsx", 3, axis);
        ASSERT_NE(w.view, nullptr);
        const bool time = std::string(axis) == "Time";
        QMenu* scale = Opened(w.frame, "&Scale");
        QAction* item = Item(scale, "&X Logarithmic\tShift+X");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isEnabled(), time);
        EXPECT_FALSE(item->isChecked());
        // The key goes to the view directly, not through the menu item, so for Wavelength this
        // checks that the command itself refuses and LogX stays 0.
        QTest::keyClick(w.view, Qt::Key_X, Qt::ShiftModifier);
        EXPECT_EQ(w.Model().LogX(), time ? 1 : 0);
        emit scale->aboutToShow();
        EXPECT_EQ(item->isChecked(), time);
        if (time) {
            // A second run of the same command, this time from the menu, turns the scale off
            // again, so key and item act on one state.
            item->trigger();
            EXPECT_EQ(w.Model().LogX(), 0);
        }
    }
}
