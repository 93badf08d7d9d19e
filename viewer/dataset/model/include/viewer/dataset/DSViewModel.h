#pragma once
// The state of one data-set view without its widget: the traces it shows
// (the document's data set), its graphs, the trace selection, the display
// options and the range rules that decide the axes before every drawing.
//
// Range actions are collected as pending flags and carried out at the next
// drawing (PrepareDraw). Per drawing only the first set x flag in the order
// kXAuto, kXCurrent, kXFull acts, and only the first set y flag in the order
// kYAuto (or kYTimed), kYPreset, kYCurrent, kYDefault. A handled flag is
// cleared, except kYTimed: it stays until the pending set is assigned anew,
// so that live data keep being auto-scaled (at most once per auto-scale
// interval, and only while the frame's on-line auto-scale is on); while it
// is set the other y flags do not act.

#include "support/Clock.h"
#include "viewer/dataset/DSGraph.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDataSet;
class CDSDoc;
class DataStore;

// The frame's trace-name bar as a view drives it: the trace chosen in its
// list (-1 none), the read-out of the cursor point, and the list itself.
class DSTraceBar {
public:
    virtual ~DSTraceBar() = default;
    virtual void SelectTrace(int trace) = 0;
    virtual void ShowCoordinates(double x, double y) = 0;
    virtual void ClearCoordinates() = 0;
    // The names of the traces, listed where shown is not 0 (the trace states).
    virtual void SetNames(const std::vector<std::string>& names, const std::vector<int>& shown) = 0;
};

class DSViewModel {
public:
    enum Pending : uint32_t {
        kXAuto = 0x1,     // union of the graphs' automatic x ranges
        kYAuto = 0x2,     // union of the automatic y ranges, widened 12.5 % each end
        kXFull = 0x4,     // the full x range
        kYDefault = 0x8,  // the data set's default y range for its unit
        kYPreset = 0x20,  // the preset y range
        kXCurrent = 0x40, // the main graph's current x limits, to all graphs
        kYCurrent = 0x80, // the main graph's current y limits, to all graphs
        kYTimed = 0x100,  // y auto-scale gated by interval and on-line auto-scale
    };

    // One scale preset: a y range for one unit code.
    struct Preset {
        int unit;
        double low;
        double high;
        const char* status;
    };
    // The presets in command order: delta A, mdeg, absorbance, voltage.
    static const std::vector<Preset>& Presets();

    static constexpr std::chrono::milliseconds kAutoScaleInterval{4000};

    DSViewModel(CDSDoc& doc, DSPlotGraph& mainGraph, support::Clock& clock = support::SystemClock());

    // ---- Data and hints --------------------------------------------------------
    // The initial update: rebuild, automatic ranges, the full x range of the data.
    void OnInitialUpdate();
    // A document hint (see CDSDoc); the caller repaints afterwards.
    void OnUpdate(int hint);
    // Overlays: graphs of other data sets drawn over the main one (not owned).
    void AddOverlay(DSPlotGraph* graph, const CDataSet& dataSet);
    // Forgets every overlay (the caller deletes their graphs afterwards).
    void RemoveOverlays();
    ~DSViewModel();
    std::size_t OverlayCount() const { return m_overlays.size(); }

    // ---- Drawing ------------------------------------------------------------------
    // Steps before a picture: rebuild, data to the graphs, titles, x and y
    // ranges. onlineAutoScale: the frame's on-line auto-scale flag. Answers
    // the draw mode to pass (1 after a rebuild, 2 after a range change).
    int PrepareDraw(bool onlineAutoScale);
    // After the picture was drawn.
    void DrawDone() { m_drawMode = 1; }
    // Copies the display options into every graph.
    void ApplyViewOptions();

    // ---- Commands ----------------------------------------------------------------
    void DoubleClick(bool shift);
    void ResetZoom();
    // The rebuild request: default y range when defaultY, else automatic.
    void RequestRebuild(bool defaultY);
    void ToggleLegend();
    void ToggleGrid();
    // X Logarithmic: only for a time axis of a data set that is not the
    // single "Empty" trace.
    bool CanToggleLogX() const;
    void ToggleLogX();
    bool IsPresetEnabled(std::size_t index) const;
    // Does nothing for a preset of another unit.
    void ApplyPreset(std::size_t index);
    // Limits from the plot-limits dialog: x min, x max, y min, y max, in
    // axis units (log10 on a logarithmic axis).
    void SetPlotLimits(const double limits[4]);
    void ZoomOutAll(int axes);
    void ZoomInAll(int axes);
    void SetXRangeAll(double a, double b);
    void SetYRangeAll(double a, double b);

    // ---- Selection -------------------------------------------------------------
    // The selection flags hold one int per trace (1 selected). The selected
    // count is the number of present traces (state 1) that are flagged: a
    // baseline or removed trace never counts, even when flagged.
    enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

    // Marks trace i selected or not; only a present trace (state 1) counts.
    void SelectTrace(int i, bool on);
    // The trace-name bar of the frame (not owned; null without a frame).
    void SetTraceBar(DSTraceBar* bar) { m_bar = bar; }
    DSTraceBar* TraceBar() const { return m_bar; }
    // Takes count as the selected count. With one selected trace the bar
    // shows the x and y of the main graph's cursor point (the first point
    // when the cursor is not on the trace); otherwise its choice and
    // read-out are cleared.
    void UpdateSelection(int count);
    // The x values and the values of the one selected trace; throws with the
    // reason when there is not exactly one.
    std::vector<double> GetSelectedXValues() const;
    std::vector<double> GetSelectedYValues() const;
    // The first present, flagged trace; the number of flags when none; -1
    // without a data set.
    int FirstSelectedTrace() const;
    // Flips the selection of a present trace. Without Shift or Ctrl and
    // without keep the other traces are deselected first. Answers the
    // current trace (unchanged when index names no present trace).
    int ToggleTraceSelection(int index, bool keep, unsigned modifiers);
    // "Select Trace": toggles the highlighted trace.
    void SelectTraceCommand(unsigned modifiers);
    // The Up and Down keys: the previous or next present trace that is not
    // selected, cyclically; extend adds it to the selection. False when
    // nothing could be done.
    bool SelectPreviousTrace(bool extend);
    bool SelectNextTrace(bool extend);
    // The index of the x value nearest to the client point's x (ascending
    // or descending x values); -1 without values.
    int NearestPointIndex(const std::vector<double>& x, int px, int py) const;
    // "Select All Traces" and "Deselect All".
    void SelectAll();
    void DeselectAll();
    // Removes the selected (or, unselected, the unselected) present traces
    // and records "Traces Removed :" in the data set's history, also when
    // nothing was removed.
    void RemoveTraces(bool unselected);

    // ---- Mouse and keyboard --------------------------------------------------
    // The left button went down at the client point: selection by click.
    // True when selected traces were clicked and may be dragged.
    bool LeftButtonDown(int x, int y, unsigned modifiers);
    // The mouse moved: the rubber band while the button is down, the cursor
    // point of the one selected trace, the highlighted trace.
    void MouseMove(int x, int y, bool leftDown);
    // The left button came up: a rubber band with extent zooms in.
    void LeftButtonUp(int x, int y);
    // The wheel: Shift alone y only, Ctrl alone x only, else both axes.
    void Wheel(unsigned modifiers, int delta);
    enum Key { kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyDelete };
    void KeyDown(Key key, unsigned modifiers);
    // The point cursor (Space): the crosshair of every graph on or off.
    void ToggleCrosshair();
    // The window became active (true) or inactive.
    void Activate(bool active, bool haveFrame);
    // What the right button opens at the client point.
    enum ContextChoice {
        kNoMenu,
        kTraceMenu,
        kSelectionMenu,
        kGeneralMenu,
        kPropertyPopup,
        kDimensionPopup,
        kLegendMenu,
    };
    ContextChoice RightButtonDown(int x, int y);
    int HighlightedTrace() const { return m_highlighted; }

    // ---- Overlays by drop ----------------------------------------------------
    // What one drop has told the user already.
    struct DropNotices {
        bool dimensionGiven = false;
        bool limitGiven = false;
        bool separateAxes = false;
    };
    // At most this many plotted data sets in all data-set windows together.
    static constexpr int kMaxPlottedDataSets = 40;
    // Overlays a loaded store on the window's data set. Traces with the same
    // x values are appended (and recorded in the history); other x values,
    // after the user agrees, get a graph of their own from newGraph (owned
    // by the caller) unless plotted (the plotted data sets of all windows)
    // has reached the limit. True when the file was taken (also when the
    // limit skipped it); false, with the reason shown, otherwise.
    bool OverlayStore(const DataStore& loaded, const std::string& path, DropNotices& notices, int plotted,
                      const std::function<DSPlotGraph*()>& newGraph);
    // A copy of the selected traces for a drag; null without a selection.
    std::unique_ptr<CDataSet> SelectedTracesCopy() const;
    std::pair<int, int> ZoomStart() const { return m_zoomStart; }
    std::pair<int, int> ZoomEnd() const { return m_zoomEnd; }
    void SelectionChanged() { m_selectionChanged = true; }
    // ---- For the trace and math commands ----------------------------------------
    // After traces were appended or removed: one clear flag per trace, no
    // selected trace, clicks no longer swallowed, the trace-name bar gets
    // the names and states again.
    void RestartSelection();
    void SetHighlightedTrace(int trace) { m_highlighted = trace; }
    // Takes count as the selected count without any other step.
    void SetSelectedCount(int count) { m_selectedCount = count; }
    // Whether the data set is the single trace of an empty window.
    bool IsEmptyDataSet() const;

    // ---- State ---------------------------------------------------------------------
    const CDataSet* DataSet() const { return m_dataSet; }
    DataStore* Store() const { return m_store; }
    uint32_t PendingRanges() const { return m_pending; }
    void SetPendingRanges(uint32_t pending) { m_pending = pending; }
    bool NeedsRebuild() const { return m_rebuild; }
    int DrawMode() const { return m_drawMode; }
    bool Legend() const { return m_legend; }
    bool Grid() const { return m_grid; }
    bool ColourMode() const { return m_colourMode; }
    bool ZeroLines() const { return m_zeroLines; }
    int LogX() const { return m_logX; }
    int LogY() const { return m_logY; }
    std::pair<double, double> FullXRange() const { return m_fullX; }
    std::pair<double, double> PresetYRange() const { return m_presetY; }
    const std::vector<int>& SelectionFlags() const { return m_selection; }
    int SelectedCount() const { return m_selectedCount; }
    int PresentCount() const { return m_presentCount; }
    int CurrentTrace() const { return m_currentTrace; }
    void SetCurrentTrace(int trace) { m_currentTrace = trace; }
    bool SwallowClick() const { return m_swallowClick; }
    void SetSwallowClick(bool on) { m_swallowClick = on; }
    void SetAutoScaleInterval(std::chrono::milliseconds interval) { m_autoScaleInterval = interval; }
    // The caption of the window: the data set's title.
    std::string Caption() const;
    DSPlotGraph& MainGraph() { return m_main; }

private:
    void Fetch();
    void LoadGraphData();
    void ApplyXRange();
    // False when the pass skipped the y range.
    bool ApplyYRange(bool onlineAutoScale);
    void AutoScaleYAll();
    template <typename F> void ForEachGraph(F f);
    // The main graph, then the overlay graphs.
    std::vector<DSPlotGraph*> AllGraphs();
    void ClearSelectionFlags();
    int CountSelected() const;
    bool IsPresent(int i) const;
    bool IsFlagged(int i) const;
    void ShowCurrentTrace();
    bool StepTrace(bool next, bool extend);
    // Whether a present trace from firstAdded on, or a present residual
    // trace ("Smooth (r)", "Fit (r)") anywhere, has a point inside the main
    // graph's x range that its y range leaves out.
    bool AddedTraceOutsideYRange(std::size_t firstAdded) const;

    struct Overlay;

    CDSDoc& m_doc;
    DSPlotGraph& m_main;
    support::Clock& m_clock;
    const CDataSet* m_dataSet = nullptr;
    DataStore* m_store = nullptr;
    std::vector<std::unique_ptr<Overlay>> m_overlays;

    uint32_t m_pending = 0;
    bool m_rebuild = false;
    bool m_selectionChanged = false;
    bool m_tracesAppended = false;
    // The data set's traces when the graphs were last loaded: those after
    // them are new.
    std::size_t m_loadedTraceCount = 0;
    bool m_swallowClick = false;
    int m_drawMode = 2;
    support::Clock::TimePoint m_lastAutoScale;
    bool m_grid = true;
    bool m_legend = true;
    bool m_colourMode = true;
    bool m_zeroLines = true;
    std::vector<int> m_selection;
    std::vector<int> m_overlayFlags;
    int m_selectedCount = 0;
    int m_logX = 0;
    int m_logY = 0;
    std::pair<double, double> m_fullX{-1.0, 0.0};
    std::pair<double, double> m_presetY{0.0, 0.0};
    int m_currentTrace = -1;
    std::chrono::milliseconds m_autoScaleInterval = kAutoScaleInterval;
    int m_presentCount = 0;
    DSTraceBar* m_bar = nullptr;
    int m_highlighted = -1;
    std::pair<int, int> m_zoomStart{0, 0};
    std::pair<int, int> m_zoomEnd{0, 0};
};
