#pragma once
// The state and arithmetic of the viewer's plot engine: one data set's traces
// as an x-y plot with axes, tick labels, titles, legend, highlighted and
// marked traces, crosshair cursor and rubber-band zoom. This class holds the
// data, the ranges and the options, maps world units to pixels, lays out
// the axes and traces layers and draws them through a PlotCanvas; CTraceGraph
// (viewer/plot/qt) adds the pictures.
//
// Ranges are in axis units: on a logarithmic axis the graph holds log10 of
// the values. Missing points (a value or an x that is not a finite number,
// and on a logarithmic y axis a value <= 0, held as -1e100) are neither drawn
// nor counted in any range; a line breaks at them.
//
// Two ranges: the current range is what the caller asks for (SetXRange,
// SetYRange, the zooms); the layout range is the one the axes, the world
// window and both transforms were last built from, at a Draw in mode 2 or 3.
// A range whose span the axis scale refuses (below 1e-8, or not a finite
// number) is never taken.

#include "datamodel/Matrix.h"
#include "datamodel/TraceState.h"
#include "support/Scale.h"
#include "viewer/plot/ColourWheel.h"
#include "viewer/plot/MeasuredPoints.h"
#include "viewer/plot/PlotCanvas.h"
#include "viewer/plot/PlotTypes.h"
#include "viewer/plot/TwoDPoint.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

struct ColumnRun;

class TraceGraphModel {
public:
    // The value that stands for a missing point on a logarithmic y axis.
    static constexpr double kMissing = -1e100;

    explicit TraceGraphModel(bool overlay);
    // Virtual only so that a graph with pictures may be deleted through this class.
    virtual ~TraceGraphModel();
    TraceGraphModel(const TraceGraphModel&) = delete;
    TraceGraphModel& operator=(const TraceGraphModel&) = delete;

    // ---- Data -------------------------------------------------------------------

    // Loads a data set: x values, one matrix row of values per trace, and per
    // trace its parameter, name, state and mark; legendEntries is the number
    // of traces the caller presents. On a logarithmic x axis the points with
    // x <= 0 are dropped; on a logarithmic y axis the values are held as
    // log10. A refusal is shown as a message ("No x-axis data.", "Data matrix
    // is empty.", "Data matrix size mismatch.", "No x-axis data after
    // removing negative log values.") and leaves the data invalid. States
    // missing from the list count as present, marks as unmarked. Answers
    // whether the data are valid.
    bool SetData(const std::vector<double>& x, const Matrix& values, const std::vector<double>& parameters,
                 const std::vector<std::string>& names, const std::vector<int>& states,
                 const std::vector<int>& marks, int legendEntries);
    // The same with values the caller shares: on linear axes the graph keeps
    // them instead of a copy. Handing over the values held already (the
    // same matrix, x values and axis kinds) keeps everything built from
    // them, such as the column spans of the traces.
    bool SetData(const std::vector<double>& x, std::shared_ptr<const Matrix> values,
                 const std::vector<double>& parameters, const std::vector<std::string>& names,
                 const std::vector<int>& states, const std::vector<int>& marks, int legendEntries);
    // The same with x values the caller shares too: on a linear x axis the
    // graph keeps them instead of a copy. A null pointer counts as no x values.
    bool SetData(std::shared_ptr<const std::vector<double>> x, std::shared_ptr<const Matrix> values,
                 const std::vector<double>& parameters, const std::vector<std::string>& names,
                 const std::vector<int>& states, const std::vector<int>& marks, int legendEntries);

    // automatic: x0, x1 := the data's x extent. Otherwise a..b, in axis
    // units, in either order; equal limits change nothing.
    void SetXRange(bool automatic, double a, double b);
    // automatic: y0, y1 := the result of AutoScaleY, a flat result widened
    // by 1 on each side. Otherwise a..b in data units, in either order; on a
    // logarithmic y axis they are taken as log10, and limits <= 0 are refused.
    void SetYRange(bool automatic, double a, double b);
    TwoDPoint GetXRange() const { return TwoDPoint(m_x0, m_x1); }
    TwoDPoint GetYRange() const { return TwoDPoint(m_y0, m_y1); }
    // Smallest and largest value of the present traces (state 1) in the
    // current x range, widened by one x step on each side. When no trace has
    // a value there, the result keeps its values and AutoScaleEmpty is true.
    void AutoScaleY();

    // A null pointer stands for "no title".
    void SetTitles(const char* xTitle, const char* yTitle);
    void SetTitleFont(PlotFont font);
    void SetLabelFont(PlotFont font);
    // Stored as a - 1 and b - 1 when 2 or more; the axes use their scales' own
    // interval count.
    void SetIntervalCounts(int a, int b);

    // Colours from the colour wheel: first the present traces, then the
    // removed ones, each in index order; baselines keep theirs.
    void RecomputeColours();
    // The colour of colour index k: a fixed table of 15 in colour mode, else
    // a grey level by the trace count.
    COLORREF GetTraceColour(int k) const;

    // ---- Options (set by the view before each paint) -------------------------------
    void SetGrid(bool on) { m_grid = on; }
    void SetLegend(bool on) { m_legend = on; }
    void SetColourMode(bool on) { m_colourMode = on; }
    void SetZeroLines(bool on) { m_zeroLines = on; }
    void SetLogX(int on) { m_logX = on; }
    void SetLogY(int on) { m_logY = on; }
    void SetShowCoordinates(bool on) { m_showCoordinates = on; }
    void SetShowHighlightedName(bool on) { m_showHighlightedName = on; }
    void SetCursorReadoutActive(bool on) { m_cursorReadoutActive = on; }
    void SetCrosshairShown(bool on) { m_crosshairShown = on; }
    void SetHighlightedTrace(int trace) { m_highlighted = trace; }
    void SetCursorPoint(int point) { m_cursorPoint = point; }
    void SetTraceMarks(const std::vector<int>& marks);
    bool GetGrid() const { return m_grid; }
    bool GetLegend() const { return m_legend; }
    bool GetColourMode() const { return m_colourMode; }
    bool GetZeroLines() const { return m_zeroLines; }
    int GetLogX() const { return m_logX; }
    int GetLogY() const { return m_logY; }
    bool GetShowCoordinates() const { return m_showCoordinates; }
    bool GetShowHighlightedName() const { return m_showHighlightedName; }
    bool GetCursorReadoutActive() const { return m_cursorReadoutActive; }
    bool GetCrosshairShown() const { return m_crosshairShown; }
    int GetHighlightedTrace() const { return m_highlighted; }
    int GetCursorPoint() const { return m_cursorPoint; }
    bool IsOverlay() const { return m_overlay; }
    // Solid traces of at least two points are drawn from the column spans
    // of their lines, kept from one Draw to the next while the layout and
    // the values stay (on by default; a canvas that does not draw spans gets
    // the points). Off: every point of every trace is drawn, as a check.
    void SetSpanDrawing(bool on) { m_spanDrawing = on; }
    bool GetSpanDrawing() const { return m_spanDrawing; }
    // How many traces' spans the last Draw had to compute (0 when all were kept).
    int GetSpansComputed() const { return m_spansComputed; }

    // ---- State ----------------------------------------------------------------------
    bool IsDataValid() const { return m_dataValid; }
    bool IsDrawn() const { return m_drawn; }
    bool IsPrinting() const { return m_printing; }
    bool IsXDescending() const { return m_xDescending; }
    bool AutoScaleEmpty() const { return m_autoScaleEmpty; }
    bool ColoursAssigned() const { return m_coloursAssigned; }
    int GetPointCount() const { return m_pointCount; }
    int GetTraceCount() const { return m_traceCount; }
    int GetRemovedPoints() const { return m_removedPoints; }
    int GetRangeFirst() const { return m_rangeFirst; }
    int GetRangeLast() const { return m_rangeLast; }
    int GetLegendEntryCount() const { return m_legendEntries; }
    const std::vector<double>& GetXValues() const { return XValues(); }
    const Matrix& GetTraceValues() const { return Values(); }
    const std::vector<double>& GetTraceParameters() const { return m_parameters; }
    const std::vector<int>& GetTraceStates() const { return m_states; }
    const std::vector<int>& GetTraceMarks() const { return m_marks; }
    const std::vector<std::string>& GetTraceNames() const { return m_names; }
    // The texts that are names of files (a data set's own file, the files
    // its added traces came from). A trace's name that is one of them, or
    // begins with one and "::", is shown with that part as the file system
    // spells it; every other text is Windows-1252, as the data keep it.
    void SetFileNames(std::vector<std::string> names) { m_fileNames = std::move(names); }
    // How many leading bytes of name are such a file name (0: none).
    size_t FileNameBytes(const std::string& name) const;
    const std::vector<COLORREF>& GetColourList() const { return m_colours; }
    const std::string& GetXTitle() const { return m_xTitle; }
    const std::string& GetYTitle() const { return m_yTitle; }
    const PlotFont& GetTitleFont() const { return m_titleFont; }
    const PlotFont& GetLabelFont() const { return m_labelFont; }
    int GetIntervalCountX() const { return m_intervalsX; }
    int GetIntervalCountY() const { return m_intervalsY; }
    double GetDataXMin() const { return m_dataXMin; }
    double GetDataXMax() const { return m_dataXMax; }
    double GetDataYMin() const { return m_dataYMin; }
    double GetDataYMax() const { return m_dataYMax; }
    // The layout range as x0, x1 and y0, y1.
    TwoDPoint GetLayoutXRange() const { return TwoDPoint(m_layoutX0, m_layoutX1); }
    TwoDPoint GetLayoutYRange() const { return TwoDPoint(m_layoutY0, m_layoutY1); }
    const PlotRect& GetPlotRect() const { return m_plotRect; }
    int GetPlotWidth() const { return m_plotWidth; }
    int GetPlotHeight() const { return m_plotHeight; }
    const PlotRect& GetXTitleBox() const { return m_xTitleBox; }
    const PlotRect& GetYTitleBox() const { return m_yTitleBox; }
    const PlotRect& GetPlotAreaBox() const { return m_plotAreaBox; }
    const CScale& GetXScale() const { return m_xScale; }
    const CScale& GetYScale() const { return m_yScale; }
    PixelPoint GetMousePoint() const { return m_mouse; }

    // ---- Mapping ----------------------------------------------------------------------

    // Spans, margins and world window from the layout range.
    void ComputeWindow();
    // The world-to-device and device-to-world transforms of the world window
    // and the plot size.
    void BuildWorldToDevice();
    void BuildDeviceToWorld();
    // A world point to its pixel position, each coordinate limited to
    // -10000..10000 (not a number counts as -10000). Before the first layout
    // the point only moves by the plot's left and bottom.
    TwoDPoint WorldToPixel(TwoDPoint p) const;
    TwoDPoint PixelToWorld(TwoDPoint p) const;
    const Matrix& GetWorldToDevice() const { return m_worldToDevice; }
    const Matrix& GetDeviceToWorld() const { return m_deviceToWorld; }
    // The world window as wx0, wx1, wy0, wy1; the layout's spans and margins.
    double WindowX0() const { return m_wx0; }
    double WindowX1() const { return m_wx1; }
    double WindowY0() const { return m_wy0; }
    double WindowY1() const { return m_wy1; }
    double SpanX() const { return m_dx; }
    double SpanY() const { return m_dy; }
    double MarginX() const { return m_hMargin; }
    double MarginY() const { return m_vMargin; }

    // ---- Drawing ------------------------------------------------------------------------

    // What one Draw does, decided before any pixel is set.
    struct DrawPass {
        int mode = 1;             // 2 or 3: the axes layer is rebuilt
        bool sizeChanged = false; // the plot rectangle is new
        bool Layout() const { return mode == 2 || mode == 3; }
    };
    // Starts a Draw: overlay := blit; a printer reference or a new rectangle
    // makes it a layout (mode 2). Mode 2 takes the current range as the
    // layout range, mode 3 puts the layout range back as the current range.
    // referenceDpiY sizes point fonts and, when printing, a custom label font.
    DrawPass BeginDraw(int left, int top, int right, int bottom, bool printerReference, int referenceDpiY,
                       int mode, bool blit);
    // The axes layer: scales, window and transforms from the layout range,
    // then, for valid data of a graph that is not an overlay, grid or ticks,
    // tick labels, axis titles, frame and zero lines.
    void DrawAxesLayer(PlotCanvas& canvas);
    // The traces layer: traces by state, legend, highlighted trace and its
    // name, marked traces with markers, crosshair.
    void DrawTracesLayer(PlotCanvas& canvas);
    // Ends a complete Draw.
    void EndDraw() { m_drawn = true; }

    // One marked trace in black with point markers; answers the trace, or -1
    // when there is no such trace or it is removed.
    int DrawMarkedTrace(int trace, PlotCanvas& canvas);

    // Primitives in world units (DrawTextAt takes pixels).
    void DrawLine(TwoDPoint from, TwoDPoint to, int width, int style, COLORREF colour, PlotCanvas& canvas);
    PlotRect DrawTextAt(TwoDPoint anchor, int alignment, bool vertical, const std::string& text, PlotFont font,
                        PlotCanvas& canvas, COLORREF colour = RGB(0, 0, 0));
    void DrawTextInBox(TwoDPoint corner1, TwoDPoint corner2, const std::string& text, PlotCanvas& canvas);
    void DrawNumber(TwoDPoint corner1, TwoDPoint corner2, double value, PlotCanvas& canvas);
    void DrawPixel(TwoDPoint p, COLORREF colour, PlotCanvas& canvas);
    void DrawMarker(TwoDPoint p, COLORREF colour, PlotCanvas& canvas);

    // The font of the highlighted trace's name: 10 points of the system's
    // default face at the reference's resolution.
    PlotFont HighlightFont() const;

    // ---- Zoom, cursor and hit test ------------------------------------------------------

    // The rubber band in pixels: left/top where the drag started,
    // right/bottom the current mouse point.
    void SetZoomRect(const PlotRect& rect) { m_zoomRect = rect; }
    const PlotRect& GetZoomRect() const { return m_zoomRect; }
    bool IsZoomActive() const { return m_zoomActive; }
    // Starts the rubber band when its first corner lies in the plot (frame
    // plus margins). False before the first Draw.
    bool BeginZoom();
    // Sets the current range from the rubber band: in, the band's range; out,
    // the current range squeezed into the band. False (band still active)
    // for a band without extent or one whose range the scales refuse.
    bool ApplyZoom(bool zoomIn);
    // Widen or narrow the current range by an eighth of its span on each
    // side; axes 0 x, 1 y, 2 both. An axis whose new span the scale refuses
    // keeps its range.
    void ZoomOutStep(int axes);
    void ZoomInStep(int axes);
    // One point towards larger (Right) or smaller (Left) x.
    void CursorRight();
    void CursorLeft();
    // The trace within 1 % of the y span of the mouse at the nearest x, or
    // -1; stored as the highlighted trace. Before the first Draw it answers
    // the highlighted trace unchanged.
    int HitTestTrace(int x, int y);
    // The two spare rectangles are never set: always false.
    bool HitTestSplitters(int x, int y) const;

protected:
    // The values drawn (an empty matrix before the first SetData).
    const Matrix& Values() const;
    // The x values drawn (empty before the first SetData).
    const std::vector<double>& XValues() const { return *m_xValues; }
    // Whether the trace value v (or the point's x) is a missing point.
    bool IsMissing(double v) const { return !IsMeasured(v) || (m_logY && v == kMissing); }
    // The state of trace i (present when the caller gave none).
    int StateOf(int i) const { return m_states[static_cast<size_t>(i)]; }

private:
    void ComputeDataRange();
    // Whether the axis scale takes the range lo..hi.
    static bool ScaleAccepts(double lo, double hi);
    // Makes sure an axis of the layout range can be mapped.
    static void UsableLayoutRange(double& lo, double& hi);
    // ZoomOutStep (in false) and ZoomInStep (in true).
    void StepZoom(int axes, bool in);
    void ShowMessage(const char* text) const;
    // World to pixel as WorldToPixel, truncated towards zero: the same sums,
    // without a TwoDPoint and a Matrix per point.
    PixelPoint MapTruncated(double x, double y) const;
    PlotRect ClipRectFor(double x0, double y0, double x1, double y1) const;
    // Draws runs of present points of trace t: each run as one polyline;
    // with withPixels every point is also set as a pixel.
    void DrawTraceRuns(int t, int width, int style, COLORREF colour, bool withPixels, PlotCanvas& canvas);
    void DrawMarkers(int t, PlotCanvas& canvas);
    void DrawAxisTicks(bool xAxis, PlotCanvas& canvas);
    // Makes sure the column spans of the listed traces within the clip
    // rectangle (pixels, all included) are at hand for the current layout.
    void PrepareSpans(const std::vector<int>& traces, const PlotRect& clip);
    // The column spans of trace t's runs within the clip; columns, when
    // given, holds the pixel column of each point (kNoColumn: x missing);
    // runs, when given, are the columns' runs (see ColumnRunsOf); rows is
    // room for the pixel row of each point.
    static constexpr int kNoColumn = -0x7FFFFFFF;
    static constexpr int kNoRow = -0x7FFFFFFF;
    // What a rows buffer holds: the pixel rows of trace `trace` for the data
    // of a generation under a y mapping (scale, shift, plot bottom, whether
    // logarithmic), and how many of its points are missing. A resize that
    // keeps the plot's height and y range keeps them.
    struct RowsOf {
        int trace = -1;
        std::uint64_t generation = 0;
        double scale = 0.0, shift = 0.0, bottom = 0.0;
        int logY = 0;
        int gaps = 0;
    };
    // Whether rows (a buffer of rows.size() values) described by `of` are
    // trace t's under the current y mapping.
    bool RowsHold(const RowsOf& of, const std::vector<int>& rows, int t) const;
    void ComputeSpans(int t, const PlotRect& clip, const std::vector<int>* columns,
                      const std::vector<ColumnRun>* runs, std::vector<int>& rows, RowsOf& rowsOf,
                      std::vector<ColumnSpan>& out) const;

    // Data
    int m_pointCount = 0;
    int m_traceCount = 0;
    int m_rangeFirst = 0;
    int m_rangeLast = 0;
    int m_intervalsX = 4;
    int m_intervalsY = 4;
    int m_removedPoints = 0;
    PlotRect m_plotRect;
    int m_plotWidth = 0;
    int m_plotHeight = 0;
    std::shared_ptr<const Matrix> m_values; // drawn: the caller's, or log10 of them
    std::shared_ptr<const Matrix> m_source; // as the caller handed them over
    std::shared_ptr<const std::vector<double>> m_sourceX; // as the caller handed them over
    int m_sourceLogX = 0;
    int m_sourceLogY = 0;
    std::uint64_t m_dataGeneration = 0;
    // Drawn: the caller's, or log10 of them; never null.
    std::shared_ptr<const std::vector<double>> m_xValues = std::make_shared<const std::vector<double>>();
    std::vector<double> m_parameters;
    std::vector<int> m_states;
    std::vector<int> m_marks;
    int m_highlighted = -1;
    Matrix m_worldToDevice;
    Matrix m_deviceToWorld;
    double m_w2d[9] = {};
    bool m_haveW2d = false;
    std::string m_xTitle = "no title";
    std::string m_yTitle = "no title";
    PlotRect m_xTitleBox;
    PlotRect m_yTitleBox;
    PlotRect m_plotAreaBox;
    PlotRect m_spare1;
    PlotRect m_spare2;
    std::vector<std::string> m_names;
    std::vector<std::string> m_fileNames;
    PixelPoint m_mouse;

    // Ranges
    double m_x0 = 0.0, m_x1 = 0.0, m_y0 = 0.0, m_y1 = 0.0;
    double m_dataXMin = 0.0, m_dataXMax = 0.0;
    double m_dataYMin = 0.0, m_dataYMax = 0.0;
    double m_layoutX0 = 0.0, m_layoutX1 = 0.0, m_layoutY0 = 0.0, m_layoutY1 = 0.0;
    double m_dx = 0.0, m_dy = 0.0;
    double m_wx0 = 0.0, m_wx1 = 0.0, m_wy0 = 0.0, m_wy1 = 0.0;
    double m_vMarginFraction = 0.02;
    double m_hMarginFraction = 0.02;
    double m_vMargin = 0.0;
    double m_hMargin = 0.0;

    // Flags and options
    bool m_dataValid = false;
    bool m_drawn = false;
    bool m_zoomActive = false;
    bool m_grid = true;
    bool m_legend = false;
    bool m_customTitleFont = false;
    bool m_customLabelFont = false;
    bool m_printing = false;
    bool m_colourMode = true;
    bool m_zeroLines = true;
    bool m_showCoordinates = true;
    bool m_showHighlightedName = true;
    bool m_cursorReadoutActive = true;
    bool m_overlay = false;
    bool m_xDescending = false;
    COLORREF m_background = RGB(255, 255, 255);
    CScale m_xScale{0.0, 1.0};
    CScale m_yScale{0.0, 1.0};
    int m_logX = 0;
    int m_logY = 0;
    int m_legendEntries = 0;
    PlotFont m_titleFont;
    PlotFont m_labelFont;
    PlotRect m_zoomRect;
    int m_cursorPoint = -1;
    bool m_crosshairShown = true;
    bool m_coloursAssigned = false;
    bool m_autoScaleEmpty = false;
    int m_referenceDpiY = 96;
    CColourWheel m_wheel{RGB(255, 0, 0), 190.0f};
    std::vector<COLORREF> m_colours;

    // Scratch buffer of the traces layer, kept between passes.
    std::vector<PixelPoint> m_pixels;

    // Column spans of the traces' lines, per trace, for the layout they
    // were computed for (transform, plot rectangle, clip, data).
    struct SpanCache {
        double w2d[9] = {};
        bool haveW2d = false;
        PlotRect plotRect;
        PlotRect clip;
        std::uint64_t dataGeneration = 0;
        std::vector<std::vector<ColumnSpan>> spans;
        // How each list's columns run (as SpanLayers takes it).
        std::vector<signed char> orders;
        std::vector<char> built;
    };
    SpanCache m_spans;
    // Room for PrepareSpans: each point's pixel column, each piece's rows.
    std::vector<int> m_spanColumns;
    std::vector<std::vector<int>> m_spanRows;
    std::vector<RowsOf> m_spanRowsOf;
    // The order of the x values, for AutoScaleY: direction 1 (strictly
    // rising) or -1 (strictly falling) when every x is finite, else 0 and
    // the finite x values with their indexes, sorted. Built once for the
    // data of a generation.
    struct XOrder {
        std::uint64_t generation = 0;
        bool built = false;
        int direction = 0;
        std::vector<std::pair<double, int>> sorted;
    };
    XOrder m_xOrder;
    void PrepareXOrder();
    // The finite x values' extent, first and last, for the data of a
    // generation (the x values change only with it).
    struct XExtent {
        std::uint64_t generation = 0;
        bool built = false;
        double low = 0.0, high = 0.0, first = 0.0, last = 0.0;
    };
    XExtent m_xExtent;
    bool m_spanDrawing = true;
    int m_spansComputed = 0;
};
