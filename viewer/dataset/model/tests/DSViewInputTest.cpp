// Selection and input of the data-set view's model, over a scripted graph:
// clicks with and without Ctrl and Shift, the keys, the nearest point, the
// wheel, the rubber band, the context menu and the trace-name bar.

#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/DSViewModel.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A graph whose hit test and regions are set by the test; a client point
// maps to world coordinates unchanged.
class ScriptedGraph : public DSPlotGraph {
public:
    // The trace number HitTestTrace answers whatever the point asked about; -1 stands for a point
    // with no trace under it.
    int hit = -1;
    Region region = kRegionPlot;
    int cursor = -1;
    bool crosshair = true;
    bool readout = true;
    bool zoomActive = false;
    int zoomRect[4] = {};
    int applied = 0;
    // Two example entries: zooming in on axes 2 is stored as 2, zooming out on axes 2 as -3. The
    // extra 1 is needed because axes can be 0, and a bare minus sign could not tell the two
    // directions apart there.
    std::vector<int> zoomSteps; // +axes for in, -(axes + 1) for out
    std::vector<int> marks;
    int recoloured = 0;
    bool failRecolour = false;
    void RecomputeColours() override {
        if (failRecolour)
            throw std::runtime_error("no colours");
        // Reached only when nothing was thrown, so the count gives successful calls and stays as
        // it was after a failing one.
        ++recoloured;
    }

    // Of all the arguments only the second int vector is kept; curves and x values are dropped, so
    // tests check selection through the model and not through this graph.
    bool SetData(const std::vector<double>&, const Matrix&, const std::vector<double>&,
                 const std::vector<std::string>&, const std::vector<int>&, const std::vector<int>& m,
                 int) override {
        marks = m;
        return true;
    }
    void SetXRange(bool, double a, double b) override { x = {a, b}; }
    void SetYRange(bool, double a, double b) override { y = {a, b}; }
    std::pair<double, double> GetXRange() const override { return x; }
    std::pair<double, double> GetYRange() const override { return y; }
    void AutoScaleY() override {}
    bool AutoScaleEmpty() const override { return false; }
    void SetTitles(const char*, const char*) override {}
    void SetOptions(bool, bool, bool, int, int, bool) override {}
    void SetLegend(bool) override {}
    void SetGrid(bool) override {}
    void ZoomOutStep(int axes) override { zoomSteps.push_back(-(axes + 1)); }
    void ZoomInStep(int axes) override { zoomSteps.push_back(axes); }
    bool IsDataValid() const override { return true; }
    Region RegionAt(int, int) const override { return region; }
    int HitTestTrace(int, int) override { return hit; }
    int GetCursorPoint() const override { return cursor; }
    void SetCursorPoint(int point) override { cursor = point; }
    // Neither step is held inside the data. A test that sends arrow keys has to place the cursor
    // so that the result is still a valid point.
    void CursorLeft() override { --cursor; }
    void CursorRight() override { ++cursor; }
    void SetCursorReadoutActive(bool on) override { readout = on; }
    bool GetCrosshairShown() const override { return crosshair; }
    void SetCrosshairShown(bool on) override { crosshair = on; }
    bool IsZoomActive() const override { return zoomActive; }
    // Assigns and answers in one expression: the zoom becomes active and the call reports success.
    bool BeginZoom() override { return zoomActive = true; }
    void SetZoomRect(int l, int t, int r, int b) override {
        zoomRect[0] = l;
        zoomRect[1] = t;
        zoomRect[2] = r;
        zoomRect[3] = b;
    }
    // A difference in either direction is enough, so a purely horizontal or vertical drag also has
    // an extent.
    bool ZoomRectHasExtent() const override { return zoomRect[0] != zoomRect[2] || zoomRect[1] != zoomRect[3]; }
    // Ends the zoom as well as counting it; the next band has to start with BeginZoom again.
    bool ApplyZoom(bool) override {
        ++applied;
        zoomActive = false;
        return true;
    }
    // Pixels and data share one scale, so a mouse x of 212 means 212 on the x axis and expected
    // points can be read off the wavelengths directly.
    std::pair<double, double> PixelToWorld(int px, int py) const override { return {px, py}; }

private:
    std::pair<double, double> x{0, 1}, y{0, 1};
};

// Keeps what the model sends to the bar in the order it arrives. Tests mostly look at back(), the
// latest state, so extra refreshes in between do not break them.
struct RecordingBar : DSTraceBar {
    std::vector<int> selected;
    std::vector<std::pair<double, double>> shown;
    int cleared = 0;
    int namesSet = 0;
    void SelectTrace(int trace) override { selected.push_back(trace); }
    void ShowCoordinates(double x, double y) override { shown.emplace_back(x, y); }
    void ClearCoordinates() override { ++cleared; }
    void SetNames(const std::vector<std::string>&, const std::vector<int>&) override { ++namesSet; }
};

// Builds wavelength as dimension 0 and temperature as dimension 1, one trace per temperature.
// Point k of trace t holds 10 * t + k, so trace 2 at point 3 is 23 and a value tells where it came
// from as long as a trace has at most ten points.
DataStore TraceStore(int traces, std::vector<float> xs = {200, 210, 220, 230, 240}) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", static_cast<int>(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i)
        x[static_cast<int>(i)] = xs[i];
    store.AddDimension(x);
    Dimension z("Temperature", traces);
    for (int i = 0; i < traces; ++i)
        z[i] = static_cast<float>(20 + 5 * i);
    store.AddDimension(z);
    for (int t = 0; t < traces; ++t) {
        // SetDataValue below is given no trace number; the position set here decides which trace
        // the inner loop fills.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < static_cast<int>(xs.size()); ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(10 * t + k));
    }
    // Done last, when the dimensions the selection has to cover are in the store.
    store.selection.Reset(store);
    return store;
}

struct InputFixture {
    explicit InputFixture(int traces = 4, std::vector<float> xs = {200, 210, 220, 230, 240})
        : store(std::make_shared<DataStore>(TraceStore(traces, std::move(xs)))) {
        CDataSet ds;
        // EXPECT and not ASSERT: the fatal form returns from the function, which GoogleTest does
        // not allow in a constructor.
        EXPECT_TRUE(ds.ExtractTraces(*store, 0, 1, 0, -1));
        // The document gets its store and data set before the model's first update and drawing,
        // which work from them. The bar is attached last, so it receives nothing from those two
        // steps.
        doc.SetStore(&store);
        doc.SetDataSet(ds, 0);
        model.OnInitialUpdate();
        model.PrepareDraw(false);
        model.SetTraceBar(&bar);
    }
    // A click on trace t (-1: empty plot space).
    bool Click(int t, unsigned modifiers = 0) {
        // The hit has to be set before the button call, since the model asks the graph during it.
        // The point is fixed at (10, 10), which is also where a rubber band begun by this click
        // has its first corner.
        graph.hit = t;
        return model.LeftButtonDown(10, 10, modifiers);
    }
    std::vector<int> Flags() const { return model.SelectionFlags(); }

    std::shared_ptr<DataStore> store;
    CDSDoc doc;
    ScriptedGraph graph;
    support::FakeClock clock;
    // Has to stay below doc, graph and clock: members are initialised in the order they are
    // declared, and the model is built from these three.
    DSViewModel model{doc, graph, clock};
    RecordingBar bar;
};

} // namespace

TEST(DSViewInputTest, ClicksSelectWithCtrlAndShiftAndSkipBaselines) {
    InputFixture f;
    using M = DSViewModel;
    EXPECT_TRUE(f.Click(1)); // selected traces may be dragged
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(f.model.CurrentTrace(), 1);
    EXPECT_FALSE(f.Click(1)); // the only selected trace: deselected
    EXPECT_EQ(f.model.SelectedCount(), 0);
    f.Click(1);
    EXPECT_EQ(f.model.SelectedCount(), 1);
    f.Click(2, M::kCtrl);
    f.Click(3, M::kShift);
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(f.model.SelectedCount(), 3);
    f.Click(2, M::kCtrl); // removes only that one
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(f.model.SelectedCount(), 2);
    f.Click(0); // plain click: only this one
    EXPECT_EQ(f.Flags(), (std::vector<int>{1, 0, 0, 0}));

    // A baseline trace is never selected by a click.
    f.doc.GetDataSet()->SetBaseline(2);
    // The hit test does report trace 2, so it is the model that turns the click down. The
    // selection made before it must survive too, which is why the count is still 1.
    f.Click(2, M::kCtrl);
    EXPECT_EQ(f.Flags(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(f.model.SelectedCount(), 1);
}

TEST(DSViewInputTest, EmptySpaceClearsUnlessAClickIsSwallowed) {
    InputFixture f;
    f.Click(0);
    f.Click(2, DSViewModel::kCtrl);
    // The flag works once: the first click on empty space uses it up and leaves both traces
    // selected, the second one clears them.
    f.model.SetSwallowClick(true); // a context-menu command ran
    f.Click(-1);
    EXPECT_EQ(f.model.SelectedCount(), 2);
    EXPECT_FALSE(f.model.SwallowClick());
    f.Click(-1);
    EXPECT_EQ(f.model.SelectedCount(), 0);
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_GE(f.bar.cleared, 1);
}

TEST(DSViewInputTest, UpAndDownWrapExtendAndSkipTheBaseline) {
    InputFixture f;
    // With trace 1 as baseline the keys can only visit 0, 2 and 3. From 3, down wraps to 0, then
    // goes to 2, and up returns to 0, passing over 1 both ways.
    f.doc.GetDataSet()->SetBaseline(1);
    f.Click(3);
    EXPECT_TRUE(f.model.SelectNextTrace(false)); // wraps to the first present trace
    EXPECT_EQ(f.Flags(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(f.bar.selected.back(), 0);
    f.model.KeyDown(DSViewModel::kKeyDown, 0); // over the baseline
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 0, 1, 0}));
    f.model.KeyDown(DSViewModel::kKeyUp, 0);
    EXPECT_EQ(f.Flags(), (std::vector<int>{1, 0, 0, 0}));
    // Shift keeps what is selected and goes on from the current trace: 0 is joined by 2, then by
    // 3.
    f.model.KeyDown(DSViewModel::kKeyDown, DSViewModel::kShift);
    f.model.KeyDown(DSViewModel::kKeyDown, DSViewModel::kShift);
    EXPECT_EQ(f.Flags(), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ(f.model.SelectedCount(), 3);
    // Every present trace selected: extending finds nothing and adds nothing.
    EXPECT_FALSE(f.model.SelectNextTrace(true));
    EXPECT_EQ(f.model.SelectedCount(), 3);
    // State 2 marks the baseline; the failed extension must not have changed it.
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceStates()[1], 2);

    InputFixture all(3);
    all.model.SelectAll();
    EXPECT_EQ(all.model.SelectedCount(), 3);
    EXPECT_FALSE(all.model.SelectNextTrace(true));
    InputFixture none;
    // Without a selection there is no trace to step from, so the call reports false.
    EXPECT_FALSE(none.model.SelectPreviousTrace(false));
}

TEST(DSViewInputTest, DeleteRemovesSelectedTracesAndRecordsIt) {
    InputFixture f;
    const int before = f.doc.GetDataSet()->GetHistory().GetCount();
    f.model.KeyDown(DSViewModel::kKeyDelete, 0); // nothing selected: only the entry
    // The entry is recorded even when no trace goes. ASSERT stops the test here, because the
    // checks further down read the last entry.
    ASSERT_EQ(f.doc.GetDataSet()->GetHistory().GetCount(), before + 1);
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceStates(), (std::vector<int>{1, 1, 1, 1}));
    f.Click(1);
    f.Click(2, DSViewModel::kCtrl);
    f.model.KeyDown(DSViewModel::kKeyDelete, 0);
    // In these states 1 is a present trace and 0 a removed one. Removal keeps the slot, so the
    // other traces keep their numbers and the label of trace 1 can still be read below.
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceStates(), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(f.model.SelectedCount(), 0);
    // Held in a local variable so that the entry taken from it stays valid for the checks that
    // follow.
    HistoryList history = f.doc.GetDataSet()->GetHistory();
    const HistoryEntry& last = history[history.GetCount() - 1];
    EXPECT_EQ(last.GetAction(), "Traces Removed :");
    const std::string labels1 = f.doc.GetDataSet()->GetTraceLabels()[1];
    // Each removed trace stands on a line of its own in the detail: a backslash and two dots, the
    // label, then CR LF.
    EXPECT_NE(last.GetDetail().find("\\.." + labels1 + "\r\n"), std::string::npos);
    EXPECT_GE(f.bar.namesSet, 1);
    // A removed trace can no longer be clicked.
    f.Click(1);
    EXPECT_EQ(f.model.SelectedCount(), 0);
}

TEST(DSViewInputTest, RecomputeColoursGoesToTheMainGraphAndSwallowsItsFailure) {
    InputFixture f;
    DSViewCommands commands(f.doc, f.model);
    commands.RecomputeColours();
    EXPECT_EQ(f.graph.recoloured, 1);
    f.graph.failRecolour = true;
    EXPECT_NO_THROW(commands.RecomputeColours());
    // Still 1: the scripted graph throws before it counts, and the exception ended inside the
    // command.
    EXPECT_EQ(f.graph.recoloured, 1);
}

// Points outside the data go to the nearer end: 500 gives index 4 on rising x, 100 gives index 4
// on falling x. On falling x 212 is closest to 210, at index 3. A single value gives 0 and an
// empty vector -1.
TEST(DSViewInputTest, NearestPointOnAscendingAndDescendingX) {
    struct Case {
        std::vector<float> xs;
        int px;
        int expected;
    };
    const Case cases[] = {
        {{200, 210, 220, 230, 240}, 212, 1},
        {{200, 210, 220, 230, 240}, 215, 1}, // midway: the lower end of the final interval
        {{200, 210, 220, 230, 240}, 500, 4},
        {{240, 230, 220, 210, 200}, 212, 3},
        {{240, 230, 220, 210, 200}, 238, 0},
        {{240, 230, 220, 210, 200}, 100, 4},
        {{250}, 10, 0},
    };
    for (const Case& c : cases) {
        InputFixture f(2, c.xs);
        const std::vector<double> x(c.xs.begin(), c.xs.end());
        // The first x and the pixel are printed on failure, which is enough to tell the table rows
        // apart.
        EXPECT_EQ(f.model.NearestPointIndex(x, c.px, 0), c.expected) << c.xs.front() << " " << c.px;
    }
    InputFixture f;
    EXPECT_EQ(f.model.NearestPointIndex({}, 1, 1), -1);
}

TEST(DSViewInputTest, ReadoutFollowsTheCursorOfTheOneSelectedTrace) {
    InputFixture f;
    f.Click(2);
    ASSERT_FALSE(f.bar.shown.empty());
    EXPECT_EQ(f.bar.shown.back(), (std::pair<double, double>(200, 20))); // cursor unset: the first point
    f.graph.hit = 2;
    // 231 is closest to 230, point 3, where trace 2 holds 10 * 2 + 3 = 23. The right key then
    // moves to point 4 and the bar must follow with (240, 24).
    f.model.MouseMove(231, 0, false);
    EXPECT_EQ(f.graph.cursor, 3);
    EXPECT_EQ(f.bar.shown.back(), (std::pair<double, double>(230, 23)));
    f.model.KeyDown(DSViewModel::kKeyRight, 0);
    EXPECT_EQ(f.bar.shown.back(), (std::pair<double, double>(240, 24)));
    EXPECT_EQ(f.model.GetSelectedYValues(), (std::vector<double>{20, 21, 22, 23, 24}));

    f.Click(1, DSViewModel::kCtrl);
    // With two traces selected there is no single one to show, and the bar is told so with -1.
    EXPECT_EQ(f.bar.selected.back(), -1);
    try {
        f.model.GetSelectedYValues();
        // FAIL records the failure and returns; it does not throw, so the handler below cannot
        // hide a missing exception.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No data is available (multiple traces selected).\n");
    }
    f.model.DeselectAll();
    EXPECT_THROW(f.model.GetSelectedXValues(), std::runtime_error);
    // Nothing selected is answered with 4, one past the last trace, and not with -1. Callers have
    // to compare with the trace count before using it as an index.
    EXPECT_EQ(f.model.FirstSelectedTrace(), 4);
}

TEST(DSViewInputTest, WheelAndBandZoom) {
    InputFixture f;
    using M = DSViewModel;
    f.model.Wheel(M::kShift, 120);
    f.model.Wheel(M::kCtrl, 120);
    f.model.Wheel(M::kShift | M::kCtrl, 120);
    f.model.Wheel(0, -120);
    f.model.Wheel(M::kCtrl, 0);
    // Shift zooms axes 1, Ctrl axes 0, and both or neither axes 2. The fourth step goes out on
    // axes 2, giving -3. A wheel delta of 0 counts as out, so Ctrl with 0 gives -1.
    EXPECT_EQ(f.graph.zoomSteps, (std::vector<int>{1, 0, 2, -3, -1}));
    EXPECT_EQ(f.model.DrawMode(), 2);

    f.Click(-1);
    // The band starts with this move while the button is down, not with the click. Releasing at
    // (50, 60) moves the far corner once more before the zoom is applied, so the rectangle runs
    // from 10 to 60 vertically.
    f.model.MouseMove(40, 30, true);
    EXPECT_TRUE(f.graph.zoomActive);
    EXPECT_EQ(f.graph.zoomRect[2], 40);
    f.model.LeftButtonUp(50, 60);
    EXPECT_EQ(f.graph.applied, 1);
    EXPECT_EQ(f.graph.zoomRect[0], 10);
    EXPECT_EQ(f.graph.zoomRect[3], 60);
    // A click without a move does not zoom.
    f.Click(-1);
    f.model.LeftButtonUp(10, 10);
    // Pressed and released at (10, 10) with no move between, so the count stays at the one zoom
    // from before.
    EXPECT_EQ(f.graph.applied, 1);
}

TEST(DSViewInputTest, ContextMenuChoiceByPlaceAndSelection) {
    InputFixture f;
    using M = DSViewModel;
    using G = DSPlotGraph;
    f.graph.hit = -1;
    EXPECT_EQ(f.model.RightButtonDown(1, 1), M::kGeneralMenu);
    // A right click sets the swallow flag itself, so the next click on empty space does not drop
    // the selection.
    EXPECT_TRUE(f.model.SwallowClick());
    f.graph.hit = 1;
    EXPECT_EQ(f.model.RightButtonDown(1, 1), M::kTraceMenu);
    f.Click(1);
    EXPECT_EQ(f.model.RightButtonDown(1, 1), M::kSelectionMenu); // the trace is selected already
    f.graph.hit = -1;
    // Once something is selected, even empty plot space offers the selection menu; the general
    // menu needs both no hit and no selection.
    EXPECT_EQ(f.model.RightButtonDown(1, 1), M::kSelectionMenu);
    // Outside the plot the region alone decides: trace 1 is still selected during these three
    // checks, yet none of them gives the selection menu.
    const std::pair<G::Region, M::ContextChoice> regions[] = {
        {G::kRegionYTitle, M::kPropertyPopup},
        {G::kRegionXTitle, M::kDimensionPopup},
        {G::kRegionOther, M::kLegendMenu},
    };
    for (const auto& [region, choice] : regions) {
        f.graph.region = region;
        EXPECT_EQ(f.model.RightButtonDown(1, 1), choice);
    }
}

TEST(DSViewInputTest, ActivationAndCrosshair) {
    InputFixture f;
    f.Click(2);
    // Losing activation arms the swallow flag and turns the cursor readout off; gaining it undoes
    // both and tells the bar the selected trace again.
    f.model.Activate(false, true);
    EXPECT_TRUE(f.model.SwallowClick());
    EXPECT_FALSE(f.graph.readout);
    f.model.Activate(true, true);
    EXPECT_FALSE(f.model.SwallowClick());
    EXPECT_TRUE(f.graph.readout);
    EXPECT_EQ(f.bar.selected.back(), 2);
    f.model.ToggleCrosshair();
    EXPECT_FALSE(f.graph.crosshair);
}

namespace {

// Has the same property as TraceStore and differs in its dimension, so a refusal of this store can
// only come from the dimension check.
DataStore TimeStore() {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension t("Time", 4);
    for (int i = 0; i < 4; ++i)
        t[i] = static_cast<float>(i);
    store.AddDimension(t);
    store.selection.Reset(store);
    return store;
}

} // namespace

TEST(DSViewOverlayTest, SameAxisAppendsWithHistoryOtherAxisAsksAndTheLimitWarnsOnce) {
    // Stands in for the user at message boxes and has to be declared before the scope that
    // installs it, so that it outlives that scope. Answers are queued before the call that will
    // ask for them.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    InputFixture f;
    std::vector<std::unique_ptr<DSPlotGraph>> graphs;
    const auto newGraph = [&graphs] {
        // The model gets a bare pointer while the vector owns the graph. Growth of the vector
        // moves only the owning pointers, so addresses handed out earlier stay good.
        graphs.push_back(MakeModelGraph(true));
        return graphs.back().get();
    };
    // Remembers which notices were already shown. Passing the same object to several calls makes
    // them one drop; a new object would allow each notice again.
    DSViewModel::DropNotices notices;

    // The same measurement: appended, named after the file, recorded.
    f.Click(1);
    ASSERT_TRUE(f.model.OverlayStore(TraceStore(2), "/data/more.dsx", notices, 1, newGraph));
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceCount(), 6);
    // The two appended traces come in unselected at the end, and the selection of trace 1 keeps
    // its place.
    EXPECT_EQ(f.Flags(), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    EXPECT_NE(f.doc.GetDataSet()->GetTraceLabels()[5].find("more.dsx"), std::string::npos);
    HistoryList history = f.doc.GetDataSet()->GetHistory();
    const HistoryEntry& last = history[history.GetCount() - 1];
    EXPECT_EQ(last.GetAction(), "Plot overlayed : ");
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // detail begins with the full path.
    EXPECT_EQ(last.GetDetail().rfind("/data/more.dsx\r\nAttributes", 0), 0u) << last.GetDetail();
    EXPECT_EQ(boxes.Count(), 0u);

    // Other x values: asked; No skips, Yes adds a graph of its own.
    const DataStore shifted = TraceStore(2, {300, 310, 320, 330, 340});
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(f.model.OverlayStore(shifted, "/data/far.dsx", notices, 1, newGraph));
    EXPECT_EQ(f.model.OverlayCount(), 0u);
    boxes.QueueAnswer(IDYES);
    // Cleared first so that the value checked below can only come from this overlay.
    f.model.SetPendingRanges(0);
    EXPECT_TRUE(f.model.OverlayStore(shifted, "/data/far.dsx", notices, 1, newGraph));
    EXPECT_EQ(f.model.OverlayCount(), 1u);
    EXPECT_EQ(f.model.PendingRanges(), 0xC0u);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Warning.  /data/far.dsx has different parameters in dimension.\nTHESE TRACES "
                                     "WILL BE OVERLAID AND UNEDITABLE\nDo you still want to continue?");

    // At the limit: one warning per drop, nothing added, but the file counts as taken.
    boxes.Clear();
    // Three boxes are expected in this order: the question for the first file, the limit warning,
    // the question for the second file. The second file gets no warning of its own.
    boxes.QueueAnswer(IDYES);
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(f.model.OverlayStore(shifted, "/data/a.dsx", notices, 40, newGraph));
    EXPECT_TRUE(f.model.OverlayStore(shifted, "/data/b.dsx", notices, 40, newGraph));
    EXPECT_EQ(f.model.OverlayCount(), 1u);
    int limitBoxes = 0;
    // Counted by text, because the questions about different parameters are in the same list.
    for (const auto& box : boxes.Boxes())
        limitBoxes += box.text == "Total Number of Overlayed Traces has been exceeded";
    EXPECT_EQ(limitBoxes, 1);
    // Same-axis drops still append at the limit.
    EXPECT_TRUE(f.model.OverlayStore(TraceStore(1), "/data/c.dsx", notices, 40, newGraph));
    // Four original traces, two from the first append and one from this one.
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceCount(), 7);

    f.model.RemoveOverlays();
    EXPECT_EQ(f.model.OverlayCount(), 0u);
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceCount(), 7); // appended traces stay
}

TEST(DSViewOverlayTest, IncompatibleFilesAreRefusedWithTheDimensionNoticeOncePerDrop) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    InputFixture f;
    DSViewModel::DropNotices notices;
    // The empty braces leave the graph factory unset. These files are refused before a graph is
    // needed, so nothing calls it.
    EXPECT_FALSE(f.model.OverlayStore(TimeStore(), "/a.dsx", notices, 1, {}));
    EXPECT_FALSE(f.model.OverlayStore(TimeStore(), "/b.dsx", notices, 1, {}));
    ASSERT_EQ(boxes.Count(), 1u);
    // The single box names the first file; the second is refused silently because the notices
    // object already holds this one.
    EXPECT_EQ(boxes.Boxes()[0].text, "Sorry.  /a.dsx is not a compatible QelData DataStore in Dimension.");
    EXPECT_FALSE(f.model.OverlayStore(DataStore(true), "/missing.dsx", notices, 1, {}));
    EXPECT_EQ(f.doc.GetDataSet()->GetTraceCount(), 4);

    DataStore otherProperty = TraceStore(2);
    DataStore absorbance(true);
    absorbance.AddProperty("Absorbance");
    // The wavelength dimension is taken over from a matching store, so only the property is
    // different. Its box still appears although the dimension notice was used up earlier in the
    // same drop.
    absorbance.AddDimension(otherProperty.dimensions[0]);
    absorbance.selection.Reset(absorbance);
    boxes.Clear();
    EXPECT_FALSE(f.model.OverlayStore(absorbance, "/abs.dsx", notices, 1, {}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Sorry.  /abs.dsx is not a compatible Qel-Data DataStore in Property");

    // The drag payload: a copy of the selected traces.
    EXPECT_EQ(f.model.SelectedTracesCopy(), nullptr);
    f.Click(1);
    f.Click(3, DSViewModel::kCtrl);
    const auto copy = f.model.SelectedTracesCopy();
    // ASSERT, since the next line goes through the pointer. Without a selection the call gives
    // null, as checked above, and callers have to allow for it.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTraceCount(), 2);
}
