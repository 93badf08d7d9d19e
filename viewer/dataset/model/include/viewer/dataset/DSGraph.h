#pragma once
// The part of a plot graph the data-set view's range rules use. The view
// model talks to its graphs through this interface (so its tests use fakes),
// and DSModelGraph (DSGraphAdapter.h) puts it over a plot-engine graph.

#include "datamodel/Matrix.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class DSPlotGraph {
public:
    virtual ~DSPlotGraph() = default;
    virtual bool SetData(const std::vector<double>& x, const Matrix& values, const std::vector<double>& parameters,
                         const std::vector<std::string>& names, const std::vector<int>& states,
                         const std::vector<int>& marks, int legendEntries) = 0;
    // The same with x values and values the graph may keep instead of
    // copying them (the data set's own, shared); a graph handed the values
    // it holds keeps what it built from them.
    virtual bool SetSharedData(std::shared_ptr<const std::vector<double>> x, std::shared_ptr<const Matrix> values,
                               const std::vector<double>& parameters, const std::vector<std::string>& names,
                               const std::vector<int>& states, const std::vector<int>& marks, int legendEntries) {
        return SetData(x ? *x : std::vector<double>(), values ? *values : Matrix(), parameters, names, states,
                       marks, legendEntries);
    }
    // The texts among the names that are names of files
    // (CDataSet::GetFileNames); here: none is shown as one.
    virtual void SetFileNames(const std::vector<std::string>& names) { (void)names; }
    virtual void SetXRange(bool automatic, double a, double b) = 0;
    virtual void SetYRange(bool automatic, double a, double b) = 0;
    virtual std::pair<double, double> GetXRange() const = 0;
    virtual std::pair<double, double> GetYRange() const = 0;
    virtual void AutoScaleY() = 0;
    virtual bool AutoScaleEmpty() const = 0;
    virtual void SetTitles(const char* xTitle, const char* yTitle) = 0;
    virtual void SetOptions(bool legend, bool grid, bool colour, int logX, int logY, bool zeroLines) = 0;
    virtual void SetLegend(bool on) = 0;
    virtual void SetGrid(bool on) = 0;
    virtual void ZoomOutStep(int axes) = 0;
    virtual void ZoomInStep(int axes) = 0;
    virtual bool IsDataValid() const = 0;
    // Colours from the colour wheel: present traces first, then removed
    // ones, in index order; baselines keep theirs.
    virtual void RecomputeColours() = 0;

    // ---- Input: hit test, cursor, rubber band, mapping -------------------------
    // Where a client point lies, for the context menu and the axis popups.
    enum Region : int { kRegionOther = 0, kRegionPlot = 1, kRegionXTitle = 2, kRegionYTitle = 3 };
    virtual Region RegionAt(int x, int y) const = 0;
    // The trace near the point (stored as the highlighted one), or -1.
    virtual int HitTestTrace(int x, int y) = 0;
    virtual int GetCursorPoint() const = 0;
    virtual void SetCursorPoint(int point) = 0;
    virtual void CursorLeft() = 0;
    virtual void CursorRight() = 0;
    virtual void SetCursorReadoutActive(bool on) = 0;
    virtual bool GetCrosshairShown() const = 0;
    virtual void SetCrosshairShown(bool on) = 0;
    // The rubber band: BeginZoom starts it at its rectangle's first corner.
    virtual bool IsZoomActive() const = 0;
    virtual bool BeginZoom() = 0;
    virtual void SetZoomRect(int left, int top, int right, int bottom) = 0;
    // Whether the band's end differs from its start.
    virtual bool ZoomRectHasExtent() const = 0;
    virtual bool ApplyZoom(bool zoomIn) = 0;
    // A client point in axis units.
    virtual std::pair<double, double> PixelToWorld(int x, int y) const = 0;
};

// A graph of the plot engine's model alone (no pictures), for tests and
// headless use.
std::unique_ptr<DSPlotGraph> MakeModelGraph(bool overlay);
