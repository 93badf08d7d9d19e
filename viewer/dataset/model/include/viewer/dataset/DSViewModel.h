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
#include <memory>
#include <string>
#include <vector>

class CDataSet;
class CDSDoc;
class DataStore;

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
    // Marks trace i selected or not; only a present trace (state 1) counts.
    void SelectTrace(int i, bool on);
    void SelectionChanged() { m_selectionChanged = true; }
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
};
